#pragma once
// The service's start-up, before its loop: cache folders, the community-API context and the
// asset tables, the stores, the game-asset context, the builds worker, the start-up history
// sync, the live state, the awaited match and the relay data.
#include <cstdint>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "src/backend/backend_service.h"

namespace vv {

// The first local match of the user that ended at most 1,800 s before `now` (or ends in the
// future), in store order. Account 0: every row counts as the user's.
std::optional<uint64_t> find_pending_match(const std::vector<LocalMatchSnapshot>& rows, uint32_t account,
                                           uint64_t now);

// Start-up steps 2 to 13 (the client exists).
asio::awaitable<void> start_up_backend_service(ServiceContext& ctx, http::HttpClient client);

}  // namespace vv
