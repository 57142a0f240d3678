// The world tile bake of a generated large world: 1,000 primitives (200 meshes of 1,000
// triangles, each placed by 5 nodes), 1 million triangles, 50 materials with 256 x 256 PNGs.
// Reports the wall time of one bake, triangles per second of the walk plus partition (one
// thread), the texture-encode and file-write times, and the peak RSS of the bakes (VmHWM).
// Goals: at least 1 million triangles per second for the walk and partition, peak RSS under
// 1 GiB.
//
//   bench_tile_bake [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "src/replays/map_tiles/world_tile_bake.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"
#include "tests/support/image_kit/image_kit.h"

namespace tile_bake_bench {

namespace fs = std::filesystem;
using vv::testkit::GltfBuilder;

constexpr int kMeshes = 200;
constexpr int kInstances = 5;
constexpr int kMaterials = 50;
constexpr int kQuadsX = 25, kQuadsZ = 20;  // 1,000 triangles a mesh
constexpr int kTextureSide = 256;

const char* const kMaterialWords[] = {"asphalt", "brick_wall", "metal_rail", "concrete", "barrel"};

// A gently curved grid of kQuadsX x kQuadsZ quads, 0.8 m a side.
int add_grid_mesh(GltfBuilder& b, int mesh, int material) {
  std::vector<double> positions, normals, uvs, indices;
  for (int row = 0; row <= kQuadsZ; ++row)
    for (int col = 0; col <= kQuadsX; ++col) {
      const double x = 0.8 * col, z = 0.8 * row;
      positions.insert(positions.end(), {x, 0.3 * std::sin(0.4 * x + mesh) * std::cos(0.3 * z), z});
      normals.insert(normals.end(), {0.0, 1.0, 0.0});
      uvs.insert(uvs.end(), {col / double(kQuadsX), row / double(kQuadsZ)});
    }
  for (int row = 0; row < kQuadsZ; ++row)
    for (int col = 0; col < kQuadsX; ++col) {
      const double v = row * (kQuadsX + 1) + col;
      indices.insert(indices.end(), {v, v + kQuadsX + 1, v + 1, v + 1, v + kQuadsX + 1, v + kQuadsX + 2});
    }
  const int pos = b.add_values(vv::testkit::kFloat, "VEC3", positions);
  const int nrm = b.add_values(vv::testkit::kFloat, "VEC3", normals);
  const int uv = b.add_values(vv::testkit::kFloat, "VEC2", uvs);
  const int idx = b.add_values(vv::testkit::kUnsignedShort, "SCALAR", indices);
  return b.add_mesh("mesh_" + std::to_string(mesh),
                    {{.attributes = {{"POSITION", pos}, {"NORMAL", nrm}, {"TEXCOORD_0", uv}}, .indices = idx,
                      .material = material}});
}

struct World {
  fs::path root = fs::temp_directory_path() / ("vv_bench_tile_bake_" + std::to_string(::getpid()));
  fs::path gltf = root / "export" / "world.gltf";
  uint64_t triangles = 0;

  World() {
    GltfBuilder b;
    std::vector<int> materials;
    for (int m = 0; m < kMaterials; ++m) {
      const std::string uri = "textures/t" + std::to_string(m) + ".png";
      const int tex = b.add_texture(b.add_png_image(uri, 1, 1, {0, 0, 0, 255}));
      materials.push_back(b.add_material({.name = std::string(kMaterialWords[m % 5]) + "_" + std::to_string(m),
                                          .alpha_mode = m % 7 == 3 ? "BLEND" : "OPAQUE",
                                          .base_color_texture = tex}));
    }
    std::vector<int> meshes;
    for (int i = 0; i < kMeshes; ++i) meshes.push_back(add_grid_mesh(b, i, materials[size_t(i % kMaterials)]));
    // 1,000 nodes on a 40 x 25 grid over the map, turned and raised a little.
    for (int n = 0; n < kMeshes * kInstances; ++n) {
      const double x = -365.0 + 18.5 * (n % 40), z = -345.0 + 27.5 * (n / 40);
      const double yaw = 0.1 * (n % 13);
      b.add_node({.name = "node_" + std::to_string(n), .mesh = meshes[size_t(n % kMeshes)],
                  .translation = {{x, 0.2 * (n % 9), z}},
                  .rotation = {{0, std::sin(yaw / 2), 0, std::cos(yaw / 2)}}});
    }
    b.write_gltf(gltf);
    // Textures with detail, so that decoding and encoding cost what real ones do.
    std::vector<uint8_t> rgba(size_t{kTextureSide} * kTextureSide * 4);
    uint32_t seed = 7;
    for (int m = 0; m < kMaterials; ++m) {
      for (size_t i = 0; i < rgba.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        rgba[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>((i / 4 % kTextureSide) * 3 + m * 11 + (seed >> 29));
      }
      const auto png = vv::testkit::encode_png(kTextureSide, kTextureSide, rgba);
      vv::testkit::write_file(gltf.parent_path() / ("textures/t" + std::to_string(m) + ".png"),
                              std::string(png.begin(), png.end()));
    }
    triangles = uint64_t{kMeshes} * kInstances * kQuadsX * kQuadsZ * 2;
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

World& world() {
  static World w;
  return w;
}

void BM_TileBake(benchmark::State& state) {
  const World& w = world();
  // The peak from here on: the bakes, not the generation of the world.
  vv::bench::peak_rss_kib(true);
  vv::map_tiles::WorldTileBakeStats total;
  int bakes = 0;
  for (auto _ : state) {
    vv::map_tiles::WorldTileBakeStats stats;
    auto zip = vv::map_tiles::bake_world_tiles(w.gltf, w.root / "data", w.root / ("atlas" + std::to_string(bakes)),
                                               stats);
    if (!zip) {
      state.SkipWithError(zip.error().detail.c_str());
      return;
    }
    total.walk_seconds += stats.walk_seconds;
    total.texture_seconds += stats.texture_seconds;
    total.write_seconds += stats.write_seconds;
    total.triangles = stats.triangles;
    total.primitives = stats.primitives;
    ++bakes;
  }
  const double n = bakes;
  state.counters["primitives"] = static_cast<double>(total.primitives);
  state.counters["triangles"] = static_cast<double>(total.triangles);
  state.counters["walk_Mtri_per_s"] = static_cast<double>(total.triangles) * n / total.walk_seconds / 1e6;
  state.counters["walk_ms"] = total.walk_seconds / n * 1e3;
  state.counters["encode_ms"] = total.texture_seconds / n * 1e3;
  state.counters["write_ms"] = total.write_seconds / n * 1e3;
  state.counters["peak_rss_MiB"] = static_cast<double>(vv::bench::peak_rss_kib(false)) / 1024.0;
}
BENCHMARK(BM_TileBake)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace tile_bake_bench

BENCHMARK_MAIN();
