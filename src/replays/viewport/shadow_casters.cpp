/*
 * Collects what the depth map is to show as lists of pointers into the renderer state, next to
 * copied matrices and texture names. The pointers own nothing, so the lists must be used before
 * the state's meshes, models or rigs change. An alive hero near the focus takes at most one path:
 * rig, static model or figure.
 */
#include "src/replays/viewport/shadow_casters.h"

#include <cmath>

#include "src/replays/viewport/object_rules.h"

namespace vv {
namespace {

bool near_focus(const ViewportHero& h, const Vec3f& focus) {
  return std::abs(h.position[0] - focus[0]) <= SHADOW_CASTER_HALF_EXTENT &&
         std::abs(h.position[2] - focus[2]) <= SHADOW_CASTER_HALF_EXTENT;
}

// An overlap test, so a mesh reaching in from outside counts: with the focus at x 0, bounds 45 to
// 80 pass and 51 to 80 fail.
bool in_caster_box(const GpuMapMesh& m, const Vec3f& focus) {
  const float e = SHADOW_CASTER_HALF_EXTENT;
  return m.bounds_min[0] <= focus[0] + e && m.bounds_max[0] >= focus[0] - e && m.bounds_min[2] <= focus[2] + e &&
         m.bounds_max[2] >= focus[2] - e && m.bounds_max[1] >= -50.0f && m.bounds_min[1] <= 140.0f;
}

// The slot test comes first because it keeps the array indexes below 12.
bool skinned_ready(const ViewportRendererState& s, const ViewportHero& h) {
  return h.slot < 12 && s.slot_poses[h.slot] && !s.hero_rigs.empty() && s.hero_rigs.contains(h.hero_id) &&
         s.bone_textures[h.slot] != 0;
}

}  // namespace

ShadowCasters choose_shadow_casters(const ViewportRendererState& s, const ReplayViewportScene& scene,
                                    const Vec3f& focus) {
  ShadowCasters out;
  if (s.depth_program == 0 || !s.depth_uniforms) return out;
  for (const GpuMapMesh& m : s.overview_meshes)
    if (m.alpha_mode != 2 && in_caster_box(m, focus)) out.overview.push_back(&m);
  const bool skinned_program = s.skinned_depth_program != 0;
  for (const ViewportHero& h : scene.heroes) {
    if (!h.alive || !near_focus(h, focus)) continue;
    if (skinned_program && skinned_ready(s, h)) {
      // Without the uniforms the hero casts nothing, as the continue still skips the static model
      // and the figure.
      if (s.skinned_depth_uniforms)
        out.skinned_heroes.push_back({&s.hero_rigs.at(h.hero_id), *s.slot_poses[h.slot], s.bone_textures[h.slot]});
      continue;
    }
    if (const auto model = s.hero_models.find(h.hero_id); model != s.hero_models.end())
      out.static_heroes.push_back({&model->second, hero_model_matrix(h)});
    else if (s.hero_proxy_mesh)
      out.static_heroes.push_back({nullptr, hero_figure_matrix(h)});
  }
  return out;
}

}  // namespace vv
