/*
 * Checks where the relay list comes from. load_sdr_pops reads the cache file under the given
 * directory and falls back to the built-in list when that file is absent, malformed or an empty
 * array. A source label travels with the list, so the two are compared together.
 */
#include <gtest/gtest.h>

#include "src/server_blocker/sdr_pops.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

using Pops = std::vector<SdrPopInfo>;

TEST(RelayPops, BuiltInListIsSortedByCodeWithTheFixedRangeAndCounts) {
  const Pops pops = builtin_sdr_pops();
  std::vector<std::string> codes;
  std::vector<size_t> counts;
  for (const auto& p : pops) {
    codes.push_back(p.code);
    counts.push_back(p.ips.size());
    EXPECT_EQ(p.port_range, (std::array<uint16_t, 2>{27015, 27060})) << p.code;
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"bom2", "gum", "hkg", "maa2", "seo", "sgp", "syd", "tyo"}));
  EXPECT_EQ(counts, (std::vector<size_t>{2, 2, 10, 2, 4, 6, 2, 6}));
  // By the code order checked above, index 2 is hkg and index 5 is sgp.
  EXPECT_EQ(pops[2].desc, "Hong Kong");
  EXPECT_EQ(pops[5].ips.front(), "192.0.2.1");
}

TEST(RelayPops, CacheFileOrBuiltInList) {
  // Expected both for a port_range of null and for one left out; neither is an error.
  const SdrPopInfo upper{"SGP", "x", {}, std::nullopt};
  const SdrPopInfo abc{"abc", "y", {"1.2.3.4"}, std::array<uint16_t, 2>{1, 2}};
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    // There is no partial result: a missing field, a bad port or stray text around the array
    // discards the file as a whole.
    std::optional<Pops> cached;       // none: the built-in list
  } cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"empty array", "[]", std::nullopt},
      {"missing desc", R"([{"code":"sgp","ips":[]}])", std::nullopt},
      {"port above 65535", R"([{"code":"abc","desc":"y","ips":[],"port_range":[1,65536]}])", std::nullopt},
      {"one-element range", R"([{"code":"abc","desc":"y","ips":[],"port_range":[1]}])", std::nullopt},
      {"duplicate key", R"([{"code":"abc","code":"d","desc":"y","ips":[]}])", std::nullopt},
      {"text after the array", R"([{"code":"SGP","desc":"x","ips":[]}] x)", std::nullopt},
      {"an element not an object", R"([["SGP","x",[],null]])", std::nullopt},
      {"byte order mark", "\xEF\xBB\xBF[{\"code\":\"SGP\",\"desc\":\"x\",\"ips\":[]}]", std::nullopt},
      {"not UTF-8", "[{\"code\":\"\xFF\",\"desc\":\"x\",\"ips\":[]}]", std::nullopt},
      {"stored as written, in stored order, extra key, trailing blanks",
       "[{\"code\":\"SGP\",\"desc\":\"x\",\"ips\":[],\"note\":{\"a\":[1]}},"
       "{\"code\":\"abc\",\"desc\":\"y\",\"ips\":[\"1.2.3.4\"],\"port_range\":[1,2]}] \r\n\t",
       Pops{upper, abc}},
      {"null range", R"([{"code":"SGP","desc":"x","ips":[],"port_range":null}])", Pops{upper}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so a file from the case before cannot be read.
    testkit::TempDir dir;
    if (c.file) testkit::write_file(sdr_cache_path(dir.path()), *c.file);
    const SdrPopList got = load_sdr_pops(dir.path());
    if (c.cached) {
      EXPECT_EQ(got, (SdrPopList{*c.cached, "Cached SDR Config"}));
    } else {
      EXPECT_EQ(got, (SdrPopList{builtin_sdr_pops(), "Built-in Fallback"}));
    }
  }
}

TEST(RelayPops, OrderedAddressListIsByText) {
  EXPECT_EQ(ordered_address_list({"10.0.0.9", "10.0.0.10", "10.0.0.1"}),
            (std::vector<std::string>{"10.0.0.1", "10.0.0.10", "10.0.0.9"}));
}

}  // namespace
}  // namespace vv
