#pragma once
// GL test kit: a hidden GLFW window whose OpenGL 3.3 core context is current on the calling
// thread, and an offscreen framebuffer (RGBA8 colour texture, 24-bit depth) to draw into and read
// back. Needs a display (run under xvfb-run); open() says why it could not make the context.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

namespace vv::glkit {

class HiddenGlWindow {
 public:
  // None, with the reason in `error`, when GLFW or the context cannot be made.
  static std::unique_ptr<HiddenGlWindow> open(std::string& error);
  ~HiddenGlWindow();
  HiddenGlWindow(const HiddenGlWindow&) = delete;
  HiddenGlWindow& operator=(const HiddenGlWindow&) = delete;

 private:
  explicit HiddenGlWindow(GLFWwindow* window) : window_(window) {}
  GLFWwindow* window_;
};

using Rgba = std::array<uint8_t, 4>;

class OffscreenTarget {
 public:
  OffscreenTarget(int width, int height);
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t framebuffer() const { return framebuffer_; }
  bool complete() const { return complete_; }
  void bind() const;
  // Fills colour with `color` and depth with 1 over the whole target.
  void clear(const Rgba& color) const;
  // The colour buffer, top row first.
  std::vector<Rgba> read() const;

 private:
  int width_, height_;
  uint32_t framebuffer_ = 0, color_ = 0, depth_ = 0;
  bool complete_ = false;
};

// Pixel (x, y) of a read-back image, y counted from the top.
inline const Rgba& pixel(const std::vector<Rgba>& image, int width, int x, int y) {
  return image[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

}  // namespace vv::glkit
