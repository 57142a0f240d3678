/*
 * Encodes the protobuf bodies of a demo's commands and messages, each function filling a local
 * ProtoWriter by field number and returning its bytes, with no shared state. Bodies nest from the
 * inside out: a user message's bytes go through user_message_body, and a finished packet payload
 * through packet_body. game_cell splits a coordinate into the cell and offset that entity fields
 * carry.
 */
#include "tests/support/synth_demo/demo_parts.h"

#include <cmath>

#include "tests/support/demo_testkit/proto_writer.h"

namespace vv::synth {

using demo::testkit::ProtoWriter;

std::vector<uint8_t> file_header_body(std::string_view map_name, std::string_view game_directory) {
  ProtoWriter p;
  p.field_string(1, "PBDEMS2").field_string(5, map_name).field_string(6, game_directory);
  return p.bytes();
}

std::vector<uint8_t> server_info_body(std::string_view map_name) {
  ProtoWriter p;
  p.field_varint(1, 47).field_float(13, 1.0f / 64.0f).field_string(15, map_name);
  return p.bytes();
}

std::vector<uint8_t> file_info_body(float seconds, int32_t ticks) {
  ProtoWriter p;
  // The tick count goes in twice, as ticks and as frames: one frame per tick.
  p.field_float(1, seconds).field_int32(2, ticks).field_int32(3, ticks);
  return p.bytes();
}

std::vector<uint8_t> class_info_body(const std::vector<std::pair<int32_t, std::string>>& classes) {
  ProtoWriter info;
  for (const auto& [id, name] : classes) {
    ProtoWriter c;
    c.field_int32(1, id).field_string(2, name).field_string(3, "DT_" + name);
    info.field_message(1, c);
  }
  return info.bytes();
}

std::vector<uint8_t> packet_body(const std::vector<uint8_t>& payload) {
  ProtoWriter p;
  p.field_bytes(3, payload);
  return p.bytes();
}

std::vector<uint8_t> user_message_body(int32_t inner, const std::vector<uint8_t>& data) {
  ProtoWriter p;
  p.field_int32(1, inner).field_bytes(2, data);
  return p.bytes();
}

std::vector<uint8_t> net_tick_body(uint32_t server_tick) {
  ProtoWriter p;
  p.field_varint(1, server_tick);
  return p.bytes();
}

// Floor keeps negative offsets in range: -2000 gives cell 28, offset 48.
GameCell game_cell(float inches) {
  const auto cell = static_cast<int64_t>(std::floor(inches / 512.0f)) + kOriginCell;
  return {cell, inches - static_cast<float>(cell - kOriginCell) * 512.0f};
}

}  // namespace vv::synth
