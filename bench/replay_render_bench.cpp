// One heavy replay scene drawn by the 3D renderer into a 1480 x 880 offscreen target: the plain
// ground atlas with 96 tiles cached, 12 skinned heroes on the generated 80-joint rig with every
// pose input changing each frame, 500 units of all NPC kinds, 60 props, 40 orbs, 50 tracers and 20
// casts, the camera moving, over 300 frames. Reports the mean and 95th percentile of the
// renderer's own CPU-side time per frame (cpu_ms), the wall time per frame with glFinish
// (wall_ms, llvmpipe's figure rather than a GPU's), draw calls and triangles.
//
// Needs a display (scripts/bench.sh runs it under xvfb-run when there is none).
//   bench_replay_render [benchmark flags]
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/eighty_joint_rig.h"
#include "src/render/replay_renderer.h"
#include "src/replays/map_tiles/atlas_loader.h"
#include "src/replays/viewport/renderer_state.h"
#include "tests/support/gl_kit/gl_kit.h"
#include "tests/support/map_atlas_tool/ground_atlas.h"

namespace {

using namespace vv;
namespace fs = std::filesystem;

constexpr int kWidth = 1480, kHeight = 880;
// The benchmark is registered with exactly this many iterations; the three warm-up frames come on
// top, so scene indices run from 0 to 302.
constexpr int kFrames = 300;

// The generated rig with a small box on each mesh, skinned to a joint along the chain.
AnimatedRig bench_rig() {
  // Each box gets its own eight corners, and the indices count from 0, so they fit only a mesh
  // that arrives without vertices. Mesh m starts at height 0.3 * m and its boxes are 0.3 tall, so
  // they stack without gaps.
  AnimatedRig rig = bench::eighty_joint_rig();
  rig.hero_id = 1;
  for (size_t m = 0; m < rig.meshes.size(); ++m) {
    SkinnedMesh& mesh = rig.meshes[m];
    const float y = 0.3f * float(m);
    for (int i = 0; i < 8; ++i) {
      // The three low bits of i pick the corner: i = 5 has bits 1 and 4 set, giving x = 0.25, the
      // lower y and z = 0.2.
      SkinnedVertex v{};
      v.position[0] = (i & 1) ? 0.25f : -0.25f;
      v.position[1] = y + ((i & 2) ? 0.3f : 0.0f);
      v.position[2] = (i & 4) ? 0.2f : -0.2f;
      v.normal[1] = 1;
      for (float& c : v.color) c = 1;
      // The whole weight goes to one joint, so the box moves rigidly with it. Mesh 0 follows joint
      // 2, mesh 1 joint 5, and so on, which needs a rig with more than 2 + 3 * m joints.
      v.joints[0] = static_cast<uint16_t>(2 + 3 * m);
      v.weights[0] = 1;
      mesh.vertices.push_back(v);
    }
    mesh.indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                    2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    mesh.base_color = {0.8f, 0.7f, 0.6f, 1};
  }
  return rig;
}

// The scene of frame `i`: everything moves with the time.
ReplayViewportScene scene_at(int i, const std::vector<TileCell>& cells) {
  // Time depends only on the frame index, at 60 steps a second from 10 s, so each run draws the
  // same sequence however long a frame takes.
  const float t = 10.0f + float(i) / 60.0f;
  ReplayViewportScene f;
  f.time_s = t;
  f.free_camera = true;
  f.fov_deg = 68;
  const float orbit = 0.2f * t;
  // The centre travels on a circle of radius 40, and everything below is placed relative to it, so
  // the load stays around the camera's target.
  const Vec3f centre{40 * std::cos(0.05f * t), 0, 40 * std::sin(0.05f * t)};
  f.free_eye = {centre[0] + 45 * std::sin(orbit), 32, centre[2] + 45 * std::cos(orbit)};
  f.free_yaw_deg = -orbit * 180.0f / 3.14159265f;  // towards the centre
  f.free_pitch_deg = -30;
  f.show_units = true;
  f.show_vfx = true;
  f.wanted_tiles = cells;
  for (uint8_t slot = 0; slot < 12; ++slot) {
    // The slot shifts the phase, so the twelve heroes have different velocity, yaw and pitch in
    // the same frame.
    const float a = t * 0.7f + slot;
    ViewportHero h;
    h.hero_id = 1;
    h.slot = slot;
    h.team = slot < 6 ? 2 : 3;
    h.alive = true;
    // Steps of 0.52 radians put twelve heroes almost evenly round a ring of radius 6, as 12 * 0.52
    // = 6.24 is just under a full turn.
    h.position = {centre[0] + 6 * std::cos(slot * 0.52f) + std::sin(a), 0, centre[2] + 6 * std::sin(slot * 0.52f)};
    h.velocity = {4 * std::cos(a), 0, 4 * std::sin(a)};
    h.yaw_deg = 30 * std::sin(a);
    h.pitch_deg = 20 * std::cos(a);
    h.eye_height = 1.65f;
    // The motion kind switches in blocks of 30 frames: slots 0 and 7 have kind 0 in frames 0 to
    // 29, then slot 6 alone in frames 30 to 59.
    h.motion_kind = (i / 30 + slot) % 7 == 0 ? 0 : 1;
    f.heroes.push_back(h);
  }
  for (int u = 0; u < 500; ++u) {
    // A grid of 25 columns and 20 rows at spacing 5, reaching from -60 to +60 in x and from -50 to
    // +45 in z.
    const float x = centre[0] - 60 + float(u % 25) * 5, z = centre[2] - 50 + float(u / 25) * 5;
    // The remainders by 4 and by 17 share no factor, so the first 68 units already cover all 68
    // pairings of the last two values.
    f.units.push_back(
        {{x + std::sin(t + u), 0, z}, float(u * 7 % 360), 1.0f, uint8_t(2 + u % 2), uint8_t(u % 4), uint8_t(u % 17)});
  }
  for (int p = 0; p < 60; ++p)
    f.world_props.push_back({{centre[0] - 30 + float(p % 10) * 6, 0, centre[2] - 20 + float(p / 10) * 7},
                             float(p * 11), 1.0f, uint8_t(p % 4)});
  // The offset of 0.025 per orb spreads the 40 orbs over one whole cycle, and each orb repeats its
  // cycle every 50 frames.
  for (int o = 0; o < 40; ++o)
    f.orbs.push_back({{centre[0] - 10 + float(o % 8) * 2.5f, 1.0f + 0.2f * std::sin(t + o), centre[2] + float(o / 8) * 2.5f},
                      1.0f, std::fmod(0.02f * float(i) + 0.025f * float(o), 1.0f), uint8_t(2 + o % 2), uint8_t(o % 4)});
  for (int r = 0; r < 50; ++r) {
    const Vec3f from{centre[0] + float(r % 10) - 5, 1.4f, centre[2] + float(r / 10) * 2 - 5};
    f.tracers.push_back({from, {from[0] + 18 * std::cos(0.3f * r), 1.2f, from[2] + 18 * std::sin(0.3f * r)},
                         std::fmod(0.05f * float(i + r), 1.0f), uint8_t(r % 12), false, 0});
  }
  for (int c = 0; c < 20; ++c) {
    ViewportAbilityCast e;
    e.origin = {centre[0] - 15 + float(c % 5) * 7, 0, centre[2] - 12 + float(c / 5) * 7};
    e.target = {e.origin[0] + 6, 0, e.origin[2] - 4};
    e.has_target = c % 3 == 0;
    e.yaw_deg = float(c * 37 % 360);
    e.colour = c % 4 == 0 ? EffectColor{0, 0, 0} : EffectColor{0.9f, 0.3f, 0.6f};
    e.size = 4.0f;
    e.range = 14.0f;
    // Wrapping at 0.98 keeps progress below 1, and the 0.05 offset puts the 20 casts at different
    // stages of it.
    e.progress = std::fmod(0.004f * float(i) + 0.05f * float(c), 0.98f);
    e.shape = uint8_t(c % 9);
    e.lobbed = c % 10 == 9 ? 1 : 0;
    e.team = uint8_t(2 + c % 2);
    f.ability_casts.push_back(e);
  }
  return f;
}

// Picks the nearest rank without interpolating: for 300 values and q = 0.95 the index is
// int(284.05 + 0.5) = 284. The vector is taken by value because sorting would otherwise reorder
// the caller's samples, and the empty case must return before size() - 1 wraps round.
float percentile(std::vector<float> values, float q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(q * float(values.size() - 1) + 0.5f))];
}

void BM_ReplayRender(benchmark::State& state) {
  std::string error;
  // Declared before the renderer state and the offscreen target, so the window is destroyed after
  // both of them.
  const auto window = glkit::HiddenGlWindow::open(error);
  if (!window) {
    state.SkipWithError(("no GL context: " + error).c_str());
    return;
  }
  const fs::path dir = fs::temp_directory_path() / ("vv_bench_replay_render_" + std::to_string(::getpid()));
  if (!testkit::write_ground_atlas(dir)) {
    state.SkipWithError("the ground atlas could not be written");
    return;
  }
  auto atlas = load_map_atlas(dir);
  if (!atlas) {
    fs::remove_all(dir);
    state.SkipWithError("the ground atlas could not be read");
    return;
  }
  ViewportRendererState s;
  s.pending_map = map_upload_from_atlas(*atlas);
  std::vector<TileCell> cells;
  // Eight rows of twelve columns give the 96 tiles. A cell is requested by the scene even when its
  // meshes did not load.
  for (uint8_t row = 2; row < 10; ++row)
    for (uint8_t col = 0; col < 12; ++col) {
      if (auto meshes = load_tile_cell(dir, col, row)) s.pending_tiles.push_back({{col, row}, std::move(*meshes)});
      cells.push_back({col, row});
    }
  // The tiles are already in memory, so the directory can go before the first frame and later
  // exits need no clean-up.
  fs::remove_all(dir);
  s.pending_hero_rigs.emplace_back(1, bench_rig());

  glkit::OffscreenTarget target(kWidth, kHeight);
  const ScreenRect rect{0, 0, float(kWidth), float(kHeight)};
  const PaintInfo info{rect, rect, 1.0f, kWidth, kHeight};
  // The scene is rebuilt inside this call, so wall_ms includes the cost of scene_at.
  const auto frame = [&](int i) {
    s.scene = scene_at(i, cells);
    target.bind();
    render_replay_viewport(s, info);
  };
  for (int i = 0; i < 3; ++i) frame(i);  // uploads
  // Waits for the warm-up's GL work, which would otherwise be charged to the first timed frame.
  glFinish();
  if (s.setup_error) {
    state.SkipWithError(s.setup_error->c_str());
    return;
  }
  std::vector<float> cpu, wall;
  uint64_t draws = 0, tris = 0;
  // Continues after the warm-up frames 0 to 2, so the motion has no jump.
  int i = 3;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    frame(i++);
    glFinish();
    wall.push_back(std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back(s.stats.cpu_ms);
    draws += s.stats.draws;
    tris += s.stats.tris;
  }
  if (s.setup_error) state.SkipWithError(s.setup_error->c_str());
  // At least 1, so that the averages divide by a nonzero count when no frame was timed.
  const double n = double(std::max<size_t>(cpu.size(), 1));
  double cpu_sum = 0, wall_sum = 0;
  for (float v : cpu) cpu_sum += v;
  for (float v : wall) wall_sum += v;
  state.counters["cpu_ms"] = cpu_sum / n;
  state.counters["cpu_ms_p95"] = percentile(cpu, 0.95f);
  state.counters["wall_ms"] = wall_sum / n;
  state.counters["draws"] = double(draws) / n;
  state.counters["tris"] = double(tris) / n;
}
BENCHMARK(BM_ReplayRender)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace

// The goal line is fixed text printed after the results; no measured value is compared with it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::puts("goal: frame under 16 ms on a GPU; cpu_ms is the CPU-side render time measured per frame");
  return 0;
}
