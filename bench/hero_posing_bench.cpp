// Posing 12 heroes on an 80-joint rig with every pose input changing each frame: the animation
// stage (clip choice, sampling, cross-fades), the finishing and the bone palettes, without GL.
// One iteration is one frame of all 12 heroes: the time column is microseconds per frame. Also
// reports heap allocations per frame in steady state.
//
//   bench_hero_posing [benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/alloc_counter.h"
#include "bench/eighty_joint_rig.h"
#include "src/replays/viewport/hero_animation.h"

namespace {

using namespace vv;

GpuRig make_rig() { return *prepare_gpu_rig(vv::bench::eighty_joint_rig()); }

void BM_HeroPosing(benchmark::State& state) {
  std::map<uint32_t, GpuRig> rigs;
  rigs.emplace(1, make_rig());
  ReplayViewportScene scene;
  for (uint8_t slot = 0; slot < 12; ++slot) {
    ViewportHero h;
    h.hero_id = 1;
    h.slot = slot;
    h.position = {float(slot) * 2, 0, 0};
    h.eye_height = 1.65f;
    scene.heroes.push_back(h);
  }
  HeroPosing posing;
  reset_hero_motion(posing);
  size_t rows = 0;
  const BoneTextureUpload upload = [&](BoneTexture& tex, std::span<const Mat4> palette, std::vector<float>& staging) {
    flatten_bone_palette(palette, staging);
    tex.texture = 1;
    rows += palette.size();
  };
  float t = 10.0f;
  uint64_t frames = 0, allocations = 0;
  for (auto _ : state) {
    t += 1.0f / 60.0f;
    scene.time_s = t;
    for (ViewportHero& h : scene.heroes) {
      const float a = t * 0.7f + h.slot;
      h.velocity = {4 * std::cos(a), 0, 4 * std::sin(a)};
      h.yaw_deg = 30 * std::sin(a);
      h.pitch_deg = 20 * std::cos(a);
      h.motion_kind = (frames / 30 + h.slot) % 7 == 0 ? 0 : 1;
    }
    const vv::bench::AllocationScope scope;
    animate_heroes(posing, rigs, scene, {}, {}, true, upload);
    if (frames > 10) allocations += scope.count();
    ++frames;
    benchmark::DoNotOptimize(posing.bone_palette.data());
  }
  state.counters["allocs_per_frame"] = frames > 11 ? double(allocations) / double(frames - 11) : 0.0;
  state.counters["palette_rows"] = double(rows) / double(frames ? frames : 1);
}
BENCHMARK(BM_HeroPosing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
