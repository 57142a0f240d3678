#pragma once
// Whether the game runs, so that its build file is left alone while it could overwrite it.
#include <vector>

#include "src/platform/process_list.h"

namespace vv {

// A fresh process list each call.
bool is_game_running();
// A process counts when its short name, or the base name of its first argument (after the last
// '/' or '\'), lower-cased in ASCII, is deadlock, deadlock.exe or project8.exe.
bool is_game_running(const std::vector<platform::ProcessInfo>& processes);

}  // namespace vv
