/*
 * Checks the bit reader and the byte cursor against fixed inputs with known answers, then against
 * random data. The fixed cases pin the returned value, the exact error text and the position
 * afterwards, since callers continue from pos. The random test writes values with BitWriter and
 * reads them back in the same order from the same start bit. The last test uses plain 8-bit reads
 * as the reference for long byte runs.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include "demo/io/bitreader.h"
#include "demo/io/packet_messages.h"
#include "tests/support/demo_testkit/bit_writer.h"

namespace vv::demo {
namespace {

using testkit::BitWriter;

std::string err(const DemoError& e) { return e.display(); }
// Compares floats by bit pattern, because -0.0f == 0.0f is true and would hide a lost sign.
uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

TEST(BitReaderTest, LiteralExamples) {
  {  // n = 0 at the very end; n = 65 never fits.
    const uint8_t b[] = {0xAB};
    BitReader r(b, 1);
    r.pos = 8;
    EXPECT_EQ(r.read_bits(0).value(), 0u);
    EXPECT_EQ(r.pos, 8u);
    // Nine bytes hold 72 bits, so 65 are there; the read is refused for its width alone and pos
    // stays put.
    const uint8_t big[9] = {};
    BitReader r2(big, 9);
    EXPECT_EQ(err(r2.read_bits(65).error()), "unexpected end of data: needed 65 bits, have 72");
    EXPECT_EQ(r2.pos, 0u);
  }
  {
    // The low six bits of 0x35 are 0b110101, whose top two bits ask for 28 more. Only 16 - 6 = 10
    // remain, and the six prefix bits stay consumed after the failure.
    const uint8_t b[] = {0x35, 0x12};
    BitReader r(b, 2);
    auto v = r.read_ubit_var();
    ASSERT_FALSE(v);
    EXPECT_EQ(err(v.error()), "unexpected end of data: needed 28 bits, have 10");
    EXPECT_EQ(r.pos, 6u);
  }
  {  // bits 1, 1, 0 → flag 1, value 0b01 = 1 (first bit first)
    BitWriter w;
    w.bit(1).bit(1).bit(0);
    BitReader r(w.bytes());
    EXPECT_EQ(r.read_field_path_ubit_var().value(), 1u);
    EXPECT_EQ(r.pos, 3u);
    BitWriter w2;
    // Four zero flags lead to the widest form, a 31-bit value, so 4 + 31 = 35 bits are used.
    w2.bits(0, 4).bits(0x7FFFFFFF, 31);
    BitReader r2(w2.bytes());
    EXPECT_EQ(r2.read_field_path_ubit_var().value(), 0x7FFFFFFFu);
    EXPECT_EQ(r2.pos, 35u);
  }
  {
    // A 32-bit varint ends after five bytes even if the fifth still has its continuation bit set.
    // The sixth byte is left unread, hence 40 bits.
    const uint8_t b[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    BitReader r(b, 6);
    EXPECT_EQ(r.read_varint_u32_bits().value(), 4294967295u);
    EXPECT_EQ(r.pos, 40u);
  }
  {
    BitWriter w;
    // The first value has neither integer nor fraction, so it is two flag bits with no sign bit.
    // The second is integer 1 plus 16/32, negated: -1.5.
    w.bit_coord(false, false, false, 0, 0).bit_coord(true, true, true, 1, 16);
    BitReader r(w.bytes());
    EXPECT_EQ(bits_of(r.read_bit_coord().value()), bits_of(0.0f));
    EXPECT_EQ(r.pos, 2u);
    EXPECT_EQ(r.read_bit_coord().value(), -1.5f);
  }
  {
    BitWriter w;
    // The magnitude is a fraction of 2047, so 2047 gives exactly 1.0, and a set sign on magnitude
    // 0 gives -0.0.
    w.bit_normal(true, 0).bit_normal(false, 2047);
    BitReader r(w.bytes());
    EXPECT_EQ(bits_of(r.read_bit_normal().value()), bits_of(-0.0f));
    EXPECT_EQ(r.read_bit_normal().value(), 1.0f);
  }
  {
    for (bool sign : {false, true}) {
      BitWriter w;
      // With x and y both 1.0 their squares sum to 2, leaving no length for z. It becomes zero,
      // yet the sign bit is still read and applied.
      w.bit(1).bit(1).bit_normal(false, 2047).bit_normal(false, 2047).bit(sign);
      BitReader r(w.bytes());
      auto v = r.read_vector_normal().value();
      EXPECT_EQ(v.x, 1.0f);
      EXPECT_EQ(v.y, 1.0f);
      EXPECT_EQ(bits_of(v.z), bits_of(sign ? -0.0f : 0.0f));
    }
  }
  {
    const uint8_t b[] = {'a', 'b', 'c', 'd', 'e', 'f', 0, 'z'};
    BitReader r(b, 8);
    // The text is longer than dst: four bytes are stored without a terminator, but the reader
    // still moves past the zero, 7 * 8 = 56 bits, so the next read starts at 'z'.
    uint8_t dst[4];
    EXPECT_EQ(r.read_cstring_into(dst).value(), 4u);
    EXPECT_EQ(std::memcmp(dst, "abcd", 4), 0);
    EXPECT_EQ(r.pos, 56u);
  }
  {
    const uint8_t ok[] = {'a', 'b', 'c', 0};
    BitReader r(ok, 4);
    std::vector<uint8_t> out;
    // The limit counts characters without the zero byte, so three characters pass a limit of 3.
    EXPECT_EQ(r.read_field_string(out, 3).value(), 3u);
    const uint8_t bad[] = {'a', 'b', 'c', 'd', 0};
    BitReader r2(bad, 5);
    out.clear();
    EXPECT_EQ(err(r2.read_field_string(out, 3).error()), "decoded field string exceeds decode limit: 4 > 3");
    const uint8_t empty[] = {0};
    BitReader r3(empty, 1);
    EXPECT_EQ(r3.read_field_string(out, 0).value(), 0u);
    BitReader r4(bad, 5);
    EXPECT_EQ(err(r4.skip_field_string(3).error()), "decoded field string exceeds decode limit: 4 > 3");
    // The skip reads at most `limit` bytes including the zero byte.
    BitReader r5(ok, 4);
    EXPECT_TRUE(r5.skip_field_string(4));
    EXPECT_EQ(r5.pos, 32u);
    // The same bytes that read_field_string accepts with limit 3 fail here, because the terminator
    // counts as the fourth byte.
    BitReader r6(ok, 4);
    EXPECT_FALSE(r6.skip_field_string(3));
  }
  {
    const uint8_t b[] = {0x21, 0x43, 0x65, 0x87};
    BitReader r(b, 4);
    // Starting at bit 4 joins the high half of one byte with the low half of the next: 0x21 and
    // 0x43 give 0x32. Three bytes end at bit 28, with 4 bits left.
    r.pos = 4;
    uint8_t dst[3];
    ASSERT_TRUE(r.read_byte_run(dst, 3));
    EXPECT_EQ(dst[0], 0x32);
    EXPECT_EQ(dst[1], 0x54);
    EXPECT_EQ(dst[2], 0x76);
    EXPECT_EQ(r.pos, 28u);
    uint8_t more[1];
    EXPECT_EQ(err(r.read_byte_run(more, 1).error()), "unexpected end of data: needed 8 bits, have 4");
  }
  {  // 30 bits into 4 bytes: the last byte holds 6 bits.
    const uint8_t b[] = {0x11, 0x22, 0x33, 0xFF};
    BitReader r(b, 4);
    uint8_t dst[4] = {};
    ASSERT_TRUE(r.read_bits_into(dst, 30));
    EXPECT_EQ(dst[3], 0x3F);
    EXPECT_EQ(r.pos, 30u);
  }
  {
    ByteCursor empty;
    EXPECT_EQ(err(read_varint_u32(empty).error()), "unexpected end of data: needed 8 bits, have 0");
    const uint8_t five[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x05};
    ByteCursor c(five, 6);
    EXPECT_EQ(read_varint_u32(c).value(), 0xFFFFFFFFu);
    EXPECT_EQ(c.pos, 5u);
  }
  {  // a body starting at bit 12 of a 4-byte payload with size 3
    const uint8_t payload[4] = {};
    EmbeddedMessage m;
    m.payload = payload;
    // The body begins 12 bits into 32, leaving 20 for the 24 it needs. The error names start_bit,
    // not body_bit.
    m.start_bit = 0;
    m.body_bit = 12;
    m.size = 3;
    m.message_type = 7;
    ByteBuffer out;
    EXPECT_EQ(err(read_packet_message_bytes(m, out).error()),
              "packet message 7 at bit 0: unexpected end of data: needed 24 bits, have 20");
  }
}

TEST(BitReaderTest, ShortFlagsAndPieces) {
  const uint8_t b[] = {0xFF};
  struct Case {
    uint64_t start;
    int op;
    const char* text;
  };
  // All bits are 1, so every optional part is announced. From bit 3, two flags and a sign use
  // three bits and leave 2 of the 14 needed.
  const Case cases[] = {
      {7, 0, "unexpected end of data: needed 1 bits, have 0"},   // coord flags
      {3, 0, "unexpected end of data: needed 14 bits, have 2"},  // coord integer part
      {7, 1, "unexpected end of data: needed 1 bits, have 0"},   // normal sign is there, then magnitude
      {0, 2, "unexpected end of data: needed 6 bits, have 8"},
  };
  for (const auto& c : cases) {
    BitReader r(b, 1);
    r.pos = c.start;
    std::string text;
    if (c.op == 0) text = err(r.read_bit_coord().error());
    if (c.op == 1) text = err(r.read_vector_coord().error());
    if (c.op == 2) {
      // Pulling end in to 5 makes the six-bit prefix itself fail. This case compares its own text
      // and skips the check below.
      r.end = 5;
      r.pos = 0;
      text = err(r.read_ubit_var().error());
      EXPECT_EQ(text, "unexpected end of data: needed 6 bits, have 5");
      continue;
    }
    EXPECT_EQ(text, c.text) << c.start << " " << c.op;
  }
}

// Every primitive written at start bits 0 to 7, near both buffer ends, and read back.
TEST(BitReaderTest, RandomizedRoundTrip) {
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 400; ++round) {
    // 400 rounds give each of the eight bit offsets 50 turns.
    const uint32_t start = round % 8;
    BitWriter w;
    w.bits(0, start);
    struct Item {
      int kind;
      uint64_t value;
      uint32_t width;
    };
    std::vector<Item> items;
    for (int i = 0; i < 12; ++i) {
      int kind = static_cast<int>(rng() % 6);
      uint32_t width = static_cast<uint32_t>(rng() % 65);
      uint64_t v = rng();
      switch (kind) {
        case 0: v &= BitReader::mask(width); w.bits(v, width); break;
        // The random shift varies the number of significant bits, so short encodings come up as
        // well as long ones.
        case 1: v &= 0xFFFFFFFF >> (rng() % 32); w.ubit_var(static_cast<uint32_t>(v)); break;
        case 2: v &= 0x7FFFFFFF >> (rng() % 31); w.field_path_ubit_var(static_cast<uint32_t>(v)); break;
        case 3: v &= 0xFFFFFFFF >> (rng() % 32); w.varint_u32(static_cast<uint32_t>(v)); break;
        case 4: v >>= rng() % 64; w.varint_u64(v); break;
        case 5: {
          width = static_cast<uint32_t>(rng() % 20);
          std::vector<uint8_t> bytes(width);
          for (auto& x : bytes) x = static_cast<uint8_t>(rng());
          v = 0;
          // The bytes are folded into one number, so an Item needs no buffer; the read side folds
          // them the same way.
          for (auto x : bytes) v = v * 31 + x;
          w.raw_bytes(bytes);
          break;
        }
      }
      items.push_back({kind, v, width});
    }
    BitReader r(w.bytes());
    r.pos = start;
    for (const auto& it : items) {
      switch (it.kind) {
        case 0: ASSERT_EQ(r.read_bits(it.width).value(), it.value); break;
        case 1: ASSERT_EQ(r.read_ubit_var().value(), it.value); break;
        case 2: ASSERT_EQ(r.read_field_path_ubit_var().value(), it.value); break;
        case 3: ASSERT_EQ(r.read_varint_u32_bits().value(), it.value); break;
        case 4: ASSERT_EQ(r.read_varint_u64_bits().value(), it.value); break;
        case 5: {
          std::vector<uint8_t> got(it.width);
          ASSERT_TRUE(r.read_byte_run(got.data(), it.width));
          uint64_t h = 0;
          for (auto x : got) h = h * 31 + x;
          ASSERT_EQ(h, it.value);
          break;
        }
      }
    }
    EXPECT_EQ(r.pos, w.bit_count());
    // Near the end: one bit short of the last value fails without consuming it.
    if (w.bit_count() > start) {
      BitReader cut(w.bytes());
      cut.end = w.bit_count() - 1;
      // Leaves 63 bits before the end: with end 200, pos becomes 137. A shorter buffer is read
      // from 0 and also has fewer than 64.
      cut.pos = cut.end >= 64 ? cut.end - 64 + 1 : cut.pos;
      const uint64_t before = cut.pos;
      auto v = cut.read_bits(64);
      if (cut.end - before < 64) {
        EXPECT_FALSE(v);
        EXPECT_EQ(cut.pos, before);
      }
    }
  }
}

// Long byte runs at every bit offset, ending at or near the buffer's end (the wide blocks, the
// word loop and the byte tail each take a part), against one 8-bit read per byte.
TEST(BitReaderTest, LongByteRunsMatchBytewiseReads) {
  std::mt19937_64 rng(99);
  for (const size_t n : {size_t(63), size_t(64), size_t(65), size_t(96), size_t(103), size_t(1000), size_t(4097)}) {
    for (const size_t spare : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(40)}) {
      for (uint32_t start = 0; start < 8; ++start) {
        // The extra byte makes up for the start offset: with start 7 and no spare, n * 8 + 1 bits
        // remain.
        std::vector<uint8_t> bytes(n + spare + 1);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        BitReader one(bytes);
        one.pos = start;
        if (one.remaining() < n * 8) continue;
        std::vector<uint8_t> want(n), got(n);
        for (auto& b : want) b = static_cast<uint8_t>(one.read_bits(8).value());
        BitReader run(bytes);
        run.pos = start;
        ASSERT_TRUE(run.read_byte_run(got.data(), n));
        EXPECT_EQ(got, want) << "n " << n << " spare " << spare << " start " << start;
        EXPECT_EQ(run.pos, one.pos);
      }
    }
  }
}

}  // namespace
}  // namespace vv::demo
