/*
 * Decodes the bodies of demo commands by pairing constexpr field tables with decode_message, where
 * each row ties a wire number to a record member or to a skip. Nested messages refer to the schema
 * of their inner record, so inner tables stand before the outer ones. Two decoders do more than
 * hand over the bytes. The send-tables serializer is reached in two stages, the outer body first
 * and then the message inside its data, and the demo packet has a short path that falls back to
 * its schema.
 */
#include "demo/messages/demo_messages.h"

#include "demo/messages/demo_schemas.h"

namespace vv::demo {

using namespace vv::proto;
using schemas::kCoordSize;
using schemas::kEnumInfo;
using schemas::kPacket;
using schemas::kTable;

namespace {

constexpr FieldSpec kSendTablesFields[] = {
    field<Kind::Bytes, &CDemoSendTables::data>(1, "data"),
};
constexpr RecordSchema<CDemoSendTables> kSendTables{"CDemoSendTables", kSendTablesFields};

using S = ProtoFlattenedSerializerT;
// A skip row gives a field's number and kind but no member, so its value has no place in the
// record. To keep such a value, add a member and turn the row into a field row.
constexpr FieldSpec kSerializerFields[] = {
    field<Kind::Int32, &S::serializer_name_sym>(1, "serializer_name_sym"),
    skip(2, "serializer_version", Kind::Int32),
    field<Kind::Int32, &S::fields_index>(3, "fields_index"),
};
constexpr RecordSchema<S> kSerializer{"ProtoFlattenedSerializerT", kSerializerFields};

// Both rows are skips, so an element of polymorphic_types carries no decoded value of its own.
constexpr FieldSpec kPolymorphicFields[] = {
    skip(1, "polymorphic_field_serializer_name_sym", Kind::Int32),
    skip(2, "polymorphic_field_serializer_version", Kind::Int32),
};
constexpr RecordSchema<PolymorphicFieldT> kPolymorphic{"PolymorphicFieldT", kPolymorphicFields};

using F = ProtoFlattenedSerializerFieldT;
constexpr FieldSpec kFieldFields[] = {
    field<Kind::Int32, &F::var_type_sym>(1, "var_type_sym"),
    field<Kind::Int32, &F::var_name_sym>(2, "var_name_sym"),
    field<Kind::Int32, &F::bit_count>(3, "bit_count"),
    field<Kind::Float, &F::low_value>(4, "low_value"),
    field<Kind::Float, &F::high_value>(5, "high_value"),
    field<Kind::Int32, &F::encode_flags>(6, "encode_flags"),
    field<Kind::Int32, &F::field_serializer_name_sym>(7, "field_serializer_name_sym"),
    skip(8, "field_serializer_version", Kind::Int32),
    field<Kind::Int32, &F::send_node_sym>(9, "send_node_sym"),
    field<Kind::Int32, &F::var_encoder_sym>(10, "var_encoder_sym"),
    message<&F::polymorphic_types>(11, "polymorphic_types", kPolymorphic),
    skip(12, "var_serializer_sym", Kind::Int32),
    skip_message(13, "var_enum_info", kEnumInfo),
};
constexpr RecordSchema<F> kField{"ProtoFlattenedSerializerFieldT", kFieldFields};

using FS = CsvcMsgFlattenedSerializer;
constexpr FieldSpec kFlattenedFields[] = {
    message<&FS::serializers>(1, "serializers", kSerializer),
    field<Kind::String, &FS::symbols>(2, "symbols"),
    message<&FS::fields>(3, "fields", kField),
    skip_message(4, "coord_size_params", kCoordSize),
};
constexpr RecordSchema<FS> kFlattened{"CsvcMsgFlattenedSerializer", kFlattenedFields};

constexpr FieldSpec kClassFields[] = {
    field<Kind::Int32, &ClassT::class_id>(1, "class_id"),
    field<Kind::String, &ClassT::network_name>(2, "network_name"),
    field<Kind::String, &ClassT::table_name>(3, "table_name"),
};
constexpr RecordSchema<ClassT> kClass{"ClassT", kClassFields};
constexpr FieldSpec kClassInfoFields[] = {
    message<&CDemoClassInfo::classes>(1, "classes", kClass),
};
constexpr RecordSchema<CDemoClassInfo> kClassInfo{"CDemoClassInfo", kClassInfoFields};

constexpr FieldSpec kStringTablesFields[] = {
    message<&CDemoStringTables::tables>(1, "tables", kTable),
};
constexpr RecordSchema<CDemoStringTables> kStringTables{"CDemoStringTables", kStringTablesFields};

// The packet inside a full packet goes through kPacket, the schema behind
// decode_demo_packet_schema, and not through the short path of decode_demo_packet.
constexpr FieldSpec kFullPacketFields[] = {
    message<&CDemoFullPacket::string_table>(1, "string_table", kStringTables),
    message<&CDemoFullPacket::packet>(2, "packet", kPacket),
};
constexpr RecordSchema<CDemoFullPacket> kFullPacket{"CDemoFullPacket", kFullPacketFields};

}  // namespace

ProtoResult<CDemoSendTables> decode_send_tables(std::span<const uint8_t> b) { return decode_message(kSendTables, b); }

ProtoResult<CsvcMsgFlattenedSerializer> decode_flattened_serializer(std::span<const uint8_t> b) {
  return decode_message(kFlattened, b);
}

ProtoResult<CsvcMsgFlattenedSerializer> decode_send_tables_serializer(const CDemoSendTables& tables) {
  // A body without data is treated as an empty span, so the varint read below decides the outcome.
  std::span<const uint8_t> data = tables.data.value_or(std::span<const uint8_t>{});
  Reader r(data);
  auto prefix = r.read_varint();  // its value is not used
  if (!prefix) return std::unexpected(std::move(prefix.error()));
  // The message starts where the prefix ended. With a prefix of AC 02 (300) the reader stands at
  // 2, so the schema sees data from its third byte on.
  return decode_message(kFlattened, data.subspan(r.pos()));
}

ProtoResult<CDemoClassInfo> decode_class_info(std::span<const uint8_t> b) { return decode_message(kClassInfo, b); }
ProtoResult<CDemoPacket> decode_demo_packet_schema(std::span<const uint8_t> b) { return decode_message(kPacket, b); }
ProtoResult<CDemoPacket> decode_demo_packet(std::span<const uint8_t> b) {
  // The common shape, data (bytes) alone, read directly; anything else through the schema.
  CDemoPacket m;
  Reader r(b);
  while (!r.at_end()) {
    uint64_t key = 0;
    std::span<const uint8_t> data;
    // The only key accepted is field 3 with wire type 2, 3 << 3 | 2 = 26, which must agree with
    // the data row of kPacketFields. Another key, or a varint or byte run that cannot be read,
    // restarts the decode from the beginning of b, so the partly filled m is dropped and errors
    // come from the schema path alone.
    if (!r.try_varint(key) || key != (3 << 3 | 2) || !r.try_bytes(data)) return decode_demo_packet_schema(b);
    // When data occurs more than once, the last one wins.
    m.data = data;
  }
  // An empty body never enters the loop and yields a default record as a success.
  return m;
}
ProtoResult<CDemoFullPacket> decode_full_packet(std::span<const uint8_t> b) { return decode_message(kFullPacket, b); }

}  // namespace vv::demo
