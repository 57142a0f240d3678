// The screen's model: placeholder texts, keys, speed steps, the clock and the tool row.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "src/replays/annotations/editing.h"
#include "src/ui/replays/model/asset_status.h"
#include "src/ui/replays/model/replays_screen_model.h"
#include "tests/ui_replays/view_fixtures.h"

namespace vv {
namespace {

namespace la = library_actions;

// Reduces the actions to the index of their variant alternative, so a test can compare which
// actions were queued and in what order without comparing their contents.
std::vector<size_t> kinds(const ReplayActions& actions) {
  std::vector<size_t> out;
  for (const auto& a : actions) out.push_back(a.index());
  return out;
}
// The indices are taken from constructed actions rather than written as numbers, so reordering the
// variant's alternatives does not break the tests.
const size_t kSaveAnnotations = ReplayLibraryAction(la::SaveAnnotations{}).index();
const size_t kLeave = ReplayLibraryAction(la::LeaveReplayView{}).index();
const size_t kSaveBookmarks = ReplayLibraryAction(la::SaveBookmarks{}).index();

// Adds `strokes` identical strokes at time `t` through the same editing call for each. Strokes at
// one time gather in one drawing, as the undo case relies on. The id source returns 7 every time,
// so the ids cannot tell two drawings apart; tests use the time for that.
void add_drawing(ReplayViewState& v, float t, size_t strokes) {
  ReplayAnnotations& a = v.annotations;
  for (size_t i = 0; i < strokes; ++i)
    add_drawing_stroke(a, t, DrawingStroke{{{0, 0}, {1, 1}}, {}, 5}, {}, AnnotationSurface::Viewport, [] { return 7u; });
}

TEST(ReplaysScreen, PlaceholderTexts) {
  // The texts are compared character by character, so a change of wording has to be made here as
  // well.
  EXPECT_STREQ(kLoadingTitle, "Parsing Deadlock Replay...");
  EXPECT_STREQ(kLoadingHint, "First open indexes all ticks + kills into a fast binary cache (~2s).");
  EXPECT_STREQ(kNoReplayTitle, "No Replay Active");
  EXPECT_STREQ(kBackToHideout, "\u2190 Back to Hideout & History");
}

TEST(ReplaysScreen, PlaceholderButtonsLeaveTheView) {
  ReplayViewState v;
  // A replay that is still being opened, with its request, title and status set. Going back must
  // clear all four, or the loading screen would still have an opening to show.
  v.opening = true;
  v.pending_open_request = 3;
  v.open_title = "4242_7.dem";
  v.open_status = "Reading";
  ReplayActions actions;
  loading_back_clicked(v, actions);
  EXPECT_FALSE(v.opening);
  EXPECT_FALSE(v.pending_open_request || v.open_title || v.open_status);
  // Set after the first button was used, so it is the second button that has to clear it.
  v.open_error = ReplayError{ReplayErrorKind::Damaged, "bad demo"};
  no_replay_back_clicked(v, actions);
  EXPECT_FALSE(v.open_error);
  // The list was not emptied in between: each button added one request to leave, and neither added
  // a save.
  EXPECT_EQ(kinds(actions), (std::vector<size_t>{kLeave, kLeave}));
}

TEST(ReplaysScreen, StartValues) {
  const ReplayViewState v;
  // These values are what a view starts from. The scene test of an empty state expects the same
  // free eye, so a change here shows there too.
  EXPECT_EQ(v.free_eye, (std::array<float, 3>{10.4f, 24.0f, 73.6f}));
  EXPECT_EQ(v.free_pitch_deg, -18.0f);
  EXPECT_EQ(v.free_cam_speed, 24.0f);
  EXPECT_EQ(v.fov_deg, 68.0f);
  EXPECT_EQ(v.playback_speed, 1.0f);
  EXPECT_EQ(v.stroke_color, (std::array<uint8_t, 4>{255, 209, 71, 255}));
  EXPECT_EQ(v.stroke_width, 5.0f);
  EXPECT_TRUE(v.show_minimap && v.show_units && v.show_vfx && v.show_drawings && v.minimap_show_troopers &&
              v.minimap_show_objectives);
  EXPECT_FALSE(v.show_wireframe || v.show_debug_coords || v.minimap_expanded || v.free_cam);
  // The shared renderer state exists from the start, before a replay is opened.
  ASSERT_TRUE(v.viewport_renderer);
}

TEST(ReplaysScreen, AbilityDescriptionsFillOnce) {
  BuildsCatalog catalog;
  HeroCatalogEntry hero;
  // Of the three abilities one has an id and a description, one has the id 0 and one has no
  // description; the last two must not reach the map.
  hero.abilities = {HeroAbility{.id = 7, .description = "first"}, HeroAbility{.id = 0, .description = "no id"},
                    HeroAbility{.id = 8}};
  catalog.heroes = {hero, hero};
  // Both heroes now carry ability 7 with different texts. The later hero's text is the one that
  // remains.
  catalog.heroes[1].abilities[0].description = "later";
  ReplayViewState v;
  // A null catalogue leaves the map empty and does not count as built: the next call with a real
  // catalogue still fills it.
  fill_ability_descriptions(v, nullptr);
  EXPECT_TRUE(v.ability_descriptions.empty());
  fill_ability_descriptions(v, &catalog);
  EXPECT_EQ(v.ability_descriptions, (std::map<uint32_t, std::string>{{7, "later"}}));
  // Gives ability 8 a description after the map was built. The second fill must not pick it up, as
  // a filled map is left as it is.
  catalog.heroes[0].abilities[2].description = "now described";
  fill_ability_descriptions(v, &catalog);
  EXPECT_EQ(v.ability_descriptions.size(), 1u) << "built once";
}

TEST(ReplaysScreen, OpenHeroTabAddsOnce) {
  ReplayViewState v;
  open_hero_tab(v, 4);
  open_hero_tab(v, 2);
  // Opening slot 4 again adds no second tab and does not move the first one, yet it selects slot 4
  // again, so `side_tab_slot` ends at 4 and not at 2.
  open_hero_tab(v, 4);
  EXPECT_EQ(v.hero_tabs, (std::vector<uint8_t>{4, 2}));
  EXPECT_EQ(v.side_tab, 2);
  EXPECT_EQ(v.side_tab_slot, 4);
}

TEST(ReplayKeys, SpeedSteps) {
  // Each row gives a speed and the steps below and above it. The ends hold: 0.25 does not go lower
  // and 8 does not go higher. In the two rows that lie between steps the speed counts as the lower
  // step: 3 counts as 2, so it goes down to 1 and up to 4, and 0.375 counts as 0.25.
  struct Case {
    float speed, down, up;
  } cases[] = {{0.25f, 0.25f, 0.5f}, {8.0f, 4.0f, 8.0f}, {3.0f, 1.0f, 4.0f}, {0.375f, 0.25f, 0.5f}, {1.0f, 0.5f, 2.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(speed_step_down(c.speed), c.down) << c.speed;
    EXPECT_EQ(speed_step_up(c.speed), c.up) << c.speed;
  }
  // The label drops trailing zeros, so 8.0 reads as 8 while 0.25 keeps both digits.
  EXPECT_EQ(speed_chip_label(0.25f), "0.25\u00d7");
  EXPECT_EQ(speed_chip_label(0.5f), "0.5\u00d7");
  EXPECT_EQ(speed_chip_label(8.0f), "8\u00d7");
}

// One row of the key table: `prepare` sets up a fresh state, `keys` is applied once, and `check`
// looks at the state, the outcome and the queued actions.
struct KeyCase {
  const char* name;
  std::function<void(ReplayViewState&)> prepare;
  // The rows fill this by position. After the pressed keys, the first flag is Ctrl, the second
  // Shift, the fourth Tab held down and the fifth keyboard focus in a widget.
  KeyFrame keys;
  std::function<void(const ReplayViewState&, const KeyOutcome&, const ReplayActions&)> check;
};

TEST(ReplayKeys, Table) {
  using K = ReplayViewKey;
  // For rows that start from the plain state: paused at 0 s, following slot 0, no drawing tool,
  // free camera off.
  const auto none = [](ReplayViewState&) {};
  const KeyCase cases[] = {
      {"focus blocks the shortcuts", none, KeyFrame{{K::Space, K::Digit2, K::P}, false, false, false, false, true},
       [](const ReplayViewState& v, const KeyOutcome& o, const ReplayActions&) {
         // Each of the three keys would have left a mark here: Space starts playback, 2 follows
         // another player and P picks the pencil.
         EXPECT_FALSE(v.playing);
         EXPECT_EQ(v.followed_slot, 0);
         EXPECT_EQ(v.draw_tool, 0);
         EXPECT_FALSE(o.consume_tab);
       }},
      {"Tab with focus keeps focus in place", none, KeyFrame{{}, false, false, false, true, true},
       [](const ReplayViewState& v, const KeyOutcome& o, const ReplayActions&) {
         // Tab is the exception to the focus rule. The scoreboard still shows, and both Tab and
         // Shift+Tab are consumed so that the focus does not wander to another widget meanwhile.
         EXPECT_TRUE(v.scoreboard_visible);
         EXPECT_TRUE(o.consume_tab && o.consume_shift_tab);
       }},
      {"Tab with a pending note", [](ReplayViewState& v) { v.pending_note = PendingNote{}; },
       KeyFrame{{}, false, false, false, true, true},
       [](const ReplayViewState& v, const KeyOutcome& o, const ReplayActions&) {
         // With a note being written, Tab is left alone: no scoreboard, and the key is not
         // consumed.
         EXPECT_FALSE(v.scoreboard_visible);
         EXPECT_FALSE(o.consume_tab);
       }},
      {"Tab held shows the scoreboard", none, KeyFrame{{}, false, false, false, true, false},
       [](const ReplayViewState& v, const KeyOutcome& o, const ReplayActions&) {
         EXPECT_TRUE(v.scoreboard_visible);
         EXPECT_TRUE(o.consume_tab);
         // Without focus there is nothing for Shift+Tab to move, so plain Tab alone is consumed.
         EXPECT_FALSE(o.consume_shift_tab);
       }},
      {"pinned scoreboard", [](ReplayViewState& v) { v.scoreboard_pinned = true; }, KeyFrame{},
       [](const ReplayViewState& v, const KeyOutcome& o, const ReplayActions&) {
         // The pin shows the scoreboard with no key held, and Tab is consumed all the same.
         EXPECT_TRUE(v.scoreboard_visible && o.consume_tab);
       }},
      {"Shift+3 follows the third Sapphire player", [](ReplayViewState& v) { v.free_cam = true; },
       KeyFrame{{K::Digit3}, false, true},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions&) {
         // Digits count within a team in slot order, not over all slots. Sapphire holds slots 1, 3
         // and 5, so its third player is slot 5; Amber holds 0, 2 and 4, so a plain 3 gives slot 4
         // and a plain 4 finds nobody. Following also selects the player and leaves the free
         // camera.
         EXPECT_EQ(v.followed_slot, 5);
         EXPECT_EQ(v.selected_slot, 5);
         EXPECT_FALSE(v.free_cam);
       }},
      {"3 follows the third Amber player", none, KeyFrame{{K::Digit3}},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions&) { EXPECT_EQ(v.followed_slot, 4); }},
      {"4 with three Amber players does nothing", none, KeyFrame{{K::Digit4}},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions&) { EXPECT_EQ(v.followed_slot, 0); }},
      {"Ctrl+3 does nothing", none, KeyFrame{{K::Digit3}, true},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions&) { EXPECT_EQ(v.followed_slot, 0); }},
      {"Ctrl+Z takes a stroke and saves",
       [](ReplayViewState& v) {
         // Two strokes at the playhead's own time, so the drawing is on screen when undo looks for
         // something to take back.
         add_drawing(v, 10.0f, 2);
         v.current_time_s = 10.0f;
       },
       KeyFrame{{K::Z}, true},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions& a) {
         // Undo takes one stroke and not the whole drawing, and it queues a single save. The next
         // row shows that an undo without effect queues none.
         EXPECT_EQ(v.annotations.drawings.at(0).strokes.size(), 1u);
         EXPECT_EQ(kinds(a), std::vector<size_t>{kSaveAnnotations});
       }},
      {"Ctrl+Z with nothing to undo", none, KeyFrame{{K::Z}, true},
       [](const ReplayViewState&, const KeyOutcome&, const ReplayActions& a) { EXPECT_TRUE(a.empty()); }},
      {"Ctrl+Shift+Z is no undo", [](ReplayViewState& v) { add_drawing(v, 10.0f, 1); },
       KeyFrame{{K::Z}, true, true},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions& a) {
         // Shift turns the shortcut off completely: the stroke stays and nothing is saved.
         EXPECT_EQ(v.annotations.drawings.size(), 1u);
         EXPECT_TRUE(a.empty());
       }},
      {"Space, F3, brackets, P", none, KeyFrame{{K::Space, K::F3, K::RightBracket, K::P}},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions&) {
         // Four keys pressed in one frame all take effect. The right bracket moves the speed one
         // step up, from 1 to 2.
         EXPECT_TRUE(v.playing && v.show_debug_coords);
         EXPECT_EQ(v.playback_speed, 2.0f);
         EXPECT_EQ(v.draw_tool, 1);
       }},
      {"Escape drops the drawing input",
       [](ReplayViewState& v) {
         // Fills all four kinds of unfinished drawing input at once, to show that a single Escape
         // clears them together.
         v.draw_tool = 2;
         v.pending_note = PendingNote{};
         v.stroke_in_progress = std::vector<std::array<float, 2>>{{0, 0}};
         v.minimap_stroke = std::vector<std::array<float, 2>>{{0, 0}};
       },
       KeyFrame{{K::Escape}},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions&) {
         EXPECT_EQ(v.draw_tool, 0);
         EXPECT_FALSE(v.pending_note || v.stroke_in_progress || v.minimap_stroke);
       }},
      {"arrows stop at the ends", [](ReplayViewState& v) { v.current_time_s = 8.0f; }, KeyFrame{{K::Right}},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions&) { EXPECT_EQ(v.current_time_s, 10.0f); }},
      {"left from 2 s", [](ReplayViewState& v) { v.current_time_s = 2.0f; }, KeyFrame{{K::Left}},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions&) { EXPECT_EQ(v.current_time_s, 0.0f); }},
      {"F enters the free camera, F leaves it", none, KeyFrame{{K::F}},
       [](const ReplayViewState& v, const KeyOutcome&, const ReplayActions&) { EXPECT_TRUE(v.free_cam); }},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each row, so no row depends on the one before it. The match has six players
    // and lasts 10 s, which is the end the arrow rows run into.
    ReplayViewState v = test::view_of(test::six_player_match(10).build());
    c.prepare(v);
    ReplayActions actions;
    const KeyOutcome out = apply_replay_keys(v, c.keys, actions);
    c.check(v, out, actions);
  }
}

TEST(ReplayKeys, ArrowsWithoutDurationKeepZero) {
  // With a negative duration the end of the replay lies before its start. The step to the right
  // must leave the playhead at 0 and not pull it to -3.
  ReplayViewState v = test::view_of(test::six_player_match(0).duration(-3).build());
  ReplayActions actions;
  apply_replay_keys(v, KeyFrame{{ReplayViewKey::Right}}, actions);
  EXPECT_EQ(v.current_time_s, 0.0f);
  // The other half of the table's last row: F pressed while the camera is already free goes back
  // to following.
  ReplayViewState free = test::view_of(test::six_player_match(10).build());
  free.free_cam = true;
  apply_replay_keys(free, KeyFrame{{ReplayViewKey::F}}, actions);
  EXPECT_FALSE(free.free_cam);
}

TEST(PlaybackClock, AdvancesClampsAndStops) {
  // The new time is `start` plus `speed` times `dt`, with `dt` capped at 0.5 s. In the first row 8
  // x 0.5 = 4 is added to 1, not 8 x 2 = 16; in the fourth 2 x 0.4 = 0.8 is added in full. A NaN
  // or negative `dt` moves nothing and leaves playback running.
  struct Case {
    float start, speed, dt, want;
    bool playing_after;
  } cases[] = {
      {1.0f, 8.0f, 2.0f, 5.0f, true},     // a 2 s stall counts as 0.5 s
      {1.0f, 1.0f, 0.016f, 1.016f, true},
      {1.0f, 1.0f, 0.125f, 1.125f, true},  // a slow frame (8 fps) steps by its whole time
      {1.0f, 2.0f, 0.4f, 1.8f, true},
      {1.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, true},
      {9.99f, 4.0f, 0.05f, 10.0f, false},  // reaches the end
      {3.0f, 1.0f, -1.0f, 3.0f, true},
  };
  for (const Case& c : cases) {
    ReplayViewState v = test::view_of(test::six_player_match(10).build());
    v.current_time_s = c.start;
    v.playback_speed = c.speed;
    v.playing = true;
    advance_playback_clock(v, c.dt);
    EXPECT_NEAR(v.current_time_s, c.want, 1e-5) << c.start << " " << c.dt;
    // Playback stops in the one row that passes the end: 9.99 + 4 x 0.05 = 10.19 is held at 10.
    EXPECT_EQ(v.playing, c.playing_after) << c.start;
  }
  // With no timeline there is nothing to play, so the clock turns playback off instead of running
  // on.
  ReplayViewState none;
  none.playing = true;
  advance_playback_clock(none, 0.01f);
  EXPECT_FALSE(none.playing);
}

TEST(ReplayToolbar, RowsAgainstTheirActions) {
  ReplayViewState v = test::view_of(test::six_player_match(10).build());
  v.playing = true;
  ReplayActions actions;
  toolbar_back_clicked(v, actions);
  EXPECT_FALSE(v.playing);
  // The bookmarks' save is queued before the request to leave, so it is still handled while the
  // view is there.
  EXPECT_EQ(kinds(actions), (std::vector<size_t>{kSaveBookmarks, kLeave}));

  // Emptied so that the next check sees what undo and clear queue, without the two actions from
  // leaving.
  actions.clear();
  undo_clicked(v, actions);
  clear_clicked(v, actions);
  EXPECT_TRUE(actions.empty()) << "nothing to undo or clear";
  v.current_time_s = 5.0f;
  // A drawing shows from 1 s before its time to 6 s after it. At 5 s those of 4.2 and 0.5 are on
  // screen, while the one of 9 runs from 8 to 15 and is not. Clear removes what is on screen and
  // leaves the rest.
  add_drawing(v, 4.2f, 1);
  add_drawing(v, 9.0f, 1);
  add_drawing(v, 0.5f, 1);
  clear_clicked(v, actions);
  ASSERT_EQ(v.annotations.drawings.size(), 1u) << "windows [3.2, 10.2] and [-0.5, 6.5] hold 5";
  EXPECT_EQ(v.annotations.drawings[0].time_s, 9.0f);
  // Two drawings went with one click, yet the annotations are saved once.
  EXPECT_EQ(kinds(actions), std::vector<size_t>{kSaveAnnotations});
}

TEST(ReplayToolbar, CameraChoice) {
  ReplayViewState v = test::view_of(test::six_player_match(10).build());
  v.free_cam = true;
  v.free_eye = {1, 2, 3};
  // Choice 1 is the free camera and 0 the follow camera. Choosing the mode that is already active
  // must not work the pose out again, or the viewer would lose the place they had flown to.
  camera_choice_changed(v, 1);
  EXPECT_TRUE(v.free_cam);
  EXPECT_EQ(v.free_eye, (std::array<float, 3>{1, 2, 3})) << "already free: the flag only";
  camera_choice_changed(v, 0);
  EXPECT_FALSE(v.free_cam);
  // This time the camera comes from the follow view, so the pose is taken from the followed hero
  // and the old {1, 2, 3} is overwritten.
  camera_choice_changed(v, 1);
  EXPECT_TRUE(v.free_cam);
  EXPECT_NE(v.free_eye, (std::array<float, 3>{1, 2, 3})) << "entered from the follow view";
}

TEST(ReplayToolbar, AddNoteAndBadges) {
  ReplayViewState v = test::view_of(test::six_player_match(10).build());
  v.playing = true;
  v.current_time_s = 4.0f;
  v.followed_slot = 3;
  // Playback stops so that the moment does not run away while the note is written. The note takes
  // the time and the camera, with its followed slot, as they are at the click.
  add_note_clicked(v);
  EXPECT_FALSE(v.playing);
  ASSERT_TRUE(v.pending_note);
  EXPECT_EQ(v.pending_note->screen_pos, (std::array<float, 2>{0.5f, 0.36f}));
  EXPECT_EQ(v.pending_note->time_s, 4.0f);
  EXPECT_EQ(v.pending_note->camera.followed_slot, 3);
  EXPECT_EQ(match_badge_text(*v.timeline), "Match #4242");
  // Without a match id the badge falls back to the map's name.
  EXPECT_EQ(match_badge_text(test::six_player_match(1).match_id(std::nullopt).build()), "dl_midtown");

  // No model has been asked for and no tile is loaded, so there is nothing to report and no badge
  // at all.
  EXPECT_FALSE(models_badge(v));
  // Heroes 10 to 13 have their models asked for; 14 and 15 are not in the hero list.
  v.requested_hero_count = 4;
  // Four heroes were asked for and have settled, but just two have loaded. The badge counts loaded
  // models against the six players in the match, not against the four requests.
  v.requested_hero_models = {10, 11, 12, 13};
  v.settled_hero_models = {10, 11, 12, 13};
  v.loaded_hero_models = {10, 11};
  EXPECT_EQ(models_badge(v)->text, "Models 2/6") << "a failed hero is a placeholder, not a model";
  // A loaded map tile changes the wording, not the count.
  v.loaded_tiles = {TileCell{1, 1}};
  EXPECT_EQ(models_badge(v)->text, "HD \u00b7 2/6 Heroes") << "the plain figures count among the heroes drawn";
  EXPECT_FALSE(models_badge(v)->complete);
  // Everything asked for has now loaded, and still the badge is not complete, as completeness is
  // also measured against the six heroes in the match.
  v.loaded_hero_models = {10, 11, 12, 13};
  EXPECT_EQ(models_badge(v)->text, "HD \u00b7 4/6 Heroes");
  EXPECT_FALSE(models_badge(v)->complete) << "two heroes stand as plain figures";
  v.requested_hero_count = 6;
  v.requested_hero_models = {10, 11, 12, 13, 14, 15};
  // Hero 16 is loaded but plays in no slot of this match, so it must not push the count past 6.
  v.loaded_hero_models = {10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(models_badge(v)->text, "HD \u00b7 6/6 Heroes");
  EXPECT_TRUE(models_badge(v)->complete);
}

// The 3D cards: the map's (its failure, else its bake), then the hero models' failure, each
// hidden on its own; none over a thumbnail being cut.
TEST(ViewportAssetCard, WhatTheCardsSayAndWhatHidesThem) {
  // A fixed time point, so the cards do not depend on the clock of the machine that runs the test.
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(100);
  const AssetFailure broken{AssetFailureCause::ToolFailed, "broken"};
  struct Case {
    const char* name;
    std::function<void(ReplayViewState&)> set;
    std::vector<std::string> titles;
  } cases[] = {
      {"nothing to say", [](ReplayViewState&) {}, {}},
      {"the map and the models failed",
       [&](ReplayViewState& v) {
         // The bake is marked as running too, to show that a failure outranks it: the card says
         // the map is unavailable, not that it is being built.
         v.map_bake_failure = broken;
         v.map_loading = true;
         v.hero_model_failure = broken;
       },
       {"3D map unavailable", "Hero models unavailable"}},  // no hero settled without a model yet
      {"the bake under way", [&](ReplayViewState& v) { v.map_loading = true; }, {"Building the 3D map"}},
      {"an older map drawn meanwhile",
       [&](ReplayViewState& v) {
         // With a map already on screen the same running bake is called an update.
         v.map_loading = true;
         v.map_loaded = true;
       },
       {"Updating the 3D map"}},
      {"the bake's card hidden: the hero failure stays",
       [&](ReplayViewState& v) {
         // Hiding is kept per card: `bake_card_hidden` takes away the bake's card, and the models'
         // failure stays to be read.
         v.map_loading = true;
         v.bake_card_hidden = true;
         v.hero_model_failure = broken;
       },
       {"Hero models unavailable"}},
      {"the map's failure hidden: the models' stays",
       [&](ReplayViewState& v) {
         // The failure of the map has its own switch, apart from the one for the bake.
         v.map_bake_failure = broken;
         v.hero_model_failure = broken;
         v.map_card_hidden = true;
       },
       {"Hero models unavailable"}},
      {"the models' failure hidden: the map's stays",
       [&](ReplayViewState& v) {
         v.map_bake_failure = broken;
         v.hero_model_failure = broken;
         v.models_card_hidden = true;
       },
       {"3D map unavailable"}},
      {"a thumbnail being cut",
       [&](ReplayViewState& v) {
         v.map_bake_failure = broken;
         v.thumbnail_capturing = true;
       },
       {}},
      {"a thumbnail waiting to be cut",
       [&](ReplayViewState& v) {
         // A waiting request is enough to clear the cards, before the capture itself begins, so
         // that no card ends up in the picture.
         v.map_loading = true;
         v.thumbnail_requests.push_back({});
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayViewState v;
    c.set(v);
    std::vector<std::string> titles;
    for (const ViewportAssetCard& card : viewport_asset_cards(v, now)) {
      // The two sorts of card keep their title in different places: a running bake has it on the
      // card itself, a failure has it in its notice.
      titles.push_back(card.baking ? card.title : card.notice->title);
      // A retry makes sense after a failure and not while the bake is still running.
      EXPECT_EQ(card.offer_retry, !card.baking);
    }
    EXPECT_EQ(titles, c.titles);
  }
}

// The hero models' card names the heroes left without a model and keeps of the tool's failure
// its own words.
TEST(ViewportAssetCard, HeroModelsInPlayersWords) {
  const auto now = std::chrono::steady_clock::time_point{};
  const std::map<uint32_t, HeroAsset> heroes{{1, HeroAsset{1, "Abrams"}}, {2, HeroAsset{2, "Bebop"}},
                                             {3, HeroAsset{3, "Haze"}}, {4, HeroAsset{4, "Ivy"}}};
  ReplayViewState v;
  // The tool's message as it arrives: a prefix with the model's path, then the error itself over
  // two lines. The card shows the second part as its detail and leaves the path out.
  v.hero_model_failure = AssetFailure{AssetFailureCause::ToolFailed,
                                      "Source2Viewer-CLI replay export failed for models/heroes_staging/bebop/bebop.vmdl_c: "
                                      "Unhandled exception: System.IO.InvalidDataException\nsee exceptions.txt for details"};
  // Settled means that the attempt has ended, loaded that there is a model. The heroes that are
  // settled but not loaded are the ones the card names; here that is hero 2.
  v.settled_hero_models = {1, 2};
  v.loaded_hero_models = {1};
  // Asks for the cards afresh on each call, so a change to the state shows in the next check.
  // `at(0)` throws on an empty list, so the test fails instead of reading past its end.
  const auto notice = [&] {
    const auto cards = viewport_asset_cards(v, now, heroes);
    EXPECT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards.at(0).kind, AssetCardKind::Models);
    return *cards.at(0).notice;
  };
  EXPECT_EQ(notice().title, "Bebop's 3D model unavailable");
  EXPECT_EQ(notice().reason,
            "Source2Viewer-CLI failed on the game's files. Bebop stands in the replay as a plain figure.");
  EXPECT_EQ(notice().detail, "Unhandled exception: System.IO.InvalidDataException\nsee exceptions.txt for details");
  v.settled_hero_models = {1, 2, 3, 4};
  // Heroes 2, 3 and 4 are without a model now. Three names are still written out, with "and"
  // before the last.
  EXPECT_EQ(notice().title, "3D models of Bebop, Haze and Ivy unavailable");
  v.settled_hero_models = {1, 2, 3, 4, 5, 6};
  // With heroes 2 to 6 the title gives a count instead of names. Heroes 5 and 6 are not in the
  // hero list, so they have no name to show either.
  EXPECT_EQ(notice().title, "3D models of 5 heroes unavailable");
  // Other texts stay as they came.
  EXPECT_EQ(tool_words("No vmdl_c mapping for Bebop"), "No vmdl_c mapping for Bebop");
  // The text has the tool's prefix but nothing after it. Cutting the prefix would leave an empty
  // detail, so the text is kept whole.
  EXPECT_EQ(tool_words("Source2Viewer-CLI export failed for x.vmdl_c: "), "Source2Viewer-CLI export failed for x.vmdl_c: ");
}

// The card keeps off what lies over the viewport, narrower or in one row when it must.
TEST(ViewportAssetCard, TheCardKeepsOffWhatLiesOverTheViewport) {
  // The comparisons are strict, so two rectangles that share an edge do not count as overlapping.
  const auto overlap = [](const ScreenRect& a, const ScreenRect& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
  };
  // Stands in for wrapped text: the area stays the same, so 516 wide needs about 116 of height and
  // 280 wide about 214. The search has to ask for the height again at each width it tries.
  const auto height = [](float w) { return 60000.0f / w; };  // narrower is taller
  const std::array<float, 2> compact{300, 40};
  // The viewport of a 1100 x 680 window: the scoreboard bar, a note label, the minimap, the
  // player card and the ability bar.
  const ScreenRect r{6, 92, 770, 546};
  const std::vector<ScreenRect> over{{38, 96, 738, 182}, {440, 184, 702, 218}, {510, 262, 760, 536},
                                     {16, 406, 230, 540}, {288, 456, 488, 540}};
  const auto spot = asset_card_spot(r, 516, height, compact, over, false);
  ASSERT_TRUE(spot);
  EXPECT_FALSE(spot->compact);
  // The card may be made narrower than the 516 asked for, but not below 280; past that point it
  // goes over to the one-row form.
  EXPECT_GE(spot->box.width(), 280.0f);
  // The box must have the height that belongs to its final width, not the one for the width it
  // started from.
  EXPECT_NEAR(spot->box.height(), height(spot->box.width()), 0.01);
  for (const ScreenRect& o : over) EXPECT_FALSE(overlap(spot->box, o));
  EXPECT_GE(spot->box.min_x, r.min_x + 12);
  EXPECT_LE(spot->box.max_y, r.max_y - 12);
  // Nothing over the viewport: centred across, in its upper part.
  const auto free = asset_card_spot(r, 516, height, compact, {}, false);
  ASSERT_TRUE(free);
  EXPECT_NEAR((free->box.min_x + free->box.max_x) / 2, (r.min_x + r.max_x) / 2, 8.0f);
  // Room for one row only.
  const std::vector<ScreenRect> crowded{{6, 92, 770, 420}, {6, 470, 770, 546}};
  const auto row = asset_card_spot(r, 516, height, compact, crowded, false);
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->compact);
  for (const ScreenRect& o : crowded) EXPECT_FALSE(overlap(row->box, o));
  // No room at all.
  const std::vector<ScreenRect> everything{{0, 0, 800, 600}};
  // With the viewport covered the result is empty. The caller gets no spot, rather than one on top
  // of something else.
  EXPECT_FALSE(asset_card_spot(r, 516, height, compact, everything, false));
}

// The cards keep their order top to bottom while the note editor stands where they would go: the
// map's card above the models' card, whose words point to the card above (with the editor open
// the map's card went below the editor and the models' card above it).
TEST(ViewportAssetCard, TheCardsKeepTheirOrderAroundTheNoteEditor) {
  const auto overlap = [](const ScreenRect& a, const ScreenRect& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
  };
  // Makes a card whose height is its area divided by the width, with a single row of 300 by 40 as
  // its last resort. No brief form is given.
  const auto sized = [](float area) {
    return AssetCardSize{[area](float w) { return area / w; }, {300, 40}};
  };
  // Three different areas, about 136, 107 and 116 high at a width of 516, so the stack cannot rely
  // on equal heights.
  const std::vector<AssetCardSize> cards{sized(70000), sized(55000), sized(60000)};
  // A 1480 x 880 window's viewport: the scoreboard bar, the note editor left of the middle, the
  // minimap, the player card and the ability bar.
  const ScreenRect r{6, 92, 1148, 745};
  const std::vector<ScreenRect> over{{376, 96, 778, 182}, {300, 300, 580, 462}, {890, 462, 1138, 735},
                                     {16, 606, 232, 740}, {456, 650, 698, 740}};
  // Runs once with the overlays and once with none, as the order has to hold whether or not
  // something pushes the cards about.
  for (const auto& keep_off : {over, std::vector<ScreenRect>{}}) {
    const auto spots = asset_card_stack(r, 516, cards, keep_off, false);
    ASSERT_EQ(spots.size(), 3u);
    for (size_t i = 0; i < spots.size(); ++i) {
      // Each spot is optional, so this has to stop the test before the box is read, both here and
      // as the previous card of the next round.
      ASSERT_TRUE(spots[i]) << i;
      for (const ScreenRect& o : keep_off) EXPECT_FALSE(overlap(spots[i]->box, o)) << i;
      if (i > 0) {
        EXPECT_GE(spots[i]->box.min_y, spots[i - 1]->box.max_y) << i << " below the one before";
      }
    }
  }
  // No cards give an empty list, even with overlays present.
  EXPECT_TRUE(asset_card_stack(r, 516, {}, over, false).empty());
}

// A 1280 x 720 window's viewport: the cards go to its top left corner, narrower, clear of the
// middle and of what lies over it; where they do not fit whole, each keeps its title and reason
// (its brief form) rather than shrinking to one row.
TEST(ViewportAssetCard, ASmallWindowsCardsFitItsCornerWithTheirReason) {
  const auto overlap = [](const ScreenRect& a, const ScreenRect& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
  };
  // Gives a card three forms: whole, a single row, and a brief one between them that keeps title
  // and reason.
  const auto sized = [](float whole, float brief) {
    return AssetCardSize{[whole](float w) { return whole / w; }, {300, 40}, [brief](float w) { return brief / w; }};
  };
  // At a width of 280 the whole cards are 250 and about 286 high, the brief ones 150 and about
  // 179. The corner column between the upper margin at 104 and the player card at 447 has 343,
  // which is too little for 536 but enough for 329.
  const std::vector<AssetCardSize> cards{sized(70000, 42000), sized(80000, 50000)};
  // The scoreboard bar, the minimap, the player card and the ability bar, as drawn at that size.
  const ScreenRect r{7, 92, 948, 585};
  const std::vector<ScreenRect> over{{305, 95, 650, 182}, {692, 303, 938, 575}, {16, 447, 234, 580},
                                     {356, 490, 600, 580}};
  const auto spots = asset_card_stack(r, kSmallViewportCardWidth, cards, over, false, true);
  ASSERT_EQ(spots.size(), 2u);
  // A square of 120 points around the viewport's centre, which the cards must leave free.
  const ScreenRect middle{(r.min_x + r.max_x) / 2 - 60, (r.min_y + r.max_y) / 2 - 60, (r.min_x + r.max_x) / 2 + 60,
                          (r.min_y + r.max_y) / 2 + 60};
  for (size_t i = 0; i < spots.size(); ++i) {
    ASSERT_TRUE(spots[i]) << i;
    // One row would drop the reason, so the brief form has to be tried before it. Both cards are
    // expected to be brief, not one whole and one cut short.
    EXPECT_FALSE(spots[i]->compact) << i << " keeps its reason";
    EXPECT_TRUE(spots[i]->brief) << i;
    EXPECT_FALSE(overlap(spots[i]->box, middle)) << i << " off the middle";
    for (const ScreenRect& o : over) EXPECT_FALSE(overlap(spots[i]->box, o)) << i;
  }
  // The first card sits at the margin of 12 from the left and upper edges, which shows that the
  // corner is preferred to the centre.
  EXPECT_NEAR(spots[0]->box.min_x, r.min_x + 12, 0.5f) << "in the corner";
  EXPECT_NEAR(spots[0]->box.min_y, r.min_y + 12, 0.5f);
  EXPECT_GE(spots[1]->box.min_y, spots[0]->box.max_y) << "below the one before";
  // With room for them whole, they are whole.
  const auto roomy = asset_card_stack(ScreenRect{7, 92, 1148, 745}, 516, cards, {}, false, false);
  for (const auto& spot : roomy) EXPECT_TRUE(spot && !spot->brief && !spot->compact);
}

// The map's, the models' and the units' cards at the window's start size (1480 x 880) and at
// 1280 x 720, with the heights they have there: in the viewport's top left corner, clear of the
// followed hero in the middle and of the HUD, each keeping its reason (whole at 1480; at 1280
// the units' card goes where its reason fits rather than shrink to its title).
TEST(ViewportAssetCard, TheThreeCardsKeepOffTheHeroesAndKeepTheirReason) {
  const auto overlap = [](const ScreenRect& a, const ScreenRect& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
  };
  // Heights measured at 280 points wide, taken as a fixed text area.
  const auto sized = [](float whole, float brief) {
    // The measured heights are scaled by 280 / w, so at 280 they come out as measured and a wider
    // card is lower.
    return AssetCardSize{[whole](float w) { return whole * 280 / w; }, {300, 40}, [brief](float w) { return brief * 280 / w; }};
  };
  // In the small viewport the first two brief cards take 106 + 143 = 249 of the 343 between the
  // upper margin and the player card at a width of 280. The 94 left over are less than the third
  // card's 167, so it has to go to another place to keep its reason.
  const std::vector<AssetCardSize> cards{sized(185, 106), sized(186, 143), sized(239, 167)};
  struct Case {
    const char* name;
    ScreenRect viewport;
    std::vector<ScreenRect> over;  // the scoreboard, the minimap, the player card, the ability bar, the hero
    // Set where all three cards must appear in full. Where it is false the brief form is allowed
    // but not demanded; the single row is ruled out in both cases.
    bool whole;
  } cases[] = {
      {"1480 x 880", {0, 86, 1148, 745},
       {{400, 96, 752, 182}, {891, 462, 1138, 735}, {16, 606, 232, 740}, {456, 650, 698, 740}, {470, 320, 560, 510}},
       true},
      {"1280 x 720", {0, 86, 955, 592},
       {{306, 96, 649, 182}, {691, 303, 939, 576}, {16, 447, 234, 580}, {356, 490, 600, 580}, {395, 262, 462, 408}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Width and corner preference come from the viewport's size here, as opposed to the tests
    // above, which pass them in by hand. Both sizes are expected to prefer the corner.
    const AssetCardLayout layout = asset_card_layout(c.viewport.width(), c.viewport.height());
    EXPECT_TRUE(layout.prefer_corner);
    const auto spots = asset_card_stack(c.viewport, layout.width, cards, c.over, false, layout.prefer_corner);
    ASSERT_EQ(spots.size(), 3u);
    for (size_t i = 0; i < spots.size(); ++i) {
      ASSERT_TRUE(spots[i]) << i;
      EXPECT_FALSE(spots[i]->compact) << i << " keeps its reason";
      if (c.whole) {
        EXPECT_FALSE(spots[i]->brief) << i;
      }
      for (const ScreenRect& o : c.over) EXPECT_FALSE(overlap(spots[i]->box, o)) << i;
    }
    EXPECT_NEAR(spots[0]->box.min_x, c.viewport.min_x + 12, 0.5f) << "in the corner";
    EXPECT_NEAR(spots[0]->box.min_y, c.viewport.min_y + 12, 0.5f);
    // Order is checked for the first two cards; the third may stand beside them.
    EXPECT_GE(spots[1]->box.min_y, spots[0]->box.max_y) << "the models' card below the map's";
  }
}

// The tool row gives up its extras in order until it fits its width.
TEST(ReplayToolbar, TheRowFitsItsWidth) {
  // Measured at 1100 points: the fixed parts, the badge, the pencil's row and the eraser's.
  const ToolbarWidths pencil{580, 106, 350, 0, 86, 0};
  // The eraser's row needs 1076. Short texts save 190 and bring it to 886, which fits 900. Without
  // the badge it is 780, which fits 800, and without the hint's 208 it is 572, which fits 600.
  const ToolbarWidths eraser{580, 106, 390, 190, 0, 208};
  struct Case {
    const char* name;
    ToolbarWidths w;
    float room;
    // In order: short texts, badge shown, one width chip, hint shown. At 900 the pencil has no
    // short texts to gain from, so it drops the badge (930) and then the spare chips (844).
    ToolbarFit fit;
  } cases[] = {
      {"room for all", pencil, 1500, {false, true, false, true}},
      {"short texts only", eraser, 900, {true, true, false, true}},
      {"the badge goes next", eraser, 800, {true, false, false, true}},
      {"the pencil: one width chip", pencil, 900, {true, false, true, true}},
      {"the eraser's hint last", eraser, 600, {true, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toolbar_fit(c.w, c.room), c.fit);
  }
  // The single chip steps through the widths: 5 goes on to 9, and 15, the last, wraps round to
  // 2.5. A width that is not among the steps, such as 7, also starts again at 2.5.
  EXPECT_EQ(next_stroke_width(5.0f), 9.0f);
  EXPECT_EQ(next_stroke_width(15.0f), 2.5f);
  EXPECT_EQ(next_stroke_width(7.0f), 2.5f);
}

TEST(ReplayToolbar, CameraJumpGuardsTheSlots) {
  ReplayViewState v;
  v.followed_slot = 2;
  v.selected_slot = 2;
  // Slot 200 does not exist, so followed and selected slot keep their 2, while the rest of the
  // bookmark is still applied: mode, eye, and the pitch held at 85 instead of 120.
  apply_camera_bookmark(v, CameraBookmark{CameraMode::FreeCam, 200, {1, 2, 3}, 30, 120});
  EXPECT_TRUE(v.free_cam);
  EXPECT_EQ(v.followed_slot, 2);
  EXPECT_EQ(v.selected_slot, 2);
  EXPECT_EQ(v.free_eye, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(v.free_pitch_deg, 85.0f);
  // Slot 11 is accepted although the state has no timeline, so the guard does not need a match to
  // check against. The pitch limit holds in the other direction too, and for a follow bookmark as
  // well.
  apply_camera_bookmark(v, CameraBookmark{CameraMode::FollowThirdPerson, 11, {}, 0, -100});
  EXPECT_EQ(v.followed_slot, 11);
  EXPECT_EQ(v.free_pitch_deg, -85.0f);
}

}  // namespace
}  // namespace vv
