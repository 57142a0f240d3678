#pragma once
// The window's look at whether the Deadlock folder still is in its mode (mode_in_place.h).
#include <chrono>
#include <filesystem>
#include <optional>

#include "src/ui/mods/mods_state.h"

namespace vv {

// How often the folder is looked at again while nothing the window knows changed.
inline constexpr std::chrono::seconds kModeCheckEvery{2};
// A look out this long is said once: the folder does not answer.
inline constexpr std::chrono::seconds kModeCheckSilence{5};

// Looks again at once when the folder, its mode or the mods list changed since the last look,
// else when kModeCheckEvery passed; without a folder there is nothing to check. Not while a
// game-config command is under way (an answer read before it is dropped). The look runs off the
// window's thread, one at a time; its answer is taken by a later call, the last one shown
// meanwhile. True while a look is out.
bool refresh_mode_check(ModsState& mods, const std::optional<std::filesystem::path>& deadlock_dir,
                        std::chrono::steady_clock::time_point now);

// The look itself: the addons record and the Deadlock folder read.
ModeInPlace read_mode_in_place(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir);

}  // namespace vv
