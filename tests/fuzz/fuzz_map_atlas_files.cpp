// Map atlas bytes through the tile layer, manifest and world props readers, and the same bytes
// as an entity lump through the zipline and world-prop collectors. What a reader accepts must
// hold its promises (whole triangles inside the mesh, views inside the input, at most 20,000
// props) and re-encode to bytes that read back the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "src/replays/map_tiles/map_manifest.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/world_props_bake.h"
#include "src/replays/map_tiles/world_props_file.h"
#include "src/replays/map_tiles/zipline_layer.h"

namespace {

bool inside(std::span<const uint8_t> view, const uint8_t* data, size_t size) {
  return view.empty() || (view.data() >= data && view.data() + view.size() <= data + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  if (auto meshes = vv::parse_tile_layer(bytes)) {
    for (const vv::MapMesh& m : *meshes) {
      if (m.vertices.size() % vv::kMapVertexFloats != 0 || m.indices.size() % 3 != 0) __builtin_trap();
      for (uint32_t i : m.indices)
        if (i >= m.vertices.size() / vv::kMapVertexFloats) __builtin_trap();
    }
    auto again = vv::parse_tile_layer(vv::encode_tile_layer(*meshes));
    if (!again || again->size() != meshes->size()) __builtin_trap();
  }
  if (auto manifest = vv::parse_map_manifest(bytes)) {
    if (!inside(manifest->sky, data, size)) __builtin_trap();
    for (const auto& t : manifest->textures)
      if (!inside(t, data, size)) __builtin_trap();
  }
  if (auto props = vv::parse_world_props(bytes)) {
    if (props->size() > vv::kMaxWorldProps) __builtin_trap();
    auto again = vv::parse_world_props(vv::encode_world_props(*props));
    if (!again || again->size() != props->size()) __builtin_trap();
  }
  const std::string_view lump(reinterpret_cast<const char*>(data), size);
  const auto paths = vv::parse_zipline_paths(lump);
  for (const auto& p : paths)
    if (p.nodes.size() < 2) __builtin_trap();
  (void)vv::build_zipline_meshes(paths, 0);
  (void)vv::parse_world_props_lump(lump);
  return 0;
}
