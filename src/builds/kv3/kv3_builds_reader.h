#pragma once
// Reads cached_hero_builds.kv3 into a HeroBuildsFile.
//
// Not a general KV3 parser: four fixed keys are found by text search inside the root block, and
// only what they hold is read; the rest of the file is ignored. The text must be whole first: a
// file cut short or damaged anywhere fails (kv3_root_span), it never reads as fewer builds. Binary
// KV3 (05 33 56 4B) is turned into text by Source2Viewer-CLI, run from the given path only (no
// PATH search), with the arguments "-i" and the file's path, a time limit and an output cap.
// Block and bracket walks keep a counter or a list and never recurse. No partial store is returned.
// A failure of read_cached_hero_builds is a player's message (player_message.h): a sentence saying
// whether the file could not be opened, ends early, is damaged or defeated the tool, and what to
// do, then the technical text, where a file's own damage names the file ("Failed reading {path}:
// {why}"). The other functions give the technical text alone.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "src/builds/kv3/hero_builds_file.h"
#include "src/core/result.h"

namespace vv {

inline constexpr size_t kMaxHeroBuildsFileBytes = size_t{64} << 20;

struct HeroBuildsReadOptions {
  // Source2Viewer-CLI is killed after this; tests shorten it.
  std::chrono::seconds tool_time_limit{60};
};

Result<HeroBuildsFile> read_cached_hero_builds(const std::filesystem::path& path,
                                               const std::optional<std::filesystem::path>& s2v_cli_path,
                                               const HeroBuildsReadOptions& options = {});

// Whether a builds file still reads before a save replaces it: a text file must read whole, with
// the error read_cached_hero_builds would give; a binary one (decoded only by the tool) passes.
Status check_hero_builds_file(const std::filesystem::path& path);

// The store held by a KV3 text (already known to be UTF-8); `source_path` is left empty.
Result<HeroBuildsFile> parse_hero_builds_text(std::string_view text);

// The inside of the root block, checked whole: a header comment the text starts with must close;
// from the first `{` after it every `{` and `[` (`#[` included) pairs with its own closer, strings
// and comments aside, and only blanks follow the root's `}`. Errors: "Missing root '{' block in KV3
// builds file", "KV3 builds file is cut short: …" (a header, string, comment or block that does
// not close) and "KV3 builds file is damaged: …" (a closer of the wrong kind, text after the root).
Result<std::string_view> kv3_root_span(std::string_view text);

// The text after the key's `=`, leading whitespace removed; the key counts only at the start of
// the text or after White_Space, and only when `=` follows it (whitespace allowed between).
std::optional<std::string_view> kv3_value_after_key(std::string_view text, std::string_view key);
// The inside of the `[ ... ]` array that follows the key's `=`.
std::optional<std::string_view> kv3_array_after_key(std::string_view text, std::string_view key);
// The bytes of one blob's text: digit pairs, a lone digit ended by a blank or the end being a byte
// of its own; blanks are space, tab, line feed, form feed and carriage return.
Result<std::vector<uint8_t>> kv3_hex_bytes(std::string_view text);
// Every `#[ hex ]` blob of an array, decoded; `section` names the array in error texts.
Result<std::vector<HeroBuildEntry>> decode_build_blobs(std::string_view array_text, std::string_view section);

}  // namespace vv
