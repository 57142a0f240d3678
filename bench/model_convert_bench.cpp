// Converting a skinned, animated GLB of 100,000 vertices and 80 joints into a CachedModel, and
// reading its VTMD0004 cache file back (time and allocations per call).
//
//   model_convert_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "src/replays/models_cache/gltf_model_convert.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace {

namespace fs = std::filesystem;
using vv::testkit::GltfBuilder;

// Times convert_gltf_model on a generated GLB and read_model_cache_v2 on the cache file made from
// it. Scratch builds the model as a tube of vertex rows around a chain of joints, writes the GLB,
// converts it once and stores the resulting meshes as the cache. Both benchmarks fetch the shared
// Scratch before their loops, so the generation is not timed. Each call is checked for the
// expected mesh count, so a failed conversion or read is reported as an error.
constexpr int kJoints = 80;
constexpr int kSide = 250;  // kSide × 400 = 100,000 vertices
constexpr int kRows = 400;

// The folder name holds the process id, so runs at the same time don't share files. The member
// order matters: glb and cache are derived from root.
struct Scratch {
  fs::path root = fs::temp_directory_path() / ("vv_bench_model_convert_" + std::to_string(::getpid()));
  fs::path glb = root / "model.glb";
  fs::path cache = root / "model_v2.vtm";
  Scratch() {
    GltfBuilder b;
    // A chain of joints up the model, each a little above its parent, each with an idle track.
    std::vector<int> joints;
    std::vector<float> inverse_bind;
    std::vector<GltfBuilder::Channel> channels;
    for (int j = 0; j < kJoints; ++j) {
      const int node = b.add_node({.name = "joint_" + std::to_string(j), .translation = {{0, j == 0 ? 0.0 : 2.0, 0}}});
      // joints.back() is still the previous joint here, since the new node is appended only on the
      // next line.
      if (j > 0) b.add_child(joints.back(), node);
      joints.push_back(node);
      // Column-major, with the translation in elements 12 to 14. Joint j stands at height 2 * j,
      // so -2 * j undoes its rest position: joint 79 is at 158 and its matrix moves by -158.
      const float ibm[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2.0f * j, 0, 1};
      inverse_bind.insert(inverse_bind.end(), ibm, ibm + 16);
      const float a = 0.02f * static_cast<float>(j % 7);
      // Three keys of four quaternion components: no turn, a turn of 2 * a about y, no turn. The
      // track ends as it began, and joints with j % 7 == 0 have a = 0 and stay still.
      channels.push_back({.node = node, .path = "rotation", .times = {0, 0.5f, 1}, .values = {0, 0, 0, 1, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 1}});
    }
    std::vector<double> positions, normals, uvs, joint_ids, weights, indices;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kSide; ++c) {
        // Dividing by kRows - 1 puts the last row exactly at 160, just above the last joint.
        const double y = 160.0 * r / (kRows - 1);
        // 250 steps of 0.025 radians end at 6.225, a little short of the full circle.
        positions.insert(positions.end(), {std::cos(c * 0.025) * 20, y, std::sin(c * 0.025) * 20});
        normals.insert(normals.end(), {std::cos(c * 0.025), 0, std::sin(c * 0.025)});
        uvs.insert(uvs.end(), {c / double(kSide), r / double(kRows)});
        // Five rows share a joint: row 12 gives 12 * 80 / 400 = 2. Rows 395 to 399 would give 79
        // and are held at 78, so that the second influence, j + 1, is still a joint of the skin.
        const int j = std::min(kJoints - 2, r * kJoints / kRows);
        joint_ids.insert(joint_ids.end(), {double(j), double(j + 1), 0, 0});
        weights.insert(weights.end(), {0.75, 0.25, 0, 0});
      }
    for (int r = 0; r + 1 < kRows; ++r)
      for (int c = 0; c + 1 < kSide; ++c) {
        // Two triangles for each cell between neighbouring rows and columns. Both loops stop one
        // short of the edge, which gives 399 * 249 cells and 596,106 indices.
        const double v = r * kSide + c;
        indices.insert(indices.end(), {v, v + kSide, v + 1, v + 1, v + kSide, v + kSide + 1});
      }
    const int tex = b.add_texture(b.add_embedded_png(512, 512, {150, 120, 90, 255}));
    const int mat = b.add_material({.name = "body", .base_color_texture = tex});
    // Joint ids stay below 80 and fit a byte; vertex numbers go up to 99,999, beyond 16 bits, so
    // the indices are 32-bit.
    const int mesh = b.add_mesh("body", {{.attributes = {{"POSITION", b.add_values(vv::testkit::kFloat, "VEC3", positions)},
                                                         {"NORMAL", b.add_values(vv::testkit::kFloat, "VEC3", normals)},
                                                         {"TEXCOORD_0", b.add_values(vv::testkit::kFloat, "VEC2", uvs)},
                                                         {"JOINTS_0", b.add_values(vv::testkit::kUnsignedByte, "VEC4", joint_ids)},
                                                         {"WEIGHTS_0", b.add_values(vv::testkit::kFloat, "VEC4", weights)}},
                                          .indices = b.add_values(vv::testkit::kUnsignedInt, "SCALAR", indices),
                                          .material = mat}});
    b.add_node({.name = "body", .mesh = mesh, .skin = b.add_skin(joints, inverse_bind, joints[0])});
    b.add_animation("idle", channels);
    fs::create_directories(root);
    b.write_glb(glb);
    // The cache is written from the converter's own output, so the read benchmark loads the same
    // meshes that the other one produces.
    auto model = vv::convert_gltf_model(glb);
    if (model) (void)vv::write_model_cache_v2(cache, model->meshes);
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built on the first call, by whichever benchmark runs first, and destroyed at normal exit, which
// removes the folder.
Scratch& scratch() {
  static Scratch s;
  return s;
}

void BM_ConvertGltfModel(benchmark::State& state) {
  const fs::path& glb = scratch().glb;
  uint64_t allocations = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    auto model = vv::convert_gltf_model(glb);
    // Taken before the check, so the count covers the conversion alone.
    allocations += scope.count();
    if (!model || model->meshes.size() != 1 || model->meshes[0].vertex_count() != kSide * kRows)
      state.SkipWithError("model did not convert");
    benchmark::DoNotOptimize(model);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kRows);
  state.counters["vertices"] = kSide * kRows;
  state.counters["joints"] = kJoints;
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ConvertGltfModel)->Unit(benchmark::kMillisecond);

void BM_ReadModelCacheV2(benchmark::State& state) {
  const fs::path& cache = scratch().cache;
  // The size is read once, outside the loop; it feeds both the throughput and the file_MB counter,
  // which uses decimal megabytes.
  const auto size = fs::file_size(cache);
  uint64_t allocations = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    auto model = vv::read_model_cache_v2(cache);
    allocations += scope.count();
    if (!model || model->meshes.size() != 1) state.SkipWithError("cache did not read");
    benchmark::DoNotOptimize(model);
  }
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.counters["allocs_per_read"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadModelCacheV2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
