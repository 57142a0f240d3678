#pragma once
// The body of a command handler's table entry, for the files that instantiate the entries of
// their own handlers (so that no one object makes all of them).
#include "src/main/backend/command_handlers.h"

namespace vv {

template <class C>
CommandHandler command_handler_entry(asio::awaitable<void> (*fn)(ServiceContext&, C)) {
  return [fn](ServiceContext& ctx, BackendCommand command) -> asio::awaitable<void> {
    co_await fn(ctx, std::move(std::get<C>(command.value)));
  };
}

}  // namespace vv

// The entry of the handler of commands::C, made in this file.
#define VV_COMMAND_HANDLER_ENTRY(C) \
  template CommandHandler command_handler_entry<commands::C>(asio::awaitable<void> (*)(ServiceContext&, commands::C))
