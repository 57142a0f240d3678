// The tab's part of its widgets' actions with recorded commands and a recording launcher, and
// headless frames of a history card.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "src/net/endpoints.h"
#include "src/platform/gui_context.h"
#include "src/ui/components/updating_words.h"
#include "src/ui/hideout/hideout_view.h"
#include "src/ui/hideout/hideout_view_model.h"
#include "src/ui/hideout/tab_actions.h"
#include "tests/support/imgui/headless_imgui.h"
#include "tests/support/ports_kit.h"
#include "tests/support/recording_launcher.h"

namespace vv {
namespace {

using namespace std::chrono_literals;
namespace act = history_tab_actions;

struct HideoutTabFixture : test::PortsKit {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 5000s;
  test::RecordingLauncher launcher;
  HistoryState history;
  HideoutState hideout;
  // The action handed back for the window's part, if any.
  std::optional<HistoryTabAction> run(const HistoryTabAction& a, std::chrono::steady_clock::time_point at) {
    FeaturePorts p = ports();
    return run_history_tab_action(history, hideout, p, a, at, launcher);
  }
};

TEST(HideoutTab, SyncMatchNowSendsOncePerRequest) {
  HideoutTabFixture f;
  f.history.profile.account_id = 5;
  f.history.profile.persona_name = "Tester";
  EXPECT_EQ(f.run(act::SyncMatchNow{9}, f.now), std::nullopt);
  f.run(act::SyncMatchNow{9}, f.now + 19s);
  auto sent = f.commands_of<commands::ResolvePendingMatch>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].match_id, 9u);
  EXPECT_EQ(sent[0].account_id, 5u);
  EXPECT_EQ(sent[0].player_name, "Tester");
  EXPECT_EQ(f.hideout.pending_checks.at(9).status, MatchSyncStatus::TryingToSync);
  // Once the backend reported the finish, a click sends at once.
  f.hideout.pending_checks.at(9).finished_at = f.now + 19500ms;
  f.run(act::SyncMatchNow{9}, f.now + 19600ms);
  EXPECT_EQ(f.commands_of<commands::ResolvePendingMatch>().size(), 1u);
  EXPECT_FALSE(f.hideout.pending_checks.at(9).finished_at);
  EXPECT_EQ(f.hideout.pending_checks.at(9).requested_at, f.now + 19600ms);
}

// The window clears the download errors and scans the library on the action handed back.
TEST(HideoutTab, SyncAllWithAndWithoutAnAccount) {
  HideoutTabFixture f;
  const uint64_t revision = f.hideout.history_revision;
  EXPECT_EQ(f.run(act::SyncAll{}, f.now), HistoryTabAction(act::SyncAll{}));
  EXPECT_NE(f.hideout.history_revision, revision);
  EXPECT_TRUE(f.commands_of<commands::SyncMatchHistory>().empty());
  EXPECT_FALSE(f.history.profile.loading);
  EXPECT_TRUE(f.status.text.empty());

  f.history.profile.account_id = 5;
  f.history.profile.persona_name = "Tester";
  f.hideout.requested_history_rows = {1, 2, 3};
  f.hideout.match_items[1] = {};
  f.hideout.match_row_extras[2] = {};
  EXPECT_EQ(f.run(act::SyncAll{}, f.now), HistoryTabAction(act::SyncAll{}));
  EXPECT_EQ(f.status, (StatusLine{1, "Syncing match history & replays..."}));
  EXPECT_TRUE(f.history.profile.loading);
  EXPECT_EQ(f.hideout.requested_history_rows, (std::set<uint64_t>{1, 2}));
  auto sent = f.commands_of<commands::SyncMatchHistory>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].account_id, 5u);
  EXPECT_EQ(sent[0].player_name, "Tester");
}

TEST(HideoutTab, SteamProfilesOpenFromTypedIds) {
  HideoutTabFixture f;
  EXPECT_EQ(f.run(act::OpenSteamProfile{0}, f.now), std::nullopt);
  EXPECT_TRUE(f.launcher.opened.empty());
  f.run(act::OpenSteamProfile{1}, f.now);
  ASSERT_EQ(f.launcher.opened.size(), 1u);
  EXPECT_EQ(f.launcher.opened[0],
            endpoints::service_base(endpoints::Service::SteamCommunity) + "/profiles/76561197960265729");
  f.launcher.fail_next = true;
  f.run(act::OpenSteamProfile{1}, f.now);
  EXPECT_EQ(f.status.ok, 0);
  EXPECT_FALSE(f.status.text.empty());
}

// The live match, the Settings window and the download are the window's part (tests/main).
TEST(HideoutTab, LobbyBoardSettingsAndDownload) {
  HideoutTabFixture f;
  f.hideout.showcase.showcase_fade = 0.7f;
  EXPECT_EQ(f.run(act::OpenLobbyBoardEarly{}, f.now), HistoryTabAction(act::OpenLobbyBoardEarly{}));
  EXPECT_TRUE(f.hideout.showcase.showcase_suspended);
  EXPECT_EQ(f.hideout.showcase.showcase_fade, 0.0f);
  EXPECT_EQ(f.run(act::OpenSettings{}, f.now), HistoryTabAction(act::OpenSettings{}));
  const uint64_t revision = f.hideout.history_revision;
  EXPECT_EQ(f.run(act::DownloadReplay{77}, f.now), HistoryTabAction(act::DownloadReplay{77}));
  EXPECT_NE(f.hideout.history_revision, revision);
  EXPECT_TRUE(f.commands().empty());
}

// Headless frames of one card 700 wide at the window's top-left corner.
class HistoryCardFrames : public ::testing::Test {
 protected:
  void SetUp() override { test::create_headless_imgui(1000, 400); }
  void TearDown() override { ImGui::DestroyContext(); }

  HistoryTabSlot frame(ImVec2 pos, bool down) {
    test::set_pointer(pos, down);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 400));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
    HistoryTabSlot a = ui::draw_history_row(row, textures, 700);
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::Render();
    return a;
  }
  HistoryTabSlot click(ImVec2 pos) {
    HistoryTabSlot a = frame(pos, false);
    if (auto b = frame(pos, true)) a = b;
    if (auto c = frame(pos, false)) a = c;
    return a;
  }

  HistoryMatchRow row = [] {
    HistoryMatchRow r;
    r.match_id = 55;
    r.title = "Abrams";
    r.availability = replay_availability::Downloadable{};
    r.friendly = {RosterChip{"hero_1", "Abrams", "Ann", 31, 1, false}};
    return r;
  }();
  ui::TextureStore textures;
};

TEST_F(HistoryCardFrames, ReplayButtonDownloadsAndRosterNamesOpenProfiles) {
  const ui::HistoryCardLayout l = ui::history_card_layout(0, 0, 700);
  ASSERT_GT(l.W5, 0);
  EXPECT_EQ(click(ImVec2((l.RL + l.R) / 2, l.y0 + 29 + 8)), HistoryTabSlot(history_tab_actions::DownloadReplay{55}));
  EXPECT_EQ(click(ImVec2(l.SL + 20, l.y0 + 6)), HistoryTabSlot(history_tab_actions::OpenSteamProfile{31}));
  EXPECT_EQ(click(ImVec2(l.x4 + 10, l.y0 + 20)), HistoryTabSlot(history_tab_actions::OpenMatch{55}));
  // A click on the roster column outside any name opens nothing.
  EXPECT_EQ(click(ImVec2(l.SL + 20, l.y0 + 60)), HistoryTabSlot());
}

// The layout step cuts a long mode and hero name to their columns, keeps the items short of
// the next column, gives the rosters their room only when the card has it, and centres the replay
// button in its column: in the default and a wide card.
TEST_F(HistoryCardFrames, LayoutKeepsEachPartInItsColumn) {
  row.title = "A hero name far longer than any hero column will hold";
  row.mode_label = "Unranked Standard Mode With A Long Name";
  row.items_known = true;
  for (uint32_t i = 0; i < 15; ++i) row.items.push_back(ItemChip{});
  ImGui::NewFrame();
  for (float width : {700.0f, 1000.0f}) {
    SCOPED_TRACE(width);
    const ui::HistoryRowLayout out = ui::history_row_layout(ImVec2(0, 0), row, width);
    const ui::HistoryCardLayout& l = out.columns;
    const ui::RowText& title = out.hero_texts.front();
    EXPECT_TRUE(title.text.ends_with("\u2026")) << title.text;
    EXPECT_LE(ui::text_extent(title.text, title.size, title.font).x, l.W3);
    const ui::RowText& mode = out.result_texts.front();
    EXPECT_TRUE(mode.text.ends_with("\u2026")) << mode.text;
    EXPECT_LE(ui::text_extent(mode.text, mode.size, mode.font).x, l.W1);
    ASSERT_FALSE(out.item_at.empty());
    for (const ImVec2& at : out.item_at) {
      EXPECT_GE(at.x, l.IL);
      EXPECT_LE(at.x + out.slot_size, l.IR + l.G);  // short of the next column
    }
    EXPECT_EQ(out.rosters, l.W5 > 0);
    if (out.rosters) {
      EXPECT_GE(out.friendly_min.x, l.SL);
      EXPECT_LT(out.friendly_max.x, out.enemy_min.x);
      EXPECT_LE(out.enemy_max.x, l.SR);
    }
    ASSERT_TRUE(out.replay_button);
    const float w = ui::styled_button_size(out.replay_button->label.c_str(), out.replay_button->style).x;
    EXPECT_NEAR(out.replay_button->at.x - l.RL, l.R - (out.replay_button->at.x + w), 0.01f);
  }
  EXPECT_FALSE(ui::history_row_layout(ImVec2(0, 0), row, 500).rosters);
  ImGui::EndFrame();
}

// Items the list lacks: while it is asked again for them their boxes say it is being updated;
// once the service still does not list them, the boxes stay and say so.
TEST_F(HistoryCardFrames, ItemsTheListDoesNotKnowKeepTheirBoxes) {
  row.items_known = true;
  row.items = {ItemChip{}, ItemChip{}};
  ImGui::NewFrame();
  const ui::HistoryRowLayout known = ui::history_row_layout(ImVec2(0, 0), row, 700);
  EXPECT_TRUE(known.updating_at.empty());
  EXPECT_TRUE(known.updating_tip.empty());
  const ui::HistoryRowLayout unlisted = ui::history_row_layout(ImVec2(0, 0), row, 700, 2);
  EXPECT_EQ(unlisted.updating_at.size(), 2u);
  EXPECT_EQ(unlisted.updating_tip, ui::items_unlisted_text(2));
  row.items_updating = 1;
  EXPECT_EQ(ui::history_row_layout(ImVec2(0, 0), row, 700, 2).updating_tip, ui::items_updating_text(1))
      << "being updated says so first";
  row.items.clear();
  row.items_updating = 0;
  EXPECT_FALSE(ui::history_row_layout(ImVec2(0, 0), row, 700, 1).no_items) << "not \"No items recorded\"";
  ImGui::EndFrame();
}

// A long profile name ends before the rank block in a narrow header (the left column at the
// smallest window) and in a wide one: no white name pixel reaches the red rank name.
TEST(ProfileHeader, ALongNameEndsBeforeTheRankBlock) {
  test::HeadlessImGui imgui(1000, 200);
  platform::FakeGuiContext gui;
  ui::TextureStore textures;
  HistoryView view;
  view.rank_name = "Eternus 6";
  view.rank_color = "#FF0000";
  view.rank_tier = 11;
  view.total_games = 420;
  const ui::ProfileCardInputs profile{7, "A Steam profile name far longer than the header holds", 0, true};
  for (float width : {330.0f, 480.0f, 900.0f}) {
    SCOPED_TRACE(width);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 200));
    ImGui::Begin("header", nullptr, ImGuiWindowFlags_NoDecoration);
    HistoryTabSlot slot;
    ui::draw_profile_card(gui, ui::Region{10, 10, 10 + width, 64}, profile, view, LogWatcherState{}, textures, 0,
                          slot);
    const ImDrawList& dl = *ImGui::GetWindowDrawList();
    float name_right = 0, rank_left = 1e9f;
    for (const ImDrawVert& v : dl.VtxBuffer) {
      if (v.col == IM_COL32(255, 255, 255, 255) && v.pos.x > 10 + 6 + 38) name_right = std::max(name_right, v.pos.x);
      if (v.col == IM_COL32(255, 0, 0, 255)) rank_left = std::min(rank_left, v.pos.x);
    }
    ImGui::End();
    ImGui::Render();
    ASSERT_LT(rank_left, 1e9f);
    EXPECT_GT(name_right, 10 + 6 + 38 + 10) << "the name is drawn";
    EXPECT_LT(name_right, rank_left);
  }
}

}  // namespace
}  // namespace vv
