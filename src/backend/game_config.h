#pragma once
// The game-config commands: a config mode applied, a mod switched on or off, an addon archive
// imported, a switched-off mod deleted, the player's choice about a file that waits. Each carries the whole config input (ConfigModeInput) and runs the mod manager's
// file work on the blocking pool, one at a time in command order (an apply may unpack a whole
// pack), while the loop goes on with other commands; its one answer (ConfigApplied, ModsChanged
// or ActionFailed, with the notice of what the command's one open of the folder's record found) and a repaint
// follow, in command order. A job that reads or moves GBs tells how far it has come
// (ModsWorkProgress) as it goes. Without a mod manager each is answered ActionFailed at once.
#include <asio/awaitable.hpp>

#include "src/backend/backend_service.h"

namespace vv {

// The config manager's own operations.
ModManagerOps make_mod_manager_ops();

asio::awaitable<void> handle(ServiceContext& ctx, commands::ApplyConfigMode command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::SetModEnabled command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::ImportVpk command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::DeleteMod command);
// The folder's new and changed mods read, in turn with the others (a change after it finds them
// known), answered GameFolderChecked; while the game runs too (it reads only, and writes the record).
asio::awaitable<void> handle(ServiceContext& ctx, commands::CheckGameFolder command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::ChooseModVersion command);

}  // namespace vv
