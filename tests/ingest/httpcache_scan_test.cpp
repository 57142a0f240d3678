/*
 * Checks how replay addresses and metadata bodies are read out of a Steam HTTP cache folder.
 * scan_httpcache walks the folder and merges the salts it finds by match, while
 * scan_httpcache_files returns the bodies of the wanted matches only. parse_httpcache_entry is
 * tested directly on the content of a single entry. The folder tests build a fake Steam root on
 * disk, so size limits, links and special files are exercised for real.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/ingest/ingest.h"
#include "tests/support/http_cache_fixture.h"

namespace vv {
namespace {

using namespace std::string_literals;
using ingesttest::FakeSteam;
using ingesttest::kDomain;
using ingesttest::request_line;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Match 143414938 has its metadata salt in one file and its replay salt in another, and both must
// end up in one entry. File c3 shows the reverse, with two matches in one file. The result is
// ordered by match id, highest first.
TEST(HttpCacheScan, MergesPerMatchHighestFirst) {
  FakeSteam steam;
  steam.put("3f/a1", request_line(183, 143414938, 987, ".meta.bz2"));
  steam.put("07/b2", request_line(183, 143414938, 555, ".dem.bz2"));
  steam.put("c3", request_line(7, 150000000, 1, ".dem.bz2") + request_line(7, 1000, 2, ".meta.bz2"));
  const std::vector<HarvestedSalts> want = {
      {150000000, 7, std::nullopt, 1, "veltrane-live"},
      {143414938, 183, 987, 555, "veltrane-live"},
      {1000, 7, 2, std::nullopt, "veltrane-live"},
  };
  EXPECT_EQ(scan_httpcache(steam.root(), kDomain), want);
}

// A root without the cache folder gives empty results from both scans instead of an error.
TEST(HttpCacheScan, MissingCacheFolderIsEmpty) {
  testkit::TempDir empty;
  EXPECT_TRUE(scan_httpcache(empty.path(), kDomain).empty());
  EXPECT_TRUE(scan_httpcache_files(empty.path(), {1}, kDomain).empty());
}

// The two scans have different minimum sizes: 32 bytes for finding addresses and 64 bytes for
// reading a body. Each limit is tested one byte below and exactly at it, by writing the same file
// again.
TEST(HttpCacheScan, HeadSizeLimits) {
  FakeSteam steam;
  // 31 bytes with the short domain "e.t".
  const std::string demo_address = "replay1.e.t/1422450/5_1.dem.bz2";
  // Guards the test's own arithmetic, because the next two checks only mean something if the
  // address is exactly 31 bytes.
  ASSERT_EQ(demo_address.size(), 31u);
  steam.put("short", demo_address);
  EXPECT_TRUE(scan_httpcache(steam.root(), "e.t").empty()) << "31 bytes are ignored";
  steam.put("short", " " + demo_address);
  EXPECT_EQ(scan_httpcache(steam.root(), "e.t").size(), 1u) << "32 bytes are scanned";

  // The text has 36 bytes, address and bzip2 magic included, and is padded to 63, so size is the
  // only reason left to ignore it.
  std::string meta = "replay1.e.t/1422450/6_1.meta.bz2 BZh";
  meta += std::string(63 - meta.size(), 'x');
  steam.put("meta", meta);
  EXPECT_TRUE(scan_httpcache_files(steam.root(), {6}, "e.t").empty()) << "63 bytes are ignored";
  steam.put("meta", meta + "x");
  EXPECT_EQ(scan_httpcache_files(steam.root(), {6}, "e.t").size(), 1u) << "64 bytes are read";
}

TEST(HttpCacheScan, WalkFollowsNoLinkAndOpensOnlyRegularFiles) {
  FakeSteam steam;
  testkit::TempDir outside;
  const std::string body = "BZh9" + std::string(60, 'b');
  steam.put("a/plain", request_line(1, 999, 3, ".meta.bz2") + body);
  // The link points from a back to the cache folder, so a walk that followed it would come round
  // to the same files again.
  std::filesystem::create_directory_symlink("..", steam.cache() / "a" / "loop");
  const auto secret = outside / "secret";
  testkit::write_file(secret, request_line(1, 777, 4, ".meta.bz2") + body);
  std::filesystem::create_symlink(secret, steam.cache() / "a" / "outside");
  // Opening a pipe for reading blocks until a writer appears, so a walk that opened it would hang
  // here.
  ASSERT_EQ(::mkfifo((steam.cache() / "pipe").c_str(), 0600), 0);
  // 65 MiB, sparse: a wanted metadata address at its start and a body magic.
  const auto big = steam.put("big", request_line(1, 888, 5, ".meta.bz2") + body);
  // truncate extends the file with zeros and keeps its start. The address scan still reports match
  // 888, but the body scan must skip it for its size.
  ASSERT_EQ(::truncate(big.c_str(), 65 << 20), 0);

  const std::vector<HarvestedSalts> want = {
      {999, 1, 3, std::nullopt, "veltrane-live"},
      {888, 1, 5, std::nullopt, "veltrane-live"},
  };
  EXPECT_EQ(scan_httpcache(steam.root(), kDomain), want);
  const MetadataBodies bodies = scan_httpcache_files(steam.root(), {999, 888, 777}, kDomain);
  ASSERT_EQ(bodies.size(), 1u) << "the 65 MiB file and the linked file are not read";
  EXPECT_EQ(bodies.at(999), bytes_of(body));
}

// Match 42 has two bodies and the first one met is kept. Match 43 has a body but isn't wanted, and
// 44 is wanted but has only a demo address, so neither appears.
TEST(HttpCacheScan, FirstBodyPerWantedMatch) {
  FakeSteam steam;
  steam.put("first", request_line(1, 42, 1, ".meta.bz2") + "BZh1first");
  steam.put("d/second", request_line(1, 42, 1, ".meta.bz2") + "BZh1second");
  steam.put("other", request_line(1, 43, 1, ".meta.bz2") + "BZh1other" + std::string(64, ' '));
  steam.put("demo_only", request_line(1, 44, 1, ".dem.bz2") + "BZh1demo" + std::string(64, ' '));
  const MetadataBodies got = scan_httpcache_files(steam.root(), {42, 44}, kDomain);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.at(42), bytes_of("BZh1first")) << "the root's files come before the subfolder's";
  EXPECT_TRUE(scan_httpcache_files(steam.root(), {}, kDomain).empty());
}

// The note in the head plants a bzip2 magic before the real body. Only a content length that fits
// can skip it: with 1000 the last 1000 bytes are returned, while with 900 the result starts at the
// note. A zstd magic wins even over an earlier bzip2 one.
TEST(ParseHttpCacheEntry, BodyTable) {
  const std::string head = request_line(183, 143414938, 987, ".meta.bz2") + "x-note: BZh\r\n";
  const std::string body1000 = "BZh9" + std::string(996, 'z');
  const std::string zstd = "\x28\xB5\x2F\xFD"s;
  struct Case {
    const char* name;
    // The s suffix keeps the NUL after content-length in the string. The literal ends right there
    // because digits following \0 would be read as part of the octal escape.
    std::string content;
    std::optional<std::string> want;
  } cases[] = {
      {"right length", head + "content-length\0"s + "1000\r\n\r\n" + body1000, body1000},
      {"wrong length falls back to the first magic", head + "content-length\0"s + "900\r\n\r\n" + body1000,
       "BZh\r\ncontent-length\0"s + "900\r\n\r\n" + body1000},
      {"length below 32", head + "content-length\0"s + "4\r\n" + zstd + "abcd", zstd + "abcd"},
      {"zstd magic before bzip2", "BZh" + head + zstd + "tail", zstd + "tail"},
      {"no magic", request_line(1, 5, 1, ".meta.bz2") + "content-length\0"s + "40\r\n" + std::string(40, 'q'),
       std::nullopt},
      {"demo address only", request_line(1, 5, 1, ".dem.bz2") + "BZh9" + std::string(40, 'q'), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_httpcache_entry(c.content, kDomain);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(std::string(got->second), *c.want) << c.name;
  }
  auto right = parse_httpcache_entry(cases[0].content, kDomain);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->first, 143414938u);
  EXPECT_EQ(right->second.size(), 1000u);
}

// The magic sits behind 5000 filler bytes, past the searched range, so the entry counts as having
// no body.
TEST(ParseHttpCacheEntry, MagicOnlyInTheFirst4096Bytes) {
  const std::string content = request_line(1, 5, 1, ".meta.bz2") + std::string(5000, '.') + "BZh9";
  EXPECT_FALSE(parse_httpcache_entry(content, kDomain));
}

}  // namespace
}  // namespace vv
