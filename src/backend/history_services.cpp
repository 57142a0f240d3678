// The history's services on the backend: the start-up sync, the replay-side match detail and
// the salt harvest, as BackendServices runs them.
#include "src/backend/history.h"

#include <memory>
#include <utility>

#include "src/history/startup_sync.h"
#include "src/ingest/ingest.h"
#include "src/ingest/salt_harvest.h"
#include "src/log_watcher/console_watch_paths.h"
#include "src/replays/acquisition/detail_backfill.h"

namespace vv {

// Supplies the history tasks with their inputs and passes their results back to the backend. The
// start-up sync and the match-detail load each pack the backend's shared handles and paths into
// the argument struct of the history or replay code, then await it. The salt pass awaits the
// ingest code and turns an accepted result into an event plus a repaint, while the HTTP-cache scan
// only converts records. Coroutine parameters are taken by value, so each running task owns its
// handles and needs nothing from its caller once started.
std::optional<HistoryAccount> history_account(const std::optional<BackendAccount>& account) {
  if (!account) return std::nullopt;
  return HistoryAccount{account->account_id, account->display_name};
}

std::vector<ArchivedRoster> load_recent_rosters(const std::filesystem::path& data_dir,
                                                const std::filesystem::path& console_log_path) {
  // Both paths go through the same derivation that the start-up sync uses for its history paths,
  // so the archive read here belongs to the same console log.
  return read_roster_archive(console_watch_paths(data_dir, console_log_path).archive_path);
}

asio::awaitable<void> startup_history_sync(StartupHistorySyncArgs a) {
  StartupSyncArgs s;
  s.env = history_env(a.shared, std::move(a.event_sender), std::move(a.gui_context));
  s.seams = std::move(a.seams);
  // Must run before the next line, which moves data_dir away; the derivation still needs the whole
  // path.
  s.history_paths = console_watch_paths(a.data_dir, a.console_log_path);
  s.data_dir = std::move(a.data_dir);
  s.local_store_path = a.shared.local_matches_path;
  s.ingested_salts_path = a.shared.ingested_salts_path;
  s.steam_dir = std::move(a.steam_root);
  s.account = HistoryAccount{a.account.account_id, std::move(a.account.display_name)};
  s.local_matches = a.shared.local_matches;
  s.hero_names = a.shared.hero_names;
  s.ranks = a.shared.ranks;
  s.items = a.shared.items;
  // Not a recursion: the argument is a StartupSyncArgs, so overload resolution picks the history
  // code's function of the same name.
  co_await vv::startup_history_sync(std::move(s));
}

asio::awaitable<std::unordered_set<uint64_t>> load_match_detail(
    std::optional<std::filesystem::path> steam_root, std::vector<uint64_t> match_ids, std::filesystem::path data_dir,
    std::filesystem::path console_log_path, std::filesystem::path local_store_path,
    std::shared_ptr<const HeroNameTable> hero_names, std::shared_ptr<const ItemTable> items,
    std::shared_ptr<LocalMatchList> local_matches, std::shared_ptr<ApiContext> api, Sender<BackendEvent> events,
    uint32_t account_id, std::string) {
  DetailBackfillInput in;
  in.match_ids = std::move(match_ids);
  in.data_dir = std::move(data_dir);
  // An empty path means no console log is known, so the field keeps its default instead of holding
  // an empty path.
  if (!console_log_path.empty()) in.console_log_path = std::move(console_log_path);
  in.steam_root = std::move(steam_root);
  in.local_matches_path = std::move(local_store_path);
  in.hero_names = std::move(hero_names);
  in.items = std::move(items);
  in.local_matches = std::move(local_matches);
  in.api = std::move(api);
  in.account_id = account_id;
  // The history tasks that call this repaint themselves.
  auto sink = std::make_shared<BackendHistorySink>(std::move(events), nullptr);
  // The two-argument sink has neither a mailbox nor a plain-history watch, so a profile reported
  // through it would be sent without the watch's correction and without an outcome for the
  // schedule.
  co_return co_await vv::load_match_detail(std::move(in), std::move(sink));
}

// ---- the salt harvest ----

asio::awaitable<bool> submit_replay_salts_and_notify(std::optional<std::filesystem::path> steam_root,
                                                     std::filesystem::path ingested_salts_path,
                                                     std::shared_ptr<ApiContext> api,
                                                     std::shared_ptr<Guarded<IngestStore>> submitted,
                                                     Sender<BackendEvent> events,
                                                     std::shared_ptr<platform::GuiContext> gui,
                                                     std::string replay_domain) {
  // A failure's reason is dropped: the harvest announces only success.
  SaltSubmission pass = co_await submit_replay_salts(std::move(steam_root), std::move(ingested_salts_path),
                                                     std::move(api), std::move(submitted), std::move(replay_domain));
  // A pass that was not accepted ends with false and neither an event nor a repaint.
  if (!pass.accepted) co_return false;
  // The raw pointer stays valid because this coroutine's own gui parameter holds a reference until
  // it returns.
  send_and_repaint(events, backend_events::SyncNotice{true, pass.count, std::move(pass.notice)}, gui.get());
  co_return true;
}

namespace {

MatchSaltsInfo salts_info_of(const HarvestedSalts& hit) {
  MatchSaltsInfo info;
  info.match_id = hit.match_id;
  info.cluster_id = hit.cluster_id;
  info.metadata_salt = hit.metadata_salt;
  info.replay_salt = hit.replay_salt;
  return info;
}

}  // namespace

// A scan without hits gives a successful, empty vector, so callers can't tell an empty cache from
// one without matching entries.
Result<std::vector<MatchSaltsInfo>> scan_httpcache_salts(const std::filesystem::path& steam_root,
                                                         const std::string& replay_domain) {
  std::vector<MatchSaltsInfo> out;
  for (const HarvestedSalts& hit : scan_httpcache(steam_root, replay_domain)) out.push_back(salts_info_of(hit));
  return out;
}

}  // namespace vv
