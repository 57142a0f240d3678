/*
 * Decides whether a server block applies at a given local minute and puts its schedule into words.
 * The due rule checks the switches and the code list, then asks the window rule, which reads no
 * clock itself. The description repeats the window rule's comparison of start and end, so the two
 * must change together.
 */
#include "src/server_blocker/block_schedule.h"

#include <fmt/format.h>

#include <set>
#include <string_view>

#include "src/core/text.h"

namespace vv {

uint16_t current_local_minute(const platform::Clock& clock, const platform::LocalTime& local) {
  return local.minute_of_day(clock.unix_seconds());
}

std::string format_minute_of_day(uint32_t minute) {
  minute %= kMinutesPerDay;
  return fmt::format("{:02}:{:02}", minute / 60, minute % 60);
}

// Start and end are reduced here, but minute is compared as given, so it must already lie in
// 0..1439.
bool in_block_window(uint16_t start, uint16_t end, uint16_t minute) {
  const uint16_t s = start % kMinutesPerDay;
  const uint16_t e = end % kMinutesPerDay;
  if (s == e) return true;
  if (s < e) return s <= minute && minute < e;
  // With 1380 to 360, minute 1430 passes the first test and 300 the second, while 720 fails both.
  return minute >= s || minute < e;
}

bool block_due(const ServerBlockerSettings& settings, uint16_t minute) {
  if (!settings.enabled || settings.blocked_pops.empty()) return false;
  if (!settings.schedule_enabled) return true;
  return in_block_window(settings.start_minute_local, settings.end_minute_local, minute);
}

std::string describe_block_schedule(const ServerBlockerSettings& settings) {
  if (!settings.schedule_enabled) return "Always Active (24/7)";
  const uint16_t s = settings.start_minute_local % kMinutesPerDay;
  const uint16_t e = settings.end_minute_local % kMinutesPerDay;
  const std::string start = format_minute_of_day(s);
  const std::string end = format_minute_of_day(e);
  if (s == e) return fmt::format("24h Schedule ({} \u2013 {})", start, end);
  if (s > e) return fmt::format("Overnight ({} -> {} next day)", start, end);
  return fmt::format("Daily Window ({} -> {})", start, end);
}

bool same_pop_sets(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto members = [](const std::vector<std::string>& list) {
    std::set<std::string_view> out;
    for (const std::string& item : list) out.insert(trim_white_space(item));
    return out;
  };
  return members(a) == members(b);
}

}  // namespace vv
