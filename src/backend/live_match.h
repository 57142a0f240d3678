#pragma once
// The live match on the backend: the 500 ms tick that follows the game (its process and
// console-log flag, the log's new lines, roster gaps, the reconnect fallback without a log,
// rows of finished matches, the live snapshot and the follow-up of a match end), and the
// console-log commands (the log the loop follows replaced, the live state rebuilt from the log
// or reset).
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/backend/backend_service.h"
#include "src/backend/loop_mail.h"
#include "src/backend/player_re_asks.h"

namespace vv {

inline constexpr uint64_t kReconnectFreshSeconds = 10801;  // modified less than this long ago

// How long the loop waits for the console log or its scan to answer; a healthy log answers at
// once, one that does not costs this wait once and is then left to answer in its own time.
inline constexpr auto kConsoleReadWait = std::chrono::seconds(2);

asio::awaitable<void> live_state_tick(ServiceContext& ctx);

// The watcher of `log` scanned (scan_console_log_session) and made the loop's, keeping its
// process table; a scan that does not answer within kConsoleReadWait leaves a watcher of the
// path alone, and the tick takes the scan's watcher when it answers.
void scan_console_log(ServiceContext& ctx, const std::filesystem::path& log);

// reconnect.dat was modified less than 10801 s before `now` (a time ahead of now counts as 0 s
// old); a missing file or one dated before 1970 is not fresh.
bool reconnect_file_is_fresh(const std::filesystem::path& path, uint64_t now);

// What the MATCH view says when the console log cannot be read: with no log beside a game
// folder's gameinfo.gi, how to start the game so that it writes one; else to check the folder.
std::string_view console_log_missing_sentence(const std::filesystem::path& console_log_path);
// What the window says of a log that is no regular file (a FIFO that would never answer): it is
// not read. The technical line names the path.
std::string log_not_regular_sentence(const std::filesystem::path& console_log_path);

// The live board's players' profiles: asked in a task whose outcome goes to the re-ask schedule
// (the players with a part missing are asked again by themselves, the newest
// kLiveBoardReAskKeys of them).
inline constexpr size_t kLiveBoardReAskKeys = 24;
void spawn_roster_profiles(ServiceContext& ctx, std::vector<RosterProfileKey> keys);
// The outcome of one ask: the players answered whole leave the list, those with a part missing
// join it; the schedule hears of the list.
void take_roster_profiles_outcome(ServiceContext& ctx, const AskOutcome& outcome, Instant now);
// The schedule's turn: the listed players asked again.
void re_ask_roster_profiles(ServiceContext& ctx);
// The Steam visibility of the listed players asked again (player_re_asks.h): one
// PlayerVisibility with those that came, and the outcome to the loop's mailbox.
asio::awaitable<void> profile_visibility_task(PlayerReAskArgs args);

// Asked by the window: these players are under way, off the list until their outcome comes.
asio::awaitable<void> handle(ServiceContext& ctx, commands::FetchAverageBadges command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::ScanConsoleLog command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::RefreshLiveView command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::ResetLiveView command);

}  // namespace vv
