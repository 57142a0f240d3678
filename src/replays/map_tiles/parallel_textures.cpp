/*
 * Re-encodes texture files on several threads and gathers the results by job. Duplicates are
 * dropped first, the remaining jobs are cut into consecutive runs, and each thread fills its own
 * result list, so the lists need no lock. After all threads have ended the lists are merged into
 * one map. A texture that cannot be read, decoded or encoded is just absent, while an exception
 * fails the whole call.
 */
#include "src/replays/map_tiles/parallel_textures.h"

#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "src/core/atomic_file.h"
#include "src/core/image_decode.h"
#include "src/core/image_encode.h"
#include "src/platform/processors.h"

namespace vv::map_tiles {
namespace {

// Texture files are stores of the export; the decoder refuses anything above 64 MiB of RGBA.
constexpr uint64_t kMaxTextureFileBytes = kMaxStoredFileBytes;

// Decoding comes first even when the file's own bytes are passed on, so a file that does not
// decode never reaches the result.
std::optional<EncodedTexture> encode_job(const TextureJob& job, uint32_t max_side, bool high_quality) {
  auto file = read_file_bytes(job.path, kMaxTextureFileBytes);
  if (!file) return std::nullopt;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file->data()), file->size());
  auto image = decode_image_bytes(bytes);
  if (!image) return std::nullopt;

  uint32_t w = image->width, h = image->height;
  std::vector<uint8_t> rgba = std::move(image->rgba);
  // Holds a size only when the image must shrink; its presence later also rules out reusing the
  // original bytes.
  const auto shrunk = shrunk_size(w, h, max_side);
  if (shrunk) {
    rgba = resize_rgba(w, h, rgba, (*shrunk)[0], (*shrunk)[1],
                       high_quality ? ResizeFilter::Triangle : ResizeFilter::Nearest);
    if (rgba.empty()) return std::nullopt;
    w = (*shrunk)[0];
    h = (*shrunk)[1];
  }

  EncodedTexture out;
  // JPEG is tested first, so a job with both flags becomes a JPEG; dropping to RGB already removes
  // the alpha.
  if (job.jpeg) {
    out.bytes = encode_jpeg_rgb(w, h, rgba_to_rgb(rgba), high_quality ? kHighQualityJpeg : kFastJpeg);
    out.mime = "image/jpeg";
  } else if (job.opaque || shrunk) {
    if (job.opaque)
      for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    out.bytes = encode_png_rgba(w, h, rgba);
    out.mime = "image/png";
  } else {
    out.bytes.assign(bytes.begin(), bytes.end());
    out.mime = "image/png";
  }
  if (out.bytes.empty()) return std::nullopt;
  return out;
}

}  // namespace

// Multiplying by 4 frees the two low bits for the flags: both set add 3, none adds 0, so the four
// variants of one path hash differently.
size_t TextureJobHash::operator()(const TextureJob& job) const noexcept {
  return std::filesystem::hash_value(job.path) * 4 + (job.opaque ? 2 : 0) + (job.jpeg ? 1 : 0);
}

WorkSplit texture_work_split(size_t unique_jobs, unsigned processors) {
  return split_work(unique_jobs, processors, kMaxTextureThreads);
}

EncodedTextureList decode_gltf_images_worker(std::span<const TextureJob> run, uint32_t max_side, bool high_quality) {
  EncodedTextureList out;
  for (const TextureJob& job : run)
    if (auto encoded = encode_job(job, max_side, high_quality)) out.emplace_back(job, std::move(*encoded));
  return out;
}

Result<EncodedTextures> process_chunks_parallel(std::vector<TextureJob> jobs, uint32_t max_side, bool high_quality,
                                                std::optional<unsigned> processors, TextureWorker worker) {
  // Distinct jobs in the order they were first asked for.
  std::vector<TextureJob> unique;
  {
    // The set takes a copy, which leaves the job intact to be moved into the list afterwards.
    std::unordered_set<TextureJob, TextureJobHash> seen;
    for (TextureJob& job : jobs)
      if (seen.insert(job).second) unique.push_back(std::move(job));
  }
  EncodedTextures out;
  if (unique.empty()) return out;

  const WorkSplit split = texture_work_split(unique.size(), processors.value_or(platform::allowed_processors()));
  // Sized before any thread starts, since growing a vector would move slots that threads are
  // writing.
  std::vector<EncodedTextureList> results(split.workers);
  std::vector<std::optional<std::string>> failures(split.workers);
  std::optional<std::string> spawn_failure;
  {
    // Each thread writes only its own slots; they are read after every join.
    std::vector<std::jthread> threads;
    // These threads join when the enclosing scope closes, also after the break below, so the data
    // they refer to outlives them.
    threads.reserve(split.workers);
    for (size_t w = 0; w < split.workers; ++w) {
      const size_t begin = w * split.chunk;
      // With 10 jobs on 4 threads the chunk is 3: runs begin at 0, 3, 6 and 9, and the last holds
      // one job.
      const std::span<const TextureJob> run(unique.data() + begin, std::min(split.chunk, unique.size() - begin));
      try {
        // The index and the run are captured by value because both change or end with the loop
        // pass.
        threads.emplace_back([&, w, run] {
          try {
            results[w] = worker(run, max_side, high_quality);
          } catch (const std::exception& e) {
            failures[w] = e.what();
          } catch (...) {
            failures[w] = "unknown exception";
          }
        });
      } catch (const std::system_error& e) {
        spawn_failure = e.what();
        break;
      }
    }
  }
  if (spawn_failure) return fail(std::move(*spawn_failure));
  // The failure of the earliest run wins, whichever thread failed first in time.
  for (auto& failure : failures)
    if (failure) return fail(std::move(*failure));
  for (auto& list : results)
    for (auto& [job, encoded] : list) out.emplace(std::move(job), std::move(encoded));
  return out;
}

}  // namespace vv::map_tiles
