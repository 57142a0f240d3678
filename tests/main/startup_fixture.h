/*
 * Runs init_app_state on folders and fakes that the fixture owns. SetUp creates the ImGui context
 * and points the fake environment into the temporary folder; a test then fills the optional
 * members and calls start(), which copies them into fresh options. Repeated starts in one test
 * share the same folders, clock and environment, so a later one finds the files an earlier one
 * left.
 */
#pragma once
// A window started by init_app_state over a temporary home and data folder, a fake clock and
// environment, and no backend.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/main/init_app_state.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "tests/support/files.h"

namespace vv::test {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "fonts");
    env_.set("XDG_DATA_HOME", (root_ / "data").string());
    env_.set("HOME", (root_ / "home").string());
    clock_.advance(std::chrono::seconds(1234));
  }
  void TearDown() override { ImGui::DestroyContext(); }

  AppState start(std::vector<std::string>* steps = nullptr) {
    StartupOptions o;
    o.env = &env_;
    o.clock = &clock_;
    o.font_folders = {root_ / "fonts"};
    o.start_backend = false;
    if (icon_) o.brand_icon_png = *icon_;
    // The step name is copied into a string because the view may not outlive the call; the
    // caller's vector must outlive the callback.
    if (steps) o.on_step = [steps](std::string_view s) { steps->emplace_back(s); };
    o.game_folder_probe = game_folder_probe_;
    o.replay_folder_reader = replay_folder_reader_;
    return init_app_state(gui_, o);
  }

  std::filesystem::path data_dir() const { return root_ / "data" / "veltrane-live"; }

  // Must stay declared before root_, which is initialised from its path in declaration order.
  testkit::TempDir temp_{"vv_startup_"};
  const std::filesystem::path root_ = temp_.path();
  platform::FakeEnvironment env_;
  platform::FakeClock clock_;
  std::shared_ptr<platform::FakeGuiContext> gui_ = std::make_shared<platform::FakeGuiContext>();
  std::optional<std::span<const unsigned char>> icon_;
  std::function<void(const std::filesystem::path&)> game_folder_probe_;  // the real look when empty
  ReplayFolderReader replay_folder_reader_;  // the library's real reads when empty
};

}  // namespace vv::test
