/*
 * Tests whether loaded tiles fully cover a footprint, computes boxes for meshes and tiles, and
 * holds the cache to its capacity. Stamping and insertion depend on each other: eviction compares
 * the stamps, so the wanted cells should be stamped before a tile is inserted. The map and the
 * evicted list belong to the caller.
 */
#include "src/replays/viewport/tile_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vv {
namespace {

// floor((v - lo) / max(hi - lo, 1) * max(cells, 1)) as a saturated int; NaN gives 0.
int64_t cell_of(float v, float lo, float hi, uint8_t cells) {
  // The divisor is at least 1, so an empty extent cannot divide by zero. From 0 to 100 with 10
  // cells, 25 gives floor(2.5) = 2 and 100 gives 10, one past the last cell.
  const double c = std::floor(double(v - lo) / std::max(double(hi) - double(lo), 1.0) * std::max<double>(cells, 1));
  if (std::isnan(c)) return 0;
  // Clamped before the cast, because converting a double outside the integer's range is undefined.
  return static_cast<int64_t>(std::clamp(c, double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max())));
}

bool contains(std::span<const TileCell> cells, const TileCell& c) {
  return std::find(cells.begin(), cells.end(), c) != cells.end();
}

// A single non-finite side zeroes the whole box, not just its axis.
Bounds finite_or_zero(Bounds b) {
  for (size_t i = 0; i < 3; ++i)
    if (!std::isfinite(b.min[i]) || !std::isfinite(b.max[i])) return {};
  return b;
}

void widen(Bounds& b, const Vec3f& lo, const Vec3f& hi) {
  for (size_t i = 0; i < 3; ++i) {
    if (!std::isnan(lo[i])) b.min[i] = std::min(b.min[i], lo[i]);
    if (!std::isnan(hi[i])) b.max[i] = std::max(b.max[i], hi[i]);
  }
}

constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

bool cell_in_grid(const TileCell& cell, const MapGrid& grid) {
  return cell.col < grid.grid[0] && cell.row < grid.grid[1];
}

bool visible_tile_range(float min_x, float min_z, float max_x, float max_z, const std::optional<MapGrid>& grid,
                        std::span<const TileCell> wanted, const TileMap& tiles) {
  if (!grid || min_x > max_x || min_z > max_z) return false;
  // 10 to 20 becomes 12 to 18, while 10 to 13 would cross over and collapses to its centre, 11.5.
  const auto shrink = [](float lo, float hi) {
    const float c = (lo + hi) * 0.5f;
    if (std::isnan(c)) return std::array<float, 2>{lo + 2.0f, hi - 2.0f};
    return std::array<float, 2>{std::min(lo + 2.0f, c), std::max(hi - 2.0f, c)};
  };
  const auto [x0, x1] = shrink(min_x, max_x);
  const auto [z0, z1] = shrink(min_z, max_z);
  const auto& e = grid->extent;
  const uint8_t nx = grid->grid[0], nz = grid->grid[1];
  const int64_t cx0 = cell_of(x0, e[0], e[1], nx), cx1 = cell_of(x1, e[0], e[1], nx);
  const int64_t cz0 = cell_of(z0, e[2], e[3], nz), cz1 = cell_of(z1, e[2], e[3], nz);
  // Also keeps the indexes within uint8_t, so the casts in the loop below lose nothing.
  if (cx1 >= nx || cz1 >= nz || cx0 < 0 || cz0 < 0) return false;
  if (cz0 > cz1 || cx0 > cx1) return true;
  if (tiles.empty()) return false;
  for (int64_t z = cz0; z <= cz1; ++z)
    for (int64_t x = cx0; x <= cx1; ++x) {
      const TileCell c{static_cast<uint8_t>(x), static_cast<uint8_t>(z)};
      if (!contains(wanted, c) || !tiles.contains(c)) return false;
    }
  return true;
}

Bounds vertex_bounds(std::span<const float> vertices) {
  // Starts inside out, so the first number replaces both sides; with no vertex it stays infinite
  // and comes back as zeros.
  Bounds b{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
  // An incomplete vertex at the end is ignored.
  for (size_t i = 0; i + kStaticVertexFloats <= vertices.size(); i += kStaticVertexFloats) {
    const Vec3f p{vertices[i], vertices[i + 1], vertices[i + 2]};
    widen(b, p, p);
  }
  return finite_or_zero(b);
}

Bounds tile_bounds(std::span<const GpuMapMesh> meshes) {
  Bounds b{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
  for (const GpuMapMesh& m : meshes) widen(b, m.bounds_min, m.bounds_max);
  return finite_or_zero(b);
}

void insert_tile(TileMap& tiles, const TileCell& cell, GpuTile tile, std::span<const TileCell> wanted,
                 std::vector<TileCell>& evicted, const MeshDeleter& delete_mesh) {
  const auto release = [&](const GpuTile& t) {
    for (const GpuMapMesh& m : t.meshes) delete_mesh(m);
  };
  if (auto it = tiles.find(cell); it != tiles.end()) {
    // The old meshes are released before the entry is overwritten. The cell is not added to
    // `evicted`, since it stays cached.
    release(it->second);
    it->second = std::move(tile);
  } else {
    tiles.emplace(cell, std::move(tile));
  }
  while (tiles.size() > TILE_CACHE_CAPACITY) {
    auto victim = tiles.end();
    // The tile just inserted competes too. An unwanted tile stamped 40 goes before an unwanted one
    // stamped 52, even if a wanted one is stamped 10; on equal stamps the first in map order goes.
    for (auto it = tiles.begin(); it != tiles.end(); ++it)
      if (!contains(wanted, it->first) && (victim == tiles.end() || it->second.last_used < victim->second.last_used))
        victim = it;
    if (victim == tiles.end())
      victim = std::min_element(tiles.begin(), tiles.end(), [](const auto& a, const auto& b) {
        return a.second.last_used < b.second.last_used;
      });
    // The key is copied out first, as erasing the entry invalidates `victim`.
    evicted.push_back(victim->first);
    release(victim->second);
    tiles.erase(victim);
  }
}

void stamp_wanted_tiles(TileMap& tiles, std::span<const TileCell> wanted, uint64_t frame_counter) {
  // Uses find so that a wanted cell not yet loaded gets no empty entry, which would count as
  // loaded.
  for (const TileCell& c : wanted)
    if (auto it = tiles.find(c); it != tiles.end()) it->second.last_used = frame_counter;
}

}  // namespace vv
