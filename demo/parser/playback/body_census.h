#pragma once
// First passes over the command bodies whose lists are unbounded on the wire (class info, the
// flattened serializers, full-packet string-table snapshots): they validate the whole body exactly
// as the full decode does, with the same error texts, and count the lists without storing them,
// so the count checks run before anything is allocated for the elements.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "demo/messages/demo_messages.h"
#include "src/core/protobuf_wire.h"

namespace vv::demo {

// Validates a `CDemoClassInfo` body and counts its classes.
proto::ProtoResult<uint64_t> count_class_info_classes(std::span<const uint8_t> body);

struct FlattenedSerializerCounts {
  uint64_t serializers = 0;
  uint64_t symbols = 0;
  uint64_t fields = 0;
};
// Validates a `CsvcMsgFlattenedSerializer` message and counts its three lists.
proto::ProtoResult<FlattenedSerializerCounts> count_flattened_serializer(std::span<const uint8_t> bytes);

struct FullPacketCensus {
  bool has_string_table = false;
  std::optional<CDemoPacket> packet;  // views into the body
};
// Validates a whole `CDemoFullPacket` body; keeps only its packet.
proto::ProtoResult<FullPacketCensus> census_full_packet(std::span<const uint8_t> body);

// Calls `fn` with the bytes of every `TableT` of a validated full-packet body, in order, until it
// returns false.
proto::ProtoStatus walk_snapshot_tables(std::span<const uint8_t> body,
                                        const std::function<bool(std::span<const uint8_t> table)>& fn);

// Items of one validated `TableT`.
proto::ProtoResult<uint64_t> count_snapshot_table_items(std::span<const uint8_t> table);
// One validated `TableT`, decoded.
proto::ProtoResult<TableT> decode_snapshot_table(std::span<const uint8_t> table);

}  // namespace vv::demo
