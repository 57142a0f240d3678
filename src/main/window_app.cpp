#include "src/main/window_app.h"

#include <cstdio>
#include <memory>

#include "src/main/app_state.h"
#include "src/main/brand_icon.h"
#include "src/main/frame.h"
#include "src/main/init_app_state.h"
#include "src/main/style.h"
#include "src/platform/gui/native_runner.h"

namespace vv {
namespace {

// Writes the replay bookmarks once when the window closes; not built yet.
void save_replay_bookmarks(AppState&) {}

// The application object the runner drives: AppState on the heap and its two hooks.
class VadaApp final : public platform::GuiApp {
 public:
  explicit VadaApp(AppState state) : state_(std::make_unique<AppState>(std::move(state))) {}
  void update(platform::GuiContext& gui) override { update_frame(*state_, gui); }
  void on_exit() override { save_replay_bookmarks(*state_); }

 private:
  std::unique_ptr<AppState> state_;
};

std::unique_ptr<platform::GuiApp> create_app(std::shared_ptr<platform::GuiContext> gui) {
  return std::make_unique<VadaApp>(init_app_state(std::move(gui)));
}

platform::NativeOptions window_options() {
  platform::NativeOptions o;
  o.app_name = "Veltrane Vada";
  o.title = "Veltrane Vada \u2014 Deadlock Analytics";
  o.width = 1480;
  o.height = 880;
  o.min_width = 1100;
  o.min_height = 680;
  o.icon = decode_image_rgba(brand_icon_png());  // no icon when it cannot be decoded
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
  auto result = platform::run_native(window_options(), create_app);
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    std::fflush(stderr);
    return 1;
  }
  return 0;
}

}  // namespace vv
