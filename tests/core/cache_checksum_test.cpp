// The cache files' CRC-32 trailer and a whole file's checksum.
#include "src/core/cache_checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/damage_kit.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The result must hold a value, since it is dereferenced unchecked; the caller asserts that first.
std::string body_of(const Result<std::span<const std::byte>>& body) {
  return std::string(reinterpret_cast<const char*>(body->data()), body->size());
}

TEST(CacheChecksum, TheTrailerPassesWholeFilesOnly) {
  testkit::TempDir dir;
  const fs::path file = dir / "a.bin";
  const std::string payload = "VTXX0001 some cache bytes";
  ASSERT_TRUE(write_checked_file_atomic(file, [&](BufferedSink& sink) { sink.append(payload.data(), payload.size()); }));
  const std::string whole = testkit::read_file(file);
  // The trailer adds exactly four bytes, one 32-bit CRC, behind the payload.
  ASSERT_EQ(whole.size(), payload.size() + 4);
  // The body comes back as a span, not a copy, so whole has to stay alive while it is used.
  auto body = checked_cache_body(whole);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body_of(body), payload);
  // The standard CRC-32 of the body, little-endian: the same bytes from the span writer.
  const fs::path again = dir / "b.bin";
  ASSERT_TRUE(write_checked_file_atomic(again, std::as_bytes(std::span(payload.data(), payload.size()))));
  EXPECT_EQ(testkit::read_file(again), whole);

  for (testkit::Damage d : testkit::kDamages) {
    SCOPED_TRACE(testkit::damage_name(d));
    // Each round starts again from the good bytes; otherwise one damage would pile on the last and
    // could hide a kind that goes unnoticed.
    testkit::write_file(file, whole);
    testkit::damage_file(file, d);
    // The bytes read here are a temporary that ends with this statement, so only the error may be
    // looked at afterwards.
    auto damaged = checked_cache_body(testkit::read_file(file));
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error(), kCacheChecksumMismatch);
  }
  // Three bytes cannot hold the four-byte trailer.
  EXPECT_FALSE(checked_cache_body(std::string_view("abc")));
  EXPECT_TRUE(checked_cache_body(std::string_view("\0\0\0\0", 4))) << "an empty body's CRC is 0";
}

TEST(CacheChecksum, FileChecksumIsTheCrcAndLength) {
  testkit::TempDir dir;
  testkit::write_file(dir / "x", "123456789");
  EXPECT_EQ(file_checksum(dir / "x"), (FileChecksum{0xCBF43926u, 9}));  // the CRC-32 check value
  testkit::write_file(dir / "empty", "");
  EXPECT_EQ(file_checksum(dir / "empty"), (FileChecksum{0, 0}));
  // A missing file gives no value at all, which keeps it apart from an empty file with CRC 0 and
  // length 0.
  EXPECT_FALSE(file_checksum(dir / "missing"));
}

}  // namespace
}  // namespace vv
