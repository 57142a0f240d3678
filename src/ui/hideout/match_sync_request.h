#pragma once
// The history rows' indicator of a pending match being synced.
#include <chrono>
#include <cstdint>
#include <optional>

namespace vv {

// The byte the backend sends; the rows show "TRYING TO SYNC", "WAITING FOR API", "WAITING FOR VALVE".
enum class MatchSyncStatus : uint8_t { TryingToSync = 0, WaitingForApi = 1, WaitingForValve = 2 };

struct MatchSyncRequest {
  std::chrono::steady_clock::time_point requested_at{};
  std::optional<std::chrono::steady_clock::time_point> finished_at;  // when the backend reported it resolved
  MatchSyncStatus status = MatchSyncStatus::TryingToSync;
};

}  // namespace vv
