// The two history steps that run on the UI thread: completing 500 pending rows from 500 cached
// match details (files in the page cache), and one rebuild of the history view over 500
// recent matches. Both report the time per call.
//
//   history_rows_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "src/records/match_detail_cache.h"
#include "src/replays/acquisition/detail_index.h"
#include "src/replays/acquisition/history_view.h"
#include "tests/support/files.h"

namespace {

// Times index_cached_details on pending and on completed rows, and build_history_view on the
// completed ones. pending_profile and data_dir count through the same match ids, so each pending
// row has a detail file to be completed from. The files are written once, on the first data_dir
// call, and shared by the benchmarks that follow. The two later benchmarks run the indexing step
// once untimed, because their loops start from its results.
constexpr uint64_t kMatches = 500;
constexpr uint64_t kFirstMatch = 1'000'000;
constexpr uint32_t kAccount = 5;

// The account sits in slot 0 on team 0, so it is on the winning side for even match ids. Hero ids
// 1 to 12 and item ids 1 to 12 all have an entry in the asset maps of BM_HistoryViewRebuild.
vv::CachedMatchDetail detail_of(uint64_t match_id) {
  vv::CachedMatchDetail d;
  d.match_id = match_id;
  d.duration_s = 1800;
  d.winning_team = static_cast<uint8_t>(match_id % 2);
  for (uint32_t slot = 0; slot < 12; ++slot) {
    vv::CachedMatchPlayer p;
    p.account_id = slot == 0 ? kAccount : 100 + slot;
    p.name = "Player " + std::to_string(p.account_id);
    p.player_slot = slot;
    p.team = static_cast<uint8_t>(slot % 2);
    p.hero_id = 1 + slot;
    p.kills = slot;
    p.deaths = 3;
    p.assists = 7;
    p.net_worth = 25000;
    p.level = 20;
    p.end_items = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    d.players.push_back(std::move(p));
  }
  return d;
}

// The same rows go into both lists, with nothing but the ids and the pending flag set.
vv::LocalProfileSummary pending_profile() {
  vv::LocalProfileSummary p;
  p.account_id = kAccount;
  for (uint64_t i = 0; i < kMatches; ++i) {
    vv::MatchHistoryEntry e;
    e.match_id = kFirstMatch + i;
    e.account_id = kAccount;
    e.is_local_pending = true;
    p.recent_matches.push_back(e);
    p.all_matches.push_back(e);
  }
  return p;
}

// The static pointer is set on the first call and never deleted, so the returned reference stays
// valid for the whole process. Callers take it before their timed loop, which keeps the writing of
// the files out of the time.
const vv::testkit::TempDir& data_dir() {
  static const vv::testkit::TempDir* dir = [] {
    auto* d = new vv::testkit::TempDir("vv_bench_history_");
    for (uint64_t i = 0; i < kMatches; ++i)
      (void)vv::save_cached_match_detail(vv::match_detail_cache_path(d->path(), kFirstMatch + i), detail_of(kFirstMatch + i));
    return d;
  }();
  return *dir;
}

// Every row pending: each call reads and parses all 500 files once.
void BM_IndexCachedDetailsPending(benchmark::State& state) {
  const auto& dir = data_dir();
  const vv::LocalProfileSummary base = pending_profile();
  {
    // Works on a copy so that base keeps its pending rows for the loop.
    vv::LocalProfileSummary warm = base;
    std::map<uint64_t, std::vector<uint32_t>> items;
    std::map<uint64_t, vv::MatchRowExtra> extras;
    vv::index_cached_details(dir.path(), warm, items, extras);  // brings the files into the page cache
  }
  for (auto _ : state) {
    // The call changes the profile and fills both maps, so each iteration needs a pending copy and
    // empty maps. Without the pause the copying of the rows would count as indexing time.
    state.PauseTiming();
    vv::LocalProfileSummary profile = base;
    std::map<uint64_t, std::vector<uint32_t>> items;
    std::map<uint64_t, vv::MatchRowExtra> extras;
    state.ResumeTiming();
    vv::index_cached_details(dir.path(), profile, items, extras);
    benchmark::DoNotOptimize(extras);
  }
  state.counters["files"] = static_cast<double>(kMatches);
}
BENCHMARK(BM_IndexCachedDetailsPending)->Unit(benchmark::kMillisecond);

// Every row already complete and in both maps: the call reads nothing.
void BM_IndexCachedDetailsComplete(benchmark::State& state) {
  const auto& dir = data_dir();
  vv::LocalProfileSummary profile = pending_profile();
  std::map<uint64_t, std::vector<uint32_t>> items;
  std::map<uint64_t, vv::MatchRowExtra> extras;
  // Completes the rows and fills the maps once; the loop then passes the same three objects again,
  // so it measures the case with nothing left to do.
  vv::index_cached_details(dir.path(), profile, items, extras);
  for (auto _ : state) {
    vv::index_cached_details(dir.path(), profile, items, extras);
    benchmark::DoNotOptimize(profile);
  }
}
BENCHMARK(BM_IndexCachedDetailsComplete)->Unit(benchmark::kMicrosecond);

// One rebuild over 500 finished recent matches, each with end items and a row extra.
void BM_HistoryViewRebuild(benchmark::State& state) {
  vv::LocalProfileSummary profile = pending_profile();
  std::map<uint64_t, std::vector<uint32_t>> items;
  std::map<uint64_t, vv::MatchRowExtra> extras;
  vv::index_cached_details(data_dir().path(), profile, items, extras);
  std::map<uint32_t, vv::HeroAsset> heroes;
  for (uint32_t id = 1; id <= 40; ++id) {
    vv::HeroAsset h;
    h.id = id;
    // Names run against the ids: id 1 is "Hero 40" and id 40 is "Hero 1", so ordering by name
    // differs from ordering by id.
    h.name = "Hero " + std::to_string(41 - id);
    h.player_selectable = true;
    heroes.emplace(id, std::move(h));
  }
  std::map<uint32_t, vv::ItemAsset> item_assets;
  for (uint32_t id = 1; id <= 12; ++id) item_assets[id].id = id;
  std::vector<vv::LocalMatchSnapshot> local;
  std::vector<vv::ReplayLibraryEntry> library;
  std::set<uint64_t> downloads;
  std::map<uint64_t, std::string> errors;
  std::unordered_map<std::string, vv::ReplayBookmark> bookmarks;

  vv::HistoryViewInputs in;
  // The inputs hold pointers to the locals above, which therefore have to outlive every build in
  // the loop.
  in.profile = &profile;
  in.local_matches = &local;
  in.match_row_extras = &extras;
  in.match_items = &items;
  in.hero_assets = &heroes;
  in.item_assets = &item_assets;
  in.replays = vv::ReplayAvailabilityInputs{&library, &downloads, &errors, &bookmarks};
  in.now = 1'700'000'000;
  in.age_text = [](uint64_t t) { return std::to_string(t); };
  uint64_t revision = 1;
  for (auto _ : state) {
    // The revision differs on each call, starting at 2.
    vv::HistoryView v = vv::build_history_view(in, ++revision);
    benchmark::DoNotOptimize(v);
  }
  state.counters["rows"] = static_cast<double>(kMatches);
}
BENCHMARK(BM_HistoryViewRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
