/*
 * Opens the main window, runs the application in it and turns the outcome into the process exit
 * code. The native runner calls the application object once per frame, and that object passes its
 * heap-held state to update_window_frame together with the quit signal's status. After a signal
 * the frame gets a wrapper around the window that reports a close request, so the normal closing
 * logic runs. The exit code travels through a reference to a local of run_window_app, which
 * outlives the runner's call.
 */
#include "src/main/window_app.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/main/app_state.h"
#include "src/main/brand_icon.h"
#include "src/main/frame.h"
#include "src/main/init_app_state.h"
#include "src/main/replays_links.h"
#include "src/main/style.h"
#include "src/platform/gui/native_runner.h"
#include "src/platform/quit_signal.h"

namespace vv {
namespace {

// The window as a frame sees it once a quit signal came: its close is asked in every frame.
class CloseAskedGui final : public platform::GuiContext {
 public:
  // Only borrows the window; the wrapper lives on the stack for a single frame.
  explicit CloseAskedGui(platform::GuiContext& gui) : gui_(gui) {}
  bool kept_open() const { return kept_open_; }

  void request_repaint() override { gui_.request_repaint(); }
  void request_repaint_after(std::chrono::milliseconds delay) override { gui_.request_repaint_after(delay); }
  void request_screenshot() override { gui_.request_screenshot(); }
  const std::vector<platform::RgbaImage>& screenshot_events() const override { return gui_.screenshot_events(); }
  void close() override { gui_.close(); }
  // The one answer that differs from the real window. The other calls are passed on, and keep_open
  // is also recorded.
  bool close_requested() const override { return true; }
  void keep_open() override {
    // Remembered so that update_window_frame knows not to close the window after this frame.
    kept_open_ = true;
    gui_.keep_open();
  }
  bool has_focus() const override { return gui_.has_focus(); }
  float frame_time() const override { return gui_.frame_time(); }
  float pixels_per_point() const override { return gui_.pixels_per_point(); }
  uint32_t max_texture_side() const override { return gui_.max_texture_side(); }
  Result<platform::TextureHandle> create_texture(std::string_view name, const platform::RgbaImage& image) override {
    return gui_.create_texture(name, image);
  }
  void release_texture(platform::TextureHandle texture) override { gui_.release_texture(texture); }
  void set_clipboard_text(std::string_view text) override { gui_.set_clipboard_text(text); }
  std::string clipboard_text() const override { return gui_.clipboard_text(); }
  void request_crosshair_cursor() override { gui_.request_crosshair_cursor(); }

 private:
  platform::GuiContext& gui_;
  bool kept_open_ = false;
};

// The application object the runner drives: AppState on the heap and its two hooks; the
// state's exit code is handed out when the window closes.
class VadaApp final : public platform::GuiApp {
 public:
  VadaApp(AppState state, int& exit_code)
      : state_(std::make_unique<AppState>(std::move(state))), exit_code_(exit_code) {}
  void update(platform::GuiContext& gui) override {
    update_window_frame(*state_, gui, platform::quit_signal_received());
  }
  void on_exit() override {
    // The last chance to save, while the state still exists.
    save_replay_bookmarks(*state_);
    // Copied out here because the state goes away with this object.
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
  // Clears to the panel colour, about (0.137, 0.027, 0.043), so areas not yet drawn match the
  // panels.
  const ImVec4 panel = to_imvec4(kPanelFill);
  o.clear_color = {panel.x, panel.y, panel.z, 1.0f};
  return o;
}

}  // namespace

void update_window_frame(AppState& state, platform::GuiContext& gui, bool quit_signalled) {
  if (!quit_signalled) {
    update_frame(state, gui);
    return;
  }
  CloseAskedGui asked(gui);
  update_frame(state, asked);
  // A frame that kept the window open puts the close off; the next frame asks again.
  if (!asked.kept_open()) gui.close();
}

int run_window_app() {
  int exit_code = 0;
  auto create_app = [&exit_code](std::shared_ptr<platform::GuiContext> gui) -> std::unique_ptr<platform::GuiApp> {
    // A quit signal wakes a window idle in its event wait.
    platform::set_quit_signal_waker([window = std::weak_ptr<platform::GuiContext>(gui)] {
      // The weak pointer keeps the waker from holding the window alive, and once the window is
      // gone the lock fails and nothing happens.
      if (auto g = window.lock()) g->request_repaint();
    });
    // The window pointer is moved only here, after the waker above has taken its weak reference.
    return std::make_unique<VadaApp>(init_app_state(std::move(gui)), exit_code);
  };
  auto result = platform::run_native(window_options(), create_app);
  // Removed as soon as the runner returns, whether it succeeded or not, so a later signal does not
  // call into a finished window.
  platform::set_quit_signal_waker(nullptr);
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    std::fflush(stderr);
    // A runner failure gives 1 whatever exit code the application had set.
    return 1;
  }
  return exit_code;
}

}  // namespace vv
