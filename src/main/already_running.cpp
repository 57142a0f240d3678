/*
 * Shows a small notice window when the data folder is already in use, and ends with a failure
 * status. run_already_running_window prepares the window options and message, then hands
 * run_native a callback that styles ImGui and creates the app object. That object draws the notice
 * every frame and closes on the button or a key. With a screenshot path set, it also counts
 * frames, requests one capture, writes it and closes.
 */
#include "src/main/already_running.h"

#include <imgui.h>

#include <cstdio>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/main/qa_hooks.h"
#include "src/main/style.h"
#include "src/platform/environment.h"
#include "src/platform/gui/native_runner.h"
#include "src/ui/components/widgets.h"

namespace vv {
namespace {

class AlreadyRunningApp final : public platform::GuiApp {
 public:
  AlreadyRunningApp(std::string text, std::optional<std::filesystem::path> screenshot)
      : text_(std::move(text)), screenshot_(std::move(screenshot)) {}

  void update(platform::GuiContext& gui) override {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    // Begin reads border and rounding for this window, so both are pushed before it and popped
    // right after, leaving later widgets with the normal style.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##already_running", nullptr, kFlags);
    ImGui::PopStyleVar(2);
    ImGui::SetCursorPos(ImVec2(24, 24));
    ImGui::TextUnformatted(kAlreadyRunningTitle);
    ImGui::SetCursorPosX(24);
    ImGui::PushTextWrapPos(vp->WorkSize.x - 24);
    ImGui::TextWrapped("%s", text_.c_str());
    ImGui::PopTextWrapPos();
    ImGui::SetCursorPos(ImVec2(24, vp->WorkSize.y - 56));
    const bool close = ImGui::Button("Close", ImVec2(96, 32)) || ImGui::IsKeyPressed(ImGuiKey_Escape, false) ||
                       ImGui::IsKeyPressed(ImGuiKey_Enter, false);
    ImGui::End();
    if (close) gui.close();

    if (!screenshot_) return;
    if (const auto& shots = gui.screenshot_events(); !shots.empty()) {
      if (auto written = write_screenshot(*screenshot_, shots.back()); !written)
        std::fprintf(stderr, "Failed writing screenshot %s: %s\n", screenshot_->c_str(), written.error().c_str());
      gui.close();
    } else if (++frames_ == 3) {
      gui.request_screenshot();
    }
    // Without input nothing else here asks for another frame, and both the count and the wait for
    // the capture need them.
    gui.request_repaint();
  }

 private:
  std::string text_;
  std::optional<std::filesystem::path> screenshot_;
  int frames_ = 0;
};

}  // namespace

std::string already_running_text(const std::filesystem::path& data_dir) {
  return fmt::format("Another Veltrane Vada is using {}. Close it before starting a new one.",
                     utf8_lossy(data_dir.native()));
}

int run_already_running_window(const std::filesystem::path& data_dir) {
  std::optional<std::filesystem::path> screenshot;
  if (auto shot = platform::process_environment().get("VELTRANE_QA_SCREENSHOT"); shot && !shot->empty())
    screenshot = std::filesystem::path(*shot);
  platform::NativeOptions o;
  o.app_name = "Veltrane Vada";
  o.window_class = "veltrane-vada";
  o.title = "Veltrane Vada";
  o.width = 620;
  o.height = 180;
  o.vsync = true;
  const ImVec4 panel = to_imvec4(kPanelFill);
  o.clear_color = {panel.x, panel.y, panel.z, 1.0f};
  const std::string text = already_running_text(data_dir);
  // The lambda captures by reference; text and screenshot are locals that outlive the run_native
  // call below.
  auto create_app = [&](std::shared_ptr<platform::GuiContext>) -> std::unique_ptr<platform::GuiApp> {
    ImGuiStyle& style = ImGui::GetStyle();
    apply_app_style(style);
    return std::make_unique<AlreadyRunningApp>(text, screenshot);
  };
  if (auto result = platform::run_native(o, create_app); !result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    std::fflush(stderr);
  }
  // The status is 1 even after a normal close, since the requested start did not happen.
  return 1;
}

}  // namespace vv
