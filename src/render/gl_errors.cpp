/*
 * Reads GL's error flags, either to drop them or to turn the first into a message.
 */
#include "src/render/gl_errors.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

namespace vv {
namespace {

// A lost context may keep answering; this many reads are enough for any real queue.
constexpr int kMaxErrorReads = 64;

}  // namespace

std::string_view gl_error_name(uint32_t code) {
  switch (code) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_CONTEXT_LOST: return "GL_CONTEXT_LOST";
    default: return "GL error";
  }
}

void discard_gl_errors() {
  // The count is tested first, so the loop ends even if errors keep coming.
  for (int i = 0; i < kMaxErrorReads && glGetError() != GL_NO_ERROR; ++i) {
  }
}

std::optional<std::string> take_gl_error(std::string_view phase) {
  const GLenum first = glGetError();
  if (first == GL_NO_ERROR) return std::nullopt;
  // Clears the rest, so that a later phase is not blamed for them.
  discard_gl_errors();
  // An invalid operation in phase "shadow" gives "OpenGL error GL_INVALID_OPERATION (0x0502) in
  // shadow".
  return fmt::format("OpenGL error {} (0x{:04X}) in {}", gl_error_name(first), first, phase);
}

}  // namespace vv
