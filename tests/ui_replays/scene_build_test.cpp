// The viewport scene of a moment on two- and three-frame timelines, the viewport camera, and the
// renderer's shared statistics.
#include "src/ui/replays/model/scene_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/replays/viewport/renderer_state.h"
#include "src/replays/viewport/viewport_camera.h"
#include "src/replays/viewport/viewport_scene.h"
#include "tests/ui_replays/view_fixtures.h"

namespace vv {
namespace {

// Feeds the NaN cases below: a pitch, an eye height and a playback time that are not numbers.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void expect_vec(const Vec3f& got, const Vec3f& want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " [" << i << "]";
}

// Moves the state's playhead to `t` and samples the rows at the same moment, so scene time and
// hero rows agree. The new time stays in `v` after the call. The timeline is dereferenced, so `v`
// must hold one. No units are passed.
ReplayViewportScene frame_at(ReplayViewState& v, float t) {
  v.current_time_s = t;
  return build_viewport_scene(v, sample_player_snapshot_at(*v.timeline, t), {});
}

// The hero keeps its default position, so the expected vectors below can be read as offsets from
// the hero. The default eye height of 1.65 is also the height the camera falls back to in the edge
// cases.
ViewportHero hero(uint8_t slot, float yaw, float pitch, float eye = 1.65f) {
  ViewportHero h;
  h.slot = slot;
  h.yaw_deg = yaw;
  h.pitch_deg = pitch;
  h.eye_height = eye;
  return h;
}

// Pins the follow camera to numbers that can be checked by hand. At yaw 0 and pitch 0 forward is
// -z: the eye stands 3.9 behind the hero and 0.55 above the eye height (1.65 + 0.55 = 2.2), and
// the target lies 18 ahead at eye height.
TEST(ViewportCamera, WorkedValues) {
  ReplayViewportScene f;
  f.heroes = {hero(0, 0, 0)};
  ViewportCamera c = compute_viewport_camera(f);
  expect_vec(c.eye, {0.58f, 2.2f, 3.9f}, "eye");
  expect_vec(c.target, {0.25f, 1.65f, -18.0f}, "target");
  EXPECT_FALSE(c.hidden_slot);
  f.heroes = {hero(0, 0, 40)};
  c = compute_viewport_camera(f);
  // The numbers fit an angle of 34 degrees for a pitch of 40: 3.9 x cos 34 = 3.2332 for the eye,
  // 18 x cos 34 = 14.9227 and 1.65 + 18 x sin 34 = 11.7155 for the target. The eye would sink to
  // 2.2 - 3.9 x sin 34 = 0.019, so the floor of 0.45 takes over.
  expect_vec(c.eye, {0.58f, 0.45f, 3.2332f}, "eye, floored");
  expect_vec(c.target, {0.25f, 11.7155f, -14.9227f}, "target");
  ReplayViewportScene free;
  free.free_camera = true;
  free.free_yaw_deg = 90;
  free.free_eye = {0, 0, 0};
  free.free_pitch_deg = 0;
  // A hero is present on purpose: the free camera must not look at it. Yaw 90 turns the view to
  // +x, so the target is 18 along x from the free eye.
  free.heroes = {hero(0, 0, 0)};
  expect_vec(compute_viewport_camera(free).target, {18, 0, 0}, "free target");
}

TEST(ViewportCamera, Edges) {
  ReplayViewportScene none;
  none.free_eye = {1, 2, 3};
  // A level pitch puts the whole distance on z, so the 16 and the 18 below can be read straight
  // off the target.
  none.free_pitch_deg = 0;
  expect_vec(compute_viewport_camera(none).target, {1, 2, 3 - 16.0f}, "no hero: 16 ahead");
  none.free_camera = true;
  expect_vec(compute_viewport_camera(none).target, {1, 2, 3 - 18.0f}, "free: 18 ahead");

  // Builds a scene of one hero and returns the camera's eye; `followed` may name a slot that the
  // scene does not hold.
  const auto eye_of = [](ViewportHero h, uint8_t followed = 0) {
    ReplayViewportScene f;
    f.heroes = {h};
    f.followed_slot = followed;
    return compute_viewport_camera(f).eye;
  };
  const auto target_of = [](ViewportHero h) {
    ReplayViewportScene f;
    f.heroes = {h};
    return compute_viewport_camera(f).target;
  };
  // Both pitches lie beyond the limit, so they must give one and the same target. The NaN line
  // after it shows that a bad pitch is replaced before it reaches the sine and cosine, where it
  // would spoil the whole vector.
  expect_vec(target_of(hero(0, 30, 80)), target_of(hero(0, 30, 90)), "pitch clamps to 65");
  expect_vec(target_of(hero(0, 30, kNaN)), target_of(hero(0, 30, 0)), "NaN pitch reads as 0");
  // An eye height of 0.3 is too small to be believed and gives way to the default 1.65, as NaN
  // does. 0.51 is still taken as it is, which the line with 0.51 + 0.55 = 1.06 shows; that sum
  // also stays clear of the 0.45 floor.
  expect_vec(eye_of(hero(0, 30, 5, 0.3f)), eye_of(hero(0, 30, 5)), "small eye height");
  expect_vec(eye_of(hero(0, 30, 5, kNaN)), eye_of(hero(0, 30, 5)), "NaN eye height");
  EXPECT_NEAR(eye_of(hero(0, 0, 0, 0.51f))[1], 0.51f + 0.55f, 1e-5);
  expect_vec(eye_of(hero(7, 0, 0), 3), eye_of(hero(7, 0, 0), 7), "an absent followed slot takes the first hero");
  ReplayViewportScene two;
  // The followed hero is second in the list and turned by 90 degrees, so picking the first hero or
  // ignoring the yaw would both show. From x = 10 the target is 10 + 18 = 28, and the sideways
  // 0.25 turns from x to z.
  two.heroes = {hero(1, 0, 0), hero(2, 90, 0)};
  two.heroes[1].position = {10, 0, 0};
  two.followed_slot = 2;
  expect_vec(compute_viewport_camera(two).target, {28, 1.65f, 0.25f}, "the followed hero");
}

// Checks which rows become heroes, which kills count as recent, and which view settings are copied
// into the scene unchanged.
TEST(SceneBuild, HeroesKillsAndCopies) {
  testkit::TimelineBuilder b = test::six_player_match(20);
  b.player(14, 2, 99, "Out of range");
  // The playhead will stand at 10 s, so these two kills are exactly 5 s and 5.01 s old, one on
  // each side of the limit, which is inclusive.
  KillEvent k5;
  k5.time_s = 5.0f;
  k5.position = {1, 2, 3};
  KillEvent k501 = k5;
  k501.time_s = 4.99f;
  b.add(k501).add(k5);
  ReplayViewState v = test::view_of(b.build());
  v.followed_slot = 3;
  v.free_cam = true;
  PlayerRows rows = sample_player_snapshot_at(*v.timeline, 10.0f);
  // Changes the sampled rows and not the timeline: the scene must take the heroes from the rows it
  // is given. With slot 2 gone, slot 3 moves up to index 2, so an index in `heroes` is not a slot.
  rows[2].spawned = false;
  v.current_time_s = 10.0f;
  const ReplayViewportScene f = build_viewport_scene(v, rows, {});
  ASSERT_EQ(f.heroes.size(), 5u) << "slot 2 not valid, slot 14 beyond the rows";
  EXPECT_EQ(f.heroes[2].slot, 3);
  EXPECT_EQ(f.heroes[2].team, 3);
  EXPECT_EQ(f.heroes[2].hero_id, 13u);
  EXPECT_EQ(f.recent_kills.size(), 1u) << "5 s ago is in, 5.01 s is out";
  EXPECT_TRUE(f.free_camera);
  EXPECT_EQ(f.followed_slot, 3);
  EXPECT_EQ(f.fov_deg, 68.0f);
  EXPECT_TRUE(f.wanted_tiles.empty() && f.world_props.empty()) << "no map atlas";
  EXPECT_TRUE(scene_tiles_to_load(v, rows).empty());
  // A state without a timeline gives no heroes even though filled rows are passed in, while the
  // free camera's start position is still copied.
  const ReplayViewportScene empty = build_viewport_scene(ReplayViewState{}, rows, {});
  EXPECT_TRUE(empty.heroes.empty());
  EXPECT_EQ(empty.free_eye, (Vec3f{10.4f, 24.0f, 73.6f}));
}

// Follows four orbs, matched by entity index between neighbouring frames: one that moves a little,
// one that jumps, one that vanishes and one that appears.
TEST(SceneBuild, OrbsAcrossTwoAndThreeFrames) {
  const auto orb = [](uint32_t id, float x, float size) {
    TimelineOrb o;
    o.entity_index = id;
    o.position = {x, 0, 0};
    o.size = size;
    o.phase = 0.5f;
    return o;
  };
  testkit::TimelineBuilder b = test::six_player_match(10);
  b.intervals(0.1f, 0.2f, 1.0f);
  // Orb 1 moves 4 m and grows, orb 2 moves 20 m, orb 4 is in the first frame only and orb 3 in the
  // second only.
  b.add(OrbFrame{0.0f, {orb(1, 0, 2), orb(2, 0, 0), orb(4, 0, 1)}});
  b.add(OrbFrame{1.0f, {orb(1, 4, 4), orb(2, 20, 0), orb(3, 5, 0)}});
  b.add(OrbFrame{2.0f, {orb(1, 8, 6)}});
  ReplayViewState v = test::view_of(b.build());
  // A quarter of the way from frame 0 to frame 1: orb 1 stands at 0 + 0.25 x 4 = 1 with size 2 +
  // 0.25 x 2 = 2.5. The scene lists orbs 1, 2 and 4.
  ReplayViewportScene f = frame_at(v, 0.25f);
  ASSERT_EQ(f.orbs.size(), 3u);
  EXPECT_FLOAT_EQ(f.orbs[0].position[0], 1.0f) << "blended within 12 m";
  EXPECT_FLOAT_EQ(f.orbs[0].scale, 2.5f);
  EXPECT_FLOAT_EQ(f.orbs[1].position[0], 0.0f) << "farther than 12 m: the nearer record";
  EXPECT_EQ(f.orbs[2].position[0], 0.0f) << "only in A, before the midpoint";
  // The midpoint itself belongs to the later frame: orb 2 is at its new place, orb 4 has gone and
  // orb 3 has taken its position in the list.
  f = frame_at(v, 0.5f);
  ASSERT_EQ(f.orbs.size(), 3u);
  EXPECT_FLOAT_EQ(f.orbs[1].position[0], 20.0f) << "jumps at the midpoint";
  EXPECT_FLOAT_EQ(f.orbs[2].position[0], 5.0f) << "only in B, from the midpoint";
  f = frame_at(v, 7.0f);
  ASSERT_EQ(f.orbs.size(), 1u);
  EXPECT_FLOAT_EQ(f.orbs[0].position[0], 8.0f) << "after the last frame: the last frame as it is";
  // The orbs follow the units switch; the deployables in the next test follow the effects switch.
  v.show_units = false;
  EXPECT_TRUE(frame_at(v, 0.25f).orbs.empty());
}

TEST(SceneBuild, YawBlendAndDeployables) {
  // The blend takes the short way across the seam: from 170 to -170 is +20 degrees, so half way is
  // 180 and not 0. The reverse order also gives 180, not -180.
  EXPECT_FLOAT_EQ(blend_yaw(170.0f, -170.0f, 0.5f), 180.0f);
  EXPECT_FLOAT_EQ(blend_yaw(-170.0f, 170.0f, 0.5f), 180.0f);
  EXPECT_FLOAT_EQ(blend_yaw(10.0f, 30.0f, 0.5f), 20.0f);
  const auto dep = [](float x, float yaw) {
    TimelineDeployable d;
    d.entity_index = 9;
    d.position = {x, 0, 0};
    d.yaw_deg = yaw;
    return d;
  };
  testkit::TimelineBuilder b = test::six_player_match(10);
  b.intervals(0.1f, 0.2f, 1.0f);
  // The same entity moves 30 m and turns across the seam within one second, so position and yaw
  // are both blended. The third frame repeats the time of the second, which leaves a span of zero
  // between the two.
  b.add(DeployableFrame{0.0f, {dep(0, 170)}}).add(DeployableFrame{1.0f, {dep(30, -170)}});
  b.add(DeployableFrame{1.0f, {dep(30, -170)}});
  ReplayViewState v = test::view_of(b.build());
  ReplayViewportScene f = frame_at(v, 0.5f);
  ASSERT_EQ(f.ability_objects.size(), 1u);
  EXPECT_FLOAT_EQ(f.ability_objects[0].position[0], 15.0f) << "30 m is within 35 m";
  EXPECT_FLOAT_EQ(f.ability_objects[0].yaw_deg, 180.0f);
  // The playhead is past both frames at 1.0 s. Without a lower bound on the span the blend factor
  // would divide by zero and the position would not be finite.
  f = frame_at(v, 1.5f);
  ASSERT_EQ(f.ability_objects.size(), 1u) << "equal frame times divide by at least 0.0001";
  EXPECT_TRUE(std::isfinite(f.ability_objects[0].position[0]));
  v.show_vfx = false;
  EXPECT_TRUE(frame_at(v, 0.5f).ability_objects.empty());
}

// Walks the playhead over the ends of the lifetimes: a tracer is still there at 0.18 s and gone at
// 0.19 s, and a cast lives for its duration, held between 0.25 s and 12 s.
TEST(SceneBuild, TracersAndCasts) {
  TracerRecord tracer;
  tracer.time_s = 0.0f;
  TracerRecord ability_bullet;
  ability_bullet.time_s = 0.1f;
  ability_bullet.ability_as_bullet = true;
  AbilityCast zero;
  zero.time_s = 1.0f;
  zero.duration_s = 0.0f;
  AbilityCast long_cast;
  long_cast.time_s = 2.0f;
  long_cast.duration_s = 30.0f;
  testkit::TimelineBuilder b = test::six_player_match(20);
  b.add(tracer).add(ability_bullet).add(zero).add(long_cast);
  ReplayViewState v = test::view_of(b.build());
  ReplayViewportScene f = frame_at(v, 0.18f);
  ASSERT_EQ(f.tracers.size(), 2u);
  // The first tracer is exactly 0.18 s old, the last moment of its life, so its phase has reached
  // 1.
  EXPECT_FLOAT_EQ(f.tracers[0].phase, 1.0f);
  EXPECT_FALSE(f.tracers[0].special);
  EXPECT_TRUE(f.tracers[1].special) << "ability_as_bullet reaches the scene the renderer draws";
  // What remains is the tracer fired at 0.1 s, now 0.09 s old.
  ASSERT_EQ(frame_at(v, 0.19f).tracers.size(), 1u);
  EXPECT_EQ(frame_at(v, 1.25f).ability_casts.size(), 1u) << "a 0 s cast shows for 0.25 s";
  EXPECT_TRUE(frame_at(v, 1.26f).ability_casts.empty());
  // The cast began at 2 s and claims 30 s, but 2 + 12 = 14 is the last moment at which it is
  // shown.
  EXPECT_EQ(frame_at(v, 14.0f).ability_casts.size(), 1u) << "the long cast, 12 s old";
  EXPECT_TRUE(frame_at(v, 14.01f).ability_casts.empty()) << "never older than 12 s";
}

// Every field the renderer reads, from the view state, the rows, the units and the timeline.
TEST(SceneBuild, TheFieldsTheRendererDraws) {
  // The input values differ from field to field where they can, so a mix-up of two fields shows in
  // the checks. Both tracers start at the playhead's 6 s and are therefore new.
  testkit::TimelineBuilder b = test::six_player_match(20);
  TracerRecord shot;
  shot.time_s = 6.0f;
  shot.start = {0, 1, 0};
  shot.end = {5, 1, 0};
  shot.team = 2;
  shot.shooter_slot = 4;
  shot.ability_as_bullet = true;
  TracerRecord stray = shot;
  stray.shooter_slot.reset();
  stray.ability_as_bullet = false;
  AbilityCast cast;
  cast.time_s = 1.0f;
  cast.duration_s = 10.0f;
  cast.team = 3;
  cast.shape = 4;
  cast.effect_kind = 2;
  cast.flag = true;
  cast.origin = {8, 0, 8};
  cast.target = TimelineVec3{9, 0, 9};
  cast.aim_yaw_deg = 15;
  cast.aim_pitch_deg = -10;
  cast.extent_a = 1.5f;
  cast.extent_b = 12;
  b.add(shot).add(stray).add(cast);
  ReplayTimeline t = b.build();
  // Set on the built timeline before it is moved into the view state; afterwards `t` must not be
  // used.
  t.players[1].is_local_player = true;
  ReplayViewState v = test::view_of(std::move(t));
  v.current_time_s = 6.0f;
  // Followed and selected slot differ, so the check on `selected` can tell which of the two the
  // scene uses.
  v.followed_slot = 3;
  v.selected_slot = 1;
  v.show_wireframe = true;
  PlayerRows rows = sample_player_snapshot_at(*v.timeline, 6.0f);
  rows[0].velocity = {4, 0, -4};
  rows[0].view_yaw_deg = 90;
  rows[0].view_pitch_deg = -5;
  rows[0].body_height_m = 1.7f;
  rows[0].move_state = 5;
  rows[4].alive = false;
  TimelineUnit trooper;
  trooper.unit_kind = 6;
  trooper.neutral_model = 12;
  trooper.team = 3;
  trooper.scale = 1.5f;
  // Copies of the trooper that differ in kind alone, so kind is what decides that the scene keeps
  // `unlisted` and drops 18.
  TimelineUnit unlisted = trooper, unknown = trooper;
  unlisted.unit_kind = kUnitKindUnlisted;
  unknown.unit_kind = 18;
  const std::vector<TimelineUnit> units{trooper, unlisted, unknown};
  const ReplayViewportScene s = build_viewport_scene(v, rows, units);

  ASSERT_EQ(s.heroes.size(), 6u);
  const ViewportHero& h = s.heroes[0];
  EXPECT_EQ(h.hero_id, 10u);
  EXPECT_EQ(h.velocity, (Vec3f{4, 0, -4}));
  EXPECT_EQ(h.yaw_deg, 90.0f);
  EXPECT_EQ(h.pitch_deg, -5.0f);
  EXPECT_EQ(h.eye_height, 1.7f);
  EXPECT_EQ(h.motion_kind, 5);
  EXPECT_TRUE(s.heroes[1].selected) << "the selected player, not the followed one";
  EXPECT_FALSE(s.heroes[3].selected);
  EXPECT_TRUE(s.heroes[1].own_player);
  EXPECT_FALSE(s.heroes[0].own_player);
  EXPECT_TRUE(s.heroes[0].alive);
  EXPECT_FALSE(s.heroes[4].alive) << "a dead hero stays in the list and is not drawn";
  ASSERT_EQ(s.units.size(), 2u) << "an NPC kind past 17 is left out";
  EXPECT_EQ(s.units[1].npc_kind, kUnitKindUnlisted) << "a unit of a class the lists do not name: its plain figure";
  EXPECT_EQ(s.units[0].npc_kind, 6);
  EXPECT_EQ(s.units[0].neutral_kind, 12);
  EXPECT_EQ(s.units[0].team, 3);
  EXPECT_EQ(s.units[0].scale, 1.5f);
  ASSERT_EQ(s.tracers.size(), 2u);
  EXPECT_EQ(s.tracers[0].end, (Vec3f{5, 1, 0}));
  EXPECT_EQ(s.tracers[0].team, 2);
  EXPECT_TRUE(s.tracers[0].special) << "an ability fired as a bullet keeps its own colour";
  EXPECT_EQ(s.tracers[0].shooter_slot, 4);
  EXPECT_FALSE(s.tracers[1].special);
  // An optional slot in the record becomes a plain byte in the scene, where 255 marks that there
  // is none.
  EXPECT_EQ(s.tracers[1].shooter_slot, 255) << "no shooter";
  ASSERT_EQ(s.ability_casts.size(), 1u);
  const ViewportAbilityCast& c = s.ability_casts[0];
  EXPECT_TRUE(c.has_target);
  EXPECT_EQ(c.target, (Vec3f{9, 0, 9}));
  EXPECT_EQ(c.origin, (Vec3f{8, 0, 8}));
  EXPECT_EQ(c.yaw_deg, 15.0f);
  EXPECT_EQ(c.pitch_deg, -10.0f);
  // The cast started at 1 s and lasts 10 s, so at 6 s it has run (6 - 1) / 10 = 0.5.
  EXPECT_FLOAT_EQ(c.progress, 0.5f);
  EXPECT_EQ(c.timing_class, 1);
  EXPECT_EQ(c.kind, 2);
  EXPECT_EQ(c.shape, 4);
  EXPECT_EQ(c.size, 1.5f);
  EXPECT_EQ(c.range, 12.0f);
  EXPECT_EQ(c.team, 3);
  EXPECT_EQ(s.time_s, 6.0f);
  EXPECT_FALSE(s.free_camera);
  EXPECT_TRUE(s.wireframe);
  EXPECT_TRUE(s.show_units);
  EXPECT_TRUE(s.show_vfx);
  EXPECT_EQ(s.followed_slot, 3);
}

// A square of 400 by 400 cut into 16 cells of 100 each, all of them listed as present.
MapAtlas four_by_four() {
  MapAtlas a;
  a.min_x = 0, a.max_x = 400, a.min_z = 0, a.max_z = 400;
  a.grid_x = a.grid_y = 4;
  for (uint8_t c = 0; c < 4; ++c)
    for (uint8_t r = 0; r < 4; ++r) a.cells.push_back({c, r});
  return a;
}

TEST(SceneBuild, TileCells) {
  const MapAtlas a = four_by_four();
  // The point (10, 10) lies in the corner cell, so the grid's edge cuts the block of two cells
  // either way down to columns 0 to 2 and rows 0 to 2. The cells come nearest first, which the
  // first and last entries show.
  const auto near = tile_cells_near(a, 10, 10);
  ASSERT_EQ(near.size(), 9u) << "within two cells of (0, 0)";
  EXPECT_EQ(near[0], (TileCell{0, 0}));
  EXPECT_EQ(near.back(), (TileCell{2, 2}));
  EXPECT_EQ(tile_cells_near(a, 9999, -50).front(), (TileCell{3, 0})) << "outside points take the edge cell";
  // Cells that the atlas does not list are not offered: the one cell left, (3, 3), is three away
  // from (0, 0).
  MapAtlas sparse = a;
  sparse.cells = {{3, 3}};
  EXPECT_TRUE(tile_cells_near(sparse, 10, 10).empty());

  ReplayViewState v = test::view_of(test::six_player_match(10).build());
  v.map_atlas = a;
  v.free_cam = true;
  v.free_eye = {10, 5, 390};
  v.free_yaw_deg = 0;  // towards -z
  const PlayerRows rows = sample_player_snapshot_at(*v.timeline, 0);
  const auto cells = scene_tiles_to_load(v, rows);
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(std::set<TileCell>(cells.begin(), cells.end()).size(), cells.size()) << "no duplicates";
  // The function hands out cells without marking them. The caller records them in
  // `requested_tiles`, and from then on they are not offered again.
  v.requested_tiles.insert(cells.begin(), cells.end());
  EXPECT_TRUE(scene_tiles_to_load(v, rows).empty());
}

TEST(SceneBuild, StandingProps) {
  // The last two numbers are the spawn time and the respawn delay. The props stand 0, 50 and 200
  // from the origin. The range passed below is a squared distance: 8464 is 92 squared, so 50 is
  // inside and 200 is outside.
  const std::vector<WorldProp> props{WorldProp{{0, 0, 0}, 0, 1, 1, 0.0f, 30.0f},
                                     WorldProp{{50, 0, 0}, 0, 1, 2, 100.0f, 30.0f},
                                     WorldProp{{200, 0, 0}, 0, 1, 1, 0.0f, 30.0f}};
  // The break at 10 s lies about 1.41 m from the first prop. With a respawn delay of 30 s that
  // prop is hidden until 40 s, so 20 s and 40.5 s fall on either side of its return.
  const std::vector<WorldPropBreak> breaks{WorldPropBreak{10.0f, {1, 0, 1}, kUnknownPropKind}};
  const auto kinds_at = [&](float g) {
    std::vector<uint8_t> out;
    for (const ViewportWorldProp& p : visible_world_props(props, 0, 0, 8464, breaks, g)) out.push_back(p.kind);
    return out;
  };
  EXPECT_EQ(kinds_at(5.0f), (std::vector<uint8_t>{1})) << "the far prop is out, the second not spawned yet";
  EXPECT_TRUE(kinds_at(20.0f).empty()) << "a kind-255 break within 2.4 m hides it";
  EXPECT_EQ(kinds_at(40.5f), (std::vector<uint8_t>{1})) << "stands again after its respawn time";
  EXPECT_EQ(kinds_at(150.0f), (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(kinds_at(kNaN).empty());
}

TEST(SceneBuild, EnteringTheFreeCameraTwiceKeepsThePose) {
  // Entering takes over the follow camera's pose so that the picture does not jump; entering again
  // must leave alone the pose the viewer may have moved since.
  ReplayViewState v = test::view_of(test::six_player_match(10).build());
  v.current_time_s = 2.0f;
  init_free_camera_from_view(v);
  EXPECT_TRUE(v.free_cam);
  // The follow camera of slot 0 at (0, 0, 2), yaw 0 and pitch 0.
  expect_vec(v.free_eye, {0.58f, 2.2f, 5.9f}, "eye");
  // The yaw is read from the line between eye and target: x goes from 0.58 to 0.25, which is
  // -0.33, and z from 5.9 to -16, which is 21.9 along -z. That is about -0.86 degrees.
  EXPECT_NEAR(v.free_yaw_deg, std::atan2(-0.33f, 21.9f) * 180.0f / 3.14159265f, 1e-3);
  const auto pose = std::tuple(v.free_eye, v.free_yaw_deg, v.free_pitch_deg);
  // By now the followed hero may stand elsewhere, so a pose worked out afresh would not match the
  // stored one.
  v.current_time_s = 8.0f;
  init_free_camera_from_view(v);
  EXPECT_EQ(std::tuple(v.free_eye, v.free_yaw_deg, v.free_pitch_deg), pose);
  // Without a timeline there is no hero to take a pose from, yet the mode still switches.
  ReplayViewState none;
  init_free_camera_from_view(none);
  EXPECT_TRUE(none.free_cam);
}

TEST(SceneBuild, SharedStatistics) {
  const ViewportRenderer r = std::make_shared<ViewportRendererState>();
  // The renderer's state is shared and may be null or marked poisoned; in both cases the reader
  // gets default statistics instead of the stored ones.
  r->stats = ViewportFrameStats{16, 4, 60, 7, 300};
  EXPECT_EQ(read_viewport_shared_state(r), r->stats);
  r->poisoned = true;
  EXPECT_EQ(read_viewport_shared_state(r), ViewportFrameStats{});
  EXPECT_EQ(read_viewport_shared_state(nullptr), ViewportFrameStats{});
  r->evicted_tiles = {{1, 2}};
  EXPECT_TRUE(drain_evicted_tiles(r).empty()) << "a poisoned state keeps its cells";
  r->poisoned = false;
  // Draining hands the cells over and empties the list, so the second call returns nothing. While
  // the state was poisoned the cells were neither returned nor lost.
  EXPECT_EQ(drain_evicted_tiles(r), (std::vector<TileCell>{{1, 2}}));
  EXPECT_TRUE(drain_evicted_tiles(r).empty());
}

}  // namespace
}  // namespace vv
