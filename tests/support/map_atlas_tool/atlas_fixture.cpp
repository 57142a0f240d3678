/*
 * Builds a small atlas folder out of hand-made meshes, props and textures. The piece builders
 * return fixed values, and write_fixture_atlas passes them to the atlas writers, so a test can
 * call the same builders to get the values it should read back. Writing stops at the first error,
 * leaving the files already written in place.
 */
#include "tests/support/map_atlas_tool/atlas_fixture.h"

#include <cmath>

#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/map_manifest.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/world_props_file.h"
#include "tests/support/image_kit/image_kit.h"

namespace vv::testkit {

MapMesh fan_mesh(uint32_t vertex_count, std::optional<uint32_t> texture) {
  MapMesh m;
  m.texture = texture;
  m.base_color = {0.8f, 0.7f, 0.6f, 1.0f};
  m.metallic = 0.1f;
  m.roughness = 0.9f;
  // Vertices lie on the unit circle at y = 0, with no centre vertex; each UV maps x and z from
  // [-1, 1] to [0, 1].
  for (uint32_t i = 0; i < vertex_count; ++i) {
    const float a = float(i) / float(vertex_count) * 6.2831855f;
    const float x = std::cos(a), z = std::sin(a);
    m.vertices.insert(m.vertices.end(), {x, 0.0f, z, 0.0f, 1.0f, 0.0f, x * 0.5f + 0.5f, z * 0.5f + 0.5f, 1.0f, 1.0f,
                                         1.0f, 1.0f});
  }
  // Triangles share vertex 0: four vertices give (0, 1, 2) and (0, 2, 3). Writing i + 1 <
  // vertex_count avoids the unsigned wrap of vertex_count - 1 at zero.
  for (uint32_t i = 1; i + 1 < vertex_count; ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
  return m;
}

std::vector<uint8_t> fixture_png() {
  return encode_png(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
}

std::vector<MapMesh> fixture_overview() { return {fan_mesh(3, 0)}; }

std::vector<MapMesh> fixture_tile_0_0() {
  MapMesh m = fan_mesh(4, std::nullopt);
  m.alpha_mode = 1;
  m.alpha_cutoff = 0.25f;
  m.double_sided = true;
  m.surface_class = 2;
  return {m};
}

std::vector<WorldProp> fixture_world_props() {
  return {WorldProp{{5.08f, 7.62f, 2.54f}, 180.0f, 1.6f, 0, 180.0f, 180.0f},
          WorldProp{{-10.0f, 1.0f, 20.0f}, -90.0f, 1.0f, 3, 30.0f, 60.0f}};
}

Status write_fixture_atlas(const std::filesystem::path& dir) {
  const std::vector<TileCell> cells = {{0, 0}, {11, 11}};
  // The second entry is too short to be a PNG, so readers meet one good and one undecodable
  // texture.
  const std::vector<std::vector<uint8_t>> textures = {fixture_png(), {1, 2, 3}};
  if (auto st = write_tile_layer(dir / kOverviewFile, fixture_overview()); !st) return fail(st.error().detail);
  if (auto st = write_map_manifest(dir / kManifestFile, cells, textures, {}); !st) return fail(st.error().detail);
  if (auto st = write_tile_layer(dir / "tile_0_0.vtt", fixture_tile_0_0()); !st) return fail(st.error().detail);
  if (auto st = write_tile_layer(dir / "tile_11_11.vtt", {}); !st) return fail(st.error().detail);
  return write_world_props(dir / kWorldPropsFile, fixture_world_props());
}

}  // namespace vv::testkit
