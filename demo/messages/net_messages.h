#pragma once
// Embedded network messages decoded by the playback layer itself. Bytes and texts are views into
// the message body, valid while it is.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/core/protobuf_wire.h"

namespace vv::demo {

enum NetMessageType : uint32_t {
  net_Tick = 4,
  svc_ServerInfo = 40,
  svc_CreateStringTable = 44,
  svc_UpdateStringTable = 45,
  svc_PacketEntities = 55,
  svc_UserMessage = 72,
  GE_Source1LegacyGameEventList = 205,
  GE_Source1LegacyGameEvent = 207,
};

// The server's tick of the packet that carries it (CNETMsg_Tick).
struct CNetMsgTick {
  std::optional<uint32_t> tick;
};

struct CsvcMsgServerInfo {
  std::optional<float> tick_interval;
};

struct CsvcMsgCreateStringTable {
  std::optional<std::string_view> name;
  std::optional<int32_t> num_entries;
  std::optional<bool> user_data_fixed_size;
  std::optional<int32_t> user_data_size;
  std::optional<int32_t> user_data_size_bits;
  std::optional<int32_t> flags;
  std::optional<std::span<const uint8_t>> string_data;
  std::optional<bool> data_compressed;
  std::optional<bool> using_varint_bitcounts;
};

struct CsvcMsgUpdateStringTable {
  std::optional<int32_t> table_id;
  std::optional<int32_t> num_changed_entries;
  std::optional<std::span<const uint8_t>> string_data;
};

struct CsvcMsgPacketEntities {
  std::optional<int32_t> updated_entries;
  std::optional<std::span<const uint8_t>> entity_data;
  std::optional<int32_t> has_pvs_vis_bits_deprecated;
};

struct CsvcMsgUserMessage {
  std::optional<int32_t> msg_type;
  std::optional<std::span<const uint8_t>> msg_data;
};

struct CMsgSource1LegacyGameEventList {
  struct KeyT {
    std::optional<std::string_view> name;
  };
  struct DescriptorT {
    std::optional<int32_t> eventid;
    std::optional<std::string_view> name;
    std::vector<KeyT> keys;
  };
  std::vector<DescriptorT> descriptors;
};

struct CMsgSource1LegacyGameEvent {
  struct KeyT {
    std::optional<std::string_view> val_string;
    std::optional<float> val_float;
    std::optional<int32_t> val_long;
    std::optional<int32_t> val_short;
    std::optional<int32_t> val_byte;
    std::optional<bool> val_bool;
    std::optional<uint64_t> val_uint64;
  };
  std::optional<int32_t> eventid;
  std::vector<KeyT> keys;
};

proto::ProtoResult<CNetMsgTick> decode_net_tick(std::span<const uint8_t> body);
proto::ProtoResult<CsvcMsgServerInfo> decode_server_info(std::span<const uint8_t> body);
proto::ProtoResult<CsvcMsgCreateStringTable> decode_create_string_table(std::span<const uint8_t> body);
proto::ProtoResult<CsvcMsgUpdateStringTable> decode_update_string_table(std::span<const uint8_t> body);
proto::ProtoResult<CsvcMsgPacketEntities> decode_packet_entities_message(std::span<const uint8_t> body);
// The same through the message schema alone (the plain form reads the common shape directly).
proto::ProtoResult<CsvcMsgPacketEntities> decode_packet_entities_message_schema(std::span<const uint8_t> body);
proto::ProtoResult<CsvcMsgUserMessage> decode_user_message(std::span<const uint8_t> body);
// The same through the message schema alone (decode_user_message reads the common shape
// directly); for comparing the two.
proto::ProtoResult<CsvcMsgUserMessage> decode_user_message_schema(std::span<const uint8_t> body);
// The common shape alone (msg_type and msg_data, in any order or repetition) into `out`, which
// starts empty; false for anything else, which only the schema decodes (or rejects).
bool read_common_user_message(std::span<const uint8_t> body, CsvcMsgUserMessage& out);
// The usual body alone: msg_type, then msg_data, once each and each length in one or two bytes;
// false for any other body (read_common_user_message reads the rest of the common shape).
[[gnu::always_inline]] inline bool read_usual_user_message(std::span<const uint8_t> body, int32_t& type,
                                                           std::span<const uint8_t>& data) {
  const uint8_t* p = body.data();
  const uint8_t* const end = p + body.size();
  const auto short_varint = [&](uint64_t& v) {
    if (p != end && *p < 0x80) {
      v = *p++;
      return true;
    }
    if (end - p >= 2 && p[1] < 0x80) {
      v = (p[0] & 0x7Fu) | uint64_t{p[1]} << 7;
      p += 2;
      return true;
    }
    return false;
  };
  uint64_t t = 0, n = 0;
  if (p == end || *p != (1 << 3 | 0)) return false;
  ++p;
  if (!short_varint(t) || p == end || *p != (2 << 3 | 2)) return false;
  ++p;
  if (!short_varint(n) || n != static_cast<uint64_t>(end - p)) return false;
  type = static_cast<int32_t>(t);
  data = std::span<const uint8_t>(p, static_cast<size_t>(n));
  return true;
}
proto::ProtoResult<CMsgSource1LegacyGameEventList> decode_game_event_list(std::span<const uint8_t> body);
proto::ProtoResult<CMsgSource1LegacyGameEvent> decode_game_event(std::span<const uint8_t> body);

}  // namespace vv::demo
