/*
 * Holds the constexpr schemas for packets, string tables and a few nested messages whose values
 * are not kept. Records typed Dropped consist of skip rows only, while the others bind rows to
 * members. Being inline, each schema is one object across all the sources that include it, so
 * references between them agree everywhere.
 */
#pragma once
// Message schemas that the demo decoders and the playback layer's counting pass share.
#include "demo/messages/demo_bodies.h"
#include "src/core/protobuf_wire.h"

namespace vv::demo::schemas {

using proto::Dropped;
using proto::FieldSpec;
using proto::Kind;
using proto::RecordSchema;

inline constexpr FieldSpec kEnumInfoFields[] = {
    proto::skip(1, "is_signed_enum", Kind::Bool),
};
inline constexpr RecordSchema<Dropped> kEnumInfo{"ProtoEnumInfoT", kEnumInfoFields};

inline constexpr FieldSpec kCoordSizeFields[] = {
    proto::skip(1, "coord_integer_bits", Kind::Int32),     proto::skip(2, "coord_fractional_bits", Kind::Int32),
    proto::skip(3, "coord_integer_bits_mp", Kind::Int32),  proto::skip(4, "coord_fractional_bits_mp", Kind::Int32),
    proto::skip(5, "normal_fractional_bits", Kind::Int32), proto::skip(6, "angle_bits", Kind::Int32),
};
inline constexpr RecordSchema<Dropped> kCoordSize{"ProtoCoordSizeParamsT", kCoordSizeFields};

// If this number or kind changes, change the key test in decode_demo_packet too, which spells out
// field 3 as bytes by hand.
inline constexpr FieldSpec kPacketFields[] = {
    proto::field<Kind::Bytes, &CDemoPacket::data>(3, "data"),
};
inline constexpr RecordSchema<CDemoPacket> kPacket{"CDemoPacket", kPacketFields};

inline constexpr FieldSpec kItemsFields[] = {
    proto::field<Kind::String, &ItemsT::str>(1, "str"),
    proto::field<Kind::Bytes, &ItemsT::data>(2, "data"),
};
inline constexpr RecordSchema<ItemsT> kItems{"ItemsT", kItemsFields};
// Has the numbers and kinds of kItemsFields but binds no member. kTable uses it for
// items_clientside, so those entries are described without being stored, while items keeps its
// own.
inline constexpr FieldSpec kItemsDroppedFields[] = {
    proto::skip(1, "str", Kind::String),
    proto::skip(2, "data", Kind::Bytes),
};
inline constexpr RecordSchema<Dropped> kItemsDropped{"ItemsT", kItemsDroppedFields};

inline constexpr FieldSpec kTableFields[] = {
    proto::field<Kind::String, &TableT::table_name>(1, "table_name"),
    proto::message<&TableT::items>(2, "items", kItems),
    proto::skip_message(3, "items_clientside", kItemsDropped, true),
    proto::skip(4, "table_flags", Kind::Int32),
};
inline constexpr RecordSchema<TableT> kTable{"TableT", kTableFields};

}  // namespace vv::demo::schemas
