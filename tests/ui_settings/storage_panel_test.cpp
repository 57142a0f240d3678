/*
 * Checks the storage part of the settings: the footprint line, its delete buttons, the question
 * each one asks and the action a confirmed question queues. Table tests cover the text and the
 * choice of buttons through the model functions. The frame test draws the panel headlessly and
 * finds buttons by probing for hovered items, so it needs no layout numbers. A click on a delete
 * button only sets a pending question; the action is queued when that question is confirmed, and
 * either answer clears it.
 */
#include "src/ui/settings/storage_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "src/ui/components/panel_widgets.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

using ui::PendingStorageAction;
using ui::StorageActionKind;
using ui::StorageButton;

// Holds what outlives a frame: the figures, the pending question and the queued actions. Tests may
// change these between frames, and the next frame draws from the new values.
class StoragePanel : public ::testing::Test {
 protected:
  void SetUp() override { test::create_headless_imgui(800, 400); }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame of the panel with the pointer at `pos`; the item under it.
  ImGuiID frame(ImVec2 pos, bool down = false) {
    // Given before NewFrame, which is where ImGui takes the pointer up for hover and clicks.
    test::set_pointer(pos, down);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 300));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    // A new queue each frame is enough, since what it is given ends up in the fixture's `actions`.
    SettingsActionQueue queue(actions, nullptr, nullptr);
    // Inside a frame, as the Settings page draws it.
    ui::full_width_frame("card", ui::FrameStyle{}, false, [&](float) { replays_storage_settings(stats, pending, queue); });
    ImGui::End();
    // Two variables were pushed, so two are popped; ImGui requires its style stack to be balanced.
    ImGui::PopStyleVar(2);
    ImGui::Render();
    // ImGui clears HoveredId in NewFrame, so after Render it still names this frame's item, or is
    // 0 for none.
    return ImGui::GetCurrentContext()->HoveredId;
  }
  // The first frame puts the hover on the item before the press, and the last one releases, which
  // is when an ImGui button fires.
  void click(ImVec2 pos) {
    frame(pos);
    frame(pos, true);
    frame(pos);
  }
  // The first button below the footprint row at x = 20.
  ImVec2 first_button() {
    // Each probe is a whole frame with the button up, so searching presses nothing. The hit is
    // moved 4 down, off the item's top edge, so that a click lands inside it.
    for (float y = 0; y < 300; y += 2)
      if (frame(ImVec2(20, y)) != 0) return ImVec2(20, y + 4);
    ADD_FAILURE() << "no button";
    // Reached only after a recorded failure; the origin is returned just to give the caller a
    // value.
    return {};
  }
  // The next button right of `from` on its row.
  ImVec2 next_on_row(ImVec2 from) {
    const ImGuiID first = frame(from);
    // Gaps between buttons give id 0 and the starting button gives `first`, so the first other id
    // belongs to its neighbour.
    for (float x = from.x; x < 700; x += 3) {
      const ImGuiID id = frame(ImVec2(x, from.y));
      if (id != 0 && id != first) return ImVec2(x + 4, from.y);
    }
    ADD_FAILURE() << "no second button";
    return {};
  }

  // Two replays of 2048 bytes in total and no caches, so deleting all replays is the only button
  // offered.
  ReplayStorageStats stats{2, 2048, 0, 0, 0, 0};
  std::optional<PendingStorageAction> pending;
  std::vector<SettingsAction> actions;
};

TEST_F(StoragePanel, FootprintButtonsAndQuestions) {
  struct Case {
    ReplayStorageStats stats;
    std::string footprint;
    std::string total;
    std::vector<StorageButton> buttons;
  };
  // Buttons appear only for what they can remove. In the second case the caches are 2048 + 1024
  // bytes, 3 KB, of which 1 KB is obsolete. The last field of a button is set for deleting replays
  // alone.
  const Case cases[] = {
      {{}, "0 B across 0 replay(s) \u00b7 0 B in caches", "0 B", {}},
      // Caches left without any replay: no delete-all button.
      {{0, 0, 1, 2048, 2, 1024},
       "0 B across 0 replay(s) \u00b7 3 KB in caches",
       "3 KB",
       {{StorageActionKind::CleanOldCaches, "Clean Old Caches (+1 KB)", false},
        {StorageActionKind::ClearCaches, "Clear Caches (+3 KB)", false}}},
      {{2, 1048576, 1, 1048576, 0, 0},
       "1 MB across 2 replay(s) \u00b7 1 MB in caches",
       "2 MB",
       {{StorageActionKind::ClearCaches, "Clear Caches (+1 MB)", false},
        {StorageActionKind::DeleteAllReplays, "Delete All Replays (1 MB)", true}}},
      // The 3D data is a cache too, counted beside the replays' (Rebuild 3D data makes it again;
      // Clear Caches removes the replays' only, and says so).
      {{0, 0, 0, 0, 0, 0, 412, 7759462},
       "0 B across 0 replay(s) \u00b7 7 MB in caches (7 MB of them 3D data)",
       "7 MB",
       {}},
      {{2, 1048576, 1, 1048576, 0, 0, 412, 7759462},
       "1 MB across 2 replay(s) \u00b7 8 MB in caches (7 MB of them 3D data)",
       "9 MB",
       {{StorageActionKind::ClearCaches, "Clear Caches (+1 MB)", false},
        {StorageActionKind::DeleteAllReplays, "Delete All Replays (1 MB)", true}}},
  };
  // No question is pending here, so the model gives the buttons and leaves the question empty; the
  // second loop covers the reverse.
  for (const Case& c : cases) {
    const ui::StoragePanelModel m = ui::storage_panel_model(c.stats, std::nullopt);
    EXPECT_EQ(m.footprint_text, c.footprint);
    EXPECT_EQ(m.total_text, c.total);
    EXPECT_EQ(m.buttons, c.buttons);
    EXPECT_FALSE(m.question);
  }

  // Clearing caches counts the obsolete files too: 1 + 3 = 4 files, and 1 MB + 1 KB still reads "1
  // MB". Deleting all replays takes their caches along, so its question says 2 MB where its button
  // shows only the 1 MB of .dem files.
  const ReplayStorageStats stats{2, 1048576, 1, 1048576, 3, 1024};
  struct Question {
    StorageActionKind kind;
    PendingStorageAction pending;
    const char* question;
    const char* confirm;
    SettingsActionKind action;
  };
  const Question questions[] = {
      {StorageActionKind::CleanOldCaches, {StorageActionKind::CleanOldCaches, 3, "1 KB"},
       "Remove 3 obsolete cache file(s) (1 KB)? (.dem files remain intact)", "Clean Old Caches",
       SettingsActionKind::CleanObsoleteCaches},
      {StorageActionKind::ClearCaches, {StorageActionKind::ClearCaches, 4, "1 MB"},
       "Delete all 4 replay binary cache file(s) (1 MB)? Replays will re-index on next open.", "Clear Caches",
       SettingsActionKind::ClearReplayCaches},
      {StorageActionKind::DeleteAllReplays, {StorageActionKind::DeleteAllReplays, 2, "2 MB"},
       "Permanently delete ALL 2 .dem replay files + caches (2 MB)? Notes & labels are kept.", "Delete All Replays",
       SettingsActionKind::DeleteReplays},
      {StorageActionKind::Rebuild3dData, {StorageActionKind::Rebuild3dData, 0, ""},
       "Delete the 3D map, models, hideout stage and hero data taken from the game files, for every game folder "
       "used here, and make them again? This game folder's map is made now (this can take minutes), the rest when "
       "next shown; another game folder's when it is next used.",
       "Rebuild 3D data", SettingsActionKind::Rebuild3dData},
  };
  for (const Question& q : questions) {
    // The count and size are turned into a fixed record when the question is asked. The rebuild
    // has no figures to give, hence 0 and an empty size.
    const PendingStorageAction pending = ui::storage_confirmation(q.kind, stats);
    EXPECT_EQ(pending, q.pending);
    const ui::StoragePanelModel m = ui::storage_panel_model(stats, pending);
    EXPECT_EQ(m.question, q.question);
    EXPECT_EQ(m.confirm_label, q.confirm);
    // While a question is open the ordinary buttons are gone, so a second deletion can't be
    // started beside it.
    EXPECT_TRUE(m.buttons.empty());
    EXPECT_EQ(ui::storage_confirm_action(q.kind), q.action);
  }
}

// A row holds whether a rebuild can be asked for, the text, and whether that text reports a
// failure. The request is withheld while clearing or baking and returns once the rebuild is done
// or has failed.
TEST(StoragePanelModel, RebuildRowFollowsTheRebuildAndTheMapBake) {
  using Phase = AssetRebuild::Phase;
  // The bake's own step is used once there is one; before that, the row says in general terms that
  // the map is being made.
  const MapBakeStatus step2{2, 5, "Exporting the map with Source2Viewer-CLI", {}};
  const AssetFailure timed_out{AssetFailureCause::TimedOut, "Source2Viewer-CLI timed out after 900 s"};
  struct Case {
    const char* name;
    std::optional<AssetRebuild> rebuild;
    std::optional<MapBakeStatus> bake;
    ui::AssetRebuildRow row;
  };
  // 3 and 2048 are the files and bytes cleared, shown as "3 file(s), 2 KB". The last row is
  // finished and still counts as a failure: the removal error is added after the usual text, so a
  // partial clean-up isn't reported as a plain success.
  const Case cases[] = {
      {"never asked: the button alone", std::nullopt, std::nullopt, {true, std::nullopt, false}},
      {"clearing", AssetRebuild{Phase::Clearing}, std::nullopt,
       {false, "Rebuilding 3D data: clearing the caches\u2026", false}},
      {"baking, before the first step", AssetRebuild{Phase::Baking, 3, 2048}, std::nullopt,
       {false, "Rebuilding 3D data (3 file(s), 2 KB cleared): making the map again\u2026", false}},
      {"baking at a step", AssetRebuild{Phase::Baking, 3, 2048}, step2,
       {false, "Rebuilding 3D data (3 file(s), 2 KB cleared): step 2 of 5, Exporting the map with Source2Viewer-CLI",
        false}},
      {"done", AssetRebuild{Phase::Done, 3, 2048}, std::nullopt,
       {true,
        "3D data rebuilt (3 file(s), 2 KB cleared); models, the hideout and hero data are made again as they are "
        "next shown, another game folder's when it is next used.",
        false}},
      {"the bake failed: the cause, what to do and the tool's line", AssetRebuild{Phase::Failed, 3, 2048, {}, timed_out},
       std::nullopt,
       {true,
        "3D data cleared (3 file(s), 2 KB cleared), but the map could not be made. Source2Viewer-CLI did not finish "
        "within its time limit. Rebuild 3D data in Settings \u2192 Replays & Storage to try again. (Source2Viewer-CLI "
        "timed out after 900 s)",
        true}},
      {"a removal failed", AssetRebuild{Phase::Done, 0, 0, "Failed removing /d: Permission denied"}, std::nullopt,
       {true,
        "3D data rebuilt (0 file(s), 0 B cleared); models, the hideout and hero data are made again as they are next "
        "shown, another game folder's when it is next used. Failed removing /d: Permission denied",
        true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::asset_rebuild_row(c.rebuild, c.bake), c.row);
  }
}

TEST_F(StoragePanel, ConfirmAppendsOnceAndCancelNothing) {
  // The click stores the question and queues nothing; deletion needs the second step.
  click(first_button());  // "Delete All Replays (2 KB)"
  ASSERT_EQ(pending, (PendingStorageAction{StorageActionKind::DeleteAllReplays, 2, "2 KB"}));
  EXPECT_TRUE(actions.empty());
  // With empty figures the panel would offer no buttons at all, so those found next can only
  // belong to the question.
  stats = ReplayStorageStats{};  // the question keeps the figures it was asked with
  const ImVec2 confirm = first_button();
  // Confirm comes first on the row and cancel to its right; both positions are found while the
  // question is showing.
  const ImVec2 cancel = next_on_row(confirm);
  click(cancel);
  EXPECT_FALSE(pending);
  EXPECT_TRUE(actions.empty());

  // Put back by hand, because the emptied figures leave no delete button to press. The question is
  // the same, so `confirm` still points at its button.
  pending = PendingStorageAction{StorageActionKind::DeleteAllReplays, 2, "2 KB"};
  click(confirm);
  // The first click cleared the question, so the second finds no button at that place and
  // `actions` keeps a single entry.
  click(confirm);
  EXPECT_FALSE(pending);
  EXPECT_EQ(actions, (std::vector<SettingsAction>{SettingsAction::plain(SettingsActionKind::DeleteReplays)}));
}

// Why a folder did not open, in a player's words, from the opener's text.
TEST(StoragePanelModel, AFolderThatDidNotOpenSaysWhy) {
  // A missing program is reported by the system as a missing file, which a player could take for
  // the folder, so it is reworded. Text that already names xdg-open is passed on as it stands, and
  // other reasons get the program's name put in front.
  const std::pair<const char*, const char*> cases[] = {
      {"No such file or directory", "nothing on this computer opens folders (xdg-open is not installed)"},
      {"xdg-open could not open it (exit code 3)", "xdg-open could not open it (exit code 3)"},
      {"Permission denied", "xdg-open could not be started: Permission denied"},
  };
  for (const auto& [reason, why] : cases)
    EXPECT_EQ(ui::folder_open_failure_text({SettingsActionKind::OpenReplaysFolder, "/g/replays", reason}),
              std::string("The folder did not open: ") + why + ". Copy its path and open it in your file manager:");
}

}  // namespace
}  // namespace vv
