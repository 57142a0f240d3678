/*
 * Combines a rig's joint matrices with its inverse binds into palette rows, and unrolls such rows
 * into plain floats. Skin rows are written first and rigid rows after them, so a rigid slot wins a
 * row that both name.
 */
#include "src/replays/viewport/bone_palette.h"

#include <algorithm>

namespace vv {

void build_bone_palette(std::span<const Mat4> world, const GpuRig& rig, std::vector<Mat4>& palette) {
  const size_t rows = std::max<size_t>(rig.palette_rows, 1);
  palette.assign(rows, kIdentityMat4);
  // The shorter list bounds the joint index, so a pose with fewer matrices than the rig has joints
  // is not read past its end.
  const size_t joints = std::min(rig.joints.size(), world.size());
  for (size_t k = 0; k < rig.skins.size() && k < rig.skin_offsets.size(); ++k) {
    const RigSkin& skin = rig.skins[k];
    const size_t base = rig.skin_offsets[k];
    for (size_t i = 0; i < skin.joints.size() && base + i < rows; ++i) {
      const uint32_t j = skin.joints[i];
      if (j >= joints) continue;
      palette[base + i] = i < skin.inverse_binds.size() ? multiply(world[j], skin.inverse_binds[i]) : world[j];
    }
  }
  for (const auto& [j, row] : rig.rigid_slots)
    if (j < joints && row < rows) palette[row] = world[j];
}

void flatten_bone_palette(std::span<const Mat4> palette, std::vector<float>& floats) {
  floats.clear();
  floats.reserve(palette.size() * 16);
  for (const Mat4& m : palette) floats.insert(floats.end(), m.begin(), m.end());
}

}  // namespace vv
