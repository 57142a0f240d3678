// Rig cache bytes through the rig reader. A rig that loads has every reference inside its lists.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/replays/models_cache/rig_cache_file.h"

namespace vv::fuzz_rig_cache {

// Traps on the first broken reference. The joint, skin and clip counts serve as the bounds for the
// indices that point into them.
void check(const AnimatedRig& rig) {
  const size_t joints = rig.joints.size();
  for (const RigJoint& j : rig.joints)
    if (j.parent && *j.parent >= joints) __builtin_trap();
  for (const SkinnedMesh& m : rig.meshes) {
    // This must come before the bound below, which indexes the skins with the same value.
    if (m.skin && (*m.skin >= rig.skins.size() || rig.skins[*m.skin].joints.empty())) __builtin_trap();
    // Vertex joints index the skin's own joint list, not the rig's. Without a skin the bound is 1,
    // so only index 0 passes.
    const size_t bound = m.skin ? rig.skins[*m.skin].joints.size() : 1;
    for (const SkinnedVertex& v : m.vertices)
      for (uint16_t k : v.joints)
        if (k >= bound) __builtin_trap();
    if (m.indices.size() % 3 != 0) __builtin_trap();
    for (uint32_t i : m.indices)
      if (i >= m.vertices.size()) __builtin_trap();
    // Widening to size_t first keeps the product out of narrower arithmetic; a 2 by 3 texture
    // needs 24 bytes.
    if (m.texture && m.texture->rgba.size() != size_t{m.texture->width} * m.texture->height * 4) __builtin_trap();
  }
  for (const auto& s : rig.joint_slots)
    if (s && *s >= joints) __builtin_trap();
  for (uint32_t j : rig.rider_joints)
    if (j >= joints) __builtin_trap();
  for (const auto& s : rig.motion_slots)
    if (s && *s >= rig.clips.size()) __builtin_trap();
  for (const RigClip& c : rig.clips)
    for (const RigChannel& ch : c.channels)
      if (ch.joint >= joints || ch.rotation.times.size() != ch.rotation.values.size()) __builtin_trap();
}

}  // namespace vv::fuzz_rig_cache

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto rig = vv::decode_rig_cache({reinterpret_cast<const std::byte*>(data), size})) vv::fuzz_rig_cache::check(*rig);
  return 0;
}
