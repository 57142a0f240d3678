/*
 * The special members are defaulted here, so including files only call them; a default-built
 * command holds FetchProfile, the variant's first alternative.
 */
#include "src/protocol/commands.h"

namespace vv {

BackendCommand::BackendCommand() = default;
BackendCommand::BackendCommand(const BackendCommand&) = default;
BackendCommand::BackendCommand(BackendCommand&&) noexcept = default;
BackendCommand& BackendCommand::operator=(const BackendCommand&) = default;
BackendCommand& BackendCommand::operator=(BackendCommand&&) noexcept = default;
BackendCommand::~BackendCommand() = default;

}  // namespace vv
