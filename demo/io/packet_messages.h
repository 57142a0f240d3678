#pragma once
// Framing of the network messages laid end to end in a packet's bit stream, and the decoding
// context that message and entity decoding share.
#include <cstdint>
#include <span>
#include <vector>

#include "demo/errors/demo_error.h"
#include "demo/io/bitreader.h"
#include "demo/io/byte_buffer.h"

namespace vv::demo {

struct EmbeddedMessage {
  std::span<const uint8_t> payload;
  uint64_t index = 0;
  uint64_t start_bit = 0;
  uint64_t body_bit = 0;
  uint64_t end_bit = 0;
  uint64_t size = 0;  // bytes
  uint32_t message_type = 0;
};

struct PacketMessageCursor {
  std::span<const uint8_t> payload;
  uint64_t bit_pos = 0;
  uint64_t bit_end = 0;
  uint64_t counter = 0;
  DecodeLimits limits;
  bool done = false;

  PacketMessageCursor() = default;
  PacketMessageCursor(std::span<const uint8_t> p, const DecodeLimits& l)
      : payload(p), bit_pos(0), bit_end(uint64_t(p.size()) * 8), limits(l) {}
};

// Nothing at the end (at most 8 padding bits left), the next message, or a `PacketMessage` error.
DemoExpected<std::optional<EmbeddedMessage>> next_packet_message(PacketMessageCursor& cursor);

// Copies one message body out of its payload into `out` (exactly `size` bytes).
DemoResult read_packet_message_bytes(const EmbeddedMessage& message, ByteBuffer& out);

struct MessageContext {
  std::vector<uint8_t> scratch;
  DecodeLimits limits;
  float tick_interval = 1.0f / 30.0f;
  // Every entity path and value through the checked reads; the fast paths are compared with it.
  bool checked_only = false;
};

MessageContext new_message_context(float tick_interval, const DecodeLimits& limits);

}  // namespace vv::demo
