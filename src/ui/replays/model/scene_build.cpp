/*
 * Builds the scene the 3D viewport draws for one moment of a replay, from the view state, the
 * sampled player rows and the units. The time is bounded first, then the helpers append heroes,
 * kills, orbs, ability objects, tracers and casts as the view's toggles allow. Map tiles and world
 * props come last, because they are picked around a camera computed from the scene filled so far.
 * Entering free flight and listing tiles to load run the same build with an empty unit list.
 * Frame, tracer, cast and break lists are searched by time and must be in ascending order.
 */
#include "src/ui/replays/model/scene_build.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/replays/parser/classify_effects.h"
#include "src/replays/viewport/viewport_camera.h"

namespace vv {
namespace {

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

Vec3f v3(const TimelineVec3& v) { return {v.x, v.y, v.z}; }
float lerp(float a, float b, float f) { return a + (b - a) * f; }
Vec3f lerp3(const TimelineVec3& a, const TimelineVec3& b, float f) {
  return {lerp(a.x, b.x, f), lerp(a.y, b.y, f), lerp(a.z, b.z, f)};
}
float dist_sq(const TimelineVec3& a, const TimelineVec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// One moment in three forms: t as given, tc held inside the match for picking frames, and window_t
// for picking events.
struct Times {
  float t = 0, tc = 0, window_t = 0;  // window_t: the tracer and cast windows' time
};

// With a duration of 1800, t = 1805 gives tc and window_t 1800 while t stays 1805, so effects
// still age past the end. Without a usable duration tc is 0, which holds the entity frames at the
// first one, but window_t follows t and tracers and casts still run.
Times times_of(const ReplayTimeline& tl, float t) {
  const float d = tl.match_duration_s;
  const bool bounded = std::isfinite(d) && d > 0.0f;
  Times r;
  r.t = t;
  r.tc = std::isfinite(t) ? std::clamp(t, 0.0f, bounded ? d : 0.0f) : 0.0f;
  r.window_t = bounded ? r.tc : std::max(t, 0.0f);
  return r;
}

// The two frames around tc, or the last one alone.
template <class F>
struct FramePair {
  // Null when there are no frames at all. Both pointers point into the timeline's own vector and
  // hold only as long as it is unchanged.
  const F* a = nullptr;
  const F* b = nullptr;  // null: a is used as it is
  float f = 0.0f;
};

// Finds the frame by division instead of a search, so frames must be evenly spaced from time 0 and
// the interval positive. At an interval of 0.08, tc = 1.0 gives floor(12.5) = 12, so frames 12 and
// 13; with times 0.96 and 1.04 the fraction is 0.5.
template <class F>
FramePair<F> frame_pair(const std::vector<F>& frames, float tc, float interval) {
  FramePair<F> p;
  if (frames.empty()) return p;
  const float q = std::floor(tc / interval);
  // The cap keeps the float within what the integer cast can hold; a quotient that is NaN,
  // infinite or not above 0 means frame 0.
  const size_t i = q > 0.0f && std::isfinite(q) ? static_cast<size_t>(std::min(q, 4.0e9f)) : 0;
  if (i + 1 >= frames.size()) {
    p.a = &frames.back();
    return p;
  }
  p.a = &frames[i];
  p.b = &frames[i + 1];
  // The fraction comes from the frames' own times, and the lower bound of the divisor covers two
  // frames with the same time.
  const float f = (tc - p.a->time_s) / std::max(p.b->time_s - p.a->time_s, 0.0001f);
  p.f = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
  return p;
}

// One entity list over a frame pair: matched records within the distance are blended, farther
// ones take the nearer record; unmatched ones of A stay before the midpoint, those of B come from it.
template <class F, class R, class Out, class Same, class Make, class Blend>
void blend_records(const FramePair<F>& p, std::vector<R> F::*list, float max_dist_sq, Same same, Make make,
                   Blend blend, std::vector<Out>& out) {
  if (!p.a) return;
  const std::vector<R>& as = p.a->*list;
  if (!p.b) {
    // Past the last pair there is nothing to blend towards, so the records are taken as they
    // stand.
    for (const R& a : as) out.push_back(make(a));
    return;
  }
  const std::vector<R>& bs = p.b->*list;
  for (const R& a : as) {
    // Each record of A looks for its partner in B by the caller's idea of sameness, since the
    // lists need not have the same order or length.
    const auto it = std::find_if(bs.begin(), bs.end(), [&](const R& b) { return same(a, b); });
    if (it == bs.end()) {
      if (p.f < 0.5f) out.push_back(make(a));
    } else if (dist_sq(a.position, it->position) <= max_dist_sq) {
      out.push_back(blend(a, *it, p.f));
    } else {
      // A record that moved too far has jumped. It switches place at the midpoint; blending would
      // draw it sliding across the map.
      out.push_back(make(p.f < 0.5f ? a : *it));
    }
  }
  // Records new in B are appended after those of A, so a record that vanishes and one that appears
  // change over at the same midpoint.
  if (p.f >= 0.5f)
    for (const R& b : bs)
      if (std::none_of(as.begin(), as.end(), [&](const R& a) { return same(a, b); })) out.push_back(make(b));
}

// A missing, tiny or NaN interval falls back to 0.08, which keeps the division in frame_pair
// valid.
float entity_interval(const ReplayTimeline& tl) {
  return tl.entity_frame_interval_s > 0.01f ? tl.entity_frame_interval_s : 0.08f;
}

void add_orbs(ReplayViewportScene& out, const ReplayTimeline& tl, float tc) {
  const auto make = [](const TimelineOrb& o) {
    return ViewportOrb{v3(o.position), o.size, std::clamp(o.phase, 0.0f, 1.0f), o.team, o.orb_kind};
  };
  // The index alone is not enough: value and kind must agree too, so an index that now holds a
  // different orb is not blended with the old one.
  const auto same = [](const TimelineOrb& x, const TimelineOrb& y) {
    return x.entity_index == y.entity_index && x.orb_value == y.orb_value && x.orb_kind == y.orb_kind;
  };
  const auto blend = [](const TimelineOrb& a, const TimelineOrb& b, float f) {
    return ViewportOrb{lerp3(a.position, b.position, f), lerp(a.size, b.size, f),
                       std::clamp(lerp(a.phase, b.phase, f), 0.0f, 1.0f), a.team, a.orb_kind};
  };
  // The limit is squared: 144 lets an orb move 12 units between two frames and still be blended.
  blend_records(frame_pair(tl.orb_frames, tc, entity_interval(tl)), &OrbFrame::orbs, 144.0f, same, make, blend,
                out.orbs);
}

void add_ability_objects(ReplayViewportScene& out, const ReplayTimeline& tl, float tc) {
  const auto make = [](const TimelineDeployable& d) {
    return ViewportAbilityObject{v3(d.position), d.yaw_deg, d.pitch_deg, d.scale, d.team, d.deployable_kind};
  };
  const auto same = [](const TimelineDeployable& x, const TimelineDeployable& y) {
    return x.entity_index == y.entity_index && x.deployable_kind == y.deployable_kind;
  };
  // Yaw takes the shorter way round through blend_yaw, while pitch and scale are blended as plain
  // numbers. Team and kind come from the earlier frame.
  const auto blend = [](const TimelineDeployable& a, const TimelineDeployable& b, float f) {
    return ViewportAbilityObject{lerp3(a.position, b.position, f), blend_yaw(a.yaw_deg, b.yaw_deg, f),
                                 lerp(a.pitch_deg, b.pitch_deg, f), lerp(a.scale, b.scale, f), a.team,
                                 a.deployable_kind};
  };
  // 1225 is 35 squared, a wider limit than the orbs have.
  blend_records(frame_pair(tl.deployable_frames, tc, entity_interval(tl)), &DeployableFrame::deployables, 1225.0f,
                same, make, blend, out.ability_objects);
}

// Shows the shots of the last 0.18 s, both ends included. At t = 10.0 a shot from 9.91 is halfway
// along its path. The binary search needs the tracers ordered by time.
void add_tracers(ReplayViewportScene& out, const ReplayTimeline& tl, const Times& tm) {
  const float lo = std::max(tm.window_t - 0.18f, 0.0f);
  auto it = std::lower_bound(tl.tracers.begin(), tl.tracers.end(), lo,
                             [](const TracerRecord& r, float v) { return r.time_s < v; });
  for (; it != tl.tracers.end() && it->time_s <= tm.window_t; ++it) {
    // Uses the unbounded time, so a shot near the end of the match runs out instead of stopping in
    // mid-air.
    const float progress = std::clamp((tm.t - it->time_s) / 0.18f, 0.0f, 1.0f);
    out.tracers.push_back({v3(it->start), v3(it->end), std::isfinite(progress) ? progress : 0.0f, it->team,
                           it->ability_as_bullet, it->shooter_slot.value_or(255)});
  }
}

// The cast's own style, refined by the hero-ability rules when its particle style asks for them.
void add_ability_casts(ReplayViewportScene& out, const ReplayViewState& view, const ReplayTimeline& tl,
                         const PlayerRows& rows, const Times& tm) {
  // Looks back 12 s and lets each cast's own duration decide below. A cast with a longer duration
  // still disappears after 12 s.
  const float lo = std::max(tm.window_t - 12.0f, 0.0f);
  auto it = std::lower_bound(tl.ability_casts.begin(), tl.ability_casts.end(), lo,
                             [](const AbilityCast& c, float v) { return c.time_s < v; });
  for (; it != tl.ability_casts.end() && it->time_s <= tm.window_t; ++it) {
    const AbilityCast& c = *it;
    uint8_t style = c.shape;
    EffectColor colour{c.colour_r, c.colour_g, c.colour_b};
    std::array<float, 2> size{c.extent_a, c.extent_b};
    // At least a quarter of a second, so a cast without a duration shows briefly and the progress
    // below does not divide by zero.
    float duration = std::max(c.duration_s, 0.25f);
    if (c.ability_id != 0) {
      const auto particle = classify_particle_style(c.ability_id);
      const auto desc = view.ability_descriptions.find(c.ability_id);
      // The hero-ability rules need the description text, so they apply only once
      // fill_ability_descriptions has stored one for this ability. Until then the cast keeps its
      // recorded style.
      if (particle && particle->shape == 2 && desc != view.ability_descriptions.end()) {
        const ParticleStyle refined = classify_hero_ability_effect(c.ability_id, c.name, desc->second, c.flag);
        style = refined.shape;
        colour = {refined.colour_r, refined.colour_g, refined.colour_b};
        // Shape and colour are replaced, but extents and duration can only grow: a recorded size
        // of 4 stays 4 when the rules say 3.
        if (std::isfinite(refined.extent_a)) size[0] = std::max(size[0], refined.extent_a);
        if (std::isfinite(refined.extent_b)) size[1] = std::max(size[1], refined.extent_b);
        if (std::isfinite(refined.duration_s)) duration = std::max(duration, refined.duration_s);
      }
    }
    const float age = tm.t - c.time_s;
    // Written as a negated range so that a NaN age or duration skips the cast as well.
    if (!(age >= 0.0f && age <= duration)) continue;
    ViewportAbilityCast e;
    e.has_target = c.target.has_value();
    // Without a target the origin stands in, and has_target tells the two cases apart.
    e.target = v3(c.target.value_or(c.origin));
    e.origin = v3(c.origin);
    e.yaw_deg = c.aim_yaw_deg;
    e.pitch_deg = c.aim_pitch_deg;
    e.progress = std::clamp(age / duration, 0.0f, 1.0f);
    e.timing_class = c.flag ? 1 : 0;
    e.kind = c.effect_kind;
    e.team = c.team;
    e.shape = style;
    e.colour = colour;
    e.size = size[0];
    e.range = size[1];
    // A buff on its caster follows the caster.
    const bool follows = c.flag && c.shape == 5;
    // The test above reads the recorded shape, not the refined style. A caster without a valid
    // slot or not spawned leaves the effect at its recorded target; origin stays at the place of
    // the cast in both cases.
    if (follows && c.caster_slot && *c.caster_slot < kTimelineSlots && rows[*c.caster_slot].spawned) {
      const PlayerFrame& r = rows[*c.caster_slot];
      e.target = v3(r.origin);
      e.yaw_deg = r.view_yaw_deg;
      e.pitch_deg = r.view_pitch_deg;
    }
    out.ability_casts.push_back(e);
  }
}

// Keeps the order of first mention, so tiles asked for earlier stay ahead of later ones.
void append_new(std::vector<TileCell>& out, const std::vector<TileCell>& cells) {
  for (const TileCell& c : cells)
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
}

// Wants the tiles around the camera's target first, then those further along the view. The camera
// is computed from the scene itself, so heroes and camera fields must be filled in before this
// call.
void add_tiles(ReplayViewportScene& out, const MapAtlas& atlas) {
  const ViewportCamera cam = compute_viewport_camera(out);
  append_new(out.wanted_tiles, tile_cells_near(atlas, cam.target[0], cam.target[2]));
  float x, z, yaw;
  if (out.free_camera) {
    x = out.free_eye[0];
    z = out.free_eye[2];
    yaw = out.free_yaw_deg * kDeg;
  } else {
    x = cam.eye[0];
    z = cam.eye[2];
    const float dx = cam.target[0] - cam.eye[0], dy = cam.target[1] - cam.eye[1], dz = cam.target[2] - cam.eye[2];
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Yaw 0 looks along -z and 90 degrees along +x, as in the free camera. If eye and target
    // coincide there is no direction, and 180 degrees, along +z, is used.
    yaw = len > 0.0f && std::isfinite(len) ? std::atan2(dx / len, -dz / len) : 180.0f * kDeg;
  }
  // From (0, 0) with a yaw of 90 degrees, a distance of 62 gives the point (62, 0).
  const auto ahead = [&](float d) {
    append_new(out.wanted_tiles, tile_cells_near(atlas, x + d * std::sin(yaw), z - d * std::cos(yaw)));
  };
  ahead(62.0f);
  // A free camera also asks for tiles further out along its view.
  if (out.free_camera) ahead(130.0f);
}

// Props go by match time, not replay time. It is read from the nearest snapshot: at an interval of
// 0.5, tc = 10.3 gives round(20.6) = 21, held to the last frame. Without snapshots the game's
// start time is subtracted, with 0 as the lowest result.
float props_game_time(const ReplayTimeline& tl, const Times& tm) {
  if (tl.frames.empty()) return std::max(tm.t - tl.game_start_time_s, 0.0f);
  const float q = std::round(tm.tc / std::max(tl.snapshot_interval_s, 0.01f));
  const size_t i = q > 0.0f ? std::min(static_cast<size_t>(std::min(q, 4.0e9f)), tl.frames.size() - 1) : 0;
  return tl.frames[i].match_time_s;
}

}  // namespace

// Turns the shorter way and returns an angle above -180 and up to 180. From 170 to -170 the raw
// difference of -340 becomes 20, so halfway is 180 and the end 190 - 360 = -170.
float blend_yaw(float a, float b, float f) {
  float d = std::fmod(b - a, 360.0f);
  if (d < 0.0f) d += 360.0f;
  if (d > 180.0f) d -= 360.0f;
  float y = std::fmod(a + d * f, 360.0f);
  if (y < 0.0f) y += 360.0f;
  if (y > 180.0f) y -= 360.0f;
  return y;
}

// Without a timeline the scene still gets the units, the camera fields and the map tiles, but no
// heroes, effects or props. The rows must be sampled at view.current_time_s, or heroes and effects
// would show different moments.
ReplayViewportScene build_viewport_scene(const ReplayViewState& view, const PlayerRows& rows,
                                         std::span<const TimelineUnit> entities) {
  ReplayViewportScene out;
  const ReplayTimeline* tl = view.timeline.get();
  const Times tm = tl ? times_of(*tl, view.current_time_s) : Times{};
  if (tl) {
    out.heroes.reserve(kTimelineSlots);
    for (const ReplayPlayer& p : tl->players) {
      if (p.slot >= kTimelineSlots) continue;  // the rows have twelve entries
      const PlayerFrame& r = rows[p.slot];
      // A player not yet spawned has no place in the scene; a dead one stays in it with alive
      // false.
      if (!r.spawned) continue;
      ViewportHero h;
      h.hero_id = p.hero_id;
      h.position = v3(r.origin);
      h.velocity = v3(r.velocity);
      h.yaw_deg = r.view_yaw_deg;
      h.pitch_deg = r.view_pitch_deg;
      h.eye_height = r.body_height_m;
      h.slot = p.slot;
      h.team = p.team;
      h.motion_kind = r.move_state;
      h.alive = r.alive;
      h.selected = p.slot == view.selected_slot;
      h.own_player = p.is_local_player;
      out.heroes.push_back(h);
    }
    // Looks through all kills and keeps those of the last 5 s, so after a jump back in time later
    // kills are gone again.
    for (const KillEvent& k : tl->kills) {
      const float age = view.current_time_s - k.time_s;
      if (age >= 0.0f && age <= 5.0f) out.recent_kills.push_back(v3(k.position));
    }
    if (view.show_units) add_orbs(out, *tl, tm.tc);
    if (view.show_vfx) {
      add_ability_objects(out, *tl, tm.tc);
      add_tracers(out, *tl, tm);
      add_ability_casts(out, view, *tl, rows, tm);
    }
  }
  // Units come from the caller, ready for this moment, and do not depend on the timeline. Kinds
  // above kMaxUnitKind are left out.
  if (view.show_units)
    for (const TimelineUnit& u : entities)
      if (u.unit_kind <= kMaxUnitKind) out.units.push_back({v3(u.position), u.yaw_deg, u.scale, u.team, u.neutral_model, u.unit_kind});
  // These fields must be set before add_tiles and the prop search, which both compute the camera
  // from out.
  out.free_eye = view.free_eye;
  out.free_yaw_deg = view.free_yaw_deg;
  out.free_pitch_deg = view.free_pitch_deg;
  out.fov_deg = view.fov_deg;
  out.time_s = view.current_time_s;
  out.free_camera = view.free_cam;
  out.wireframe = view.show_wireframe;
  out.show_units = view.show_units;
  out.show_vfx = view.show_vfx;
  out.followed_slot = view.followed_slot;
  if (view.map_atlas) {
    add_tiles(out, *view.map_atlas);
    if (tl && view.show_units && !view.map_atlas->props.empty()) {
      const ViewportCamera cam = compute_viewport_camera(out);
      // 8464 is 92 squared, the radius around the camera's target in which props are drawn.
      out.world_props = visible_world_props(view.map_atlas->props, cam.target[0], cam.target[2], 8464.0f,
                                      tl->world_prop_breaks, props_game_time(*tl, tm));
    }
  }
  return out;
}

// Starts free flight from exactly where the follow camera stands, so the picture does not jump. If
// the camera already flies, its eye and angles are kept; without a timeline the last stored ones
// are used.
void init_free_camera_from_view(ReplayViewState& view) {
  if (view.free_cam) return;
  if (view.timeline) {
    const PlayerRows rows = sample_player_snapshot_at(*view.timeline, view.current_time_s);
    // Built while free_cam is still false, so the computed camera is the follow camera. Setting
    // the flag earlier would return the old free eye.
    const ReplayViewportScene scene = build_viewport_scene(view, rows, {});
    const ViewportCamera cam = compute_viewport_camera(scene);
    float dx = cam.target[0] - cam.eye[0], dy = cam.target[1] - cam.eye[1], dz = cam.target[2] - cam.eye[2];
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len > 0.0f && std::isfinite(len)) {
      dx /= len, dy /= len, dz /= len;
    } else {
      // A zero direction gives pitch 0 and, as atan2(0, -0) is pi, yaw 180, the heading add_tiles
      // also falls back to.
      dx = dy = dz = 0.0f;
    }
    // The limit of 0.99 on the sine stops the starting pitch at about 82 degrees, short of
    // straight up or down.
    view.free_pitch_deg = std::clamp(std::asin(std::clamp(dy, -0.99f, 0.99f)) / kDeg, -85.0f, 85.0f);
    view.free_yaw_deg = std::atan2(dx, -dz) / kDeg;
    view.free_eye = cam.eye;
  }
  view.free_cam = true;
}

// Returns the tiles in the order the scene wants them. It does not mark them as requested, so the
// same tiles come back on each call until the caller adds them to requested_tiles.
std::vector<TileCell> scene_tiles_to_load(const ReplayViewState& view, const PlayerRows& rows) {
  if (!view.map_atlas) return {};
  std::vector<TileCell> out;
  for (const TileCell& c : build_viewport_scene(view, rows, {}).wanted_tiles)
    if (!view.requested_tiles.contains(c)) out.push_back(c);
  return out;
}

// Returns the atlas cells at most two columns and two rows from the point's cell, nearest centre
// first. With 10 columns from 0 to 100, x = 57 lies in column 5, so columns 3 to 7 count. Cells
// the atlas does not list are not made up.
std::vector<TileCell> tile_cells_near(const MapAtlas& atlas, float x, float z) {
  const uint32_t nx = std::max<uint32_t>(atlas.grid_x, 1), ny = std::max<uint32_t>(atlas.grid_y, 1);
  const float ex = std::max(atlas.max_x - atlas.min_x, 1.0f), ez = std::max(atlas.max_z - atlas.min_z, 1.0f);
  // A point outside the map counts as its edge cell, and NaN as the first one, because casting NaN
  // to an integer is undefined. Staying below 1 keeps the far edge in the last cell.
  const auto unit = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 0.99999f); };
  const float u = unit((x - atlas.min_x) / ex), v = unit((z - atlas.min_z) / ez);
  const int col = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(u * float(nx)), nx - 1));
  const int row = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(v * float(ny)), ny - 1));
  struct Near {
    TileCell cell;
    float d;
  };
  std::vector<Near> near;
  for (const TileCell& c : atlas.cells) {
    if (std::abs(int(c.col) - col) > 2 || std::abs(int(c.row) - row) > 2) continue;
    const float cx = atlas.min_x + (float(c.col) + 0.5f) * (atlas.max_x - atlas.min_x) / float(nx);
    const float cz = atlas.min_z + (float(c.row) + 0.5f) * (atlas.max_z - atlas.min_z) / float(ny);
    near.push_back({c, (x - cx) * (x - cx) + (z - cz) * (z - cz)});
  }
  // A stable sort keeps cells at equal distance in the atlas's order, so the result does not
  // change from call to call.
  std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.d < b.d; });
  std::vector<TileCell> out;
  for (const Near& n : near) out.push_back(n.cell);
  return out;
}

// Gives the props within the radius, measured on the ground plane, that have spawned and are not
// broken at match time g. The breaks must be sorted by match time.
std::vector<ViewportWorldProp> visible_world_props(std::span<const WorldProp> props, float cx, float cz,
                                                   float radius_sq, std::span<const WorldPropBreak> breaks, float g) {
  std::vector<ViewportWorldProp> out;
  if (!std::isfinite(g)) return out;
  for (const WorldProp& p : props) {
    const float dx = p.origin[0] - cx, dz = p.origin[2] - cz;
    if (!(dx * dx + dz * dz <= radius_sq) || g < p.initial_spawn_s) continue;
    // Only a break within the respawn time still counts. With a respawn of 120 and g = 600 the
    // window starts at 480: a break at 500 hides the prop, one at 470 does not.
    const float lo = std::max(g - std::max(p.respawn_s, 0.0f), 0.0f);
    auto it = std::lower_bound(breaks.begin(), breaks.end(), lo,
                               [](const WorldPropBreak& b, float v) { return b.match_time_s < v; });
    bool broken = false;
    for (; it != breaks.end() && it->match_time_s <= g && !broken; ++it) {
      // A break whose kind is unknown can hit a prop of any kind, and then its position alone
      // decides.
      if (it->prop_kind != p.kind && it->prop_kind != kUnknownPropKind) continue;
      const float bx = it->position.x - p.origin[0], by = it->position.y - p.origin[1],
                  bz = it->position.z - p.origin[2];
      // A break belongs to a prop within 2.4 units (5.76 is its square), here with height
      // included. The first match ends the loop.
      broken = bx * bx + by * by + bz * bz <= 5.76f;
    }
    if (!broken) out.push_back({p.origin, p.yaw_deg, p.scale, p.kind});
  }
  return out;
}

}  // namespace vv
