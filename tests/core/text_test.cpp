/*
 * Checks the text helpers: white space and case, number parsing, UTF-8 repair, control characters,
 * code points and grapheme ends. Most cases sit in tables of input and expected result, and a loop
 * prints the input of a row that fails. The UTF-8 table sends each input through the fault finder,
 * the validity check, the lossy copy and the fault text, so the four have to agree on where the
 * damage lies. The number parsers answer nullopt for input outside their grammar, while the lossy
 * helpers accept broken bytes and put U+FFFD in their place.
 */
#include "src/core/text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace vv {
namespace {

TEST(Text, WhiteSpaceSetAndTrim) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029,
                     0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(is_unicode_white_space(c)) << std::hex << static_cast<uint32_t>(c);
  // Near misses: 0x08, 0x0E and 0x84 lie right beside members of the set, and U+200B, U+2060 and
  // U+FEFF are invisible without having the White_Space property.
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x200B, 0x180E, 0xFEFF, 0x2060})
    EXPECT_FALSE(is_unicode_white_space(c)) << std::hex << static_cast<uint32_t>(c);

  // Trimming has to work on whole code points: U+3000 takes three bytes, so a trim by single bytes
  // would miss it or cut into a neighbour. Inner spaces stay.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\r\n x\v\f", "x"},
      {"\u00A0\u3000x\u2003\u0085", "x"},
      {"\u200Bx", "\u200Bx"},         // zero width space is not White_Space
      {"x\xC2", "x\xC2"},             // a cut sequence at the end stays
      {"\xA0x", "\xA0x"},             // a lone continuation byte is not U+00A0
      {"\u2028", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
  // Empty text counts as blank, so a caller needs no separate check for it.
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \u00A0\t"));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(Text, AsciiCase) {
  // U+00C4 keeps its two bytes: lowering bytes above 0x7F would change or break letters outside
  // ASCII.
  EXPECT_EQ(ascii_lower("AbC-\u00C4Z"), "abc-\u00C4z");
  EXPECT_TRUE(starts_with_ignore_ascii_case("STEAM_0", "steam"));
  // The text is shorter than the prefix, so a comparison must not run past its end.
  EXPECT_FALSE(starts_with_ignore_ascii_case("ST", "steam"));
  EXPECT_TRUE(ends_with_ignore_ascii_case("replay.DEM", ".dem"));
  EXPECT_FALSE(ends_with_ignore_ascii_case("replay.dex", ".dem"));
}

// One leading plus and leading zeros are accepted; spaces, separators, a second sign and prefixes
// are not. The value one above UINT64_MAX and the row of twenty nines both have to fail: with
// plain wrapping they would give 0 and 7766279631452241919.
TEST(Text, UnsignedDecimal) {
  struct Case {
    std::string_view in;
    std::optional<uint64_t> out;
  } cases[] = {
      {"0", 0},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_unsigned_decimal(c.in), c.out) << c.in;
  // The 32-bit form has its own limit: 2^32 - 1 passes, and 2^32 is refused instead of being cut
  // down to 0.
  EXPECT_EQ(parse_u32_decimal("4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32_decimal("4294967296"), std::nullopt);
  // Either letter case works. The nine digits of 100000000 need 33 bits and fail.
  const std::pair<const char*, std::optional<uint32_t>> hex[] = {
      {"cbf43926", 0xCBF43926u}, {"CBF43926", 0xCBF43926u}, {"0", 0u},          {"ffffffff", 0xFFFFFFFFu},
      {"", std::nullopt},       {"100000000", std::nullopt}, {"0x1", std::nullopt}, {"12g", std::nullopt},
      {" 1", std::nullopt},     {"-1", std::nullopt}};
  for (const auto& [in, out] : hex) EXPECT_EQ(parse_u32_hex(in), out) << in;
}

TEST(Text, F32Grammar) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  // 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even one, 16777216. A
  // number too large becomes infinity with its sign and one too small becomes zero; neither counts
  // as a parse failure.
  struct Case {
    std::string_view in;
    std::optional<float> out;
  } cases[] = {
      {"10", 10.f},
      {"1e3", 1000.f},
      {"1E+3", 1000.f},
      {"+1", 1.f},
      {"-2.5", -2.5f},
      {".5", 0.5f},
      {"-.5", -0.5f},
      {"1.", 1.f},
      {"1.e2", 100.f},
      {"0.1", 0.1f},
      {"16777217", 16777216.f},                // rounded straight to float
      {"1e-50", 0.f},
      {"1e39", inf},
      {"-1e39", -inf},
      {"3.4028236e38", inf},
      {"1e-45", std::bit_cast<float>(1u)},     // smallest subnormal
      {"0e999999999999", 0.f},
      {"inf", inf},
      {"-Infinity", -inf},
      {"+INF", inf},
      {"0x10", std::nullopt},
      {"5 6", std::nullopt},
      {" 10", std::nullopt},
      {"abc", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"+-1", std::nullopt},
      {"1,5", std::nullopt},
      {"infinit", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1f", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_f32(c.in);
    // Stopping here keeps the comparison below from reading an expected value that is empty.
    ASSERT_EQ(got.has_value(), c.out.has_value()) << c.in;
    if (got) {
      // Bits are compared because == would take 0 and -0 for equal.
      EXPECT_EQ(std::bit_cast<uint32_t>(*got), std::bit_cast<uint32_t>(*c.out)) << c.in;
    }
  }
  const auto neg_zero = parse_f32("-0");
  ASSERT_TRUE(neg_zero);
  EXPECT_TRUE(*neg_zero == 0.f && std::signbit(*neg_zero));
  // Underflow keeps the sign as well: the result is -0, which only the sign bit shows.
  const auto tiny_neg = parse_f32("-1e-50");
  ASSERT_TRUE(tiny_neg);
  EXPECT_TRUE(*tiny_neg == 0.f && std::signbit(*tiny_neg));
  // NaN differs from itself and its bits may vary, so it can't be a table row and is tested with
  // isnan.
  for (std::string_view s : {"NaN", "nan", "-NAN", "+nan"}) {
    const auto v = parse_f32(s);
    ASSERT_TRUE(v) << s;
    EXPECT_TRUE(std::isnan(*v)) << s;
  }
}

TEST(Text, F64) {
  EXPECT_EQ(parse_f64("0.1"), 0.1);
  // 1e39 is infinite as a float but finite as a double, so a detour through float would show here.
  EXPECT_EQ(parse_f64("1e39"), 1e39);
  EXPECT_EQ(parse_f64("1e309"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_f64("1e-400"), 0.0);
  EXPECT_EQ(parse_f64("0x1p3"), std::nullopt);
}

TEST(Text, Utf8ValidatorTable) {
  const std::string r = "\xEF\xBF\xBD";
  const std::string a8 = "abcdefgh";  // eight ASCII bytes: one word of the fast path
  using F = Utf8Fault;
  // The third number of a fault is an index into the whole input. In the last row eight ASCII
  // bytes, a two-byte letter and eight more make offset 18. 0xED can start a character, so the
  // length is 1, and 0xBF at 19 is the byte that can't follow it.
  struct Case {
    std::string in;
    std::optional<Utf8Fault> fault;  // offset, maximal valid prefix, first byte that cannot belong, cut
    std::string lossy;
  } cases[] = {
      {"plain", {}, "plain"},
      {"\u00E9\u20AC\U0001F600\U0010FFFF", {}, "\u00E9\u20AC\U0001F600\U0010FFFF"},
      {std::string("a\0b", 3), {}, std::string("a\0b", 3)},
      {a8 + a8 + "\u00E9" + a8, {}, a8 + a8 + "\u00E9" + a8},
      {"\xC0\x80", F{0, 1, 0, false}, r + r},                  // overlong NUL: two bad bytes
      {"\xC1\xBF", F{0, 1, 0, false}, r + r},                  // overlong two-byte form
      {"\xE0\x80\x80", F{0, 1, 1, false}, r + r + r},         // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", F{0, 1, 1, false}, r + r + r + r}, // overlong four-byte form
      {"\xED\xA0\x80", F{0, 1, 1, false}, r + r + r},         // surrogate
      {"\xED\x9F\xBF", {}, "\xED\x9F\xBF"},                    // U+D7FF, just below the surrogates
      {"\xF4\x90\x80\x80", F{0, 1, 1, false}, r + r + r + r}, // above U+10FFFF
      {"\xF5\x80\x80\x80", F{0, 1, 0, false}, r + r + r + r}, // lead byte of nothing
      {"\xFF\xFE", F{0, 1, 0, false}, r + r},
      {"a\x80\x80z", F{1, 1, 1, false}, "a" + r + r + "z"},     // lone continuation bytes
      {"\xE2\x82", F{0, 2, 2, true}, r},                        // cut sequence is one replacement
      {"\xE2\x82x", F{0, 2, 2, false}, r + "x"},
      {"\xF0\x9F\x98", F{0, 3, 3, true}, r},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", F{0, 3, 3, false}, r + "\U0001F600"},
      {a8 + a8 + "xy\xC3", F{18, 1, 19, true}, a8 + a8 + "xy" + r},  // after the fast path
      {a8 + "\u00E9" + a8 + "\xED\xBF\xBF", F{18, 1, 19, false}, a8 + "\u00E9" + a8 + r + r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(find_utf8_fault(c.in), c.fault);
    EXPECT_EQ(is_valid_utf8(c.in), !c.fault);
    EXPECT_EQ(utf8_lossy(c.in), c.lossy);
    if (!c.fault) {
      EXPECT_EQ(utf8_fault_text(c.in), std::nullopt);
    } else if (c.fault->truncated) {
      // A cut sequence is reported without a length, as further bytes could still complete it.
      EXPECT_EQ(utf8_fault_text(c.in), fmt::format("incomplete utf-8 byte sequence from index {}", c.fault->offset));
    } else {
      // The length is that of the valid prefix: E2 82 followed by x is reported as 2 bytes from
      // index 0.
      EXPECT_EQ(utf8_fault_text(c.in),
                fmt::format("invalid utf-8 sequence of {} bytes from index {}", c.fault->length, c.fault->offset));
    }
  }
}

TEST(Text, Utf8LossyPrefixCountsCodePoints) {
  const std::string r = "\xEF\xBF\xBD";
  // The limit counts characters of the result, replacements included, not bytes: F0 9F 98 a b with
  // a limit of 2 gives one U+FFFD and the a.
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"abc", 2, "ab"},
      {"\u00E9\U0001F600x", 2, "\u00E9\U0001F600"},
      {"\xF0\x9F\x98" "ab", 2, r + "a"},       // a cut sequence is one replacement
      {"\xC0\x80z", 2, r + r},                 // an overlong form is one per byte
      {"a\xFF", 10, "a" + r},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy_prefix(c.in, c.max), c.out) << ::testing::PrintToString(c.in);
}

TEST(Text, ReplaceControlCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  // With keep set, line feed and tab survive, but a carriage return is still replaced. The row
  // with NUL passes its length of 6, since a plain literal would end at the first byte.
  struct Case {
    std::string in;
    bool keep;
    std::string out;
  } cases[] = {
      {"a\nb\tc", true, "a\nb\tc"},
      {"a\nb\tc", false, "a" + r + "b" + r + "c"},
      {std::string("\0\r\x1b[1m", 6), true, r + r + r + "[1m"},
      {"\x7f\u0085\u00A0\u00E9", true, r + r + "\u00A0\u00E9"},  // DEL and C1 go, NBSP stays
      {"x\xFF", true, "x" + r},
  };
  for (const auto& c : cases)
    EXPECT_EQ(replace_control_characters(c.in, c.keep), c.out) << ::testing::PrintToString(c.in);
}

TEST(Text, SingleLineName) {
  // A player's name drawn in one row: no line break over the next row, no replacement glyphs.
  EXPECT_EQ(single_line_name("line\nfeed"), "line feed");
  // Bell and ESC vanish without leaving a space, so an escape sequence keeps its printable rest,
  // [0m.
  EXPECT_EQ(single_line_name("bell\a and esc\x1b[0m"), "bell and esc[0m");
  // A tab becomes a space, and CR LF yields one space, not two.
  EXPECT_EQ(single_line_name("tab\there\r\n"), "tab here ");
  EXPECT_EQ(single_line_name("\u3055\u304f\u3089\U0001F338Sakura"), "\u3055\u304f\u3089\U0001F338Sakura");
  // An invalid byte still becomes U+FFFD, while DEL is dropped like the other controls.
  EXPECT_EQ(single_line_name("x\xFF\x7f"), "x\xEF\xBF\xBD");
}

TEST(Text, CodePoints) {
  // E2 82 is cut short by the emoji. next_code_point gives one U+FFFD for each of the two bytes,
  // where utf8_lossy gives one for the whole cut sequence.
  const std::string_view s = "a\u00E9\xE2\x82\U0001F600";
  // Each call has to move pos on, even over a bad byte, or the loop below would not end.
  size_t pos = 0;
  std::vector<char32_t> got;
  while (pos < s.size()) got.push_back(next_code_point(s, pos));
  EXPECT_EQ(got, (std::vector<char32_t>{U'a', 0xE9, 0xFFFD, 0xFFFD, 0x1F600}));

  std::string out;
  // A surrogate and a value above U+10FFFF have no UTF-8 form; append_utf8 writes U+FFFD for them,
  // which keeps the output valid.
  for (char32_t c : {char32_t{0x41}, char32_t{0x7FF}, char32_t{0xFFFF}, char32_t{0x10FFFF}, char32_t{0xD800},
                     char32_t{0x110000}})
    append_utf8(out, c);
  EXPECT_EQ(out, "A\u07FF\uFFFF\U0010FFFF\uFFFD\uFFFD");
  EXPECT_TRUE(is_valid_utf8(out));
}

// What a reader takes for one character is one: a flag, an emoji sequence, a letter and its marks.
TEST(Text, GraphemeEnds) {
  // Ends are byte offsets just past each grapheme. In the family row three emoji of 4 bytes and
  // two joiners of 3 make 18, and the exclamation mark ends at 19.
  const struct {
    std::string_view text;
    std::vector<size_t> ends;
  } cases[] = {
      {"", {}},
      {"ab", {1, 2}},
      {"e\u0301x", {3, 4}},                                             // e + combining acute
      {"\U0001F1EF\U0001F1F5\U0001F1F0\U0001F1F7", {8, 16}},             // two flags, never one and a half
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {18, 19}},         // a family joined with U+200D
      {"\U0001F44D\U0001F3FD", {8}},                                     // a skin tone modifier
      {"\u6771\u4EAC", {3, 6}},
      {"a\xFF\xE2\x82" "b", {1, 2, 3, 4, 5}},                         // each invalid byte stands alone
      {"\r\n", {2}},
  };
  for (const auto& c : cases) EXPECT_EQ(grapheme_ends(c.text), c.ends) << c.text;
}

TEST(Text, BumpRevisionSkipsZero) {
  EXPECT_EQ(bump_revision(0), 1u);
  EXPECT_EQ(bump_revision(41), 42u);
  // UINT64_MAX + 1 wraps to 0, which is passed over, so the result is 1.
  EXPECT_EQ(bump_revision(UINT64_MAX), 1u);
}

}  // namespace
}  // namespace vv
