#pragma once
// The replays view's pictures: each request is served by the first source that yields an
// image: the game's texture from the PNG cache (path from the asset index or derived from the
// image URL), the same texture freshly extracted from the archive, a download of the image
// URL, and for the map picture the drawn placeholder. Never fails as a whole: what no source
// serves stays empty.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/api/api_context.h"
#include "src/core/image_decode.h"
#include "src/replays/vpk_assets/asset_context.h"
#include "src/replays/vpk_assets/image_request.h"

namespace vv {

inline constexpr std::string_view kMinimapBaseVtexPath = "panorama/images/minimap/base/minimap_midtown_mid_psd.vtex_c";
inline constexpr size_t kImageDownloadGroup = 4;

// The texture entry the index gives a request, or the first listed candidate of its URL; the
// fixed entry for the map unless the index's list lacks it. None also for an entry that fails
// vpk_entry_path_allowed.
std::optional<std::string> resolve_image_vtex_path(const ReplayImageRequest& request, const VpkAssetIndex* index);

// One entry per request, in order; an entry's key is its request's key.
asio::awaitable<std::vector<std::optional<DecodedImage>>> load_vpk_ui_images(std::vector<ReplayImageRequest> requests,
                                                                             VpkAssetContext& ctx, ApiContext& client);

}  // namespace vv
