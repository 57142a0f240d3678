/*
 * Gives tests a real OpenGL context without a visible window, and a framebuffer whose pixels they
 * can read back. The hidden window must be opened first, since it makes its context current and
 * the offscreen target's GL calls need one. Drawing then goes to the target, and reading returns
 * its pixels with the top row first. Targets have to be destroyed before the window, because their
 * destructor still makes GL calls.
 */
#include "tests/support/gl_kit/gl_kit.h"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace vv::glkit {
namespace {

std::string last_glfw_error;

void keep_glfw_error(int code, const char* description) {
  last_glfw_error = "GLFW error " + std::to_string(code) + ": " + (description ? description : "");
}

}  // namespace

// On failure returns null and puts the reason in error, with GLFW's latest message added. The
// callback is set before glfwInit so that a failure of glfwInit itself is caught too.
std::unique_ptr<HiddenGlWindow> HiddenGlWindow::open(std::string& error) {
  last_glfw_error.clear();
  glfwSetErrorCallback(keep_glfw_error);
  if (glfwInit() != GLFW_TRUE) {
    error = "glfwInit failed (no display?) " + last_glfw_error;
    return nullptr;
  }
  // Hints persist between windows, so they are reset before the ones needed here are set.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* w = glfwCreateWindow(64, 64, "gl test", nullptr, nullptr);
  if (!w) {
    error = "glfwCreateWindow failed for an OpenGL 3.3 core context " + last_glfw_error;
    // Undoes the successful glfwInit, since no object exists whose destructor would do it.
    glfwTerminate();
    return nullptr;
  }
  glfwMakeContextCurrent(w);
  return std::unique_ptr<HiddenGlWindow>(new HiddenGlWindow(w));
}

HiddenGlWindow::~HiddenGlWindow() {
  glfwDestroyWindow(window_);
  // This ends GLFW for the whole process, including any other window still open, so only one
  // HiddenGlWindow should live at a time.
  glfwTerminate();
}

OffscreenTarget::OffscreenTarget(int width, int height) : width_(width), height_(height) {
  glGenFramebuffers(1, &framebuffer_);
  glGenTextures(1, &color_);
  glGenRenderbuffers(1, &depth_);
  glBindTexture(GL_TEXTURE_2D, color_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The texture has a single level, and the default minifying filter expects mipmaps; without this
  // it would be incomplete when sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

OffscreenTarget::~OffscreenTarget() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer_);
  glDeleteTextures(1, &color_);
  glDeleteRenderbuffers(1, &depth_);
}

void OffscreenTarget::bind() const { glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_); }

// glClear obeys the scissor test and the write masks, so whatever a test left set is reset first;
// otherwise part of the target could keep old pixels. The reset state stays in force afterwards.
void OffscreenTarget::clear(const Rgba& c) const {
  bind();
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::vector<Rgba> OffscreenTarget::read() const {
  std::vector<Rgba> bottom_up(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  bind();
  // With a pixel pack buffer bound, glReadPixels would take the pointer as an offset into that
  // buffer and leave the vector unfilled.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  std::vector<Rgba> out(bottom_up.size());
  // OpenGL returns the bottom row first. With a height of 4, output row 0 is taken from row 3 and
  // row 3 from row 0.
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      out[static_cast<size_t>(y) * width_ + x] = bottom_up[static_cast<size_t>(height_ - 1 - y) * width_ + x];
  return out;
}

}  // namespace vv::glkit
