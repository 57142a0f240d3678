/*
 * Ties the small records to their protobuf field numbers and decodes them as nested values. A
 * constexpr list pairs each number and name with a member pointer, a schema wraps the list, and
 * the decoder hands that schema and the caller's reader to proto::merge_nested and returns its
 * status. Tracked statistics are built as a local element and appended to a list; the other
 * records are merged in place.
 */
#include "demo/messages/game/small_messages.h"

#include "demo/messages/game/field_context.h"
#include "demo/messages/game/listed_fields.h"

namespace vv::demo {

using proto::Kind;

constexpr proto::FieldSpec kTrackedStatFields[] = {
    present_field<Kind::UInt32, &CMsgTrackedStat::tracked_stat_id>(1, "tracked_stat_id"),
    present_field<Kind::UInt32, &CMsgTrackedStat::tracked_stat_value>(2, "tracked_stat_value"),
};
// Shared with other files only because the header declares it extern first; constexpr alone would
// make it internal.
constexpr proto::RecordSchema<CMsgTrackedStat> kCMsgTrackedStatSchema{"CMsgTrackedStat", kTrackedStatFields};

constexpr proto::FieldSpec kQAngleFields[] = {
    present_field<Kind::Float, &CMsgQAngle::x>(1, "x"),
    present_field<Kind::Float, &CMsgQAngle::y>(2, "y"),
    present_field<Kind::Float, &CMsgQAngle::z>(3, "z"),
};
constexpr proto::RecordSchema<CMsgQAngle> kCMsgQAngleSchema{"CMsgQAngle", kQAngleFields};

// Each float costs a one-byte key (13, 21, 29, 37) and four value bytes, so a full vector body is
// 20 bytes against 15 for the three-part angles.
constexpr proto::FieldSpec kVectorFields[] = {
    present_field<Kind::Float, &CMsgVector::x>(1, "x"),
    present_field<Kind::Float, &CMsgVector::y>(2, "y"),
    present_field<Kind::Float, &CMsgVector::z>(3, "z"),
    present_field<Kind::Float, &CMsgVector::w>(4, "w"),
};
constexpr proto::RecordSchema<CMsgVector> kCMsgVectorSchema{"CMsgVector", kVectorFields};

constexpr proto::FieldSpec kTracerFields[] = {
    present_field<Kind::UInt64, &TracerAssignment::tracer_resource_id>(1, "tracer_resource_id"),
    present_field<Kind::UInt32, &TracerAssignment::bullet_indicies>(2, "bullet_indicies"),
};
constexpr proto::RecordSchema<TracerAssignment> kTracerAssignmentSchema{"TracerAssignment", kTracerFields};

constexpr proto::FieldSpec kPositionFields[] = {
    present_field<Kind::Float, &Position::x>(1, "x"),
    present_field<Kind::Float, &Position::y>(2, "y"),
    present_field<Kind::Float, &Position::z>(3, "z"),
};
constexpr proto::RecordSchema<Position> kPositionSchema{"Position", kPositionFields};

// The direct readers' copies of these lists.
static_assert(direct::kQAngleListed == direct::listed(kQAngleFields));
// If either side changes without the other, the comparison turns false and the build stops.
static_assert(direct::kVectorListed == direct::listed(kVectorFields));
static_assert(direct::kTracerAssignmentListed == direct::listed(kTracerFields));

proto::ProtoStatus decode_tracked_stat(proto::WireType wire, std::vector<CMsgTrackedStat>& list, proto::Reader& r,
                                       int budget) {
  // A fresh element per call keeps repeated occurrences apart: two values become two entries, not
  // one merged entry.
  CMsgTrackedStat stat{};
  if (auto s = proto::merge_nested(kCMsgTrackedStatSchema, &stat, r, wire, budget); !s) return s;
  // Reached only after a successful merge, which keeps a half-read element out of the list.
  list.push_back(stat);
  return {};
}

// Works directly on the caller's record, and nothing here restores it if the merge fails.
proto::ProtoStatus decode_qangle(proto::WireType wire, CMsgQAngle& record, proto::Reader& r, int budget) {
  return proto::merge_nested(kCMsgQAngleSchema, &record, r, wire, budget);
}

proto::ProtoStatus decode_msg_vector(proto::WireType wire, CMsgVector& record, proto::Reader& r, int budget) {
  return proto::merge_nested(kCMsgVectorSchema, &record, r, wire, budget);
}

proto::ProtoStatus decode_tracer_assignment(proto::WireType wire, TracerAssignment& record, proto::Reader& r,
                                            int budget) {
  return proto::merge_nested(kTracerAssignmentSchema, &record, r, wire, budget);
}

proto::ProtoStatus decode_position(proto::WireType wire, Position& record, proto::Reader& r, int budget) {
  return proto::merge_nested(kPositionSchema, &record, r, wire, budget);
}

}  // namespace vv::demo
