// One studio viewport frame into a 1280 x 800 widget: a 60,000-vertex hero on a 300-mesh stage
// with 200 lights, 300 frames. Real time includes glFinish; CPU time is the submitting thread's.
// Needs a display (run under xvfb-run); without one it says so and measures nothing.
//
//   studio_frame_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "src/render/studio_render.h"
#include "src/studio/rig/stage_extras.h"
#include "tests/support/gl_kit/gl_kit.h"

namespace studio_frame_bench {

using namespace vv;

// A grid of n x n quads (4 vertices each) around (x, z), facing +y or +z.
StudioMesh grid(int n, float x, float y, float z, float size, bool wall) {
  StudioMesh m;
  const float step = size / float(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const uint32_t base = uint32_t(m.vertices.size() / 8);
      for (int c = 0; c < 4; ++c) {
        const float a = (i + (c == 1 || c == 2)) * step - size / 2, b = (j + (c >= 2)) * step - size / 2;
        if (wall) m.vertices.insert(m.vertices.end(), {x + a, y + b, z, 0, 0, 1, a, b});
        else m.vertices.insert(m.vertices.end(), {x + a, y, z + b, 0, 1, 0, a, b});
      }
      m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
  m.base_color = {0.6f, 0.5f, 0.4f, 1.0f};
  m.metallic = 0.0f;
  m.roughness = 0.7f;
  return m;
}

void fill(StudioViewport& v) {
  std::vector<StudioMesh> hero;
  for (int k = 0; k < 15; ++k) hero.push_back(grid(50, 0, 0.1f * k, 0.2f, 1.0f, true));  // 15 x 4,000 vertices
  deposit_hero_meshes(v, std::move(hero));
  auto chunk = std::make_unique<StageChunk>();
  for (int k = 0; k < 300; ++k)
    chunk->meshes.push_back(grid(4, std::sin(k * 0.37f) * 12.0f, 0.0f, std::cos(k * 0.53f) * 12.0f, 2.0f, k % 2 == 1));
  auto extras = std::make_shared<StageExtras>();
  for (int i = 0; i < 200; ++i) {
    studio::ExtractedMapLight l;
    l.kind = "omni";
    l.pos = {std::sin(i * 0.7f) * 14.0f, 1.0f + (i % 5) * 0.7f, std::cos(i * 1.3f) * 14.0f};
    l.dir = {0, -1, 0};
    l.color = {1.0f, 0.7f, 0.5f};
    l.intensity = 1.5f;
    l.range = 4.0f + (i % 7);
    l.cos_inner = -2.0f;
    l.cos_outer = -2.0f;
    extras->lights.push_back(l);
  }
  register_stage_extras(chunk->meshes, extras);
  deposit_stage(v, std::move(chunk));
}

void BM_StudioFrame(benchmark::State& state) {
  std::string error;
  auto window = glkit::HiddenGlWindow::open(error);
  if (!window) {
    state.SkipWithError(("no GL context: " + error).c_str());
    return;
  }
  glkit::OffscreenTarget target(1280, 800);
  StudioViewport v;
  v.orbit_view.blur_percent = 10.0f;
  fill(v);
  const ScreenRect r{0, 0, 1280, 800};
  const PaintInfo info{r, r, 1.0f, 1280, 800};
  target.bind();
  paint_studio_viewport(v, info);  // set-up and uploads
  glFinish();
  if (v.setup_error) {
    state.SkipWithError(v.setup_error->c_str());
    return;
  }
  for (auto _ : state) {
    target.bind();
    paint_studio_viewport(v, info);
    glFinish();
    v.orbit_view.yaw_deg += 0.5f;
  }
  state.counters["stage_meshes"] = double(v.stage_meshes.size());
}
BENCHMARK(BM_StudioFrame)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace studio_frame_bench

BENCHMARK_MAIN();
