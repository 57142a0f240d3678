#pragma once
// The texture cache's requests and answers. Each key is asked for at most once while pending, and
// never again after a failure until failed_images is emptied. A feature lists the pictures it
// wants (PictureWant) and the window asks for them in its order.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/core/image_decode.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/ui/components/feature_ports.h"

namespace vv {

// A picture by what the catalog knows of it: a hero, an item or a rank badge.
struct HeroPicture {
  uint32_t hero_id = 0;
};
struct ItemPicture {
  uint32_t item_id = 0;
};
struct RankPicture {
  uint32_t tier = 0;
  uint32_t subrank = 0;
};
using PictureWant = std::variant<HeroPicture, ItemPicture, RankPicture>;

// A key in textures, pending_images or failed_images.
bool image_key_tracked(const TextureCache& images, std::string_view key);

// One DownloadImage request. Blank URL or tracked key: nothing. A URL that may not be fetched
// marks the key failed and sends nothing.
void request_image_download(const FeaturePorts& ports, const std::string& key, const std::string& url,
                            const platform::Environment& env = platform::process_environment());
void hero_image_texture(const FeaturePorts& ports, uint32_t hero_id,
                        const platform::Environment& env = platform::process_environment());
void item_image_texture(const FeaturePorts& ports, uint32_t item_id,
                        const platform::Environment& env = platform::process_environment());
void rank_badge_texture(const FeaturePorts& ports, uint32_t tier, uint32_t subrank,
                        const platform::Environment& env = platform::process_environment());
// Each want in order, through the three above.
void request_pictures(const FeaturePorts& ports, const std::vector<PictureWant>& wants,
                      const platform::Environment& env = platform::process_environment());

// The picture of an ImageReady answer: checks its size against the pixels and the limit, makes
// the texture, stores it under its key and releases the one it replaces. A picture that does
// not hold width × height × 4 bytes, or has a side of 0 or above `max_side`, is dropped and its
// key moved from pending to failed.
void store_decoded_image(TextureCache& images, platform::GuiContext& gui, DecodedImage image, uint32_t max_side);
// The key of a picture that could not be had: from pending to failed.
void mark_image_failed(TextureCache& images, const std::string& key);

}  // namespace vv
