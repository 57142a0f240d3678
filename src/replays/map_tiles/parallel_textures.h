#pragma once
// Texture files of an exported world re-encoded for a cache or a chunk GLB: shrunk to a size
// limit and stored as JPEG or PNG, spread over scoped worker threads.
//
//   auto encoded = process_chunks_parallel(jobs, 512, true);   // map from job to bytes
//   if (!encoded) ...                                          // a worker failed: its text
//   auto it = encoded->find(job);                              // absent: the job failed
//
// Jobs are the same job when their paths are equal component by component (on Linux
// "a//b.png" and "a/b.png" are one file; a backslash is an ordinary character) and both flags
// are equal; each distinct job is encoded once. Threads: the processor count (4 when the system
// reports none), at most 12, at most the distinct jobs, at least 1; each takes ceil(jobs /
// threads) consecutive jobs. Every started thread has ended when the call returns.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/core/result.h"
#include "src/core/work_split.h"

namespace vv::map_tiles {

struct TextureJob {
  std::filesystem::path path;
  bool opaque = false;  // drop the alpha channel: the result is fully opaque
  bool jpeg = false;    // encode as JPEG instead of PNG
  bool operator==(const TextureJob&) const = default;
};

struct TextureJobHash {
  size_t operator()(const TextureJob& job) const noexcept;
};

struct EncodedTexture {
  std::vector<uint8_t> bytes;
  std::string mime;  // "image/jpeg" or "image/png"
  bool operator==(const EncodedTexture&) const = default;
};

using EncodedTextures = std::unordered_map<TextureJob, EncodedTexture, TextureJobHash>;
using EncodedTextureList = std::vector<std::pair<TextureJob, EncodedTexture>>;

inline constexpr size_t kMaxTextureThreads = 12;
inline constexpr int kHighQualityJpeg = 88;
inline constexpr int kFastJpeg = 82;

// The split of `unique_jobs` over threads (split_work with at most 12 threads).
WorkSplit texture_work_split(size_t unique_jobs, unsigned processors);

// Each job of `run` in order, only those that worked: the file read whole and decoded (the core
// image decoder, its size caps included); shrunk when a side passes `max_side` (shrunk_size;
// triangle filter with `high_quality`, nearest otherwise); then `jpeg`: RGB JPEG of quality 88
// with `high_quality`, 82 without; else `opaque` or shrunk: an RGBA PNG, every alpha 255 when
// `opaque`; else the file's own bytes, labelled "image/png".
EncodedTextureList decode_gltf_images_worker(std::span<const TextureJob> run, uint32_t max_side, bool high_quality);

// The worker a call runs on each run; tests stand in one that throws.
using TextureWorker = EncodedTextureList (*)(std::span<const TextureJob> run, uint32_t max_side, bool high_quality);

// One entry per distinct job that worked. A worker that throws, or a thread the system refuses
// to start, fails the call with the exception's text once every started thread has ended.
// `processors` stands in for the count the system reports (none asks it).
Result<EncodedTextures> process_chunks_parallel(std::vector<TextureJob> jobs, uint32_t max_side, bool high_quality,
                                                std::optional<unsigned> processors = std::nullopt,
                                                TextureWorker worker = decode_gltf_images_worker);

}  // namespace vv::map_tiles
