#pragma once
// The field numbers a message schema lists, as the direct readers (direct_reader.h) test them,
// and those of the small messages they read; small_messages.cpp checks the copies against the
// schemas.
#include <cstddef>
#include <cstdint>

#include "src/core/protobuf_wire.h"

namespace vv::demo::direct {

// Bit n set for each field number n (below 64) a schema lists.
template <size_t N>
constexpr uint64_t listed(const proto::FieldSpec (&fields)[N]) {
  uint64_t mask = 0;
  for (const proto::FieldSpec& f : fields)
    if (f.number < 64) mask |= uint64_t(1) << f.number;
  return mask;
}
// A number the schema may list: the merge decodes it, so a reader without a case gives up.
constexpr bool is_listed(uint64_t mask, uint32_t number) { return number >= 64 || (mask >> number & 1) != 0; }

// CMsgVector (floats 1 to 4), CMsgQAngle (floats 1 to 3), TracerAssignment (1 u64, 2 u32).
inline constexpr uint64_t kVectorListed = 0b11110;
inline constexpr uint64_t kQAngleListed = 0b1110;
inline constexpr uint64_t kTracerAssignmentListed = 0b110;

}  // namespace vv::demo::direct
