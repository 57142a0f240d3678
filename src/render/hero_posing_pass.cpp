/*
 * Runs the hero animation with upload_bone_texture as its upload step, then copies the results
 * into the renderer state.
 */
#include "src/render/hero_posing_pass.h"

#include "src/render/bone_texture.h"

namespace vv {

void pose_viewport_heroes(ViewportRendererState& s, const ReplayViewportScene& scene, const FrameView& view) {
  HeroPosing& p = s.hero_posing;
  animate_heroes(p, s.hero_rigs, scene, view.planes, view.focus, s.shadow_framebuffer != 0, upload_bone_texture);
  s.slot_poses = p.slot_poses;
  s.slot_in_view = p.slot_in_view;
  // Copied after animating, because an upload may have replaced a texture name.
  for (size_t slot = 0; slot < kHeroSlotCount; ++slot) s.bone_textures[slot] = p.bone_textures[slot].texture;
}

}  // namespace vv
