/*
 * Holds the defaulted special members of BackendTasks and BackendServices, so copies and moves go
 * member by member and a new field needs no change here.
 */
#include "src/backend/backend_service.h"

namespace vv {

BackendTasks::BackendTasks() = default;
BackendTasks::~BackendTasks() = default;
BackendTasks::BackendTasks(const BackendTasks&) = default;
BackendTasks::BackendTasks(BackendTasks&&) = default;
BackendTasks& BackendTasks::operator=(const BackendTasks&) = default;
BackendTasks& BackendTasks::operator=(BackendTasks&&) = default;

// The function members start empty, and calling an empty std::function throws
// std::bad_function_call.
BackendServices::BackendServices() = default;
BackendServices::~BackendServices() = default;
BackendServices::BackendServices(const BackendServices&) = default;
BackendServices::BackendServices(BackendServices&&) = default;
BackendServices& BackendServices::operator=(const BackendServices&) = default;
BackendServices& BackendServices::operator=(BackendServices&&) = default;

}  // namespace vv
