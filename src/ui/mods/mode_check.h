#pragma once
// The window's look at whether the Deadlock folder still is in its mode (mode_in_place.h).
#include <chrono>
#include <filesystem>
#include <optional>

#include "src/ui/mods/mods_state.h"

namespace vv {

// How often the folder is looked at again while nothing the window knows changed.
inline constexpr std::chrono::seconds kModeCheckEvery{2};

// Looks again at once when the folder, its mode or the mods list changed since the last look,
// else when kModeCheckEvery passed; without a folder there is nothing to check. Not while a
// game-config command is under way.
void refresh_mode_check(ModsState& mods, const std::optional<std::filesystem::path>& deadlock_dir,
                        std::chrono::steady_clock::time_point now);

}  // namespace vv
