// start_session_from_prepared: the copy of a prepared state a session starts from, for the
// `stress` scenario's prepared signon and for a prepared state that holds 2,000 entities
// (the stress scenario's entities after its first tick, repeated over 2,000 slots).
//
//   bench_session_start [--demo=FILE] [benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "bench/stress_demo.h"
#include "demo/parser/playback/playback_session.h"
#include "demo/parser/playback/prepared_playback.h"
#include "tests/support/playback_kit/play_through.h"

using namespace vv::demo;

namespace {

// Set by main before any benchmark runs, because the fixture reads it once, on first use.
std::string g_demo;
constexpr uint32_t kEntities = 2000;

// Loads everything both benchmarks share. A failing step leaves its message in error and the later
// members unset, so callers must check error before using prepared, which may still be null.
struct Fixture {
  std::unique_ptr<vv::bench::StressDemo> file;
  std::unique_ptr<DemoFileBytes> demo;
  const PreparedPlayback* prepared = nullptr;
  // Opened over the demo's bytes, which the fixture keeps for as long as the stream.
  DemoStream stream;
  PreparedPlayback crowded;  // the prepared state with 2,000 entities
  std::string error;

  Fixture() {
    auto f = vv::bench::stress_demo(g_demo);
    if (!f) {
      error = f.error();
      return;
    }
    file = std::move(*f);
    auto d = read_demo_file(file->path);
    if (!d) {
      error = d.error().display();
      return;
    }
    demo = std::move(*d);
    auto p = prepare_playback(*demo);
    auto s = open_demo_stream(demo->bytes());
    if (!p || !s) {
      error = "prepare failed";
      return;
    }
    prepared = *p;
    stream = *s;
    if (!fill_crowded()) error = "the first tick did not play";
  }

  // Plays the first tick, then repeats its entities until 2,000 slots are occupied.
  bool fill_crowded() {
    auto session = start_session_from_prepared(*prepared, stream);
    if (!session || !prepared->index.signon_end) return false;
    auto cursor = demo_stream_at(session->stream, *prepared->index.signon_end);
    if (!cursor) return false;
    // Walks from the end of the signon to the first command with tick 1 or later and cuts the
    // session's buffer at that command's offset. Playback then ends just before it. If there is no
    // such command, the buffer stays whole.
    while (auto next = next_demo_command(*cursor)) {
      if (!*next) break;
      if ((*next)->signed_tick() >= 1) {
        session->stream.buffer = session->stream.buffer.first(static_cast<size_t>((*next)->byte_offset));
        break;
      }
    }
    if (!vv::playback_kit::play_session(*session, {})) return false;
    EntityState state = std::move(session->entity_state);
    reset_entity_state(state);
    // These pointers refer to entities inside the slots, so the copies are gathered first and
    // inserted only after the loop; inserting while reading could invalidate them.
    std::vector<const Entity*> live;
    for (const auto& slot : state.entities.slots)
      if (slot) live.push_back(&*slot);
    if (live.empty()) return false;
    std::vector<Entity> copies;
    // k advances only on free slots, so the live entities are reused in turn. With three live
    // entities in slots 0 to 2, slots 3, 4, 5 and 6 receive copies of the first, second, third and
    // first.
    for (uint32_t i = 0, k = 0; i < kEntities; ++i) {
      if (i < state.entities.slots.size() && state.entities.slots[i]) continue;
      Entity e = *live[k++ % live.size()];
      // The copy still carries its source's index and must take that of its new slot.
      e.index = i;
      copies.push_back(std::move(e));
    }
    for (Entity& e : copies) insert_entity(state.entities, e.index, std::move(e));
    reset_entity_state(state);
    // The other fields come from the original prepared state, so the two benchmarks differ in
    // their entity state alone.
    crowded.index = prepared->index;
    crowded.entity_state = std::move(state);
    crowded.filter = prepared->filter;
    crowded.limits = prepared->limits;
    crowded.buffer_data = prepared->buffer_data;
    crowded.buffer_size = prepared->buffer_size;
    return true;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Times only the start call, by hand. The session is destroyed at the end of each iteration, after
// t1, so freeing it does not count towards the result.
void run(benchmark::State& state, const PreparedPlayback& prepared) {
  const DemoStream& stream = fixture().stream;
  uint64_t allocations = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    const auto t0 = std::chrono::steady_clock::now();
    auto session = start_session_from_prepared(prepared, stream);
    const auto t1 = std::chrono::steady_clock::now();
    allocations += scope.count();
    if (!session) return state.SkipWithError("session start failed");
    benchmark::DoNotOptimize(session->entity_state.entities.live_count);
    // Manual time is given in seconds; the registrations below need UseManualTime for it to be
    // used.
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["entities"] = double(prepared.entity_state.entities.live_count);
  state.counters["allocs_per_start"] = double(allocations) / double(state.iterations());
}

void BM_session_start_stress_prepared(benchmark::State& state) {
  Fixture& f = fixture();
  // The fixture is built here on first use, outside the timed loop, and its error is checked
  // before prepared is dereferenced.
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  run(state, *f.prepared);
}
BENCHMARK(BM_session_start_stress_prepared)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_session_start_2000_entities(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  run(state, f.crowded);
}
BENCHMARK(BM_session_start_2000_entities)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must run before the check for unrecognised arguments, which would otherwise reject --demo and
  // end the program.
  g_demo = vv::bench::take_demo_option(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
