/*
 * Pins the exact text that write_json and JsonWriter produce and checks that read_json can take it
 * back. A shared AllTypes record with values at the edges of their types is compared as compact
 * text, then read back from both layouts. The float, string and map tests cover what that record
 * leaves out, such as non-finite numbers, broken UTF-8 and key order. The last test drives a
 * JsonWriter call by call and collects the text with take() once the outermost container is
 * closed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_map>

#include "src/records/json/json_writer.h"
#include "src/records/json/record_descriptor.h"
#include "tests/support/json_test_records.h"

namespace vv::json {
namespace {

using namespace vv::json::testing;

AllTypes sample() {
  AllTypes t;
  t.s = "a\"b\\c\n\x01/\xC3\xA9";
  t.b = true;
  t.u8 = 255;
  t.u16 = 65535;
  t.u32 = 4294967295u;
  t.u64 = UINT64_MAX;
  t.i32 = -5;
  t.i64 = INT64_MIN;
  t.f32 = 0.1f;
  t.f64 = 1e300;
  t.list = {1, -2};
  // Both maps are filled out of order so that the expected text shows sorted keys: amy before zed,
  // and 2 before 10. The ids sort as numbers, since as text "10" would come first.
  t.by_name = {{"zed", {1, "z"}}, {"amy", {2, std::nullopt}}};
  t.by_id = {{10, "ten"}, {2, "two"}};
  t.nested = {3, {"x"}, false};
  t.opt_u32 = 9;
  t.opt_f32 = std::nullopt;
  // The key k occurs twice, and the expected text holds both members in source order, so a
  // JsonValue object must not merge or overwrite equal keys.
  t.any = parse_json_value(R"({"k":[1,-1,2.5,null,{}],"k":"dup"})").value();
  t.opt_any = JsonValue::from_string("s");
  t.loose_id = 77;
  return t;
}

TEST(JsonWriter, PinnedLayouts) {
  EXPECT_EQ(write_json(MatchRow{1, {}}), R"({"match_id":1,"players":[]})");
  EXPECT_EQ(write_json(MatchesStore{}, JsonLayout::Pretty), "{\n  \"matches\": []\n}");
  EXPECT_EQ(write_json(Nested{1, {2, 3}, {}}, JsonLayout::Pretty),
            "{\n  \"a\": 1,\n  \"b\": [\n    2,\n    3\n  ],\n  \"c\": {}\n}");
  EXPECT_EQ(write_json(std::vector<MatchRow>{}, JsonLayout::Pretty), "[]");
  EXPECT_EQ(write_json(std::vector<PlayerRow>{{1, "a"}, {2, std::nullopt}}),
            R"([{"account_id":1,"name":"a"},{"account_id":2,"name":null}])");
}

TEST(JsonWriter, RoundTripsEveryFieldTypeInBothLayouts) {
  AllTypes t = sample();
  t.local_only = true;
  const std::string compact = write_json(t);
  EXPECT_EQ(compact,
            R"({"s":"a\"b\\c\n\u0001/é","b":true,"u8":255,"u16":65535,"u32":4294967295,)"
            R"("u64":18446744073709551615,"i32":-5,"i64":-9223372036854775808,"f32":0.1,"f64":1e300,)"
            R"("list":[1,-2],"by_name":{"amy":{"account_id":2,"name":null},"zed":{"account_id":1,"name":"z"}},)"
            R"("by_id":{"2":"two","10":"ten"},"nested":{"count":3,"tags":["x"],"flag":false},"opt_u32":9,)"
            R"("opt_f32":null,"any":{"k":[1,-1,2.5,null,{}],"k":"dup"},"opt_any":"s","loose_id":77})");
  for (auto layout : {JsonLayout::Compact, JsonLayout::Pretty}) {
    auto back = read_json<AllTypes>(write_json(t, layout));
    ASSERT_TRUE(back) << back.error();
    AllTypes expected = t;
    expected.local_only = false;  // never written
    EXPECT_EQ(*back, expected);
  }
  const std::string pretty = write_json(t, JsonLayout::Pretty);
  EXPECT_NE(pretty.find("\n  \"list\": [\n    1,\n    -2\n  ],\n"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\"nested\": {\n    \"count\": 3,"), std::string::npos) << pretty;
  EXPECT_NE(pretty.back(), '\n');
}

TEST(JsonWriter, Floats) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A float is printed with the few digits that identify it in its own width, so 0.1f gives 0.1
  // and not its longer double expansion. Whole numbers keep a ".0", as in 60.0. The exponent form
  // starts at different sizes: 1e-5 as f64 is still written 0.00001, but 1e16 is not spelled out.
  const Case cases[] = {
      {format_f32(0.1f), "0.1"},
      {format_f32(60.0f), "60.0"},
      {format_f32(1e-7f), "1e-7"},
      {format_f32(16777216.0f), "16777216.0"},
      {format_f32(3.4028235e38f), "3.4028235e38"},
      {format_f32(-0.0f), "-0.0"},
      {format_f64(0.1), "0.1"},
      {format_f64(0.3), "0.3"},
      {format_f64(1e-5), "0.00001"},
      {format_f64(123456789012.5), "123456789012.5"},
      {format_f64(1e16), "1e16"},
      {format_f64(1.5e-300), "1.5e-300"},
      {format_f64(5e-324), "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);

  AllTypes t;
  t.f32 = nan;
  t.f64 = -std::numeric_limits<double>::infinity();
  t.opt_f32 = nan;
  t.any = JsonValue::from_float(std::numeric_limits<double>::infinity());
  // JSON has no NaN or infinity. A plain float field falls back to 0.0, while an optional and a
  // JsonValue become null, so the text still reads into the same record type.
  const std::string s = write_json(t);
  EXPECT_NE(s.find(R"("f32":0.0,"f64":0.0,)"), std::string::npos) << s;
  EXPECT_NE(s.find(R"("opt_f32":null,"any":null,)"), std::string::npos) << s;
  EXPECT_TRUE(read_json<AllTypes>(s)) << s;
}

TEST(JsonWriter, StringsAndMaps) {
  EXPECT_EQ(quote_json_string("q\" b\\ \b\f\n\r\t \x1f \x7f / \xE2\x80\xA6"),
            "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u001f \x7f / \xE2\x80\xA6\"");
  // \xFF can't occur in UTF-8, and \xC3 needs a continuation byte but is followed by a space. Each
  // becomes its own U+FFFD, the bytes EF BF BD, so two bad bytes give two replacements.
  EXPECT_EQ(quote_json_string("bad \xFF\xC3 end"), "\"bad \xEF\xBF\xBD\xEF\xBF\xBD end\"");
  // An unordered_map has no fixed iteration order, so the writer has to sort the keys to give
  // stable text. The order is by byte, which puts "B" (0x42) before "a" (0x61).
  std::unordered_map<std::string, uint32_t> m{{"b", 2}, {"a", 1}, {"c", 3}, {"B", 0}};
  EXPECT_EQ(write_json(m), R"({"B":0,"a":1,"b":2,"c":3})");
  std::map<int32_t, bool> ints{{-1, true}, {10, false}, {9, true}};
  EXPECT_EQ(write_json(ints, JsonLayout::Pretty), "{\n  \"-1\": true,\n  \"9\": true,\n  \"10\": false\n}");
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // template argument list.
  EXPECT_EQ((read_json<std::map<int32_t, bool>>(write_json(ints)).value()), ints);
}

TEST(JsonWriter, StreamingWriterAndValues) {
  JsonWriter w(JsonLayout::Pretty);
  // Inside an object each value needs a key() call first; array elements take none. The writer
  // adds commas, line breaks and indentation itself, and an object closed without members stays {}
  // on one line.
  w.begin_object();
  w.key("list");
  w.begin_array();
  w.begin_object();
  w.end_object();
  w.u64(1);
  w.end_array();
  w.key("x");
  w.null();
  w.end_object();
  EXPECT_EQ(w.take(), "{\n  \"list\": [\n    {},\n    1\n  ],\n  \"x\": null\n}");

  auto v = parse_json_value(R"([{"a":[],"b":{"c":-3}},"s",1.25,true])").value();
  JsonWriter c(JsonLayout::Compact);
  c.value(v);
  EXPECT_EQ(c.take(), R"([{"a":[],"b":{"c":-3}},"s",1.25,true])");
}

}  // namespace
}  // namespace vv::json
