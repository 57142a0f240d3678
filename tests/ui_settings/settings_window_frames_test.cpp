/*
 * Drives the whole settings window through real ImGui frames without a display, by pointer
 * position alone. A fixture owns the state the window edits and the fake ports it calls. For each
 * frame it builds a fresh view over that state, draws the window, and reports whether it asked to
 * close. Page changes and queued actions land in the fixture's state, where the tests read them
 * after a click. Click positions are computed from the layout's numbers, so a change in the
 * window's metrics must be carried over here.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/ui/components/widgets.h"
#include "src/ui/mods/mods_state.h"
#include "src/ui/server_blocker/server_blocker_state.h"
#include "src/ui/settings/settings_state.h"
#include "src/ui/settings/settings_window.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

// Answers at once with a default FileChoice, so a frame that asks for a file neither blocks nor
// opens a native dialog.
class NoDialog : public FileDialog {
 public:
  FileChoice open_file(const std::string&, const FileFilter&) override { return {}; }
};

// What the window reads and edits, each part as the window's owner starts it.
struct WindowParts {
  // Positional initialisation: the order here must match the member order of SettingsWindowView.
  // The view is rebuilt for each frame, yet a page change made through it is still in
  // `settings_window` afterwards, which is what the tests check.
  SettingsWindowView view() {
    SettingsState& w = settings_window;
    return SettingsWindowView{settings,
                              w.page,
                              w.preset_choice,
                              w.actions,
                              w.typed_path_prompt,
                              w.ui_memory,
                              w.message,
                              w.deadlock_dir_refusal,
                              steam_accounts,
                              account_id,
                              profile,
                              live_state,
                              mods.bridge_ready,
                              mods.full_pack_available,
                              mods.managed_mods,
                              mods.folder_mode,
                              mods.notice,
                              blocker.relay_list,
                              blocker.status,
                              blocker.match_data_center,
                              blocker.firewall_wording,
                              blocker.requests,
                              replays,
                              data_dir,
                              s2v_cli_location,
                              w.tool_install_status,
                              w.update_status_text,
                              textures,
                              SettingsFonts{},
                              w.folder_open_failure};
  }
  AppSettings settings;
  SettingsState settings_window;
  std::vector<LocalSteamAccount> steam_accounts;
  uint32_t account_id = 0;
  LocalProfileSummary profile;
  LogWatcherState live_state;
  ModsState mods;
  ServerBlockerState blocker;
  ReplayViewState replays;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> s2v_cli_location;
  ui::TextureStore textures;
};

// Headless frames of the window at 560 x 400 with ImGui's own font.
class SettingsFrames : public ::testing::Test {
 protected:
  // The context has to exist before a frame can begin. The ports hold plain pointers to fixture
  // members, which live as long as `ports` itself.
  void SetUp() override {
    test::create_headless_imgui(1000, 800);
    ports.gui = &gui;
    ports.file_dialog = &dialog;
    ports.clock = &clock;
    ports.local_time = &local;
    ports.env = &env;
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame with the pointer at `pos` (button held when `down`); true when the window asked to close.
  bool frame(ImVec2 pos = ImVec2(-100, -100), bool down = false) {
    // The pointer is set before NewFrame because ImGui works out hover and press state there; set
    // later, it would count only for the next frame.
    test::set_pointer(pos, down);
    ImGui::NewFrame();
    // With the window at the origin and no padding, window coordinates equal pointer coordinates,
    // so tests can use layout sums directly.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 400));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
    bool close = false;
    SettingsWindowView view = state.view();
    show_settings_window(view, ports, 560, 400, close);
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::Render();
    return close;
  }
  // Hover, press, release: an ordinary ImGui button reports its click on release over the item it
  // was pressed on.
  bool click(ImVec2 pos) {
    frame(pos, false);
    const bool a = frame(pos, true);
    // The release frame is the left operand, so it runs even when the press frame already asked to
    // close; swapped, short-circuiting would leave the button held.
    return frame(pos, false) || a;
  }
  // Measuring text needs a current font, which ImGui sets up in NewFrame, so a frame is opened and
  // ended just for this. Call it between frames, never inside one.
  static float button_width(const char* label, const ui::ButtonStyle& style) {
    ImGui::NewFrame();
    const float w = ui::styled_button_size(label, style).x;
    ImGui::EndFrame();
    return w;
  }

  WindowParts state;
  platform::FakeGuiContext gui;
  platform::FakeEnvironment env;
  NoDialog dialog;
  platform::FakeClock clock;
  platform::FakeLocalTime local;
  SettingsPorts ports;
};

TEST_F(SettingsFrames, EveryPageDrawsAndQueuesNothingUntouched) {
  state.steam_accounts = {{"ann", "Ann", 76561198000000001ull, 0, 39734273, false}};
  state.settings_window.tool_install_status = "Downloading (5%)";
  state.settings_window.message = {0, std::string(400, 'x')};
  // 0 to 6 are the navigation's pages; 9 has no entry and covers an out-of-range value. Two frames
  // a page let sizes ImGui remembers from the first take effect in the second.
  for (uint8_t page : {0, 1, 2, 3, 4, 5, 6, 9}) {
    state.settings_window.page = page;
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    EXPECT_TRUE(state.settings_window.actions.empty()) << int(page);
  }
}

TEST_F(SettingsFrames, NavigationApplyAndDone) {
  // The fourth entry ("Mods & Bridge"): 58 header + 14 margin + 9.5 label + 8, then 38 per entry.
  const float entry_y = 58 + 14 + 9.5f + 8 + 3 * 38 + 17;
  // entry_y is 220.5, and x = 80 lies within the 176 wide navigation column. Pages count from 0,
  // so the fourth entry is page 3.
  EXPECT_FALSE(click(ImVec2(80, entry_y)));
  EXPECT_EQ(state.settings_window.page, 3);

  // The footer on page 0: the apply button at the right end, "Done" left of it.
  state.settings_window.page = 0;
  // The choice and the active mode must differ: were they equal, the button would read "Re-apply",
  // and the width measured below would belong to another label.
  state.settings_window.preset_choice = ConfigMode::Default;
  state.settings.active_config_mode = ConfigMode::Stats;
  // 290 is the body height for a 400 high window; 400 - 58 - 290 leaves a footer of 52, whose
  // middle is 26 down.
  const float footer_mid = 58 + 290 + 26;
  const float apply_w = button_width("Apply DEFAULT Config", ui::accent_button_style());
  EXPECT_FALSE(click(ImVec2(560 - 18 - apply_w / 2, footer_mid)));
  EXPECT_EQ(state.settings_window.actions, std::vector<SettingsAction>{SettingsAction::apply_config_mode(ConfigMode::Default)});

  // "Done" is found by walking left from the right edge: 18 of margin, the apply button, a gap of
  // 6, then half its own width.
  const float done_w = button_width("Done", ui::secondary_button_style());
  EXPECT_TRUE(click(ImVec2(560 - 18 - apply_w - 6 - done_w / 2, footer_mid)));
}

}  // namespace
}  // namespace vv
