/*
 * Turns a baked atlas folder back into memory. A load checks and parses the manifest first,
 * charges its images against one decode budget, decodes the textures on worker threads, then reads
 * the layer files one after another. Trouble with the manifest or the overview ends the load with
 * an error, while the other parts fall back to empty values. Tile cells are read separately
 * through load_tile_cell, and the rope texture has its own writer, whose checksummed file
 * load_rope_texture reads back.
 */
#include "src/replays/map_tiles/atlas_loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "src/core/atomic_file.h"
#include "src/core/cache_checksum.h"
#include "src/core/image_decode.h"
#include "src/platform/processors.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/exact_reader.h"
#include "src/replays/map_tiles/map_manifest.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/world_props_file.h"

namespace vv {
namespace {

constexpr size_t kMaxDecodeThreads = 10;

using SharedImage = std::shared_ptr<const platform::RgbaImage>;

// Decodes items [begin, end) into their slots; an item that throws keeps its placeholder.
void decode_range(std::span<const std::span<const uint8_t>> items, size_t begin, size_t end,
                  std::vector<SharedImage>& out) {
  for (size_t i = begin; i < end; ++i) {
    // The try sits inside the loop so that one bad image costs only its own slot. Nothing may
    // escape, because an exception leaving a thread function ends the process through
    // std::terminate.
    try {
      if (auto image = decode_image_rgba(items[i]))
        out[i] = std::make_shared<const platform::RgbaImage>(std::move(*image));
    } catch (...) {
    }
  }
}

// Drops the read error, so the caller cannot tell a missing or damaged file from a layer without
// meshes.
std::vector<MapMesh> optional_layer(const std::filesystem::path& path) {
  auto meshes = read_tile_layer(path);
  return meshes ? std::move(*meshes) : std::vector<MapMesh>{};
}

}  // namespace

std::optional<platform::RgbaImage> decode_image_rgba(std::span<const uint8_t> bytes) {
  Result<DecodedImage> image = decode_image_bytes(bytes);
  if (!image) return std::nullopt;
  return platform::RgbaImage{image->width, image->height, std::move(image->rgba)};
}

DecodeThreadPlan decode_thread_plan(size_t items, unsigned processors) {
  return split_work(items, processors, kMaxDecodeThreads);
}

std::vector<SharedImage> decode_images_parallel(std::span<const std::span<const uint8_t>> items,
                                                std::optional<unsigned> processors) {
  if (items.empty()) return {};
  // Slots start out sharing this pixel, so a failed decode needs no handling later and no slot is
  // ever null.
  const auto white = std::make_shared<const platform::RgbaImage>(platform::RgbaImage{1, 1, {255, 255, 255, 255}});
  std::vector<SharedImage> out(items.size(), white);
  const DecodeThreadPlan plan =
      decode_thread_plan(items.size(), processors.value_or(platform::allowed_processors()));
  // Each worker writes only its own slots; the caller reads them after every join.
  std::vector<std::jthread> workers;
  workers.reserve(plan.workers);
  // With 25 items and 8 processors the chunk is ceil(25 / 8) = 4, so chunks begin at 0, 4, ... 24:
  // seven workers, the last with a single item.
  for (size_t begin = 0; begin < items.size(); begin += plan.chunk) {
    const size_t end = std::min(begin + plan.chunk, items.size());
    try {
      workers.emplace_back([&, begin, end] { decode_range(items, begin, end, out); });
    } catch (const std::system_error&) {
      decode_range(items, begin, end, out);  // no thread to be had: this one does the chunk
    }
  }
  // Destroying a jthread joins it. The workers write through a reference to out, so this has to
  // happen before out is returned.
  workers.clear();
  return out;
}

std::optional<platform::RgbaImage> load_rope_texture(const std::filesystem::path& atlas_dir) {
  auto bytes = read_file_bytes(atlas_dir / kRopeTextureFile, kMaxAtlasFileBytes);
  if (!bytes) return std::nullopt;
  auto body = checked_cache_body(*bytes);
  if (!body) return std::nullopt;
  return decode_image_rgba(std::span(reinterpret_cast<const uint8_t*>(body->data()), body->size()));
}

Status write_rope_texture(const std::filesystem::path& atlas_dir, std::span<const uint8_t> png) {
  auto done = write_checked_file_atomic(atlas_dir / kRopeTextureFile, std::as_bytes(png));
  if (!done) return fail(done.error().message);
  return {};
}

Result<MapAtlas> load_map_atlas(const std::filesystem::path& atlas_dir, std::optional<unsigned> processors,
                                bool* props_unread) {
  const std::filesystem::path manifest_path = atlas_dir / kManifestFile;
  auto manifest_bytes = read_file_bytes(manifest_path, kMaxAtlasFileBytes);
  if (!manifest_bytes)
    return fail(fmt::format("Failed opening {}: {}", manifest_path.string(), manifest_bytes.error()));
  auto manifest_body = checked_cache_body(*manifest_bytes);
  if (!manifest_body) return fail(fmt::format("Damaged {}: {}", manifest_path.string(), manifest_body.error()));
  auto manifest = parse_map_manifest(*manifest_body);
  if (!manifest) return fail(std::move(manifest.error()));
  // One budget takes the sky and the textures, so the limit holds for their sum. It is charged
  // before the first decode, so a manifest over the limit fails before any pixels are produced.
  ImageDecodeBudget budget(kMapAtlasImageBudget);
  if (auto ok = budget.charge(manifest->sky); !ok) return fail(std::move(ok.error()));
  for (const auto& texture : manifest->textures)
    if (auto ok = budget.charge(texture); !ok) return fail(std::move(ok.error()));

  MapAtlas atlas;
  atlas.dir = atlas_dir;
  atlas.min_x = manifest->min_x;
  atlas.max_x = manifest->max_x;
  atlas.min_z = manifest->min_z;
  atlas.max_z = manifest->max_z;
  atlas.grid_x = manifest->grid_x;
  atlas.grid_y = manifest->grid_z;
  atlas.cells = std::move(manifest->cells);
  if (!manifest->sky.empty()) atlas.sky = decode_image_rgba(manifest->sky);
  atlas.textures = decode_images_parallel(manifest->textures, processors);
  // The texture entries are spans that own no bytes, so the file buffer must outlive the decoding
  // above. It is released here so that it does not take up memory while the layers are read;
  // manifest->textures must not be used from here on.
  manifest_bytes->clear();
  manifest_bytes->shrink_to_fit();

  auto overview = read_tile_layer(atlas_dir / kOverviewFile);
  if (!overview) return fail(std::move(overview.error()));
  atlas.overview = std::move(*overview);
  atlas.ziplines = optional_layer(atlas_dir / kZiplinesFile);
  atlas.ropes = optional_layer(atlas_dir / kRopesFile);
  atlas.rope_texture = load_rope_texture(atlas_dir);
  auto props = read_world_props(atlas_dir / kWorldPropsFile);
  if (props) atlas.props = std::move(*props);
  // Moving out of *props leaves props still holding a value, so this test remains valid after the
  // move. A load that fails earlier returns without touching the caller's flag.
  if (props_unread) *props_unread = !props;
  return atlas;
}

// An empty vector means the layer was read and holds no meshes, which differs from none.
std::optional<std::vector<MapMesh>> load_tile_cell(const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z) {
  const auto path = tile_layer_path(atlas_dir, x, z);
  if (!path) return std::nullopt;
  auto meshes = read_tile_layer(*path);
  if (!meshes) return std::nullopt;
  return std::move(*meshes);
}

}  // namespace vv
