/*
 * Runs the two jobs that collect compressed match metadata from a fake Steam cache folder: one
 * looks for a single match, the other for wanted ids plus recent matches worth harvesting. A test
 * lays out cache files, drives the job's coroutine to its end and compares the returned map of
 * match id to body. The bodies are short marker texts, compared byte for byte, so a wrong pick
 * shows at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "src/replays/acquisition/cached_metadata.h"
#include "src/runtime/runtime.h"
#include "tests/support/http_cache_fixture.h"

namespace vv {
namespace {

using ingesttest::FakeSteam;
using ingesttest::kDomain;
using ingesttest::request_line;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

class CachedMetadataJobs : public ::testing::Test {
 protected:
  // The blocking call takes a coroutine without a result, so a small wrapper awaits the job and
  // stores its result through a reference. Job and reference are passed as parameters, which live
  // in the coroutine frame, rather than as captures, which live in the lambda object.
  Result<MetadataBodies> run(asio::awaitable<Result<MetadataBodies>> job) {
    std::optional<Result<MetadataBodies>> out;
    BackendRuntime::block_on([](asio::awaitable<Result<MetadataBodies>> j,
                                std::optional<Result<MetadataBodies>>& o) -> asio::awaitable<void> {
      o.emplace(co_await std::move(j));
    }(std::move(job), out));
    return std::move(*out);
  }
  // A cache file of at least 64 bytes: the addresses, then the body.
  void put(const std::string& rel, const std::string& addresses, const std::string& body) {
    std::string head = addresses;
    // Blanks fill the gap between a short address and the body, so the body then starts at offset
    // 64.
    if (head.size() < 64) head += std::string(64 - head.size(), ' ');
    steam_.put(rel, head + body);
  }

  BlockingPool pool_;
  FakeSteam steam_;
};

// An existing but empty Steam folder is a success with an empty map for both jobs, not an error.
TEST_F(CachedMetadataJobs, NoCacheFolderIsEmpty) {
  testkit::TempDir nothing;
  auto one = run(cached_metadata_job(pool_, nothing.path(), 5, std::string(kDomain)));
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->empty());
  auto many = run(ingest_scan_job(pool_, IngestScanInput{nothing.path(), {5}, {}, 0}, std::string(kDomain)));
  ASSERT_TRUE(many);
  EXPECT_TRUE(many->empty());
}

TEST_F(CachedMetadataJobs, OneMatch) {
  put("a", request_line(1, 150000001, 3, ".meta.bz2"), "BZh9one");
  put("b", request_line(1, 150000002, 3, ".meta.bz2"), "BZh9two");
  auto got = run(cached_metadata_job(pool_, steam_.root(), 150000002, std::string(kDomain)));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (MetadataBodies{{150000002, bytes_of("BZh9two")}}));
}

TEST_F(CachedMetadataJobs, WantedAndHarvested) {
  constexpr uint64_t kWanted = 100;  // below the minimum
  // Seen first (the root before its subfolders): the wanted match alone.
  put("wanted", request_line(1, kWanted, 1, ".meta.bz2"), "BZh9wanted");
  // A later file whose first metadata address is the wanted match too, qualifying for the harvest
  // through a recent match: the wanted body must stay.
  put("d/also", request_line(1, kWanted, 1, ".meta.bz2") + request_line(1, 150000003, 1, ".meta.bz2"), "BZh9later");
  put("recent", request_line(1, 150000004, 1, ".meta.bz2"), "BZh9recent");
  put("excluded", request_line(1, 150000005, 1, ".meta.bz2"), "BZh9excluded");
  put("old", request_line(1, 1000, 1, ".meta.bz2"), "BZh9old");
  put("demo_only", request_line(1, 150000006, 1, ".dem.bz2"), "BZh9demo");
  // Under 64 bytes: never examined.
  steam_.put("tiny", "replay1.example.test/1422450/150000007_1.meta.bz2BZh");

  // The fields are the root, the wanted ids, the excluded ids and the minimum id. Wanted 100
  // passes although it is below 140000000, 150000005 falls to the exclusion, 1000 to the minimum,
  // and 150000006 has a demo address but no metadata address.
  IngestScanInput in{steam_.root(), {kWanted}, {150000005}, 140000000};
  auto got = run(ingest_scan_job(pool_, in, std::string(kDomain)));
  ASSERT_TRUE(got);
  const MetadataBodies want = {
      {kWanted, bytes_of("BZh9wanted")},
      {150000004, bytes_of("BZh9recent")},
  };
  // Comparing the whole map also shows that 150000003, the second address in its file, gets no
  // entry.
  EXPECT_EQ(*got, want);

  in.excluded.clear();
  got = run(ingest_scan_job(pool_, in, std::string(kDomain)));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->contains(150000005)) << "an empty excluded set leaves only the minimum";
}

}  // namespace
}  // namespace vv
