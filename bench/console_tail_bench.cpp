// The live tick's log work: 1 KiB appended to a 64 MiB console.log, read and classified.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/alloc_counter.h"
#include "src/log_watcher/console_events.h"
#include "src/log_watcher/console_watcher.h"

namespace {

namespace fs = std::filesystem;

std::string kilobyte_of_lines() {
  // Whole lines are added until 1024 bytes are reached: 17 lines of 61 bytes, 1037 in all, ending
  // on a newline.
  std::string out;
  while (out.size() < 1024) out += "[Client] CL:  some ordinary console line of the running game\n";
  return out;
}

void BM_TickReads1KiBAppendedTo64MiB(benchmark::State& state) {
  const fs::path log = fs::temp_directory_path() / ("vv-bench-console-" + std::to_string(::getpid()) + ".log");
  {
    // The block closes the stream, so its buffered bytes are in the file before file_size is asked
    // below.
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    // 127 characters and the newline make 128 bytes, so 524,288 lines fill exactly 64 MiB.
    const std::string line(127, 'x');
    for (size_t written = 0; written < (64u << 20); written += 128) out << line << '\n';
  }
  vv::ConsoleWatcher watcher;
  watcher.console_log_path = log;
  // Starting at the end of the file leaves only the appended chunk for the first tick to read.
  watcher.read_offset = fs::file_size(log);
  const std::string chunk = kilobyte_of_lines();
  uint64_t allocations = 0;
  size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    { std::ofstream(log, std::ios::binary | std::ios::app) << chunk; }
    state.ResumeTiming();
    // Opened after the append, so the writing stream's own allocations are not counted.
    vv::bench::AllocationScope scope;
    for (const std::string& line : vv::read_new_console_lines(watcher))
      if (vv::classify_console_line(line)) ++events;
    allocations += scope.count();
  }
  benchmark::DoNotOptimize(events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
  state.counters["allocs_per_tick"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  std::error_code ec;
  fs::remove(log, ec);
}
// The count is fixed because each pass lengthens the log: 2000 passes add about 2 MB, little
// beside 64 MiB.
BENCHMARK(BM_TickReads1KiBAppendedTo64MiB)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
