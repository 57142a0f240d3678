#pragma once
// SIGTERM asks the program to quit as a close of its window does. The handler only sets a flag
// and writes one byte to a pipe; a thread of its own waits on the pipe and calls the waker (the
// window's repaint), so that a window idle in its event wait draws a frame and sees the flag.
#include <functional>

#include "src/core/result.h"

namespace vv::platform {

// Installs the handler and starts the waiting thread, once; a later call gives the first result.
Status catch_quit_signal();
// Whether SIGTERM came since catch_quit_signal.
bool quit_signal_received();
// Called on the waiting thread after each signal; an empty one calls nothing.
void set_quit_signal_waker(std::function<void()> wake);

}  // namespace vv::platform
