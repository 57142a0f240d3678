/*
 * Builds flat quads and boxes from one face helper and writes them out as an atlas folder covering
 * the whole map grid. write_ground_atlas lays one quad over the full extent for the overview, then
 * loops over the cells, giving each its own quad and box. The manifest is written last, from the
 * cells whose tiles were written, and the first error ends the run with earlier files left in
 * place.
 */
#include "tests/support/map_atlas_tool/ground_atlas.h"


#include <vector>

#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/map_manifest.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/world_props_file.h"

namespace vv::testkit {
namespace {

using V3 = std::array<float, 3>;

// One face of four corners in counter-clockwise order seen from outside.
void add_face(MapMesh& m, const std::array<V3, 4>& corners, const V3& normal, const std::array<float, 4>& color) {
  // Index of the face's first vertex, counted before its corners are added. The second face of a
  // box starts at 4 and gets the indices 4, 5, 6, 4, 6, 7. Corners are not shared between faces
  // because each face needs its own normal, so a box has 24 vertices and 36 indices.
  const auto base = static_cast<uint32_t>(m.vertices.size() / kMapVertexFloats);
  const std::array<std::array<float, 2>, 4> uv{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
  for (size_t i = 0; i < 4; ++i)
    m.vertices.insert(m.vertices.end(), {corners[i][0], corners[i][1], corners[i][2], normal[0], normal[1], normal[2],
                                         uv[i][0], uv[i][1], color[0], color[1], color[2], color[3]});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

}  // namespace

MapMesh ground_quad_mesh(float x0, float z0, float x1, float z1, float y, const std::array<float, 4>& color) {
  MapMesh m;
  // The normal is fixed at +Y, while the winding follows the corner order. It faces up only while
  // x0 < x1 and z0 < z1; swapping one pair turns the winding against the normal.
  add_face(m, {V3{x0, y, z0}, V3{x0, y, z1}, V3{x1, y, z1}, V3{x1, y, z0}}, {0, 1, 0}, color);
  return m;
}

MapMesh box_mesh(const std::array<float, 3>& base, const std::array<float, 3>& size,
                 const std::array<float, 4>& color) {
  // `base` is centred in x and z but is the lowest point in y: base {0, 0, 0} with size {4, 6, 4}
  // spans -2..2, 0..6 and -2..2.
  const float x0 = base[0] - size[0] / 2, x1 = base[0] + size[0] / 2;
  const float y0 = base[1], y1 = base[1] + size[1];
  const float z0 = base[2] - size[2] / 2, z1 = base[2] + size[2] / 2;
  MapMesh m;
  add_face(m, {V3{x0, y1, z0}, V3{x0, y1, z1}, V3{x1, y1, z1}, V3{x1, y1, z0}}, {0, 1, 0}, color);   // top
  add_face(m, {V3{x0, y0, z0}, V3{x1, y0, z0}, V3{x1, y0, z1}, V3{x0, y0, z1}}, {0, -1, 0}, color);  // bottom
  add_face(m, {V3{x0, y0, z1}, V3{x1, y0, z1}, V3{x1, y1, z1}, V3{x0, y1, z1}}, {0, 0, 1}, color);   // +z
  add_face(m, {V3{x1, y0, z0}, V3{x0, y0, z0}, V3{x0, y1, z0}, V3{x1, y1, z0}}, {0, 0, -1}, color);  // -z
  add_face(m, {V3{x1, y0, z1}, V3{x1, y0, z0}, V3{x1, y1, z0}, V3{x1, y1, z1}}, {1, 0, 0}, color);   // +x
  add_face(m, {V3{x0, y0, z0}, V3{x0, y0, z1}, V3{x0, y1, z1}, V3{x0, y1, z0}}, {-1, 0, 0}, color);  // -x
  return m;
}

Status write_ground_atlas(const std::filesystem::path& dir) {
  constexpr float kCellX = (kMapMaxX - kMapMinX) / kMapGridCells, kCellZ = (kMapMaxZ - kMapMinZ) / kMapGridCells;
  if (auto st = write_tile_layer(dir / kOverviewFile,
                                 std::vector{ground_quad_mesh(kMapMinX, kMapMinZ, kMapMaxX, kMapMaxZ, 0, kGroundGreen)});
      !st)
    return fail(st.error().detail);
  std::vector<TileCell> cells;
  for (uint8_t z = 0; z < kMapGridCells; ++z)
    for (uint8_t x = 0; x < kMapGridCells; ++x) {
      // Computed from the cell index instead of by adding up widths, so rounding errors don't
      // build up across the grid.
      const float x0 = kMapMinX + x * kCellX, z0 = kMapMinZ + z * kCellZ;
      const std::vector<MapMesh> tile{ground_quad_mesh(x0, z0, x0 + kCellX, z0 + kCellZ, 0, kGroundGreen),
                                      box_mesh({x0 + kCellX / 2, 0, z0 + kCellZ / 2}, {4, 6, 4}, kBoxGrey)};
      if (auto st = write_tile_layer(*tile_layer_path(dir, x, z), tile); !st) return fail(st.error().detail);
      cells.push_back({x, z});
    }
  // These layers get files with no meshes, so the folder has them even though there is nothing to
  // draw.
  for (std::string_view empty_layer : {kRopesFile, kZiplinesFile})
    if (auto st = write_tile_layer(dir / empty_layer, {}); !st) return fail(st.error().detail);
  if (auto st = write_world_props(dir / kWorldPropsFile, {}); !st) return st;
  if (auto st = write_map_manifest(dir / kManifestFile, cells, {}, {}); !st) return fail(st.error().detail);
  return {};
}

}  // namespace vv::testkit
