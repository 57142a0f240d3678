/*
 * Routes a command to the handler overload for the type its variant holds, after a compile-time
 * check has tried that overload for each alternative.
 */
#include "src/backend/command_dispatch.h"

#include <concepts>
#include <utility>
#include <variant>

#include "src/backend/builds.h"
#include "src/backend/game_config.h"
#include "src/backend/history.h"
#include "src/backend/info.h"
#include "src/backend/live_match.h"
#include "src/backend/lookup.h"
#include "src/backend/replays.h"
#include "src/backend/server_block.h"
#include "src/backend/studio.h"
#include "src/backend/tools.h"

namespace vv {
namespace {

// The return type must match exactly; an awaitable of another type does not satisfy the concept.
template <class C>
concept Handled = requires(ServiceContext& ctx, C command) {
  { handle(ctx, std::move(command)) } -> std::same_as<asio::awaitable<void>>;
};

template <size_t... I>
constexpr bool every_command_handled(std::index_sequence<I...>) {
  // A single alternative without a fitting handler makes the whole fold false.
  return (Handled<std::variant_alternative_t<I, BackendCommand::Variant>> && ...);
}
static_assert(every_command_handled(std::make_index_sequence<std::variant_size_v<BackendCommand::Variant>>{}),
              "every command has its handler: asio::awaitable<void> handle(ServiceContext&, commands::X)");

}  // namespace

// A plain call: the handler's frame takes the moved alternative before the command goes.
asio::awaitable<void> handle_command(ServiceContext& ctx, BackendCommand command) {
  // The handler's awaitable is handed back without being awaited here, so the caller must run it
  // while ctx is still alive.
  return std::visit([&ctx](auto& c) { return handle(ctx, std::move(c)); }, command.value);
}

}  // namespace vv
