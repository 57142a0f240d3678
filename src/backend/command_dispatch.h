#pragma once
// The command → handler table, built from the command variant's types: every alternative of
// BackendCommand goes to the `handle(ServiceContext&, commands::X)` overload of its own type,
// declared with its feature. A command without a handler, or a handler of another command,
// does not compile. Each handler runs to its end in the loop, or starts one task or blocking
// job and returns at once.
#include <asio/awaitable.hpp>

#include "src/backend/backend_service.h"

namespace vv {

asio::awaitable<void> handle_command(ServiceContext& ctx, BackendCommand command);

}  // namespace vv
