// Posing and CPU-skinning a hero of 100,000 vertices, each bound to four of 80 joints, with the
// eyes aimed and both hands posed (time per pose).
//
//   hero_pose_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "src/core/mat4.h"
#include "src/core/text.h"
#include "src/studio/rig/hero_rig.h"

namespace hero_pose_bench {

using namespace vv;

// Times build_hero_rig on one synthetic model held in memory. make_model builds a single chain of
// joints, one skin that lists them all and one mesh part bound to it. BM_PoseHero builds the model
// and the pose before the timed loop and passes the same two to each call, so the iterations
// repeat equal work and model building stays out of the time.
constexpr int kJoints = 80;
constexpr size_t kVertices = 100000;

LoadedHeroModel make_model() {
  LoadedHeroModel m;
  RigSkin skin;
  for (int j = 0; j < kJoints; ++j) {
    RigNode n;
    n.name = j == 3 ? "eye_0_l" : j == 4 ? "eye_0_r" : j == 5 ? "finger_index_0_l" : "bone_" + std::to_string(j);
    if (j > 0) n.parent = static_cast<uint32_t>(j - 1);
    n.translation = {0, j == 0 ? 0.0f : 0.02f, 0};
    // A unit quaternion about y that turns joint j by 0.02 * j radians, so the turns add up along
    // the chain.
    n.rotation = {0, std::sin(0.01f * j), 0, std::cos(0.01f * j)};
    m.node_by_name[ascii_lower(n.name)] = static_cast<uint32_t>(j);
    m.nodes.push_back(n);
    skin.joints.push_back(static_cast<uint32_t>(j));
    skin.inverse_binds.push_back(kIdentityMat4);
  }
  m.skins.push_back(skin);
  HeroMeshPart part;
  part.skin = 0;
  for (size_t v = 0; v < kVertices; ++v) {
    const float a = 0.001f * static_cast<float>(v);
    part.positions.push_back({std::cos(a) * 0.2f, 1.8f * static_cast<float>(v) / kVertices, std::sin(a) * 0.2f});
    part.normals.push_back({std::cos(a), 0, std::sin(a)});
    part.uvs.push_back({a, 0.5f});
    // Modulo 77 keeps j at 76 or below, so j + 3 reaches at most 79, the last joint of the skin;
    // vertex 77 starts again at joint 0.
    const auto j = static_cast<uint16_t>(v % (kJoints - 3));
    part.joints.push_back({j, static_cast<uint16_t>(j + 1), static_cast<uint16_t>(j + 2), static_cast<uint16_t>(j + 3)});
    part.weights.push_back({0.4f, 0.3f, 0.2f, 0.1f});
  }
  // The last triangle starts at 99,996, which makes 33,333 whole triangles and leaves vertex
  // 99,999 out.
  for (uint32_t i = 0; i + 2 < kVertices; i += 3) part.indices.insert(part.indices.end(), {i, i + 1, i + 2});
  m.meshes.push_back(std::move(part));
  return m;
}

void BM_PoseHero(benchmark::State& state) {
  const LoadedHeroModel model = make_model();
  HeroPose pose;
  pose.aim_eyes = true;
  pose.left_hand_pose = 1;
  pose.right_hand_pose = 2;
  pose.yaw_deg = 20.0f;
  for (auto _ : state) {
    auto meshes = build_hero_rig(model, pose, {0, 1.5f, 2.5f});
    benchmark::DoNotOptimize(meshes.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kVertices));
}
BENCHMARK(BM_PoseHero)->Unit(benchmark::kMillisecond);

}  // namespace hero_pose_bench

BENCHMARK_MAIN();
