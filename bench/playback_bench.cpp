// Full playback of the `stress` scenario (decoded on one thread, commands read ahead on a second
// one unless --walk=plain says otherwise): map the file, prepare the signon, start
// a session and apply every command with the message filter on (the nine types the replay
// parser reads; collected messages dropped at each tick change). Reports ticks per second,
// instructions per tick, peak resident memory, heap allocations per entity update in steady
// state (a second pass with the message filter off), entity updates and field values per tick
// and the prepare time. The timed figures are those of the median of three passes.
//
//   bench_playback [--demo=FILE] [--max-ticks=N] [--walk=plain|ahead|worker-only|auto] [--count-only]
//                  [benchmark flags]
//
// FILE defaults to the scenario generated in memory; FILE.stats, when present, holds the
// generator's summary line, from which the field values per tick are taken. --walk picks how
// commands and bodies are read (default auto: ahead on a worker thread for big demos;
// worker-only: ahead, the playing thread never reading a batch itself).
// --count-only plays one pass and prints nothing else, for instruction counts under valgrind
// --tool=callgrind; it reads on the playing thread (the plain walk, so the count holds all the
// work) unless --walk says otherwise.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/alloc_counter.h"
#include "bench/stress_demo.h"
#include "demo/parser/playback/playback_session.h"
#include "demo/parser/playback/prepared_playback.h"
#include "tests/support/playback_kit/play_through.h"
#include "tests/support/synth_demo/synth_demo.h"

using namespace vv::demo;
using Clock = std::chrono::steady_clock;

namespace {

// The message types the replay parser collects.
const MessageTypeSet kWantedTypes = {145, 300, 309, 316, 319, 347, 360, 365, 450};
// Goals by scenario: `busy` (about 150 entity updates per tick) and `stress` (72).
constexpr double kGoalBusyTicksPerSecond = 150000.0;
constexpr double kGoalStressTicksPerSecond = 300000.0;

// The scenario a demo file holds, by its name: "busy" when the stem says so, else "stress".
std::string scenario_of(const std::string& demo) {
  return std::filesystem::path(demo).stem().string().find("busy") != std::string::npos ? "busy" : "stress";
}
constexpr int kTimedPasses = 3;
// Steady state starts after the first ten seconds.
constexpr int32_t kWarmupTicks = 10 * vv::synth::kTicksPerSecond;

struct Options {
  std::string demo;
  std::optional<int32_t> max_ticks;
  bool count_only = false;
  std::optional<CommandWalkMode> walk;
};
Options g_options;

// User-space instructions of this thread, where the kernel offers the counter.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool available() const { return fd_ >= 0; }
  void start() {
    if (fd_ < 0) return;
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  std::optional<uint64_t> stop() {
    if (fd_ < 0) return std::nullopt;
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    uint64_t v = 0;
    if (read(fd_, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) return std::nullopt;
    return v;
  }

 private:
  int fd_ = -1;
};

double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // KiB on Linux
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct PassResult {
  vv::playback_kit::PlayResult play;
  Clock::duration wall{}, map{}, prepare{}, start{};
  std::optional<uint64_t> instructions;
  uint64_t steady_updates = 0, steady_allocations = 0;
};

// Stops the walk after `max_ticks` ticks by ending the session's stream there.
void limit_ticks(PlaybackSession& session, const PreparedPlayback& prepared) {
  if (!g_options.max_ticks || !prepared.index.signon_end) return;
  auto cursor = demo_stream_at(session.stream, *prepared.index.signon_end);
  if (!cursor) return;
  while (auto next = next_demo_command(*cursor)) {
    if (!*next) return;
    if ((*next)->signed_tick() >= *g_options.max_ticks) {
      session.stream.buffer = session.stream.buffer.first(static_cast<size_t>((*next)->byte_offset));
      return;
    }
  }
}

// One timed pass from mapping to the last command, messages collected.
vv::Result<PassResult> play_stress_pass(const std::filesystem::path& path, InstructionCounter& counter) {
  PassResult r;
  counter.start();
  const auto t0 = Clock::now();
  auto demo = read_demo_file(path);
  if (!demo) return vv::fail(demo.error().display());
  const auto t1 = Clock::now();
  auto prepared = prepare_playback(**demo);
  if (!prepared) return vv::fail(prepared.error().display());
  const auto t2 = Clock::now();
  auto stream = open_demo_stream((*demo)->bytes());
  if (!stream) return vv::fail(stream.error().display());
  auto session = start_session_from_prepared(**prepared, *stream);
  if (!session) return vv::fail(session.error().display());
  const auto t3 = Clock::now();
  limit_ticks(*session, **prepared);  // not timed
  const auto t3b = Clock::now();
  vv::playback_kit::PlayOptions options;
  options.wanted_types = kWantedTypes;
  options.walk = g_options.walk.value_or(g_options.count_only ? CommandWalkMode::Plain : CommandWalkMode::Auto);
  auto played = vv::playback_kit::play_session(*session, options);
  if (!played) return vv::fail(played.error());
  const auto t4 = Clock::now();
  r.instructions = counter.stop();
  r.play = *played;
  r.wall = (t3 - t0) + (t4 - t3b);
  r.map = t1 - t0;
  r.prepare = t2 - t1;
  r.start = t3 - t2;
  return r;
}

// The same demo with the message filter off, counting heap allocations per tick over the
// update-only ticks after the first ten seconds.
vv::Result<PassResult> allocation_pass(const std::filesystem::path& path) {
  PassResult r;
  auto demo = read_demo_file(path);
  if (!demo) return vv::fail(demo.error().display());
  auto prepared = prepare_playback(**demo);
  if (!prepared) return vv::fail(prepared.error().display());
  auto stream = open_demo_stream((*demo)->bytes());
  if (!stream) return vv::fail(stream.error().display());
  auto session = start_session_from_prepared(**prepared, *stream);
  if (!session) return vv::fail(session.error().display());
  limit_ticks(*session, **prepared);
  uint64_t last = vv::bench::heap_allocations();
  vv::playback_kit::PlayOptions options;
  options.walk = g_options.walk.value_or(CommandWalkMode::Auto);
  options.on_tick = [&](int32_t tick, PlaybackSession& s) {
    const uint64_t now = vv::bench::heap_allocations();
    if (tick >= kWarmupTicks && vv::synth::stress_update_only_tick(tick)) {
      r.steady_allocations += now - last;
      for (const EntityEvent& e : s.entity_state.entities.events)
        if (e.kind == EntityEventKind::Updated || e.kind == EntityEventKind::Entered) ++r.steady_updates;
    }
    last = now;
  };
  auto played = vv::playback_kit::play_session(*session, options);
  if (!played) return vv::fail(played.error());
  r.play = *played;
  return r;
}

struct Report {
  PassResult timed, counted;
  std::vector<double> walls;  // every timed pass, fastest first
  std::optional<vv::bench::GeneratorStats> stats;
  double rss_mib = 0;
  bool instructions_available = false;
};
std::optional<Report> g_report;

void BM_playback_stress(benchmark::State& state) {
  auto file = vv::bench::stress_demo(g_options.demo);
  if (!file) return state.SkipWithError(file.error().c_str());
  InstructionCounter counter;
  Report report;
  report.stats = (*file)->stats;
  report.instructions_available = counter.available();
  for (auto _ : state) {
    // The median of a few passes: one pass is at the mercy of the page allocator and of
    // whatever else the machine runs.
    std::vector<PassResult> passes;
    for (int i = 0; i < kTimedPasses; ++i) {
      auto timed = play_stress_pass((*file)->path, counter);
      if (!timed) return state.SkipWithError(timed.error().c_str());
      passes.push_back(*timed);
    }
    std::sort(passes.begin(), passes.end(), [](const PassResult& a, const PassResult& b) { return a.wall < b.wall; });
    report.timed = passes[passes.size() / 2];
    for (const PassResult& p : passes) report.walls.push_back(seconds(p.wall));
    state.SetIterationTime(seconds(report.timed.wall));
  }
  report.rss_mib = peak_rss_mib();
  auto counted = allocation_pass((*file)->path);
  if (!counted) return state.SkipWithError(counted.error().c_str());
  report.counted = *counted;

  const double ticks = static_cast<double>(report.timed.play.ticks);
  state.counters["ticks"] = ticks;
  state.counters["ticks_per_s"] = ticks / seconds(report.timed.wall);
  if (report.timed.instructions) state.counters["instr_per_tick"] = double(*report.timed.instructions) / ticks;
  state.counters["peak_rss_MiB"] = report.rss_mib;
  state.counters["allocs_per_update"] =
      report.counted.steady_updates ? double(report.counted.steady_allocations) / double(report.counted.steady_updates)
                                    : 0.0;
  state.counters["prepare_ms"] = seconds(report.timed.prepare) * 1e3;
  g_report = report;
}
BENCHMARK(BM_playback_stress)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void print_report(const Report& r) {
  const double ticks = static_cast<double>(r.timed.play.ticks);
  const double tps = ticks / seconds(r.timed.wall);
  const double per_update = r.counted.steady_updates
                                ? double(r.counted.steady_allocations) / double(r.counted.steady_updates)
                                : 0.0;
  const std::string scenario = scenario_of(g_options.demo);
  const double goal = scenario == "busy" ? kGoalBusyTicksPerSecond : kGoalStressTicksPerSecond;
  const CommandWalkMode walk = g_options.walk.value_or(CommandWalkMode::Auto);
  fmt::print("\nB4 bench_playback: {} scenario, {} ticks, {} commands, {} walk\n", scenario, r.timed.play.ticks,
             r.timed.play.commands,
             walk == CommandWalkMode::Plain       ? "plain"
             : walk == CommandWalkMode::Ahead      ? "ahead"
             : walk == CommandWalkMode::WorkerOnly ? "worker-only"
                                                   : "auto");
  fmt::print("  ticks per second              {:.0f}  (goal >= {:.0f} on {}: {})\n", tps, goal, scenario,
             tps >= goal ? "met" : "NOT met");
  const double per_second = tps / ticks;
  fmt::print("  entity updates per second     {:.0f}\n", double(r.timed.play.entity_updates) * per_second);
  if (r.stats && r.stats->ticks)
    fmt::print("  field values per second       {:.0f}  (generator figure)\n",
               double(r.stats->field_values) / double(r.stats->ticks) * tps);
  fmt::print("  wall time                     {:.3f} s from mapping to the last command (median of {:.3f}",
             seconds(r.timed.wall), r.walls.front());
  for (size_t i = 1; i < r.walls.size(); ++i) fmt::print(", {:.3f}", r.walls[i]);
  fmt::print(" s)\n");
  if (r.timed.instructions)
    fmt::print("  instructions per tick         {:.0f}\n", double(*r.timed.instructions) / ticks);
  else
    fmt::print("  instructions per tick         unavailable (no hardware counters; scripts/bench.sh measures them "
               "with valgrind --tool=callgrind)\n");
  fmt::print("  peak resident memory          {:.1f} MiB\n", r.rss_mib);
  fmt::print("  heap allocations per update   {:.4f}  ({} allocations over {} entity updates in update-only ticks "
             "after {} s; goal 0: {})\n",
             per_update, r.counted.steady_allocations, r.counted.steady_updates, kWarmupTicks / 64,
             r.counted.steady_allocations == 0 ? "met" : "NOT met");
  fmt::print("  entity updates per tick       {:.1f}\n", double(r.timed.play.entity_updates) / ticks);
  if (r.stats && r.stats->ticks)
    fmt::print("  field values per tick         {:.1f}  (generator figure)\n",
               double(r.stats->field_values) / double(r.stats->ticks));
  else
    fmt::print("  field values per tick         unknown (no generator figures next to the demo)\n");
  fmt::print("  prepare time                  {:.2f} ms  (mapping {:.2f} ms, session start {:.2f} ms, playback {:.3f} s)\n",
             seconds(r.timed.prepare) * 1e3, seconds(r.timed.map) * 1e3, seconds(r.timed.start) * 1e3,
             seconds(r.timed.wall - r.timed.map - r.timed.prepare - r.timed.start));
  fmt::print("  collected messages per tick   {:.1f}\n", double(r.timed.play.messages) / ticks);
}

// Takes this program's own flags out of argv.
void parse_options(int& argc, char** argv) {
  g_options.demo = vv::bench::take_demo_option(argc, argv);
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--max-ticks=")) {
      g_options.max_ticks = std::stoi(std::string(a.substr(12)));
    } else if (a == "--walk=plain") {
      g_options.walk = CommandWalkMode::Plain;
    } else if (a == "--walk=ahead") {
      g_options.walk = CommandWalkMode::Ahead;
    } else if (a == "--walk=worker-only") {
      g_options.walk = CommandWalkMode::WorkerOnly;
    } else if (a == "--walk=auto") {
      g_options.walk = CommandWalkMode::Auto;
    } else if (a == "--count-only") {
      g_options.count_only = true;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
}

}  // namespace

int main(int argc, char** argv) {
  parse_options(argc, argv);
  if (g_options.count_only) {
    auto file = vv::bench::stress_demo(g_options.demo);
    if (!file) {
      fmt::print(stderr, "bench_playback: {}\n", file.error());
      return 1;
    }
    InstructionCounter counter;
    auto pass = play_stress_pass((*file)->path, counter);
    if (!pass) {
      fmt::print(stderr, "bench_playback: {}\n", pass.error());
      return 1;
    }
    fmt::print("ticks {}\n", pass->play.ticks);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_report) print_report(*g_report);
  return 0;
}
