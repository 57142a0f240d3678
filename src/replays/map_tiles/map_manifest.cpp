/*
 * Turns the atlas manifest into bytes and back, and stores it on disk. Reading walks the buffer
 * once in file order and hands out image views into the caller's bytes, so those bytes must
 * outlive the view. Writing checks the cell count, encodes everything in memory and then replaces
 * the file in one step. Encoder and parser share no layout table: a field added or moved in one
 * needs the same change in the other.
 */
#include "src/replays/map_tiles/map_manifest.h"

#include <fmt/format.h>

#include "src/core/atomic_file.h"
#include "src/core/binary_io.h"
#include "src/core/cache_checksum.h"
#include "src/core/text.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/exact_reader.h"

namespace vv {
namespace {

std::span<const uint8_t> as_u8(std::span<const std::byte> b) {
  return {reinterpret_cast<const uint8_t*>(b.data()), b.size()};
}

}  // namespace

Result<MapManifestView> parse_map_manifest(std::span<const std::byte> file) {
  map_files::ExactReader r(file);
  const bool magic = r.magic_is(kManifestMagic);
  // A file too short for the magic gets the reader's error here; the header text is kept for a
  // full-length magic that differs.
  if (!r.ok()) return fail(r.status().error());
  if (!magic) return fail("Invalid replay manifest header");
  MapManifestView m;
  m.min_x = r.f32();
  m.max_x = r.f32();
  m.min_z = r.f32();
  m.max_z = r.f32();
  m.grid_x = r.u8();
  m.grid_z = r.u8();
  const uint16_t cell_count = r.u16();
  // Two bytes per cell, so 3 cells read 6 bytes and the i + 1 below stays inside the span.
  const auto cells = r.bytes(size_t{cell_count} * 2);
  if (!r.ok()) return fail(r.status().error());
  m.cells.reserve(cell_count);
  for (size_t i = 0; i < cells.size(); i += 2)
    m.cells.push_back(TileCell{std::to_integer<uint8_t>(cells[i]), std::to_integer<uint8_t>(cells[i + 1])});
  m.sky = as_u8(r.bytes(r.count(1)));
  // Each texture takes at least its own 4 length bytes, hence the element size given to the count.
  const uint32_t texture_count = r.count(sizeof(uint32_t));
  if (!r.ok()) return fail(r.status().error());
  m.textures.reserve(texture_count);
  for (uint32_t i = 0; i < texture_count && r.ok(); ++i) m.textures.push_back(as_u8(r.bytes(r.count(1))));
  if (!r.ok()) return fail(r.status().error());
  return m;
}

std::vector<std::byte> encode_map_manifest(std::span<const TileCell> cells,
                                           std::span<const std::vector<uint8_t>> textures,
                                           std::span<const uint8_t> sky) {
  BinaryWriter w;
  w.magic(kManifestMagic);
  w.f32(kMapMinX);
  w.f32(kMapMaxX);
  w.f32(kMapMinZ);
  w.f32(kMapMaxZ);
  w.u8(kMapGridCells);
  w.u8(kMapGridCells);
  // The cast loses nothing for the writer below, which admits at most 12 × 12 = 144 cells.
  w.u16(static_cast<uint16_t>(cells.size()));
  for (const TileCell& c : cells) {
    w.u8(c.col);
    w.u8(c.row);
  }
  w.count(sky.size());
  w.bytes(std::as_bytes(sky));
  w.count(textures.size());
  for (const auto& t : textures) {
    w.count(t.size());
    w.bytes(std::as_bytes(std::span(t)));
  }
  return w.take();
}

ResultOf<void, AssetFailure> write_map_manifest(const std::filesystem::path& path, std::span<const TileCell> cells,
                                                std::span<const std::vector<uint8_t>> textures,
                                                std::span<const uint8_t> sky) {
  constexpr size_t kMaxCells = size_t{kMapGridCells} * kMapGridCells;
  if (cells.size() > kMaxCells)
    return std::unexpected(
        AssetFailure{AssetFailureCause::Other, fmt::format("Too many tile cells: {}", cells.size())});
  const std::vector<std::byte> bytes = encode_map_manifest(cells, textures, sky);
  auto done = write_checked_file_atomic(path, std::span<const std::byte>(bytes));
  if (done) return {};
  // Failures before the rename share the "creating" text, whichever step they came from.
  std::string text = done.error().step == AtomicWriteStep::Rename
                         ? fmt::format("Failed finalizing manifest: {}", done.error().message)
                         : fmt::format("Failed creating manifest tmp: {}", done.error().message);
  return std::unexpected(cache_write_failure(done.error().disk_full(), utf8_lossy(path.parent_path().native()),
                                             bytes.size(), std::move(text)));
}

}  // namespace vv
