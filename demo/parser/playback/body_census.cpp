/*
 * Runs protobuf schemas over command bodies with handlers that check a value and then drop it or
 * bump a counter, so lists are measured without being stored. The counting functions differ only
 * in the schema and record type they give to decode_message. Snapshot tables take a longer path:
 * census_full_packet checks the whole body and keeps its packet, walk_snapshot_tables then steps
 * through the nested messages by hand, and the raw bytes of each table go to
 * count_snapshot_table_items or decode_snapshot_table. That order matters, because the walk hands
 * out table bytes without looking inside them.
 */
#include "demo/parser/playback/body_census.h"

#include "demo/messages/demo_schemas.h"

namespace vv::demo {

using namespace vv::proto;
using schemas::kCoordSize;
using schemas::kEnumInfo;
using schemas::kItemsDropped;
using schemas::kPacket;
using schemas::kTable;

namespace {

// A field validated like a skipped one whose occurrences are counted in `Member`.
template <class R, uint64_t R::*Member>
ProtoStatus count_occurrence(void* record, Reader& r, WireType wire, int depth, const FieldSpec& spec) {
  // The count moves only after the value was skipped without error, so a malformed occurrence
  // returns its error uncounted.
  if (auto s = skip_value(r, wire, depth, spec); !s) return s;
  // The cast from void* is unchecked: R has to be the record type of the schema that lists this
  // field.
  ++(static_cast<R*>(record)->*Member);
  return {};
}

// The counter is a template argument, so each counted field gets its own handler instance and the
// spec needs no extra state to say which member to bump.
template <class R, uint64_t R::*Member>
constexpr FieldSpec counted(uint32_t number, const char* name, Kind kind, const MessageSchema* sub = nullptr) {
  return FieldSpec{number, name, kind, true, sub, &count_occurrence<R, Member>};
}

// Class info.
constexpr FieldSpec kClassSkipFields[] = {
    skip(1, "class_id", Kind::Int32),
    skip(2, "network_name", Kind::String),
    skip(3, "table_name", Kind::String),
};
constexpr RecordSchema<Dropped> kClassSkip{"ClassT", kClassSkipFields};

struct ClassCount {
  uint64_t classes = 0;
};
constexpr FieldSpec kClassInfoCountFields[] = {
    counted<ClassCount, &ClassCount::classes>(1, "classes", Kind::Message, &kClassSkip),
};
constexpr RecordSchema<ClassCount> kClassInfoCount{"CDemoClassInfo", kClassInfoCountFields};

// Flattened serializers.
constexpr FieldSpec kSerializerSkipFields[] = {
    skip(1, "serializer_name_sym", Kind::Int32),
    skip(2, "serializer_version", Kind::Int32),
    skip(3, "fields_index", Kind::Int32, true),
};
constexpr RecordSchema<Dropped> kSerializerSkip{"ProtoFlattenedSerializerT", kSerializerSkipFields};

constexpr FieldSpec kPolymorphicSkipFields[] = {
    skip(1, "polymorphic_field_serializer_name_sym", Kind::Int32),
    skip(2, "polymorphic_field_serializer_version", Kind::Int32),
};
constexpr RecordSchema<Dropped> kPolymorphicSkip{"PolymorphicFieldT", kPolymorphicSkipFields};

// Schemas are defined from the innermost out, since a field spec refers to its sub-schema: the
// polymorphic entry comes before the field that nests it, and that field before the message that
// counts it.
constexpr FieldSpec kFieldSkipFields[] = {
    skip(1, "var_type_sym", Kind::Int32),
    skip(2, "var_name_sym", Kind::Int32),
    skip(3, "bit_count", Kind::Int32),
    skip(4, "low_value", Kind::Float),
    skip(5, "high_value", Kind::Float),
    skip(6, "encode_flags", Kind::Int32),
    skip(7, "field_serializer_name_sym", Kind::Int32),
    skip(8, "field_serializer_version", Kind::Int32),
    skip(9, "send_node_sym", Kind::Int32),
    skip(10, "var_encoder_sym", Kind::Int32),
    skip_message(11, "polymorphic_types", kPolymorphicSkip, true),
    skip(12, "var_serializer_sym", Kind::Int32),
    skip_message(13, "var_enum_info", kEnumInfo),
};
constexpr RecordSchema<Dropped> kFieldSkip{"ProtoFlattenedSerializerFieldT", kFieldSkipFields};

using FC = FlattenedSerializerCounts;
constexpr FieldSpec kFlattenedCountFields[] = {
    counted<FC, &FC::serializers>(1, "serializers", Kind::Message, &kSerializerSkip),
    counted<FC, &FC::symbols>(2, "symbols", Kind::String),
    counted<FC, &FC::fields>(3, "fields", Kind::Message, &kFieldSkip),
    skip_message(4, "coord_size_params", kCoordSize),
};
constexpr RecordSchema<FC> kFlattenedCount{"CsvcMsgFlattenedSerializer", kFlattenedCountFields};

// Full packets.
constexpr FieldSpec kTableSkipFields[] = {
    skip(1, "table_name", Kind::String),
    skip_message(2, "items", kItemsDropped, true),
    skip_message(3, "items_clientside", kItemsDropped, true),
    skip(4, "table_flags", Kind::Int32),
};
constexpr RecordSchema<Dropped> kTableSkip{"TableT", kTableSkipFields};

constexpr FieldSpec kStringTablesSkipFields[] = {
    skip_message(1, "tables", kTableSkip, true),
};
constexpr RecordSchema<Dropped> kStringTablesSkip{"CDemoStringTables", kStringTablesSkipFields};

// Here string_tables counts occurrences of the string_table field itself, not the tables within
// it; those are only validated.
struct FullPacketScan {
  uint64_t string_tables = 0;
  std::optional<CDemoPacket> packet;
};
constexpr FieldSpec kFullPacketScanFields[] = {
    counted<FullPacketScan, &FullPacketScan::string_tables>(1, "string_table", Kind::Message, &kStringTablesSkip),
    message<&FullPacketScan::packet>(2, "packet", kPacket),
};
constexpr RecordSchema<FullPacketScan> kFullPacketScan{"CDemoFullPacket", kFullPacketScanFields};

// One snapshot table: its items counted, or decoded.
struct ItemCount {
  // Counts field 2 alone. Entries of items_clientside are validated but add nothing, so a limit
  // checked against this number does not cover them.
  uint64_t items = 0;
};
constexpr FieldSpec kTableCountFields[] = {
    skip(1, "table_name", Kind::String),
    counted<ItemCount, &ItemCount::items>(2, "items", Kind::Message, &kItemsDropped),
    skip_message(3, "items_clientside", kItemsDropped, true),
    skip(4, "table_flags", Kind::Int32),
};
constexpr RecordSchema<ItemCount> kTableCount{"TableT", kTableCountFields};


// Nesting budget inside a table of a full packet: body, string_table, tables.
constexpr int kTableDepth = kDefaultRecursionLimit - 2;

}  // namespace

ProtoResult<uint64_t> count_class_info_classes(std::span<const uint8_t> body) {
  auto r = decode_message(kClassInfoCount, body);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->classes;
}

ProtoResult<FlattenedSerializerCounts> count_flattened_serializer(std::span<const uint8_t> bytes) {
  return decode_message(kFlattenedCount, bytes);
}

ProtoResult<FullPacketCensus> census_full_packet(std::span<const uint8_t> body) {
  auto r = decode_message(kFullPacketScan, body);
  if (!r) return std::unexpected(std::move(r.error()));
  FullPacketCensus c;
  c.has_string_table = r->string_tables > 0;
  c.packet = r->packet;
  return c;
}

// The outer loop looks for string_table fields and the inner one for tables within each, so if
// string_table occurs twice, the tables of both are visited in wire order. Run census_full_packet
// on the body first.
ProtoStatus walk_snapshot_tables(std::span<const uint8_t> body,
                                 const std::function<bool(std::span<const uint8_t> table)>& fn) {
  Reader r(body);
  while (!r.at_end()) {
    auto key = r.read_key();
    if (!key) return std::unexpected(std::move(key.error()));
    // Both number and wire type must match; field 1 with another wire type is skipped like an
    // unrelated field.
    if (key->number != 1 || key->wire != WireType::LengthDelimited) {
      if (auto s = r.skip_field(key->wire, key->number, kDefaultRecursionLimit); !s) return s;
      continue;
    }
    // The nested message is read in place by the same reader: this yields the position where it
    // ends, and the inner loop runs up to it.
    auto end = r.read_nested_limit();
    if (!end) return std::unexpected(std::move(end.error()));
    while (r.pos() < *end) {
      auto inner = r.read_key();
      if (!inner) return std::unexpected(std::move(inner.error()));
      if (inner->number != 1 || inner->wire != WireType::LengthDelimited) {
        // One level deeper than the outer skip, so one less of the nesting budget is left.
        if (auto s = r.skip_field(inner->wire, inner->number, kDefaultRecursionLimit - 1); !s) return s;
        continue;
      }
      auto table = r.read_bytes();
      if (!table) return std::unexpected(std::move(table.error()));
      // Stopping early is reported as success, so a callback that stops because of an error has to
      // keep that error itself.
      if (!fn(*table)) return {};
    }
  }
  return {};
}

ProtoResult<uint64_t> count_snapshot_table_items(std::span<const uint8_t> table) {
  // The table is decoded as a message of its own, but it sat two levels down in the body. Passing
  // kTableDepth instead of the full limit keeps the nesting allowance tied to that original
  // position.
  auto r = decode_message(kTableCount, table, kTableDepth);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->items;
}

ProtoResult<TableT> decode_snapshot_table(std::span<const uint8_t> table) {
  return decode_message(kTable, table, kTableDepth);
}

}  // namespace vv::demo
