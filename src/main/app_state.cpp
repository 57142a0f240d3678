/*
 * Defines AppState's special members and bundles its shared services into the FeaturePorts handed
 * to features.
 */
#include "src/main/app_state.h"

namespace vv {

AppState::AppState() = default;
AppState::~AppState() = default;
AppState::AppState(AppState&&) = default;
AppState& AppState::operator=(AppState&&) = default;

FeaturePorts AppState::ports() { return FeaturePorts{backend.command_sender, status_message, images, catalog}; }

}  // namespace vv
