// Choosing the map lights of one frame from 500 stage lights (the goal: well under 1 ms).
//
//   map_lights_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>

#include "src/studio/map_lights.h"

namespace map_lights_bench {

using vv::studio::ExtractedMapLight;

// Times vv::choose_map_lights for one fixed eye point and direction over a list spread up to 30
// units around the origin in x and z, built once before the loop.
std::vector<ExtractedMapLight> make_lights() {
  std::vector<ExtractedMapLight> out;
  for (int i = 0; i < 500; ++i) {
    ExtractedMapLight l;
    l.kind = i % 3 ? "omni" : "barn";
    l.pos = {std::sin(i * 0.7f) * 30.0f, 1.0f + (i % 7) * 0.8f, std::cos(i * 1.3f) * 30.0f};
    l.dir = {0, -1, 0};
    l.color = {1.0f, 0.6f + 0.001f * i, 0.4f};
    l.intensity = 0.5f + (i % 11) * 0.3f;
    l.range = 2.0f + (i % 13);
    // Every third light, from 0 on, is a barn light with a real cone; the others get -2, which is
    // below any cosine.
    l.cos_inner = i % 3 ? -2.0f : 0.9f;
    l.cos_outer = i % 3 ? -2.0f : 0.6f;
    out.push_back(l);
  }
  return out;
}

void BM_ChooseMapLights(benchmark::State& state) {
  const auto lights = make_lights();
  for (auto _ : state) {
    auto chosen = vv::choose_map_lights(lights, {0, 1.6f, 3.0f}, {0, 0, -1});
    benchmark::DoNotOptimize(chosen.data());
  }
}
BENCHMARK(BM_ChooseMapLights)->Unit(benchmark::kMicrosecond);

}  // namespace map_lights_bench

BENCHMARK_MAIN();
