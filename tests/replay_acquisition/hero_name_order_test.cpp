// The hero list's order: ASCII capitals folded, then unsigned byte order; a stable sort keeps
// names that fold equal in their previous order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/replays/acquisition/history_view.h"

namespace vv::hero_name_order_test {

TEST(HeroNameOrder, FoldedByteOrder) {
  struct Case {
    std::string a, b;
    bool a_less, b_less;
  } cases[] = {
      {"Abrams", "abrams", false, false},        // differ only in ASCII case: equal
      {"apollo", "Zed", true, false},            // a lower-case a before a capital Z
      {"Zed", "\xc3\x89lan", true, false},       // an accented capital after every ASCII letter
      {"zzz", "\xc3\xa9", true, false},
      {"Mo", "Mo & Krill", true, false},         // a prefix first
      {"", "a", true, false},                    // the empty name first
      {"", "", false, false},
      {"_x", "Ax", true, false},                 // "_" (0x5F) before the folded capitals (0x61..)
      {"[x", "Ax", true, false},                 // "[" (0x5B) after "A" (0x41) unfolded, before "a"
      {"\xc3\x89", "\xc3\xa9", true, false},     // multi-byte letters are not folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hero_name_is_less(c.a, c.b), c.a_less) << c.a << " < " << c.b;
    EXPECT_EQ(hero_name_is_less(c.b, c.a), c.b_less) << c.b << " < " << c.a;
  }

  std::vector<std::string> names = {"viscous", "Abrams", "_", "ABRAMS", "abrams", "Bebop", "\xc3\x89", ""};
  std::stable_sort(names.begin(), names.end(), hero_name_is_less);
  EXPECT_EQ(names, (std::vector<std::string>{"", "_", "Abrams", "ABRAMS", "abrams", "Bebop", "viscous", "\xc3\x89"}));
}

}  // namespace vv::hero_name_order_test
