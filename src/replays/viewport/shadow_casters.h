#pragma once
// What the shadow pass draws into the depth map: the overview meshes in the caster box around the
// focus (50 m either way across, -50 m to 140 m high; blend meshes never, mask meshes solid), and
// every visible hero within 50 m of the focus on x and z, once each: skinned when its slot has a
// pose, a bone texture and its rig is loaded (and the skinned depth program exists), else as its
// static model, else as the figure. GL-free.
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

inline constexpr float SHADOW_CASTER_HALF_EXTENT = 50.0f;

struct StaticHeroCaster {
  const GpuModel* model = nullptr;  // none: the figure
  Mat4 matrix = kIdentityMat4;
};
struct SkinnedHeroCaster {
  const GpuRig* rig = nullptr;
  Mat4 matrix = kIdentityMat4;
  uint32_t bone_texture = 0;
};
struct ShadowCasters {
  std::vector<const GpuMapMesh*> overview;
  std::vector<StaticHeroCaster> static_heroes;
  std::vector<SkinnedHeroCaster> skinned_heroes;
};

// Empty without the depth program; no skinned casters without the skinned one.
ShadowCasters choose_shadow_casters(const ViewportRendererState& state, const ReplayViewportScene& scene,
                                    const Vec3f& focus);

}  // namespace vv
