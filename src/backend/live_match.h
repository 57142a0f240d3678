#pragma once
// The loop's two timers. The 500 ms tick follows the game: its process and console-log flag,
// the log's new lines, roster gaps, the reconnect fallback without a log, rows of finished
// matches, the live snapshot and the follow-up of a match end. The 15 s tick rewrites the
// running match's row, starts the salt harvest, runs the awaited match's poll schedule and
// starts the silent server-block run.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "src/backend/backend_service.h"

namespace vv {

inline constexpr auto kPendingPollFirstDelay = std::chrono::seconds(20);
inline constexpr auto kPendingPollGiveUp = std::chrono::seconds(900);
inline constexpr uint64_t kReconnectFreshSeconds = 10801;  // modified less than this long ago

asio::awaitable<void> live_state_tick(ServiceContext& ctx);
asio::awaitable<void> periodic_tick(ServiceContext& ctx);

// reconnect.dat was modified less than 10801 s before `now` (a time ahead of now counts as 0 s
// old); a missing file or one dated before 1970 is not fresh.
bool reconnect_file_is_fresh(const std::filesystem::path& path, uint64_t now);
// `from` + `d`, held at the clock's largest instant.
Instant saturating_after(Instant from, std::chrono::steady_clock::duration d);

}  // namespace vv
