/*
 * Pins the exact wording of the demo and playback errors, along with the default decode limits, so
 * that a change to either fails a comparison. The wording tests share one pattern: a table pairs a
 * built error with its expected text, and a loop renders each entry. DemoError goes through
 * demo_error_display, PlaybackError through its own display, and the protobuf errors through their
 * description alone. The limit tests walk DecodeLimits by slot number and check what happens at
 * the limit and one above it.
 */
#include <gtest/gtest.h>

#include "demo/errors/demo_error.h"
#include "demo/errors/playback_error.h"

namespace vv::demo {
namespace {

using proto::DecodeErrorDescription;
using DK = DecodeErrorDescription::Kind;

TEST(DemoErrorTest, DisplayTexts) {
  const uint8_t zeros[8] = {};
  // Differs from the expected magic in the seventh byte alone, where '1' prints as 49. The text
  // shows all eight bytes in decimal, the closing zero included.
  const uint8_t magic[8] = {'P', 'B', 'D', 'E', 'M', 'S', '1', 0};
  struct Case {
    DemoError error;
    std::string text;
  };
  Case cases[] = {
      {DemoError::io("No such file or directory"), "IO error: No such file or directory"},
      {DemoError::magic_mismatch(zeros),
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [0, 0, 0, 0, 0, 0, 0, 0])"},
      {DemoError::magic_mismatch(magic),
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [80, 66, 68, 69, 77, 83, 49, 0])"},
      {DemoError::unexpected_end(24, 8), "unexpected end of data: needed 24 bits, have 8"},
      {DemoError::decompression("corrupt Snappy input"), "decompression error: corrupt Snappy input"},
      {DemoError::limit_exceeded(65535, 65536, "network class ID"),
       "network class ID exceeds decode limit: 65536 > 65535"},
      {DemoError::reserve(1024, "command body"), "could not reserve 1024 bytes for command body"},
      {DemoError::command(1234, 7, -1, DemoError::unexpected_end(24, 8)),
       "command 7 (packet) at byte 1234, before the first tick: unexpected end of data: needed 24 bits, have 8"},
      {DemoError::command(16, std::nullopt, std::nullopt, DemoError::unexpected_end(8, 0)),
       "the command header at byte 16: unexpected end of data: needed 8 bits, have 0"},
      {DemoError::command(
           99, 7, 5,
           DemoError::packet_message(
               12, std::nullopt, DemoError::limit_exceeded(67108864, 67108865, "inner packet message"))),
       "command 7 (packet) at byte 99, tick 5: the packet message at bit 12 (its type does not read): "
       "inner packet message exceeds decode limit: 67108865 > 67108864"},
      {DemoError::packet_message(3, 44u, DemoError::parse("x")), "packet message 44 at bit 3: parse error: x"},
      {DemoError::parse("DEM_FileHeader not found"), "parse error: DEM_FileHeader not found"},
      {wrap_baseline_error("CFoo", 3, DemoError::unexpected_end(1, 0)),
       "parse error: baseline for CFoo (class_id 3): unexpected end of data: needed 1 bits, have 0"},
      {wrap_create_delta_error("CFoo", -1, DemoError::parse("p")),
       "parse error: create delta for CFoo (class_id -1): parse error: p"},
      {wrap_entity_update_error(5, std::string_view("C\"a\\b\n\x01"), DemoError::parse("p")),
       "parse error: entity update #5 (class \"C\\\"a\\\\b\\n\\u{1}\"): parse error: p"},
      {wrap_entity_update_error(-1, std::nullopt, DemoError::parse("p")),
       "parse error: entity update #-1 (no class): parse error: p"},
      {wrap_entity_create_error(7, DemoError::parse("p")), "parse error: entity create #7: parse error: p"},
  };
  for (const auto& c : cases) EXPECT_EQ(demo_error_display(c.error), c.text);
}

TEST(DemoErrorTest, LimitDefaultsAndEquality) {
  // Sixteen defaults in slot order. The loop below indexes this array up to kSlots, so a new slot
  // needs its default added here at the same position.
  const uint64_t defaults[] = {67108864, 268435456, 67108864, 67108864, 268435456, 1048576, 8388608, 1048576,
                               65536,    65535,     65536,    1048576,  1048576,   65536,   16384,   65536};
  const DecodeLimits d;
  for (size_t i = 0; i < DecodeLimits::kSlots; ++i) EXPECT_EQ(d.slot(i), defaults[i]) << "slot " << i;
  EXPECT_TRUE(decode_limits_equal(d, DecodeLimits{}));
  for (size_t i = 0; i < DecodeLimits::kSlots; ++i) {
    // Starts from the defaults on each pass, so that just slot i differs. An equality check that
    // left out a slot would fail here with that slot's number.
    DecodeLimits changed;
    changed.slot(i) += 1;
    EXPECT_FALSE(decode_limits_equal(d, changed)) << "slot " << i;
  }
}

TEST(DemoErrorTest, LimitCheckPassesAtTheLimit) {
  // The limit is inclusive. The value comes first in this call and the limit second, the reverse
  // of limit_exceeded.
  EXPECT_TRUE(check_limit(65535, 65535, "network class ID"));
  auto over = check_limit(65536, 65535, "network class ID");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "network class ID exceeds decode limit: 65536 > 65535");
}

TEST(PlaybackErrorTest, DisplayTexts) {
  const uint8_t zeros[8] = {};
  // Contexts are pushed innermost first and printed in that order, with the cause at the end.
  proto::ProtobufDecodeError chain = proto::ProtobufDecodeError::of(DK::BufferUnderflow);
  chain.push("ItemsT", "data").push("TableT", "items").push("CDemoStringTables", "tables").push("CDemoFullPacket",
                                                                                              "string_table");
  struct Case {
    PlaybackError error;
    std::string text;
  };
  // A PlaybackError made from a DemoError must read the same as one built directly, which the
  // first two entries show with one text. The last command number is the largest unsigned 32-bit
  // value, so treating it as signed would print -1.
  Case cases[] = {
      {PlaybackError(DemoError::parse("same")), "parse error: same"},
      {PlaybackError::parse("same"), "parse error: same"},
      {PlaybackError(DemoError::limit_exceeded(DecodeLimits{}.max_network_classes, 70000, "network classes")),
       "network classes exceeds decode limit: 70000 > 65536"},
      {PlaybackError::io("Permission denied"), "IO error: Permission denied"},
      {PlaybackError::magic_mismatch(zeros),
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [0, 0, 0, 0, 0, 0, 0, 0])"},
      {PlaybackError(PlaybackError::Variant{playback_err::UnexpectedEnd{16, 3}}),
       "unexpected end of data: needed 16 bits, have 3"},
      {PlaybackError(proto::ProtobufDecodeError::of(DK::InvalidVarint)),
       "protobuf decode error: failed to decode Protobuf message: invalid varint"},
      {PlaybackError(chain),
       "protobuf decode error: failed to decode Protobuf message: ItemsT.data: TableT.items: "
       "CDemoStringTables.tables: CDemoFullPacket.string_table: buffer underflow"},
      {PlaybackError::decompression("invalid Snappy length header"),
       "decompression error: invalid Snappy length header"},
      {PlaybackError::unknown_command(4294967295u), "unknown command type: 4294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(PlaybackErrorTest, DescriptionTexts) {
  using proto::ProtobufDecodeError;
  using proto::WireType;
  struct Case {
    ProtobufDecodeError error;
    std::string text;
  };
  // The second argument of the factory is the offending value; without one, the tag text prints 0.
  // The key 4294967296 is 2^32, one more than 32 bits can hold, so the value has to stay wider all
  // the way to the text. wire_type_mismatch takes the type found first and the expected type
  // second.
  Case cases[] = {
      {ProtobufDecodeError::of(DK::InvalidVarint), "invalid varint"},
      {ProtobufDecodeError::of(DK::InvalidWireTypeValue, 6), "invalid wire type value: 6"},
      {ProtobufDecodeError::of(DK::InvalidKeyValue, 4294967296ull), "invalid key value: 4294967296"},
      {ProtobufDecodeError::of(DK::InvalidTagValue), "invalid tag value: 0"},
      {ProtobufDecodeError::wire_type_mismatch(WireType::Varint, WireType::LengthDelimited),
       "invalid wire type: Varint (expected LengthDelimited)"},
      {ProtobufDecodeError::wire_type_mismatch(WireType::StartGroup, WireType::SixtyFourBit),
       "invalid wire type: StartGroup (expected SixtyFourBit)"},
      {ProtobufDecodeError::wire_type_mismatch(WireType::EndGroup, WireType::ThirtyTwoBit),
       "invalid wire type: EndGroup (expected ThirtyTwoBit)"},
      {ProtobufDecodeError::of(DK::BufferUnderflow), "buffer underflow"},
      {ProtobufDecodeError::of(DK::DelimitedLengthExceeded), "delimited length exceeded"},
      {ProtobufDecodeError::of(DK::InvalidUtf8), "invalid string value: data is not UTF-8 encoded"},
      {ProtobufDecodeError::of(DK::RecursionLimitReached), "recursion limit reached"},
      {ProtobufDecodeError::of(DK::UnexpectedEndGroupTag), "unexpected end group tag"},
      {ProtobufDecodeError::text("free text"), "free text"},
  };
  // Renders the description alone, without the prefixes and field contexts that the full
  // PlaybackError text adds.
  for (const auto& c : cases) EXPECT_EQ(c.error.description.display(), c.text);
}

}  // namespace
}  // namespace vv::demo
