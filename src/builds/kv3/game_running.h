#pragma once
// Whether the game runs, so that its build file is left alone while it could overwrite it.
#include <vector>

#include "src/platform/process_list.h"

namespace vv {

// A fresh process list each call.
bool is_game_running();
// The program's one game-process rule (is_deadlock_process, src/steam/steam.h).
bool is_game_running(const std::vector<platform::ProcessInfo>& processes);

}  // namespace vv
