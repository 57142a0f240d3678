// Building a hero rig from a GLB of 80 joints, 6 skinned meshes of 20,000 vertices and 40
// animations, and reading a rig cache file of that rig with 40 clips (time and allocations per
// call).
//
//   rig_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "src/replays/models_cache/rig_build.h"
#include "src/replays/models_cache/rig_cache_file.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace {

namespace fs = std::filesystem;
using vv::testkit::GltfBuilder;

constexpr int kJoints = 80;
constexpr int kMeshes = 6;
constexpr int kSide = 100;  // kSide × kRows = 20,000 vertices a mesh
constexpr int kRows = 200;
constexpr int kAnimations = 40;
constexpr int kKeys = 30;

int add_skinned_grid(GltfBuilder& b, int m) {
  std::vector<double> positions, normals, uvs, joint_ids, weights, indices;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kSide; ++c) {
      const double a = c * 0.06 + m;
      positions.insert(positions.end(), {std::cos(a) * 20, 160.0 * r / (kRows - 1), std::sin(a) * 20});
      normals.insert(normals.end(), {std::cos(a), 0, std::sin(a)});
      uvs.insert(uvs.end(), {c / double(kSide), r / double(kRows)});
      // Rows map evenly onto the chain, and the clamp keeps j + 1 a valid joint: row 199 gives 79,
      // lowered to 78, so its vertices blend joints 78 and 79.
      const int j = std::min(kJoints - 2, r * kJoints / kRows);
      joint_ids.insert(joint_ids.end(), {double(j), double(j + 1), 0, 0});
      weights.insert(weights.end(), {0.75, 0.25, 0, 0});
    }
  // Both loops stop one short because each quad also uses the next row and column. That makes 199
  // * 99 quads, or 39,402 triangles a mesh.
  for (int r = 0; r + 1 < kRows; ++r)
    for (int c = 0; c + 1 < kSide; ++c) {
      const double v = r * kSide + c;
      indices.insert(indices.end(), {v, v + kSide, v + 1, v + 1, v + kSide, v + kSide + 1});
    }
  // The blue value differs for each mesh, so the images are distinct; with six meshes it peaks at
  // 200 and fits a byte.
  const int tex = b.add_texture(b.add_embedded_png(512, 512, {150, 120, static_cast<uint8_t>(40 * m), 255}));
  const int mat = b.add_material({.name = "part", .base_color_texture = tex});
  return b.add_mesh("part_" + std::to_string(m),
                    {{.attributes = {{"POSITION", b.add_values(vv::testkit::kFloat, "VEC3", positions)},
                                     {"NORMAL", b.add_values(vv::testkit::kFloat, "VEC3", normals)},
                                     {"TEXCOORD_0", b.add_values(vv::testkit::kFloat, "VEC2", uvs)},
                                     {"JOINTS_0", b.add_values(vv::testkit::kUnsignedByte, "VEC4", joint_ids)},
                                     {"WEIGHTS_0", b.add_values(vv::testkit::kFloat, "VEC4", weights)}},
                      .indices = b.add_values(vv::testkit::kUnsignedInt, "SCALAR", indices),
                      .material = mat}});
}

// Owns the temporary directory with the model and cache file that both benchmarks read. The
// constructor generates them, and the destructor deletes the directory.
struct Scratch {
  // Must stay the first member, since the two paths below are initialised from it in declaration
  // order.
  fs::path root = fs::temp_directory_path() / ("vv_bench_rig_" + std::to_string(::getpid()));
  fs::path glb = root / "model.glb";
  fs::path cache = root / "hero_1_rig_v3.vtrg";
  Scratch() {
    GltfBuilder b;
    std::vector<int> joints;
    std::vector<float> inverse_bind;
    for (int j = 0; j < kJoints; ++j) {
      const int node = b.add_node({.name = j == 1 ? "pelvis" : "joint_" + std::to_string(j),
                                   .translation = {{0, j == 0 ? 0.0 : 2.0, 0}}});
      // The previous joint is still the last in the list here, so this must come before the
      // push_back to form a single chain.
      if (j > 0) b.add_child(joints.back(), node);
      joints.push_back(node);
      // A column-major matrix that undoes the joint's rest position. Each joint sits 2 above its
      // parent, so joint 3 rests at y = 6 and its matrix moves by -6.
      const float ibm[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2.0f * j, 0, 1};
      inverse_bind.insert(inverse_bind.end(), ibm, ibm + 16);
    }
    const int skin = b.add_skin(joints, inverse_bind);
    for (int m = 0; m < kMeshes; ++m) b.add_node({.name = "part", .mesh = add_skinned_grid(b, m), .skin = skin});
    // Animations named after motion slot candidates, so that most are kept.
    std::vector<std::string> names;
    // Takes names in slot order, skips duplicates and stops adding at 40; fewer are used if the
    // slots do not offer that many.
    for (const auto& slot : vv::motion_slot_names())
      for (const std::string& n : slot)
        if (names.size() < kAnimations && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    for (const std::string& name : names) {
      std::vector<GltfBuilder::Channel> channels;
      for (int j = 0; j < kJoints; ++j) {
        GltfBuilder::Channel ch{.node = joints[j], .path = "rotation"};
        for (int k = 0; k < kKeys; ++k) {
          // Sine and cosine of the same angle give a unit quaternion about x. Adding j shifts each
          // joint's motion, so the channels differ.
          const float a = 0.01f * static_cast<float>(k + j);
          ch.times.push_back(static_cast<float>(k) / kKeys);
          ch.values.insert(ch.values.end(), {std::sin(a), 0, 0, std::cos(a)});
        }
        channels.push_back(std::move(ch));
      }
      b.add_animation("anims/" + name, channels);
    }
    fs::create_directories(root);
    b.write_glb(glb);
    auto rig = vv::build_animated_rig(glb, 1);
    // Without a rig no cache file is written; each benchmark checks its own result and reports the
    // failure.
    if (!rig) return;
    // The read is timed with 40 clips, more than the slots keep.
    while (!rig->clips.empty() && rig->clips.size() < kAnimations) rig->clips.push_back(rig->clips.front());
    (void)vv::write_rig_cache(cache, *rig);
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root, ec);
  }
};

// Built on the first call and shared afterwards, then destroyed at program exit, which removes the
// files.
Scratch& scratch() {
  static Scratch s;
  return s;
}

void BM_BuildAnimatedRig(benchmark::State& state) {
  // Fetched before the loop, so generating the model is not timed.
  const fs::path& glb = scratch().glb;
  uint64_t allocations = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    auto rig = vv::build_animated_rig(glb, 1);
    // Read straight after the build, so the checks below add nothing to the count. The rig is
    // freed at the end of the iteration, which does fall within the measured time.
    allocations += scope.count();
    // The expected joint count is 86: the 80 chain joints plus one for each of the six meshes.
    if (!rig || rig->meshes.size() != kMeshes || rig->joints.size() != kJoints + kMeshes)
      state.SkipWithError("rig did not build");
    benchmark::DoNotOptimize(rig);
  }
  state.counters["vertices"] = kMeshes * kSide * kRows;
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BuildAnimatedRig)->Unit(benchmark::kMillisecond);

void BM_ReadRigCache(benchmark::State& state) {
  const fs::path& cache = scratch().cache;
  std::error_code ec;
  // On failure file_size returns a huge value and sets ec, so the counters below use 0 in that
  // case.
  const auto size = fs::file_size(cache, ec);
  uint64_t allocations = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    auto rig = vv::read_rig_cache(cache);
    allocations += scope.count();
    if (!rig || rig->clips.size() != kAnimations) state.SkipWithError("cache did not read");
    benchmark::DoNotOptimize(rig);
  }
  state.SetBytesProcessed(static_cast<int64_t>(ec ? 0 : size) * state.iterations());
  state.counters["file_MB"] = static_cast<double>(ec ? 0 : size) / 1e6;
  state.counters["allocs_per_read"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadRigCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
