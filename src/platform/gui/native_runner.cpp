// Sections:
//   GLFW errors and frame pacing
//   The GUI context
//   Input seen
//   Monitors and point scale
//   The run loop

#include "src/platform/gui/native_runner.h"

#define GLFW_INCLUDE_NONE
#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <tuple>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "src/platform/gui/frame_schedule.h"
#include "src/platform/gui/quick_click.h"
#include "src/platform/gui/typed_text.h"

namespace vv::platform {

// ---- GLFW errors and frame pacing ----

namespace {

// Holds the latest error only; each new one replaces the text until take_glfw_error empties it.
std::string g_last_glfw_error;

void on_glfw_error(int code, const char* description) {
  g_last_glfw_error = description ? std::string(description) : "GLFW error " + std::to_string(code);
}

std::string take_glfw_error(std::string_view fallback) {
  std::string e = g_last_glfw_error.empty() ? std::string(fallback) : g_last_glfw_error;
  // Cleared so that a later failure without a text of its own does not report this one again.
  g_last_glfw_error.clear();
  return e;
}

// Shortest gap between two frames drawn back to back (vsync does this on real displays,
// not under a virtual frame buffer).
constexpr auto kMinFrameGap = std::chrono::microseconds(1'000'000 / 60);
// Longest sleep of the event wait; a frame is drawn only when something asked for one.
constexpr double kIdleWaitSeconds = 0.5;

// ---- The GUI context ----

class GlfwGuiContext final : public GuiContext {
 public:
  explicit GlfwGuiContext(GLFWwindow* window) : window_(window) {}

  // May be called from other threads. The flag is set before the empty event is posted, so the
  // loop finds it when it wakes. The mutex keeps the post from overlapping mark_dead, after which
  // GLFW is shut down and must not be called.
  void request_repaint() override {
    repaint_pending_.store(true);
    std::lock_guard lock(alive_mutex_);
    if (alive_) glfwPostEmptyEvent();
  }
  void request_repaint_after(std::chrono::milliseconds delay) override {
    const auto due = std::chrono::steady_clock::now() + delay;
    // Only the earliest time is kept: after a request for 500 ms, one for 100 ms replaces it, and
    // a further one for 300 ms changes nothing.
    if (!repaint_due_ || due < *repaint_due_) repaint_due_ = due;
  }
  void request_screenshot() override { screenshot_wanted_ = true; }
  const std::vector<RgbaImage>& screenshot_events() const override { return frame_screenshots_; }
  void close() override { close_ = true; }
  bool close_requested() const override { return close_asked_; }
  void keep_open() override { keep_open_ = true; }
  bool has_focus() const override { return glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0; }
  float frame_time() const override { return ImGui::GetIO().DeltaTime; }
  uint32_t max_texture_side() const override {
    // Asked of OpenGL once and cached; 0 marks "not asked yet". The first call needs the GL
    // context current.
    if (max_side_ == 0) {
      GLint side = 0;
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
      max_side_ = side > 0 ? static_cast<uint32_t>(side) : 2048;
    }
    return max_side_;
  }
  float pixels_per_point() const override {
    float sx = 1.0f, sy = 1.0f;
    glfwGetWindowContentScale(window_, &sx, &sy);
    // Only the horizontal scale is used, as in window_content_scale, so the app and the runner
    // agree on one factor.
    return content_scale_of(sx);
  }

  Result<TextureHandle> create_texture(std::string_view name, const RgbaImage& image) override {
    // glTexImage2D reads width * height * 4 bytes from the pointer without knowing the buffer's
    // length, so the size must match exactly. The product is computed in size_t to avoid 32-bit
    // overflow.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t{image.width} * image.height * 4)
      return fail(fmt_size_error(name));
    // The current binding is put back at the end, so a texture made in the middle of other GL work
    // does not disturb it.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return fail("glGenTextures failed");
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The pixel store settings are global to the context and may have been changed elsewhere;
    // these values describe rows packed without gaps.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return TextureHandle{id, image.width, image.height};
  }
  void release_texture(TextureHandle texture) override {
    if (!texture.valid()) return;
    GLuint id = static_cast<GLuint>(texture.id);
    glDeleteTextures(1, &id);
  }

  void set_clipboard_text(std::string_view text) override {
    // GLFW needs a terminated string, which a string_view does not promise.
    std::string s(text);
    glfwSetClipboardString(window_, s.c_str());
  }
  std::string clipboard_text() const override {
    const char* s = glfwGetClipboardString(window_);
    // GLFW gives null when the clipboard is empty or holds something other than text.
    return s ? std::string(s) : std::string();
  }
  void request_crosshair_cursor() override { crosshair_wanted_ = true; }

  // After the ImGui back end set its cursor for the frame: the crosshair asked for by the
  // previous frame, if any.
  void apply_cursor() {
    if (!crosshair_wanted_) return;
    // The wish lasts for one frame, so the app has to repeat it in each frame that should show the
    // crosshair.
    crosshair_wanted_ = false;
    if (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) return;
    if (!crosshair_) crosshair_ = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
    if (crosshair_) glfwSetCursor(window_, crosshair_);
  }

  // Runner side.
  bool take_repaint() {
    if (repaint_due_ && std::chrono::steady_clock::now() >= *repaint_due_) {
      repaint_due_.reset();
      // One frame serves both kinds of request, so an immediate one pending at this moment is
      // taken along with the delayed one.
      repaint_pending_.store(false);
      return true;
    }
    return repaint_pending_.exchange(false);
  }
  // Seconds to sleep at most before a delayed repaint falls due.
  double idle_wait(double longest) const {
    if (!repaint_due_) return longest;
    const double left = std::chrono::duration<double>(*repaint_due_ - std::chrono::steady_clock::now()).count();
    // An overdue repaint gives a negative remainder, raised to 0 so the wait returns at once.
    return std::max(0.0, std::min(longest, left));
  }
  void begin_frame(bool close_asked) {
    close_asked_ = close_asked;
    keep_open_ = false;
    // A picture captured at the end of one frame is visible to the app during the next frame only;
    // the move then makes room for new ones.
    frame_screenshots_ = std::move(next_screenshots_);
    next_screenshots_.clear();
  }
  // After rendering, before the swap: reads the back buffer when a screenshot was asked for.
  bool capture_if_wanted(int width, int height) {
    // With an empty frame buffer, as for a minimised window, the request stays set and is met by a
    // later frame that has pixels.
    if (!screenshot_wanted_ || width <= 0 || height <= 0) return false;
    screenshot_wanted_ = false;
    RgbaImage img;
    img.width = static_cast<uint32_t>(width);
    img.height = static_cast<uint32_t>(height);
    std::vector<uint8_t> bottom_up(size_t{img.width} * img.height * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    img.rgba.resize(bottom_up.size());
    const size_t row = size_t{img.width} * 4;
    // OpenGL delivers the bottom row first, so rows are copied in reverse: with a height of 3,
    // output row 0 comes from row 2.
    for (uint32_t y = 0; y < img.height; ++y)
      std::copy_n(bottom_up.data() + (img.height - 1 - y) * row, row, img.rgba.data() + y * row);
    // The window is opaque; the frame buffer's alpha channel is not part of the picture.
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    next_screenshots_.push_back(std::move(img));
    return true;
  }
  bool close_wanted() const { return close_; }
  // The close asked in this frame was turned down.
  bool kept_open() const { return keep_open_; }
  // Waits for a post in progress to finish. Threads that still hold the context can call
  // request_repaint afterwards, and it then only sets the flag.
  void mark_dead() {
    std::lock_guard lock(alive_mutex_);
    alive_ = false;
  }

 private:
  static std::string fmt_size_error(std::string_view name) {
    return "bad image size for texture " + std::string(name);
  }

  GLFWwindow* window_;
  std::atomic<bool> repaint_pending_{false};
  std::optional<std::chrono::steady_clock::time_point> repaint_due_;  // UI thread only
  std::mutex alive_mutex_;
  bool alive_ = true;
  bool screenshot_wanted_ = false;
  std::vector<RgbaImage> frame_screenshots_;
  std::vector<RgbaImage> next_screenshots_;
  bool close_ = false;
  bool close_asked_ = false;
  bool keep_open_ = false;
  mutable uint32_t max_side_ = 0;
  bool crosshair_wanted_ = false;
  GLFWcursor* crosshair_ = nullptr;  // freed by glfwTerminate
};

// ---- Input seen ----

// Input seen since the last frame; set by callbacks that ImGui's back end chains to.
std::atomic<bool> g_input_seen{false};

void mark_input() { g_input_seen.store(true); }
void on_cursor_pos(GLFWwindow*, double, double) { mark_input(); }
void on_mouse_button(GLFWwindow*, int, int, int) { mark_input(); }
void on_scroll(GLFWwindow*, double, double) { mark_input(); }
void on_key(GLFWwindow*, int, int, int, int) { mark_input(); }
void on_char(GLFWwindow*, unsigned int) { mark_input(); }
void on_focus(GLFWwindow*, int) { mark_input(); }
void on_cursor_enter(GLFWwindow*, int) { mark_input(); }
void on_resize(GLFWwindow*, int, int) { mark_input(); }
// Changes to the window itself count as input too, so a resized or uncovered window is redrawn
// without the app asking.
void on_refresh(GLFWwindow*) { mark_input(); }
void on_close(GLFWwindow*) { mark_input(); }
void on_content_scale(GLFWwindow*, float, float) { mark_input(); }

// ---- Monitors and point scale ----

std::vector<std::pair<int, int>> monitor_areas() {
  std::vector<std::pair<int, int>> out;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetMonitorWorkarea(monitors[i], &x, &y, &w, &h);
    // When no usable work area is reported, the size of the current video mode stands in; a
    // monitor with neither is left out.
    if (w <= 0 || h <= 0) {
      if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) {
        w = mode->width;
        h = mode->height;
      }
    }
    if (w > 0 && h > 0) out.emplace_back(w, h);
  }
  return out;
}

float window_content_scale(GLFWwindow* window) {
  float sx = 1.0f, sy = 1.0f;
  glfwGetWindowContentScale(window, &sx, &sy);
  return content_scale_of(sx);
}

// The product of the two fields, the frame buffer's size in pixels, stays the same: 1920x1080 at
// scale 1.5 becomes 1280x720 points with a frame buffer scale of 1.5. It must follow the GLFW back
// end's new frame, which writes both fields afresh; otherwise the division would add up from frame
// to frame.
void apply_points(const PointScale& points, ImGuiIO& io) {
  io.DisplaySize = ImVec2(io.DisplaySize.x / points.scale, io.DisplaySize.y / points.scale);
  io.DisplayFramebufferScale =
      ImVec2(io.DisplayFramebufferScale.x * points.scale, io.DisplayFramebufferScale.y * points.scale);
}

}  // namespace

float content_scale_of(float reported) {
  if (!std::isfinite(reported) || reported <= 0.0f) return 1.0f;
  return std::clamp(reported, 0.5f, 4.0f);
}

// The back end queues mouse positions in pixels while the display size is in points. Each queued
// position must be divided exactly once, so converted_ remembers how many events at the front are
// already done.
void PointScale::to_points() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return;
  ImVector<ImGuiInputEvent>& queue = g->InputEventsQueue;
  for (int i = std::min(converted_, queue.Size); i < queue.Size; ++i) {
    ImGuiInputEvent& e = queue[i];
    // -FLT_MAX is ImGui's mark for "no mouse position" and must stay exact, so it is not scaled.
    if (e.Type != ImGuiInputEventType_MousePos || e.MousePos.PosX == -FLT_MAX) continue;
    e.MousePos.PosX /= scale;
    e.MousePos.PosY /= scale;
  }
  converted_ = queue.Size;
}

// NewFrame takes the events it applied off the queue, and those left are already in points. If 5
// were converted and 3 applied, converted_ becomes 2, and the next to_points starts at the first
// new event.
void PointScale::frame_begun() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  converted_ = g ? g->InputEventsQueue.Size : 0;
}

int queued_input_events() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  return g ? g->InputEventsQueue.Size + held_back_input_events() : 0;
}

std::pair<int, int> fit_to_largest_monitor(int width, int height, const std::vector<std::pair<int, int>>& monitors) {
  if (monitors.empty()) return {width, height};
  auto largest = *std::max_element(monitors.begin(), monitors.end(), [](const auto& a, const auto& b) {
    // Areas are compared in 64 bits, so large monitor sizes cannot overflow an int.
    return int64_t{a.first} * a.second < int64_t{b.first} * b.second;
  });
  // Each side is limited by itself, so the proportions may change: 4000x1000 on a 3840x2160
  // monitor becomes 3840x1000.
  return {std::min(width, largest.first), std::min(height, largest.second)};
}

// ---- The run loop ----

Status run_native(const NativeOptions& options, const AppFactory& factory) {
  // Installed before glfwInit, which GLFW allows, so the reason for a failed start is caught.
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return fail(take_glfw_error("GLFW could not be initialised"));

  // OpenGL 3.3 core is what the "#version 330 core" shaders given to the ImGui back end need.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DEPTH_BITS, options.depth_bits);
  glfwWindowHint(GLFW_STENCIL_BITS, options.stencil_bits);
  glfwWindowHint(GLFW_SAMPLES, options.samples);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, GLFW_TRUE);
  if (!options.window_class.empty()) {
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.window_class.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.window_class.c_str());
  }

  int width = options.width, height = options.height;
  // Sizes are in points: the monitor's content scale makes them pixels.
  float start_scale = 1.0f;
  if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) {
    float sx = 1.0f, sy = 1.0f;
    glfwGetMonitorContentScale(primary, &sx, &sy);
    start_scale = content_scale_of(sx);
  }
  std::tie(width, height) = fit_to_largest_monitor(static_cast<int>(std::lround(options.width * start_scale)),
                                                   static_cast<int>(std::lround(options.height * start_scale)),
                                                   monitor_areas());
  GLFWwindow* window = glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr);
  if (!window) {
    // Taken before glfwTerminate, so an error raised while shutting down cannot replace the
    // reason.
    std::string e = take_glfw_error("the window could not be created");
    glfwTerminate();
    return fail(e);
  }
  const auto set_size_limits = [&](float scale) {
    glfwSetWindowSizeLimits(window, static_cast<int>(std::lround(options.min_width * scale)),
                            static_cast<int>(std::lround(options.min_height * scale)), GLFW_DONT_CARE, GLFW_DONT_CARE);
  };
  set_size_limits(start_scale);
  if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
    GLFWimage image{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                    const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(window, 1, &image);
  }
  // The swap interval and all GL calls below act on the current context, so this has to come
  // first.
  glfwMakeContextCurrent(window);
  glfwSwapInterval(options.vsync ? 1 : 0);

  // Ours first: ImGui's back end calls the callbacks it finds installed.
  glfwSetCursorPosCallback(window, on_cursor_pos);
  glfwSetMouseButtonCallback(window, on_mouse_button);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetCursorEnterCallback(window, on_cursor_enter);
  glfwSetFramebufferSizeCallback(window, on_resize);
  glfwSetWindowRefreshCallback(window, on_refresh);
  glfwSetWindowCloseCallback(window, on_close);
  glfwSetWindowContentScaleCallback(window, on_content_scale);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no saved window geometry or UI memory
  io.LogFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");

  auto gui = std::make_shared<GlfwGuiContext>(window);
  // The app is built once the GL context and both back ends exist, so it can create textures in
  // its constructor.
  std::unique_ptr<GuiApp> app = factory(gui);

  using clock = std::chrono::steady_clock;
  // Set one gap back so the first frame is not held up.
  auto last_frame = clock::now() - kMinFrameGap;
  FrameSchedule schedule;
  PointScale points;
  points.scale = window_content_scale(window);
  for (;;) {
    // When a scheduled frame is due, take_repaint is not called, and a repaint request stays
    // pending for a later pass.
    bool want = schedule.frame_due() || gui->take_repaint();
    if (want) {
      // If 5 ms have passed since the last frame, about 11.7 ms are left to wait; events are
      // handled meanwhile.
      auto gap = kMinFrameGap - (clock::now() - last_frame);
      if (gap > clock::duration::zero())
        glfwWaitEventsTimeout(std::chrono::duration<double>(gap).count());
      else
        glfwPollEvents();
    } else {
      glfwWaitEventsTimeout(gui->idle_wait(kIdleWaitSeconds));
      // The input flag is only read here; both branches clear it below, where it also schedules
      // the settling frame.
      want = g_input_seen.load() || gui->take_repaint() || glfwWindowShouldClose(window);
      if (!want) continue;
    }
    if (g_input_seen.exchange(false)) schedule.want_frames();

    const bool close_asked = glfwWindowShouldClose(window) != 0;
    gui->begin_frame(close_asked);
    last_frame = clock::now();

    // The monitor's content scale, read each frame: a window moved to another monitor follows it.
    if (const float scale = window_content_scale(window); scale != points.scale) {
      points.scale = scale;
      // The minimum size is given in points, so its pixel limits have to be worked out again for
      // the new scale.
      set_size_limits(scale);
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // Sizes and mouse positions must be in points before ImGui::NewFrame reads them, and the back
    // end has only now supplied them in pixels.
    apply_points(points, ImGui::GetIO());
    points.to_points();
    gui->apply_cursor();
    merge_typed_text();
    hold_quick_click();
    ImGui::NewFrame();
    release_quick_click();
    typed_frame_begun();
    points.frame_begun();
    app->update(*gui);
    ImGui::Render();

    int fb_w = 0, fb_h = 0;
    // The viewport needs pixels, so the size is asked of GLFW instead of taken from the display
    // size, which is in points by now.
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(options.clear_color[0], options.clear_color[1], options.clear_color[2], options.clear_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Asks for more frames because the app sees the picture only after the next begin_frame;
    // without them an idle window would deliver it late.
    if (gui->capture_if_wanted(fb_w, fb_h)) schedule.want_frames();
    glfwSwapBuffers(window);
    schedule.frame_drawn(queued_input_events());

    // The app had this frame to call keep_open. GLFW's close flag stays set until cleared, so
    // leaving it would ask again in each following frame.
    if (close_asked && gui->kept_open()) glfwSetWindowShouldClose(window, GLFW_FALSE);
    else if (close_asked) break;
    // A close the app itself called for ends the loop even if it also called keep_open.
    if (gui->close_wanted()) break;
  }

  app->on_exit();
  // The app goes while the GL context is still current, so its destructor can release textures.
  // The back ends then shut down before the ImGui context and the window they use are destroyed,
  // and glfwTerminate comes last.
  app.reset();
  gui->mark_dead();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return {};
}

}  // namespace vv::platform
