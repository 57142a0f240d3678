/*
 * Finds one sky picture on disk and turns it into a bounded JPEG. load_sky_preview walks its
 * sources from most to least preferred and returns at the first file that encode_file can read,
 * decode and encode. Each failure on the way is an empty optional, so a broken file only costs one
 * more attempt.
 */
#include "src/replays/map_tiles/sky_image.h"

#include <algorithm>
#include <string>

#include "src/core/atomic_file.h"
#include "src/core/image_decode.h"
#include "src/core/image_encode.h"
#include "src/core/text.h"
#include "src/gltf/gltf_uri.h"

namespace vv::map_tiles {
namespace {

std::optional<std::string_view> extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The folder's entries whose extension is one of `extensions` (ASCII case ignored), by name.
std::vector<std::filesystem::path> listed(const std::filesystem::path& dir,
                                          std::initializer_list<std::string_view> extensions) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  // Both the constructor and increment report through `ec` instead of throwing. A missing folder
  // therefore gives an empty list, and an error midway ends the walk with the entries gathered so
  // far.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto ext = extension_of(name);
    if (!ext) continue;
    const std::string lower = ascii_lower(*ext);
    if (std::find(extensions.begin(), extensions.end(), lower) != extensions.end()) out.push_back(it->path());
  }
  // Directory iteration has no specified order, so this sort is what keeps the choice repeatable.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return out;
}

std::optional<std::vector<uint8_t>> encode_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, kMaxStoredFileBytes);
  if (!bytes) return std::nullopt;
  return encode_sky_image(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_sky_image(std::span<const uint8_t> bytes) {
  auto image = decode_image_bytes(bytes);
  if (!image) return std::nullopt;
  uint32_t w = image->width, h = image->height;
  std::vector<uint8_t> rgba = std::move(image->rgba);
  // One side over its limit is enough to resize both: 2048 x 512 shrinks to 1024 x 512, while 900
  // x 600 becomes wider and lower.
  if (w > kSkyMaxWidth || h > kSkyMaxHeight) {
    rgba = resize_rgba(w, h, rgba, kSkyMaxWidth, kSkyMaxHeight, ResizeFilter::Triangle);
    w = kSkyMaxWidth;
    h = kSkyMaxHeight;
  }
  auto jpeg = encode_jpeg_rgb(w, h, rgba_to_rgb(rgba), kSkyJpegQuality);
  // The encoder signals failure by an empty buffer, which becomes none so that the caller tries
  // the next file.
  if (jpeg.empty()) return std::nullopt;
  return jpeg;
}

std::optional<std::vector<uint8_t>> load_sky_preview(const std::filesystem::path& data_dir,
                                                     const std::filesystem::path& gltf_dir) {
  const std::filesystem::path skyboxes = data_dir / "studio" / "maps" / "skyboxes";
  for (std::string_view name : kSkyPreviewNames)
    if (auto sky = encode_file(skyboxes / name)) return sky;
  for (const auto& path : listed(skyboxes, {"png"}))
    if (auto sky = encode_file(path)) return sky;
  for (const auto& path : listed(gltf_dir / "materials" / "skybox", {"png", "jpg"}))
    if (gltf::join_inside(gltf_dir, path.lexically_relative(gltf_dir).string()))  // no link out of the export
      if (auto sky = encode_file(path)) return sky;
  return std::nullopt;
}

}  // namespace vv::map_tiles
