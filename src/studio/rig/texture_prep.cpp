/*
 * Converts a batch of images into shared RGBA textures on a few threads. scoped_parallel_map fills
 * one RigWork, starts the workers, joins them and collects the cells in input order. Each worker
 * claims indices from the atomic counter and runs the convert function, by default
 * prepare_rig_texture, which decodes or repacks the pixels and hands them to shrink. Images that
 * cannot be converted end as the fallback texture, while exceptions are kept per thread and
 * rethrown after the join.
 */
#include "src/studio/rig/texture_prep.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "src/core/image_decode.h"
#include "src/core/image_encode.h"

namespace vv {
namespace {

SharedTexture shrink(uint32_t width, uint32_t height, std::vector<uint8_t> rgba, uint32_t limit) {
  if (const auto size = shrunk_size(width, height, limit)) {
    auto small = resize_rgba(width, height, rgba, (*size)[0], (*size)[1], ResizeFilter::Triangle);
    if (small.empty()) return rig_fallback_texture();
    return std::make_shared<const platform::RgbaImage>(platform::RgbaImage{(*size)[0], (*size)[1], std::move(small)});
  }
  return std::make_shared<const platform::RgbaImage>(platform::RgbaImage{width, height, std::move(rgba)});
}

}  // namespace

SharedTexture rig_fallback_texture() {
  return std::make_shared<const platform::RgbaImage>(platform::RgbaImage{1, 1, {200, 200, 200, 255}});
}

SharedTexture prepare_rig_texture(const RigImage& image, uint32_t limit) {
  if (!image.encoded.empty()) {
    auto decoded = decode_image_bytes(image.encoded);
    if (!decoded) return rig_fallback_texture();
    return shrink(decoded->width, decoded->height, std::move(decoded->rgba), limit);
  }
  if (image.format == GltfPixelFormat::Other) return rig_fallback_texture();
  std::vector<uint8_t> rgba = gltf_pixels_to_rgba8(image.pixels, image.format);
  const uint64_t pixels = uint64_t{image.width} * image.height;
  // The product of two 32-bit sizes fits in 64 bits but four times it may not, hence the test
  // before multiplying. A 2 x 2 image needs 16 bytes: 15 give the fallback, and the resize below
  // cuts 20 to 16.
  if (pixels > std::numeric_limits<uint64_t>::max() / 4 || pixels * 4 > rgba.size()) return rig_fallback_texture();
  rgba.resize(static_cast<size_t>(pixels * 4));
  return shrink(image.width, image.height, std::move(rgba), limit);
}

unsigned rig_thread_count(size_t items, unsigned processors) {
  // 3 images on 16 processors give 3 threads; 20 images with a processor count of 0 give 4.
  const size_t t = std::min<size_t>({processors == 0 ? 4u : processors, 8u, items});
  return static_cast<unsigned>(t);
}

void rig_worker_thread(RigWork& work) {
  for (;;) {
    // fetch_add hands each index to one worker, so no image is converted twice.
    const size_t i = work.next.fetch_add(1);
    if (i >= work.count) return;
    const uint32_t limit = work.limits[i];
    if (limit == 0) continue;
    SharedTexture texture = work.convert(work.images[i], limit);
    std::lock_guard lock(work.cells[i].lock);
    work.cells[i].texture = std::move(texture);
  }
}

std::vector<SharedTexture> scoped_parallel_map(std::span<const RigImage> images, std::span<const uint32_t> limits,
                                               unsigned processors, RigImageConvert convert) {
  const size_t n = std::min(images.size(), limits.size());
  if (n == 0) return {};
  RigWork work;
  work.images = images.first(n);
  work.limits = limits.first(n);
  work.count = n;
  // Built at its full size because a cell holds a mutex and cannot be moved.
  work.cells = std::vector<RigWork::Cell>(n);
  work.convert = std::move(convert);

  const unsigned threads = rig_thread_count(n, processors);
  std::vector<std::exception_ptr> failures(threads);
  {
    // The inner scope joins the workers before `failures` and the cells are read.
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    try {
      for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&work, &failures, t] {
          try {
            rig_worker_thread(work);
          } catch (...) {
            failures[t] = std::current_exception();
            work.next.store(work.count);  // the others stop at their next image
          }
        });
    } catch (...) {
      work.next.store(work.count);
      throw;  // the started workers are joined on the way out
    }
  }  // joins every worker
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);

  std::vector<SharedTexture> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = std::move(work.cells[i].texture);
  return out;
}

}  // namespace vv
