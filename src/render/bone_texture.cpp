/*
 * Stores a bone palette as a float texture, one matrix per row of four RGBA texels. The texture is
 * kept between calls and replaced only when it is too short.
 */
#include "src/render/bone_texture.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "src/render/gl_resources.h"

namespace vv {

void upload_bone_texture(BoneTexture& e, std::span<const Mat4> palette, std::vector<float>& staging) {
  const uint64_t rows = palette.size();
  if (rows == 0) return;
  // A first palette of 40 rows makes 64; a later one of 70 makes a new texture of 70.
  if (e.texture == 0 || e.rows < rows) {
    delete_texture(e.texture);
    GLuint name = 0;
    glGenTextures(1, &name);
    // delete_texture has already zeroed the name, so the next call tries again.
    if (name == 0) return;
    const uint64_t height = std::max(rows, BONE_TEXTURE_MIN_ROWS);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 4, static_cast<GLsizei>(height), 0, GL_RGBA, GL_FLOAT, nullptr);
    // Matrix values must be read exactly, without filtering between neighbouring bones.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    e.rows = height;
    e.texture = name;
  }
  flatten_bone_palette(palette, staging);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, e.texture);
  // Rows past the palette keep their earlier contents.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, static_cast<GLsizei>(rows), GL_RGBA, GL_FLOAT, staging.data());
}

}  // namespace vv
