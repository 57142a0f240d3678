#pragma once
// An orderly quit while a game-config command is outstanding: the window stays open, saying it
// waits, until the command has answered (so the game folder, the window and settings.json end
// alike), at most kQuitWaitLimit; a run ended past that is put back at the next start.
#include <chrono>
#include <string_view>

#include "src/ui/mods/mods_state.h"

namespace vv::ui {

inline constexpr auto kQuitWaitLimit = std::chrono::seconds(20);
inline constexpr std::string_view kQuitWaitText = "Waiting for the game config change to finish before closing...";

enum class QuitStep {
  Nothing,   // no quit, or one that may go ahead
  KeepOpen,  // waiting: keep the window open and show kQuitWaitText
  Close,     // the wait is over: close now
};

// `close_asked`: the user or the system asked the window to close in this frame.
QuitStep quit_step(ModsState& mods, bool close_asked, std::chrono::steady_clock::time_point now);

// kQuitWaitText in a small box in the middle of the window.
void draw_quit_wait();

}  // namespace vv::ui
