// Loading a skinned hero GLB of 60,000 vertices in 20 parts, 80 joints (with head and eyes, so
// expressions are generated) and 20 base-colour images of 2048 x 2048 that are shrunk to 512
// (time and peak memory per load).
//
//   hero_load_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "src/studio/rig/hero_loader.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace hero_load_bench {

namespace fs = std::filesystem;
using vv::testkit::GltfBuilder;

constexpr int kJoints = 80;
constexpr int kParts = 20;
constexpr int kSide = 50;  // kSide x kRows = 3,000 vertices a part
constexpr int kRows = 60;
constexpr uint32_t kImageSide = 2048;

std::string joint_name(int j) {
  switch (j) {
    case 1: return "pelvis";
    case 2: return "spine_1";
    case 3: return "head";
    case 4: return "eye_0_l";
    case 5: return "eye_0_r";
    case 6: return "jaw_0";
    default: return "bone_" + std::to_string(j);
  }
}

// Adds one curved sheet of 60 rows by 50 columns with its own texture and material, and returns
// the mesh index. Columns are 0.12 radians apart, so 49 steps span 5.88 and the sheet does not
// close; m turns each part by a further 0.3.
int add_part(GltfBuilder& b, int m) {
  std::vector<double> positions, normals, uvs, joint_ids, weights, indices;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kSide; ++c) {
      const double a = c * 0.12 + m * 0.3;
      positions.insert(positions.end(), {std::cos(a) * 0.2, 1.8 * r / (kRows - 1), std::sin(a) * 0.2});
      normals.insert(normals.end(), {std::cos(a), 0, std::sin(a)});
      uvs.insert(uvs.end(), {c / double(kSide), r / double(kRows)});
      // Rows 49 to 59 follow joint 3, the head; rows 0 to 48 follow joints 6 to 54. The cap of 78
      // keeps j + 1, the second influence, within the 80 joints.
      const int j = r > kRows * 4 / 5 ? 3 : std::min(kJoints - 2, 6 + r);
      joint_ids.insert(joint_ids.end(), {double(j), double(j + 1), 0, 0});
      // The weights sum to 1; the two unused influences name joint 0 with weight 0.
      weights.insert(weights.end(), {0.75, 0.25, 0, 0});
    }
  for (int r = 0; r + 1 < kRows; ++r)
    for (int c = 0; c + 1 < kSide; ++c) {
      const double v = r * kSide + c;
      // Two triangles per cell, sharing an edge: the first cell gives 0, 50, 1 and 1, 50, 51.
      indices.insert(indices.end(), {v, v + kSide, v + 1, v + 1, v + kSide, v + kSide + 1});
    }
  // The blue value differs from part to part, up to 190 for m = 19, so no two images have the same
  // pixels.
  const int tex = b.add_texture(b.add_embedded_png(kImageSide, kImageSide, {150, 120, static_cast<uint8_t>(10 * m), 255}));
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

struct Scratch {
  // Must stay declared before glb, whose initialiser uses it. The process id keeps runs at the
  // same time apart.
  fs::path root = fs::temp_directory_path() / ("vv_bench_hero_" + std::to_string(::getpid()));
  fs::path glb = root / "model.glb";
  Scratch() {
    GltfBuilder b;
    std::vector<int> joints;
    for (int j = 0; j < kJoints; ++j) {
      const double y = j == 0 ? 0.0 : j == 4 || j == 5 ? 0.06 : 0.02;
      const double x = j == 4 ? 0.032 : j == 5 ? -0.032 : 0.0;
      const int node = b.add_node({.name = joint_name(j), .translation = {{x, y, j == 4 || j == 5 ? 0.09 : 0.0}}});
      // Eyes and jaw hang from the head, joint 3; any other joint hangs from the one before it, so
      // joint 7 continues the chain below the jaw. Parents are added first because their node
      // index is looked up here.
      if (j > 0) b.add_child(joints[j == 4 || j == 5 || j == 6 ? 3 : static_cast<size_t>(j - 1)], node);
      joints.push_back(node);
    }
    // The skin lists joints in creation order, so the joint numbers written by add_part index
    // straight into it.
    const int skin = b.add_skin(joints);
    for (int m = 0; m < kParts; ++m) b.add_node({.name = "part", .mesh = add_part(b, m), .skin = skin});
    fs::create_directories(root);
    b.write_glb(glb);
  }
  ~Scratch() {
    // The error code form does not throw on a failed removal, which would end the program from a
    // destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_LoadSkinnedHero(benchmark::State& state) {
  // Static, so the file is written once, ahead of the timed loop, and removed at exit.
  static Scratch scratch;
  vv::bench::peak_rss_kib(true);
  size_t parts = 0;
  for (auto _ : state) {
    auto model = vv::load_skinned_hero_gltf(scratch.glb, "bench");
    if (!model) {
      state.SkipWithError(model.error().c_str());
      return;
    }
    parts = model->meshes.size();
    benchmark::DoNotOptimize(model);
  }
  state.counters["parts"] = static_cast<double>(parts);
  // This and the image count describe the generated input, 20 x 50 x 60 = 60,000 vertices; parts
  // comes from the loaded model.
  state.counters["vertices"] = kParts * kSide * kRows;
  state.counters["images"] = kParts;
  state.counters["peak_rss_MiB"] = static_cast<double>(vv::bench::peak_rss_kib(false)) / 1024.0;
}
// Reports elapsed time, so work done on other threads during a load is not missed.
BENCHMARK(BM_LoadSkinnedHero)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace hero_load_bench

BENCHMARK_MAIN();
