// Reading and writing a history-cache-shaped JSON document of about 1 MB.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "src/records/json/json_value.h"
#include "src/records/json/record_descriptor.h"

namespace {

// Times parsing to a JSON tree, reading into records and writing records, and counts the heap
// allocations of each. The replaced operator new adds to one process-wide counter; a benchmark
// notes the counter before its loop and report divides the growth by the iterations. For that to
// hold, the input has to be built before the counter is noted, and report has to run after the
// loop. The parser and the record reader share one document, written from the same rows that the
// writer uses.
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions (GCC flags the malloc/free pair
// as mismatched although both sides are replaced together).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  // Relaxed order is enough, since the counter is just a total and orders no other memory.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken for a failure here, so a request of zero bytes
  // asks for one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace bench {

struct Row {
  uint32_t account_id = 0;
  uint64_t match_id = 0;
  uint32_t hero_id = 0;
  uint64_t start_time = 0;
  int32_t game_mode = 0;
  uint32_t player_kills = 0;
  uint32_t net_worth = 0;
  float damage_ratio = 0;
  std::optional<uint32_t> ranked_display_badge;
  std::string hero_name;
  std::vector<uint32_t> items;
};

// The unnamed pointer carries no data; its type alone ties the descriptor to Row. The static is
// built on the first call and reused after that.
const vv::json::RecordDescriptor<Row>& json_descriptor(const Row*) {
  static const auto d = vv::json::RecordDescriptor<Row>("Row")
                            .required("account_id", &Row::account_id)
                            .required("match_id", &Row::match_id)
                            .required("hero_id", &Row::hero_id)
                            .defaulted("start_time", &Row::start_time)
                            .defaulted("game_mode", &Row::game_mode)
                            .defaulted("player_kills", &Row::player_kills)
                            .defaulted("net_worth", &Row::net_worth)
                            .defaulted("damage_ratio", &Row::damage_ratio)
                            .optional("ranked_display_badge", &Row::ranked_display_badge)
                            .defaulted("hero_name", &Row::hero_name)
                            .defaulted("items", &Row::items);
  return d;
}

std::vector<Row> make_rows() {
  std::vector<Row> rows;
  for (uint32_t i = 0; i < 3500; ++i) {
    Row r;
    r.account_id = 1000000 + i;
    r.match_id = 30000000000ull + i * 7;
    r.hero_id = i % 40;
    r.start_time = 1700000000 + i * 1800;
    // The subtraction is unsigned: for i = 5 it wraps to 4,294,967,295, which becomes -1 in the
    // int32_t field. The modes thus run from -1 to 3 and include a negative number.
    r.game_mode = (i % 5) - 1;
    r.player_kills = i % 23;
    r.net_worth = 20000 + i * 3;
    r.damage_ratio = static_cast<float>(i) * 0.013f;
    // Rows 0, 3, 6 and so on have no badge, so both states of the optional field occur.
    if (i % 3) r.ranked_display_badge = 100 + i % 60;
    // Odd rows carry a character outside ASCII, even rows plain ASCII.
    r.hero_name = i % 2 ? "Hero \u00C9clair" : "hero_astro";
    for (uint32_t k = 0; k < 12; ++k) r.items.push_back(1000000 + i * 13 + k);
    rows.push_back(std::move(r));
  }
  return rows;
}

const std::string& document() {
  static const std::string doc = vv::json::write_json(make_rows());
  return doc;
}

void report(benchmark::State& state, size_t bytes, uint64_t allocations_before) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["allocs_per_doc"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - allocations_before) / static_cast<double>(state.iterations()));
}

void BM_ParseValue(benchmark::State& state) {
  // Fetched before the counter is noted: the first call builds and writes the whole document, and
  // those allocations would otherwise be charged to the parser.
  const std::string& doc = document();
  const uint64_t a0 = g_allocations.load();
  for (auto _ : state) {
    auto v = vv::json::parse_json_value(doc);
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
    // Freeing the tree is left out of the time.
    state.PauseTiming();
    // Only operator new counts, so freeing the old tree here adds nothing to the allocation
    // figure.
    v = vv::json::JsonValue{};
    state.ResumeTiming();
  }
  report(state, doc.size(), a0);
  state.counters["doc_bytes"] = static_cast<double>(doc.size());
}
BENCHMARK(BM_ParseValue);

void BM_ReadRecords(benchmark::State& state) {
  const std::string& doc = document();
  const uint64_t a0 = g_allocations.load();
  for (auto _ : state) {
    auto v = vv::json::read_json<std::vector<Row>>(doc);
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  report(state, doc.size(), a0);
}
BENCHMARK(BM_ReadRecords);

void BM_WriteRecords(benchmark::State& state, vv::json::JsonLayout layout) {
  const auto rows = make_rows();
  // Lives outside the loop because report needs the size after the last output string is gone.
  size_t bytes = 0;
  const uint64_t a0 = g_allocations.load();
  for (auto _ : state) {
    std::string out = vv::json::write_json(rows, layout);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  report(state, bytes, a0);
}
BENCHMARK_CAPTURE(BM_WriteRecords, compact, vv::json::JsonLayout::Compact);
BENCHMARK_CAPTURE(BM_WriteRecords, pretty, vv::json::JsonLayout::Pretty);

}  // namespace bench

BENCHMARK_MAIN();
