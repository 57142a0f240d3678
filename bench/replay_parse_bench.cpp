// The replay parse of the `stress` scenario on one thread: the driver decodes the demo and the
// per-tick handler builds the timeline. Reports ticks per second, peak resident memory, the
// share of full passes, heap allocations per entity update (decoding, between handler calls)
// and per update-only tick (inside the handler, after ten seconds, apart from the growth of
// kept records and lookup caches), then the save and load times of the timeline's cache file and the ratio of
// the parse time to the load time.
//
//   bench_replay_parse [--demo=FILE] [benchmark flags]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "bench/alloc_counter.h"
#include "bench/stress_demo.h"
#include "src/replays/parser/replay_parser.h"
#include "src/replays/replay_cache/replay_cache.h"
#include "tests/support/synth_demo/synth_demo.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGoalTicksPerSecond = 60000.0;
constexpr double kGoalParseToLoad = 20.0;
constexpr int32_t kWarmupTicks = 10 * vv::synth::kTicksPerSecond;

std::string g_demo;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Sizes and capacities of the kept lists before a tick: what their growth may allocate. With
// them the lookup caches that only grow with a new combination: the recent casts by caster
// and ability (a node each, and its key's text past the short-string size) and the per-hero
// projectile kinds of the particle classes.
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
  size_t n = 0;
  for (const auto& [hash, c] : s.particle_classes) n += c.kind_by_hero.capacity();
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

struct Report {
  uint64_t ticks = 0, full_passes = 0, steady_ticks = 0, steady_updates = 0;
  uint64_t decode_allocations = 0, handler_allocations = 0, kept_allocations = 0;
  double parse_s = 0, save_s = 0, load_s = 0, rss_mib = 0;
  uint64_t cache_bytes = 0;
};
std::optional<Report> g_report;

void BM_replay_parse_stress(benchmark::State& state) {
  auto file = vv::bench::stress_demo(g_demo);
  if (!file) return state.SkipWithError(file.error().c_str());
  const fs::path dir = fs::temp_directory_path() / fmt::format("vv_bench_replay_parse_{}", ::getpid());
  fs::create_directories(dir);
  Report report;
  for (auto _ : state) {
    CountingTicks counting;
    const auto t0 = Clock::now();
    auto timeline = vv::parse_replay((*file)->path, dir, std::nullopt, nullptr, counting, nullptr);
    const auto t1 = Clock::now();
    if (!timeline) return state.SkipWithError(timeline.error().c_str());
    report.parse_s = seconds(t1 - t0);
    report.rss_mib = peak_rss_mib();
    report.ticks = counting.ticks;
    report.full_passes = counting.full_passes;
    report.steady_ticks = counting.steady_ticks;
    report.steady_updates = counting.steady_updates;
    report.decode_allocations = counting.decode_allocations;
    report.handler_allocations = counting.handler_allocations;
    report.kept_allocations = counting.kept_allocations;
    const fs::path cache = dir / "stress_v9.vtr";
    const auto t2 = Clock::now();
    if (auto s = vv::save_replay_cache(cache, *timeline, 1, 1); !s) return state.SkipWithError(s.error().c_str());
    const auto t3 = Clock::now();
    auto loaded = vv::load_replay_cache(cache, (*file)->path, 1, 1);
    const auto t4 = Clock::now();
    if (!loaded) return state.SkipWithError(loaded.error().c_str());
    report.save_s = seconds(t3 - t2);
    report.load_s = seconds(t4 - t3);
    std::error_code ec;
    report.cache_bytes = fs::file_size(cache, ec);
    state.SetIterationTime(report.parse_s);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  state.counters["ticks_per_s"] = double(report.ticks) / report.parse_s;
  state.counters["peak_rss_MiB"] = report.rss_mib;
  g_report = report;
}
BENCHMARK(BM_replay_parse_stress)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void print_report(const Report& r) {
  const double tps = double(r.ticks) / r.parse_s;
  const double ratio = r.parse_s / r.load_s;
  const uint64_t outside = r.handler_allocations - std::min(r.handler_allocations, r.kept_allocations);
  const double per_update = r.steady_updates ? double(r.decode_allocations) / double(r.steady_updates) : 0.0;
  const double per_tick = r.steady_ticks ? double(outside) / double(r.steady_ticks) : 0.0;
  fmt::print("\nbench_replay_parse: stress scenario, {} ticks, playback and handler on one thread\n", r.ticks);
  fmt::print("  ticks per second              {:.0f}  (goal >= {:.0f}: {})\n", tps, kGoalTicksPerSecond,
             tps >= kGoalTicksPerSecond ? "met" : "NOT met");
  fmt::print("  parse time                    {:.3f} s\n", r.parse_s);
  fmt::print("  peak resident memory          {:.1f} MiB\n", r.rss_mib);
  fmt::print("  full passes                   {:.1f} %  ({} of {} ticks)\n",
             r.ticks ? 100.0 * double(r.full_passes) / double(r.ticks) : 0.0, r.full_passes, r.ticks);
  fmt::print("  allocations per entity update {:.4f}  ({} while decoding {} updates of update-only ticks after "
             "{} s; goal 0: {})\n",
             per_update, r.decode_allocations, r.steady_updates, kWarmupTicks / 64,
             r.decode_allocations == 0 ? "met" : "NOT met");
  fmt::print("  allocations per update-only tick outside kept records {:.4f}  ({} in the handler over {} ticks, "
             "{} of them kept-record or lookup-cache growth; goal 0: {})\n",
             per_tick, r.handler_allocations, r.steady_ticks, r.kept_allocations, outside == 0 ? "met" : "NOT met");
  fmt::print("  cache save                    {:.3f} s  ({:.1f} MiB)\n", r.save_s, double(r.cache_bytes) / 1048576.0);
  fmt::print("  cache load                    {:.3f} s\n", r.load_s);
  fmt::print("  parse to load                 {:.1f}  (goal >= {:.0f}: {})\n", ratio, kGoalParseToLoad,
             ratio >= kGoalParseToLoad ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  g_demo = vv::bench::take_demo_option(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_report) print_report(*g_report);
  return 0;
}
