/*
 * Follows relay data from the SDR config JSON through parse_sdr_config into SdrPopInfo records
 * sorted by code, then through write_sdr_cache and back with load_sdr_pops. Parsing is lenient
 * inside a pop, where bad fields are passed over or get a default, and strict outside it: broken
 * JSON, too deep nesting, a missing pops map or no usable pop is an error. Error texts are
 * compared, so rewording one breaks a test.
 */
#include <gtest/gtest.h>

#include "src/server_blocker/sdr_convert.h"
#include "src/server_blocker/sdr_pops.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

using Range = std::optional<std::array<uint16_t, 2>>;
using Pops = std::vector<SdrPopInfo>;

// Puts the given pops value into a complete config, so a case spells out just the part under test.
Result<Pops> parse(std::string pops) { return parse_sdr_config(R"({"revision":1,"pops":)" + pops + "}"); }

TEST(SdrConvert, Conversion) {
  // In the port case the ranges merge into the lowest and highest port: [10,20], [30,15] turned
  // round and [0,5] read from 1 give {1, 30}. The 30 comes from a relay without an address, so
  // such relays still add their range. For b, 70000 is cut to 65535 and the ends swap.
  struct Case {
    const char* name;
    std::string pops;
    // Two keys that lower-case to the same code stay two entries, "SGP" first because upper-case
    // letters have smaller byte values. In the repeated-key case the last desc of a is the number
    // 3, so the name falls back to "A", and the last ipv4 of b is "x", so b has no address and
    // drops out.
    Pops want;
  } cases[] = {
      {"key trimmed and lower-cased, desc falls back to the code",
       R"({" SGP ":{"relays":[{"ipv4":"1.1.1.1"}]},"hkg":{"desc":7,"relays":[{"ipv4":"1.1.1.2"}]},)"
       R"("tyo":{"desc":"  ","relays":[{"ipv4":"1.1.1.3"}]}})",
       {{"hkg", "HKG", {"1.1.1.2"}, {}}, {"sgp", "SGP", {"1.1.1.1"}, {}}, {"tyo", "TYO", {"1.1.1.3"}, {}}}},
      {"hyphen and non-ASCII keys skipped, underscore kept",
       R"({"fra-x":{"relays":[{"ipv4":"1.1.1.1"}]},"säo":{"relays":[{"ipv4":"1.1.1.1"}]},)"
       R"("a_b":{"desc":" Place ","relays":[{"ipv4":"1.1.1.1"}]}})",
       {{"a_b", "Place", {"1.1.1.1"}, {}}}},
      {"same code twice: the byte-wise smaller key first",
       R"({"sgp":{"desc":"lower","relays":[{"ipv4":"1.1.1.1"}]},"SGP":{"desc":"upper","relays":[{"ipv4":"1.1.1.2"}]}})",
       {{"sgp", "upper", {"1.1.1.2"}, {}}, {"sgp", "lower", {"1.1.1.1"}, {}}}},
      {"addresses: strict, trimmed, once, by text",
       R"({"a":{"relays":[{"ipv4":"01.2.3.4"},{"ipv4":"1.2.3.4:27015"},{"ipv4":"1111.2222.3333.4444"},)"
       R"({"ipv4":" 10.0.0.9 "},{"ipv4":"10.0.0.10"},{"ipv4":"10.0.0.9"},{"ipv4":5}]}})",
       {{"a", "A", {"10.0.0.10", "10.0.0.9"}, {}}}},
      {"port ranges joined, reversed, zero as one, clamped",
       R"({"a":{"relays":[{"ipv4":"1.1.1.1","port_range":[10,20]},{"port_range":[30,15]},)"
       R"({"port_range":[0,5]},{"port_range":[1]},{"port_range":[-1,3]},{"port_range":[2.5,3]}]},)"
       R"("b":{"relays":[{"ipv4":"1.1.1.1","port_range":[70000,60000]}]}})",
       {{"a", "A", {"1.1.1.1"}, Range({1, 30})}, {"b", "B", {"1.1.1.1"}, Range({60000, 65535})}}},
      {"a key given twice counts with its last value",
       R"({"a":{"desc":"one","relays":[{"ipv4":"1.1.1.1"}]},"a":{"desc":"two","relays":[{"ipv4":"1.1.1.2"}],"desc":3},)"
       R"("b":{"relays":[{"ipv4":"1.1.1.1","ipv4":"x","port_range":[1,2],"port_range":[5]}]}})",
       {{"a", "A", {"1.1.1.2"}, {}}}},
      {"no address: skipped whatever its ranges; no relays: skipped",
       R"({"a":{"relays":[{"port_range":[1,2]}]},"b":{"relays":{}},"c":{},"d":{"relays":[{"ipv4":"1.1.1.1"}]}})",
       {{"d", "D", {"1.1.1.1"}, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(c.pops);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(SdrConvert, Failures) {
  // An empty map is told apart from a pops value of the wrong type, which reads as missing.
  EXPECT_EQ(parse("{}"), fail("Steam SDR config returned 0 POP relay clusters"));
  EXPECT_EQ(parse("[]"), fail("Missing `pops` map in Steam SDR config"));
  EXPECT_EQ(parse_sdr_config("[1]"), fail("Missing `pops` map in Steam SDR config"));
  auto bad = parse_sdr_config("not json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Invalid SDR JSON: ")) << bad.error();
  // Invalid UTF-8 inside a string is replaced, not refused.
  auto lossy = parse_sdr_config("{\"pops\":{\"a\":{\"desc\":\"x\xFFy\",\"relays\":[{\"ipv4\":\"1.1.1.1\"}]}}}");
  ASSERT_TRUE(lossy) << lossy.error();
  EXPECT_EQ((*lossy)[0].desc, "x\uFFFDy");
}

TEST(SdrConvert, NestingIsCappedAsTheJsonReaderCapsIt) {
  const auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  const std::string pop = R"("a":{"relays":[{"ipv4":"1.1.1.1"}]})";
  // The top-level value and 126 levels below it read, also in keys that are skipped.
  EXPECT_TRUE(parse_sdr_config(R"({"pops":{)" + pop + R"(},"x":)" + nested(126) + "}"));
  // The outer object is one level, so 127 brackets below it make 128, one too many. The second
  // body nests inside a desc, where the limit holds as well, although a desc that is not text
  // would otherwise be passed over.
  for (const std::string& body : {R"({"pops":{)" + pop + R"(},"x":)" + nested(127) + "}",
                                  R"({"pops":{"a":{"desc":)" + nested(200) + R"(,"relays":[{"ipv4":"1.1.1.1"}]}}})"}) {
    auto deep = parse_sdr_config(body);
    ASSERT_FALSE(deep);
    // The column is left open because the two bodies pass the limit at different places.
    EXPECT_TRUE(deep.error().starts_with("Invalid SDR JSON: recursion limit exceeded at line 1 column ")) << deep.error();
  }
  // A body of nothing but brackets stops at the limit, not at its end.
  EXPECT_EQ(parse_sdr_config(std::string(16u << 20, '[')),
            fail("Invalid SDR JSON: recursion limit exceeded at line 1 column 128"));
}

TEST(SdrConvert, CacheRoundTrip) {
  testkit::TempDir dir;
  const Pops pops{{"hkg", "HKG", {"198.51.100.7"}, {}}, {"sgp", "Singapore", {"192.0.2.10"}, Range({1, 27060})}};
  ASSERT_TRUE(write_sdr_cache(dir.path(), pops));
  // The exact bytes: two-space indents, an absent range written as null, and no newline at the
  // end.
  EXPECT_EQ(testkit::read_file(sdr_cache_path(dir.path())),
            "[\n  {\n    \"code\": \"hkg\",\n    \"desc\": \"HKG\",\n    \"ips\": [\n      \"198.51.100.7\"\n    ],\n"
            "    \"port_range\": null\n  },\n  {\n    \"code\": \"sgp\",\n    \"desc\": \"Singapore\",\n    \"ips\": [\n"
            "      \"192.0.2.10\"\n    ],\n    \"port_range\": [\n      1,\n      27060\n    ]\n  }\n]");
  // The label shows that the list was read from the file and is not the fallback.
  EXPECT_EQ(load_sdr_pops(dir.path()), (SdrPopList{pops, "Cached SDR Config"}));
}

}  // namespace
}  // namespace vv
