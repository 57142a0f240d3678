#pragma once
// Runs one native window with an OpenGL 3.3 core context and Dear ImGui, calling the
// application's frame hook until the window closes.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/core/result.h"
#include "src/platform/gui_context.h"

namespace vv::platform {

struct NativeOptions {
  std::string app_name;
  std::string title;
  std::string window_class;  // X11 WM_CLASS (instance and class); empty: the title
  int width = 0;  // initial inner size, reduced to fit the largest monitor
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::optional<RgbaImage> icon;
  int depth_bits = 24;
  int stencil_bits = 0;
  int samples = 0;
  bool vsync = true;
  std::array<float, 4> clear_color{0.0f, 0.0f, 0.0f, 1.0f};
};

class GuiApp {
 public:
  virtual ~GuiApp() = default;
  // Called once per frame between ImGui::NewFrame() and ImGui::Render().
  virtual void update(GuiContext& gui) = 0;
  // Called once when the window closes for good.
  virtual void on_exit() {}
};

// Gets the GUI context once the window, its GL context and ImGui are ready.
using AppFactory = std::function<std::unique_ptr<GuiApp>(std::shared_ptr<GuiContext> gui)>;

// The error text is the windowing system's description of the failure.
Status run_native(const NativeOptions& options, const AppFactory& factory);

// ImGui lays out in points, the window's pixels divided by the monitor's content scale (2 on
// a 200 % screen): every size and font follows the scale, and fonts are rasterised for the
// pixels. The pointer's positions come in pixels and are divided as they are queued.
struct PointScale {
  float scale = 1.0f;
  // Divides the pointer positions queued since the last call (or since the frame began).
  void to_points();
  // After ImGui::NewFrame: what is left queued was divided already.
  void frame_begun();

 private:
  int converted_ = 0;
};
// A content scale as the window system reports it, made usable (0.5 to 4; 1 for nonsense).
float content_scale_of(float reported);

// Clamps a wanted size to the largest of the given monitor areas (width, height pairs).
std::pair<int, int> fit_to_largest_monitor(int width, int height,
                                           const std::vector<std::pair<int, int>>& monitors);

}  // namespace vv::platform
