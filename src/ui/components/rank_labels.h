#pragma once
// The empty profile and short relative time labels.
#include <cstdint>
#include <optional>
#include <string>

#include "src/records/profile_records.h"

namespace vv::ui {

LocalProfileSummary default_profile_summary();

// `now` is whole seconds since 1970 UTC; none when the clock reads before 1970.
std::string format_time_ago(uint64_t unix_seconds, std::optional<int64_t> now);
// As above with the system clock.
std::string format_time_ago(uint64_t unix_seconds);

}  // namespace vv::ui
