#pragma once
// Starting the match-history tasks from the loop: each gets clones of the shared handles and
// of the loop's paths and senders, and is detached at once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/api/api_records.h"
#include "src/backend/backend_service.h"

namespace vv {

// The history sync of the selected account (none: the sync stops after its salt step).
void spawn_history_sync(ServiceContext& ctx, std::optional<uint64_t> focus_match, bool report);
void start_delayed_profile_refresh(ServiceContext& ctx);
void start_salt_ingest_refresh(ServiceContext& ctx);
void start_pending_poll(ServiceContext& ctx, uint64_t match_id, uint64_t attempt, uint64_t backoff_s);
void start_fetch_players(ServiceContext& ctx, std::string display_name, uint32_t account_id);
void start_resolve_pending_match(ServiceContext& ctx, std::string display_name, uint64_t match_id,
                                 uint32_t account_id);
void start_refresh_history_rows(ServiceContext& ctx, std::vector<uint64_t> match_ids, uint32_t account_id);
void start_average_badges(ServiceContext& ctx, std::vector<RosterProfileKey> keys);

}  // namespace vv
