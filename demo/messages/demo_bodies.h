/*
 * Holds the decoded bodies of demo commands as plain data. An optional tells an absent field from
 * one that is zero or empty, while a vector is simply empty when nothing was there. The structs
 * own their vectors but not the bytes or texts, so copying one does not extend the life of the
 * views in it.
 */
#pragma once
// Bodies of the demo commands the playback layer applies. Bytes and texts are views into the
// command body, valid while it is.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vv::demo {

struct CDemoSendTables {
  std::optional<std::span<const uint8_t>> data;  // varint length, then a CsvcMsgFlattenedSerializer
};

struct ProtoFlattenedSerializerT {
  std::optional<int32_t> serializer_name_sym;
  std::vector<int32_t> fields_index;
};

// Has no members, so a list of these records only how many entries there were.
struct PolymorphicFieldT {};

struct ProtoFlattenedSerializerFieldT {
  std::optional<int32_t> var_type_sym;
  std::optional<int32_t> var_name_sym;
  std::optional<int32_t> bit_count;
  std::optional<float> low_value;
  std::optional<float> high_value;
  std::optional<int32_t> encode_flags;
  std::optional<int32_t> field_serializer_name_sym;
  std::optional<int32_t> send_node_sym;
  std::optional<int32_t> var_encoder_sym;
  std::vector<PolymorphicFieldT> polymorphic_types;

  bool has_polymorphic_types() const { return !polymorphic_types.empty(); }
};

struct CsvcMsgFlattenedSerializer {
  std::vector<ProtoFlattenedSerializerT> serializers;
  std::vector<std::string_view> symbols;
  std::vector<ProtoFlattenedSerializerFieldT> fields;
};

struct ClassT {
  std::optional<int32_t> class_id;
  std::optional<std::string_view> network_name;
  std::optional<std::string_view> table_name;
};

struct CDemoClassInfo {
  std::vector<ClassT> classes;
};

struct CDemoPacket {
  std::optional<std::span<const uint8_t>> data;
};

// Text and bytes are set independently; an item may have either, both or neither.
struct ItemsT {
  std::optional<std::string_view> str;
  std::optional<std::span<const uint8_t>> data;
};

struct TableT {
  std::optional<std::string_view> table_name;
  std::vector<ItemsT> items;
};

struct CDemoStringTables {
  std::vector<TableT> tables;
};

// Either part may be missing, so test each before use. Views inside the nested parts depend on the
// same underlying bytes staying alive.
struct CDemoFullPacket {
  std::optional<CDemoStringTables> string_table;
  std::optional<CDemoPacket> packet;
};

}  // namespace vv::demo
