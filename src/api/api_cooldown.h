#pragma once
// The pauses after the community API answered HTTP 429 (the replay lookup's salts limit, and
// every other limit by key), and the texts around them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/api/api_context.h"

namespace vv {

inline constexpr uint64_t kApiCooldownFloorSecs = 15;
inline constexpr uint64_t kApiCooldownCeilingSecs = 86'400;
inline constexpr uint64_t kApiCooldownDefaultSecs = 300;

struct ApiErrorInfo {
  std::string message;
  std::optional<uint64_t> retry_after_secs;
  bool operator==(const ApiErrorInfo&) const = default;
};

// Sets the deadline to now + the wait, the wait held to 15 s .. one day; replaces any deadline.
void start_api_cooldown(ApiCooldown& cooldown, uint64_t seconds);
// Whole seconds left (at least 1) while the deadline lies ahead; clears a passed deadline.
std::optional<uint64_t> api_cooldown_remaining(ApiCooldown& cooldown);

// The salts answer in a player's words (api_failure_sentence); for a 429 the wait is the
// Retry-After header (whole seconds), else the body's next_request_in.
ApiErrorInfo describe_api_error(uint16_t status, std::string_view body,
                                std::optional<std::string_view> retry_after = std::nullopt);
std::string format_wait_duration(uint64_t seconds);
// The replay lookup's 429 in a player's words; `quota` as quota_words gives it ("3 an hour").
std::string rate_limit_message(std::optional<std::string_view> quota, std::optional<uint64_t> wait_secs);

// The limit a request counts against, as the community API keeps its quotas: the URL's path
// with every number as "{}", plus "?force_refetch" or "?only_stored_history" when the query
// turns that on (those have limits of their own). A match's metadata keeps its id: its 429
// comes from the salts quota spent on that one match the API has not stored.
std::string rate_limit_key(std::string_view url);
inline constexpr std::string_view kSaltsLimitKey = "/v1/matches/{}/salts";
// True for the limits a request may spend reaching Steam (a few an hour from one address): the
// plain and the force_refetch match history, the salts, and one match's metadata (which asks
// for salts when the API has not stored the match). Such a request is never asked twice once
// it may have reached the API.
bool spends_quota(std::string_view key);
// Holds the limit `key` for the wait (1 s .. one day) that an answer of `status` named; the
// salts limit starts the replay lookup's cooldown instead (at least 15 s).
void hold_rate_limit(ApiCooldown& cooldown, std::string_view key, uint64_t seconds, uint16_t status = 429);
struct HeldLimit {
  uint64_t seconds = 0;  // left, at least 1
  uint16_t status = 429;  // of the answer that named the wait
  bool operator==(const HeldLimit&) const = default;
};
// While the limit is held: what is left of it; a passed hold is cleared.
std::optional<HeldLimit> rate_limit_held(ApiCooldown& cooldown, std::string_view key);
// A "retry-after" value of whole seconds (at most ten digits), as sent.
std::optional<uint64_t> retry_after_seconds(std::optional<std::string_view> header);
// The wait a 429 asks for: the Retry-After header when it is whole seconds, else the body's
// next_request_in; none when neither says.
std::optional<uint64_t> rate_limit_wait(std::optional<std::string_view> retry_after, std::string_view body);
// The API's own words in an error body {"status": n, "error": "..."}: its "error" text, else
// the body trimmed.
std::string api_error_said(std::string_view body);
// "3 an hour", "100 a minute", "5 a second", "7 per 86400 s" from the 429 body's quota.
std::optional<std::string> quota_words(std::string_view body);

}  // namespace vv
