// The live match panel: its layout figures, state line and status card, and its clicks in
// headless frames (the copy button, the outside click, the return button and a name click).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "src/platform/gui_context.h"
#include "src/ui/live_match/live_match_panel.h"
#include "src/ui/live_match/panel_layout.h"
#include "src/ui/live_match/roster_card.h"
#include "src/ui/live_match/status_card.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv::ui {
namespace {

// Draws the live match panel and its cards in a headless ImGui context of 1200 × 800 and checks
// what the draw calls answer to clicks, next to plain calls of the layout, state line and status
// card functions. The fixture holds the panel's inputs at their defaults, and a test edits what it
// needs before it draws. A click test wraps the draw call in a `body` that stores the answer in a
// local, and passes that body with a `seen` check on the same local to a single click or to a grid
// search. SetUp creates the context that each drawing needs, and TearDown destroys it.
constexpr float kW = 1200, kH = 800;

struct LivePanel : ::testing::Test {
  void SetUp() override { test::create_headless_imgui(kW, kH); }
  void TearDown() override { ImGui::DestroyContext(); }

  void frame(const std::function<void()>& body, ImVec2 pos, bool down) { test::pointer_frame(body, pos, down); }
  // `body` returns nothing, so the answer of a draw call reaches `seen` only through a variable
  // that both lambdas capture by reference.
  bool click(const std::function<void()>& body, ImVec2 pos, const std::function<bool()>& seen) {
    return test::click_frames(body, pos, seen);
  }
  // Clicks a grid over the rect until `seen` answers true; the point hit, if any.
  std::optional<ImVec2> find_click(const std::function<void()>& body, ImVec2 a, ImVec2 b,
                                   const std::function<bool()>& seen) {
    // The scan runs row by row from the top left and leaves out the far edges. With steps of 4
    // down and 8 across, a target of at least 4 × 8 that lies well inside the rect is hit by some
    // point. Each probe runs `body` again, so the body must bear being drawn many times.
    for (float y = a.y; y < b.y; y += 4)
      for (float x = a.x; x < b.x; x += 8)
        if (click(body, ImVec2(x, y), seen)) return ImVec2(x, y);
    return std::nullopt;
  }

  platform::FakeGuiContext gui;
  TeamSummary summary;
  LogWatcherState view = default_log_watcher_state();
  std::map<RosterProfileKey, RosterPlayerProfile> profiles;
  std::map<uint32_t, HeroAsset> heroes;
  std::map<uint32_t, ItemAsset> items;
  TextureStore textures;
  // Built from the four members above. Members initialise in declaration order, so it has to stay
  // below them.
  LiveMatchPanelMaps maps{heroes, items, profiles, textures};
};

TEST_F(LivePanel, Layout) {
  // The first figure is the given width held between 360 and 940: 1200 becomes 940, 350 becomes
  // 360, 700 stays. The third is half of what the second leaves of the first, (940 − 166) / 2 =
  // 387 here and (700 − 214) / 2 = 243 below.
  EXPECT_EQ(header_layout(1200, false), (HeaderLayout{940, 166, 387, 56}));
  EXPECT_EQ(header_layout(350, false), (HeaderLayout{360, 134, 113, 56}));
  EXPECT_EQ(header_layout(700, true), (HeaderLayout{700, 214, 243, 66}));
  EXPECT_EQ(header_layout(500, true), (HeaderLayout{500, 172, 164, 66}));
  // Two columns share the width after the gap: (1200 − 20) / 2 = 590.
  const RosterLayout wide = roster_layout(1200, 500);
  EXPECT_TRUE(wide.two_columns);
  EXPECT_EQ(wide.width, 1200);
  EXPECT_EQ(wide.column, 590);
  EXPECT_EQ(wide.gap, 20);
  EXPECT_EQ(wide.card_height, 76);
  const RosterLayout narrow = roster_layout(350, 500);
  EXPECT_FALSE(narrow.two_columns);
  EXPECT_EQ(narrow.width, 350);
  EXPECT_EQ(narrow.card_height, 70);
  // 880 is the first width with two columns, with the smaller gap: (880 − 12) / 2 = 434. A tenth
  // of a point less falls back to one column.
  const RosterLayout edge = roster_layout(880, 300);
  EXPECT_TRUE(edge.two_columns);
  EXPECT_EQ(edge.gap, 12);
  EXPECT_EQ(edge.column, 434);
  EXPECT_EQ(edge.card_height, 56);
  EXPECT_FALSE(roster_layout(879.9f, 300).two_columns);
  // The width stops at 1380, and the rest is split into equal margins: (1500 − 1380) / 2 = 60.
  const RosterLayout huge = roster_layout(1500, 500);
  EXPECT_EQ(huge.width, 1380);
  EXPECT_EQ(huge.margin, 60);
}

TEST_F(LivePanel, StateLine) {
  TeamSummary s;
  s.match_id = 9;
  // The last argument is the present time that pauses are measured against. The checks below
  // change the same summary step by step, so their order matters.
  EXPECT_EQ(state_line(s, false, 0, 1000), (StateLine{"LIVE \u2022 #9", StateLineKind::LiveDot}));
  s.paused = true;
  // 125 seconds before now, shown as 2:05. A pause of zero seconds, or one with no known start,
  // shows the bare word.
  s.paused_since = 1000 - 125;
  EXPECT_EQ(state_line(s, false, 0, 1000), (StateLine{"PAUSED \u2022 2:05", StateLineKind::GoldChip}));
  s.paused_since = 1000;
  EXPECT_EQ(state_line(s, false, 0, 1000).text, "PAUSED");
  s.paused_since.reset();
  EXPECT_EQ(state_line(s, false, 0, 1000).text, "PAUSED");
  // The summary is still paused here, so this also pins that the ended flag passed in goes before
  // the pause.
  EXPECT_EQ(state_line(s, true, 0, 1000), (StateLine{"ENDED \u2022 0s", StateLineKind::GoldChip}));
  s.paused = false;
  s.ended = true;
  EXPECT_EQ(state_line(s, false, 0, 1000), (StateLine{"PREVIEW \u2022 #9", StateLineKind::GoldText}));
  // The summary is still marked ended; a clock origin alone turns the preview back into a live
  // line.
  s.clock_origin = 1000 - 241;  // a match of the public live list: its clock runs
  EXPECT_EQ(state_line(s, false, 0, 1000), (StateLine{"LIVE \u2022 #9", StateLineKind::LiveDot}));
  s.clock_origin.reset();
  s.match_id.reset();
  EXPECT_EQ(state_line(s, false, 0, 1000).text, "LOG PREVIEW");
  s.ended = false;
  EXPECT_EQ(state_line(s, false, 0, 1000).text, "LIVE MATCH");
}

TEST_F(LivePanel, StatusCard) {
  TeamSummary s;
  LogWatcherState v = default_log_watcher_state();
  constexpr std::string_view kReplayWords = "Its replay file is in your replay folder";
  // From `condebug` to `replay` the fields are inputs, the last three are expected. The rows pin
  // an order of precedence: a missing -condebug goes before an error unless the match was opened
  // by lookup, an error goes before loading, and a match id without preview or error means the
  // lobby.
  struct Case {
    const char* name;
    bool condebug;
    std::optional<std::string> error;
    bool preview;
    std::optional<uint64_t> id;
    bool opened, replay;
    std::string title, subtitle;
    bool spinner;
  } cases[] = {
      {"missing -condebug", true, "x", true, 5, false, false, "LIVE TELEMETRY PAUSED \u00b7 MISSING -condebug",
       "Active Match Detected", false},
      {"error with id", false, "boom", true, 5, false, false, "MATCH #5 \u00b7 DETAILS UNAVAILABLE",
       "Unable to Load Match Details", false},
      {"error", false, "boom", false, {}, false, false, "MATCH DETAILS UNAVAILABLE", "Unable to Load Match Details", false},
      {"loading with id", false, {}, true, 5, false, false, "MATCH #5 \u00b7 LOADING DETAILS", "Loading Match #5", true},
      {"loading", false, {}, true, {}, false, false, "LOADING MATCH DETAILS", "Loading Match Details", true},
      {"lobby", false, {}, false, 143926473, false, false, "MATCH #143926473 CREATED", "Loading Lobby\u2026", true},
      {"waiting", false, {}, false, {}, false, false, "LIVE MATCH DETECTED", "Waiting for Deadlock HUD\u2026", true},
      // A looked-up match: no lobby, no console log, whatever the running game says.
      {"looked up", true, {}, false, 9002, true, false, "MATCH #9002 \u00b7 LOOKING UP", "Looking Up Match #9002", true},
      {"looked up, its replay here", false, {}, false, 9002, true, true, "MATCH #9002 \u00b7 LOOKING UP",
       "Looking Up Match #9002", true},
      {"looked up offline, its replay here", false, "Match #9002 can't be loaded: the community API could not be reached.",
       false, 9002, true, true, "MATCH #9002 \u00b7 DETAILS UNAVAILABLE", "Unable to Load Match Details", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.missing_condebug = c.condebug;
    v.view_message = c.error;
    v.opened_match_flag = c.opened;
    s.preview = c.preview;
    s.match_id = c.id;
    const StatusCardModel m = status_card_model(s, v, 1500, c.replay);
    // The looked-up row also has -condebug missing, yet must get the ordinary card: no copy button
    // and a height of 132 instead of 164.
    const bool condebug_card = c.condebug && !c.opened;
    EXPECT_EQ(m.title, c.title);
    EXPECT_EQ(m.subtitle, c.subtitle);
    EXPECT_EQ(m.spinner, c.spinner);
    EXPECT_EQ(m.copy_button, condebug_card);
    // Only the start of the body is compared, because the sentence about the replay file can
    // follow the error.
    if (c.error && !condebug_card) {
      EXPECT_TRUE(m.body.starts_with(*c.error)) << m.body;
    }
    EXPECT_EQ(m.body.contains(kReplayWords), c.replay) << m.body;
    EXPECT_FALSE(c.opened && (m.body.contains("console.log") || m.subtitle.contains("Lobby"))) << m.body;
    EXPECT_EQ(m.width, 560);
    EXPECT_EQ(m.height, condebug_card ? 164 : 132);
  }
  // A looked-up match whose ask is slow says how long it waits; a card with its answer does not.
  const std::string waiting = "Waiting up to 2 min for the community API: this match, 0:09 so far.";
  v.missing_condebug = false;
  v.view_message.reset();
  v.opened_match_flag = true;
  s.preview = false;
  s.match_id = 9002;
  EXPECT_TRUE(status_card_model(s, v, 1500, false, waiting).body.ends_with(waiting));
  v.view_message = "boom";
  EXPECT_FALSE(status_card_model(s, v, 1500, false, waiting).body.contains("Waiting"));
  // Clears the message, the lookup flag and the id, so the width checks run on the plain waiting
  // card. The card's width follows the area between its limits: 340 for 600, 480 for 1000, 560 for
  // 1500.
  v.view_message.reset();
  v.opened_match_flag = false;
  s.match_id.reset();
  EXPECT_EQ(status_card_model(s, v, 600).width, 340);
  EXPECT_EQ(status_card_model(s, v, 1000).width, 480);
}

TEST_F(LivePanel, ALongLookupErrorFitsItsCard) {
  // A reply with two addresses and a trailing line break, as an unreachable API gives it.
  view.view_message =
      "Lookup failed for #143414938: HTTP request failed (http://127.0.0.1:9/v1/matches/143414938/metadata): error "
      "sending request for url (http://127.0.0.1:9/v1/matches/143414938/metadata)\n";
  summary.match_id = 143414938;
  for (float width : {1100.0f, 1480.0f}) {
    StatusCardLayout layout;
    // The pointer is outside the window with its button up, so only the drawn text decides the
    // layout that is reported back.
    frame([&] { draw_live_match_status(ImVec2(0, 0), ImVec2(width, kH), summary, view, &layout); }, {-1, -1}, false);
    SCOPED_TRACE(width);
    EXPECT_LE(layout.content_max.y, layout.card_max.y - 14.0f) << "the last line is inside the card";
    // The text must keep 22 from the card's right edge; the half point allows for rounding in text
    // measurement.
    EXPECT_LE(layout.content_max.x, layout.card_max.x - 22.0f + 0.5f);
  }
  // The message ends in ")" and a line break, so a closing bracket as last character shows that
  // the break was cut off.
  EXPECT_EQ(status_card_model(summary, view, 1200).body.back(), ')');
}

TEST_F(LivePanel, CopyCondebug) {
  view.missing_condebug = true;
  LivePanelResult result;
  auto body = [&] {
    result = draw_live_match_panel_at(gui, LivePanelInputs{summary, view, maps});
  };
  // The card is 560 × 164 centred on the area: the button sits in its lower half.
  const auto hit = find_click(body, ImVec2(320, 400), ImVec2(880, 482), [&] { return result.status_message.has_value(); });
  // The searched rect follows from the centred card: (1200 − 560) / 2 = 320 to 880 across, and
  // from the middle at 400 to 400 + 164 / 2 = 482 down.
  ASSERT_TRUE(hit);
  EXPECT_EQ(result.status_message, (StatusLine{1, "Copied -condebug to clipboard \u2014 add it to Steam Launch Options."}));
  EXPECT_EQ(gui.clipboard, "-condebug");
}

TEST_F(LivePanel, OutsideClick) {
  summary.match_id = 7;
  StatusCardAction action = StatusCardAction::NoAction;
  // Each frame overwrites `action`, so the outside click of the first check can't satisfy the
  // second.
  auto body = [&] { action = draw_live_match_status(ImVec2(0, 0), ImVec2(kW, kH), summary, view); };
  EXPECT_TRUE(click(body, ImVec2(20, 20), [&] { return action == StatusCardAction::OutsideClick; }));
  EXPECT_FALSE(click(body, ImVec2(600, 400), [&] { return action == StatusCardAction::OutsideClick; }));  // on the card
}

TEST_F(LivePanel, ReturnToHideout) {
  RosterEntry ann;
  ann.name = "Ann";
  view.friendly = {ann};
  LivePanelResult result;
  auto body = [&] {
    result = draw_live_match_panel_at(gui, LivePanelInputs{summary, view, maps, true, 42, 0});
  };
  // Below the 56 pt header and the souls bar.
  EXPECT_TRUE(find_click(body, ImVec2(130, 72), ImVec2(1070, 96), [&] { return result.return_requested; }));
  // Stops the test on an empty list, since back() on it would be undefined.
  ASSERT_FALSE(gui.delayed_repaints.empty());
  EXPECT_EQ(gui.delayed_repaints.back(), std::chrono::seconds(1));  // the countdown ticks
}

TEST_F(LivePanel, NameClick) {
  RosterEntry ann;
  ann.name = "Ann";
  ann.steam_id_64 = 76561197960265733ull;
  std::optional<uint64_t> opened;
  OpenSteamProfile open = [&](uint64_t id) -> Status {
    opened = id;
    return {};
  };
  std::optional<StatusLine> status;
  auto body = [&] {
    const CardInputs in{summary, false, 70, 600, profiles, heroes, items, textures, {96, 198, 255}, &open};
    // Keeps the line once a frame has returned one; a later frame without a click returns nothing
    // and must not erase it. This is why `status` is reset before each further click.
    if (auto s = draw_roster_player_card(ann, in, std::nullopt)) status = s;
  };
  // The name starts one gap past the 36 pt icon, 6 pt below the card's top.
  EXPECT_TRUE(click(body, ImVec2(56, 12), [&] { return status.has_value(); }));
  EXPECT_EQ(status, (StatusLine{1, "Opened Ann's profile in Steam client."}));
  EXPECT_EQ(opened, ann.steam_id_64);

  // Without Steam: the player's sentence, the launcher's text kept as the detail.
  const std::string no_steam =
      "Failed to invoke Steam URI 'steam://url/SteamIDPage/76561197960265733': No such file or directory";
  OpenSteamProfile fail = [&](uint64_t) -> Status { return std::unexpected(no_steam); };
  status.reset();
  auto failing = [&] {
    const CardInputs in{summary, false, 70, 600, profiles, heroes, items, textures, {96, 198, 255}, &fail};
    if (auto s = draw_roster_player_card(ann, in, std::nullopt)) status = s;
  };
  EXPECT_TRUE(click(failing, ImVec2(56, 12), [&] { return status.has_value(); }));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->ok, 0);
  // A match found at position 0 means the text starts with this sentence; what follows it is left
  // open.
  EXPECT_EQ(status->text.rfind("This player's Steam profile could not be opened", 0), 0u) << status->text;
  EXPECT_EQ(status->detail, no_steam);

  // `body` captures the row by reference, so it now draws a player without a Steam id. The same
  // click must then neither give a status line nor call the opener.
  ann.steam_id_64.reset();
  status.reset();
  opened.reset();
  EXPECT_FALSE(click(body, ImVec2(56, 12), [&] { return status.has_value(); }));
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace vv::ui
