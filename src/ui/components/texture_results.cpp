#include "src/ui/components/texture_results.h"

#include <utility>

#include "src/ui/components/texture_requests.h"

namespace vv {

FollowUps handle(TextureCache& images, platform::GuiContext& gui, backend_events::ImageReady& event) {
  store_decoded_image(images, gui, std::move(event.image), gui.max_texture_side());
  return {};
}

FollowUps handle(TextureCache& images, platform::GuiContext& gui, asset_events::ImageReady& event) {
  store_decoded_image(images, gui, std::move(event.image), gui.max_texture_side());
  return {};
}

FollowUps handle(TextureCache& images, platform::GuiContext&, asset_events::ImageUnavailable& event) {
  mark_image_failed(images, event.texture_key);
  return {};
}

}  // namespace vv
