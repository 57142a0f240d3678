#pragma once
// The backend's side of the match-history tasks: the sink that turns their reports into
// events, and the task inputs built from the backend's shared state and services.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "src/history/history_tasks.h"
#include "src/log_watcher/roster_archive.h"
#include "src/backend/backend_link.h"
#include "src/backend/backend_shared.h"
#include "src/protocol/channel.h"
#include "src/protocol/backend_events.h"
#include "src/platform/gui_context.h"

namespace vv {

struct BackendServices;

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

struct ServiceContext;

class BackendHistorySink final : public HistoryEventSink {
 public:
  BackendHistorySink(Sender<BackendEvent> events, std::shared_ptr<platform::GuiContext> gui)
      : events_(std::move(events)), gui_(std::move(gui)) {}

  void local_matches(std::vector<LocalMatchSnapshot> rows) override;
  void awaited_match(std::optional<uint64_t> match_id) override;
  void player_profiles(LocalProfileSummary profile) override;
  void match_metadata(uint64_t match_id, Result<LogWatcherState> result) override;
  void pending_check_state(uint64_t match_id, uint8_t phase) override;
  void pending_checked(uint64_t match_id) override;
  void match_detail_ready(uint64_t match_id, std::optional<std::string> error) override;
  void sync_notice(bool ok, uint64_t count, std::string text) override;
  void average_badges(RosterProfileMap players) override;
  void history_rows(uint32_t account_id, std::map<uint32_t, std::string> player_names,
                    std::map<uint64_t, std::vector<uint32_t>> match_items,
                    std::map<uint64_t, MatchRowExtra> row_extras) override;
  void repaint() override;

 private:
  Sender<BackendEvent> events_;
  std::shared_ptr<platform::GuiContext> gui_;
};

// The sink, the community-API context and the real calls on the system clock.
HistoryTaskEnv history_env(const BackendShared& shared, Sender<BackendEvent> events,
                           std::shared_ptr<platform::GuiContext> gui);

// The services' replay seams bound to the service's shared state, paths and run time.
HistorySeams history_seams(ServiceContext& ctx);

std::optional<HistoryAccount> history_account(const std::optional<BackendAccount>& account);

// The roster archive that belongs to the console log.
std::vector<ArchivedRoster> load_recent_rosters(const std::filesystem::path& data_dir,
                                                const std::filesystem::path& console_log_path);

struct StartupHistorySyncArgs;
// The start-up history sync of the selected account.
asio::awaitable<void> startup_history_sync(StartupHistorySyncArgs args);

}  // namespace vv
