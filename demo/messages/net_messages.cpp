/*
 * Decodes network messages into records that keep only a chosen part of their fields. Each message
 * has a constexpr field list wrapped in a schema, where an entry either binds a record member or
 * is a skip that names a field without storing it, and decode_message runs the schema over the
 * bytes. User messages and packet entities first try a short hand-written loop over the raw keys.
 * When that loop meets something it does not handle, its result is discarded and the schema
 * decodes the same bytes again from the start, so unusual input and errors are settled there.
 */
#include "demo/messages/net_messages.h"

namespace vv::demo {

using namespace vv::proto;

namespace {

// Nested schemas must be defined before the list that refers to them: this one serves the session
// configuration, which in turn serves the server info. Dropped is the record type where no value
// is kept.
constexpr FieldSpec kQuantizedFloatAliasFields[] = {
    skip(1, "name", Kind::String),        skip(2, "bit_count", Kind::UInt32),
    skip(3, "encode_flags", Kind::UInt32), skip(4, "min_value", Kind::Float),
    skip(5, "max_value", Kind::Float),     skip(6, "validate", Kind::Bool),
};
constexpr RecordSchema<Dropped> kQuantizedFloatAlias{"QuantizedFloatEncoderAliasT", kQuantizedFloatAliasFields};

constexpr FieldSpec kSessionConfigFields[] = {
    skip(1, "is_multiplayer", Kind::Bool),
    skip(2, "is_loadsavegame", Kind::Bool),
    skip(3, "is_background_map", Kind::Bool),
    skip(4, "is_headless", Kind::Bool),
    skip(5, "min_client_limit", Kind::UInt32),
    skip(6, "max_client_limit", Kind::UInt32),
    skip(7, "max_clients", Kind::UInt32),
    skip(8, "tick_interval", Kind::Float),
    skip(9, "hostname", Kind::String),
    skip(10, "savegamename", Kind::String),
    skip(11, "s1_mapname", Kind::String),
    skip(12, "gamemode", Kind::String),
    skip(13, "server_ip_address", Kind::String),
    skip(14, "data", Kind::Bytes),
    skip(15, "is_localonly", Kind::Bool),
    skip(16, "is_transition", Kind::Bool),
    skip(17, "previouslevel", Kind::String),
    skip(18, "landmarkname", Kind::String),
    skip(19, "no_steam_server", Kind::Bool),
    skip_message(20, "quantized_float_encoder_aliases", kQuantizedFloatAlias, true),
    skip(21, "max_coord", Kind::Float),
};
constexpr RecordSchema<Dropped> kSessionConfig{"CsvcMsgGameSessionConfiguration", kSessionConfigFields};

// Only the tick is stored. To keep another value, give the record a member and replace its skip
// with a field entry of the same number and kind.
constexpr FieldSpec kNetTickFields[] = {
    field<Kind::UInt32, &CNetMsgTick::tick>(1, "tick"),
    skip(4, "host_computationtime", Kind::UInt32),
    skip(5, "host_computationtime_std_deviation", Kind::UInt32),
    skip(7, "legacy_host_loss", Kind::UInt32),
    skip(8, "host_unfiltered_frametime", Kind::UInt32),
    skip(9, "hltv_replay_flags", Kind::UInt32),
    skip(10, "expected_long_tick", Kind::UInt32),
    skip(11, "expected_long_tick_reason", Kind::String),
    skip(12, "host_frame_dropped_pct_x10", Kind::UInt32),
    skip(13, "host_frame_irregular_arrival_pct_x10", Kind::UInt32),
};
constexpr RecordSchema<CNetMsgTick> kNetTick{"CNETMsg_Tick", kNetTickFields};

// The stored tick_interval is field 13 of this message. The nested session configuration has a
// field of the same name, but that one is skipped and cannot overwrite it.
constexpr FieldSpec kServerInfoFields[] = {
    skip(1, "protocol", Kind::UInt32),
    skip(2, "server_count", Kind::UInt32),
    skip(3, "is_dedicated", Kind::Bool),
    skip(4, "is_hltv", Kind::Bool),
    skip(6, "c_os", Kind::UInt32),
    skip(10, "max_clients", Kind::UInt32),
    skip(11, "max_classes", Kind::UInt32),
    skip(12, "player_slot", Kind::UInt32),
    field<Kind::Float, &CsvcMsgServerInfo::tick_interval>(13, "tick_interval"),
    skip(14, "game_dir", Kind::String),
    skip(15, "map_name", Kind::String),
    skip(16, "sky_name", Kind::String),
    skip(17, "host_name", Kind::String),
    skip(18, "addon_name", Kind::String),
    skip_message(19, "game_session_config", kSessionConfig),
    skip(20, "game_session_manifest", Kind::Bytes),
};
constexpr RecordSchema<CsvcMsgServerInfo> kServerInfo{"CsvcMsgServerInfo", kServerInfoFields};

using C = CsvcMsgCreateStringTable;
// data_compressed is kept while uncompressed_size is skipped, so code that unpacks string_data has
// to learn the size from somewhere other than this record.
constexpr FieldSpec kCreateFields[] = {
    field<Kind::String, &C::name>(1, "name"),
    field<Kind::Int32, &C::num_entries>(2, "num_entries"),
    field<Kind::Bool, &C::user_data_fixed_size>(3, "user_data_fixed_size"),
    field<Kind::Int32, &C::user_data_size>(4, "user_data_size"),
    field<Kind::Int32, &C::user_data_size_bits>(5, "user_data_size_bits"),
    field<Kind::Int32, &C::flags>(6, "flags"),
    field<Kind::Bytes, &C::string_data>(7, "string_data"),
    skip(8, "uncompressed_size", Kind::Int32),
    field<Kind::Bool, &C::data_compressed>(9, "data_compressed"),
    field<Kind::Bool, &C::using_varint_bitcounts>(10, "using_varint_bitcounts"),
};
constexpr RecordSchema<C> kCreate{"CsvcMsgCreateStringTable", kCreateFields};

using U = CsvcMsgUpdateStringTable;
// An update lists none of the format flags in kCreateFields, so whoever applies it must remember
// them from the create message for that table.
constexpr FieldSpec kUpdateFields[] = {
    field<Kind::Int32, &U::table_id>(1, "table_id"),
    field<Kind::Int32, &U::num_changed_entries>(2, "num_changed_entries"),
    field<Kind::Bytes, &U::string_data>(3, "string_data"),
};
constexpr RecordSchema<U> kUpdate{"CsvcMsgUpdateStringTable", kUpdateFields};

constexpr FieldSpec kAlternateBaselineFields[] = {
    skip(1, "entity_index", Kind::Int32),
    skip(2, "baseline_index", Kind::Int32),
};
constexpr RecordSchema<Dropped> kAlternateBaseline{"AlternateBaselineT", kAlternateBaselineFields};
constexpr FieldSpec kNonTransmittedFields[] = {
    skip(1, "header_count", Kind::Int32),
    skip(2, "data", Kind::Bytes),
};
constexpr RecordSchema<Dropped> kNonTransmitted{"NonTransmittedEntitiesT", kNonTransmittedFields};
constexpr FieldSpec kOutofpvsFields[] = {
    skip(1, "count", Kind::Int32),
    skip(2, "data", Kind::Bytes),
};
constexpr RecordSchema<Dropped> kOutofpvs{"OutofpvsEntityUpdatesT", kOutofpvsFields};

using E = CsvcMsgPacketEntities;
// common_packet_entities repeats part of this list by hand. A change to the number, kind or
// storing of a field has to be made there too, or the result will depend on which path read the
// message.
constexpr FieldSpec kPacketEntitiesFields[] = {
    skip(1, "max_entries", Kind::Int32),
    field<Kind::Int32, &E::updated_entries>(2, "updated_entries"),
    skip(3, "legacy_is_delta", Kind::Bool),
    skip(4, "update_baseline", Kind::Bool),
    skip(5, "baseline", Kind::Int32),
    skip(6, "delta_from", Kind::Int32),
    field<Kind::Bytes, &E::entity_data>(7, "entity_data"),
    skip(8, "pending_full_frame", Kind::Bool),
    skip(9, "active_spawngroup_handle", Kind::UInt32),
    skip(10, "max_spawngroup_creationsequence", Kind::UInt32),
    skip(11, "last_cmd_number_executed", Kind::UInt32),
    skip(12, "server_tick", Kind::UInt32),
    skip(13, "serialized_entities", Kind::Bytes),
    skip_message(15, "alternate_baselines", kAlternateBaseline, true),
    field<Kind::Int32, &E::has_pvs_vis_bits_deprecated>(16, "has_pvs_vis_bits_deprecated"),
    skip(17, "last_cmd_number_recv_delta", Kind::SInt32),
    skip_message(19, "non_transmitted_entities", kNonTransmitted),
    skip(20, "cq_starved_command_ticks", Kind::UInt32),
    skip(21, "cq_discarded_command_ticks", Kind::UInt32),
    skip(22, "cmd_recv_status", Kind::SInt32, true),
    skip_message(23, "outofpvs_entity_updates", kOutofpvs),
    skip(999, "dev_padding", Kind::Bytes),
};
constexpr RecordSchema<E> kPacketEntities{"CsvcMsgPacketEntities", kPacketEntitiesFields};

using M = CsvcMsgUserMessage;
constexpr FieldSpec kUserMessageFields[] = {
    field<Kind::Int32, &M::msg_type>(1, "msg_type"),
    field<Kind::Bytes, &M::msg_data>(2, "msg_data"),
    skip(3, "passthrough", Kind::Int32),
};
constexpr RecordSchema<M> kUserMessage{"CsvcMsgUserMessage", kUserMessageFields};

using L = CMsgSource1LegacyGameEventList;
constexpr FieldSpec kDescriptorKeyFields[] = {
    skip(1, "type", Kind::Int32),
    field<Kind::String, &L::KeyT::name>(2, "name"),
};
constexpr RecordSchema<L::KeyT> kDescriptorKey{"KeyT", kDescriptorKeyFields};
constexpr FieldSpec kDescriptorFields[] = {
    field<Kind::Int32, &L::DescriptorT::eventid>(1, "eventid"),
    field<Kind::String, &L::DescriptorT::name>(2, "name"),
    message<&L::DescriptorT::keys>(3, "keys", kDescriptorKey),
};
constexpr RecordSchema<L::DescriptorT> kDescriptor{"DescriptorT", kDescriptorFields};
// Three levels deep: the list holds descriptors, and each descriptor holds its keys. Only names
// and event ids are stored on the way down.
constexpr FieldSpec kEventListFields[] = {
    message<&L::descriptors>(1, "descriptors", kDescriptor),
};
constexpr RecordSchema<L> kEventList{"CMsgSource1LegacyGameEventList", kEventListFields};

using G = CMsgSource1LegacyGameEvent;
// The type field is skipped, so the record does not say which val_ member was meant. Short and
// byte values are read as Int32, so their narrower range is not enforced by the kind.
constexpr FieldSpec kEventKeyFields[] = {
    skip(1, "type", Kind::Int32),
    field<Kind::String, &G::KeyT::val_string>(2, "val_string"),
    field<Kind::Float, &G::KeyT::val_float>(3, "val_float"),
    field<Kind::Int32, &G::KeyT::val_long>(4, "val_long"),
    field<Kind::Int32, &G::KeyT::val_short>(5, "val_short"),
    field<Kind::Int32, &G::KeyT::val_byte>(6, "val_byte"),
    field<Kind::Bool, &G::KeyT::val_bool>(7, "val_bool"),
    field<Kind::UInt64, &G::KeyT::val_uint64>(8, "val_uint64"),
};
constexpr RecordSchema<G::KeyT> kEventKey{"KeyT", kEventKeyFields};
// The event's own name is skipped and its keys have none; names are stored only by the descriptor
// list, under an eventid.
constexpr FieldSpec kEventFields[] = {
    skip(1, "event_name", Kind::String),
    field<Kind::Int32, &G::eventid>(2, "eventid"),
    message<&G::keys>(3, "keys", kEventKey),
    skip(4, "server_tick", Kind::Int32),
    skip(5, "passthrough", Kind::Int32),
};
constexpr RecordSchema<G> kEvent{"CMsgSource1LegacyGameEvent", kEventFields};

}  // namespace

ProtoResult<CNetMsgTick> decode_net_tick(std::span<const uint8_t> b) { return decode_message(kNetTick, b); }
ProtoResult<CsvcMsgServerInfo> decode_server_info(std::span<const uint8_t> b) { return decode_message(kServerInfo, b); }
ProtoResult<CsvcMsgCreateStringTable> decode_create_string_table(std::span<const uint8_t> b) {
  return decode_message(kCreate, b);
}
ProtoResult<CsvcMsgUpdateStringTable> decode_update_string_table(std::span<const uint8_t> b) {
  return decode_message(kUpdate, b);
}
// The full path, complete in itself: it is the fallback of decode_packet_entities_message and can
// also be called directly.
ProtoResult<CsvcMsgPacketEntities> decode_packet_entities_message_schema(std::span<const uint8_t> b) {
  return decode_message(kPacketEntities, b);
}
ProtoResult<CsvcMsgUserMessage> decode_user_message_schema(std::span<const uint8_t> b) {
  return decode_message(kUserMessage, b);
}

namespace {

// An int32 field's varint: its low 32 bits, signed.
int32_t int32_field(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Packet entities with their varint fields and the bytes of entity_data and
// serialized_entities; nested messages and packed lists are left to the schema.
std::optional<CsvcMsgPacketEntities> common_packet_entities(std::span<const uint8_t> b) {
  // Bit n stands for field n, and the set bits are the varint kinds (Int32, UInt32, Bool, SInt32)
  // of kPacketEntitiesFields. Bit 0 is clear, so the invalid field number 0 is refused.
  constexpr uint32_t kVarintFields = 1u << 1 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 8 | 1u << 9 |
                                     1u << 10 | 1u << 11 | 1u << 12 | 1u << 16 | 1u << 17 | 1u << 20 | 1u << 21 |
                                     1u << 22;
  CsvcMsgPacketEntities m;
  Reader r(b);
  while (!r.at_end()) {
    uint64_t key = 0, v = 0;
    std::span<const uint8_t> data;
    // Truncated input is not reported from here; the empty result sends the caller to the schema,
    // which supplies the status.
    if (!r.try_varint(key)) return std::nullopt;
    // Kept in 64 bits so that a huge key cannot shrink into a small, valid-looking field number.
    const uint64_t field = key >> 3;
    // The bound must come before the shift, because shifting a 32-bit mask by 32 or more is
    // undefined and field numbers such as 999 do occur. Key 16, for example, gives wire type 0 and
    // field 2, whose bit is set.
    if ((key & 7) == 0 && field < 32 && (kVarintFields >> field & 1)) {
      if (!r.try_varint(v)) return std::nullopt;
      // Varints of other fields are read just to move past them. A count of -1 arrives as a 64-bit
      // varint of all ones, and its low 32 bits give -1 again.
      if (field == 2) m.updated_entries = int32_field(v);
      if (field == 16) m.has_pvs_vis_bits_deprecated = int32_field(v);
    } else if (key == (7 << 3 | 2) || key == (13 << 3 | 2)) {
      if (!r.try_bytes(data)) return std::nullopt;
      // Key 58 is field 7 and key 106 is field 13; the bytes of field 13 are stepped over and
      // dropped. If field 7 repeats, the last one wins.
      if (field == 7) m.entity_data = data;
    } else {
      // Also taken by known fields in another wire form: field 22 as single varints has key 176
      // and is handled above, but packed it has key 178 and ends here.
      return std::nullopt;
    }
  }
  return m;
}

}  // namespace

// False means only that the message is not in the simple form, not that it is malformed. After
// false, m may already hold some values and must not be used. Fields not on the wire keep what m
// held before, so pass a fresh record.
bool read_common_user_message(std::span<const uint8_t> b, CsvcMsgUserMessage& m) {
  int32_t type = 0;
  if (std::span<const uint8_t> data; read_usual_user_message(b, type, data)) {
    m.msg_type = type;
    m.msg_data = data;
    return true;
  }
  // Starts again at the first byte and accepts the two fields in any order or number, the last
  // occurrence winning.
  Reader r(b);
  while (!r.at_end()) {
    uint64_t key = 0, v = 0;
    std::span<const uint8_t> data;
    if (!r.try_varint(key)) return false;
    // Key 8 is msg_type and key 18 is msg_data. If the value after key 8 cannot be read, the next
    // test fails on the key and the loop ends with false.
    if (key == (1 << 3 | 0) && r.try_varint(v)) {
      m.msg_type = int32_field(v);
    } else if (key == (2 << 3 | 2) && r.try_bytes(data)) {
      m.msg_data = data;
    } else {
      return false;
    }
  }
  return true;
}

ProtoResult<CsvcMsgUserMessage> decode_user_message(std::span<const uint8_t> b) {
  // A new m for each call meets the need for a fresh record, and its scope ends before the schema
  // path begins, so no partial value leaks into that result.
  if (CsvcMsgUserMessage m; read_common_user_message(b, m)) return m;
  return decode_user_message_schema(b);
}
ProtoResult<CsvcMsgPacketEntities> decode_packet_entities_message(std::span<const uint8_t> b) {
  if (auto m = common_packet_entities(b)) return *m;
  return decode_packet_entities_message_schema(b);
}
// Has no short path: its content is nested messages, which the hand-written loops leave to the
// schema.
ProtoResult<CMsgSource1LegacyGameEventList> decode_game_event_list(std::span<const uint8_t> b) {
  return decode_message(kEventList, b);
}
ProtoResult<CMsgSource1LegacyGameEvent> decode_game_event(std::span<const uint8_t> b) {
  return decode_message(kEvent, b);
}

}  // namespace vv::demo
