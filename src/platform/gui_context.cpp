/*
 * Keeps the fake's texture records: live handles by name, ids counting up from 1, and a log of
 * releases.
 */
#include "src/platform/gui_context.h"

namespace vv::platform {

Result<TextureHandle> FakeGuiContext::create_texture(std::string_view name, const RgbaImage& image) {
  if (fail_textures) return fail("texture creation refused");
  // Widened before multiplying; a 2 × 3 image must bring exactly 24 bytes.
  if (image.rgba.size() != size_t{image.width} * image.height * 4) return fail("bad image size");
  TextureHandle h{next_id_++, image.width, image.height};
  textures[std::string(name)] = h;
  return h;
}

void FakeGuiContext::release_texture(TextureHandle texture) {
  released.push_back(texture);
  for (auto it = textures.begin(); it != textures.end(); ++it) {
    if (it->second == texture) {
      textures.erase(it);
      break;
    }
  }
}

}  // namespace vv::platform
