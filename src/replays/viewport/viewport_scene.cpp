/*
 * Translates a replay frame into the scene the renderer reads, list by list and in the same order,
 * and supplies the frame used as a starting point. The result holds its own copies, so the frame
 * can change afterwards. Recent kills and the per-hero followed flag are not carried over; the
 * followed hero is known by `followed_slot`.
 */
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

ReplayViewportScene to_viewport_scene(const ReplaySceneFrame& frame) {
  ReplayViewportScene s;
  s.heroes.reserve(frame.heroes.size());
  for (const SceneHero& h : frame.heroes) {
    ViewportHero v;
    v.hero_id = h.hero_id;
    v.position = h.position;
    v.velocity = h.motion_vec;
    v.yaw_deg = h.yaw_deg;
    v.pitch_deg = h.pitch_deg;
    v.eye_height = h.eye_height;
    v.slot = h.slot;
    v.team = h.team;
    v.motion_kind = h.move_state;
    v.visible = h.alive;
    v.first_highlight = h.is_selected ? 1 : 0;
    v.second_highlight = h.is_user ? 1 : 0;
    s.heroes.push_back(v);
  }
  // The range test must precede the narrowing to uint8_t: kind 256 would otherwise wrap to 0 and
  // -1 to 255. Units outside 0..16 are dropped.
  for (const SceneUnit& u : frame.world_entities)
    if (u.kind >= 0 && u.kind <= 16)
      s.units.push_back({u.origin, u.yaw_deg, u.value, u.team, u.neutral_kind, static_cast<uint8_t>(u.kind)});
  for (const SceneProp& p : frame.props) s.world_props.push_back({p.origin, p.yaw_deg, p.scale, p.kind});
  for (const SceneOrb& o : frame.orbs) s.orbs.push_back({o.origin, o.value_a, o.value_b, o.state, o.kind});
  for (const SceneDeployable& d : frame.deployables)
    s.ability_objects.push_back({d.origin, d.yaw_deg, d.value_a, d.value_b, d.state, d.kind});
  for (const SceneAbilityEffect& e : frame.ability_effects) {
    ViewportAbilityCast c;
    c.flags = e.has_target ? kCastHasTarget : 0;
    c.target = e.anchor;
    c.origin = e.origin;
    // The paired arrays are split by position: angles are yaw then pitch, and size is size then
    // range.
    c.yaw_deg = e.anchor_angles[0];
    c.pitch_deg = e.anchor_angles[1];
    c.progress = e.progress;
    c.timing_class = e.variant;
    c.kind = e.effect_kind;
    c.team = e.team;
    c.shape = e.style_kind;
    c.lobbed = e.lobbed;
    c.colour = e.color;
    c.size = e.size[0];
    c.range = e.size[1];
    s.ability_casts.push_back(c);
  }
  for (const SceneTracer& t : frame.tracers)
    s.tracers.push_back({t.from, t.to, t.progress, t.byte_a, static_cast<uint8_t>(t.special ? 1 : 0)});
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

// It has no heroes, so the camera falls back to the free eye even with `free_camera` at 0. Yaw 0
// and pitch -18 look along -z and downwards, with the target 16 m ahead at about (10.4, 19.1,
// 58.4).
ReplaySceneFrame initial_scene_frame() {
  ReplaySceneFrame f;
  f.free_eye = {10.4f, 24.0f, 73.6f};
  f.free_pitch_deg = -18.0f;
  f.fov_deg = 68.0f;
  return f;
}

}  // namespace vv
