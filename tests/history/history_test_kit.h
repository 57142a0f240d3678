/*
 * Runs history tasks against scripted API calls and keeps what they did for later checks. A test
 * fills in the FakeApi answers and the stored rows, builds a HistoryTaskEnv with env() and hands
 * the task to run(), which blocks until it ends. The task's calls reach the lambdas made by
 * FakeApi::bind, which note a line and answer from the script, while its reports land in
 * RecordingSink. Those lambdas and the clock functions point back into the fixture, so the fixture
 * must outlive any task that uses the environment.
 */
#pragma once
// Stand-ins for the history tasks: a sink that records each report as a line, scripted API
// answers that record each call, a clock whose sleeps only add up, and a local store in a
// temporary folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/history/history_tasks.h"
#include "src/history/local_match_store.h"
#include "src/net/http_client.h"
#include "src/platform/local_time.h"
#include "src/runtime/runtime.h"
#include "tests/support/files.h"
#include "tests/support/service_failures.h"

namespace vv::historytest {

// Reports as lines ("AwaitedMatch 77", "SyncNotice ok 1 Synced match history."); repaints counted.
class RecordingSink final : public HistoryEventSink {
 public:
  void local_matches(std::vector<LocalMatchSnapshot> rows) override {
    // add() takes m_ itself and std::mutex is not recursive, so this call has to finish before the
    // lock below is taken.
    add("LocalMatches");
    std::lock_guard l(m_);
    // A row without a label and a row with an empty one both add an empty string here; last_rows
    // keeps the difference.
    for (const auto& r : rows) labels[r.match_id].push_back(r.pending_status.value_or(""));
    last_rows = std::move(rows);
  }
  void awaited_match(std::optional<uint64_t> id) override {
    add(id ? fmt::format("AwaitedMatch {}", *id) : std::string("AwaitedMatch none"));
  }
  void player_profiles(LocalProfileSummary p) override { add(fmt::format("PlayerProfiles {}", p.account_id)); }
  void match_metadata(uint64_t id, ServiceResult<LogWatcherState> r) override {
    add(fmt::format("MatchMetadata {} {}", id, r ? "view" : r.error().technical));
  }
  void pending_check_state(uint64_t id, uint8_t phase) override { add(fmt::format("PendingCheckState {} {}", id, phase)); }
  void pending_checked(uint64_t id) override { add(fmt::format("PendingChecked {}", id)); }
  void match_detail_ready(uint64_t id, std::optional<std::string> error) override {
    // Without an error the line ends at the id, as in "MatchDetailReady 5"; the error "x" makes it
    // "MatchDetailReady 5 x".
    add(fmt::format("MatchDetailReady {}{}", id, error ? " " + *error : ""));
  }
  void sync_notice(bool ok, uint64_t count, std::string text) override {
    add(fmt::format("SyncNotice {} {} {}", ok ? "ok" : "failed", count, text));
  }
  void average_badges(RosterProfileMap players) override {
    std::lock_guard l(m_);
    badges = std::move(players);
    // Pushed straight into lines_ because m_ is already held, and add() would try to lock it a
    // second time.
    lines_.push_back("AverageBadges");
  }
  void history_rows(uint32_t account, std::map<uint32_t, std::string> names,
                    std::map<uint64_t, std::vector<uint32_t>> items, std::map<uint64_t, MatchRowExtra> extras,
                    std::optional<HistoryRowsProgress> progress) override {
    std::lock_guard l(m_);
    row_names = std::move(names);
    row_items = std::move(items);
    row_extras = std::move(extras);
    // Grows by one element per call, null included, while the three maps above hold the values of
    // the last call only.
    rows_progress.push_back(std::move(progress));
    lines_.push_back(fmt::format("HistoryRows {}", account));
  }
  void repaint() override {
    std::lock_guard l(m_);
    ++repaints;
  }

  std::vector<std::string> lines() {
    std::lock_guard l(m_);
    return lines_;
  }

  // The public fields are written under m_ but carry no lock for the reader, so read them once the
  // task has ended. lines() can be called while a task runs, since it copies under the lock.
  std::vector<LocalMatchSnapshot> last_rows;
  std::map<uint64_t, std::vector<std::string>> labels;  // each sent label of a match, in order
  RosterProfileMap badges;
  std::map<uint32_t, std::string> row_names;
  std::map<uint64_t, std::vector<uint32_t>> row_items;
  std::map<uint64_t, MatchRowExtra> row_extras;
  std::vector<std::optional<HistoryRowsProgress>> rows_progress;  // of each HistoryRows
  int repaints = 0;

 private:
  void add(std::string line) {
    std::lock_guard l(m_);
    lines_.push_back(std::move(line));
  }
  std::mutex m_;
  std::vector<std::string> lines_;
};

inline MatchHistoryEntry entry(uint64_t match_id, uint64_t start_time = 0) {
  MatchHistoryEntry e{};
  e.match_id = match_id;
  e.start_time = start_time;
  return e;
}

// A profile of `account` whose recent and whole histories hold `ids`.
inline LocalProfileSummary profile_with(uint32_t account, std::vector<uint64_t> ids,
                                        std::optional<std::string> error = std::nullopt) {
  LocalProfileSummary p;
  p.account_id = account;
  for (uint64_t id : ids) p.recent_matches.push_back(entry(id));
  p.all_matches = p.recent_matches;
  p.error = std::move(error);
  return p;
}

// Scripted answers; every call is recorded as a line.
struct FakeApi {
  std::deque<LocalProfileSummary> profiles;  // one per fetch; the last one repeats
  // An id missing here or in salts_fetched answers false, because operator[] adds a default entry
  // for it. detail_errors and cached_salts are searched with find and stay as scripted.
  std::map<uint64_t, bool> indexed;
  std::map<uint64_t, bool> salts_fetched;
  std::map<uint64_t, ServiceFailure> detail_errors;  // others give a view
  std::map<uint64_t, MatchSaltsInfo> cached_salts;
  std::optional<std::string> valve_meta_error;  // none: a detail of the match
  std::vector<RecentMatchId> candidates;
  HistoryRowMap history_rows;
  HistoryRowsProgress history_rows_ended;  // what the fake ask gave up
  RosterProfileMap badges;

  // Guards calls only. The scripted answers are read, and profiles is popped, without it, so set
  // them before the task starts.
  std::mutex m;
  std::vector<std::string> calls;

  void note(std::string s) {
    std::lock_guard l(m);
    calls.push_back(std::move(s));
  }

  HistoryCalls bind() {
    // The coroutine lambdas reach the fake through their closure, which the coroutine frame does
    // not copy, so the HistoryCalls holding them must live until the awaited call has finished.
    // asio::awaitable starts lazily, so a call is noted when it is awaited, not when it is made.
    HistoryCalls c;
    c.fetch_player_profiles = [this](ApiContext&, std::shared_ptr<const HeroNameMap>,
                                     std::shared_ptr<const RankAssetMap>, uint32_t account, std::string name,
                                     bool force, ProfileEarly) -> asio::awaitable<LocalProfileSummary> {
      note(fmt::format("profile {} {}{}", account, name, force ? " force" : ""));
      // The profiles {A, B} answer A, B, B and so on, since the last one is not popped. With
      // nothing scripted, the answer is a profile of the asked account without matches or error.
      LocalProfileSummary p = profiles.empty() ? profile_with(account, {}) : profiles.front();
      if (profiles.size() > 1) profiles.pop_front();
      co_return p;
    };
    c.is_match_indexed = [this](ApiContext&, uint64_t id) -> asio::awaitable<bool> {
      note(fmt::format("indexed {}", id));
      co_return indexed[id];
    };
    c.fetch_match_salts = [this](ApiContext&, uint64_t id) -> asio::awaitable<bool> {
      note(fmt::format("salts {}", id));
      co_return salts_fetched[id];
    };
    c.fetch_api_match_detail = [this](ApiContext&, uint64_t id, const HeroNameMap&, const ItemCatalog&,
                                      uint32_t) -> asio::awaitable<ServiceResult<LogWatcherState>> {
      note(fmt::format("detail {}", id));
      auto it = detail_errors.find(id);
      if (it != detail_errors.end()) co_return fail(it->second);
      co_return default_log_watcher_state();
    };
    c.load_cached_match_salts = [this](ApiContext&, uint64_t id) -> std::optional<MatchSaltsInfo> {
      note(fmt::format("cached salts {}", id));
      auto it = cached_salts.find(id);
      if (it == cached_salts.end()) return std::nullopt;
      return it->second;
    };
    c.download_valve_meta = [this](ApiContext&, uint64_t id, uint32_t cluster, uint32_t salt, const ItemCatalog&,
                                   const KnownPlayerNames&) -> asio::awaitable<Result<CachedMatchDetail>> {
      note(fmt::format("valve meta {} {} {}", id, cluster, salt));
      if (valve_meta_error) co_return fail(*valve_meta_error);
      // Only match_id is set; the other fields keep their default values.
      CachedMatchDetail d{};
      d.match_id = id;
      co_return d;
    };
    c.build_history_rows = [this](std::vector<uint64_t> ids, uint32_t account, ApiContext&, const ItemCatalog&,
                                  HistoryRowsSink) -> asio::awaitable<HistoryRowsAnswer> {
      note(fmt::format("rows {} {}", ids.size(), account));
      HistoryRowsAnswer answer;
      // The sink argument is not used, so the rows arrive together in the answer and none are
      // passed on early.
      answer.rows = history_rows;
      answer.ended = history_rows_ended;
      co_return answer;
    };
    c.fetch_average_badges = [this](std::shared_ptr<ApiContext>, std::vector<RosterProfileKey> keys,
                                    std::shared_ptr<const HeroNameMap>, RankDisplayFn) -> asio::awaitable<RosterProfileMap> {
      note(fmt::format("badges {}", keys.size()));
      co_return badges;
    };
    c.poll_console_log = [this](const ConsoleWatchPaths&, uint32_t account, std::span<const KnownMatch> known,
                                uint64_t) {
      // Notes how many matches were known, not which ones. The same candidates come back at each
      // poll until the test changes them.
      note(fmt::format("candidates {} {}", account, known.size()));
      return candidates;
    };
    return c;
  }
};

// A temporary data folder with a local store, an API context on a fixed cooldown clock, the
// fakes and a clock whose sleeps add up without waiting.
class HistoryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = http::HttpClient::build();
    ASSERT_TRUE(client) << client.error();
    api_ = std::make_shared<ApiContext>(dir_.path() / "cache", std::move(*client), pool_);
    // The time is captured by value, so the cooldown clock stands still, and changing
    // cooldown_epoch_ after this point does not move it.
    api_->cooldown.now = [t = cooldown_epoch_] { return t; };
    store_path_ = dir_.path() / kLocalMatchesFile;
    list_ = std::make_shared<LocalMatchList>();
    resolved_ = std::make_shared<ResolvedMatchIds>();
  }

  HistoryTaskEnv env() {
    HistoryTaskEnv e;
    e.sink = sink_;
    e.api = api_;
    e.calls = fake_.bind();
    e.clock.sleep = [this](std::chrono::milliseconds d) -> asio::awaitable<void> {
      // The lock lasts to the end of the coroutine, which is fine only because nothing is awaited
      // in between; a co_await added below would keep the mutex locked across a suspension.
      std::lock_guard l(slept_mutex_);
      slept_ += d;
      co_return;
    };
    // Reads now_ at each call, so a test can move the time after env() has returned.
    e.clock.unix_now = [this] { return now_; };
    e.clock.local_time = &zone_;
    return e;
  }

  void set_rows(std::vector<LocalMatchSnapshot> rows) {
    list_->with_lock([&](auto& r) { r = std::move(rows); });
  }
  std::vector<LocalMatchSnapshot> rows() { return list_->copy(); }
  void cooldown_for(uint64_t seconds) {
    std::lock_guard l(api_->cooldown.mutex);
    // The cooldown clock is frozen at cooldown_epoch_, so cooldown_for(40) leaves exactly 40
    // seconds however long the test takes.
    api_->cooldown.deadline = cooldown_epoch_ + std::chrono::seconds(seconds);
  }

  void run(asio::awaitable<void> task) { BackendRuntime::block_on(std::move(task)); }
  std::chrono::milliseconds slept() {
    std::lock_guard l(slept_mutex_);
    return slept_;
  }

  // Declared first and therefore destroyed last, after the fixture has let go of the API context
  // whose cache lies inside the folder.
  testkit::TempDir dir_{"vv_history_"};
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
  // Well past the clock's zero, so a default-constructed time_point lies in the past for the
  // frozen clock.
  ApiCooldown::Clock::time_point cooldown_epoch_ = ApiCooldown::Clock::time_point(std::chrono::hours(1000));
  std::shared_ptr<ApiContext> api_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  FakeApi fake_;
  platform::FakeLocalTime zone_{0};
  uint64_t now_ = 45240;  // 12:34 UTC on the first day
  std::filesystem::path store_path_;
  std::shared_ptr<LocalMatchList> list_;
  std::shared_ptr<ResolvedMatchIds> resolved_;
  std::mutex slept_mutex_;
  std::chrono::milliseconds slept_{0};
};

}  // namespace vv::historytest
