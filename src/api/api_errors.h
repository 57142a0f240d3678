#pragma once
// The outside services' failures in a player's words: what happened and what to do, with the
// technical text kept after the sentence (src/core/player_message.h) for a tooltip; the request
// layer has written that text to standard error already. The words are made from the failure's
// value, never from a text read back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/store_file.h"  // kept_words
#include "src/records/service_failure.h"

namespace vv {

// "30 s", "41 min", "2 h 5 min".
std::string wait_words(uint64_t seconds);
// A time limit in words: seconds under a minute, else the nearest whole minute ("2 min" for
// 121 s: a limit is a bound, not a wait that must not be said early).
std::string limit_words(uint32_t seconds);

// The sentence alone: what happened to `subject` and what to do. A wait the failure names is
// said as it is in the value (a view that counts it down passes what is left).
std::string api_failure_sentence(std::string_view subject, const ServiceFailure& failure);

// A failed list of the assets service (heroes, items, ranks, build tags) in a player's words:
// "{Subject} can't be loaded: the assets service {what happened}. {then}", the technical text
// after it. `then` says what the player meets meanwhile and what to do.
std::string asset_list_error_text(std::string_view subject, std::string_view then, const ServiceFailure& failure);

// A saved copy that did not read whole, set aside (json::read_saved_list), in a player's words:
// "{Subject} was damaged: {kept}" (kept_words; "nothing of it could be read" when empty), then
// where the file is now ("the file is kept as {name}") or that it could not be set aside and is
// not replaced in this run, then `then`; the faults follow as the technical text.
std::string damaged_copy_text(std::string_view subject, std::string_view kept, const std::filesystem::path& kept_as,
                              std::string_view aside_error, std::string_view then,
                              const std::vector<std::string>& faults);

// `subject` names what could not be loaded ("your match history", "this match"): the sentence
// (with `then` after it, when given: what the player sees meanwhile) and the technical text.
std::string player_error_text(std::string_view subject, const ServiceFailure& failure, std::string_view then = {});

}  // namespace vv
