#pragma once
// Turning a document's decoded images into shared 8-bit RGBA textures on a few scoped worker
// threads, each image no larger than its own limit.
//
//   std::vector<RigImage> images = ...;          // one per glTF image
//   std::vector<uint32_t> limits(images.size()); // 0: not needed
//   auto textures = scoped_parallel_map(images, limits);   // element i: image i's texture or none
//
// Workers take the images one at a time from a shared counter. An image in a format that is not
// converted, or whose pixels are fewer than its size needs, gives the 1 x 1 fallback texture
// (200, 200, 200, 255). A worker that throws makes the call throw once every worker has ended.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "src/platform/processors.h"
#include "src/replays/models_cache/model_materials.h"
#include "src/studio/rig/studio_records.h"

namespace vv {

// One image of a document: decoded pixels, or (when `encoded` is not empty) the encoded file
// bytes, which the worker decodes to RGBA first (an image that does not decode gives the
// fallback texture).
struct RigImage {
  GltfPixelFormat format = GltfPixelFormat::R8G8B8A8;
  std::vector<uint8_t> pixels;  // rows from the top, channels packed
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> encoded;
};

// One image converted to RGBA and shrunk (triangle filter) so that its longer side is at most
// `limit` (> 0); never enlarged.
using RigImageConvert = std::function<SharedTexture(const RigImage& image, uint32_t limit)>;
SharedTexture prepare_rig_texture(const RigImage& image, uint32_t limit);

// The 1 x 1 texture of images that cannot be converted.
SharedTexture rig_fallback_texture();

// Worker threads for `items` images: the processor count (4 when it is 0), at most 8, at most
// the items.
unsigned rig_thread_count(size_t items, unsigned processors);

// What the workers of one call share.
struct RigWork {
  std::span<const RigImage> images;
  std::span<const uint32_t> limits;
  size_t count = 0;
  std::atomic<size_t> next{0};
  struct Cell {
    std::mutex lock;
    SharedTexture texture;
  };
  std::vector<Cell> cells;
  RigImageConvert convert;
};

// The body of one worker: takes the next index until none is left, converting each image
// whose limit is not 0 into its cell.
void rig_worker_thread(RigWork& work);

// n = min(images, limits) results; no thread is started when n is 0.
std::vector<SharedTexture> scoped_parallel_map(std::span<const RigImage> images, std::span<const uint32_t> limits,
                                               unsigned processors = platform::allowed_processors(),
                                               RigImageConvert convert = prepare_rig_texture);

}  // namespace vv
