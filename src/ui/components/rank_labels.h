#pragma once
// The empty profile and short relative time labels; rank badges as records/rank_display makes them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "src/records/assets.h"
#include "src/records/profile_records.h"
#include "src/records/rank_display.h"

namespace vv::ui {

using vv::RankDisplay;
using vv::resolve_rank_display;

LocalProfileSummary default_profile_summary();

// `now` is whole seconds since 1970 UTC; none when the clock reads before 1970.
std::string format_time_ago(uint64_t unix_seconds, std::optional<int64_t> now);
// As above with the system clock.
std::string format_time_ago(uint64_t unix_seconds);

}  // namespace vv::ui
