// Shown values and their notes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/info/info_values.h"

namespace vv::info_values_test {

// Rounding keeps the given number of significant digits and fills the integer part with zeros, so
// 12345.6 at four digits reads 12350, and 99999 carries over to 100000. Exact halves go away from
// zero: 2.5 at one digit gives 3 and -2.5 gives -3. Small values also stop at six decimals, which
// is why 0.0001234 loses its last digit, and a value that rounds to zero drops its minus sign.
TEST(InfoValues, FormatSignificant) {
  struct Case {
    double x;
    int digits;
    const char* want;
  } cases[] = {
      {1234.5, 4, "1235"},     {12345.6, 4, "12350"},     {99999, 4, "100000"},  {123456789, 4, "123500000"},
      {100, 4, "100"},         {250, 4, "250"},           {0.5, 4, "0.5"},       {0.1 + 0.2, 4, "0.3"},
      {1.0 / 3, 4, "0.3333"},  {0.99995, 4, "1"},         {-2.25, 3, "-2.25"},   {0.07, 3, "0.07"},
      {0.0001234, 4, "0.000123"}, {0.0000001, 4, "0"},    {-0.0000001, 4, "0"},  {0, 4, "0"},
      {-0.0, 4, "0"},          {-1234.5, 4, "-1235"},     {2.5, 1, "3"},         {-2.5, 1, "-3"},
      {std::numeric_limits<double>::quiet_NaN(), 4, "0"}, {INFINITY, 4, "0"},   {-INFINITY, 4, "0"},
      // The rounding scale itself overflows: shown like the non-finite values.
      {4.9e-324, 4, "0"},      {1e-310, 4, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_significant(c.x, c.digits), c.want) << c.x << " " << c.digits;
}

// Fills a numeric stat in field order. The false is the yes/no value, which only Flag stats show.
HeroStatValue number(double base, double per_boon, double spirit_scale, double spirit_per_boon) {
  return HeroStatValue{HeroStatKind::Number, false, base, per_boon, spirit_scale, spirit_per_boon};
}

// The numeric rows follow base + per_boon * level + spirit_scale * spirit, where spirit is
// spirit_per_boon * level plus the bonus. At level 10, 10 + 0.5 * (1.1 * 10) gives 15.5.
TEST(InfoValues, ShownValuesAndNotes) {
  const size_t spirit = stat_index(HeroStat::TechPower);
  const std::optional<std::string> none;
  struct Case {
    const char* label;
    HeroStatValue stat;
    size_t index;
    uint32_t level;
    double bonus;
    // Field order is text, scale text, gain text, value, changed, missing. A changed value is
    // stored rounded (1.123), while an unchanged one keeps its full base (1.23456) and only its
    // text is rounded.
    InfoValueText want;
  } cases[] = {
      {"gain per boon", number(100, 2.5, 0, 1.1), 0, 10, 0, {"125", none, "+2.5", 125, true, false}},
      {"negative gain", number(500, -3, 0, 1.1), 0, 5, 0, {"485", none, "-3", 485, true, false}},
      {"spirit scaling from boons", number(10, 0, 0.5, 1.1), 0, 10, 0, {"15.5", "x0.5", none, 15.5, true, false}},
      {"level 0 without bonus", number(10, 2, 0.5, 1.1), 0, 0, 0, {"10", "x0.5", "+2", 10, false, false}},
      {"a negative bonus counts as 0", number(10, 0, 0.5, 1.1), 0, 0, -40, {"10", "x0.5", none, 10, false, false}},
      {"a NaN bonus counts as 0", number(10, 0, 0.5, 0), 0, 0, NAN, {"10", "x0.5", none, 10, false, false}},
      {"spirit power at 0", number(0, 0, 1, 1.1), spirit, 0, 0, {"0", none, "+1.1", 0, false, false}},
      {"spirit power with a bonus", number(0, 0, 1, 1.1), spirit, 0, 40, {"40", none, "+1.1", 40, true, false}},
      {"spirit power at 35", number(0, 0, 1, 1.1), spirit, 35, 0, {"38.5", none, "+1.1", 38.5, true, false}},
      {"a change of 0.0005 is no change", number(7.25, 0.0005, 0, 1.1), 0, 1, 0,
       {"7.25", none, "+0.0005", 7.25, false, false}},
      {"rounded when changed", number(1, 0.123456, 0, 0), 0, 1, 0, {"1.123", none, "+0.123", 1.123, true, false}},
      {"unchanged shows the base", number(1.23456, 0, 0, 0), 0, 20, 0, {"1.235", none, none, 1.23456, false, false}},
      {"yes/no stat", HeroStatValue{HeroStatKind::Flag, true}, 8, 30, 100, {"true", none, none, 1, false, false}},
      {"yes/no stat, no", HeroStatValue{HeroStatKind::Flag, false}, 8, 0, 0, {"false", none, none, 0, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(format_info_value(c.stat, c.index, c.level, c.bonus), c.want) << c.label;

  // A default stat stays missing whatever the level and bonus. Its value is NaN, which never
  // equals itself, so the fields are checked one by one instead of in the table.
  const InfoValueText missing = format_info_value(HeroStatValue{}, 22, 35, 500);
  EXPECT_TRUE(missing.missing);
  EXPECT_TRUE(std::isnan(missing.value));
  EXPECT_EQ(missing.text, "");
  EXPECT_FALSE(missing.changed || missing.scale_text || missing.gain_text);
}

}  // namespace vv::info_values_test
