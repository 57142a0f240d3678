#include "src/main/app_state.h"

namespace vv {

AppState::AppState() = default;
AppState::~AppState() = default;
AppState::AppState(AppState&&) = default;
AppState& AppState::operator=(AppState&&) = default;

}  // namespace vv
