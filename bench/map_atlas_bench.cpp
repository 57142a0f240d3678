// Loading a map atlas whose texture table holds 200 JPEGs of 512 × 512 with 1, 4 and 10 decode
// threads, and reading a 50 MB tile layer (MB/s and allocations per read).
//
//   map_atlas_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/atlas_loader.h"
#include "src/replays/map_tiles/map_manifest.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "tests/support/image_kit/image_kit.h"

namespace {

namespace fs = std::filesystem;

// Times load_map_atlas at several thread counts and read_tile_layer on one large file. Both work
// on a scratch folder that is generated on first use, shared by the benchmarks and removed when
// the static Scratch is destroyed at exit. The pixels and mesh values come from fixed formulas, so
// each run decodes and reads the same content.
constexpr int kTextures = 200;
constexpr int kSide = 512;

struct Scratch {
  // The process id keeps runs at the same time apart. atlas and layer are built from root, so root
  // has to be declared first.
  fs::path root = fs::temp_directory_path() / ("vv_bench_map_atlas_" + std::to_string(::getpid()));
  fs::path atlas = root / "atlas";
  fs::path layer = root / "big.vtt";
  Scratch() {
    std::vector<std::vector<uint8_t>> textures;
    std::vector<uint8_t> rgb(size_t{kSide} * kSide * 3);
    uint32_t seed = 1;
    for (int t = 0; t < kTextures; ++t) {
      for (size_t i = 0; i < rgb.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // A ramp over the pixel column, shifted by 7 per texture, with noise from the top four
        // bits of seed. In texture 0, column 300 keeps the low byte 44, and the noise moves it
        // within 32 to 47.
        rgb[i] = static_cast<uint8_t>((i / 3 % kSide + t * 7) ^ (seed >> 28));
      }
      textures.push_back(vv::testkit::encode_jpeg(kSide, kSide, rgb, 85));
    }
    (void)vv::write_map_manifest(atlas / vv::kManifestFile, {}, textures, {});
    (void)vv::write_tile_layer(atlas / vv::kOverviewFile, {});

    // 50 MB: one mesh of 1,000,000 vertices (48 MB) and 500,000 indices (2 MB).
    vv::MapMesh mesh;
    mesh.vertices.resize(size_t{1000000} * vv::kMapVertexFloats);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) mesh.vertices[i] = static_cast<float>(i % 977);
    // Rounds down to whole triangles: 500,001 / 3 * 3 stays 500,001.
    mesh.indices.resize(500001 / 3 * 3);
    // The modulo keeps each index below the 1,000,000 vertices of the mesh.
    for (size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = static_cast<uint32_t>(i * 7 % 1000000);
    (void)vv::write_tile_layer(layer, std::vector<vv::MapMesh>{mesh});
  }
  ~Scratch() {
    // With an error_code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

void BM_LoadMapAtlas(benchmark::State& state) {
  const fs::path& atlas = scratch().atlas;
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    auto loaded = vv::load_map_atlas(atlas, threads);
    if (!loaded || loaded->textures.size() != kTextures) state.SkipWithError("atlas did not load");
    benchmark::DoNotOptimize(loaded);
  }
  state.SetItemsProcessed(state.iterations() * kTextures);
  state.counters["textures"] = kTextures;
}
// Wall-clock time, because the CPU time of the benchmark's own thread would miss decoding done on
// other threads.
BENCHMARK(BM_LoadMapAtlas)->ArgName("threads")->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTileLayer(benchmark::State& state) {
  const fs::path& layer = scratch().layer;
  const auto size = fs::file_size(layer);
  uint64_t allocations = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    auto meshes = vv::read_tile_layer(layer);
    // Read straight after the call, so the check below adds nothing to the count.
    allocations += scope.count();
    if (!meshes || meshes->size() != 1) state.SkipWithError("layer did not read");
    benchmark::DoNotOptimize(meshes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.counters["allocs_per_read"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadTileLayer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
