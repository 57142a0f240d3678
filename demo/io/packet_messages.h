#pragma once
// Framing of the network messages laid end to end in a packet's bit stream, and the decoding
// context that message and entity decoding share.
#include <cstdint>
#include <optional>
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

// Where the body starts in its payload (bytes) when it lies there whole on a byte boundary;
// otherwise it must be copied out (read_packet_message_bytes).
inline std::optional<size_t> packet_message_body_offset(const EmbeddedMessage& m) {
  const uint64_t start = m.body_bit >> 3;
  const size_t n = m.payload.size();
  if ((m.body_bit & 7) == 0 && start <= n && m.size <= n - start) return static_cast<size_t>(start);
  return std::nullopt;
}

// A message framed before its dispatch: its type, and its body at `offset` in the buffer that
// holds the payload.
struct FramedMessage {
  uint32_t message_type = 0;
  uint32_t size = 0;
  size_t offset = 0;
  // What was read from the body ahead of its dispatch, in place of reading it there: nothing,
  // a user message's type and bytes, or packet entities' two counts and bytes. The bytes lie
  // at `read_offset` in the same buffer; `read_bytes` false when the body has none.
  enum class Read : uint8_t { Nothing, UserMessage, PacketEntities };
  Read read = Read::Nothing;
  bool read_bytes = false;
  int32_t read_first = 0;
  int32_t read_second = 0;
  uint32_t read_size = 0;
  size_t read_offset = 0;
};

// A packet's messages framed in order; `error` is the framing error after the last of them,
// to be given (moved out) once they are handled.
struct FramedPacket {
  std::span<const FramedMessage> messages;
  const uint8_t* bodies = nullptr;  // the buffer the offsets are in
  DemoError* error = nullptr;
};

// Frames the messages of the payload at `payload_offset` in `buffer` as next_packet_message
// does, into `out` (appended) with their bodies: where they start on a byte boundary, in place;
// otherwise copied to the end of `buffer`. A framing error is returned after the messages
// before it; false (and `out` and `buffer` as they were) when a body cannot be copied.
bool frame_packet_messages(ByteBuffer& buffer, size_t payload_offset, size_t payload_size, const DecodeLimits& limits,
                           std::vector<FramedMessage>& out, std::optional<DemoError>& error);

struct MessageContext {
  std::vector<uint8_t> scratch;
  DecodeLimits limits;
  float tick_interval = 1.0f / 30.0f;
  // Every entity path and value through the checked reads; the fast paths are compared with it.
  bool checked_only = false;
};

MessageContext new_message_context(float tick_interval, const DecodeLimits& limits);

}  // namespace vv::demo
