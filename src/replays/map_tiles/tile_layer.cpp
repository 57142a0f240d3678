/*
 * Turns lists of meshes into the bytes of a tile layer and back, and reads and writes those bytes
 * as checksummed files. Reading goes from the file's bytes through the checksum check to the
 * parser, which takes the meshes one after another from a single reader whose failure state sticks
 * until the end. Writing encodes the list in memory first, then hands it to the atomic writer. The
 * field order in the encoder and in the mesh parser must stay the same, since the format carries
 * no field tags.
 */
#include "src/replays/map_tiles/tile_layer.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "src/core/atomic_file.h"
#include "src/core/binary_io.h"
#include "src/core/cache_checksum.h"
#include "src/core/text.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/exact_reader.h"

namespace vv {
namespace {

// Vertices and indices pass between memory and file as raw blocks, without swapping bytes, so the
// host's order has to be the file's.
static_assert(std::endian::native == std::endian::little, "vertex and index blocks are copied as stored");

// Limits what the count read from the file can reserve up front; a longer list still loads, the
// vector growing as meshes arrive.
constexpr size_t kMeshReserveCap = 4096;
// Seven f32 (base colour, metallic, roughness, cutoff) make 28 bytes, three u8 make 3 and the i32
// texture makes 4. A field added to the header must be added here too.
constexpr size_t kMeshHeaderBytes = 35;
constexpr size_t kMinMeshBytes = kMeshHeaderBytes + 4 + 4;  // the header and two empty blocks
constexpr size_t kVertexBytes = kMapVertexFloats * sizeof(float);

// Keeps the whole triangles whose three indices name vertices of the mesh.
void drop_bad_triangles(std::vector<uint32_t>& indices, size_t vertex_count) {
  // The trailing partial triangle goes first, so the loop can read three indices at a time. With 3
  // vertices, 0 1 2 0 5 1 2 is cut to six indices, then 0 5 1 is dropped because of the 5, leaving
  // 0 1 2.
  indices.resize(indices.size() - indices.size() % 3);
  size_t kept = 0;
  for (size_t t = 0; t < indices.size(); t += 3) {
    const uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    if (a >= vertex_count || b >= vertex_count || c >= vertex_count) continue;
    // Compacts in place: kept never passes t, so no index is overwritten before it is read.
    indices[kept] = a;
    indices[kept + 1] = b;
    indices[kept + 2] = c;
    kept += 3;
  }
  indices.resize(kept);
}

// On a failed read this returns a partly filled mesh; the caller must check the reader before
// using it.
MapMesh parse_mesh(map_files::ExactReader& r) {
  MapMesh m;
  for (float& c : m.base_color) c = r.f32();
  m.metallic = r.f32();
  m.roughness = r.f32();
  m.alpha_mode = r.u8();
  m.alpha_cutoff = r.f32();
  m.double_sided = r.u8() != 0;
  m.surface_class = r.u8();
  if (const int32_t texture = r.i32(); texture != -1) m.texture = static_cast<uint32_t>(texture);

  const uint32_t vertex_count = r.count(kVertexBytes);
  const auto vertex_block = r.bytes(size_t{vertex_count} * kVertexBytes);
  // Checked before the resize, so a vertex count whose block could not be read allocates nothing.
  if (!r.ok()) return m;
  m.vertices.resize(size_t{vertex_count} * kMapVertexFloats);
  if (!vertex_block.empty()) std::memcpy(m.vertices.data(), vertex_block.data(), vertex_block.size());

  const uint32_t index_count = r.count(sizeof(uint32_t));
  const auto index_block = r.bytes(size_t{index_count} * sizeof(uint32_t));
  if (!r.ok()) return m;
  m.indices.resize(index_count);
  // An empty block may have a null data pointer, which memcpy does not accept even for zero bytes.
  if (!index_block.empty()) std::memcpy(m.indices.data(), index_block.data(), index_block.size());
  drop_bad_triangles(m.indices, vertex_count);
  return m;
}

}  // namespace

Result<std::vector<MapMesh>> parse_tile_layer(std::span<const std::byte> file) {
  map_files::ExactReader r(file);
  const bool magic = r.magic_is(kTileLayerMagic);
  // Tested before the magic, so a file too short to hold one reports the read error rather than a
  // wrong header.
  if (!r.ok()) return fail(r.status().error());
  if (!magic) return fail("Invalid replay tile magic header");
  const uint32_t count = r.count(kMinMeshBytes);
  std::vector<MapMesh> meshes;
  meshes.reserve(std::min<size_t>(count, kMeshReserveCap));
  for (uint32_t i = 0; i < count && r.ok(); ++i) meshes.push_back(parse_mesh(r));
  // The loop also stops on a failed mesh, whose partial contents are already in the list;
  // returning the error here discards the whole list.
  if (!r.ok()) return fail(r.status().error());
  return meshes;
}

Result<std::vector<MapMesh>> read_tile_layer(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, kMaxAtlasFileBytes);
  if (!bytes) return fail(fmt::format("Failed opening tile {}: {}", path.string(), bytes.error()));
  auto body = checked_cache_body(*bytes);
  if (!body) return fail(fmt::format("Damaged tile {}: {}", path.string(), body.error()));
  return parse_tile_layer(*body);
}

std::vector<std::byte> encode_tile_layer(std::span<const MapMesh> meshes) {
  BinaryWriter w;
  w.magic(kTileLayerMagic);
  w.count(meshes.size());
  for (const MapMesh& m : meshes) {
    for (float c : m.base_color) w.f32(c);
    w.f32(m.metallic);
    w.f32(m.roughness);
    w.u8(m.alpha_mode);
    w.f32(m.alpha_cutoff);
    w.u8(m.double_sided ? 1 : 0);
    w.u8(m.surface_class);
    w.i32(m.texture ? static_cast<int32_t>(*m.texture) : -1);
    // Rounds down to whole vertices: 25 floats count as 2 vertices, and 24 floats are written.
    const size_t vertex_count = m.vertices.size() / kMapVertexFloats;
    w.count(vertex_count);
    w.bytes(std::as_bytes(std::span(m.vertices.data(), vertex_count * kMapVertexFloats)));
    w.count(m.indices.size());
    w.bytes(std::as_bytes(std::span(m.indices)));
  }
  return w.take();
}

ResultOf<void, AssetFailure> write_tile_layer(const std::filesystem::path& path, std::span<const MapMesh> meshes) {
  const std::vector<std::byte> bytes = encode_tile_layer(meshes);
  auto done = write_checked_file_atomic(path, std::span<const std::byte>(bytes));
  if (done) return {};
  const std::string& why = done.error().message;
  std::string text;
  // Creating and filling the temporary file share one message; the rename message names the final
  // path instead.
  switch (done.error().step) {
    case AtomicWriteStep::CreateDir: text = fmt::format("Failed creating tile dir: {}", why); break;
    case AtomicWriteStep::CreateTemp:
    case AtomicWriteStep::Write: text = fmt::format("Failed creating tile tmp: {}", why); break;
    case AtomicWriteStep::Rename: text = fmt::format("Failed finalizing tile {}: {}", path.string(), why); break;
  }
  return std::unexpected(cache_write_failure(done.error().disk_full(), utf8_lossy(path.parent_path().native()),
                                             bytes.size(), std::move(text)));
}

}  // namespace vv
