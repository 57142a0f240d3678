/*
 * Checks how a packet payload is split into messages that may start at any bit. PacketWriter
 * builds the payload, and walk_messages drains a cursor over it into a list plus an error text. A
 * message refers back to its payload, which must stay alive until read_packet_message_bytes has
 * copied the body out. The last test takes the cursor's results as the reference for
 * frame_packet_messages, which frames a whole payload in one call.
 */
#include <gtest/gtest.h>

#include "demo/io/packet_messages.h"
#include "tests/support/demo_testkit/packet_writer.h"

namespace vv::demo {
namespace {

using testkit::PacketWriter;

// Messages read before a failure are kept next to its text; an empty text means the payload ended
// normally.
struct Walk {
  std::vector<EmbeddedMessage> messages;
  std::string error;
};

Walk walk_messages(std::span<const uint8_t> payload, DecodeLimits limits = {}) {
  PacketMessageCursor c(payload, limits);
  Walk w;
  for (;;) {
    auto next = next_packet_message(c);
    // Each failing payload also gets a second call, to show that the error is not given twice.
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
  // The first body ends at bit 18 + 24 = 42, so this message starts two bits into byte 5.
  p.message(300, b);
  p.message(7, {});
  auto payload = p.finish();
  auto w = walk_messages(payload);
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
  // The buffer still holds the 3-byte body, which this 2-byte one must replace without leaving a
  // tail.
  ASSERT_TRUE(read_packet_message_bytes(w.messages[1], buf));
  EXPECT_EQ(std::vector<uint8_t>(buf.view().begin(), buf.view().end()), std::vector<uint8_t>(b, b + 2));
}

TEST(PacketMessagesTest, EdgesAndErrors) {
  EXPECT_TRUE(walk_messages({}).messages.empty());
  const uint8_t one[] = {0xFF};
  EXPECT_TRUE(walk_messages(one).messages.empty());  // 8 bits are padding

  DecodeLimits small;
  // The limit counts body bytes and is inclusive: 3 passes, 4 fails.
  small.max_inner_packet_message = 3;
  {
    PacketWriter p;
    const uint8_t body[] = {1, 2, 3};
    p.message(5, body);
    EXPECT_EQ(walk_messages(p.finish(), small).messages.size(), 1u);
  }
  {
    PacketWriter p;
    const uint8_t body[] = {1, 2, 3, 4};
    p.message(5, body);
    EXPECT_EQ(walk_messages(p.finish(), small).error,
              "packet message 5 at bit 0: inner packet message exceeds decode limit: 4 > 3");
  }
  {
    PacketWriter p;
    const uint8_t body[] = {1};
    // The header promises three bytes, but only one is written.
    p.message_with_size(5, 3, body);
    // 6 type bits + 8 size bits, then 8 bits of body and 2 padding bits: 10 left.
    EXPECT_EQ(walk_messages(p.finish()).error,
              "packet message 5 at bit 0: unexpected end of data: needed 24 bits, have 10");
  }
  {
    PacketWriter p;
    // The 10 bits written are padded to 16, and 6 are used by the first read, which leaves the 10
    // in the message.
    p.bits().bits(0x30, 6).bits(0, 4);  // a type that needs 28 more bits
    EXPECT_EQ(walk_messages(p.finish()).error,
              "the packet message at bit 0 (its type does not read): unexpected end of data: needed 28 bits, have 10");
  }
}

// Framing into a buffer gives each message's type and exact body bytes, in place or copied,
// then the same error, as the cursor and read_packet_message_bytes one at a time.
TEST(PacketMessagesTest, FramedMessagesMatchTheCursor) {
  std::vector<uint8_t> long_body(300);
  // Neighbouring bytes differ, so a body read from a shifted position would not match.
  for (size_t i = 0; i < long_body.size(); ++i) long_body[i] = uint8_t(i * 7);
  const std::vector<uint8_t> small = {9, 8, 7};
  DecodeLimits tight;
  tight.max_inner_packet_message = 100;
  struct Case {
    const char* name;
    bool aligned_first;  // 14 header bits and one byte first: the next body starts on a byte
    bool bad_tail;
    DecodeLimits limits;
  };
  const Case cases[] = {
      {"bodies off byte boundaries", false, false, {}},
      {"bodies on byte boundaries first", true, false, {}},
      {"bad framing after four", false, true, {}},
      {"limit at the long body", true, false, tight},
      {"empty payload", false, false, {}},
  };
  size_t in_place = 0, copied = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketWriter p;
    // This message takes 14 + 8 = 22 bits. Type 72 and its size take 18 more, so the next body
    // starts at bit 40, which is byte 5.
    if (c.aligned_first) p.message(1, std::vector<uint8_t>{0});
    // The empty case is chosen by its name, so the text here and in the table must stay the same.
    if (std::string_view(c.name) != "empty payload") {
      p.message(72, small);
      p.message(1, {});
      p.message(55, long_body);
      p.message(300, small);
      // Claims 4000 bytes but supplies three, so framing fails after the good messages.
      if (c.bad_tail) p.message_with_size(72, 4000, small);
    }
    const std::vector<uint8_t> payload = p.finish();
    const Walk expected = walk_messages(payload, c.limits);

    ByteBuffer buffer;
    const uint8_t before[] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};  // the payload need not start the buffer
    std::vector<uint8_t> all(before, before + sizeof before);
    all.insert(all.end(), payload.begin(), payload.end());
    ASSERT_TRUE(buffer.assign(all));
    std::vector<FramedMessage> framed = {{1, 2, 3}};  // appended to
    std::optional<DemoError> error;
    // A framing failure still returns true: it comes out through error, and the messages before it
    // stay in framed.
    ASSERT_TRUE(frame_packet_messages(buffer, sizeof before, payload.size(), c.limits, framed, error));
    ASSERT_EQ(framed.size(), expected.messages.size() + 1);
    for (size_t i = 0; i < expected.messages.size(); ++i) {
      const EmbeddedMessage& m = expected.messages[i];
      const FramedMessage& f = framed[i + 1];
      EXPECT_EQ(f.message_type, m.message_type) << i;
      ByteBuffer body;
      ASSERT_TRUE(read_packet_message_bytes(m, body));
      ASSERT_EQ(f.size, body.size()) << i;
      ASSERT_LE(f.offset + f.size, buffer.size()) << i;
      // Messages hold offsets because framing may grow the buffer and move its storage; pointers
      // taken before the call could dangle.
      EXPECT_EQ(std::vector<uint8_t>(buffer.data() + f.offset, buffer.data() + f.offset + f.size),
                std::vector<uint8_t>(body.data(), body.data() + body.size()))
          << i;
      // An offset below the original size points into the payload itself; a higher one points at a
      // copy added behind it.
      ++(f.offset < all.size() ? in_place : copied);
    }
    EXPECT_EQ(error ? error->display() : std::string(), expected.error);
    EXPECT_EQ(c.bad_tail || c.limits.max_inner_packet_message == 100, !expected.error.empty());
  }
  // Both counts must be above zero, or the cases would have left one of the two paths untried.
  EXPECT_GT(in_place, 0u);
  EXPECT_GT(copied, 0u);
}

}  // namespace
}  // namespace vv::demo
