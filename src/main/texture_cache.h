#pragma once
// Which pictures are missing, and the backend requests for them. Each key is asked for at most
// once while pending, and never again after a failure until failed_images is emptied.
#include <cstdint>
#include <string>
#include <string_view>

#include "src/main/app_state.h"
#include "src/platform/environment.h"

namespace vv {

// A key in textures, pending_images or failed_images.
bool image_key_tracked(const AppState& state, std::string_view key);

// One DownloadImage request. Blank URL or tracked key: nothing. A URL that may not be fetched
// marks the key failed and sends nothing.
void request_image_download(AppState& state, const std::string& key, const std::string& url,
                            const platform::Environment& env = platform::process_environment());
void hero_image_texture(AppState& state, uint32_t hero_id,
                        const platform::Environment& env = platform::process_environment());
void item_image_texture(AppState& state, uint32_t item_id,
                        const platform::Environment& env = platform::process_environment());
void rank_badge_texture(AppState& state, uint32_t tier, uint32_t subrank,
                        const platform::Environment& env = platform::process_environment());
// Every picture the views may draw.
void request_missing_images(AppState& state, const platform::Environment& env = platform::process_environment());

// Steps of request_missing_images over the records of other views.
void request_replay_library_hero_images(AppState& state, const platform::Environment& env);
void request_post_match_roster_items(AppState& state, const platform::Environment& env);
void request_replay_image_batch(AppState& state);
void request_roster_stats_images(AppState& state, const platform::Environment& env);

// The picture of an ImageReady answer: checks its size against the pixels and the limit, makes
// the texture, stores it under its key and releases the one it replaces. A picture that does
// not hold width × height × 4 bytes, or has a side of 0 or above `max_side`, is dropped and its
// key moved from pending to failed.
void store_decoded_image(AppState& state, platform::GuiContext& gui, DecodedImage image, uint32_t max_side);
// The key of a picture that could not be had: from pending to failed.
void mark_image_failed(AppState& state, const std::string& key);

}  // namespace vv
