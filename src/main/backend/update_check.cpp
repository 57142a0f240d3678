#include "src/main/backend/command_handlers.h"

namespace vv {

asio::awaitable<void> handle_check_for_update(ServiceContext&, commands::CheckForUpdate) { co_return; }

}  // namespace vv
