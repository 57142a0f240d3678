/*
 * Installs a loaded hero model in the showcase and, frame by frame, moves its fade and idle clip
 * on and hands pose, camera and lights to the viewport. install_studio_hero sets the playback,
 * framing and clock that animate_showcase_hero continues from, and both build the rig from
 * showcase_pose. The state they share is ShowcaseState.
 */
#include "src/ui/hideout/showcase_rules.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vv {

namespace {

HeroPose showcase_pose(const ShowcaseState& s) {
  HeroPose pose;
  pose.clip_name = s.playback.clip_name;
  pose.time = s.playback.time;
  pose.animate = true;
  pose.aim_eyes = true;
  return pose;
}

}  // namespace

void animate_showcase_hero(ShowcaseState& s, platform::GuiContext& gui, std::chrono::steady_clock::time_point now,
                           const HeroPoser& poser) {
  if (s.showcase_suspended) return;
  float elapsed = 0.0f;
  if (now > s.showcase_clock) elapsed = std::chrono::duration<float>(now - s.showcase_clock).count();
  // Only the fade uses the capped step. After a gap of 0.2 s it rises by 0.05 / 0.55, about 0.09,
  // while the playback gets the full 0.2 s. The clock stands still during a suspension, so the
  // first frame after one can see a long gap.
  const float dt = std::min(elapsed, 0.05f);
  s.showcase_clock = now;
  if (!s.studio_hero_model) return;
  if (s.showcase_fade < 1.0f) {
    s.showcase_fade = std::min(s.showcase_fade + dt / 0.55f, 1.0f);
    gui.request_repaint_after(std::chrono::milliseconds(16));
  }
  if (s.playback.clip_name) {
    // The advance comes first in the condition, so the clip's time moves on even when there is no
    // usable viewport to pose for.
    if (advance_showcase_playback(s.playback, elapsed) && s.viewport && !viewport_broken(*s.viewport))
      deposit_hero_pose(*s.viewport, poser.build_hero_rig(*s.studio_hero_model, showcase_pose(s), studio_eye(s.orbit_view)));
    gui.request_repaint_after(std::chrono::milliseconds(33));
  }
  if (s.viewport) set_studio_view(*s.viewport, s.orbit_view, s.light_params);
}

bool install_studio_hero(ShowcaseState& s, uint32_t hero_id, std::unique_ptr<LoadedHeroModel> model,
                         std::chrono::steady_clock::time_point now, const HeroPoser& poser) {
  // With hero 7 requested, a late model for hero 5 is dropped here before any state changes, so
  // the loading flag stays up for hero 7.
  if (!model || s.requested_studio_hero != hero_id) return false;
  s.studio_hero_loading = false;
  s.loaded_studio_hero = hero_id;
  s.studio_hero_error.reset();
  s.clips = studio_clip_list(*model);
  s.playback = showcase_playback(*model, s.clips);
  s.orbit_view = studio_install_framing(model->head_height);
  s.model_height = model->head_height;
  s.base_yaw = s.orbit_view.yaw_deg;
  s.user_moved = false;
  s.sway_clock = 0.0f;

  if (s.viewport && !viewport_broken(*s.viewport)) {
    std::vector<StudioMesh> meshes = poser.build_hero_rig(*model, showcase_pose(s), studio_eye(s.orbit_view));
    // The box is measured before the meshes are moved into the viewport; the rig likewise needs
    // the model before it is moved into the state below.
    s.model_box = studio_mesh_box(meshes);
    deposit_hero_meshes(*s.viewport, std::move(meshes));
  }
  if (s.viewport) set_studio_view(*s.viewport, s.orbit_view, s.light_params);
  s.studio_hero_model = std::move(*model);
  s.showcase_clock = now;
  return true;
}

std::optional<std::array<float, 6>> studio_mesh_box(const std::vector<StudioMesh>& meshes) {
  std::optional<std::array<float, 6>> box;
  for (const StudioMesh& m : meshes)
    for (size_t i = 0; i + 2 < m.vertices.size(); i += 8) {
      // Vertices lie flat, eight floats apart with the position first, so 16 floats give positions
      // at 0 and 8.
      const float* p = &m.vertices[i];
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
      // The first finite position starts the box, so a mesh list without one yields none.
      if (!box) box = std::array<float, 6>{p[0], p[1], p[2], p[0], p[1], p[2]};
      for (int k = 0; k < 3; ++k) {
        (*box)[k] = std::min((*box)[k], p[k]);
        (*box)[k + 3] = std::max((*box)[k + 3], p[k]);
      }
    }
  return box;
}

void apply_studio_hero_failure(ShowcaseState& s, AssetFailure failure) {
  s.studio_hero_loading = false;
  s.studio_hero_error = std::move(failure);
}

void reset_showcase_framing(ShowcaseState& s) {
  const StudioViewParams framing = studio_install_framing(s.model_height);
  s.orbit_view.yaw_deg = framing.yaw_deg;
  s.orbit_view.pitch_deg = framing.pitch_deg;
  s.orbit_view.distance = framing.distance;
  s.orbit_view.target = framing.target;
  s.base_yaw = framing.yaw_deg;
  s.user_moved = false;
}

}  // namespace vv
