#pragma once
// The window road of the program: opens the main window and runs its event loop.

namespace vv {

struct AppState;
namespace platform {
class GuiContext;
}

// Returns the process exit code: 0 after a normal close, 1 when the runner fails
// ("Error: {description}" on standard error). SIGTERM (platform::catch_quit_signal) quits as a
// close of the window does.
int run_window_app();

// One frame of the window. After a quit signal every frame runs as if the window's close had been
// asked in it, so that the quit waits for a game-config command as a close does; the window then
// closes unless the frame kept it open.
void update_window_frame(AppState& state, platform::GuiContext& gui, bool quit_signalled);

}  // namespace vv
