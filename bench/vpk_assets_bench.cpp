// The particle-name table of a 50,000-entry archive, built from the archive (first run of a
// process) and read back from its cache file (later runs), and one asset index build.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "src/replays/vpk_assets/asset_index.h"
#include "src/replays/vpk_assets/particle_names.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace {

namespace fs = std::filesystem;

// The root is named after the process id, so that two runs at once do not share a directory. It is
// declared before `pak`, whose initializer reads it.
struct Scratch {
  fs::path root = fs::temp_directory_path() / ("vv_bench_vpk_assets_" + std::to_string(::getpid()));
  fs::path pak = root / "pak01_dir.vpk";
  Scratch() {
    fs::create_directories(root);
    vv::test::VpkFixture f;
    f.entries.reserve(50000);
    for (int i = 0; i < 50000; ++i) {
      const std::string hero = "hero_" + std::to_string(i % 41);
      // Odd `i` takes the first branch, even `i` not divisible by 3 the second, multiples of 6 the
      // third: 1, 2 and 6 take them in turn. Over 50,000 entries that is 25,000 particle, 16,666
      // panorama and 8,334 material paths.
      std::string path = i % 2 ? "particles/abilities/" + hero + "/effect_" + std::to_string(i) + ".vpcf_c"
                       : i % 3 ? "panorama/images/heroes/" + hero + "_" + std::to_string(i) + "_psd.vtex_c"
                               : "materials/" + hero + "/texture_" + std::to_string(i) + ".vtex_c";
      f.entries.push_back(vv::test::vpk_file(path, ""));
    }
    std::ofstream(pak, std::ios::binary) << vv::test::write_vpk_fixture(f);
    std::string heroes, abilities;
    for (int i = 1; i <= 40; ++i) {
      heroes += "hero_" + std::to_string(i) + " = { m_HeroID = " + std::to_string(i) +
                " m_strIconImageSmall = \"file://{images}/heroes/h" + std::to_string(i) + "_sm.psd\" }\n";
      // Four for each of the 40 heroes, 160 abilities in all, which share the four image names a0
      // to a3.
      for (int a = 0; a < 4; ++a)
        abilities += "ability_" + std::to_string(i) + "_" + std::to_string(a) +
                     " = { m_strAbilityImage = \"file://{images}/abilities/a" + std::to_string(a) + ".png\" }\n";
    }
    // An ofstream creates no directories, so these must exist before the two scripts are opened.
    fs::create_directories(root / "cache" / "scripts");
    std::ofstream(root / "cache" / "scripts" / "heroes.vdata") << "{\n" << heroes << "}\n";
    std::ofstream(root / "cache" / "scripts" / "abilities.vdata") << "{\n" << abilities << "}\n";
  }
  ~Scratch() {
    // The error_code overload does not throw for a failed removal; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built by the first benchmark that asks and shared by the rest; the directory goes when statics
// are destroyed at exit.
Scratch& scratch() {
  static Scratch s;
  return s;
}

void BM_ParticleNamesFromArchive(benchmark::State& state) {
  Scratch& s = scratch();
  size_t names = 0;
  for (auto _ : state) {
    // Removing the cache file forces a build from the archive in each iteration, and the pause
    // keeps the removal out of the time. In the first iteration the file may not exist, which
    // fs::remove does not treat as an error.
    state.PauseTiming();
    fs::remove(vv::particle_cache_path(s.root / "data"));
    state.ResumeTiming();
    names = vv::read_or_build_particle_names(s.root / "data", s.pak)->size();
  }
  state.counters["names"] = static_cast<double>(names);
}
BENCHMARK(BM_ParticleNamesFromArchive)->Unit(benchmark::kMillisecond);

// The untimed call before the loop leaves the cache in place, so this also measures reads when it
// is run alone through a benchmark filter.
void BM_ParticleNamesFromCache(benchmark::State& state) {
  Scratch& s = scratch();
  (void)vv::read_or_build_particle_names(s.root / "data", s.pak);
  size_t names = 0;
  for (auto _ : state) names = vv::read_or_build_particle_names(s.root / "data", s.pak)->size();
  state.counters["names"] = static_cast<double>(names);
}
BENCHMARK(BM_ParticleNamesFromCache)->Unit(benchmark::kMillisecond);

void BM_AssetIndexBuild(benchmark::State& state) {
  Scratch& s = scratch();
  size_t textures = 0;
  for (auto _ : state) {
    // The index is local to the loop body, so its destruction is timed along with the build. A
    // failed build shows as 0 textures.
    auto index = vv::build_vpk_asset_index(s.pak, s.root / "cache", std::nullopt, 1, 2);
    textures = index ? index->vtex_paths.size() : 0;
  }
  state.counters["textures"] = static_cast<double>(textures);
}
BENCHMARK(BM_AssetIndexBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
