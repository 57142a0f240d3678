/*
 * Encodes model images into a length-prefixed table and turns entries back into pixels on demand.
 * When writing, index_of encodes on first sight and appends to keys_ and blobs_ together, so a
 * position found in keys_ is the table index of the blob, and write emits the blobs in that order.
 * When reading, read only slices the input and charges the budget, and texture fills decoded_ slot
 * by slot.
 */
#include "src/replays/models_cache/cache_textures.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <string>

#include "src/core/image_decode.h"
#include "src/core/image_encode.h"
#include "src/core/io_error.h"

namespace vv {
namespace {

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
  const uint64_t pixels = uint64_t{image.width} * image.height;
  if (image.rgba.size() < pixels * 4) return {};
  if (keep_alpha && has_translucent_pixel(image, static_cast<size_t>(pixels)))
    return encode_png_rgba(image.width, image.height, image.rgba);
  return encode_jpeg_rgb(image.width, image.height, rgba_to_rgb(image.rgba), kCacheTextureJpegQuality);
}

int32_t CacheTextureWriter::index_of(const ModelTexture& texture, bool keep_alpha) {
  if (!texture) return -1;
  // Identity is the buffer's address, not its pixels: equal images in two buffers get two entries,
  // and a buffer freed early could pass its address, and so its old index, to another image.
  const std::pair<const platform::RgbaImage*, bool> key{texture.get(), keep_alpha};
  const auto it = std::find(keys_.begin(), keys_.end(), key);
  if (it != keys_.end()) return static_cast<int32_t>(it - keys_.begin());
  keys_.push_back(key);
  // An image that encodes to nothing still takes an entry, of length 0, which keeps keys_ and
  // blobs_ equally long.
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

Result<CacheTextureTable> CacheTextureTable::read(BinaryReader& reader, uint64_t image_budget) {
  const auto count = reader.count(std::numeric_limits<uint32_t>::max(), 4);
  if (!count) return fail(std::string(kShortRead));
  CacheTextureTable table;
  table.blobs_.reserve(*count);
  ImageDecodeBudget budget(image_budget);
  for (uint32_t i = 0; i < *count; ++i) {
    const auto length = reader.u32();
    if (!length) return fail(std::string(kShortRead));
    const auto blob = reader.bytes(*length);
    if (!blob) return fail(std::string(kShortRead));
    if (auto ok = budget.charge({reinterpret_cast<const uint8_t*>(blob->data()), blob->size()}); !ok)
      return fail(ok.error());
    table.blobs_.push_back(*blob);
  }
  table.decoded_.resize(table.blobs_.size());
  return table;
}

ModelTexture CacheTextureTable::texture(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= blobs_.size()) return nullptr;
  auto& slot = decoded_[static_cast<size_t>(index)];
  // The optional marks that decoding was tried and the pointer inside holds the outcome, so a
  // failed decode is stored as null and not repeated. The slot is filled without a lock.
  if (!slot) slot = decode_blob(blobs_[static_cast<size_t>(index)]);
  return *slot;
}

}  // namespace vv
