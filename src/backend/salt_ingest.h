#pragma once
// The backend's side of the salt harvest: a pass of src/ingest's submit_replay_salts that, when
// it was accepted, sends its notice as a SyncNotice and asks for a repaint; and the HTTP-cache
// scan in the history tasks' record form.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "src/api/api_context.h"
#include "src/core/result.h"
#include "src/ingest/ingest.h"
#include "src/ingest/ingest_store.h"
#include "src/protocol/channel.h"
#include "src/protocol/backend_events.h"
#include "src/platform/gui_context.h"
#include "src/records/match_salts.h"
#include "src/runtime/guarded.h"

namespace vv {

asio::awaitable<bool> submit_replay_salts_and_notify(std::optional<std::filesystem::path> steam_root,
                                                     std::filesystem::path ingested_salts_path,
                                                     std::shared_ptr<ApiContext> api,
                                                     std::shared_ptr<Guarded<IngestStore>> submitted,
                                                     Sender<BackendEvent> events,
                                                     std::shared_ptr<platform::GuiContext> gui,
                                                     std::string replay_domain);

MatchSaltsInfo salts_info_of(const HarvestedSalts& hit);

// Blocking.
Result<std::vector<MatchSaltsInfo>> scan_httpcache_salts(const std::filesystem::path& steam_root,
                                                         const std::string& replay_domain);

}  // namespace vv
