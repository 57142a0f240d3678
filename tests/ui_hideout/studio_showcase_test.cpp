// The showcase's per-frame hand-off to the studio viewport and the install of a loaded hero.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/platform/gui_context.h"
#include "src/render/studio_render.h"
#include "src/ui/hideout/showcase_rules.h"

namespace vv::studio_showcase_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

HeroClip clip(std::string name, float duration = 1.0f) {
  HeroClip c;
  c.name = std::move(name);
  c.duration = duration;
  c.channels[0].push_back(HeroChannel{});
  return c;
}

// Head height is the input the install framing is checked against. With no clips given, the hero
// has nothing to play and stands still.
std::unique_ptr<LoadedHeroModel> model(float head_height, std::vector<HeroClip> clips = {}) {
  auto m = std::make_unique<LoadedHeroModel>();
  m->head_height = head_height;
  m->clips = std::move(clips);
  return m;
}

// Records each pose request and answers with one mesh named by its count.
struct RecordingPoser : HeroPoser {
  // Both lists are mutable because build_hero_rig is const. They grow together, so poses[i] and
  // eyes[i] belong to the same request.
  mutable std::vector<HeroPose> poses;
  mutable std::vector<std::array<float, 3>> eyes;
  std::vector<StudioMesh> build_hero_rig(const LoadedHeroModel&, const HeroPose& pose,
                                         std::array<float, 3> eye) const override {
    poses.push_back(pose);
    eyes.push_back(eye);
    StudioMesh m;
    // The pose is recorded first, so the first request yields 1 index and the second 2. A mesh
    // found later in the viewport thus tells which request made it.
    m.indices.assign(poses.size(), 0);
    return {m};
  }
};

// The exception does not come out of with_viewport_locked: the tests carry on after this call and
// then find the viewport marked as broken.
void break_viewport(StudioViewport& v) {
  with_viewport_locked(v, [](StudioViewport&) { throw std::runtime_error("paint failed"); });
}

}  // namespace vv::studio_showcase_test

namespace vv {
using namespace studio_showcase_test;

// The warm-up lasts 0.55 s. At 16 ms a frame, 34 frames give 0.544 s and 35 give 0.56 s, so the
// fade fills on frame 35. That frame still asks for a repaint, because it began unfinished; frame
// 36 does not.
TEST(Showcase, WarmUpRepaintsAndHandOff) {
  ShowcaseState s;
  platform::FakeGuiContext gui;
  const Clock::time_point t0{};
  // The clock must start at t0, or the first frame would measure its step from some other time and
  // shift the frame count below.
  s.showcase_clock = t0;
  // This model has no clips, so the repaints counted here come from the warm-up alone and not from
  // playback.
  s.studio_hero_model = LoadedHeroModel{};
  s.showcase_fade = 0.0f;
  s.orbit_view.yaw_deg = 33.0f;
  int reached = 0;
  for (int i = 1; i <= 36; ++i) {
    animate_showcase_hero(s, gui, t0 + milliseconds(16 * i));
    if (!reached && s.showcase_fade >= 1.0f) reached = i;
    if (i == 35) {
      EXPECT_EQ(gui.delayed_repaints.size(), 35u);
    }
  }
  EXPECT_EQ(reached, 35);
  EXPECT_EQ(gui.delayed_repaints.size(), 35u) << "none once the warm-up is done";
  EXPECT_EQ(gui.delayed_repaints.front(), milliseconds(16));
  EXPECT_EQ(s.viewport->orbit_view.yaw_deg, 33.0f);
  EXPECT_EQ(s.viewport->light_params, kHideoutLightParams);

  // Suspended: nothing moves; a long pause then counts 0.05 s.
  s.showcase_fade = 0.0f;
  s.showcase_suspended = true;
  s.orbit_view.yaw_deg = 50.0f;
  animate_showcase_hero(s, gui, t0 + milliseconds(9000));
  // The clock stays at frame 36, which is 576 ms. The next frame after the pause therefore sees a
  // step of more than 19 s, and that is what the limit has to cut.
  EXPECT_EQ(s.showcase_clock, t0 + milliseconds(16 * 36));
  EXPECT_EQ(s.showcase_fade, 0.0f);
  EXPECT_EQ(s.viewport->orbit_view.yaw_deg, 33.0f);
  EXPECT_EQ(gui.delayed_repaints.size(), 35u);
  s.showcase_suspended = false;
  animate_showcase_hero(s, gui, t0 + milliseconds(20000));
  // The cut step of 0.05 s over the 0.55 s warm-up gives a fade of about 0.09, instead of a jump
  // straight to 1.
  EXPECT_FLOAT_EQ(s.showcase_fade, 0.05f / 0.55f);
  // A clock read earlier than the last one counts 0.
  animate_showcase_hero(s, gui, t0 + milliseconds(100));
  EXPECT_FLOAT_EQ(s.showcase_fade, 0.05f / 0.55f);
}

// Without a model the clock still follows the frames, so a hero that arrives later does not begin
// with one long step. The fade and the viewport's view stay untouched.
TEST(Showcase, NoModelKeepsTheClockOnly) {
  ShowcaseState s;
  platform::FakeGuiContext gui;
  s.showcase_fade = 0.2f;
  s.orbit_view.yaw_deg = 70.0f;
  const Clock::time_point t{milliseconds(5000)};
  animate_showcase_hero(s, gui, t);
  EXPECT_EQ(s.showcase_clock, t);
  EXPECT_EQ(s.showcase_fade, 0.2f);
  EXPECT_TRUE(gui.delayed_repaints.empty());
  EXPECT_NE(s.viewport->orbit_view.yaw_deg, 70.0f);
}

TEST(Showcase, ABrokenViewportTakesNothingMore) {
  ShowcaseState s;
  platform::FakeGuiContext gui;
  s.studio_hero_model = LoadedHeroModel{};
  // A copy taken before the break, since the check below must show that neither the frame nor the
  // direct calls changed the viewport's view.
  const StudioViewParams before = s.viewport->orbit_view;
  break_viewport(*s.viewport);
  EXPECT_TRUE(viewport_broken(*s.viewport));
  s.orbit_view.yaw_deg = 99.0f;
  animate_showcase_hero(s, gui, Clock::now());
  // The frame above could skip a broken viewport by itself, so the two hand-off functions are also
  // called directly to show that they refuse too.
  set_studio_view(*s.viewport, s.orbit_view, s.light_params);
  deposit_hero_meshes(*s.viewport, {StudioMesh{}});
  EXPECT_EQ(s.viewport->orbit_view, before);
  EXPECT_FALSE(s.viewport->pending_hero_meshes);
  // Without a GL context: a paint that drew anything would not come back.
  paint_studio_viewport(*s.viewport, PaintInfo{{0, 0, 100, 100}, {0, 0, 100, 100}, 1.0f, 100, 100});
  EXPECT_FALSE(s.viewport->setup_error);
}

TEST(StudioInstall, FramingPoseAndHandOff) {
  struct Case {
    float height, distance, target;
  };
  // The middle row is 2.02 and 0.66 times the head height. The same factors would give 2.02 and
  // 0.66 for height 1, and 6.06 and 1.98 for height 3, so the outer rows expect the lower and
  // upper limits instead.
  for (const Case& c : {Case{1.0f, 2.85f, 0.85f}, Case{1.8f, 3.636f, 1.188f}, Case{3.0f, 4.25f, 1.55f}}) {
    ShowcaseState s;
    RecordingPoser poser;
    // The requested hero must equal the id passed to the install, or the model is turned away. The
    // old error and the loading flag are set so that their clearing can be seen.
    s.requested_studio_hero = 6;
    s.studio_hero_loading = true;
    s.studio_hero_error = AssetFailure{AssetFailureCause::ToolFailed, "old"};
    s.showcase_fade = 0.3f;
    const Clock::time_point now{milliseconds(777)};
    ASSERT_TRUE(install_studio_hero(s, 6, model(c.height, {clip("anims/Idle")}), now, poser));
    EXPECT_NEAR(s.orbit_view.distance, c.distance, 1e-4) << c.height;
    EXPECT_NEAR(s.orbit_view.target[1], c.target, 1e-4) << c.height;
    EXPECT_EQ(s.orbit_view.fov_deg, 38.0f);
    EXPECT_EQ(s.orbit_view.yaw_deg, 16.0f);
    EXPECT_EQ(s.orbit_view.pitch_deg, 3.5f);
    EXPECT_EQ(s.orbit_view.blur_percent, 10.0f);
    EXPECT_EQ(s.viewport->orbit_view, s.orbit_view);
    ASSERT_EQ(poser.poses.size(), 1u);
    EXPECT_EQ(poser.poses[0].clip_name, "anims/Idle") << "the stored name, not the key";
    EXPECT_TRUE(poser.poses[0].animate && poser.poses[0].aim_eyes);
    EXPECT_EQ(poser.poses[0].time, 0.0f);
    const std::array<float, 3> eye = studio_eye(s.orbit_view);
    EXPECT_NEAR(poser.eyes[0][2], eye[2], 1e-5);
    // The factor is cos(16°) times cos(3.5°), the yaw and pitch checked above: the share of the
    // distance that lies along z.
    EXPECT_NEAR(eye[2], c.distance * 0.9594687f, 1e-4);
    ASSERT_TRUE(s.viewport->pending_hero_meshes);
    EXPECT_EQ(s.viewport->pending_hero_meshes->size(), 1u);
    EXPECT_TRUE(s.studio_hero_model);
    EXPECT_EQ(s.loaded_studio_hero, 6u);
    EXPECT_FALSE(s.studio_hero_loading);
    EXPECT_FALSE(s.studio_hero_error);
    EXPECT_EQ(s.showcase_clock, now);
    EXPECT_EQ(s.showcase_fade, 0.3f) << "the warm-up is left as it was";
  }
}

TEST(StudioInstall, OtherHeroBrokenViewportAndReplacedPending) {
  ShowcaseState s;
  RecordingPoser poser;
  s.requested_studio_hero = 12;
  s.studio_hero_loading = true;
  // Hero 7 comes back after hero 12 was asked for. The late model is refused before any posing,
  // and loading stays set because the answer for 12 is still due.
  EXPECT_FALSE(install_studio_hero(s, 7, model(1.8f), Clock::now(), poser));
  EXPECT_FALSE(s.studio_hero_model);
  EXPECT_TRUE(s.studio_hero_loading);
  EXPECT_TRUE(poser.poses.empty());

  // A second hero before the next paint replaces the first unseen.
  install_studio_hero(s, 12, model(1.8f), Clock::now(), poser);
  install_studio_hero(s, 12, model(1.8f), Clock::now(), poser);
  ASSERT_TRUE(s.viewport->pending_hero_meshes);
  // Two indices mark the mesh of the second request. The refused hero 7 made none, so the count
  // starts with the first install of 12.
  EXPECT_EQ(s.viewport->pending_hero_meshes->front().indices.size(), 2u);

  ShowcaseState b;
  b.requested_studio_hero = 3;
  break_viewport(*b.viewport);
  // The result says whether the hero was the requested one, not whether the viewport took the
  // meshes.
  EXPECT_TRUE(install_studio_hero(b, 3, model(1.5f), Clock::now(), poser));
  EXPECT_TRUE(b.studio_hero_model) << "a broken viewport still installs the model";
  EXPECT_FALSE(b.viewport->pending_hero_meshes);

  ShowcaseState f;
  f.studio_hero_loading = true;
  EXPECT_EQ(showcase_error_text(f), nullptr);
  const AssetFailure no_tool{AssetFailureCause::ToolNotInstalled, "no tool"};
  apply_studio_hero_failure(f, no_tool);
  EXPECT_FALSE(f.studio_hero_loading);
  EXPECT_EQ(f.studio_hero_error, no_tool);
  ASSERT_NE(showcase_error_text(f), nullptr) << "a failed hero shows its error instead of the spinner";
  EXPECT_EQ(*showcase_error_text(f), no_tool);
  // Both errors are now set, and the stage's one wins over the hero's.
  f.showcase_load_error = AssetFailure{AssetFailureCause::DamagedFile, "no stage"};
  EXPECT_EQ(showcase_error_text(f)->detail, "no stage");
}

TEST(Showcase, PlaybackClipAndLoop) {
  struct Case {
    const char* name;
    std::vector<HeroClip> clips;
    std::optional<std::string> chosen;
  };
  // Names are expected as stored, with folder and case. In the first row the preferred clip stands
  // second in the model, so list position alone would pick the wrong one; in the last, 0.005 s is
  // too short to play.
  const std::vector<Case> cases = {
      {"a preferred showcase clip first", {clip("weapon_stand_idle"), clip("anims/UI_Hero_Select")}, "anims/UI_Hero_Select"},
      {"none preferred: the first idle", {clip("weapon_run_n"), clip("walk"), clip("weapon_stand_idle")},
       "weapon_stand_idle"},
      {"no idle either: the first of the list", {clip("walk"), clip("run")}, "walk"},
      {"nothing playable: the hero stands still", {clip("short", 0.005f)}, std::nullopt},
  };
  for (const Case& c : cases) {
    LoadedHeroModel m;
    m.clips = c.clips;
    EXPECT_EQ(showcase_playback(m, studio_clip_list(m)).clip_name, c.chosen) << c.name;
  }

  // The second value is the clip's duration, 1 s, the point at which the time wraps.
  ShowcasePlayback p{"idle", 1.0f};
  EXPECT_FALSE(advance_showcase_playback(p, 0.02f)) << "not yet 1/30 s since the last pose";
  // The short step before was not lost: 0.02 + 0.02 = 0.04 s passes 1/30 s, and the time has moved
  // by both steps.
  EXPECT_TRUE(advance_showcase_playback(p, 0.02f));
  EXPECT_FLOAT_EQ(p.time, 0.04f);
  EXPECT_TRUE(advance_showcase_playback(p, 0.98f)) << "at most 0.25 s at once";
  EXPECT_FLOAT_EQ(p.time, 0.29f);
  // Three steps of 0.25 s take the time from 0.29 to 1.04, which wraps to 0.04 in the 1 s clip.
  for (int i = 0; i < 3; ++i) advance_showcase_playback(p, 0.25f);
  EXPECT_NEAR(p.time, 0.04f, 1e-5f) << "the clip loops";
  // A negative step brings no pose, and neither does a playback without a clip, however long the
  // step.
  EXPECT_FALSE(advance_showcase_playback(p, -1.0f));
  ShowcasePlayback still;
  EXPECT_FALSE(advance_showcase_playback(still, 1.0f));
}

TEST(Showcase, TheHeroPlaysItsIdleClipAndASwitchedHeroItsOwn) {
  ShowcaseState s;
  RecordingPoser poser;
  platform::FakeGuiContext gui;
  const Clock::time_point t0{milliseconds(1000)};
  s.requested_studio_hero = 6;
  // The install itself makes the first pose, at time 0, so poses[0] exists before any frame runs.
  ASSERT_TRUE(install_studio_hero(s, 6, model(1.8f, {clip("walk"), clip("ui_pose", 2.0f)}), t0, poser));
  EXPECT_EQ(poser.poses.back().clip_name, "ui_pose");
  EXPECT_EQ(poser.poses.back().time, 0.0f);
  // Frames of 16 ms reach 32 ms after two, short of 1/30 s, and 48 ms after three, so a pose is
  // due by the third. The 90 frames last 1.44 s, less than the 2 s clip, so the times below can
  // rise without a loop.
  for (int i = 1; i <= 90; ++i) animate_showcase_hero(s, gui, t0 + milliseconds(16 * i), poser);
  ASSERT_GT(poser.poses.size(), 25u) << "about 30 poses a second";
  for (size_t i = 2; i < poser.poses.size(); ++i) {
    EXPECT_EQ(poser.poses[i].clip_name, "ui_pose");
    EXPECT_GT(poser.poses[i].time, poser.poses[i - 1].time);
    EXPECT_TRUE(poser.poses[i].animate && poser.poses[i].aim_eyes);
  }
  // The last pose may lag the last frame by less than one pose interval, which the tolerance
  // covers.
  EXPECT_NEAR(poser.poses.back().time, 1.44f, 0.05f);
  ASSERT_TRUE(s.viewport->pending_hero_pose) << "a pose of the same hero, not a new upload";
  // The warm-up with its 16 ms repaints ended long before, so playback alone sets the pace now.
  EXPECT_EQ(gui.delayed_repaints.back(), milliseconds(33));

  // Suspended: no pose.
  const size_t posed = poser.poses.size();
  s.showcase_suspended = true;
  animate_showcase_hero(s, gui, t0 + milliseconds(3000), poser);
  EXPECT_EQ(poser.poses.size(), posed);
  s.showcase_suspended = false;

  // Another hero: its own clip from its start, the waiting pose of the first dropped.
  s.requested_studio_hero = 7;
  ASSERT_TRUE(install_studio_hero(s, 7, model(1.8f, {clip("weapon_run_n"), clip("weapon_stand_idle", 1.5f)}),
                                  t0 + milliseconds(3000), poser));
  EXPECT_EQ(poser.poses.back().clip_name, "weapon_stand_idle");
  // The waiting pose was built from hero 6's model and does not belong to the meshes just handed
  // over.
  EXPECT_FALSE(s.viewport->pending_hero_pose);
  for (int i = 1; i <= 3; ++i) animate_showcase_hero(s, gui, t0 + milliseconds(3000 + 16 * i), poser);
  EXPECT_EQ(poser.poses.back().clip_name, "weapon_stand_idle");
  // The install set the clock to 3000 ms, so three frames give exactly 48 ms. Neither the pause
  // nor the first hero's 1.44 s carries over.
  EXPECT_NEAR(poser.poses.back().time, 0.048f, 1e-4f);
}

TEST(StudioInstall, ClipList) {
  struct Case {
    const char* name;
    std::vector<HeroClip> clips;
    std::vector<size_t> indices;
  };
  // The expected numbers are positions in the model's clip list. One-off moves such as ability_x
  // are left out while other clips remain; when nothing else is playable, as in the first row,
  // they are listed after all.
  const std::vector<Case> cases = {
      {"only one-off moves: every playable clip in model order",
       {clip("jump_start"), clip("throw_a"), clip("short", 0.005f)},
       {0, 1}},
      {"one entry per key, the first wins", {clip("anims/Idle"), clip("IDLE")}, {0}},
      {"preferred order, unlisted after", {clip("walk"), clip("idle"), clip("run"), clip("ui_pose"), clip("ability_x")},
       {3, 1, 0, 2}},
      {"binding poses never", {clip("bindpose"), clip("ref_bindpose")}, {}},
  };
  for (const Case& c : cases) {
    LoadedHeroModel m;
    m.clips = c.clips;
    std::vector<size_t> got;
    for (const StudioClip& sc : studio_clip_list(m)) got.push_back(sc.clip_index);
    EXPECT_EQ(got, c.indices) << c.name;
  }
  // For walk, 17 is 14 plus the clip index 3, so unlisted clips sort behind the preferred ones and
  // keep model order. For ui_pose the 2 is its place among the preferred names.
  EXPECT_EQ(studio_clip_sort_key("walk", 3), 17u);
  EXPECT_EQ(studio_clip_sort_key("ui_pose", 3), 2u);
  // Outer spaces, the folder and the letter case drop out of the key, which is why anims/Idle and
  // IDLE count as one entry above.
  EXPECT_EQ(studio_clip_key(" anims/Ui_Pose "), "ui_pose");
  LoadedHeroModel m;
  m.clips = {clip("anims/IDLE", 2.5f)};
  const std::vector<StudioClip> list = studio_clip_list(m);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].duration, 2.5f);
  EXPECT_FALSE(list[0].label.empty());
}

}  // namespace vv
