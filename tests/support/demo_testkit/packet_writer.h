#pragma once
// Packet payloads of embedded messages, each starting at any bit.
#include <cstdint>
#include <span>
#include <vector>

#include "tests/support/demo_testkit/bit_writer.h"

namespace vv::demo::testkit {

class PacketWriter {
 public:
  // Raw filler bits (read by the framing as the next message header: for damaged payloads).
  PacketWriter& pad_bits(uint32_t n);
  // Type, size and body; returns the message's start bit.
  uint64_t message(uint32_t type, std::span<const uint8_t> body);
  // A header announcing `size` bytes followed by only the given body bytes.
  uint64_t message_with_size(uint32_t type, uint32_t size, std::span<const uint8_t> body);
  BitWriter& bits() { return w_; }
  std::vector<uint8_t> finish() const { return w_.bytes(); }

 private:
  BitWriter w_;
};

}  // namespace vv::demo::testkit
