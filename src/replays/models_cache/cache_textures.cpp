#include "src/replays/models_cache/cache_textures.h"

#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <string>

#include "src/core/image_decode.h"
#include "src/core/io_error.h"

namespace vv {
namespace {

void append_to_vector(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

bool has_translucent_pixel(const platform::RgbaImage& image, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i)
    if (image.rgba[i * 4 + 3] <= kCacheTextureAlphaLimit) return true;
  return false;
}

ModelTexture decode_blob(std::span<const std::byte> blob) {
  auto decoded = decode_image_bytes({reinterpret_cast<const uint8_t*>(blob.data()), blob.size()});
  if (!decoded) return nullptr;
  return std::make_shared<const platform::RgbaImage>(
      platform::RgbaImage{decoded->width, decoded->height, std::move(decoded->rgba)});
}

}  // namespace

std::vector<uint8_t> encode_cache_texture(const platform::RgbaImage& image, bool keep_alpha) {
  std::vector<uint8_t> out;
  const uint64_t pixels = uint64_t{image.width} * image.height;
  if (image.rgba.size() < pixels * 4) return out;
  if (image.width > INT_MAX / 4 || image.height > INT_MAX) return out;
  const int w = static_cast<int>(image.width);
  const int h = static_cast<int>(image.height);
  if (keep_alpha && has_translucent_pixel(image, static_cast<size_t>(pixels))) {
    stbi_write_png_to_func(append_to_vector, &out, w, h, 4, image.rgba.data(), w * 4);
    return out;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(pixels) * 3);
  for (size_t i = 0; i < pixels; ++i) std::copy_n(image.rgba.data() + i * 4, 3, rgb.data() + i * 3);
  stbi_write_jpg_to_func(append_to_vector, &out, w, h, 3, rgb.data(), kCacheTextureJpegQuality);
  return out;
}

int32_t CacheTextureWriter::index_of(const ModelTexture& texture, bool keep_alpha) {
  if (!texture) return -1;
  const std::pair<const platform::RgbaImage*, bool> key{texture.get(), keep_alpha};
  const auto it = std::find(keys_.begin(), keys_.end(), key);
  if (it != keys_.end()) return static_cast<int32_t>(it - keys_.begin());
  keys_.push_back(key);
  blobs_.push_back(encode_cache_texture(*texture, keep_alpha));
  return static_cast<int32_t>(blobs_.size() - 1);
}

void CacheTextureWriter::write(BufferedSink& sink) const {
  sink.put(static_cast<uint32_t>(blobs_.size()));
  for (const auto& blob : blobs_) {
    sink.put(static_cast<uint32_t>(blob.size()));
    sink.append(blob.data(), blob.size());
  }
}

size_t CacheTextureWriter::largest_blob() const {
  size_t most = 0;
  for (const auto& blob : blobs_) most = std::max(most, blob.size());
  return most;
}

Result<CacheTextureTable> CacheTextureTable::read(BinaryReader& reader) {
  const auto count = reader.count(std::numeric_limits<uint32_t>::max(), 4);
  if (!count) return fail(std::string(kShortRead));
  CacheTextureTable table;
  table.blobs_.reserve(*count);
  for (uint32_t i = 0; i < *count; ++i) {
    const auto length = reader.u32();
    if (!length) return fail(std::string(kShortRead));
    const auto blob = reader.bytes(*length);
    if (!blob) return fail(std::string(kShortRead));
    table.blobs_.push_back(*blob);
  }
  table.decoded_.resize(table.blobs_.size());
  return table;
}

ModelTexture CacheTextureTable::texture(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= blobs_.size()) return nullptr;
  auto& slot = decoded_[static_cast<size_t>(index)];
  if (!slot) slot = decode_blob(blobs_[static_cast<size_t>(index)]);
  return *slot;
}

}  // namespace vv
