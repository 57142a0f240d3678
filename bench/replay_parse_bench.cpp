// The replay parse of the `stress` or `busy` scenario on one thread: the driver decodes the demo
// (commands read ahead on a worker thread, the kept lists' pages faulted in on another) and the
// per-tick handler builds the timeline, with the heap as the program has it. Reports
// ticks per second (median of three parses), peak resident memory of a parse, the share of full
// passes, heap allocations per entity update (decoding, between handler calls) and per
// update-only tick (inside the handler, after ten seconds, apart from the growth of kept
// records and lookup caches), the save and load of the timeline's cache file (load in MB/s),
// and with --app the whole-process `--dump-replay-state` of the demo: wall time from the demo
// (fresh data folder) on every core and on two, from its cache, and the peak memory.
//
//   bench_replay_parse [--demo=FILE] [--app=PROGRAM] [--count-only] [--one-thread] [benchmark flags]
//   bench_replay_parse --one-core[=CPU] [--demo=FILE]
//
// The scenario is "busy" when the file's stem says so, else "stress"; the goals follow it.
// --count-only parses once and prints nothing, for instruction counts under callgrind
// (--one-thread: with every helper thread off).
// --one-core parses in processes pinned to one processor (CPU, else the last this process may
// run on), with helper threads on as the program parses and off, in turn five times each:
// each way's parse time, context switches and peak memory, and the ratio of the two times
// (goal: helpers on within 5 % of off).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/alloc_counter.h"
#include "bench/stress_demo.h"
#include "src/platform/heap_pages.h"
#include "src/platform/spawn.h"
#include "src/replays/parser/replay_parser.h"
#include "src/replays/replay_cache/replay_cache.h"
#include "tests/support/synth_demo/synth_demo.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Goals by scenario (ticks per second of the one-thread parse), and for both.
constexpr double kGoalBusyTicksPerSecond = 150000.0;
constexpr double kGoalStressTicksPerSecond = 250000.0;
constexpr double kGoalPeakMiB = 200.0;
constexpr double kGoalLoadMBps = 1000.0;
constexpr double kGoalDumpAllCoresS = 1.0;  // on an 8-core machine
constexpr double kGoalDumpTwoCoresS = 2.5;
constexpr double kGoalCachedDumpS = 0.15;
constexpr int kPasses = 3;
constexpr int32_t kWarmupTicks = 10 * vv::synth::kTicksPerSecond;

struct Options {
  std::string demo;
  std::optional<fs::path> app;
  bool count_only = false;
  bool one_thread = false;
  std::optional<int> one_core;  // --one-core; -1: the last allowed processor
  bool one_parse = false;       // a child of --one-core
};
Options g_options;

std::string scenario_of(const std::string& demo) {
  return fs::path(demo).stem().string().find("busy") != std::string::npos ? "busy" : "stress";
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double peak_rss_mib(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

// Sizes and capacities of the kept lists before a tick: what their growth may allocate. With
// them the lookup caches that only grow with a new combination: the recent casts by caster
// and ability (a node each, and its key's text past the short-string size) and the per-hero
// projectile kinds of the particle and projectile classes.
struct KeptShape {
  size_t sizes[16]{}, capacities[16]{};
  size_t recent_casts = 0, long_recent_keys = 0, hero_kind_capacity = 0;
};

size_t long_recent_keys(const vv::ReplayParseState& s) {
  size_t n = 0;
  for (const auto& [key, cast] : s.recent_cast_keys) n += std::get<2>(key).capacity() > std::string().capacity();
  return n;
}

size_t hero_kind_capacity(const vv::ReplayParseState& s) {
  size_t n = s.projectile_kinds.capacity();
  for (const auto& [hash, c] : s.particle_classes) n += c.kind_by_hero.capacity();
  for (const auto& k : s.projectile_kinds) n += k.by_hero.capacity();
  return n;
}

template <class F>
void each_list(const vv::ReplayParseState& s, F&& f) {
  const vv::ReplayTimeline& t = s.timeline;
  size_t i = 0;
  auto one = [&](const auto& list) { f(i++, list.size(), list.capacity()); };
  one(t.frames), one(t.unit_frames), one(t.objective_frames), one(t.orb_frames), one(t.deployable_frames);
  one(t.ability_frames), one(t.camp_frames), one(t.kills), one(t.tracers), one(t.ability_casts);
  one(t.damage_records), one(t.world_prop_breaks), one(t.ability_rank_events), one(t.objectives), one(s.item_changes);
}

// Allocations a tick's new kept records explain: a list's growth, a new frame's element list,
// a new record's text or list.
uint64_t kept_growth(const vv::ReplayParseState& s, const KeptShape& before) {
  uint64_t n = 0;
  each_list(s, [&](size_t i, size_t, size_t capacity) { n += capacity != before.capacities[i]; });
  const vv::ReplayTimeline& t = s.timeline;
  auto elements = [&](const auto& list, size_t from, auto member) {
    for (size_t k = from; k < list.size(); ++k) n += (list[k].*member).capacity() != 0;
  };
  elements(t.unit_frames, before.sizes[1], &vv::UnitFrame::units);
  elements(t.objective_frames, before.sizes[2], &vv::ObjectiveFrame::samples);
  elements(t.orb_frames, before.sizes[3], &vv::OrbFrame::orbs);
  elements(t.deployable_frames, before.sizes[4], &vv::DeployableFrame::deployables);
  elements(t.camp_frames, before.sizes[6], &vv::CampFrame::samples);
  elements(t.kills, before.sizes[7], &vv::KillEvent::assister_slots);
  for (size_t k = before.sizes[9]; k < t.ability_casts.size(); ++k)
    n += t.ability_casts[k].name.capacity() > std::string().capacity();
  if (s.recent_cast_keys.size() != before.recent_casts) {
    // Few ticks add one; those count the new nodes and every long key (the new ones among them).
    n += s.recent_cast_keys.size() - before.recent_casts + long_recent_keys(s) - before.long_recent_keys;
  }
  n += hero_kind_capacity(s) != before.hero_kind_capacity;
  return n;
}

class CountingTicks final : public vv::ReplayTickHandler {
 public:
  mutable uint64_t ticks = 0, steady_ticks = 0, steady_updates = 0;
  mutable uint64_t decode_allocations = 0, handler_allocations = 0, kept_allocations = 0;
  mutable uint64_t last_end = 0, full_passes = 0;
  mutable bool started = false;
  // The recent-cast map's size and long keys as last seen (walked again only when it grew).
  mutable size_t recent_casts = 0, long_keys = 0;

  void on_tick(vv::ReplayParseState& state, const vv::demo::EntityState& entities,
               std::vector<vv::demo::WantedMessage>& messages) const override {
    const uint64_t start = vv::bench::heap_allocations();
    const bool steady = entities.tick >= kWarmupTicks && vv::synth::stress_update_only_tick(entities.tick);
    KeptShape shape;
    if (steady) {
      each_list(state, [&](size_t i, size_t size, size_t capacity) {
        shape.sizes[i] = size;
        shape.capacities[i] = capacity;
      });
      shape.recent_casts = recent_casts;
      shape.long_recent_keys = long_keys;
      shape.hero_kind_capacity = hero_kind_capacity(state);
    }
    const uint64_t inside = vv::bench::heap_allocations();
    vv::process_replay_tick(state, entities, messages);
    const uint64_t done = vv::bench::heap_allocations();
    ++ticks;
    full_passes = state.full_passes;
    if (steady && started) {
      ++steady_ticks;
      for (const vv::demo::EntityEvent& e : entities.entities.events)
        if (e.kind == vv::demo::EntityEventKind::Updated || e.kind == vv::demo::EntityEventKind::Entered)
          ++steady_updates;
      decode_allocations += start - last_end;
      handler_allocations += done - inside;
      kept_allocations += kept_growth(state, shape);
    }
    if (state.recent_cast_keys.size() != recent_casts) {
      recent_casts = state.recent_cast_keys.size();
      long_keys = long_recent_keys(state);
    }
    started = true;
    last_end = vv::bench::heap_allocations();
  }
};

// Counts the ticks only.
class PlainTicks final : public vv::ReplayTickHandler {
 public:
  mutable uint64_t ticks = 0;
  void on_tick(vv::ReplayParseState& state, const vv::demo::EntityState& entities,
               std::vector<vv::demo::WantedMessage>& messages) const override {
    ++ticks;
    vv::process_replay_tick(state, entities, messages);
  }
};

// The whole program's `--dump-replay-state` of the demo, run three times each way.
struct AppReport {
  std::vector<double> from_demo, from_demo_two_cores, from_cache;
  double peak_mib = 0;
  std::string error;
};

// The CPUs of this process, and the first two of them.
struct CpuSets {
  cpu_set_t all{}, two{};
  int count = 0;
};

std::optional<CpuSets> cpu_sets() {
  CpuSets s;
  if (sched_getaffinity(0, sizeof s.all, &s.all) != 0) return std::nullopt;
  CPU_ZERO(&s.two);
  int taken = 0;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &s.all)) continue;
    ++s.count;
    if (taken < 2) CPU_SET(c, &s.two), ++taken;
  }
  return s;
}

AppReport run_app(const fs::path& app, const fs::path& demo, const fs::path& dir) {
  AppReport r;
  const auto sets = cpu_sets();
  auto once = [&](const fs::path& data, const cpu_set_t* cpus) -> std::optional<double> {
    vv::platform::SpawnOptions o;
    o.env_overrides = {"XDG_DATA_HOME=" + data.string()};
    o.capture_stderr = true;
    o.time_limit = std::chrono::minutes(5);
    if (cpus && sets) sched_setaffinity(0, sizeof *cpus, cpus);  // inherited by the child
    const auto t0 = Clock::now();
    auto done = vv::platform::run_process(app, {"--dump-replay-state", demo.string(), "--times", "60"}, o);
    const auto t1 = Clock::now();
    if (cpus && sets) sched_setaffinity(0, sizeof sets->all, &sets->all);
    if (!done) {
      r.error = done.error();
      return std::nullopt;
    }
    if (done->exit_code != 0) {
      r.error = fmt::format("exit {}: {}", done->exit_code.value_or(-1), done->stderr_text);
      return std::nullopt;
    }
    return seconds(t1 - t0);
  };
  for (int i = 0; i < 2 * kPasses; ++i) {
    const bool two = i % 2 == 1;
    const fs::path data = dir / fmt::format("data{}", i);
    std::error_code ec;
    fs::remove_all(data, ec);
    auto s = once(data, two && sets ? &sets->two : nullptr);
    if (!s) return r;
    (two ? r.from_demo_two_cores : r.from_demo).push_back(*s);
    if (i == 0) {
      for (int k = 0; k < kPasses; ++k) {
        auto c = once(data, nullptr);
        if (!c) return r;
        r.from_cache.push_back(*c);
      }
    }
    fs::remove_all(data, ec);
  }
  r.peak_mib = peak_rss_mib(RUSAGE_CHILDREN);  // the largest of the runs
  return r;
}

struct Report {
  std::string scenario;
  uint64_t ticks = 0, full_passes = 0, steady_ticks = 0, steady_updates = 0;
  uint64_t decode_allocations = 0, handler_allocations = 0, kept_allocations = 0;
  std::vector<double> parses, loads;
  double save_s = 0, rss_mib = 0;
  uint64_t cache_bytes = 0;
  std::optional<AppReport> app;
  int cpus = 0;
};
std::optional<Report> g_report;

void BM_replay_parse(benchmark::State& state) {
  auto file = vv::bench::stress_demo(g_options.demo);
  if (!file) return state.SkipWithError(file.error().c_str());
  const fs::path dir = fs::temp_directory_path() / fmt::format("vv_bench_replay_parse_{}", ::getpid());
  fs::create_directories(dir);
  Report report;
  report.scenario = scenario_of(g_options.demo);
  if (auto sets = cpu_sets()) report.cpus = sets->count;
  // Child processes first: this process's own peak then stays that of its parses.
  if (g_options.app) report.app = run_app(*g_options.app, (*file)->path, dir);
  for (auto _ : state) {
    std::optional<vv::ReplayTimeline> kept;
    for (int i = 0; i < kPasses; ++i) {
      PlainTicks plain;
      const auto t0 = Clock::now();
      auto timeline = vv::parse_replay((*file)->path, dir, std::nullopt, nullptr, plain, nullptr);
      const auto t1 = Clock::now();
      if (!timeline) return state.SkipWithError(timeline.error().text.c_str());
      report.parses.push_back(seconds(t1 - t0));
      report.ticks = plain.ticks;
      if (i == 0) report.rss_mib = peak_rss_mib(RUSAGE_SELF);
      kept = std::move(*timeline);
    }
    CountingTicks counting;
    auto counted = vv::parse_replay((*file)->path, dir, std::nullopt, nullptr, counting, nullptr);
    if (!counted) return state.SkipWithError(counted.error().text.c_str());
    report.full_passes = counting.full_passes;
    report.steady_ticks = counting.steady_ticks;
    report.steady_updates = counting.steady_updates;
    report.decode_allocations = counting.decode_allocations;
    report.handler_allocations = counting.handler_allocations;
    report.kept_allocations = counting.kept_allocations;
    const fs::path cache = dir / fmt::format("{}.vtr", report.scenario);
    const auto t2 = Clock::now();
    if (auto s = vv::save_replay_cache(cache, *kept, 1, 1); !s) return state.SkipWithError(s.error().c_str());
    const auto t3 = Clock::now();
    report.save_s = seconds(t3 - t2);
    kept.reset();
    for (int i = 0; i < kPasses; ++i) {
      const auto t4 = Clock::now();
      auto loaded = vv::load_replay_cache(cache, (*file)->path, 1, 1);
      const auto t5 = Clock::now();
      if (!loaded) return state.SkipWithError(loaded.error().c_str());
      report.loads.push_back(seconds(t5 - t4));
    }
    std::error_code ec;
    report.cache_bytes = fs::file_size(cache, ec);
    state.SetIterationTime(median(report.parses));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  state.counters["ticks_per_s"] = double(report.ticks) / median(report.parses);
  state.counters["peak_rss_MiB"] = report.rss_mib;
  g_report = report;
}
BENCHMARK(BM_replay_parse)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void print_runs(const std::vector<double>& runs) {
  fmt::print("(");
  for (size_t i = 0; i < runs.size(); ++i) fmt::print("{}{:.3f}", i ? ", " : "", runs[i]);
  fmt::print(" s)");
}

void print_report(const Report& r) {
  const bool busy = r.scenario == "busy";
  const double goal = busy ? kGoalBusyTicksPerSecond : kGoalStressTicksPerSecond;
  const double parse_s = median(r.parses);
  const double tps = double(r.ticks) / parse_s;
  const double load_s = median(r.loads);
  const double mbps = double(r.cache_bytes) / 1e6 / load_s;
  const uint64_t outside = r.handler_allocations - std::min(r.handler_allocations, r.kept_allocations);
  const double per_update = r.steady_updates ? double(r.decode_allocations) / double(r.steady_updates) : 0.0;
  const double per_tick = r.steady_ticks ? double(outside) / double(r.steady_ticks) : 0.0;
  fmt::print("\nbench_replay_parse: {} scenario, {} ticks, playback and handler on one thread\n", r.scenario, r.ticks);
  fmt::print("  ticks per second              {:.0f}  (goal >= {:.0f}: {})\n", tps, goal, verdict(tps >= goal));
  fmt::print("  parse time                    {:.3f} s  median of ", parse_s);
  print_runs(r.parses);
  fmt::print("\n  peak resident memory          {:.1f} MiB  (the first parse; goal <= {:.0f}: {})\n", r.rss_mib,
             kGoalPeakMiB, verdict(r.rss_mib <= kGoalPeakMiB));
  fmt::print("  full passes                   {:.1f} %  ({} of {} ticks)\n",
             r.ticks ? 100.0 * double(r.full_passes) / double(r.ticks) : 0.0, r.full_passes, r.ticks);
  fmt::print("  allocations per entity update {:.4f}  ({} while decoding {} updates of update-only ticks after "
             "{} s; goal 0: {})\n",
             per_update, r.decode_allocations, r.steady_updates, kWarmupTicks / 64, verdict(r.decode_allocations == 0));
  fmt::print("  allocations per update-only tick outside kept records {:.4f}  ({} in the handler over {} ticks, "
             "{} of them kept-record or lookup-cache growth; goal 0: {})\n",
             per_tick, r.handler_allocations, r.steady_ticks, r.kept_allocations, verdict(outside == 0));
  fmt::print("  cache save                    {:.3f} s  ({:.1f} MB)\n", r.save_s, double(r.cache_bytes) / 1e6);
  fmt::print("  cache load                    {:.0f} MB/s  ({:.3f} s, median of ", mbps, load_s);
  print_runs(r.loads);
  fmt::print("; goal >= {:.0f}: {})\n", kGoalLoadMBps, verdict(mbps >= kGoalLoadMBps));
  if (!r.app) return;
  const AppReport& a = *r.app;
  if (!a.error.empty()) {
    fmt::print("  --dump-replay-state           failed: {}\n", a.error);
    return;
  }
  const double all = median(a.from_demo), two = median(a.from_demo_two_cores), cached = median(a.from_cache);
  fmt::print("  dump from the demo            {:.3f} s wall on {} cores, median of ", all, r.cpus);
  print_runs(a.from_demo);
  if (r.cpus >= 8)
    fmt::print("  (goal < {:.1f} s on 8 cores: {})\n", kGoalDumpAllCoresS, verdict(all < kGoalDumpAllCoresS));
  else
    fmt::print("  (goal < {:.1f} s is for 8 cores)\n", kGoalDumpAllCoresS);
  fmt::print("  dump from the demo, 2 cores   {:.3f} s wall, median of ", two);
  print_runs(a.from_demo_two_cores);
  fmt::print("  (goal < {:.1f} s: {})\n", kGoalDumpTwoCoresS, verdict(two < kGoalDumpTwoCoresS));
  fmt::print("  dump from the cache           {:.3f} s wall, median of ", cached);
  print_runs(a.from_cache);
  fmt::print("  (goal < {:.2f} s: {})\n", kGoalCachedDumpS, verdict(cached < kGoalCachedDumpS));
  fmt::print("  dump peak resident memory     {:.1f} MiB  (the largest run; goal <= {:.0f}: {})\n", a.peak_mib,
             kGoalPeakMiB, verdict(a.peak_mib <= kGoalPeakMiB));
}

void parse_options(int& argc, char** argv) {
  g_options.demo = vv::bench::take_demo_option(argc, argv);
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--app=")) {
      g_options.app = fs::path(std::string(a.substr(6)));
    } else if (a == "--count-only") {
      g_options.count_only = true;
    } else if (a == "--one-thread") {
      g_options.one_thread = true;
    } else if (a == "--one-core") {
      g_options.one_core = -1;
    } else if (a.starts_with("--one-core=")) {
      g_options.one_core = std::atoi(std::string(a.substr(11)).c_str());
    } else if (a == "--one-parse") {
      g_options.one_parse = true;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
}

int count_only() {
  auto file = vv::bench::stress_demo(g_options.demo);
  if (!file) {
    fmt::print(stderr, "bench_replay_parse: {}\n", file.error());
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("vv_bench_replay_parse_{}", ::getpid());
  // The overload that does the work: callgrind counts between its entry and exit.
  auto timeline = vv::parse_replay((*file)->path, dir, std::nullopt, nullptr, vv::ReplayTickHandler{}, nullptr,
                                   vv::ReplayParseOptions{.one_thread = g_options.one_thread});
  if (!timeline) {
    fmt::print(stderr, "bench_replay_parse: {}\n", timeline.error().text);
    return 1;
  }
  return 0;
}

// ---- The parse on one processor ----

constexpr int kOneCoreRuns = 5;
constexpr double kGoalOneCoreRatio = 1.05;

struct OneParse {
  double parse_s = 0;
  double switches = 0;  // voluntary and involuntary, of every thread of the process
  double peak_mib = 0;
};

// A child of --one-core: one parse of the demo, then its figures on one line.
int one_parse() {
  if (g_options.demo.empty()) {
    fmt::print(stderr, "bench_replay_parse: --one-parse needs --demo\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("vv_bench_replay_parse_{}", ::getpid());
  const auto t0 = Clock::now();
  auto timeline = vv::parse_replay(g_options.demo, dir, std::nullopt, nullptr, vv::ReplayTickHandler{}, nullptr,
                                   vv::ReplayParseOptions{.one_thread = g_options.one_thread});
  const auto t1 = Clock::now();
  if (!timeline) {
    fmt::print(stderr, "bench_replay_parse: {}\n", timeline.error().text);
    return 1;
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  fmt::print("{:.6f} {} {}\n", seconds(t1 - t0), u.ru_nvcsw + u.ru_nivcsw, u.ru_maxrss);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

std::optional<OneParse> read_one_parse(const std::string& line) {
  OneParse p;
  long long switches = 0, peak_kib = 0;
  if (std::sscanf(line.c_str(), "%lf %lld %lld", &p.parse_s, &switches, &peak_kib) != 3) return std::nullopt;
  p.switches = double(switches);
  p.peak_mib = double(peak_kib) / 1024.0;
  return p;
}

int one_core() {
  auto file = vv::bench::stress_demo(g_options.demo);
  if (!file) {
    fmt::print(stderr, "bench_replay_parse: {}\n", file.error());
    return 1;
  }
  const auto sets = cpu_sets();
  if (!sets) {
    fmt::print(stderr, "bench_replay_parse: the processors of this process cannot be read\n");
    return 1;
  }
  int cpu = *g_options.one_core;
  for (int c = CPU_SETSIZE - 1; c >= 0 && cpu < 0; --c)
    if (CPU_ISSET(c, &sets->all)) cpu = c;
  if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &sets->all)) {
    fmt::print(stderr, "bench_replay_parse: processor {} is not one this process may run on\n", cpu);
    return 1;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    fmt::print(stderr, "bench_replay_parse: {}\n", ec.message());
    return 1;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // Helpers on and off in turn, each in a process pinned to the one processor (inherited).
  std::vector<OneParse> runs[2];
  for (int i = 0; i < 2 * kOneCoreRuns; ++i) {
    const bool off = i % 2 == 1;
    std::vector<std::string> args = {"--one-parse", "--demo=" + (*file)->path.string()};
    if (off) args.push_back("--one-thread");
    vv::platform::SpawnOptions o;
    o.capture_stderr = true;
    o.time_limit = std::chrono::minutes(5);
    sched_setaffinity(0, sizeof one, &one);
    auto done = vv::platform::run_process(self, args, o);
    sched_setaffinity(0, sizeof sets->all, &sets->all);
    if (!done || done->exit_code != 0) {
      fmt::print(stderr, "bench_replay_parse: the pinned parse failed: {}\n",
                 done ? done->stderr_text : done.error());
      return 1;
    }
    auto p = read_one_parse(done->stdout_text);
    if (!p) {
      fmt::print(stderr, "bench_replay_parse: the pinned parse printed {}\n", done->stdout_text);
      return 1;
    }
    runs[off].push_back(*p);
  }
  auto med = [](const std::vector<OneParse>& v, double OneParse::*m) {
    std::vector<double> x;
    for (const OneParse& p : v) x.push_back(p.*m);
    return median(x);
  };
  std::vector<double> ratios;
  for (int i = 0; i < kOneCoreRuns; ++i) ratios.push_back(runs[0][i].parse_s / runs[1][i].parse_s);
  const double on_s = med(runs[0], &OneParse::parse_s), off_s = med(runs[1], &OneParse::parse_s);
  const double ratio = median(ratios);
  fmt::print("\nbench_replay_parse: {} scenario on processor {} alone, {} parses each way in turn\n",
             scenario_of((*file)->path.string()), cpu, kOneCoreRuns);
  for (int off = 0; off < 2; ++off) {
    std::vector<double> times;
    for (const OneParse& p : runs[off]) times.push_back(p.parse_s);
    fmt::print("  helper threads {:<3}            {:.3f} s  median of ", off ? "off" : "on", off ? off_s : on_s);
    print_runs(times);
    fmt::print("\n    context switches            {:.0f}  (median)\n", med(runs[off], &OneParse::switches));
    fmt::print("    peak resident memory        {:.1f} MiB  (median)\n", med(runs[off], &OneParse::peak_mib));
  }
  fmt::print("  on / off                      {:.3f}  (median of the pairs' ratios; goal <= {:.2f}: {})\n", ratio,
             kGoalOneCoreRatio, verdict(ratio <= kGoalOneCoreRatio));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap as the program has it; not for instruction counts, where the restart would leave
  // the counting tool behind.
  bool counting = false;
  for (int i = 1; i < argc; ++i) counting = counting || std::string_view(argv[i]) == "--count-only";
  if (!counting) vv::platform::restart_with_large_page_heap(argv);
  parse_options(argc, argv);
  if (g_options.count_only) return count_only();
  if (g_options.one_parse) return one_parse();
  if (g_options.one_core) return one_core();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_report) print_report(*g_report);
  return 0;
}
