/*
 * Builds demo streams in memory with DemoBuilder, opens them and checks what the command cursor,
 * the body decoder and the index make of the bytes. Commands start at byte 16, and a command's
 * body is a view into the built bytes, so those bytes must outlive the stream, its cursors and its
 * commands. Limits are set on the stream first and reach the commands through the cursor. The last
 * test runs two ways of indexing over seeded random streams and compares their results.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <random>
#include <ranges>

#include "demo/stream/demo_stream.h"
#include "tests/support/demo_testkit/demo_builder.h"

namespace vv::demo {
namespace {

using testkit::DemoBuilder;

// The outer result of next_demo_command tells failure, the inner one tells the end of the stream.
// Commands read before a failure are still returned, and error is written only on failure, so
// callers pass in an empty string.
std::vector<DemoCommand> walk(CommandCursor& c, std::string* error = nullptr) {
  std::vector<DemoCommand> out;
  for (;;) {
    auto next = next_demo_command(c);
    if (!next) {
      if (error) *error = next.error().display();
      return out;
    }
    if (!*next) return out;
    out.push_back(**next);
  }
}

TEST(DemoStreamTest, EmptyStream) {
  auto bytes = DemoBuilder().finish();
  auto s = open_demo_stream(bytes).value();
  auto c = demo_stream_at(s, 16).value();
  EXPECT_TRUE(walk(c).empty());
  auto index = index_demo_stream(s).value();
  EXPECT_FALSE(index.signon_end);
  EXPECT_TRUE(index.ticks.empty() && index.full_packets.empty());
  EXPECT_FALSE(index.signon_after_sync);
}

TEST(DemoStreamTest, WalkBorrowsBodiesAndSplitsTheKind) {
  DemoBuilder b;
  const uint8_t body[] = {9, 8, 7};
  // 0x47 is kind 7 with the compressed flag 0x40 added. The walk only frames bodies, so these
  // three bytes need not be valid compressed data.
  b.command_raw(0x47, 3, body);
  b.command_raw(0x07, 4, body);
  // A varint whose fifth byte has its high bit set still ends after five bytes.
  const uint8_t long_tick[] = {0x07, 0x81, 0x80, 0x80, 0x80, 0x80, 0x01, 0xAA};
  // The tick is 81 80 80 80 80, which is 1; the next 01 is the size and AA the body. Reading a
  // sixth tick byte would swallow the size.
  b.raw(long_tick);
  auto bytes = b.finish();
  auto s = open_demo_stream(bytes).value();
  auto c = demo_stream_at(s, 16).value();
  auto cmds = walk(c);
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].kind, 7u);
  EXPECT_TRUE(cmds[0].compressed);
  EXPECT_EQ(cmds[1].kind, 7u);
  EXPECT_FALSE(cmds[1].compressed);
  // Kind, tick and size take one byte each, so the body starts at 16 + 3 = 19 and ends at 22.
  EXPECT_EQ(cmds[0].body.data(), bytes.data() + 19);  // a view into the buffer
  EXPECT_EQ(cmds[0].byte_offset, 16u);
  EXPECT_EQ(cmds[0].end_offset, 22u);
  EXPECT_EQ(cmds[1].byte_offset, 22u);
  EXPECT_EQ(cmds[1].index, 1u);
  EXPECT_EQ(cmds[2].tick, 1u);
  EXPECT_EQ(cmds[2].size, 1u);
  EXPECT_EQ(cmds[2].end_offset, bytes.size());

  // A cursor at a later boundary numbers from 0 with absolute offsets.
  auto later = demo_stream_at(s, 22).value();
  auto rest = walk(later);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].index, 0u);
  EXPECT_EQ(rest[0].byte_offset, 22u);
  auto at_end = demo_stream_at(s, bytes.size()).value();
  EXPECT_TRUE(walk(at_end).empty());
  EXPECT_EQ(demo_stream_at(s, 15).error().display(),
            fmt::format("parse error: command offset 15 outside valid range 16..={}", bytes.size()));
  // The end of the bytes is a valid place for a cursor, as shown above; one byte further is not.
  EXPECT_FALSE(demo_stream_at(s, bytes.size() + 1));
}

TEST(DemoStreamTest, FramingErrors) {
  // The tail follows the 16-byte header, good counts the commands read before any failure, and an
  // empty text means the walk must end without one.
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;
    uint64_t limit;
    size_t good;
    std::string text;
  };
  // In the body-cut case 0x7F gives tick 127 and a size of 3 asks for 24 bits where one byte is
  // left. In the last case FF FF FF FF 0F is 0xFFFFFFFF, or -1 as a signed tick, which the message
  // words as before the first tick.
  const std::vector<Case> cases = {
      {"header cut in the tick", {7, 0x81}, 64, 0,
       "the command header at byte 16: unexpected end of data: needed 8 bits, have 0"},
      {"body cut", {7, 0x7F, 3, 1}, 64, 0,
       "command 7 (packet) at byte 16, tick 127: unexpected end of data: needed 24 bits, have 8"},
      {"size at the limit", {7, 1, 4, 1, 2, 3, 4}, 4, 1, ""},
      {"size over the limit", {7, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 5, 1, 2, 3, 4, 5}, 4, 0,
       "command 7 (packet) at byte 16, before the first tick: encoded command body exceeds decode limit: 5 > 4"},
  };
  for (const auto& c : cases) {
    auto bytes = DemoBuilder().raw(c.tail).finish();
    auto s = open_demo_stream(bytes).value();
    s.limits.max_encoded_command_body = c.limit;
    auto cursor = demo_stream_at(s, 16).value();
    std::string error;
    auto cmds = walk(cursor, &error);
    EXPECT_EQ(cmds.size(), c.good) << c.name;
    EXPECT_EQ(error, c.text) << c.name;
    if (!c.text.empty()) {
      // A failed cursor is done.
      auto again = next_demo_command(cursor);
      // The error is given once; the next call succeeds and holds no command.
      ASSERT_TRUE(again) << c.name;
      EXPECT_FALSE(*again) << c.name;
      EXPECT_EQ(index_demo_stream(s).error().display(), c.text) << c.name;
    }
  }
}

TEST(DemoStreamTest, BodiesAreDecompressedIntoOneBuffer) {
  DemoBuilder b;
  std::vector<uint8_t> big(5000, 'a'), small = {1, 2, 3};
  b.command(7, 0, big, true);
  b.command(7, 1, small, true);
  b.command(8, 2, small);
  // As Snappy data, 0x10 announces 16 bytes of output, which the two bytes after it cannot supply.
  const uint8_t garbage[] = {0x10, 0xFF, 0xFF};
  b.command_raw(0x47, 3, garbage);
  auto bytes = b.finish();
  auto s = open_demo_stream(bytes).value();
  auto cursor = demo_stream_at(s, 16).value();
  auto cmds = walk(cursor);
  ASSERT_EQ(cmds.size(), 4u);
  ByteBuffer buf;
  ASSERT_TRUE(command_body(cmds[0], buf));
  EXPECT_EQ(std::vector<uint8_t>(buf.view().begin(), buf.view().end()), big);
  // The buffer has grown for 5000 bytes, so the 3-byte body after it must reuse that storage while
  // the view shrinks to 3.
  const size_t cap = buf.capacity();
  ASSERT_TRUE(command_body(cmds[1], buf));
  EXPECT_EQ(std::vector<uint8_t>(buf.view().begin(), buf.view().end()), small);
  EXPECT_EQ(buf.capacity(), cap);
  ASSERT_TRUE(command_body(cmds[2], buf));
  EXPECT_EQ(buf.size(), 3u);
  EXPECT_EQ(command_body(cmds[3], buf).error().display(),
            fmt::format("command 7 (packet) at byte {}, tick 3: decompression error: corrupt Snappy input",
                        cmds[3].byte_offset));
  // Each command carries its own copy of the limits, so tightening this one leaves the stream and
  // cmds[0] alone. 4999 is one byte short of the decompressed size.
  DemoCommand limited = cmds[0];
  limited.limits.max_decompressed_command_body = 4999;
  EXPECT_EQ(command_body(limited, buf).error().display(),
            "command 7 (packet) at byte 16, tick 0: decompressed command body exceeds decode limit: "
            "5000 > 4999");
}

TEST(DemoStreamTest, Index) {
  DemoBuilder b;
  const uint8_t x[] = {1};
  b.command(4, 0, x);
  b.command(13, 0, x);  // before the sync tick: not listed
  b.command(3, 0, {});
  // Taken right after the first sync tick, this is the offset where that command ends.
  const uint64_t sync_end = b.size();
  b.command(7, 5, x);
  b.command(7, 5, x);
  b.command(3, 5, {});  // a later sync tick changes nothing
  const uint64_t full_at = b.command(13, 6, x);
  b.command(7, 5, x);
  const uint64_t negative_full = b.command(13, 0xFFFFFFFF, x);
  b.command(5, 7, x);
  b.command(0, 8, {});
  b.command(7, 9, x);  // after the stop
  auto bytes = b.finish();
  auto s = open_demo_stream(bytes).value();
  auto index = index_demo_stream(s).value();
  EXPECT_EQ(index.signon_end, sync_end);
  // Repeats in a row collapse, but 5 is listed again after 6. Tick -1 is left out here though its
  // full packet is kept below, and the stop command ends the list before 8 and 9.
  EXPECT_EQ(index.ticks, (std::vector<int32_t>{5, 6, 5, 7}));
  ASSERT_EQ(index.full_packets.size(), 2u);
  EXPECT_EQ(index.full_packets[0], std::make_pair(full_at, int32_t{6}));
  EXPECT_EQ(index.full_packets[1], std::make_pair(negative_full, int32_t{-1}));
  EXPECT_TRUE(index.signon_after_sync);
}

// The index reads well-formed headers itself; on random streams (long varints, cut or
// oversized bodies, a small limit) it agrees with the index from next_demo_command alone.
TEST(DemoStreamTest, IndexAgreesWithTheWalk) {
  // Turns an index or an error into one string, so a single comparison covers both outcomes. A
  // missing signon_end prints as 0, which no real one can be, since commands start at 16.
  auto text = [](const DemoExpected<DemoStreamIndex>& index) -> std::string {
    if (!index) return index.error().display();
    return fmt::format("{} {} {} {}", index->signon_end.value_or(0), index->signon_after_sync,
                       fmt::join(index->ticks, ","),
                       fmt::join(index->full_packets | std::views::transform([](auto p) {
                                   return fmt::format("{}@{}", p.first, p.second);
                                 }),
                                 ","));
  };
  // For example, v = 5 with min_bytes = 3 is written as 85 80 00.
  auto varint = [](std::vector<uint8_t>& out, uint32_t v, size_t min_bytes) {
    // Padded with continuation bytes up to `min_bytes` (at most five), as a writer may.
    for (size_t i = 0; i < 4; ++i) {
      const bool more = v >= 0x80 || i + 1 < min_bytes;
      out.push_back(static_cast<uint8_t>((v & 0x7F) | (more ? 0x80 : 0)));
      v >>= 7;
      if (!more) return;
    }
    // Four bytes have carried 28 bits, so the last four bits of v go here.
    out.push_back(static_cast<uint8_t>(v & 0x0F) | 0xF0);  // the fifth byte: high bits ignored
  };
  // The fixed seed gives the same streams on each run, so a failing round can be repeated. Adding
  // or removing a draw changes the streams that follow.
  std::mt19937_64 rng(40);
  const uint32_t kinds[] = {DEM_Stop, DEM_SyncTick, DEM_SendTables, DEM_ClassInfo, DEM_FullPacket, DEM_Packet, 7, 8};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> tail;
    const int count = static_cast<int>(rng() % 12);
    for (int i = 0; i < count; ++i) {
      uint32_t kind = kinds[rng() % std::size(kinds)];
      // A stop ends the index and would hide what follows, so three in four become packets,
      // leaving about one command in 32.
      if (kind == DEM_Stop && rng() % 4) kind = DEM_Packet;
      if (rng() % 2) kind |= kCompressedFlag;
      const uint32_t tick = rng() % 8 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng() % 6);
      const uint32_t size = static_cast<uint32_t>(rng() % 40);
      varint(tail, kind, 1 + rng() % 5);
      varint(tail, tick, 1 + rng() % 5);
      varint(tail, size, 1 + rng() % 5);
      for (uint32_t k = 0; k < size; ++k) tail.push_back(static_cast<uint8_t>(rng()));
    }
    // The remainder is below the size, so at least one byte goes; the empty check avoids a
    // division by zero.
    if (!tail.empty() && rng() % 3 == 0) tail.resize(rng() % tail.size());  // cut anywhere
    auto bytes = DemoBuilder().raw(tail).finish();
    auto s = open_demo_stream(bytes).value();
    // Limits and body sizes both range from 0 to 39, so some bodies fit and others fail.
    if (rng() % 4 == 0) s.limits.max_encoded_command_body = rng() % 40;
    SCOPED_TRACE(round);
    EXPECT_EQ(text(index_demo_stream(s)), text(index_demo_stream_walked(s)));
  }
}

}  // namespace
}  // namespace vv::demo
