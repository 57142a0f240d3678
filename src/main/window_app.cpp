#include "src/main/window_app.h"

#include <cstdio>
#include <memory>

#include "src/main/app_state.h"
#include "src/main/brand_icon.h"
#include "src/main/frame.h"
#include "src/main/init_app_state.h"
#include "src/main/replays_links.h"
#include "src/main/style.h"
#include "src/platform/gui/native_runner.h"

namespace vv {
namespace {

// The application object the runner drives: AppState on the heap and its two hooks; the
// state's exit code is handed out when the window closes.
class VadaApp final : public platform::GuiApp {
 public:
  VadaApp(AppState state, int& exit_code)
      : state_(std::make_unique<AppState>(std::move(state))), exit_code_(exit_code) {}
  void update(platform::GuiContext& gui) override { update_frame(*state_, gui); }
  void on_exit() override {
    save_replay_bookmarks(*state_);
    exit_code_ = state_->exit_code;
  }

 private:
  std::unique_ptr<AppState> state_;
  int& exit_code_;
};

platform::NativeOptions window_options() {
  platform::NativeOptions o;
  o.app_name = "Veltrane Vada";
  o.window_class = "veltrane-vada";
  o.title = "Veltrane Vada \u2014 Deadlock Analytics";
  o.width = 1480;
  o.height = 880;
  o.min_width = 1100;
  o.min_height = 680;
  o.icon = decode_stb_image_rgba(brand_icon_png());  // no icon when it cannot be decoded
  o.depth_bits = 24;
  o.stencil_bits = 0;
  o.samples = 0;
  o.vsync = true;
  const ImVec4 panel = to_imvec4(kPanelFill);
  o.clear_color = {panel.x, panel.y, panel.z, 1.0f};
  return o;
}

}  // namespace

int run_window_app() {
  int exit_code = 0;
  auto create_app = [&exit_code](std::shared_ptr<platform::GuiContext> gui) -> std::unique_ptr<platform::GuiApp> {
    return std::make_unique<VadaApp>(init_app_state(std::move(gui)), exit_code);
  };
  auto result = platform::run_native(window_options(), create_app);
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    std::fflush(stderr);
    return 1;
  }
  return exit_code;
}

}  // namespace vv
