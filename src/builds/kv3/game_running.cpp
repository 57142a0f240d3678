/*
 * Hands a process list to is_deadlock_running, fetching one first when the caller gives none.
 */
#include "src/builds/kv3/game_running.h"

#include "src/steam/steam.h"

namespace vv {

bool is_game_running(const std::vector<platform::ProcessInfo>& processes) { return is_deadlock_running(processes); }

bool is_game_running() { return is_game_running(platform::list_processes()); }

}  // namespace vv
