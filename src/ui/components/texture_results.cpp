/*
 * Turns image results into changes of the texture cache: both kinds of decoded image take the same
 * storing path, while an unavailable one is marked by its key.
 */
#include "src/ui/components/texture_results.h"

#include <utility>

#include "src/ui/components/texture_requests.h"

namespace vv {

namespace {

// The image is handed over as an rvalue, so nothing may rely on the event's image afterwards.
FollowUps store_ready_image(TextureCache& images, platform::GuiContext& gui, DecodedImage& image) {
  store_decoded_image(images, gui, std::move(image), gui.max_texture_side());
  return {};
}

}  // namespace

FollowUps handle(TextureCache& images, platform::GuiContext& gui, backend_events::ImageReady& event) {
  return store_ready_image(images, gui, event.image);
}

FollowUps handle(TextureCache& images, platform::GuiContext& gui, asset_events::ImageReady& event) {
  return store_ready_image(images, gui, event.image);
}

FollowUps handle(TextureCache& images, platform::GuiContext&, asset_events::ImageUnavailable& event) {
  mark_image_failed(images, event.texture_key, event.host_failed);
  return {};
}

}  // namespace vv
