// Rebuilding the live match from a console.log of 64 MiB: its last 6 MiB read, split and run
// through both passes (the log ends on a match in progress, so the first pass finds rows).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/alloc_counter.h"
#include "src/log_watcher/live_rebuild.h"

namespace {

namespace fs = std::filesystem;

// Ordinary lines with a roster and a live payload every 200 lines.
void write_log(const fs::path& log, size_t bytes) {
  std::ofstream out(log, std::ios::binary | std::ios::trunc);
  const std::string line = "[Client] CL:  some ordinary console line of the running game, " + std::string(40, 'x') + "\r\n";
  const std::string roster =
      R"([VT-ROSTER] {"v":2,"teams":[{"players":[{"n":"Ann","id":"5"},{"n":"Bob","id":"6"}]}]})"
      "\r\n";
  const std::string live =
      R"([VT-LIVE] {"v":2,"side":"friendly","clock":"12:05","players":[{"n":"Ann","l":3,"me":true},{"n":"Bob","l":5}]})"
      "\r\n";
  out << "for Match 42 created\r\nOnGameStateChanged: GameInProgress\r\n";
  size_t written = 0;
  for (size_t n = 0; written < bytes; ++n) {
    const std::string& l = n % 200 == 0 ? roster : n % 200 == 1 ? live : line;
    out << l;
    written += l.size();
  }
}

void BM_RefreshLiveViewFrom64MiBLog(benchmark::State& state) {
  const fs::path log = fs::temp_directory_path() / ("vv-bench-rebuild-" + std::to_string(::getpid()) + ".log");
  write_log(log, 64u << 20);
  const vv::HeroIdsByName heroes;
  uint64_t allocations = 0;
  size_t rows = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    auto text = vv::read_console_log_tail(log);
    if (!text) {
      state.SkipWithError(text.error().c_str());
      break;
    }
    vv::LogWatcherState live = vv::default_log_watcher_state();
    live.from_log = true;
    vv::rebuild_live_state(live, *text, heroes, 1'700'000'000);
    rows += live.friendly.size();
    allocations += scope.count();
  }
  benchmark::DoNotOptimize(rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vv::kLiveRebuildWindow));
  state.counters["allocs_per_rebuild"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  std::error_code ec;
  fs::remove(log, ec);
}
BENCHMARK(BM_RefreshLiveViewFrom64MiBLog)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
