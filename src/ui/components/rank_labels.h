#pragma once
// Rank badge names and colours, the empty profile, and short relative time labels.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "src/records/assets.h"
#include "src/records/profile_records.h"
#include "src/records/rank_display.h"

namespace vv::ui {

using vv::RankDisplay;

RankDisplay resolve_rank_display(uint32_t tier, uint32_t subrank, const std::map<uint32_t, RankAsset>& rank_assets);

LocalProfileSummary default_profile_summary();

// `now` is whole seconds since 1970 UTC; none when the clock reads before 1970.
std::string format_time_ago(uint64_t unix_seconds, std::optional<int64_t> now);
// As above with the system clock.
std::string format_time_ago(uint64_t unix_seconds);

}  // namespace vv::ui
