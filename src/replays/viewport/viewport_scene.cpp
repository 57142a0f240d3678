#include "src/replays/viewport/viewport_scene.h"

namespace vv {

ReplayViewportScene to_viewport_scene(const ReplaySceneFrame& frame) {
  ReplayViewportScene s;
  s.heroes.reserve(frame.heroes.size());
  for (const SceneHero& h : frame.heroes) {
    ViewportHero v;
    v.hero_id = h.hero_id;
    v.position = h.position;
    v.yaw_deg = h.yaw_deg;
    v.pitch_deg = h.pitch_deg;
    v.eye_height = h.eye_height;
    v.slot = h.slot;
    v.team = h.team;
    v.first_highlight = h.is_followed ? 1 : 0;
    v.second_highlight = h.is_user ? 1 : 0;
    s.heroes.push_back(v);
  }
  s.wanted_tiles = frame.tile_cells;
  s.free_eye = frame.free_eye;
  s.free_yaw_deg = frame.free_yaw_deg;
  s.free_pitch_deg = frame.free_pitch_deg;
  s.fov_deg = frame.fov_deg;
  s.time_s = frame.current_time_s;
  s.camera_mode = frame.free_camera;
  s.wireframe = frame.show_wireframe ? 1 : 0;
  s.followed_slot = frame.followed_slot;
  s.show_units = frame.show_units ? 1 : 0;
  s.show_casts = frame.show_vfx ? 1 : 0;
  return s;
}

ReplaySceneFrame initial_scene_frame() {
  ReplaySceneFrame f;
  f.free_eye = {10.4f, 24.0f, 73.6f};
  f.free_pitch_deg = -18.0f;
  f.fov_deg = 68.0f;
  return f;
}

}  // namespace vv
