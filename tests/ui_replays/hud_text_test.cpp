// The HUD's text functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/ui/replays/hud/hud_text.h"

namespace vv::ui::hud {
namespace {

// At most two words count, each giving its first character in upper case, so "lady geist rider"
// stops at LG. Case mapping can lengthen the result: two words give the three letters SSO.
TEST(HudText, NameInitials) {
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"grey talon", "GT"},
      {"Haze", "H"},
      {"  lady   geist  rider", "LG"},
      {"\u00dfarah owl", "SSO"},        // full case mapping: ß becomes SS
      {"\u00e9lan\u2003vital", "\u00c9V"},  // em space separates words
      {"", ""},
      {"   ", "  "},                       // no word: the first two characters
  };
  for (const auto& c : cases) EXPECT_EQ(name_initials(c.name), c.want) << c.name;
}

// The limit counts characters, not UTF-8 bytes, and the ellipsis takes one of them: "abcdef" cut
// to 4 keeps three letters.
TEST(HudText, ClipWithEllipsis) {
  EXPECT_EQ(clip_with_ellipsis("abcdef", 4), "abc\u2026");
  EXPECT_EQ(clip_with_ellipsis("abcd", 4), "abcd");
  EXPECT_EQ(clip_with_ellipsis("\u00e9\u00e9\u00e9", 2), "\u00e9\u2026");
  // Even a limit of 0 leaves the ellipsis for text that is cut; empty text already fits and stays
  // empty.
  EXPECT_EQ(clip_with_ellipsis("a", 0), "\u2026");
  EXPECT_EQ(clip_with_ellipsis("", 0), "");
}

// From ten seconds up, part seconds round up to whole ones, so 12.1 reads 13s. The short form
// drops the unit only below ten.
TEST(HudText, Cooldown) {
  // NaN compares false with everything, so a plain check for s <= 0 would not catch it.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float s;
    bool short_form;
    const char* want;
  } cases[] = {
      {3.27f, false, "3.3s"}, {3.27f, true, "3.3"}, {12.1f, false, "13s"}, {12.1f, true, "13s"},
      {10.0f, false, "10s"},  {0.06f, true, "0.1"}, {0.0f, false, "0s"},   {-1.0f, true, "0s"},
      {nan, false, "0s"},     {inf, false, "0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_cooldown(c.s, c.short_form), c.want) << c.s;
}

// Thousands are cut, not rounded: 15678 gives 15k and 99999 gives 99.9k. Millions round:
// 4294967295 gives 4295.0M.
TEST(HudText, SoulsAndCompactCounts) {
  EXPECT_EQ(format_souls_short(999), "999");
  EXPECT_EQ(format_souls_short(1234), "1.2k");
  EXPECT_EQ(format_souls_short(15678), "15k");
  const struct {
    uint32_t n;
    const char* want;
  } cases[] = {
      {0, "0"},         {999, "999"},     {1500, "1.5k"},    {2000, "2.0k"},        {12000, "12k"},
      {12345, "12.3k"}, {99999, "99.9k"},  {250000, "250k"},  {999999, "999k"},      {2500000, "2.5M"},
      {4294967295u, "4295.0M"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_compact_count(c.n), c.want) << c.n;
}

// Seconds round down, also below zero, so -3.2 becomes -4. Huge times stop at 4294967295 seconds,
// the uint32_t maximum: 71582788 * 60 + 15.
TEST(HudText, MatchClock) {
  const struct {
    float s;
    const char* want;
  } cases[] = {
      {65.9f, "1:05"}, {-3.2f, "-0:04"}, {0.0f, "0:00"}, {600.0f, "10:00"},
      {std::numeric_limits<float>::quiet_NaN(), "0:00"}, {1e12f, "71582788:15"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_match_clock(c.s), c.want) << c.s;
}

// Case is ignored, and unknown or empty kinds fall to "other".
TEST(HudText, ItemSlotKinds) {
  const struct {
    const char* kind;
    const char* want;
  } cases[] = {{"Weapon", "weapon"}, {"tech", "spirit"}, {"SPIRIT", "spirit"}, {"armor", "vitality"},
               {"vitality", "vitality"}, {"", "other"}, {"flex", "other"}};
  for (const auto& c : cases) EXPECT_EQ(normalize_item_slot(c.kind), c.want) << c.kind;
}

}  // namespace
}  // namespace vv::ui::hud
