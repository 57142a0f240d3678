/*
 * Checks how a packet payload is cut into messages that can start at any bit. PacketWriter builds
 * a payload, walk steps a cursor through it and collects the messages and the error text, and the
 * tests compare types, positions and bodies. Faulty payloads have to end in an exact error that
 * names the bit and, if it could be read, the type.
 */
#include <gtest/gtest.h>

#include "demo/io/packet_messages.h"
#include "tests/support/demo_testkit/packet_writer.h"

namespace vv::demo {
namespace {

using testkit::PacketWriter;

struct Walk {
  std::vector<EmbeddedMessage> messages;
  std::string error;
};

// Tells three outcomes apart: an error, an empty optional at the end, and a message. Messages
// framed before an error stay in the result.
Walk walk(std::span<const uint8_t> payload, DecodeLimits limits = {}) {
  PacketMessageCursor c(payload, limits);
  Walk w;
  for (;;) {
    auto next = next_packet_message(c);
    if (!next) {
      w.error = next.error().display();
      auto again = next_packet_message(c);
      EXPECT_TRUE(again && !*again) << "a failed cursor is done";
      return w;
    }
    if (!*next) return w;
    w.messages.push_back(**next);
  }
}

TEST(PacketMessagesTest, FramesMessagesAtAnyBit) {
  PacketWriter p;
  const uint8_t a[] = {1, 2, 3}, b[] = {0xAA, 0xBB};
  p.message(40, a);  // 10 type bits and 8 size bits: the body starts at bit 18
  p.message(300, b);
  p.message(7, {});
  auto payload = p.finish();
  // Held in a variable because the bodies are read further down from the messages alone, after the
  // walk is over.
  auto w = walk(payload);
  ASSERT_EQ(w.error, "");
  ASSERT_EQ(w.messages.size(), 3u);
  EXPECT_EQ(w.messages[0].message_type, 40u);
  EXPECT_EQ(w.messages[0].size, 3u);
  EXPECT_EQ(w.messages[0].body_bit, 18u);
  EXPECT_EQ(w.messages[1].message_type, 300u);
  EXPECT_EQ(w.messages[1].index, 1u);
  EXPECT_EQ(w.messages[2].body_bit, w.messages[2].end_bit);  // size 0
  ByteBuffer buf;
  ASSERT_TRUE(read_packet_message_bytes(w.messages[0], buf));
  EXPECT_EQ(std::vector<uint8_t>(buf.view().begin(), buf.view().end()), std::vector<uint8_t>(a, a + 3));
  // The buffer is reused: two bytes replace the three from before, with nothing left over.
  ASSERT_TRUE(read_packet_message_bytes(w.messages[1], buf));
  EXPECT_EQ(std::vector<uint8_t>(buf.view().begin(), buf.view().end()), std::vector<uint8_t>(b, b + 2));
}

TEST(PacketMessagesTest, EdgesAndErrors) {
  EXPECT_TRUE(walk({}).messages.empty());
  const uint8_t one[] = {0xFF};
  EXPECT_TRUE(walk(one).messages.empty());  // 8 bits are padding

  DecodeLimits small;
  // The limit is inclusive: a body of 3 bytes passes and one of 4 fails.
  small.max_inner_packet_message = 3;
  {
    PacketWriter p;
    const uint8_t body[] = {1, 2, 3};
    p.message(5, body);
    EXPECT_EQ(walk(p.finish(), small).messages.size(), 1u);
  }
  {
    PacketWriter p;
    const uint8_t body[] = {1, 2, 3, 4};
    p.message(5, body);
    EXPECT_EQ(walk(p.finish(), small).error,
              "packet message at bit 0 (type Some(5)): inner packet message exceeds decode limit: 4 > 3");
  }
  {
    PacketWriter p;
    const uint8_t body[] = {1};
    // The size field claims 3 bytes, or 24 bits, but one byte follows.
    p.message_with_size(5, 3, body);
    // 6 type bits + 8 size bits, then 8 bits of body and 2 padding bits: 10 left.
    EXPECT_EQ(walk(p.finish()).error,
              "packet message at bit 0 (type Some(5)): unexpected end of data: needed 24 bits, have 10");
  }
  {
    PacketWriter p;
    // The ten bits written are padded to 16; 6 are read, so 10 remain. The type is None because it
    // was never complete.
    p.bits().bits(0x30, 6).bits(0, 4);  // a type that needs 28 more bits
    EXPECT_EQ(walk(p.finish()).error,
              "packet message at bit 0 (type None): unexpected end of data: needed 28 bits, have 10");
  }
}

}  // namespace
}  // namespace vv::demo
