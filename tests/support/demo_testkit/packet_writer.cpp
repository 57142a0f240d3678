/*
 * Appends messages to one bit stream as type, size and body, and reports the bit where each starts
 * so that tests can refer to it.
 */
#include "tests/support/demo_testkit/packet_writer.h"

namespace vv::demo::testkit {

PacketWriter& PacketWriter::pad_bits(uint32_t n) {
  w_.bits(0, n);
  return *this;
}

uint64_t PacketWriter::message(uint32_t type, std::span<const uint8_t> body) {
  return message_with_size(type, static_cast<uint32_t>(body.size()), body);
}

uint64_t PacketWriter::message_with_size(uint32_t type, uint32_t size, std::span<const uint8_t> body) {
  const uint64_t start = w_.bit_count();
  w_.ubit_var(type).varint_u32(size).raw_bytes(body);
  return start;
}

}  // namespace vv::demo::testkit
