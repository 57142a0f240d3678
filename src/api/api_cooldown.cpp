/*
 * Works out how long to leave each limit of the community API alone and words its refusals.
 * rate_limit_key turns a URL into the key of its limit; hold_rate_limit stores a wait under that
 * key and rate_limit_held reads it back, so both need the key in the same form. The salts key is
 * kept apart, in the single deadline of start_api_cooldown and api_cooldown_remaining. Both stores
 * share one mutex and the replaceable clock. Bodies are parsed without exceptions, so one that is
 * not JSON just yields no wait and no quota.
 */
#include "src/api/api_cooldown.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/api/api_errors.h"
#include "src/core/text.h"
#include "src/net/url.h"

namespace vv {

void start_api_cooldown(ApiCooldown& cooldown, uint64_t seconds) {
  // Clamping comes before the signed cast, so a huge wait cannot overflow: 0 becomes 15 and
  // 9,999,999,999 becomes 86,400.
  const uint64_t wait = std::clamp(seconds, kApiCooldownFloorSecs, kApiCooldownCeilingSecs);
  std::lock_guard lock(cooldown.mutex);
  cooldown.deadline = cooldown.now() + std::chrono::seconds(static_cast<int64_t>(wait));
}

std::optional<uint64_t> api_cooldown_remaining(ApiCooldown& cooldown) {
  std::lock_guard lock(cooldown.mutex);
  if (!cooldown.deadline) return std::nullopt;
  const auto now = cooldown.now();
  if (now < *cooldown.deadline) {
    // The cast cuts fractions off: 59.9 s left reads as 59, and 0.4 s would read as 0, which the
    // max lifts to 1 while the deadline still lies ahead.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*cooldown.deadline - now).count();
    return std::max<uint64_t>(static_cast<uint64_t>(left), 1);
  }
  cooldown.deadline.reset();
  return std::nullopt;
}

// Rounds down, unlike wait_words, and drops seconds from ten minutes on: 599 gives "9m 59s", 659
// gives "10m", 3659 gives "1h" and 3660 "1h 1m".
std::string format_wait_duration(uint64_t s) {
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) {
    const uint64_t m = s / 60, r = s % 60;
    if (s < 600 && r != 0) return fmt::format("{}m {}s", m, r);
    return fmt::format("{}m", m);
  }
  const uint64_t h = s / 3600, m = (s % 3600) / 60;
  if (s % 3600 >= 60) return fmt::format("{}h {}m", h, m);
  return fmt::format("{}h", h);
}

std::string rate_limit_message(std::optional<std::string_view> quota, std::optional<uint64_t> wait_secs) {
  std::string out = quota ? fmt::format("The community API limits replay lookups to {} from your address, and they "
                                        "are used up.",
                                        *quota)
                          : std::string("The community API is refusing replay lookups for a while.");
  // No full stop after the wait, because the sentence runs on with ", or open the replay".
  out += wait_secs ? fmt::format(" Try again in {}", wait_words(*wait_secs)) : std::string(" Try again later");
  out += ", or open the replay once in Deadlock (Watch) so Veltrane Vada can download it without waiting.";
  return out;
}

namespace {

// A JSON integer without fraction or exponent that fits 64 bits unsigned.
std::optional<uint64_t> plain_unsigned(const nlohmann::json* v) {
  // Unsigned is tested first because is_number_integer holds for unsigned values too, and one
  // above the signed maximum would not survive get<int64_t>. A null pointer, a negative, 3.0 or
  // "3" gives none.
  if (v && v->is_number_unsigned()) return v->get<uint64_t>();
  if (v && v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;
}

const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

std::optional<uint64_t> retry_after_seconds(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  const std::string_view v = trim_white_space(*header);
  // Ten digits always fit 64 bits, and the date form of Retry-After is longer, so it ends here as
  // no wait.
  if (v.empty() || v.size() > 10) return std::nullopt;
  return parse_unsigned_decimal(v);
}

std::optional<uint64_t> rate_limit_wait(std::optional<std::string_view> retry_after, std::string_view body) {
  if (auto n = retry_after_seconds(retry_after)) return *n;
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const nlohmann::json* details = &doc;
  // The details may sit inside an "error" object or at the top level; an "error" that is plain
  // text leaves the top level in use.
  if (const auto* e = member(doc, "error"); e && e->is_object()) details = e;
  return plain_unsigned(member(*details, "next_request_in"));
}

std::optional<std::string> quota_words(std::string_view body) {
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const nlohmann::json* details = &doc;
  if (const auto* e = member(doc, "error"); e && e->is_object()) details = e;
  const auto* q = member(*details, "quota");
  if (!q || !q->is_object()) return std::nullopt;
  const auto limit = plain_unsigned(member(*q, "limit"));
  const auto period = plain_unsigned(member(*q, "period"));
  if (!limit || !period) return std::nullopt;
  if (*period == 1) return fmt::format("{} a second", *limit);
  if (*period == 60) return fmt::format("{} a minute", *limit);
  if (*period == 3600) return fmt::format("{} an hour", *limit);
  return fmt::format("{} per {} s", *limit, *period);
}

std::string api_error_said(std::string_view body) {
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  // An "error" that is an object is no text to quote, so the whole trimmed body is returned for
  // it.
  if (doc.is_object())
    if (const auto* e = member(doc, "error"); e && e->is_string()) return e->get<std::string>();
  return std::string(trim_white_space(body));
}

ApiErrorInfo describe_api_error(uint16_t status, std::string_view body, std::optional<std::string_view> retry_after) {
  if (status != 429) {
    const std::string said = api_error_said(body);
    ServiceFailure f;
    f.kind = FailureKind::Status;
    f.status = status;
    f.said = said;
    // api_failure_sentence picks its 404 wording by this route's "/salts" ending.
    f.route = "/v1/matches/{}/salts";
    return {api_failure_sentence("this match's replay key", f), std::nullopt};
  }
  const std::optional<uint64_t> wait = rate_limit_wait(retry_after, body);
  const std::optional<std::string> quota = quota_words(body);
  return {rate_limit_message(quota ? std::optional<std::string_view>(*quota) : std::nullopt, wait), wait};
}

std::string rate_limit_key(std::string_view url) {
  const auto parsed = parse_url(url);
  const std::string path = parsed ? parsed->path : std::string(url.substr(0, url.find('?')));
  std::string key;
  size_t at = 0;
  // "/v1/matches/metadata" passes both the prefix and the suffix test, sharing one slash, so the
  // bulk route has to be excluded by name.
  const bool metadata_of_match = path.starts_with("/v1/matches/") && path.ends_with("/metadata") &&
                                 path != "/v1/matches/metadata";
  // Each round takes one segment with its leading slash: "/v1/matches/42/salts" splits into "/v1",
  // "/matches", "/42" and "/salts" and becomes "/v1/matches/{}/salts". "v1" stays because it is
  // not all digits.
  while (at < path.size()) {
    size_t end = path.find('/', at + 1);
    if (end == std::string::npos) end = path.size();
    const std::string_view segment = std::string_view(path).substr(at, end - at);  // "/part"
    const std::string_view digits = segment.substr(1);
    const bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    key += number && !metadata_of_match ? std::string("/{}") : std::string(segment);
    at = end;
  }
  const size_t q = url.find('?');
  const std::string_view query = q == std::string_view::npos ? std::string_view() : url.substr(q);
  // With both switches in the query, force_refetch decides the key.
  if (query.contains("force_refetch=true")) key += "?force_refetch";
  else if (query.contains("only_stored_history=true")) key += "?only_stored_history";
  return key;
}

bool spends_quota(std::string_view key) {
  if (key == kSaltsLimitKey) return true;
  // A key ending in "?only_stored_history" matches neither suffix and so does not count as
  // spending.
  if (key.ends_with("/match-history") || key.ends_with("/match-history?force_refetch")) return true;
  // One match's metadata keeps its id in the key; the bulk route has none.
  return key.starts_with("/v1/matches/") && key.ends_with("/metadata") && key != "/v1/matches/metadata";
}

void hold_rate_limit(ApiCooldown& cooldown, std::string_view key, uint64_t seconds, uint16_t status) {
  // Has to return before the lock below: start_api_cooldown takes the same non-recursive mutex.
  // The status is not stored on this path, so rate_limit_held reports 429 for salts.
  if (key == kSaltsLimitKey) return start_api_cooldown(cooldown, seconds);
  const uint64_t wait = std::clamp<uint64_t>(seconds, 1, kApiCooldownCeilingSecs);
  std::lock_guard lock(cooldown.mutex);
  // The latest answer wins, even when it shortens a wait already held.
  cooldown.held.insert_or_assign(
      std::string(key), ApiCooldown::Held{cooldown.now() + std::chrono::seconds(static_cast<int64_t>(wait)), status});
}

std::optional<HeldLimit> rate_limit_held(ApiCooldown& cooldown, std::string_view key) {
  if (key == kSaltsLimitKey) {
    if (auto left = api_cooldown_remaining(cooldown)) return HeldLimit{*left, 429};
    return std::nullopt;
  }
  std::lock_guard lock(cooldown.mutex);
  auto it = cooldown.held.find(key);
  if (it == cooldown.held.end()) return std::nullopt;
  const auto now = cooldown.now();
  if (now < it->second.until) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(it->second.until - now).count();
    return HeldLimit{std::max<uint64_t>(static_cast<uint64_t>(left), 1), it->second.status};
  }
  cooldown.held.erase(it);
  return std::nullopt;
}

}  // namespace vv
