// The replay hooks of automated runs over a fake environment, and the QA_PERF line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/main/qa_hooks.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

// The duration of 11.09 s lies past the last frame at 11 s, so a time held to the duration can be
// told from one held to the last frame. A row's x is its slot and its z the second.
ReplayTimeline eleven_seconds() {
  testkit::TimelineBuilder b;
  b.match_id(4242).duration(11.09f).intervals(1.0f, 0.2f, 0.08f);
  for (uint8_t s = 0; s < 4; ++s) b.player(s, s % 2 == 0 ? 2 : 3, 10 + s, "P" + std::to_string(s));
  for (int i = 0; i <= 11; ++i) {
    b.frame(float(i), float(i));
    for (uint8_t s = 0; s < 4; ++s) b.row(s, [&](PlayerFrame& r) {
      r.spawned = r.alive = true;
      r.origin = {float(s), 0, float(i)};
    });
  }
  return b.build();
}

// A fresh state and environment for each use. The blanks around the path let the first test see
// that the parse job carries it trimmed.
struct Hooks : test::ShellFixture {
  Hooks() {
    state.active_view = kViewReplays;
    env.set("VELTRANE_QA_REPLAY_FILE", " /tmp/4242_7.dem ");
  }
  // Opens the replay as the result pump would, then runs the hooks once more.
  void open_and_run() {
    // The first run sends the parse and marks the view as opening. While that mark stands a
    // further run does nothing, so it is cleared and the timeline put in place before the second
    // run, which then has a replay to apply the other variables to.
    run_replay_hooks(state, env);
    state.replays.view.opening = false;
    state.replays.view.pending_open_request.reset();
    state.replays.view.timeline = std::make_shared<const ReplayTimeline>(eleven_seconds());
    run_replay_hooks(state, env);
  }
};

TEST(ReplayQaHooks, OpensTheFileOnceAndWaitsForIt) {
  Hooks f;
  run_replay_hooks(f.state, f.env);
  // Reading the commands also takes them off the channel, so the empty check further down sees
  // just what the second run sent.
  const auto jobs = f.commands_of<commands::ReplayAssetJob>();
  // The parse alone: the map is baked once the replay tells which one it was played on.
  ASSERT_EQ(jobs.size(), 1u);
  const auto* parse = std::get_if<replay_jobs::ParseReplay>(&jobs[0].job);
  ASSERT_TRUE(parse);
  EXPECT_EQ(parse->dem_path, "/tmp/4242_7.dem");
  // The pending request is optional and an empty one equals no number, so this also proves that a
  // request is pending.
  EXPECT_EQ(parse->generation, f.state.replays.view.pending_open_request);
  EXPECT_TRUE(f.state.replays.view.opening);
  EXPECT_EQ(f.state.replays.view.open_status, "Opening QA replay...");
  EXPECT_EQ(f.state.replays.view.open_progress, 0.02f);
  run_replay_hooks(f.state, f.env);
  EXPECT_TRUE(f.commands().empty()) << "nothing while loading";
  EXPECT_FALSE(f.state.qa.replay_done);

  Hooks other_view;
  other_view.state.active_view = kViewHideoutHistory;
  run_replay_hooks(other_view.state, other_view.env);
  EXPECT_TRUE(other_view.commands().empty());
  Hooks unset;
  // Without the variable there is no replay to wait for, and the first run is done. A value of
  // blanks alone counts as set: nothing is opened, yet done stays false.
  unset.env.unset("VELTRANE_QA_REPLAY_FILE");
  run_replay_hooks(unset.state, unset.env);
  EXPECT_TRUE(unset.state.qa.replay_done);
  Hooks blank;
  blank.env.set("VELTRANE_QA_REPLAY_FILE", "  ");
  run_replay_hooks(blank.state, blank.env);
  EXPECT_FALSE(blank.state.qa.replay_done);
  EXPECT_TRUE(blank.commands().empty());
}

// The variables are added to the file path the fixture sets, and the check sees the state after
// the second run.
struct HookCase {
  const char* name;
  std::map<std::string, std::string, std::less<>> vars;
  std::function<void(const AppState&)> check;
};

TEST(ReplayQaHooks, Table) {
  const HookCase cases[] = {
      {"time beyond the duration", {{"VELTRANE_QA_REPLAY_TIME", "99"}},
       [](const AppState& s) { EXPECT_FLOAT_EQ(s.replays.view.current_time_s, 11.09f); }},
      {"negative time", {{"VELTRANE_QA_REPLAY_TIME", "-3"}},
       [](const AppState& s) { EXPECT_EQ(s.replays.view.current_time_s, 0.0f); }},
      {"slot", {{"VELTRANE_QA_REPLAY_SLOT", "+3"}},
       [](const AppState& s) {
         EXPECT_EQ(s.replays.view.followed_slot, 3);
         EXPECT_EQ(s.replays.view.selected_slot, 3);
       }},
      {"slot no player has", {{"VELTRANE_QA_REPLAY_SLOT", "9"}},
       [](const AppState& s) { EXPECT_EQ(s.replays.view.followed_slot, 0); }},
      {"hover slot", {{"VELTRANE_QA_REPLAY_HOVER_SLOT", "2"}},
       [](const AppState& s) {
         EXPECT_EQ(s.replays.view.breakdown_slot, 2);
         EXPECT_TRUE(s.replays.view.breakdown_pinned);
       }},
      {"mode Top-Down", {{"VELTRANE_QA_REPLAY_MODE", " Top-Down "}},
       [](const AppState& s) {
         EXPECT_TRUE(s.replays.view.free_cam);
         // Compared exactly, because the mode switches the camera and leaves the stored eye alone.
         // The eye and free camera variables start from the follow view's eye instead.
         EXPECT_EQ(s.replays.view.free_eye, (std::array<float, 3>{10.4f, 24.0f, 73.6f})) << "the mode only";
       }},
      {"eye with a piece that is no number", {{"VELTRANE_QA_REPLAY_EYE", "1,x,3"}},
       [](const AppState& s) {
         EXPECT_TRUE(s.replays.view.free_cam);
         // One bad piece discards the whole triple: had the 1 been taken by itself, x would be 1
         // and not 0.58.
         EXPECT_NEAR(s.replays.view.free_eye[0], 0.58f, 1e-4) << "the eye of the follow view, unchanged";
       }},
      {"eye and look", {{"VELTRANE_QA_REPLAY_EYE", "1, 2 ,3"}, {"VELTRANE_QA_REPLAY_LOOK", "45,120"}},
       [](const AppState& s) {
         EXPECT_EQ(s.replays.view.free_eye, (std::array<float, 3>{1, 2, 3}));
         EXPECT_EQ(s.replays.view.free_yaw_deg, 45.0f);
         // The pitch asked for is 120 and is cut to 85, while the yaw of 45 passes as given.
         EXPECT_EQ(s.replays.view.free_pitch_deg, 85.0f);
       }},
      {"free camera without an eye", {{"VELTRANE_QA_REPLAY_FREECAM", ""}},
       [](const AppState& s) { EXPECT_NEAR(s.replays.view.free_eye[1], 2.2f + 12.0f, 1e-4); }},
      {"look without the free camera", {{"VELTRANE_QA_REPLAY_LOOK", "45,10"}},
       [](const AppState& s) { EXPECT_EQ(s.replays.view.free_yaw_deg, 0.0f); }},
      {"play and coords", {{"VELTRANE_QA_REPLAY_PLAY", ""}, {"VELTRANE_QA_REPLAY_COORDS", ""}},
       [](const AppState& s) { EXPECT_TRUE(s.replays.view.playing && s.replays.view.show_debug_coords); }},
      {"right tab stats", {{"VELTRANE_QA_REPLAY_RIGHT_TAB", "Stats"}},
       [](const AppState& s) { EXPECT_EQ(s.replays.view.side_tab, 1); }},
      {"right tab hero:3", {{"VELTRANE_QA_REPLAY_RIGHT_TAB", "HERO:3"}},
       [](const AppState& s) {
         EXPECT_EQ(s.replays.view.side_tab, 2);
         // The number is a slot that has a row. 200 fits a uint8_t as well, but with four rows it
         // opens no tab.
         EXPECT_EQ(s.replays.view.hero_tabs, std::vector<uint8_t>{3});
       }},
      {"right tab with a blank", {{"VELTRANE_QA_REPLAY_RIGHT_TAB", "hero: 3"}},
       [](const AppState& s) {
         EXPECT_EQ(s.replays.view.side_tab, 0);
         EXPECT_TRUE(s.replays.view.hero_tabs.empty());
       }},
      {"right tab beyond the rows", {{"VELTRANE_QA_REPLAY_RIGHT_TAB", "hero:200"}},
       [](const AppState& s) { EXPECT_TRUE(s.replays.view.hero_tabs.empty()); }},
      {"demo annotations", {{"VELTRANE_QA_REPLAY_DEMO_ANNOT", ""}, {"VELTRANE_QA_REPLAY_TIME", "5"}},
       [](const AppState& s) {
         EXPECT_TRUE(s.qa.demo_annotations);
         const ReplayAnnotations& a = s.replays.view.annotations;
         ASSERT_EQ(a.drawings.size(), 2u);
         EXPECT_EQ(a.drawings[0].strokes.size(), 2u);
         EXPECT_EQ(a.drawings[1].label, "Map Drawing #2");
         // Two and not three: the old note that the loop below puts in before the replay opens is
         // gone, so the demo set replaces what was there.
         ASSERT_EQ(a.notes.size(), 2u);
         EXPECT_EQ(a.notes[0].text, "Rotate to Amber bridge high-ground before Urn spawn");
         EXPECT_EQ(a.notes[1].surface, AnnotationSurface::Minimap);
         // The note is stamped with the view's time, so the time variable has to take effect
         // before the demo set is made.
         EXPECT_EQ(a.notes[1].time_s, 5.0f);
         EXPECT_TRUE(s.replays.view.show_drawings);
       }},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.name);
    Hooks f;
    for (const auto& [k, v] : c.vars) f.env.set(k, v);
    f.state.replays.view.annotations.notes.push_back(TextNoteAnnotation{.id = "old"});
    f.open_and_run();
    EXPECT_TRUE(f.state.qa.replay_done);
    c.check(f.state);
  }
}

TEST(ReplayQaHooks, PerfLine) {
  const ViewportRenderer r = std::make_shared<ViewportRendererState>();
  EXPECT_EQ(qa_perf_line(r), "QA_PERF fps=0.0 avg_fps=0.0 ms=0.00 cpu_ms=0.00 draws=0 tris=0");
  // The fields are frame milliseconds, CPU milliseconds, average fps, draws and triangles. The fps
  // is worked out from the first: 1000 / 16 = 62.5.
  r->stats = ViewportFrameStats{16.0f, 3.456f, 58.0f, 12, 1000};
  EXPECT_EQ(qa_perf_line(r), "QA_PERF fps=62.5 avg_fps=58.0 ms=16.00 cpu_ms=3.46 draws=12 tris=1000");
  // A frame time of zero cannot be divided by, so the average stands in for the fps: 59.94 prints
  // as 59.9 in both places.
  r->stats = ViewportFrameStats{0.0f, 1.0f, 59.94f, 1, 1};
  EXPECT_EQ(qa_perf_line(r), "QA_PERF fps=59.9 avg_fps=59.9 ms=0.00 cpu_ms=1.00 draws=1 tris=1");
  // The stats of the last step are still set; a poisoned renderer reports zeros regardless.
  r->poisoned = true;
  EXPECT_EQ(qa_perf_line(r), "QA_PERF fps=0.0 avg_fps=0.0 ms=0.00 cpu_ms=0.00 draws=0 tris=0");
}

}  // namespace
}  // namespace vv
