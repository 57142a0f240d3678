/*
 * Runs a salt submission pass and announces an accepted one on the backend event channel, and
 * copies harvested salts into MatchSaltsInfo records. The submission is a coroutine that owns its
 * arguments by value, so they stay valid while it is suspended. The cache scan is a plain call on
 * the caller's thread.
 */
#include "src/backend/salt_ingest.h"

#include <utility>

#include "src/ingest/salt_harvest.h"

namespace vv {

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
  // The false result is all the caller learns of a pass that was not accepted; no event is sent.
  if (!pass.accepted) co_return false;
  send_and_repaint(events, backend_events::SyncNotice{true, pass.count, std::move(pass.notice)}, gui.get());
  co_return true;
}

MatchSaltsInfo salts_info_of(const HarvestedSalts& hit) {
  MatchSaltsInfo info;
  info.match_id = hit.match_id;
  info.cluster_id = hit.cluster_id;
  info.metadata_salt = hit.metadata_salt;
  info.replay_salt = hit.replay_salt;
  return info;
}

// A scan that finds nothing gives an empty vector, not an error; no path here returns a failure.
Result<std::vector<MatchSaltsInfo>> scan_httpcache_salts(const std::filesystem::path& steam_root,
                                                         const std::string& replay_domain) {
  std::vector<MatchSaltsInfo> out;
  for (const HarvestedSalts& hit : scan_httpcache(steam_root, replay_domain)) out.push_back(salts_info_of(hit));
  return out;
}

}  // namespace vv
