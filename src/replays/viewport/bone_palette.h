#pragma once
// A hero's bone palette: the matrices its skinned meshes read, one per palette row of its rig.
// Row skin_offsets[k] + i holds skin k's joint i as W × inverse bind (identity where the skin has
// run out of inverse binds); each rigid slot's row holds its joint's world matrix W alone; every
// other row, and rows whose joint or row is out of range, stay identity. At least one row.
//
// The bone texture of a slot is RGBA32F, 4 texels wide and max(rows, BONE_TEXTURE_MIN_ROWS)
// high; texel (c, r) is column c of row r. It is made at the first posing in the slot, replaced
// only by a taller one, and never shrunk.
#include <cstdint>
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/viewport/gpu_rig.h"

namespace vv {

inline constexpr uint64_t BONE_TEXTURE_MIN_ROWS = 64;

// One slot's bone texture: its height in rows and its GL name (0 none).
struct BoneTexture {
  uint64_t rows = 0;
  uint32_t texture = 0;
};

// `world` holds one matrix per rig joint; `palette` is refilled.
void build_bone_palette(std::span<const Mat4> world, const GpuRig& rig, std::vector<Mat4>& palette);

// The palette as the texture takes it: 16 floats per row, column by column.
void flatten_bone_palette(std::span<const Mat4> palette, std::vector<float>& floats);

}  // namespace vv
