// Posing 12 heroes on an 80-joint rig with every pose input changing each frame: the animation
// stage (clip choice, sampling, cross-fades), the finishing and the bone palettes, without GL.
// One iteration is one frame of all 12 heroes: the time column is microseconds per frame. Also
// reports heap allocations per frame in steady state.
//
//   bench_hero_posing [benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench/alloc_counter.h"
#include "src/replays/viewport/hero_animation.h"

namespace {

using namespace vv;

constexpr int kJoints = 80;
constexpr int kKeys = 30;

RigClip clip(const std::string& name, float duration, int phase) {
  RigClip c;
  c.name = name;
  c.duration = duration;
  for (uint32_t j = 0; j < kJoints; ++j) {
    RigChannel ch;
    ch.joint = j;
    for (int k = 0; k < kKeys; ++k) {
      const float t = duration * k / (kKeys - 1);
      const float a = 0.3f * std::sin(t * 6.0f + j + phase);
      ch.rotation.times.push_back(t);
      ch.rotation.values.push_back({std::sin(a / 2), 0, 0, std::cos(a / 2)});
      if (j % 10 == 0) {
        ch.translation.times.push_back(t);
        ch.translation.values.push_back({0, 0.2f + 0.01f * std::sin(t + phase), 0.05f * a});
      }
    }
    c.channels.push_back(std::move(ch));
  }
  return c;
}

GpuRig make_rig() {
  AnimatedRig r;
  for (int j = 0; j < kJoints; ++j) {
    RigJoint joint;
    joint.name = j == 0 ? "root_motion" : j == 1 ? "pelvis" : j < 22 ? "bone_" + std::to_string(j) : "cloth_" + std::to_string(j);
    if (j >= 2) joint.parent = static_cast<uint32_t>(j < 22 ? j - 1 : 1 + (j % 20));
    joint.translation = {0, 0.1f, 0};
    r.joints.push_back(joint);
  }
  for (size_t s = 0; s < JOINT_SLOT_COUNT; ++s) r.joint_slots[s] = static_cast<uint32_t>(s);
  RigSkin skin;
  for (uint32_t j = 0; j < kJoints; ++j) {
    skin.joints.push_back(j);
    skin.inverse_binds.push_back(kIdentityMat4);
  }
  r.skins = {skin, skin};
  for (int m = 0; m < 6; ++m) {
    SkinnedMesh mesh;
    mesh.skin = m % 2;
    mesh.node = static_cast<uint32_t>(m);
    r.meshes.push_back(mesh);
  }
  const char* names[] = {"idle", "run_n", "run_ne", "run_e", "run_se", "run_s", "run_sw", "run_w", "run_nw"};
  for (int s = 0; s < 9; ++s) {
    r.motion_slots[s] = static_cast<uint16_t>(s);
    r.clips.push_back(clip(names[s], 0.8f + 0.1f * s, s));
  }
  return *prepare_gpu_rig(r);
}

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
