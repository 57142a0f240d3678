// Parallel texture encoding: the thread split, duplicate jobs, the encode branches and a
// worker that fails.
#include "src/replays/map_tiles/parallel_textures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "src/core/image_decode.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"
#include "tests/support/image_kit/image_kit.h"

namespace parallel_textures_test {

using namespace vv::map_tiles;
using vv::testkit::TempDir;

// Each expected triple holds the thread limit, the jobs per run and the number of runs. With 9
// jobs on 4 processors the limit is 4, 9 / 4 rounds up to runs of 3, and 9 / 3 leaves 3 runs.
TEST(ParallelTextures, WorkSplit) {
  struct Case {
    size_t jobs;
    unsigned processors;
    vv::WorkSplit want;
  };
  const Case cases[] = {
      {100, 32, {12, 9, 12}},  // eleven runs of 9, a twelfth of 1
      {5, 32, {5, 1, 5}},
      {9, 4, {4, 3, 3}},       // runs of 3 need only 3 threads
      {9, 0, {4, 3, 3}},       // no count reported: 4
      {1, 16, {1, 1, 1}},
      {0, 16, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(texture_work_split(c.jobs, c.processors), c.want) << c.jobs << " jobs";
}

struct Decoded {
  uint32_t width = 0, height = 0;
  // Starts at the top of the range so that a fully opaque image stays at 255 and a single clear
  // pixel pulls it to 0.
  uint8_t min_alpha = 255;
};

Decoded decode(const EncodedTexture& t) {
  auto image = vv::decode_image_bytes(t.bytes);
  // EXPECT, not ASSERT, because ASSERT macros need a function returning void. A failed decode
  // returns 0 by 0, which then fails the caller's size checks too.
  EXPECT_TRUE(image) << image.error();
  if (!image) return {};
  Decoded d{image->width, image->height};
  // Pixels are four bytes with alpha last, so the walk starts at index 3 and steps by 4.
  for (size_t i = 3; i < image->rgba.size(); i += 4) d.min_alpha = std::min(d.min_alpha, image->rgba[i]);
  return d;
}

// An RGBA PNG whose left half is transparent.
std::string half_transparent_png(uint32_t w, uint32_t h) {
  // Every channel starts at 200, so the right half keeps alpha 200, not 255. A minimum of 255
  // after encoding therefore shows that alpha was dropped in both halves.
  std::vector<uint8_t> rgba(size_t{w} * h * 4, 200);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w / 2; ++x) rgba[(size_t{y} * w + x) * 4 + 3] = 0;
  const auto png = vv::testkit::encode_png(static_cast<int>(w), static_cast<int>(h), rgba);
  return std::string(png.begin(), png.end());
}

TEST(ParallelTextures, EncodeBranches) {
  TempDir dir;
  vv::testkit::write_file(dir / "wide.png", vv::testkit::png_bytes(2048, 512, {10, 20, 30, 255}));
  vv::testkit::write_file(dir / "thin.png", vv::testkit::png_bytes(1000, 3, {10, 20, 30, 255}));
  vv::testkit::write_file(dir / "plain.png", half_transparent_png(512, 512));
  // Text under a .png name: the file exists and can be read, but decoding it fails.
  vv::testkit::write_file(dir / "not_an_image.png", "hello");
  struct Case {
    const char* file;
    bool opaque, jpeg, high_quality;
    uint32_t max_side;
    const char* mime;
    uint32_t width, height;
    uint8_t min_alpha;
    bool file_bytes;  // the file itself comes back
  };
  // The longer side is brought down to max_side and the other follows: 2048x512 at 512 becomes
  // 512x128, while 1000x3 at 100 would give a height of 0.3 and is held at 1. The file's own bytes
  // come back only for the row that needs no shrinking, no opaque output and no JPEG.
  const Case cases[] = {
      {"wide.png", true, true, true, 512, "image/jpeg", 512, 128, 255, false},
      {"thin.png", false, false, true, 100, "image/png", 100, 1, 255, false},   // never 0 high
      {"thin.png", false, false, false, 100, "image/png", 100, 1, 255, false},  // nearest filter
      {"plain.png", false, false, true, 1024, "image/png", 512, 512, 0, true},
      {"plain.png", true, false, true, 1024, "image/png", 512, 512, 255, false},
      {"plain.png", false, true, false, 1024, "image/jpeg", 512, 512, 255, false},
      {"plain.png", false, false, true, 256, "image/png", 256, 256, 0, false},  // shrunk keeps alpha
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " opaque " << c.opaque << " jpeg " << c.jpeg << " max " << c.max_side);
    const TextureJob job{dir / c.file, c.opaque, c.jpeg};
    auto out = process_chunks_parallel({job}, c.max_side, c.high_quality);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->size(), 1u);
    const EncodedTexture& t = out->at(job);
    EXPECT_EQ(t.mime, c.mime);
    const Decoded d = decode(t);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.min_alpha, c.min_alpha);
    const std::string file = vv::testkit::read_file(job.path);
    // Compared in both directions, so a row also fails if the source bytes come back where a new
    // encoding is expected.
    EXPECT_EQ(std::string(t.bytes.begin(), t.bytes.end()) == file, c.file_bytes);
  }
  // Missing and undecodable files have no entry; nothing else fails.
  auto none = process_chunks_parallel({{dir / "missing.png", true, true}, {dir / "not_an_image.png", false, false}}, 512,
                                      true);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  auto empty = process_chunks_parallel({}, 512, true);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

std::atomic<int> g_runs{0};
std::atomic<size_t> g_jobs_seen{0};

EncodedTextureList counting_worker(std::span<const TextureJob> run, uint32_t max_side, bool high_quality) {
  ++g_runs;
  g_jobs_seen += run.size();
  return decode_gltf_images_worker(run, max_side, high_quality);
}

TEST(ParallelTextures, EqualJobsAreEncodedOnce) {
  TempDir dir;
  vv::testkit::write_file(dir / "a" / "b.png", vv::testkit::png_bytes(8, 8, {1, 2, 3, 255}));
  const auto path = dir / "a" / "b.png";
  // Path comparison goes element by element, so the doubled slash still equals the plain path and
  // the two jobs merge.
  const auto doubled = std::filesystem::path((dir.path() / "a").string() + "//b.png");
  const auto backslash = std::filesystem::path((dir.path() / "a").string() + "\\b.png");  // another name on Linux
  g_runs = 0;
  g_jobs_seen = 0;
  // Five jobs reduce to three distinct ones, and with 4 processors that gives three runs of one
  // job each.
  auto out = process_chunks_parallel({{path, true, true}, {doubled, true, true}, {path, true, true},
                                      {path, true, false}, {backslash, true, true}},
                                     512, true, 4u, counting_worker);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(g_jobs_seen.load(), 3u);  // path + jpeg, path without jpeg, the backslash name
  EXPECT_EQ(g_runs.load(), 3);
  EXPECT_EQ(out->size(), 2u);  // the backslash name is no file
  // Looked up through the doubled spelling, which must find the entry stored for the merged job.
  EXPECT_EQ(out->at({doubled, true, true}).mime, "image/jpeg");
  EXPECT_EQ(out->at({path, true, false}).mime, "image/png");
}

EncodedTextureList failing_worker(std::span<const TextureJob> run, uint32_t max_side, bool high_quality) {
  // Counted before the throw, so the failing run is included in the total.
  ++g_runs;
  // Looks only at the first job, so it relies on j5 being at the front of its run.
  if (run.front().path.filename() == "j5.png") throw std::runtime_error("decoder blew up");
  return decode_gltf_images_worker(run, max_side, high_quality);
}

TEST(ParallelTextures, AFailingWorkerFailsTheCallAfterEveryThreadEnded) {
  std::vector<TextureJob> jobs;
  // Eight different names keep the jobs from merging, and with 8 processors each gets its own run.
  // The files do not exist, so the other seven runs simply yield no entries.
  for (int i = 0; i < 8; ++i) jobs.push_back({std::filesystem::path("/nonexistent") / ("j" + std::to_string(i) + ".png")});
  g_runs = 0;
  auto out = process_chunks_parallel(jobs, 512, true, 8u, failing_worker);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "decoder blew up");
  // All eight runs were entered although one threw, so a failure does not cancel the rest.
  EXPECT_EQ(g_runs.load(), 8);
}

}  // namespace parallel_textures_test
