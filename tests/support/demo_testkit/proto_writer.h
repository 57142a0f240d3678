#pragma once
// Protobuf writer for test inputs, able to write malformed forms too.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace vv::demo::testkit {

class ProtoWriter {
 public:
  // Any key, including wire types 6 and 7 and field 0.
  ProtoWriter& key(uint32_t number, uint32_t wire);
  ProtoWriter& raw_key(uint64_t key_value);
  ProtoWriter& varint(uint64_t v);
  // The value spread over `n` bytes (over-long when n exceeds the shortest form).
  ProtoWriter& varint_padded(uint64_t v, size_t n);
  ProtoWriter& raw(std::span<const uint8_t> b);
  ProtoWriter& raw(std::initializer_list<uint8_t> b);

  ProtoWriter& field_varint(uint32_t number, uint64_t v);
  ProtoWriter& field_int32(uint32_t number, int32_t v);  // sign-extended as protobuf does
  ProtoWriter& field_zigzag(uint32_t number, int64_t v);
  ProtoWriter& field_fixed32(uint32_t number, uint32_t v);
  ProtoWriter& field_float(uint32_t number, float v);
  ProtoWriter& field_fixed64(uint32_t number, uint64_t v);
  ProtoWriter& field_bytes(uint32_t number, std::span<const uint8_t> b);
  ProtoWriter& field_string(uint32_t number, std::string_view s);  // any bytes, valid or not
  ProtoWriter& field_message(uint32_t number, const ProtoWriter& m);
  ProtoWriter& packed_varints(uint32_t number, std::initializer_list<uint64_t> values);
  ProtoWriter& start_group(uint32_t number);
  ProtoWriter& end_group(uint32_t number);

  const std::vector<uint8_t>& bytes() const { return out_; }
  std::span<const uint8_t> span() const { return out_; }

 private:
  std::vector<uint8_t> out_;
};

}  // namespace vv::demo::testkit
