// Save and load of a synthetic 30-minute replay timeline through the cache file: file size,
// MB/s both ways, and the peak resident memory of a load.
//
//   bench_replay_cache [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/replays/replay_cache/replay_cache.h"
#include "tests/support/replay_testkit/replay_testkit.h"

namespace {

namespace fs = std::filesystem;

const vv::ReplayTimeline& match() {
  static const vv::ReplayTimeline t = vv::testkit::synthetic_match_timeline(30.0f, 100000);
  return t;
}

fs::path cache_file() {
  static const fs::path p = fs::temp_directory_path() / ("vv_bench_replay_cache_" + std::to_string(::getpid())) / "m_v9.vtr";
  return p;
}

// Peak resident set size in KiB (VmHWM), after resetting it when `reset`.
long peak_rss_kib(bool reset) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

long current_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void BM_SaveReplayCache(benchmark::State& state) {
  const auto& t = match();
  for (auto _ : state) {
    auto st = vv::save_replay_cache(cache_file(), t, 1, 2);
    if (!st) state.SkipWithError(st.error().c_str());
  }
  const auto size = fs::file_size(cache_file());
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_SaveReplayCache)->Unit(benchmark::kMillisecond);

// Measured once, on the process's first load: later loads reuse heap pages the allocator kept.
double g_first_load_peak_mb = 0;

void measure_first_load() {
  (void)vv::save_replay_cache(cache_file(), match(), 1, 2);
  const long base = current_rss_kib();
  peak_rss_kib(true);
  {
    auto t = vv::load_replay_cache(cache_file(), "m.dem", 1, 2);
    benchmark::DoNotOptimize(t);
    g_first_load_peak_mb = static_cast<double>(peak_rss_kib(false) - base) / 1024.0;
  }
}

void BM_LoadReplayCache(benchmark::State& state) {
  const auto size = fs::file_size(cache_file());
  for (auto _ : state) {
    auto t = vv::load_replay_cache(cache_file(), "m.dem", 1, 2);
    if (!t) state.SkipWithError(t.error().c_str());
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.counters["load_peak_rss_MB"] = g_first_load_peak_mb;
}
BENCHMARK(BM_LoadReplayCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  measure_first_load();
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  fs::remove_all(cache_file().parent_path(), ec);
  return 0;
}
