#pragma once
// Small messages shared by the larger game messages: tracked statistics, angles, vectors, tracer
// assignments and positions. Each decoder takes the wire type of the enclosing field, the record
// (or list) to fill, the cursor at the value and the nesting budget of the enclosing message.
#include <cstdint>
#include <optional>
#include <vector>

#include "src/core/protobuf_wire.h"

namespace vv::demo {

struct CMsgTrackedStat {
  std::optional<uint32_t> tracked_stat_id;
  std::optional<uint32_t> tracked_stat_value;
  bool operator==(const CMsgTrackedStat&) const = default;
};

struct CMsgQAngle {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> z;
  bool operator==(const CMsgQAngle&) const = default;
};

struct CMsgVector {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> z;
  std::optional<float> w;
  bool operator==(const CMsgVector&) const = default;
};

struct TracerAssignment {
  std::optional<uint64_t> tracer_resource_id;
  std::optional<uint32_t> bullet_indicies;  // one value, not a list
  bool operator==(const TracerAssignment&) const = default;
};

struct Position {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> z;
  bool operator==(const Position&) const = default;
};

extern const proto::RecordSchema<CMsgTrackedStat> kCMsgTrackedStatSchema;
extern const proto::RecordSchema<CMsgQAngle> kCMsgQAngleSchema;
extern const proto::RecordSchema<CMsgVector> kCMsgVectorSchema;
extern const proto::RecordSchema<TracerAssignment> kTracerAssignmentSchema;
extern const proto::RecordSchema<Position> kPositionSchema;

// Appends one element; on failure the list is unchanged.
proto::ProtoStatus decode_tracked_stat(proto::WireType wire, std::vector<CMsgTrackedStat>& list, proto::Reader& r,
                                       int budget);
// Merge one value into the record (a second occurrence adds to or overrides the first).
proto::ProtoStatus decode_qangle(proto::WireType wire, CMsgQAngle& record, proto::Reader& r, int budget);
proto::ProtoStatus decode_msg_vector(proto::WireType wire, CMsgVector& record, proto::Reader& r, int budget);
proto::ProtoStatus decode_tracer_assignment(proto::WireType wire, TracerAssignment& record, proto::Reader& r,
                                            int budget);
proto::ProtoStatus decode_position(proto::WireType wire, Position& record, proto::Reader& r, int budget);

}  // namespace vv::demo
