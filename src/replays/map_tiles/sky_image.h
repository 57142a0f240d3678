#pragma once
// The atlas's sky picture: a JPEG of at most 1024 x 512 taken from the skybox previews the
// studio's scene export leaves in the data folder, or else from the world export's own skybox
// textures.
//
// Sources, in order; the first that encodes wins:
//  1. data/studio/maps/skyboxes: the three named previews (kSkyPreviewNames), in that order;
//  2. every entry of that folder whose extension is "png" in any letter case;
//  3. every entry of gltf_dir/materials/skybox whose extension is "png" or "jpg" ("jpeg" is not
//     taken), any letter case, that no symbolic link leads out of gltf_dir (join_inside).
// Folder listings are taken in file-name order, so the choice does not depend on the file
// system. The extension is what follows a name's last "."; a name whose only "." is its first
// byte has none. Nothing here fails: an unreadable or undecodable file moves on to the next.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vv::map_tiles {

inline constexpr std::array<std::string_view, 3> kSkyPreviewNames{
    "dl_midtown_dusk_03_exr_903c7234_preview.png", "new_york_sunset_exr_539e4f04_preview.png",
    "dl_midtown_halloween_01_exr_527321cd_preview.png"};
inline constexpr uint32_t kSkyMaxWidth = 1024, kSkyMaxHeight = 512;
inline constexpr int kSkyJpegQuality = 88;

// Decoded by its own signature; wider than 1024 or taller than 512 is resized to exactly
// 1024 x 512 (triangle filter, aspect not kept); alpha dropped; JPEG of quality 88. None when
// it does not decode or encode.
std::optional<std::vector<uint8_t>> encode_sky_image(std::span<const uint8_t> bytes);

std::optional<std::vector<uint8_t>> load_sky_preview(const std::filesystem::path& data_dir,
                                                     const std::filesystem::path& gltf_dir);

}  // namespace vv::map_tiles
