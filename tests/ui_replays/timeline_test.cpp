// The timeline bar's model: positions, markers and counters, hover texts, jumps and the playback row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "src/ui/replays/annotations_panel/panel.h"
#include "src/ui/replays/hud/replay_hud.h"
#include "src/ui/replays/model/timeline_model.h"
#include "src/ui/replays/viewport_overlay/viewport_annotations.h"
#include "tests/ui_replays/view_fixtures.h"

namespace vv {
namespace {

// Kill record built from time and slots alone; the other fields keep their defaults. An empty
// killer stands for a death nobody is credited with, and equal killer and victim slots make a
// self-kill.
KillEvent kill(float t, std::optional<uint8_t> killer, uint8_t victim) {
  KillEvent k;
  k.time_s = t;
  k.killer_slot = killer;
  k.victim_slot = victim;
  return k;
}

// The row keeps 8 px clear at each end, so a 216 px row leaves 200 px of track and half time lands
// at 8 + 0.5 * 200 = 108. Times outside the replay clamp to the ends. scrub_time goes the other
// way, from a mouse x to a time: (60 - 10) / 100 of 1 s is 0.5 s. A zero-length replay counts as 1
// s long, which keeps the division by duration defined.
TEST(TimelineBar, PositionsOnTheRow) {
  EXPECT_FLOAT_EQ(marker_x(0.0f, 100.0f, 0.0f, 216.0f), 8.0f);
  EXPECT_FLOAT_EQ(marker_x(50.0f, 100.0f, 0.0f, 216.0f), 108.0f);
  EXPECT_FLOAT_EQ(marker_x(500.0f, 100.0f, 0.0f, 216.0f), 208.0f) << "beyond the end sits at the end";
  EXPECT_FLOAT_EQ(marker_x(-5.0f, 100.0f, 10.0f, 20.0f), 18.0f) << "a narrow row is at least 1 wide";
  EXPECT_EQ(timeline_dur(test::six_player_match(0).build()), 1.0f);
  EXPECT_FLOAT_EQ(scrub_time(60.0f, 10.0f, 100.0f, 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(scrub_time(500.0f, 10.0f, 100.0f, 1.0f), 1.0f);
}

// The match clock stands 0.6 s behind the replay from the start and stops for a 5 s pause at
// 100 s of replay: every time the screen names is that clock, read once and floored once.
TEST(TimelineBar, OneClockOnTheScreen) {
  testkit::TimelineBuilder b;
  for (int i = 0; i <= 3000; ++i) {
    const float t = 0.1f * static_cast<float>(i);
    // The three pieces meet without a step: 100 - 0.6 and 105 - 5.6 are both 99.4. The max holds
    // the clock at zero for the first 0.6 s instead of letting it go negative.
    b.frame(t, t < 100.0f ? std::max(t - 0.6f, 0.0f) : t < 105.0f ? 99.4f : t - 5.6f);
  }
  ReplayTimeline tl = b.build();
  // The end of the bar comes from this duration, and its clock is 300 - 5.6 = 294.4 s, the
  // "4:54.4" expected below.
  tl.match_duration_s = 300.0f;
  EXPECT_FLOAT_EQ(match_clock_at(tl, 0.0f), 0.0f);
  // 50.35 s falls midway between the frames at 50.3 and 50.4, so the expected clock is midway
  // between 49.7 and 49.8.
  EXPECT_NEAR(match_clock_at(tl, 50.35f), 49.75f, 1e-3);  // between two frames
  EXPECT_NEAR(match_clock_at(tl, 102.0f), 99.4f, 1e-3);   // paused
  EXPECT_NEAR(match_clock_at(tl, 205.05f), 199.45f, 1e-3);
  EXPECT_NEAR(match_clock_at(tl, 900.0f), 294.4f, 1e-3);  // past the last frame: its clock
  // With no frames to read a clock from, the replay time comes back unchanged.
  EXPECT_FLOAT_EQ(match_clock_at(ReplayTimeline{}, 12.5f), 12.5f);
  // At 204.59 s of replay the clock reads 3:18.9 (198.99 s): the HUD, the playback row, a note
  // there and its marker all say 3:18, where the replay time alone says 3:24.
  const float t = 204.59f;
  const ui::hud::TopBarLayout bar = ui::hud::top_bar_layout({0, 0, 1000, 600}, 6, 6, match_clock_at(tl, t), 0, 0, 0, 0);
  EXPECT_EQ(bar.texts.front().text, "3:18");
  EXPECT_EQ(playback_clock_text(match_clock_at(tl, t), match_clock_at(tl, timeline_dur(tl))), "3:18.9 / 4:54.4");
  EXPECT_EQ(note_editor_heading(match_clock_at(tl, t)), "Add Note @ 3:18");
  TextNoteAnnotation n;
  n.time_s = t;
  n.text = "rotate";
  EXPECT_EQ(note_marker_text(n, tl), "Note @ 3:18: rotate\nClick to jump & restore camera");
  EXPECT_EQ(annotation_time_text(match_clock_at(tl, t)), "3:18");
}

TEST(TimelineBar, Texts) {
  EXPECT_EQ(format_match_clock(187.9f), "3:07");
  EXPECT_EQ(format_match_clock(-3.0f), "0:00");
  // Both readings to the tenth, rounded down alike: at the end of a replay whose length is not a
  // whole second the position never reads past the length (it read "0:15.9 / 0:15").
  const struct {
    float at, end;
    const char* text;
  } clocks[] = {{187.4f, 2112.0f, "3:07.4 / 35:12.0"}, {15.93f, 15.93f, "0:15.9 / 0:15.9"},
                {16.4f, 15.93f, "0:15.9 / 0:15.9"},    {15.99f, 16.0f, "0:15.9 / 0:16.0"},
                {-2.0f, 15.93f, "0:00.0 / 0:15.9"},    {std::nanf(""), 0.0f, "0:00.0 / 0:00.0"}};
  for (const auto& c : clocks) EXPECT_EQ(playback_clock_text(c.at, c.end), c.text) << c.at << " of " << c.end;
  DrawingAnnotation d;
  d.label = "Drawing #1";
  d.time_s = 65.7f;
  d.strokes.resize(2);
  const ReplayTimeline none;  // no frames: the replay time itself
  EXPECT_EQ(drawing_marker_text(d, none), "Drawing: Drawing #1 (2 strokes @ 1:05)\nClick to jump & restore camera");
  TextNoteAnnotation n;
  n.time_s = 3.0f;
  n.text = "push";
  // The alpha of 0 is deliberate: the marker takes the note's colour but must be drawn opaque.
  n.color_rgba = {10, 20, 30, 0};
  EXPECT_EQ(note_marker_text(n, none), "Note @ 0:03: push\nClick to jump & restore camera");
  EXPECT_EQ(note_marker_fill(n), (ui::Rgba{10, 20, 30, 255}));
  KillMarkers counts;
  counts.kill_count = 3;
  EXPECT_EQ(kill_counter_text(counts), "3 Kills");
  counts.kill_count = 1;
  // Focus mode switches the counter from a plain total to the kills and deaths of one player.
  counts.focus_mode = true;
  EXPECT_EQ(kill_counter_text(counts), "1K / 0D");
  EXPECT_STREQ(kFollowedBadge, "(Followed)");
  EXPECT_STREQ(kFollowedHint,
               "Your logged-in Steam account is not in this replay, so My K/D tracks the currently followed player.");
}

TEST(TimelineBar, SlotLabels) {
  const ReplayTimeline t = test::six_player_match(1).build();
  // Only hero 13 is in the map, so slot 3 resolves fully while slot 0, whose hero is 10, falls
  // back to a name made from the id.
  std::map<uint32_t, HeroAsset> heroes{{13, HeroAsset{.id = 13, .name = "Vyper"}}};
  const SlotLabels dune = slot_player_labels(t.players, heroes, 3);
  EXPECT_EQ(dune.player, "Dune");
  EXPECT_EQ(dune.hero, "Vyper");
  EXPECT_EQ(dune.texture_key, "hero_13");
  EXPECT_EQ(slot_player_labels(t.players, {}, 0).hero, "Hero 10");
  // Nobody sits in slot 11. The label counts from one, hence "Slot 12", and without a player there
  // is no hero id to name or to build a texture key from.
  const SlotLabels missing = slot_player_labels(t.players, heroes, 3 + 8);
  EXPECT_EQ(missing.player, "Slot 12");
  EXPECT_EQ(missing.hero, "Hero");
  EXPECT_FALSE(missing.texture_key);
  EXPECT_EQ(slot_player_labels({}, heroes, 3).player, "Slot 4");
}

TEST(TimelineBar, MarkersAndCountersByScope) {
  testkit::TimelineBuilder b = test::six_player_match(100);
  // The order matters, as the cases below refer to these kills by index: 0 and 1 are slots 0 and 1
  // killing each other, 2 is a self-kill by slot 3, 3 has no killer, and 4 names a killer slot
  // that no player holds.
  b.add(kill(2, 0, 1)).add(kill(8, 1, 0)).add(kill(20, 3, 3)).add(kill(30, std::nullopt, 2)).add(kill(40, 9, 4));
  ReplayViewState v = test::view_of(b.build());

  // Scope 0 follows the logged-in account and falls back to the followed slot when no player is
  // flagged, which is when the hint shows. Scope 1 takes the followed slot, and scope 2 takes
  // every kill and marks none as a death. In the third case slot 3 is flagged while slot 0 is
  // followed, so the flag must win.
  struct Case {
    uint8_t scope, followed;
    bool mine;  // slot 3 flagged as the logged-in account
    std::vector<size_t> shown;
    std::vector<bool> deaths;
    std::string counter;
    bool hint;
  } cases[] = {
      {0, 0, false, {0, 1}, {false, true}, "1K / 1D", true},
      {1, 3, false, {2}, {true}, "0K / 1D", false},  // a self-kill is a death
      {0, 0, true, {2}, {true}, "0K / 1D", false},
      {2, 0, false, {0, 1, 2, 3, 4}, {false, false, false, false, false}, "5 Kills", false},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so a local-player flag set for one does not carry over into
    // the next.
    ReplayTimeline t = *v.timeline;
    t.players[3].is_local_player = c.mine;
    ReplayViewState w = test::view_of(t);
    w.kill_scope = c.scope;
    w.followed_slot = c.followed;
    const KillMarkers m = collect_kill_markers(w);
    std::vector<size_t> shown;
    std::vector<bool> deaths;
    for (const auto& k : m.markers) {
      // The index is the kill's place in the whole timeline, not among the markers shown: the lone
      // self-kill reports 2, not 0.
      shown.push_back(k.index);
      deaths.push_back(k.death);
    }
    EXPECT_EQ(shown, c.shown) << int(c.scope);
    EXPECT_EQ(deaths, c.deaths) << int(c.scope);
    EXPECT_EQ(kill_counter_text(m), c.counter) << int(c.scope);
    EXPECT_EQ(show_followed_hint(w, m), c.hint) << int(c.scope);
  }
  v.kill_scope = 2;
  // With every kill shown, the fill tells the killer's team, and a kill without a known killer
  // takes the Amber colour.
  const KillMarkers all = collect_kill_markers(v);
  EXPECT_EQ(all.markers[0].fill, (ui::Rgba{255, 196, 70})) << "Amber killer";
  EXPECT_EQ(all.markers[1].fill, (ui::Rgba{80, 195, 255})) << "Sapphire killer";
  EXPECT_EQ(all.markers[3].fill, (ui::Rgba{255, 196, 70})) << "no killer";
  EXPECT_EQ(all.markers[4].fill, (ui::Rgba{255, 196, 70})) << "no player has the killer slot";
  v.kill_scope = 0;
  // In a one-player scope the fill tells the outcome instead: kill 0 turns green as a kill and
  // kill 1 red as a death, whatever the killer's team.
  EXPECT_EQ(collect_kill_markers(v).markers[0].fill, ui::kGreen);
  EXPECT_EQ(collect_kill_markers(v).markers[1].fill, ui::kRedText);
}

TEST(TimelineBar, Jumps) {
  ReplayViewState v = test::view_of(test::six_player_match(100).build());
  v.followed_slot = 1;
  // A kill jump lands 3 s ahead of the kill to show the lead-up: 95 becomes 92, and 2 would become
  // -1, so it stops at zero.
  apply_timeline_jump(v, kill_jump(kill(2, 0, 1)));
  EXPECT_EQ(v.current_time_s, 0.0f);
  apply_timeline_jump(v, kill_jump(kill(95, 0, 1)));
  EXPECT_EQ(v.current_time_s, 92.0f);
  EXPECT_FALSE(v.free_cam) << "a kill jump keeps the camera";
  // A bookmark restores the camera along with the time. Here 250 s is cut to the 100 s duration,
  // and slot 4 becomes both followed and selected.
  apply_timeline_jump(v, TimelineJump{250.0f, CameraBookmark{CameraMode::FreeCam, 4, {1, 2, 3}, 45, -10}});
  EXPECT_EQ(v.current_time_s, 100.0f);
  EXPECT_TRUE(v.free_cam);
  EXPECT_EQ(v.followed_slot, 4);
  EXPECT_EQ(v.selected_slot, 4);
  EXPECT_EQ(v.free_yaw_deg, 45.0f);
  apply_timeline_jump(v, TimelineJump{10.0f, CameraBookmark{CameraMode::FreeCam, 200, {}, 0, 0}});
  EXPECT_EQ(v.followed_slot, 4) << "a slot of 12 or more is not taken";

  ReplayViewState zero = test::view_of(test::six_player_match(0).build());
  // timeline_dur would report 1 s for this empty replay and let 0.7 through; the jump is bounded
  // by the real duration of zero.
  apply_timeline_jump(zero, TimelineJump{0.7f, std::nullopt});
  EXPECT_EQ(zero.current_time_s, 0.0f) << "the raw duration bounds a jump";
}

TEST(TimelineBar, PlusAndMinusFive) {
  ReplayViewState v = test::view_of(test::six_player_match(10).duration(0.5f).build());
  plus_five_clicked(v);
  EXPECT_EQ(v.current_time_s, 0.5f) << "stops at the duration, not at the bar's 1 s";
  ReplayViewState w = test::view_of(test::six_player_match(10).build());
  w.current_time_s = 7.0f;
  // 7 + 5 passes the 10 s end and is held there, just as 2 - 5 below is held at zero.
  plus_five_clicked(w);
  EXPECT_EQ(w.current_time_s, 10.0f);
  w.current_time_s = 2.0f;
  minus_five_clicked(w);
  EXPECT_EQ(w.current_time_s, 0.0f);
}

}  // namespace
}  // namespace vv
