/*
 * Splits a packet's bit stream into messages and brings each body to whole bytes. A cursor hands
 * out one message per call, and read_packet_message_bytes copies its body; frame_packet_messages
 * instead runs the cursor over the full payload and records where each body lies in the shared
 * buffer. Bodies that start on a byte boundary need no bit shifting, and the framing path leaves
 * them in place.
 */
#include "demo/io/packet_messages.h"

namespace vv::demo {

DemoExpected<std::optional<EmbeddedMessage>> next_packet_message(PacketMessageCursor& c) {
  // With 80 bits in the payload, bit 72 leaves 8 and ends the walk, while bit 71 leaves 9 and
  // reads on.
  if (c.done || c.bit_end <= c.bit_pos || c.bit_end - c.bit_pos <= 8) return std::optional<EmbeddedMessage>{};
  const uint64_t start = c.bit_pos;
  BitReader r(c.payload);
  r.pos = c.bit_pos;
  r.end = c.bit_end;
  auto fail = [&](std::optional<uint32_t> type, DemoError inner) {
    // The cursor has not moved past the bad message, so without this the next call would give the
    // same error again.
    c.done = true;
    return demo_fail(DemoError::packet_message(start, type, std::move(inner)));
  };
  auto type = r.read_ubit_var();
  if (!type) return fail(std::nullopt, std::move(type.error()));
  auto size = r.read_varint_u32_bits();
  if (!size) return fail(*type, std::move(size.error()));
  if (*size > c.limits.max_inner_packet_message)
    return fail(*type, DemoError::limit_exceeded(c.limits.max_inner_packet_message, *size, "inner packet message"));
  // Widened before the multiplication: a 32-bit size times 8 can pass 32 bits.
  const uint64_t bits = uint64_t(*size) * 8;
  if (bits > r.remaining()) return fail(*type, DemoError::unexpected_end(bits, r.remaining()));
  EmbeddedMessage m;
  m.payload = c.payload;
  m.index = c.counter++;
  m.start_bit = start;
  m.body_bit = r.pos;
  m.end_bit = r.pos + bits;
  m.size = *size;
  m.message_type = *type;
  // Steps over the body whether or not the caller reads it.
  c.bit_pos = m.end_bit;
  return m;
}

DemoResult read_packet_message_bytes(const EmbeddedMessage& m, ByteBuffer& out) {
  auto wrap = [&](DemoError inner) {
    return demo_fail(DemoError::packet_message(m.start_bit, m.message_type, std::move(inner)));
  };
  out.clear();
  if (m.size > SIZE_MAX || !out.reserve(static_cast<size_t>(m.size)))
    return wrap(DemoError::reserve(m.size, "inner packet message"));
  const uint64_t b = m.body_bit;
  const uint64_t payload_bits = uint64_t(m.payload.size()) * 8;
  // For example, body_bit 24 and size 5 give offset 3, provided the payload has at least 8 bytes.
  // The assign stays within the room reserved above.
  if (const auto start = packet_message_body_offset(m)) {
    out.assign(m.payload.subspan(*start, static_cast<size_t>(m.size)));
    return {};
  }
  out.resize_uninitialized(static_cast<size_t>(m.size));
  // A failed read leaves zeros; a good one overwrites every byte.
  auto zeroed = [&] {
    if (m.size) std::memset(out.data(), 0, static_cast<size_t>(m.size));
  };
  if (b > payload_bits) {
    zeroed();
    return wrap(DemoError::unexpected_end(b, payload_bits));
  }
  const uint64_t r = payload_bits - b;
  // Compared in whole bytes, as m.size * 8 could overflow; the error's bit count saturates from
  // 2^61 bytes for the same reason.
  if (r / 8 < m.size) {
    zeroed();
    uint64_t needed = m.size >= (uint64_t(1) << 61) ? ~uint64_t(0) : m.size * 8;
    return wrap(DemoError::unexpected_end(needed, r));
  }
  BitReader reader(m.payload);
  reader.pos = b;
  reader.copy_bytes_unchecked(out.data(), static_cast<size_t>(m.size));
  return {};
}

// The payload must lie within the buffer's current size, since copied bodies are appended from
// there and would otherwise overwrite it.
bool frame_packet_messages(ByteBuffer& buffer, size_t payload_offset, size_t payload_size, const DecodeLimits& limits,
                           std::vector<FramedMessage>& out, std::optional<DemoError>& error) {
  // Both lengths are kept so that a failure drops only what this call added.
  const size_t kept = buffer.size();
  const size_t first = out.size();
  error.reset();
  // Copied bodies take at most the payload's size: with that room up front the payload stays put.
  if (payload_size > SIZE_MAX - kept || !buffer.reserve(kept + payload_size)) return false;
  const std::span<const uint8_t> payload(buffer.data() + payload_offset, payload_size);
  const uint64_t payload_bits = uint64_t(payload_size) * 8;
  PacketMessageCursor cursor(payload, limits);
  for (;;) {
    auto next = next_packet_message(cursor);
    if (!next) {
      // A framing error still returns true: the messages before it stay in `out` for the caller to
      // handle first.
      error = std::move(next.error());
      return true;
    }
    if (!*next) return true;
    const EmbeddedMessage& m = **next;
    FramedMessage f;
    f.message_type = m.message_type;
    f.size = static_cast<uint32_t>(m.size);
    if (const auto start = packet_message_body_offset(m)) {
      f.offset = payload_offset + *start;
    } else {
      // As read_packet_message_bytes, which could only fail here on bodies past the payload.
      const size_t at = buffer.size();
      // resize_uninitialized clamps to the capacity without reporting it, so the last test must
      // prove that the body fits the room left.
      if (m.body_bit > payload_bits || (payload_bits - m.body_bit) / 8 < m.size || m.size > kept + payload_size - at) {
        out.resize(first);
        buffer.resize_uninitialized(kept);
        return false;
      }
      buffer.resize_uninitialized(at + static_cast<size_t>(m.size));
      BitReader reader(payload);
      reader.pos = m.body_bit;
      reader.copy_bytes_unchecked(buffer.data() + at, static_cast<size_t>(m.size));
      // An offset, unlike a pointer, stays valid if the buffer later grows and moves.
      f.offset = at;
    }
    out.push_back(f);
  }
}

MessageContext new_message_context(float tick_interval, const DecodeLimits& limits) {
  MessageContext ctx;
  // Sets capacity only; scratch stays empty.
  ctx.scratch.reserve(512);
  ctx.limits = limits;
  ctx.tick_interval = tick_interval;
  return ctx;
}

}  // namespace vv::demo
