#pragma once
// The window road of the program: opens the main window and runs its event loop.

namespace vv {

// Returns the process exit code: 0 after a normal close, 1 when the runner fails
// ("Error: {description}" on standard error).
int run_window_app();

}  // namespace vv
