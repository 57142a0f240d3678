// Parallel texture preparation: limits, sizes, pixel formats, the fallback texture, the thread
// count and a worker that throws.
#include "src/studio/rig/texture_prep.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace texture_prep_test {

using namespace vv;

// Without pixels the image is filled with 90 in every channel, at the exact byte count of its
// format: 2 x 2 in R8 is 4 bytes, in R8G8B8 12.
RigImage image(GltfPixelFormat format, uint32_t w, uint32_t h, std::vector<uint8_t> pixels = {}) {
  const size_t channels = format == GltfPixelFormat::R8 ? 1 : format == GltfPixelFormat::R8G8 ? 2 : format == GltfPixelFormat::R8G8B8 ? 3 : 4;
  if (pixels.empty()) pixels.assign(size_t{w} * h * channels, 90);
  return {format, std::move(pixels), w, h, {}};
}

bool is_fallback(const SharedTexture& t) {
  return t && t->width == 1 && t->height == 1 && t->rgba == std::vector<uint8_t>{200, 200, 200, 255};
}

TEST(TexturePrep, SizesAndFormats) {
  struct Case {
    const char* what;
    RigImage in;
    // The largest allowed length of the longer side.
    uint32_t limit;
    uint32_t w, h;
    std::vector<uint8_t> first_pixel;  // empty: not checked
  };
  // The shorter side follows the same ratio, rounded and at least 1: 3 x 512 / 1000 = 1.5 gives 2,
  // and 1 x 512 / 3000 = 0.17 gives 1. An image within the limit is not enlarged. Grey spreads to
  // all three colours, and a missing alpha becomes 255.
  const Case cases[] = {
      {"2048 x 1024 RGB", image(GltfPixelFormat::R8G8B8, 2048, 1024), 512, 512, 256, {90, 90, 90, 255}},
      {"1000 x 3", image(GltfPixelFormat::R8G8B8A8, 1000, 3), 512, 512, 2, {}},
      {"3000 x 1", image(GltfPixelFormat::R8, 3000, 1), 512, 512, 1, {90, 90, 90, 255}},
      {"300 x 200 kept", image(GltfPixelFormat::R8G8B8A8, 300, 200), 512, 300, 200, {}},
      {"grey and alpha", image(GltfPixelFormat::R8G8, 1, 1, {10, 20}), 512, 1, 1, {10, 10, 10, 20}},
      {"a trailing partial pixel is dropped", image(GltfPixelFormat::R8G8B8, 1, 1, {1, 2, 3, 4}), 512, 1, 1, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    const SharedTexture t = prepare_rig_texture(c.in, c.limit);
    ASSERT_TRUE(t) << c.what;
    EXPECT_EQ(t->width, c.w) << c.what;
    EXPECT_EQ(t->height, c.h) << c.what;
    EXPECT_EQ(t->rgba.size(), size_t{c.w} * c.h * 4) << c.what;
    if (!c.first_pixel.empty()) {
      EXPECT_EQ(std::vector<uint8_t>(t->rgba.begin(), t->rgba.begin() + 4), c.first_pixel) << c.what;
    }
  }
  // 16-bit data and pixels one byte short give the fallback, whatever the limit.
  EXPECT_TRUE(is_fallback(prepare_rig_texture({GltfPixelFormat::Other, std::vector<uint8_t>(64), 4, 4, {}}, 2)));
  // 4 x 4 pixels of 4 bytes need 64 bytes and get 63.
  EXPECT_TRUE(is_fallback(prepare_rig_texture({GltfPixelFormat::R8G8B8A8, std::vector<uint8_t>(4 * 4 * 4 - 1), 4, 4, {}}, 512)));
  // Encoded bytes that do not decode too.
  EXPECT_TRUE(is_fallback(prepare_rig_texture({.encoded = {1, 2, 3}}, 512)));
}

TEST(TexturePrep, MapLimitsThreadsAndFailures) {
  const std::vector<RigImage> three{image(GltfPixelFormat::R8, 2, 2), image(GltfPixelFormat::R8, 2, 2),
                                    image(GltfPixelFormat::R8, 2, 2)};
  // A limit of 0 means the image is not wanted: its slot stays null, so results keep the index of
  // their image.
  const std::vector<uint32_t> limits{0, 512, 0};
  const auto out = scoped_parallel_map(three, limits);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FALSE(out[0]);
  EXPECT_TRUE(out[1]);
  EXPECT_FALSE(out[2]);
  // More limits than images; no images or no limits.
  EXPECT_EQ(scoped_parallel_map(std::span(three).first(1), limits).size(), 1u);
  // The result is as long as the shorter of the two lists.
  EXPECT_TRUE(scoped_parallel_map({}, limits).empty());
  EXPECT_TRUE(scoped_parallel_map(three, {}).empty());

  struct Threads {
    size_t items;
    unsigned processors, want;
  };
  // At most one thread per item and per processor, and never more than 8. A processor count of 0
  // means unknown, as std::thread::hardware_concurrency reports it, and counts as 4.
  for (const Threads& c : {Threads{1, 16, 1}, {20, 16, 8}, {20, 0, 4}, {3, 2, 2}, {0, 8, 0}})
    EXPECT_EQ(rig_thread_count(c.items, c.processors), c.want) << c.items << " on " << c.processors;

  // Every image is converted once, by as many threads as the count allows.
  std::mutex lock;
  std::set<std::thread::id> seen;
  size_t calls = 0;
  const std::vector<RigImage> many(12, image(GltfPixelFormat::R8, 1, 1));
  // The callback runs on several workers at once, so the lock guards both the set and the counter.
  const auto all = scoped_parallel_map(many, std::vector<uint32_t>(12, 8), 16, [&](const RigImage& i, uint32_t l) {
    std::lock_guard g(lock);
    seen.insert(std::this_thread::get_id());
    ++calls;
    return prepare_rig_texture(i, l);
  });
  EXPECT_EQ(calls, 12u);
  // An upper bound, not an exact number: a quick worker may take several images before another one
  // starts.
  EXPECT_LE(seen.size(), 8u);
  // The calling thread only waits and converts nothing itself.
  EXPECT_FALSE(seen.contains(std::this_thread::get_id()));
  for (const auto& t : all) EXPECT_TRUE(t);
  seen.clear();
  // No lock here: one image means one worker, and the set is read only after the call has
  // returned.
  scoped_parallel_map(std::span(many).first(1), std::vector<uint32_t>{8}, 16, [&](const RigImage& i, uint32_t l) {
    seen.insert(std::this_thread::get_id());
    return prepare_rig_texture(i, l);
  });
  EXPECT_EQ(seen.size(), 1u);

  // A worker that throws fails the call after every worker has ended.
  EXPECT_THROW(scoped_parallel_map(many, std::vector<uint32_t>(12, 8), 4,
                                   [](const RigImage&, uint32_t) -> SharedTexture { throw std::runtime_error("boom"); }),
               std::runtime_error);
}

}  // namespace texture_prep_test
