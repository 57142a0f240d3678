#pragma once
// The service's default collaborators: the owners' own functions.
#include "src/backend/backend_service.h"

namespace vv {

// The tasks' owners' functions (seams where the owner is not built yet).
BackendTasks default_backend_tasks();

// The owners' functions, the typed command handlers, the system clock and a cheap random
// generator.
BackendServices default_backend_services();

}  // namespace vv
