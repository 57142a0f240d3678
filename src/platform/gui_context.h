#pragma once
// The window's GUI context as the program sees it: repaint, screenshots, close, focus,
// timing, textures and the clipboard. The GLFW implementation lives in src/platform/gui;
// FakeGuiContext serves tests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv::platform {

// A texture of the GUI renderer. `id` is the renderer's texture name (0: none).
struct TextureHandle {
  uint64_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool valid() const { return id != 0; }
  bool operator==(const TextureHandle&) const = default;
};

// 8-bit RGBA, rows from the top, width × height × 4 bytes.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

class GuiContext {
 public:
  virtual ~GuiContext() = default;

  // Safe from any thread: asks for one more frame soon.
  virtual void request_repaint() = 0;
  // Asks for one frame once `delay` has passed (UI thread).
  virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;

  // Asks for a screenshot of the window; it arrives in a later frame's screenshot_events().
  virtual void request_screenshot() = 0;
  // The screenshots that arrived for this frame (the back buffer after rendering).
  virtual const std::vector<RgbaImage>& screenshot_events() const = 0;

  // Closes the window after this frame.
  virtual void close() = 0;
  // The user or the system asked the window to close.
  virtual bool close_requested() const = 0;
  // Turns down the close asked in this frame: the window stays open (UI thread).
  virtual void keep_open() {}

  virtual bool has_focus() const = 0;
  // Seconds since the previous frame.
  virtual float frame_time() const = 0;
  virtual float pixels_per_point() const = 0;
  // Largest texture side the renderer takes.
  virtual uint32_t max_texture_side() const = 0;

  // Linear filtering, clamped edges, no mipmaps.
  virtual Result<TextureHandle> create_texture(std::string_view name, const RgbaImage& image) = 0;
  virtual void release_texture(TextureHandle texture) = 0;

  virtual void set_clipboard_text(std::string_view text) = 0;
  virtual std::string clipboard_text() const = 0;

  // Shows the crosshair mouse cursor for this frame (the toolkit has no such shape).
  virtual void request_crosshair_cursor() = 0;
};

// Records what the program asked of the window; tests feed screenshots and flags.
class FakeGuiContext : public GuiContext {
 public:
  void request_repaint() override { repaint_requests.fetch_add(1); }
  void request_repaint_after(std::chrono::milliseconds delay) override { delayed_repaints.push_back(delay); }
  void request_screenshot() override { ++screenshot_requests; }
  const std::vector<RgbaImage>& screenshot_events() const override { return screenshots; }
  void close() override { closed = true; }
  bool close_requested() const override { return close_asked; }
  void keep_open() override { kept_open = true; }
  bool has_focus() const override { return focused; }
  float frame_time() const override { return dt; }
  float pixels_per_point() const override { return ppp; }
  uint32_t max_texture_side() const override { return max_side; }
  Result<TextureHandle> create_texture(std::string_view name, const RgbaImage& image) override;
  void release_texture(TextureHandle texture) override;
  void set_clipboard_text(std::string_view text) override { clipboard = std::string(text); }
  std::string clipboard_text() const override { return clipboard; }
  void request_crosshair_cursor() override { ++crosshair_requests; }

  std::atomic<int> repaint_requests{0};
  std::vector<std::chrono::milliseconds> delayed_repaints;
  int screenshot_requests = 0;
  std::vector<RgbaImage> screenshots;
  bool closed = false;
  bool close_asked = false;
  bool kept_open = false;
  bool focused = true;
  float dt = 1.0f / 60.0f;
  float ppp = 1.0f;
  uint32_t max_side = 16384;
  std::string clipboard;
  int crosshair_requests = 0;
  bool fail_textures = false;
  // Live textures by name.
  std::map<std::string, TextureHandle, std::less<>> textures;
  std::vector<TextureHandle> released;

 private:
  uint64_t next_id_ = 1;
};

}  // namespace vv::platform
