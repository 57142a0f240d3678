#pragma once
// GL error reading: errors pending before the renderer runs are not its own and are dropped; the
// first error after one of its phases becomes the viewport's error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vv {

// "GL_INVALID_OPERATION" and the other names of glGetError's codes; "GL error" for others.
std::string_view gl_error_name(uint32_t code);
// Reads glGetError until it is clear.
void discard_gl_errors();
// Drains glGetError; the first code as "OpenGL error {name} (0x{:04X}) in {phase}", or none.
std::optional<std::string> take_gl_error(std::string_view phase);

}  // namespace vv
