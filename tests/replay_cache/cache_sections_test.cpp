/*
 * Exercises the checks that stand between a count stored in a cache file and the memory reserved
 * for it, then the cursor that supplies the bytes. A count must pass both a fixed limit and a
 * minimum size per element before a vector is reserved. The cursor tests cover plain reads and
 * borrowed runs, from memory and from a file, up to the last byte.
 */
#include "src/replays/replay_cache/cache_sections.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/records_test_util.h"

namespace vv {
namespace {

namespace cs = cache_sections;

TEST(CacheSections, CountChecksAtTheirEdges) {
  struct Case {
    CacheSection section;
    uint64_t count;
    uint64_t bytes_left;
    const char* error;  // nullptr: accepted
  };
  // The minimum is the count times the section's element size: 64 players at 32 bytes need 2048,
  // so 2047 is refused, and 3 frames at 984 need 2952. Exactly the limit passes and one more
  // fails. A zero count passes with nothing left to read.
  const Case cases[] = {
      {cs::kPlayers, 64, 2048, nullptr},
      {cs::kPlayers, 64, 2047, "Corrupt cache players count 64 requires >= 2048 bytes, only 2047 left"},
      {cs::kPlayers, 65, 1u << 30, "Corrupt cache players count 65 exceeds limit 64"},
      {cs::kFrames, 3, 2000, "Corrupt cache frames count 3 requires >= 2952 bytes, only 2000 left"},
      {cs::kFrames, 3, 2952, nullptr},
      {cs::kKills, 100000, 2500000, nullptr},
      {cs::kKills, 100001, UINT64_MAX, "Corrupt cache kills count 100001 exceeds limit 100000"},
      {cs::kDamageRecords, 50000000, UINT64_MAX, nullptr},
      {cs::kObjectiveSamples, 0, 0, nullptr},
      {cs::kDeployables, 1, 29, "Corrupt cache deployables count 1 requires >= 30 bytes, only 29 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section.name) + " " + std::to_string(c.count));
    auto st = check_cache_count(c.count, c.section.limit, c.section.min_bytes, c.bytes_left, c.section.name);
    if (c.error) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error(), c.error);
    } else {
      EXPECT_TRUE(st) << st.error();
    }
  }
}

TEST(CacheSections, ReservesExactlyTheCount) {
  auto none = read_cache_section_count<TimelineFrame>(cs::kFrames, 0, 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->capacity(), 0u);
  // Three units at 32 bytes need exactly the 96 on offer. The result is reserved but empty, ready
  // for the caller to append to.
  auto three = read_cache_section_count<TimelineUnit>(cs::kUnits, 3, 96);
  ASSERT_TRUE(three);
  EXPECT_TRUE(three->empty());
  EXPECT_EQ(three->capacity(), 3u);

  // Byte runs take their limit from the caller and need one byte per element, so 10 bytes left are
  // just enough for a count of 10.
  auto run = read_cache_byte_run(65, 64, 1000, "assister_slots");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "Corrupt cache assister_slots count 65 exceeds limit 64");
  auto text = read_cache_byte_run(1048577, 1048576, UINT64_MAX, "string");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Corrupt cache string count 1048577 exceeds limit 1048576");
  auto exact = read_cache_byte_run(10, 64, 10, "assister_slots");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->capacity(), 10u);
}

TEST(CacheSections, CursorReadsAcrossItsBufferAndStopsAtTheEnd) {
  std::vector<std::byte> bytes(20000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>(i * 7);
  auto cur = CacheReadCursor::over_bytes(bytes);
  // Reading 19999 of 20000 bytes leaves one, so the two-byte read below fails for want of a single
  // byte.
  std::vector<std::byte> got(19999);
  ASSERT_TRUE(cur.read(got.data(), got.size()));
  EXPECT_EQ(cur.bytes_left(), 1u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
  uint16_t two = 0;
  auto st = cur.read(&two, 2);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "unexpected end of file");
}

// A run across the file cursor's buffer comes whole; one past the end leaves the cursor as it
// was, for the value reads to give the error.
TEST(CacheSections, RunsComeWholeOrNotAtAll) {
  testkit::TempDir dir;
  std::string bytes(20000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const auto path = dir.path() / "runs.vtr";
  std::ofstream(path, std::ios::binary) << bytes;
  auto cur = CacheReadCursor::open_file(path);
  ASSERT_TRUE(cur) << cur.error();
  std::vector<std::byte> head(8000);
  ASSERT_TRUE(cur->read(head.data(), head.size()));
  // Eleven runs cover offsets 8000 to 18999. Each is compared before the next take, so the test
  // doesn't rely on an earlier pointer staying valid.
  for (size_t at = 8000; at < 19000; at += 1000) {
    const std::byte* run = cur->take(1000);  // the first crosses the buffer's end
    ASSERT_NE(run, nullptr) << at;
    EXPECT_EQ(std::memcmp(run, bytes.data() + at, 1000), 0) << at;
  }
  // Asking for one byte more than the 1000 left must consume nothing, otherwise the exact take
  // after it would fail too.
  EXPECT_EQ(cur->take(1001), nullptr);
  EXPECT_EQ(cur->bytes_left(), 1000u);
  const std::byte* last = cur->take(1000);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::memcmp(last, bytes.data() + 19000, 1000), 0);
  EXPECT_EQ(cur->take(1), nullptr);
}

}  // namespace
}  // namespace vv
