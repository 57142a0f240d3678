// One frame's worth of the Info tab's hero table without drawing: the rows rebuilt and sorted
// by a stat, then the texts of the cells visible in a 1000 × 700 scroll area, over some sixty
// rows with every stat of the game data.
#include <benchmark/benchmark.h>

#include "bench/alloc_counter.h"
#include "src/info/hero_info_task.h"
#include "src/info/info_values.h"
#include "src/ui/info/info_rows.h"
#include "tests/support/info_tool/info_fixture.h"

namespace {

vv::InfoState bench_info_state() {
  const vv::testkit::GeneratedDefinitions defs = vv::testkit::generated_definitions(60, 64u << 10, 64u << 10);
  vv::InfoState s = vv::default_info_view_state();
  s.heroes = vv::build_hero_info_tables(defs.heroes, defs.abilities, defs.catalog).heroes;
  s.sort = vv::info_sort::ByStat{0, true};
  s.show_all_alt_fire = true;
  s.boon_level = 20;
  s.bonus_spirit_power = 150;
  return s;
}

void BM_InfoTableFrame(benchmark::State& state) {
  const vv::InfoState s = bench_info_state();
  size_t cells = 0, rows = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    const vv::ui::InfoRows r = vv::ui::build_info_rows(s);
    const vv::ui::InfoSpan row_span = vv::ui::info_row_span(r.rows.size(), 700, 0);
    const vv::ui::InfoSpan col_span = vv::ui::info_column_span(r.column_offsets, 1000, 0);
    cells = 0;
    for (size_t k = row_span.first; k < row_span.end; ++k) {
      const vv::HeroInfoEntry& e = s.heroes[r.rows[k].entry];
      for (size_t j = col_span.first; j < col_span.end; ++j) {
        const size_t c = r.visible_stats[j];
        benchmark::DoNotOptimize(vv::format_info_value(e.stats[c], c, vv::info_boon_level(s),
                                                       vv::info_bonus_spirit_power(s)));
        ++cells;
      }
    }
    allocations = scope.count();
    rows = r.rows.size();
  }
  state.counters["rows"] = double(rows);
  state.counters["cells"] = double(cells);
  state.counters["allocs"] = double(allocations);
}
BENCHMARK(BM_InfoTableFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
