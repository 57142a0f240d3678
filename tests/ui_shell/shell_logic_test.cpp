/*
 * Checks the small decisions behind the main window: colours, time labels, launch arguments, tabs,
 * prompts, version and match number parsing, and the status line. Most tests call a function with
 * plain values and compare the answer, often from a table whose failing row is named by its input.
 * A few need state: the browser test records opened addresses, the breakdown test adds to one tab
 * set twice, and the last test draws real frames in a headless ImGui context, where the order of
 * pointer, frame and render matters.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "src/config_manager/launch_args.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/rank_labels.h"
#include "src/ui/shell/shell_logic.h"
#include "src/ui/shell/status_line_view.h"
#include "tests/support/imgui/headless_imgui.h"
#include "tests/support/recording_launcher.h"

namespace vv::ui {
namespace {

TEST(Colours, PremultipliedBytesBecomeStraight) {
  EXPECT_EQ(premul(74, 52, 14, 225), (Rgba{84, 59, 16, 225}));
  EXPECT_EQ(premul(36, 30, 31, 36), (Rgba{255, 213, 220, 36}));
  EXPECT_EQ(premul(200, 0, 0, 100), (Rgba{255, 0, 0, 100}));  // capped
  // With zero alpha there is nothing to divide by, so the colour is plain zero.
  EXPECT_EQ(premul(9, 9, 9, 0), (Rgba{0, 0, 0, 0}));
}

TEST(Colours, ParseHexColor) {
  const Rgba fb{1, 2, 3};
  struct Case {
    // Outer spaces and repeated # signs are dropped and letter case is ignored, so a1, B2, c3 read
    // as 161, 178, 195. Five or eight digits, or a letter past f, give the fallback. The row with
    // escaped bytes is six bytes long but has only four hex digits, so counting bytes alone is not
    // enough.
    const char* text;
    Rgba want;
  } cases[] = {{" ##a1B2c3 ", {161, 178, 195}}, {"#ffffff", {255, 255, 255}}, {"a1b2c", fb},
               {"a1b2c3d4", fb},                {"gg0000", fb},              {"", fb},
               {"a1b2\xc3\xa9", fb},            {"+1+2+3", {1, 2, 3}}};
  for (const auto& c : cases) EXPECT_EQ(parse_hex_color(c.text, fb), c.want) << c.text;
}

TEST(RankLabels, FormatTimeAgo) {
  // This moment falls on 2023-11-14 UTC, so 30 days earlier is the 2023-10-15 in the table. Units
  // round down, as 3599 seconds is 59 minutes, but 30 seconds still shows as one minute. Zero and
  // future times read "just now".
  const int64_t now = 1'700'000'000;
  struct Case {
    int64_t ago;
    const char* want;
  } cases[] = {{30, "1m ago"},          {3599, "59m ago"},       {3600, "1h ago"},
               {23 * 3600 + 3540, "23h ago"}, {86400, "1d ago"}, {29 * 86400 + 23 * 3600, "29d ago"},
               {30 * 86400, "2023-10-15"},    {0, "just now"},    {-10, "just now"}};
  for (const auto& c : cases) EXPECT_EQ(format_time_ago(uint64_t(now - c.ago), now), c.want) << c.ago;
  // A zero timestamp means no time is known and gives a dash, while a missing clock gives "just
  // now".
  EXPECT_EQ(format_time_ago(0, now), "\u2014");
  EXPECT_EQ(format_time_ago(5, std::nullopt), "just now");
  // An age this large is past any usable calendar date, so a fixed word stands in for it.
  EXPECT_EQ(format_time_ago(uint64_t(1) << 62, int64_t(INT64_MAX)), "old");
  EXPECT_EQ(default_profile_summary().favorite_hero_name, "\u2014");
}

TEST(ShellLogic, EffectiveLaunchArgs) {
  EXPECT_EQ(effective_launch_args(false, ""), "-condebug");
  // The flag puts its own arguments between -condebug and the player's extra ones.
  EXPECT_EQ(effective_launch_args(true, ""), "-condebug -noreflex +fps_max 0");
  EXPECT_EQ(effective_launch_args(false, " \t\n "), "-condebug");
  // Runs of white space, the ideographic space U+3000 included, become one plain space.
  EXPECT_EQ(effective_launch_args(false, "  +a  b\u3000c "), "-condebug +a b c");
  // Only whole words equal to -condebug, in either case, are dropped as repeats of the leading
  // one; --condebug and -condebug1 are different words and stay.
  EXPECT_EQ(effective_launch_args(false, "-CONDEBUG x -condebug --condebug -condebug1"),
            "-condebug x --condebug -condebug1");
  // Other repeats are kept: the player's -noreflex appears a second time at the end.
  EXPECT_EQ(effective_launch_args(true, "-noreflex"), "-condebug -noreflex +fps_max 0 -noreflex");
}

TEST(ShellLogic, LaunchArgumentsAndUri) {
  using V = std::vector<std::string>;
  EXPECT_EQ(launch_argument_list("-condebug -noreflex +fps_max 0"),
            (V{"-applaunch", "1422450", "-condebug", "-noreflex", "+fps_max", "0"}));
  // The list adds -condebug when it is missing. The mixed-case spelling in the next line already
  // counts and is kept as typed.
  EXPECT_EQ(launch_argument_list("-novid"), (V{"-applaunch", "1422450", "-condebug", "-novid"}));
  EXPECT_EQ(launch_argument_list("-ConDebug"), (V{"-applaunch", "1422450", "-ConDebug"}));
  // The link leaves out the -applaunch pair, since the game's number is already in its path, and
  // joins the rest with %20.
  EXPECT_EQ(steam_launch_uri(launch_argument_list("-condebug -noreflex +fps_max 0")),
            "steam://run/1422450//-condebug%20-noreflex%20+fps_max%200");
  // The signs %, # and & would change the meaning of a link, so they become %25, %23 and %26; +
  // stays as it is.
  EXPECT_EQ(steam_launch_uri(launch_argument_list("-condebug +exec a%b#c&d")),
            "steam://run/1422450//-condebug%20+exec%20a%25b%23c%26d");
}

TEST(ShellLogic, OpenUrlInBrowser) {
  test::RecordingLauncher l;
  // The scheme is matched in lower case only and checked before the launcher is called, so nothing
  // is recorded for either refusal.
  EXPECT_FALSE(open_url_in_browser("HTTPS://x", l));
  EXPECT_FALSE(open_url_in_browser("file:///etc", l));
  EXPECT_TRUE(l.opened.empty());
  EXPECT_TRUE(open_url_in_browser(" https://x ", l));
  EXPECT_EQ(l.opened, (std::vector<std::string>{"https://x"}));
  // Makes the recorder fail its next open, whose error is then wrapped in the message for the
  // player.
  l.fail_next = true;
  auto st = open_url_in_browser("http://y", l);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed opening URL: no handler");
}

TEST(ShellLogic, TabListAndClickEffects) {
  EXPECT_EQ(tab_list(0, false, std::nullopt).size(), 3u);
  EXPECT_EQ(tab_list(2, false, std::nullopt)[2].label, "Replay");
  EXPECT_EQ(tab_list(0, true, 77)[2].label, "Replay #77");

  // The first argument is the current view and the second the clicked one, as new_view shows
  // below. Clicking view 0 while on it asks to return to the hideout; arriving from view 1 does
  // not.
  auto e = tab_click_effects(0, 0, false, false, false);
  EXPECT_TRUE(e.return_to_hideout);
  EXPECT_FALSE(tab_click_effects(1, 0, false, false, false).return_to_hideout);
  // Clicking the open view 2 again neither rescans the library nor clears failed images, but still
  // asks for the map bake and missing images. Coming from view 0, as in the next call, does both.
  e = tab_click_effects(2, 2, true, true, false);
  EXPECT_FALSE(e.scan_library);
  EXPECT_FALSE(e.clear_failed_images);
  EXPECT_TRUE(e.request_map_bake && e.request_missing_images);
  e = tab_click_effects(0, 2, true, false, false);
  EXPECT_TRUE(e.clear_failed_images && e.scan_library);
  EXPECT_EQ(e.new_view, 2);
  // Leaving view 2 for another one saves the bookmarks and stops the replay.
  e = tab_click_effects(2, 3, false, false, false);
  EXPECT_TRUE(e.save_bookmarks_and_stop);
  EXPECT_EQ(e.new_view, 3);
  e = tab_click_effects(0, 1, false, false, true);
  EXPECT_TRUE(e.request_builds_load);
  EXPECT_FALSE(e.start_hideout_scene);
}

TEST(ShellLogic, FrameDecisions) {
  // Prompt: two accounts show it even with one selected; one account and a folder dismiss it.
  EXPECT_EQ(profile_prompt(false, false, true, 2, true), ProfilePrompt::Shown);
  EXPECT_EQ(profile_prompt(false, false, true, 1, false), ProfilePrompt::DismissItself);
  EXPECT_EQ(profile_prompt(false, false, true, 0, true), ProfilePrompt::DismissItself);
  EXPECT_EQ(profile_prompt(false, false, false, 1, false), ProfilePrompt::Shown);
  // Either of the first two flags alone hides the prompt.
  EXPECT_EQ(profile_prompt(false, true, false, 0, false), ProfilePrompt::Hidden);
  EXPECT_EQ(profile_prompt(true, false, false, 0, false), ProfilePrompt::Hidden);
  // Live panel.
  EXPECT_TRUE(show_live_panel(false, true, kPhaseInMatch, false, false));
  // This call and the two false ones below each change a single argument of the first call, so
  // each argument is seen to hide the panel by itself.
  EXPECT_FALSE(show_live_panel(false, true, kPhaseInMatch, true, false));
  EXPECT_TRUE(show_live_panel(false, true, kPhasePreMatch, false, true));
  EXPECT_FALSE(show_live_panel(true, true, kPhaseInMatch, false, false));
  EXPECT_FALSE(show_live_panel(false, false, kPhaseInMatch, false, false));
  // Post-match hold.
  EXPECT_FALSE(post_match_expired(false, 59, 60));
  // The limit itself counts as expired: 59 of 60 still holds, 60 does not. With the first flag
  // set, even 600 keeps the hold.
  EXPECT_TRUE(post_match_expired(false, 60, 60));
  EXPECT_FALSE(post_match_expired(true, 600, 60));
  // Overlay.
  EXPECT_EQ(live_overlay_step(false, true, false, true, false, true, true), OverlayStep::SkipToSettings);
  // Either the second or the third flag is enough to go on to the settings.
  EXPECT_EQ(live_overlay_step(false, false, true, true, false, true, true), OverlayStep::SkipToSettings);
  EXPECT_EQ(live_overlay_step(false, false, false, true, true, true, true), OverlayStep::EndFrame);
  EXPECT_EQ(live_overlay_step(false, false, false, true, false, true, false), OverlayStep::EndFrame);
  EXPECT_EQ(live_overlay_step(false, false, false, false, false, true, true), OverlayStep::Draw);
  // Settings window.
  EXPECT_EQ(settings_window_size(1480, 880), (Size2{800, 620}));
  // The size is the display less 48 each way, held between 560 x 400 and 800 x 620. So 700 x 600
  // gives 652 x 552, while 600 x 300 would give 552 x 252 and is raised to the minimum.
  EXPECT_EQ(settings_window_size(600, 300), (Size2{560, 400}));
  EXPECT_EQ(settings_window_size(700, 600), (Size2{652, 552}));
  EXPECT_TRUE(settings_window_closes(true, std::nullopt, 0, 0, 10, 10));
  // A press exactly on the edge counts as inside; at 10.5 it is outside and closes the window.
  EXPECT_FALSE(settings_window_closes(false, std::pair{10.0f, 10.0f}, 0, 0, 10, 10));
  EXPECT_TRUE(settings_window_closes(false, std::pair{10.5f, 5.0f}, 0, 0, 10, 10));
  EXPECT_FALSE(settings_window_closes(false, std::nullopt, 0, 0, 10, 10));
  // The typed-path box over it takes the Escape and the press.
  EXPECT_FALSE(settings_window_closes(true, std::nullopt, 0, 0, 10, 10, true));
  EXPECT_FALSE(settings_window_closes(false, std::pair{10.5f, 5.0f}, 0, 0, 10, 10, true));
}

TEST(ShellLogic, VersionTriples) {
  // Leading lower-case v letters are dropped, missing parts are 0 and a fourth part is ignored. A
  // part without leading digits is 0 and leaves the others alone, which is why "V1.2.3" becomes 0,
  // 2, 3.
  struct Case {
    const char* text;
    VersionTriple want;
  } cases[] = {{"0.1.0", {0, 1, 0}}, {"vv0.1.0", {0, 1, 0}}, {"1.2", {1, 2, 0}},   {"1.2.3.4", {1, 2, 3}},
               {"1.2.3-rc1", {1, 2, 3}}, {" 2 ", {2, 0, 0}}, {"1.x.3", {1, 0, 3}}, {"", {0, 0, 0}},
               {"V1.2.3", {0, 2, 3}}};
  for (const auto& c : cases) EXPECT_EQ(parse_version_triple(c.text), c.want) << c.text;
  EXPECT_EQ(parse_version_part("+7"), 7u);
  // This is 2^32, one more than 32 bits can hold, and it reads as 0. A suffix only ends the
  // number, as the next line shows.
  EXPECT_EQ(parse_version_part("4294967296"), 0u);
  EXPECT_EQ(parse_version_part("12-beta"), 12u);
  EXPECT_EQ(default_hero_name(), "Zaruviz");
}

TEST(ShellLogic, MapTileCellAndBreakdownSlots) {
  // The position is scaled to the grid and held inside it. On 12 columns x = 0 gives 380 / 760 *
  // 12 = 6, and the far edge, which would give 12, stays in the last cell, 11.
  struct Case {
    float x, y;
    TileCell want;
  } cases[] = {{0, 0, {6, 6}}, {-1000, 1000, {0, 11}}, {380, 360, {11, 11}}};
  for (const auto& c : cases) EXPECT_EQ(map_tile_cell(-380, 380, -360, 360, 12, 12, c.x, c.y), c.want);
  // An empty map area with no tiles gives the first cell instead of a division by zero.
  EXPECT_EQ(map_tile_cell(0, 0, 0, 0, 0, 0, 5, 5), (TileCell{0, 0}));

  BreakdownTabs tabs;
  add_breakdown_slot(tabs, 4);
  // Moves the selection away, so the second add is what brings it back. Adding slot 4 again makes
  // no duplicate but still selects its tab.
  tabs.right_panel_tab = 0;
  add_breakdown_slot(tabs, 4);
  EXPECT_EQ(tabs.hero_tab_slots, (std::vector<uint8_t>{4}));
  EXPECT_EQ(tabs.right_panel_tab, 2);
  EXPECT_EQ(tabs.hero_tab_slot, 4);
}

TEST(ShellLogic, MatchIdEntriesAndPill) {
  // Outer spaces, leading # signs and one plus are accepted. Zero is not a match number, and
  // 18446744073709551616 is 2^64, one too many for the type. The empty flag tells nothing typed,
  // such as a lone #, from a bad entry, such as a lone +.
  struct Case {
    const char* text;
    bool empty;
    std::optional<uint64_t> id;
  } cases[] = {{" #143414938 ", false, 143414938u}, {"##12", false, 12u}, {"+42", false, 42u},
               {"0", false, std::nullopt},          {"-5", false, std::nullopt}, {"+", false, std::nullopt},
               {"12a", false, std::nullopt},        {"18446744073709551616", false, std::nullopt},
               {"#", true, std::nullopt},           {"", true, std::nullopt}};
  for (const auto& c : cases) {
    const auto e = parse_match_id_entry(c.text);
    EXPECT_EQ(e.empty, c.empty) << c.text;
    EXPECT_EQ(e.id, c.id) << c.text;
  }
  EXPECT_EQ(match_pill_kind(false, 3, false, false, false, false), PillKind::Live);
  EXPECT_EQ(match_pill_kind(true, 4, false, false, false, false), PillKind::Live);
  // The third flag alone turns the live pill of the call above into the previous match. The last
  // flag does the same for a pill that would be idle, as the next two calls show.
  EXPECT_EQ(match_pill_kind(true, 4, true, false, false, false), PillKind::Previous);
  EXPECT_EQ(match_pill_kind(false, 1, false, false, false, true), PillKind::Previous);
  EXPECT_EQ(match_pill_kind(false, 1, false, false, false, false), PillKind::Idle);
  EXPECT_EQ(match_pill_colours(PillKind::Live, false).fill, (Rgba{19, 72, 44, 220}));
  EXPECT_EQ(match_pill_colours(PillKind::Live, true).fill, (Rgba{46, 204, 113, 38}));
}

}  // namespace
}  // namespace vv::ui

namespace vv::ui {
namespace {

TEST(StatusLine, ShownOnlyWithATextGreenForSuccessRedForFailure) {
  // An empty text gives no look at all, whether it is a success or a failure.
  EXPECT_EQ(status_line_look({1, ""}), std::nullopt);
  EXPECT_EQ(status_line_look({0, ""}), std::nullopt);
  EXPECT_EQ(status_line_look({1, "Saved."}), (StatusLineLook{"Saved.", kGreen}));
  EXPECT_EQ(status_line_look({0, "Failed creating data folders: x"}), (StatusLineLook{"Failed creating data folders: x", kRedText}));
}

TEST(StatusLine, SuccessesFadeErrorsStay) {
  // A success is fully visible for 4 seconds, then fades evenly to nothing at 5, so 4.5 gives 0.5.
  // A failure is still at full strength after an hour.
  struct Case {
    uint8_t ok;
    double age;
    float alpha;
  } cases[] = {{1, 0, 1}, {1, 4, 1}, {1, 4.5, 0.5f}, {1, 5, 0}, {1, 60, 0}, {0, 0, 1}, {0, 3600, 1}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(status_line_alpha({c.ok, "x"}, c.age), c.alpha) << c.ok << " " << c.age;
}

TEST(StatusLine, AStripOfItsOwnWithACloseButton) {
  test::HeadlessImGui context(1480, 880);
  const StatusLine line{0, std::string(400, 'w') + " HTTP request failed"};
  // ImGui takes in the pointer when a frame begins, so it is set before NewFrame. The answer tells
  // whether the close button was used in that frame.
  const auto frame = [&](ImVec2 pointer, bool down) {
    test::set_pointer(pointer, down);
    ImGui::NewFrame();
    const bool closed = draw_status_line(line, 0);
    ImGui::Render();
    return closed;
  };
  // The pointer is off the display, so nothing can be clicked. This frame also creates the strip's
  // window, which the lookup below needs.
  EXPECT_FALSE(frame({-1, -1}, false));
  ImGuiWindow* strip = ImGui::FindWindowByName("##status_line");
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->Pos.y, 880 - kStatusStripHeight) << "below every view, over none";
  EXPECT_EQ(strip->Size.x, 1480);
  EXPECT_EQ(strip->Size.y, kStatusStripHeight);
  // The close button sits at the right end of the strip.
  const ImVec2 close(1480 - 12 - 6, 880 - kStatusStripHeight / 2);
  bool closed = false;
  // An ImGui button acts on release after a press that began on it, so hovering, pressing and
  // releasing take three frames. The call stands left of || so that a frame is drawn even once
  // closed is true.
  for (bool down : {false, true, false}) closed = frame(close, down) || closed;
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace vv::ui
