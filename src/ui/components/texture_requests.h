#pragma once
// The texture cache's requests and answers. Each key is asked for at most once while pending. A
// key that failed is asked again when failed_images is emptied, and, when it was asked for by
// address, on the one schedule of failed asks (re_ask_delay: 15 s after its first failure, then
// 30 s, 1 min, … up to 5 min between tries), and at once when another picture of the same host
// arrives. A feature lists the
// pictures it wants (PictureWant) and the window asks for them in its order. A picture whose own
// answer was wrong (an error status, a body cut short, bytes that are no picture) is not asked
// again by another one's arrival: only its schedule brings it back.
#include <chrono>
#include <cstdint>
#include <optional>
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
// The key of a picture that could not be had: from pending to failed (its retry scheduled by
// the next retry step). Only a picture whose host failed is asked again at once when another
// picture of that host arrives; one whose own answer was wrong waits for its turn.
void mark_image_failed(TextureCache& images, const std::string& key, bool host_failed = true);

struct ImageRetryStep {
  size_t asked = 0;  // failed pictures asked again now
  std::optional<std::chrono::steady_clock::time_point> next_due;  // when the next one is due
};
// Schedules the failed pictures that have no time yet and asks again, by their address, those
// whose time has come.
ImageRetryStep retry_failed_images(const FeaturePorts& ports, std::chrono::steady_clock::time_point now,
                                   const platform::Environment& env = platform::process_environment());

}  // namespace vv
