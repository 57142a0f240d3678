#pragma once
// The backend service's loop: start-up, then the 500 ms timer, the 15 s timer and the command
// channel, until the command channel closes.
#include <asio/awaitable.hpp>

#include "src/backend/backend_service.h"

namespace vv {

// Runs the service's command handler; every command is handled to the handler's end before the
// next (a handler with long work starts it and returns).
asio::awaitable<void> dispatch_command(ServiceContext& ctx, BackendCommand command);

// The 15 s tick: each feature's periodic step (the history's, then the server block's).
asio::awaitable<void> periodic_tick(ServiceContext& ctx);

asio::awaitable<void> run_backend_service(BackendInputs inputs, BackendRuntime& runtime, BackendServices services);

}  // namespace vv
