/*
 * Pins the time rules for blocking: whether a minute lies in a window, whether a block is due, how
 * a schedule is described, how two code lists compare, and how the local minute follows from a
 * clock and an offset. Times are minutes since midnight, and stored values past 1439 wrap around.
 */
#include <gtest/gtest.h>

#include "src/server_blocker/block_schedule.h"

namespace vv {
namespace {

// Gives settings for which a block is due inside the window, so that a test can then spoil one
// condition at a time.
ServerBlockerSettings window(uint16_t start, uint16_t end, bool schedule = true) {
  ServerBlockerSettings s;
  s.enabled = true;
  s.blocked_pops = {"sgp"};
  s.schedule_enabled = schedule;
  s.start_minute_local = start;
  s.end_minute_local = end;
  return s;
}

// The start is inside and the end outside. A start after the end runs over midnight: 1230-360
// holds 1230 to 1439 and 0 to 359. Equal ends cover the whole day. Values wrap first, so 1500-60
// becomes 60-60, a whole day, and 65535 becomes 735, which puts 700 outside and 735 inside.
TEST(BlockSchedule, WindowRule) {
  struct Case {
    uint16_t start, end, minute;
    bool inside;
  } cases[] = {
      {1230, 360, 1229, false}, {1230, 360, 1230, true}, {1230, 360, 0, true},   {1230, 360, 359, true},
      {1230, 360, 360, false},  {540, 1020, 539, false}, {540, 1020, 540, true}, {540, 1020, 1019, true},
      {540, 1020, 1020, false}, {700, 700, 0, true},     {700, 700, 1439, true}, {1500, 60, 12, true},
      {1500, 1500, 900, true},  {1440, 60, 0, true},     {1440, 60, 60, false},  {65535, 0, 700, false},  {65535, 0, 735, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(in_block_window(c.start, c.end, c.minute), c.inside) << c.start << "-" << c.end << " @" << c.minute;
}

TEST(BlockSchedule, DueRule) {
  EXPECT_TRUE(block_due(window(540, 1020), 600));
  EXPECT_FALSE(block_due(window(540, 1020), 1200));
  EXPECT_TRUE(block_due(window(540, 1020, false), 1200));  // no schedule: around the clock

  ServerBlockerSettings off = window(540, 1020, false);
  off.enabled = false;
  EXPECT_FALSE(block_due(off, 600));
  ServerBlockerSettings none = window(540, 1020, false);
  none.blocked_pops.clear();
  EXPECT_FALSE(block_due(none, 600));
  ServerBlockerSettings blank = window(540, 1020, false);
  blank.blocked_pops = {"  "};  // any element counts here
  EXPECT_TRUE(block_due(blank, 600));

  // Defaults: blocking off, schedule on, 20:30 to 06:00.
  const ServerBlockerSettings d;
  EXPECT_FALSE(d.enabled);
  EXPECT_TRUE(d.schedule_enabled);
  EXPECT_EQ(describe_block_schedule(d), "Overnight (20:30 -> 06:00 next day)");
}

// Equal ends read as a 24h schedule, a start after the end as overnight, anything else as a daily
// window. 1500 prints as 01:00 because 1500 - 1440 = 60.
TEST(BlockSchedule, Description) {
  struct Case {
    uint16_t start, end;
    bool schedule;
    const char* text;
  } cases[] = {
      {1230, 360, false, "Always Active (24/7)"},
      {1230, 360, true, "Overnight (20:30 -> 06:00 next day)"},
      {540, 1020, true, "Daily Window (09:00 -> 17:00)"},
      {0, 0, true, "24h Schedule (00:00 \u2013 00:00)"},
      {5, 1500, true, "Daily Window (00:05 -> 01:00)"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_block_schedule(window(c.start, c.end, c.schedule)), c.text);
  EXPECT_EQ(format_minute_of_day(1500), "01:00");
}

// Codes are trimmed and compared as sets, so order and repeats do not count. Case does, and a
// blank entry is still an element.
TEST(BlockSchedule, SamePopSets) {
  using L = std::vector<std::string>;
  EXPECT_TRUE(same_pop_sets(L{"sgp", " hkg "}, L{"hkg", "sgp", "sgp"}));
  EXPECT_FALSE(same_pop_sets(L{"SGP"}, L{"sgp"}));
  EXPECT_TRUE(same_pop_sets(L{}, L{}));
  EXPECT_FALSE(same_pop_sets(L{""}, L{}));
  EXPECT_TRUE(same_pop_sets(L{"\u00a0a\u3000"}, L{"a"}));  // Unicode white space
  EXPECT_FALSE(same_pop_sets(L{"a", "b"}, L{"a"}));
}

// The offset in seconds is added to the time of day before wrapping: 3600 - 7200 = -3600 s is
// minute -60, so 1380; 85000 + 3600 - 86400 = 2200 s is minute 36.
TEST(BlockSchedule, LocalMinuteFromClockAndOffset) {
  platform::FakeClock clock;
  struct Case {
    uint64_t unix;
    int32_t offset;
    uint16_t minute;
  } cases[] = {
      {86400 * 100 + 59, 0, 0},              // seconds do not count
      {86400 * 100 + 3600, -7200, 1380},     // a negative sum wraps upward
      {86400 * 100 + 85000, 3600, 36},       // past midnight
      {86400 * 100 + 45 * 60, 19800, 375},   // +05:30
  };
  for (const auto& c : cases) {
    clock.set_unix_seconds(c.unix);
    platform::FakeLocalTime local(c.offset);
    EXPECT_EQ(current_local_minute(clock, local), c.minute) << c.unix << " " << c.offset;
  }
}

}  // namespace
}  // namespace vv
