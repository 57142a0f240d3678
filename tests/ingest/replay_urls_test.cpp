/*
 * Checks how replay addresses are picked out of raw bytes for a given domain. Each hit carries the
 * match id, the cluster and one salt, and the suffix decides whether that is the metadata or the
 * replay salt. Hits come back in the order they appear, and a failed candidate doesn't stop the
 * search.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ingest/ingest.h"

namespace vv {
namespace {

using namespace std::string_literals;

constexpr std::string_view kUrlDomain = "example.test";

// Builds the expected hit for a .meta.bz2 address. The match comes first here, although the
// address names the cluster before it.
HarvestedSalts meta(uint64_t match, uint32_t cluster, uint32_t salt) {
  return {match, cluster, salt, std::nullopt, "veltrane-live"};
}
// The .dem.bz2 counterpart, with the salt in the replay field and no metadata salt.
HarvestedSalts demo(uint64_t match, uint32_t cluster, uint32_t salt) {
  return {match, cluster, std::nullopt, salt, "veltrane-live"};
}

// Clusters run from 1 to 2^32-1, while salts may also be 0. Numbers that overflow reject the
// address instead of wrapping. After a failure the search resumes inside the rejected text, so
// replayreplay2 still yields cluster 2. A run of slashes and NULs may stand between domain and app
// id; in that row \000 is one NUL and the digits after it belong to the id.
TEST(ScanReplayUrls, AddressTable) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<HarvestedSalts> want;
  } cases[] = {
      {"metadata address", "GET http://replay183.example.test/1422450/143414938_987.meta.bz2 HTTP/1.1",
       {meta(143414938, 183, 987)}},
      {"demo address", "replay183.example.test/1422450/143414938_555.dem.bz2", {demo(143414938, 183, 555)}},
      {"cluster 0 rejected", "replay0.example.test/1422450/1_2.meta.bz2", {}},
      {"cluster 2^32 rejected", "replay4294967296.example.test/1422450/1_2.meta.bz2", {}},
      {"cluster too long for 64 bits", "replay99999999999999999999.example.test/1422450/1_2.meta.bz2", {}},
      {"cluster 2^32-1 accepted", "replay4294967295.example.test/1422450/1_2.meta.bz2", {meta(1, 4294967295u, 2)}},
      {"salt 2^32 rejected", "replay1.example.test/1422450/7_4294967296.meta.bz2", {}},
      {"salt 2^32-1 and 0 accepted", "replay1.example.test/1422450/7_4294967295.dem.bz2 replay1.example.test/1422450/8_0.meta.bz2",
       {demo(7, 1, 4294967295u), meta(8, 1, 0)}},
      {"double slash", "replay5.example.test//1422450/9_1.meta.bz2", {meta(9, 5, 1)}},
      {"NUL before the app id", "replay5.example.test\0/\0001422450/9_1.meta.bz2"s, {meta(9, 5, 1)}},
      {"port does not match", "replay5.example.test:80/1422450/9_1.meta.bz2", {}},
      {"other domain", "replay5.example.org/1422450/9_1.meta.bz2", {}},
      {"case-sensitive", "REPLAY5.example.test/1422450/9_1.meta.bz2", {}},
      {"dash instead of underscore, search resumes",
       "replay5.example.test/1422450/143414938-5.meta.bz2 replay6.example.test/1422450/10_3.dem.bz2", {demo(10, 6, 3)}},
      {"nested replay after a failed one", "replayreplay2.example.test/1422450/11_4.meta.bz2", {meta(11, 2, 4)}},
      {"back to back", "replay1.example.test/1422450/1_1.dem.bz2replay2.example.test/1422450/2_2.meta.bz2",
       {demo(1, 1, 1), meta(2, 2, 2)}},
      {"match id overflow", "replay1.example.test/1422450/99999999999999999999_1.meta.bz2", {}},
      {"unknown suffix", "replay1.example.test/1422450/1_1.zip", {}},
      {"cut suffix", "replay1.example.test/1422450/1_1.meta.bz", {}},
      {"exactly .dem.bz2 left", "replay1.example.test/1422450/1_1.dem.bz2", {demo(1, 1, 1)}},
      {"ends after the app id", "replay1.example.test/1422450/", {}},
      {"ends in the match id", "replay1.example.test/1422450/12", {}},
      {"shorter than 7 bytes", "replay", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_replay_urls(c.bytes, kUrlDomain), c.want) << c.name;
}

// The port is part of the domain to compare, so the same line matches localhost:8765 but not
// localhost alone.
TEST(ScanReplayUrls, DomainWithPortIsComparedWhole) {
  const std::string line = "GET http://replay183.localhost:8765/1422450/150000000_42.meta.bz2";
  EXPECT_EQ(scan_replay_urls(line, "localhost:8765"), (std::vector{meta(150000000, 183, 42)}));
  EXPECT_TRUE(scan_replay_urls(line, "localhost").empty());
}

}  // namespace
}  // namespace vv
