// The KV3 scanning rules: which block and which line answer.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "src/info/kv3_scan.h"

namespace vv::kv3_scan_test {

// Serves both block lookups below. An empty want means that the scan must find no block at all.
struct BlockCase {
  const char* label;
  std::string text;
  std::string needle;
  std::optional<std::string> want;
};

// The needle is found as a plain substring, then the first brace after it opens the block, and the
// answer runs to the matching brace with both braces included. Braces inside quotes don't count
// towards the depth. In the escaped quote row the backslash keeps the text open, so the brace
// after it is skipped and the block ends at the one before "tail".
TEST(Kv3Scan, BlockAfter) {
  const BlockCase cases[] = {
      {"quoted brace and nested empty block", "x = 1\na = { s = \"}\" b = { } }\nc = { }", "a",
       "{ s = \"}\" b = { } }"},
      {"escaped quote keeps the text open", "a = { s = \"x\\\"}\" } tail }", "a", "{ s = \"x\\\"}\" }"},
      {"escaped backslash ends before the quote", "a = { s = \"x\\\\\" } tail }", "a", "{ s = \"x\\\\\" }"},
      {"a backslash outside a text escapes nothing", "a = { \\{ } }", "a", "{ \\{ } }"},
      {"unbalanced", "a = { { }", "a", std::nullopt},
      {"an open text runs to the end", "a = { \" }", "a", std::nullopt},
      {"brace before the needle does not count", "{ x } a = { y }", "a =", "{ y }"},
      {"needle as a plain substring", "hero_a_b = { 1 } hero_a = { 2 }", "hero_a", "{ 1 }"},
      {"no needle", "a = { }", "b", std::nullopt},
      {"no brace after the needle", "{ } a = 1", "a", std::nullopt},
  };
  for (const BlockCase& c : cases) EXPECT_EQ(kv3_block_after(c.text, c.needle), c.want) << c.label;
}

// The name must have a tab before it and a space and equals sign after it. That is what keeps
// hero_werewolf from answering with the hero_werewolf_transformed block that comes first. The
// value itself isn't checked: x = 5 has no block, so the search runs on to the braces of y. Depth
// doesn't matter either, as the w_gun row shows.
TEST(Kv3Scan, Subsection) {
  const BlockCase cases[] = {
      {"transformed first, then the hero",
       "{\n\thero_werewolf_transformed =\n\t{ t }\n\thero_werewolf =\n\t{\n\t\tk = 1\n\t}\n}", "hero_werewolf",
       "{\n\t\tk = 1\n\t}"},
      {"a number-valued entry answers with the next block", "\tx = 5\n\ty =\n\t{ z }", "x", "{ z }"},
      {"deeper entries count", "{\n\ta =\n\t{\n\t\t\tw_gun =\n\t\t\t{ g }\n\t}\n}", "w_gun", "{ g }"},
      {"no tab before the name", "w =\n{ a }", "w", std::nullopt},
      {"no space before the equals sign", "\tw= { a }", "w", std::nullopt},
      {"CRLF", "{\r\n\tw =\r\n\t{\r\n\t\tk = 1\r\n\t}\r\n}", "w", "{\r\n\t\tk = 1\r\n\t}"},
  };
  for (const BlockCase& c : cases) EXPECT_EQ(kv3_subsection(c.text, c.needle), c.want) << c.label;
}

// One row of a value lookup, with T as the type the lookup returns. An empty want means that no
// line gives a usable value.
template <class T>
struct ValueCase {
  const char* label;
  std::string text;
  std::string key;
  std::optional<T> want;
};

// A line counts only if, after leading white space, it starts with the key followed by a space and
// an equals sign. Quotes and white space are stripped from the ends of the value. If nothing is
// left, the search moves on, so k = "" doesn't hide the k = "x" below it.
TEST(Kv3Scan, FindString) {
  const ValueCase<std::string> cases[] = {
      {"empty quotes, then x", "k = \"\"\nk = \"x\"", "k", "x"},
      {"inner space kept", "\t\tk = \"a b\"", "k", "a b"},
      {"white space inside the quotes trimmed", "k = \" padded \"", "k", "padded"},
      {"every quote at the ends", "k = \"\"x\"\"", "k", "x"},
      {"unquoted", "k = ETechPower", "k", "ETechPower"},
      {"key must start the line", "xk = \"no\"\nk2 = \"no\"\nk= \"no\"", "k", std::nullopt},
      {"CRLF", "k = \"x\"\r\nj = 1\r\n", "k", "x"},
      {"last line without a line feed", "j = 1\nk = \"end\"", "k", "end"},
      {"Unicode white space", "\xc2\xa0k = \"x\"\xe3\x80\x80", "k", "x"},
      {"first line wins in any block", "a = {\n\tk = \"inner\"\n}\nk = \"outer\"", "k", "inner"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv3_find_string(c.text, c.key), c.want) << c.label;
}

// The whole value must parse as a number, so a trailing comma or comment makes the line fail
// instead of being cut off. A line that fails doesn't end the search: m_iClipSize = "word" is
// passed over and the next line answers 30.
TEST(Kv3Scan, FindNumber) {
  const ValueCase<double> cases[] = {
      {"quoted word, then 30", "m_iClipSize = \"word\"\nm_iClipSize = 30", "m_iClipSize", 30},
      {"quoted number", "k = \"7\"", "k", 7},
      {"sign, fraction and exponent", "k = +2.5e3", "k", 2500},
      {"negative fraction", "k = -.5", "k", -0.5},
      {"infinity", "k = -infinity", "k", -INFINITY},
      {"trailing comma fails", "k = 1.5,", "k", std::nullopt},
      {"trailing comment fails", "k = 1.5 // note", "k", std::nullopt},
      {"hex fails", "k = 0x10", "k", std::nullopt},
      {"prefix key does not match", "m_flCycleTime = 0.5", "m_flCycle", std::nullopt},
      {"the longer key matches", "m_flCycleTime = 0.5", "m_flCycleTime", 0.5},
      {"CRLF", "k = 4\r\n", "k", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(kv3_find_number(c.text, c.key), c.want) << c.label;
  // NaN compares unequal to itself, so a table row could never pass.
  std::optional<double> nan = kv3_find_number("k = nan", "k");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// Only true, false, 1 and 0 count, in lower case and with or without quotes. Other words are
// passed over like unparsable numbers, so k = yes still lets the later k = false answer.
TEST(Kv3Scan, FindBool) {
  const ValueCase<bool> cases[] = {
      {"indented true", "\t\tm_bSpinsUp = true", "m_bSpinsUp", true},
      {"capital T", "m_bSpinsUp = True", "m_bSpinsUp", std::nullopt},
      {"zero", "k = 0", "k", false},
      {"one", "k = 1", "k", true},
      {"quoted false", "k = \"false\"", "k", false},
      {"a later line after a word", "k = yes\nk = false\r\n", "k", false},
      {"two is no yes/no value", "k = 2", "k", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kv3_find_bool(c.text, c.key), c.want) << c.label;
}

TEST(Kv3Scan, AnEmptyTextAnswersNothing) {
  // A default view has no data pointer at all, as an empty file read into a view may.
  for (std::string_view text : {std::string_view{}, std::string_view("k", 0), std::string_view("k")}) {
    // The three texts are a null view, a zero-length view with a valid pointer, and a lone key
    // with no equals sign. The last one contains the name but still has no value or block to give.
    EXPECT_EQ(kv3_block_after(text, "k ="), std::nullopt);
    EXPECT_EQ(kv3_subsection(text, "k"), std::nullopt);
    EXPECT_EQ(kv3_find_string(text, "k"), std::nullopt);
    EXPECT_EQ(kv3_find_number(text, "k"), std::nullopt);
    EXPECT_EQ(kv3_find_bool(text, "k"), std::nullopt);
  }
}

}  // namespace vv::kv3_scan_test
