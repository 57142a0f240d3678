// Listing a VPK tree of 100,000 entries (the game's main archive holds tens of thousands) and
// testing it for the bridge marker as the mods scan does.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/alloc_counter.h"
#include "src/vpk_builder/vpk_reader.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace {

const std::string& big_archive() {
  static const std::string bytes = [] {
    vv::test::VpkFixture f;
    f.entries.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
      auto e = vv::test::vpk_file("materials/models/heroes/hero_" + std::to_string(i % 97) + "/texture_" +
                                      std::to_string(i) + (i % 3 ? ".vtex_c" : ".vmat_c"),
                                  std::string(i % 5, 'p'));
      f.entries.push_back(std::move(e));
    }
    return vv::test::write_vpk_fixture(f);
  }();
  return bytes;
}

void BM_ParseVpkTree(benchmark::State& state) {
  const std::string& bytes = big_archive();
  uint64_t allocations = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    auto paths = vv::parse_vpk_tree(bytes);
    benchmark::DoNotOptimize(paths);
    allocations = scope.count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["entries"] = 100000;
  state.counters["allocs_per_parse"] = static_cast<double>(allocations);
}
BENCHMARK(BM_ParseVpkTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
