/*
 * Appends protobuf wire bytes to one growing buffer through chained calls. Field methods write a
 * key and then a payload, and length-delimited ones put the byte count between them. Nested
 * messages and packed lists are therefore built in a separate writer first, since their size must
 * be known up front. Field numbers, wire types and group pairing are not checked.
 */
#include "tests/support/demo_testkit/proto_writer.h"

#include <cstring>

namespace vv::demo::testkit {

ProtoWriter& ProtoWriter::raw_key(uint64_t k) { return varint(k); }
ProtoWriter& ProtoWriter::key(uint32_t number, uint32_t wire) { return varint((uint64_t(number) << 3) | wire); }

ProtoWriter& ProtoWriter::varint(uint64_t v) {
  // The loop body runs before the test so that 0 still writes one byte. 300 becomes AC 02.
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    out_.push_back(b | (v ? 0x80 : 0));
  } while (v);
  return *this;
}

ProtoWriter& ProtoWriter::varint_padded(uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = v & 0x7F;
    v >>= 7;
    // Every byte but the last carries the continuation bit, even when the rest is zero: 1 over
    // three bytes is 81 80 00. Bits that do not fit in n bytes are dropped.
    out_.push_back(b | (i + 1 < n ? 0x80 : 0));
  }
  return *this;
}

ProtoWriter& ProtoWriter::raw(std::span<const uint8_t> b) {
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}
ProtoWriter& ProtoWriter::raw(std::initializer_list<uint8_t> b) {
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}

ProtoWriter& ProtoWriter::field_varint(uint32_t n, uint64_t v) { return key(n, 0).varint(v); }
ProtoWriter& ProtoWriter::field_int32(uint32_t n, int32_t v) {
  // Widening to 64 bits first makes a negative number take ten bytes: -1 is nine FF bytes and then
  // 01.
  return key(n, 0).varint(static_cast<uint64_t>(static_cast<int64_t>(v)));
}
ProtoWriter& ProtoWriter::field_zigzag(uint32_t n, int64_t v) {
  return key(n, 0).varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
ProtoWriter& ProtoWriter::field_fixed32(uint32_t n, uint32_t v) {
  key(n, 5);
  for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(v >> (8 * i)));
  return *this;
}
ProtoWriter& ProtoWriter::field_float(uint32_t n, float f) {
  uint32_t v;
  // Copies the bit pattern rather than converting the number: 1.0f becomes 3F800000, stored lowest
  // byte first.
  std::memcpy(&v, &f, 4);
  return field_fixed32(n, v);
}
ProtoWriter& ProtoWriter::field_fixed64(uint32_t n, uint64_t v) {
  key(n, 1);
  for (int i = 0; i < 8; ++i) out_.push_back(uint8_t(v >> (8 * i)));
  return *this;
}
ProtoWriter& ProtoWriter::field_bytes(uint32_t n, std::span<const uint8_t> b) {
  key(n, 2).varint(b.size());
  return raw(b);
}
ProtoWriter& ProtoWriter::field_string(uint32_t n, std::string_view s) {
  return field_bytes(n, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}
ProtoWriter& ProtoWriter::field_message(uint32_t n, const ProtoWriter& m) { return field_bytes(n, m.bytes()); }
ProtoWriter& ProtoWriter::packed_varints(uint32_t n, std::initializer_list<uint64_t> values) {
  ProtoWriter inner;
  for (uint64_t v : values) inner.varint(v);
  return field_message(n, inner);
}
ProtoWriter& ProtoWriter::start_group(uint32_t n) { return key(n, 3); }
ProtoWriter& ProtoWriter::end_group(uint32_t n) { return key(n, 4); }

}  // namespace vv::demo::testkit
