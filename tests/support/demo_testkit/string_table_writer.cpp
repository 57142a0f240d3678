/*
 * Appends table entries to one bit stream and wraps that stream in the protobuf body of a create
 * or an update message. The settings given at construction decide how entry stores values and are
 * repeated in the create body, so the two agree. The count and the stream are never reset, so a
 * message carries every entry added so far.
 */
#include "tests/support/demo_testkit/string_table_writer.h"

#include "tests/support/demo_testkit/demo_builder.h"
#include "tests/support/demo_testkit/proto_writer.h"

namespace vv::demo::testkit {

StringTableWriter& StringTableWriter::entry(const EntrySpec& e) {
  ++count_;
  if (e.delta) {
    w_.bit(false).varint_u32(*e.delta);
  } else {
    w_.bit(true);
  }
  w_.bit(e.key.has_value());
  if (e.key) {
    w_.bit(e.history.has_value());
    // Five bits each: position and prefix length both have to stay below 32.
    if (e.history) w_.bits(e.history->first, 5).bits(e.history->second, 5);
    w_.cstring(*e.key);
  }
  w_.bit(e.value.has_value());
  if (e.value) {
    if (settings_.user_data_fixed_size) {
      // The announced bit count, least significant bits of the bytes first.
      // A negative count writes nothing (the reader rejects it before reading).
      const uint64_t nbits = settings_.user_data_size_bits < 0 ? 0 : static_cast<uint64_t>(settings_.user_data_size_bits);
      for (uint64_t i = 0; i < nbits; ++i) {
        size_t byte = static_cast<size_t>(i / 8);
        // Bits past the end of the value are written as 0: a one-byte value with 12 announced bits
        // ends in four zeros.
        w_.bit(byte < e.value->size() && ((*e.value)[byte] >> (i % 8) & 1));
      }
    } else {
      std::vector<uint8_t> stored = e.compress_value ? snappy_compress(*e.value) : *e.value;
      if (settings_.flags & 1) w_.bit(e.compress_value);
      // The size is that of the stored bytes, after compression. An override changes the announced
      // number alone; the stored bytes still follow in full.
      uint32_t size = e.size_override.value_or(static_cast<uint32_t>(stored.size()));
      if (settings_.using_varint_bitcounts)
        w_.ubit_var(size);
      else
        w_.bits(size, 17);
      w_.raw_bytes(stored);
    }
  }
  return *this;
}

StringTableWriter& StringTableWriter::add(std::string key, std::optional<std::vector<uint8_t>> value) {
  EntrySpec e;
  e.key = std::move(key);
  e.value = std::move(value);
  return entry(e);
}

std::vector<uint8_t> StringTableWriter::create_message(const std::string& name, bool compress) const {
  ProtoWriter p;
  p.field_string(1, name).field_int32(2, count_);
  if (settings_.user_data_fixed_size) p.field_varint(3, 1);
  p.field_int32(4, settings_.user_data_size).field_int32(5, settings_.user_data_size_bits);
  p.field_int32(6, settings_.flags);
  auto data = string_data();
  if (compress) {
    // Field 8 holds the size before compression.
    p.field_bytes(7, snappy_compress(data)).field_varint(8, data.size()).field_varint(9, 1);
  } else {
    p.field_bytes(7, data);
  }
  if (settings_.using_varint_bitcounts) p.field_varint(10, 1);
  return p.bytes();
}

std::vector<uint8_t> StringTableWriter::update_message(int32_t table_id) const {
  ProtoWriter p;
  p.field_int32(1, table_id).field_int32(2, count_).field_bytes(3, string_data());
  return p.bytes();
}

}  // namespace vv::demo::testkit
