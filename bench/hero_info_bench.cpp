// The hero info task over generated definitions of 50 heroes (about 5 MB of hero and 10 MB of
// ability text) already in the cache: reading, the boon table, the built-in rows recomputed and
// the catalog heroes appended; and the same tables built from the texts alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "bench/alloc_counter.h"
#include "src/info/hero_info_task.h"
#include "src/replays/vpk_assets/hero_info_access.h"
#include "tests/support/files.h"
#include "tests/support/info_tool/info_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  vv::testkit::TempDir root{"vv_bench_hero_info_"};
  vv::testkit::GeneratedDefinitions defs = vv::testkit::generated_definitions(50, 5u << 20, 10u << 20);
  vv::HeroInfoRequest request;
  vv::GameAssetAccess access = vv::vpk_game_asset_access();
  Scratch() {
    const fs::path game = root / "Deadlock";
    const fs::path archive = access.game_archive(game);
    vv::testkit::write_file(archive, "");
    vv::testkit::write_file(root / "s2v", "");  // never run: the cache is newer than the archive
    const fs::path scripts = access.cache_dir(root / "data") / "scripts";
    vv::testkit::write_file(scripts / "heroes.vdata", defs.heroes);
    vv::testkit::write_file(scripts / "abilities.vdata", defs.abilities);
    fs::last_write_time(archive, fs::file_time_type::clock::now() - std::chrono::hours(1));
    request = vv::HeroInfoRequest{game, root / "s2v", defs.catalog, root / "data"};
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

void BM_HeroInfoTask(benchmark::State& state) {
  Scratch& s = scratch();
  size_t rows = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    vv::HeroInfoResult tables = vv::extract_hero_info_task(s.request, s.access);
    allocations = scope.count();
    if (!tables) state.SkipWithError("the task stopped");
    else rows = tables->heroes.size();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.defs.heroes.size() + s.defs.abilities.size()));
  state.counters["rows"] = double(rows);
  state.counters["allocs"] = double(allocations);
}
BENCHMARK(BM_HeroInfoTask)->Unit(benchmark::kMillisecond);

void BM_HeroInfoTablesFromText(benchmark::State& state) {
  Scratch& s = scratch();
  size_t rows = 0;
  for (auto _ : state) rows = vv::build_hero_info_tables(s.defs.heroes, s.defs.abilities, s.defs.catalog).heroes.size();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.defs.heroes.size() + s.defs.abilities.size()));
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_HeroInfoTablesFromText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
