#pragma once
// The decoders of the demo commands the playback layer applies (their bodies in
// demo_bodies.h).
#include <cstdint>
#include <span>

#include "demo/messages/demo_bodies.h"
#include "src/core/protobuf_wire.h"

namespace vv::demo {

proto::ProtoResult<CDemoSendTables> decode_send_tables(std::span<const uint8_t> body);
proto::ProtoResult<CsvcMsgFlattenedSerializer> decode_flattened_serializer(std::span<const uint8_t> bytes);
// The flattened-serializer message of a send-tables body: after the varint prefix, to the end.
proto::ProtoResult<CsvcMsgFlattenedSerializer> decode_send_tables_serializer(const CDemoSendTables& tables);
proto::ProtoResult<CDemoClassInfo> decode_class_info(std::span<const uint8_t> body);
proto::ProtoResult<CDemoPacket> decode_demo_packet(std::span<const uint8_t> body);
// The same through the message schema alone (the plain form reads the common shape directly).
proto::ProtoResult<CDemoPacket> decode_demo_packet_schema(std::span<const uint8_t> body);
proto::ProtoResult<CDemoFullPacket> decode_full_packet(std::span<const uint8_t> body);

}  // namespace vv::demo
