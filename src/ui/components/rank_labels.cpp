/*
 * Supplies the placeholder profile and turns timestamps into short ages, which go from minutes to
 * hours to days and end as a UTC calendar date.
 */
#include "src/ui/components/rank_labels.h"

#include <fmt/format.h>

#include <chrono>

namespace vv::ui {

LocalProfileSummary default_profile_summary() {
  LocalProfileSummary p{};
  p.rank_name = "Unranked";
  p.rank_color = "#6B7280";
  p.favorite_hero_name = "\u2014";
  return p;
}

std::string format_time_ago(uint64_t t, std::optional<int64_t> now) {
  if (t == 0) return "\u2014";
  // A missing clock, or a time at or after now, reads as "just now"; this also keeps the unsigned
  // subtraction below from wrapping.
  if (!now || *now < 0 || static_cast<uint64_t>(*now) <= t) return "just now";
  const uint64_t d = static_cast<uint64_t>(*now) - t;
  // Divisions round down: 45 s is raised from 0 to "1m ago", and 7199 s is "1h ago".
  if (d < 3600) return fmt::format("{}m ago", std::max<uint64_t>(d / 60, 1));
  if (d < 86400) return fmt::format("{}h ago", d / 3600);
  // One second short of 30 days, so "29d ago" is the last age before dates begin.
  if (d <= 2591999) return fmt::format("{}d ago", d / 86400);
  using namespace std::chrono;
  if (t > 253402300799ull) return "old";  // after 9999-12-31
  const sys_days day = floor<days>(sys_seconds{seconds{static_cast<int64_t>(t)}});
  const year_month_day ymd{day};
  return fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

std::string format_time_ago(uint64_t t) {
  using namespace std::chrono;
  const int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  return format_time_ago(t, now);
}

}  // namespace vv::ui
