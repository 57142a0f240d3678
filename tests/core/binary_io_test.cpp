/*
 * Checks that BinaryReader gives back what BinaryWriter wrote, and that damaged input yields an
 * exact error text. Values are stored low byte first with no type marks, so reads must follow the
 * order of the writes. Counts and texts have a 32-bit length in front, which is checked against a
 * limit and against the bytes left before it is accepted.
 */
#include "src/core/binary_io.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

namespace vv {
namespace {

TEST(BinaryIo, RoundTripLittleEndian) {
  BinaryWriter w;
  w.magic("VTRP0012");
  w.u8(0xAB);
  w.u16(0x1234);
  w.u32(0xDEADBEEF);
  w.u64(0x0102030405060708ull);
  w.i32(-2);
  w.i64(-3);
  // Negative zero compares equal to zero, so the read side also checks the sign bit.
  w.f32(-0.f);
  w.f64(0.1);
  w.boolean(true);
  w.text("h\u00E9");
  w.count(2);
  w.raw("xy");

  const auto& d = w.data();
  // The magic takes bytes 0 to 7 and the u8 byte 8, so the u16 starts at 9.
  EXPECT_EQ(std::to_integer<int>(d[9]), 0x34);  // u16 low byte first
  EXPECT_EQ(std::to_integer<int>(d[10]), 0x12);

  BinaryReader r(std::span<const std::byte>(w.data()));
  ASSERT_TRUE(r.magic("VTRP0012"));
  EXPECT_EQ(r.u8().value(), 0xAB);
  EXPECT_EQ(r.u16().value(), 0x1234);
  EXPECT_EQ(r.u32().value(), 0xDEADBEEFu);
  EXPECT_EQ(r.u64().value(), 0x0102030405060708ull);
  EXPECT_EQ(r.i32().value(), -2);
  EXPECT_EQ(r.i64().value(), -3);
  const float nz = r.f32().value();
  EXPECT_TRUE(nz == 0.f && std::signbit(nz));
  EXPECT_EQ(r.f64().value(), 0.1);
  EXPECT_EQ(r.boolean().value(), true);
  EXPECT_EQ(r.text().value(), "h\u00E9");
  // The arguments are the highest count allowed and the fewest bytes per element. Two elements of
  // at least one byte need 2 bytes, and exactly the 2 bytes of "xy" are left.
  EXPECT_EQ(r.count(10, 1).value(), 2u);
  auto raw = r.bytes(2).value();
  EXPECT_EQ(std::to_integer<char>(raw[1]), 'y');
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(r.u8().error(), "unexpected end of data: needed 1 bytes, have 0");
}

// Builds a length prefix by hand, without the writer, so the reader is tested on its own: 1001 is
// 0x3E9 and becomes E9 03 00 00.
std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

TEST(BinaryIo, ReaderErrors) {
  using Read = std::function<std::string(BinaryReader&)>;
  const auto err = [](auto r) { return r ? std::string("ok") : r.error(); };
  // For counts the limit is tested first, then count times the smallest element size against the
  // bytes left: 3 elements of 4 bytes need 12, so 11 fail and 12 pass. The huge pair would
  // overflow that product, so it stops at the largest 64-bit value and does not wrap to a small
  // one that fits. An element size of 0 leaves only the limit.
  struct Case {
    const char* name;
    std::string input;
    Read read;
    std::string error;
  } cases[] = {
      {"u32 cut", "\x01\x02\x03", [&](BinaryReader& r) { return err(r.u32()); },
       "unexpected end of data: needed 4 bytes, have 3"},
      {"u64 cut", "", [&](BinaryReader& r) { return err(r.u64()); }, "unexpected end of data: needed 8 bytes, have 0"},
      {"bytes cut", "abc", [&](BinaryReader& r) { return err(r.bytes(4)); },
       "unexpected end of data: needed 4 bytes, have 3"},
      {"bool 2", "\x02", [&](BinaryReader& r) { return err(r.boolean()); }, "invalid bool value 2"},
      {"count over cap", le32(1001), [&](BinaryReader& r) { return err(r.count(1000, 1)); },
       "count 1001 exceeds limit 1000"},
      {"count over bytes", le32(3) + std::string(11, 'x'), [&](BinaryReader& r) { return err(r.count(1000, 4)); },
       "count 3 requires at least 12 bytes, have 11"},
      {"count fits bytes", le32(3) + std::string(12, 'x'), [&](BinaryReader& r) { return err(r.count(1000, 4)); },
       "ok"},
      {"huge count, huge element", le32(0xFFFFFFFF), [&](BinaryReader& r) { return err(r.count(0xFFFFFFFF, SIZE_MAX)); },
       "count 4294967295 requires at least 18446744073709551615 bytes, have 0"},
      {"zero-size elements", le32(0xFFFFFFFF), [&](BinaryReader& r) { return err(r.count(0xFFFFFFFF, 0)); }, "ok"},
      {"count cut", "\x01", [&](BinaryReader& r) { return err(r.count(10, 1)); },
       "unexpected end of data: needed 4 bytes, have 1"},
      {"text over default cap", le32(1048577), [&](BinaryReader& r) { return err(r.text()); },
       "text length 1048577 exceeds limit 1048576"},
      {"text over own cap", le32(5) + "hello", [&](BinaryReader& r) { return err(r.text(4)); },
       "text length 5 exceeds limit 4"},
      {"text cut", le32(5) + "hell", [&](BinaryReader& r) { return err(r.text()); },
       "unexpected end of data: needed 5 bytes, have 4"},
      {"magic wrong", "VTRP0011", [&](BinaryReader& r) { return err(r.magic("VTRP0012")); },
       "bad magic: expected \"VTRP0012\", got \"VTRP0011\""},
      {"magic zeros", std::string(8, '\0'), [&](BinaryReader& r) { return err(r.magic("VTRP0012")); },
       "bad magic: expected \"VTRP0012\", got \"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\""},
      {"magic cut", "VTRP", [&](BinaryReader& r) { return err(r.magic("VTRP0012")); },
       "unexpected end of data: needed 8 bytes, have 4"},
  };
  for (auto& c : cases) {
    // The view takes its length from the string, so inputs made of NUL bytes reach the reader
    // whole.
    BinaryReader r(std::string_view(c.input));
    EXPECT_EQ(c.read(r), c.error) << c.name;
  }
}

TEST(BinaryIo, FailedCountAndTextLeavePositionAlone) {
  // The prefix claims 50 but only 3 bytes follow. Both calls fail after having read the prefix, so
  // position 0 shows that they step back over it, and the caller may try another read from the
  // same place.
  const std::string input = le32(50) + "abc";
  BinaryReader r{std::string_view(input)};
  EXPECT_FALSE(r.count(100, 1));
  EXPECT_EQ(r.position(), 0u);
  EXPECT_FALSE(r.text());
  EXPECT_EQ(r.position(), 0u);
}

TEST(BinaryIo, TextDecodesBadUtf8Lossily) {
  BinaryWriter w;
  // FF gives one replacement character, and the cut sequence E2 82 gives one for both of its
  // bytes, so two appear between a and z.
  w.text("a\xFF\xE2\x82z");
  w.text("");
  BinaryReader r(std::span<const std::byte>(w.data()));
  EXPECT_EQ(r.text().value(), "a\uFFFD\uFFFDz");
  EXPECT_EQ(r.text().value(), "");
  EXPECT_TRUE(r.at_end());
}

TEST(BinaryIo, WriterMagicIsAlwaysEightBytes) {
  BinaryWriter w;
  // A short magic is filled up with zero bytes and a long one is cut to its first eight, so two
  // calls give 16 bytes.
  w.magic("AB");
  w.magic("0123456789");
  ASSERT_EQ(w.size(), 16u);
  BinaryReader r(std::span<const std::byte>(w.data()));
  // The explicit length keeps the six zero bytes in the expected magic.
  EXPECT_TRUE(r.magic(std::string_view("AB\0\0\0\0\0\0", 8)));
  EXPECT_TRUE(r.magic("01234567"));
}

}  // namespace
}  // namespace vv
