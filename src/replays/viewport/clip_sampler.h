#pragma once
// Evaluates one animation clip of a hero rig at a clip time into a local pose (one translation,
// rotation and scale per joint). Only animated joints are written; everything else keeps what the
// caller put there (the rest pose). Aim clips write nothing.
//
// Per track: before or on the first key the first key, on or after the last key the last key, in
// between the two keys around t blended linearly (rotations along the shorter arc, renormalised).
// Tracks without keys or with unequal time and value counts, and channels whose joint is not below
// the pose's length, are skipped. Key times from a damaged cache need not ascend or be finite: the
// key search stays within the track whatever they hold, and a clip time that is not finite samples
// the first key.
#include <span>

#include "src/core/mat4.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

void sample_clip(const RigClip& clip, float t, std::span<Vec3f> translations, std::span<Vec4f> rotations,
                 std::span<Vec3f> scales);

}  // namespace vv
