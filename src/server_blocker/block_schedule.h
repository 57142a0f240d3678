#pragma once
// The server block's daily window: the local minute of the day, the window and due rules, the
// schedule's one-line description, and the set comparison of code or address lists.
#include <cstdint>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/local_time.h"
#include "src/server_blocker/server_blocker_settings.h"

namespace vv {

inline constexpr uint16_t kMinutesPerDay = 1440;

// The local minute of the day (0..1439) now: whole seconds of the system clock plus the local
// time zone's offset, wrapped into the day.
uint16_t current_local_minute(const platform::Clock& clock = platform::system_clock(),
                              const platform::LocalTime& local = platform::system_local_time());

// "HH:MM" of a minute of the day, reduced modulo 1440 first.
std::string format_minute_of_day(uint32_t minute);

// Whether `minute` lies in the window from `start` to `end` (both reduced modulo 1440): the
// whole day when they are equal, across midnight when start is later than end. The start
// minute belongs to the window, the end minute does not.
bool in_block_window(uint16_t start, uint16_t end, uint16_t minute);

// A block is due: enabled, at least one code, and no schedule or inside the window.
bool block_due(const ServerBlockerSettings& settings, uint16_t minute);

// "Always Active (24/7)", "24h Schedule (HH:MM – HH:MM)", "Overnight (HH:MM -> HH:MM next day)"
// or "Daily Window (HH:MM -> HH:MM)".
std::string describe_block_schedule(const ServerBlockerSettings& settings);

// True when both lists hold the same members once each element is trimmed of Unicode white
// space; order and repetitions do not count, letter case does.
bool same_pop_sets(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace vv
