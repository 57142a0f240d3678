#pragma once
// The match history on the backend: the sink that turns the history tasks' reports into events,
// the task inputs built from the shared state and services, the tasks started from the loop
// (each gets clones of the shared handles and of the loop's paths and senders, and is detached
// at once), the salt harvest's backend side, the player and history commands and the history's
// part of the 15 s tick.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <asio/awaitable.hpp>

#include "src/api/api_context.h"
#include "src/api/api_records.h"
#include "src/backend/backend_service.h"
#include "src/history/history_tasks.h"
#include "src/ingest/ingest_store.h"
#include "src/log_watcher/roster_archive.h"
#include "src/records/match_salts.h"

namespace vv {

inline constexpr auto kPendingPollFirstDelay = std::chrono::seconds(20);
inline constexpr auto kPendingPollGiveUp = std::chrono::seconds(900);

struct StartupHistorySyncArgs {
  BackendShared shared;
  std::filesystem::path data_dir;
  std::filesystem::path console_log_path;
  Sender<BackendEvent> event_sender;
  std::shared_ptr<platform::GuiContext> gui_context;
  std::optional<std::filesystem::path> steam_root;
  std::vector<ArchivedRoster> recent_rosters;
  BackendAccount account;
  HistorySeams seams;  // the services' replay seams, bound
};

class BackendHistorySink final : public HistoryEventSink {
 public:
  // With a mailbox, the profiles and history rows it reports are also outcomes for the loop's
  // schedule of asks asked again.
  // With the plain-history watch and the cache folder, a profile answered while the plain
  // history's last ask failed says so (plain_history_profile).
  BackendHistorySink(Sender<BackendEvent> events, std::shared_ptr<platform::GuiContext> gui,
                     std::shared_ptr<LoopMailbox> mail = nullptr,
                     std::shared_ptr<Guarded<PlainHistoryWatch>> plain_history = nullptr,
                     std::filesystem::path cache_dir = {})
      : events_(std::move(events)),
        gui_(std::move(gui)),
        mail_(std::move(mail)),
        plain_history_(std::move(plain_history)),
        cache_dir_(std::move(cache_dir)) {}

  void local_matches(std::vector<LocalMatchSnapshot> rows) override;
  void awaited_match(std::optional<uint64_t> match_id) override;
  void player_profiles(LocalProfileSummary profile) override;
  void match_metadata(uint64_t match_id, ServiceResult<LogWatcherState> result) override;
  void pending_check_state(uint64_t match_id, uint8_t phase) override;
  void pending_checked(uint64_t match_id) override;
  void match_detail_ready(uint64_t match_id, std::optional<std::string> error) override;
  void sync_notice(bool ok, uint64_t count, std::string text) override;
  void sync_report(bool ok, uint64_t count, std::string text) override;
  void average_badges(RosterProfileMap players) override;
  void history_rows(uint32_t account_id, std::map<uint32_t, std::string> player_names,
                    std::map<uint64_t, std::vector<uint32_t>> match_items,
                    std::map<uint64_t, MatchRowExtra> row_extras,
                    std::optional<HistoryRowsProgress> progress) override;
  void repaint() override;
  void history_rows_outcome(uint32_t account_id, std::vector<uint64_t> answered, HistoryRowsAnswer answer) override;

 private:
  Sender<BackendEvent> events_;
  std::shared_ptr<platform::GuiContext> gui_;
  std::shared_ptr<LoopMailbox> mail_;
  std::shared_ptr<Guarded<PlainHistoryWatch>> plain_history_;
  std::filesystem::path cache_dir_;
};

// A profile as the window gets it, given the plain history's ask stamp now (none: never asked):
// when the stamp moved since the watch last saw it, the plain history was asked, and failed if
// the profile carries the history's failure (kept as the reason, with the time the history's rows
// were written, `rows_written`); when it did not move and the last ask failed, a profile whose
// history did not fail, read from the same rows, gets that reason (kept_history_text of its failure), so
// that it still reads as not updated, and one whose rows were written since (the service
// answered the history again) ends the reason. A history failure while the stamp did not move
// (the stored form failed, or answered empty where rows are saved) is kept the same way.
// A profile of another account starts the watch over, its stamp unknown.
// The watch of `account` as it stands before any ask of this run.
PlainHistoryWatch plain_history_watch(const std::filesystem::path& cache_dir, uint32_t account_id);
void plain_history_profile(PlainHistoryWatch& watch, std::optional<std::string> stamp,
                           std::optional<std::filesystem::file_time_type> rows_written, LocalProfileSummary& profile);

// The sink, the community-API context and the real calls on the system clock.
HistoryTaskEnv history_env(const BackendShared& shared, Sender<BackendEvent> events,
                           std::shared_ptr<platform::GuiContext> gui);

// The services' replay seams bound to the service's shared state, paths and run time.
HistorySeams history_seams(ServiceContext& ctx);

std::optional<HistoryAccount> history_account(const std::optional<BackendAccount>& account);

// The roster archive that belongs to the console log.
std::vector<ArchivedRoster> load_recent_rosters(const std::filesystem::path& data_dir,
                                                const std::filesystem::path& console_log_path);

// The start-up history sync of the selected account.
asio::awaitable<void> startup_history_sync(StartupHistorySyncArgs args);

// Match details from the detail cache, local demos and Steam's HTTP cache for the history
// tasks (the replay domain is the API context's own).
asio::awaitable<std::unordered_set<uint64_t>> load_match_detail(
    std::optional<std::filesystem::path> steam_root, std::vector<uint64_t> match_ids, std::filesystem::path data_dir,
    std::filesystem::path console_log_path, std::filesystem::path local_store_path,
    std::shared_ptr<const HeroNameTable> hero_names, std::shared_ptr<const ItemTable> items,
    std::shared_ptr<Guarded<std::vector<LocalMatchSnapshot>>> local_matches, std::shared_ptr<ApiContext> api,
    Sender<BackendEvent> events, uint32_t account_id, std::string replay_domain);

// A pass of src/ingest's submit_replay_salts that, when it was accepted, sends its notice as a
// SyncNotice and asks for a repaint.
asio::awaitable<bool> submit_replay_salts_and_notify(std::optional<std::filesystem::path> steam_root,
                                                     std::filesystem::path ingested_salts_path,
                                                     std::shared_ptr<ApiContext> api,
                                                     std::shared_ptr<Guarded<IngestStore>> submitted,
                                                     Sender<BackendEvent> events,
                                                     std::shared_ptr<platform::GuiContext> gui,
                                                     std::string replay_domain);

// The HTTP-cache scan in the history tasks' record form. Blocking.
Result<std::vector<MatchSaltsInfo>> scan_httpcache_salts(const std::filesystem::path& steam_root,
                                                         const std::string& replay_domain);

// The selected account's id; 0 when none is selected.
uint32_t selected_account_id(const ServiceContext& ctx);

// Writes the local rows to their file; a failure is sent as a SyncNotice.
void save_local_matches_or_notify(ServiceContext& ctx, const std::vector<LocalMatchSnapshot>& rows);

// The history sync of the selected account (none: the sync stops after its salt step).
void spawn_history_sync(ServiceContext& ctx, std::optional<uint64_t> focus_match, bool report);
void start_delayed_profile_refresh(ServiceContext& ctx);

// The selected account's profile asked again (nothing without one).
void re_ask_profile(ServiceContext& ctx);
// The selected account's history rows asked again (nothing without one or without rows).
void re_ask_history_rows(ServiceContext& ctx, std::vector<uint64_t> match_ids);

// The history's part of the 15 s tick: the running match's row rewritten (no event), the salt
// harvest, and the awaited match's poll schedule.
void history_periodic_step(ServiceContext& ctx);

// The player and history commands.
asio::awaitable<void> handle(ServiceContext& ctx, commands::FetchProfile command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::SyncMatchHistory command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::ResolvePendingMatch command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::RefreshHistoryRows command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::DownloadImage command);

}  // namespace vv
