#pragma once
// State the backend's loop and tasks share: the community-API context, the read-only asset
// tables, the stores behind their locks, the game-asset context and the server block's control.
// Each store is a Guarded value (src/runtime/guarded.h): locked only for in-memory work, its
// file written and its event sent after the lock is released; nobody holds two of these locks
// at once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "src/net/http_client.h"
#include "src/history/history_records.h"
#include "src/backend/asset_name_index.h"
#include "src/backend/loop_mail.h"
#include "src/ingest/ingest_store.h"
#include "src/backend/serial_gate.h"
#include "src/platform/firewall/firewall_backend.h"
#include "src/records/assets.h"
#include "src/replays/vpk_assets/asset_context.h"
#include "src/runtime/guarded.h"
#include "src/server_blocker/sdr_records.h"
#include "src/server_blocker/server_blocker_settings.h"

namespace vv {

struct ApiContext;

// The server block's firewall, the gate every firewall run takes its turn at, the settings of
// the window's last server block command (what the schedule's silent runs apply; none before
// the first command, so no default ever lifts a block), and the local minute of the day.
struct ServerBlockControl {
  std::shared_ptr<platform::FirewallBackend> firewall;
  SerialGate gate;
  Guarded<std::optional<ServerBlockerSettings>> last_request;
  std::function<uint16_t()> local_minute;
};

using HeroNameTable = std::unordered_map<uint32_t, std::string>;
using WatchedMatchList = Guarded<std::vector<WatchedMatchRecord>>;
using RankTable = std::unordered_map<uint32_t, RankAsset>;

// The player's own plain history (the form that reaches Steam, once an hour): the stamp of its
// last ask as the profiles saw it, and, while its last ask failed, why and when the history's
// rows were last written then. A later profile read from those same rows keeps that reason, so
// that the history still reads as not updated; once the service has answered the history again
// (its rows written since), it does not.
struct PlainHistoryWatch {
  uint32_t account_id = 0;
  std::optional<std::string> stamp;
  std::optional<ServiceFailure> not_updated;  // why the last plain ask gave nothing
  std::optional<std::filesystem::file_time_type> rows_written;
};

struct BackendShared {
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<const HeroNameTable> hero_names;
  std::shared_ptr<const RankTable> ranks;
  std::shared_ptr<const ItemTable> items;
  std::shared_ptr<const AssetNameIndex> asset_names;
  std::shared_ptr<Guarded<IngestStore>> ingested_salts;
  std::filesystem::path ingested_salts_path;
  std::shared_ptr<Guarded<std::vector<LocalMatchSnapshot>>> local_matches;  // a LocalMatchList
  std::filesystem::path local_matches_path;
  std::shared_ptr<Guarded<std::vector<WatchedMatchRecord>>> watched_matches;
  std::filesystem::path watched_matches_path;
  std::shared_ptr<VpkAssetContext> vpk_assets;
  std::shared_ptr<Guarded<std::unordered_set<uint64_t>>> resolved_matches;
  std::shared_ptr<Guarded<std::vector<SdrPopInfo>>> sdr_pops;
  std::shared_ptr<Guarded<std::string>> sdr_pops_source;
  std::shared_ptr<ServerBlockControl> server_block_control;
  // Where tasks leave what the loop takes at its next wake.
  std::shared_ptr<LoopMailbox> mail = std::make_shared<LoopMailbox>();
  std::shared_ptr<Guarded<PlainHistoryWatch>> plain_history = std::make_shared<Guarded<PlainHistoryWatch>>();
};

}  // namespace vv
