/*
 * Checks the mods page's text, badge and dialog helpers by value, then draws its widgets in a
 * headless ImGui context and clicks them with a simulated pointer. In the frame tests a widget
 * puts a SettingsAction on the queue, asking the scripted picker first when it needs a path, and
 * the test reads the plain vector behind that queue. Nothing runs the queued actions. A click
 * needs the positions recorded by an earlier frame, so each one starts by drawing.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/ui/settings/file_dialog.h"
#include "src/ui/settings/mods_page_rows.h"
#include "src/ui/mods/mods_panel_model.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

// Sizes are divided by 1024 and shown with one decimal, so 1536 gives 1.5 and a single byte rounds
// to 0.0. KB is the largest unit here: 1048576 bytes read as 1024.0 KB.
TEST(ModsPanel, SizeTexts) {
  const std::pair<uint64_t, const char*> cases[] = {{0, "0.0 KB"}, {1, "0.0 KB"}, {1536, "1.5 KB"}, {1048576, "1024.0 KB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ui::mod_size_text(bytes), text) << bytes;
}

// One mod is changed step by step. With both flags set the bridge badge wins over Trimcore, and
// with neither there is no badge. Being mounted follows the id: the last step changes only that,
// leaving the filename a pak slot name.
TEST(ModsPanel, BadgesAndRowKinds) {
  ManagedMod mod{"active::pak01_dir.vpk", "pak01_dir.vpk", "pak01_dir.vpk (Vada Stats Bridge)", true, true, true, 0};
  EXPECT_EQ(ui::mod_kind_badge(mod), "BRIDGE");
  EXPECT_TRUE(ui::is_mounted_addon(mod));
  mod.is_bridge = false;
  EXPECT_EQ(ui::mod_kind_badge(mod), "TRIMCORE");
  mod.is_trimcore = false;
  EXPECT_EQ(ui::mod_kind_badge(mod), std::nullopt);
  mod.id = "user_x.vpk";
  EXPECT_FALSE(ui::is_mounted_addon(mod));
}

// The box takes the row's width less 102, but at least 160: 400 gives 298, 262 gives exactly 160,
// and 100 would go below zero and is held at 160.
TEST(ModsPanel, ValueBoxWidthAndDialogs) {
  EXPECT_EQ(ui::path_value_box_width(400), 298);
  EXPECT_EQ(ui::path_value_box_width(262), 160);
  EXPECT_EQ(ui::path_value_box_width(100), 160);
  EXPECT_TRUE(ui::path_row_dialog("Deadlock Folder").folder);
  EXPECT_EQ(ui::path_row_dialog("Trimcore Pack").filter_name, "Trimcore Zip");
  EXPECT_EQ(ui::path_row_dialog("Trimcore Hit Sounds").filter_name, "Trimcore Full Zip");
  EXPECT_EQ(ui::path_row_dialog("Trimcore Hit Sounds").extension, "zip");
  // A label outside the known rows yields Unknown instead of borrowing another row's dialog.
  EXPECT_EQ(ui::path_row_dialog("Other").kind, ui::PathRowKind::Unknown);
  EXPECT_EQ(zenity_folder_args("T"), (std::vector<std::string>{"--file-selection", "--directory", "--title=T"}));
  EXPECT_EQ(kdialog_folder_args("T", "/home/u"), (std::vector<std::string>{"--title", "T", "--getexistingdirectory", "/home/u"}));
}

// Answers every dialog with the configured choice and records what was asked.
class ScriptedPicker : public FileDialog {
 public:
  FileChoice open_file(const std::string&, const FileFilter& filter) override {
    filters.push_back(filter);
    return answer;
  }
  FileChoice open_folder(const std::string&) override {
    ++folders;
    return answer;
  }
  // Cancelled until a test sets a choice, so a widget that queues something without a picked path
  // shows up at once.
  FileChoice answer{FileChoice::Outcome::Cancelled, {}};
  std::vector<FileFilter> filters;
  int folders = 0;
};

// Each test gets its own ImGui context, so open popups, pressed keys and hover state cannot leak
// into the next one.
class ModsPanelFrames : public ::testing::Test {
 protected:
  void SetUp() override { test::create_headless_imgui(800, 400); }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame drawing `body`; the last item's rectangle is kept.
  void frame(const std::function<void()>& body, ImVec2 mouse = ImVec2(-100, -100), bool down = false) {
    // The pointer is set before NewFrame because ImGui takes in its input there; set later, it
    // would count only for the following frame.
    test::set_pointer(mouse, down);
    ImGui::NewFrame();
    // A fixed place and size keep the items at the same coordinates in each frame, which lets a
    // click reuse positions measured earlier.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 200));
    ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoDecoration);
    start = ImGui::GetCursorScreenPos();
    body();
    // ImGui reports the rectangle of the item submitted last, so it is read straight after the
    // body, before End.
    last_min = ImGui::GetItemRectMin();
    last_max = ImGui::GetItemRectMax();
    ImGui::End();
    ImGui::Render();
  }
  // Draws once to find the last item, then clicks `at` (its centre when not given).
  void click(const std::function<void()>& body, std::optional<ImVec2> at = std::nullopt) {
    // The body runs four times per click: to measure, to hover, to press and to release. ImGui
    // buttons act by default on a release over the item that was pressed, so press and release
    // need frames of their own.
    frame(body);
    const ImVec2 p = at.value_or(ImVec2((last_min.x + last_max.x) / 2, (last_min.y + last_max.y) / 2));
    frame(body, p, false);
    frame(body, p, true);
    frame(body, p, false);
  }

  std::vector<SettingsAction> items;
  std::optional<TypedPathPrompt> prompt;
  ScriptedPicker picker;
  // Built from the three members above, so it stays declared after them: members are initialised
  // in declaration order.
  SettingsActionQueue actions{items, &picker, &prompt};
  ImVec2 start, last_min, last_max;
};

TEST_F(ModsPanelFrames, ImportAppendsOnlyAPickedPath) {
  const auto header = [&] { draw_mods_toolbar(actions); };
  click(header);
  // One question for the click's four frames: the dialog opens on the click, not on each draw.
  ASSERT_EQ(picker.filters.size(), 1u);
  EXPECT_EQ(picker.filters[0], (FileFilter{"Source 2 VPK", {"vpk"}}));
  EXPECT_TRUE(items.empty());
  picker.answer = {FileChoice::Outcome::Chosen, "/tmp/mine.vpk"};
  click(header);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], SettingsAction::with_path(SettingsActionKind::ImportVpk, "/tmp/mine.vpk"));
}

TEST_F(ModsPanelFrames, PathRowsPickTheirKind) {
  picker.answer = {FileChoice::Outcome::Chosen, "/games/Deadlock"};
  click([&] { draw_path_row("Deadlock Folder", "Not detected", "Browse...", actions); });
  click([&] { draw_path_row("Trimcore Hit Sounds", "x", "Select Zip...", actions); });
  // The folder row goes through open_folder, which records no filter, so the first recorded filter
  // belongs to the zip row.
  EXPECT_EQ(picker.folders, 1);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, SettingsActionKind::SetDeadlockDir);
  EXPECT_EQ(items[1].kind, SettingsActionKind::SetFullPackZip);
  EXPECT_EQ(picker.filters.at(0), (FileFilter{"Trimcore Full Zip", {"zip"}}));
}

TEST_F(ModsPanelFrames, StashedModCheckboxQueuesTheToggle) {
  const ManagedMod stashed{"user_x.vpk", "user_x.vpk", "x.vpk", true, false, false, 1536};
  const auto row = [&] { draw_mod_row(stashed, actions); };
  frame(row);
  // The offset lands on the checkbox at the row's left end. The frame drawn just before is what
  // sets start, which is read here before click draws anything. The mod is on, so the tick asks
  // for off.
  click(row, ImVec2(start.x + 6, start.y + 8));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], SettingsAction::set_mod_enabled("user_x.vpk", false));
  // A mounted addon has no checkbox.
  items.clear();
  const ManagedMod mounted{"active::pak08_dir.vpk", "pak08_dir.vpk", "pak08_dir.vpk (Active Addon)", true, false, false, 1};
  click([&] { draw_mod_row(mounted, actions); }, ImVec2(start.x + 6, start.y + 8));
  EXPECT_TRUE(items.empty());
  // An earlier version, switched off, offers Delete at the row's end, which asks first.
  ManagedMod earlier{"user_x.vpk", "user_x.vpk", "x.vpk", false, false, false, 1536};
  earlier.replaced_by = "custom_pak07_dir.vpk";
  bool asked = false;
  // The row is drawn on the left of the "or" so that it is drawn in every frame; the other way
  // round, drawing would stop after the first true. Keeping the old value matters because the
  // release frame's answer must survive.
  click([&] { asked = draw_mod_row(earlier, actions) || asked; });
  EXPECT_TRUE(asked);
  EXPECT_TRUE(items.empty());
  frame([&] { draw_no_mods_note(); });
}

// A file that waits has no switch and offers the two choices; Delete's question queues nothing
// until confirmed, and Escape closes it.
TEST_F(ModsPanelFrames, AWaitingFileOffersTheChoiceAndDeleteAsksFirst) {
  const ManagedMod listed{"custom_pak40_dir.vpk", "custom_pak40_dir.vpk", "pak40_dir.vpk", true, false, false, 2048};
  ManagedMod waits{"custom_pak50_dir.vpk", "custom_pak50_dir.vpk", "pak50_dir.vpk", false, false, false, 1024};
  waits.overlap = ModOverlap{listed.filename, 9, 20, 20, false};
  const std::vector<ManagedMod> list{listed, waits};
  click([&] { draw_mod_row(waits, actions, {}, true, ConfigMode::Competitive, &list); });
  ASSERT_EQ(items.size(), 1u);
  // Without a position the click goes to the row's last item, here the button whose action carries
  // false.
  EXPECT_EQ(items[0], SettingsAction::choose_mod_version("custom_pak50_dir.vpk", false)) << "Keep Both, the row's last";
  items.clear();
  click([&] { draw_mod_row(waits, actions, {}, true, ConfigMode::Competitive, &list); }, ImVec2(start.x + 6, start.y + 8));
  EXPECT_TRUE(items.empty()) << "no switch to tick";

  // The pending id keeps the question open, and the drawing code clears it when the question
  // closes.
  std::string pending = listed.id;
  std::optional<ui::DeleteForGood> none;
  const auto questions = [&] { draw_mods_delete_questions(pending, none, list, actions); };
  for (int i = 0; i < 3; ++i) frame(questions);
  EXPECT_EQ(pending, listed.id) << "open until answered";
  // The key goes down for one frame and up for the next, so that ImGui sees a full press and
  // Escape is not left held.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  frame(questions);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  frame(questions);
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(items.empty());
}

}  // namespace
}  // namespace vv
