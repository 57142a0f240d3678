#pragma once
// The pause after the community API rate-limited a replay lookup, and the texts around it.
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

ApiErrorInfo describe_api_error(uint16_t status, std::string_view body);
std::string format_wait_duration(uint64_t seconds);
std::string rate_limit_message(std::optional<std::string_view> quota, std::optional<uint64_t> wait_secs);

}  // namespace vv
