/*
 * Defines reset_builds_workbench as a no-op: calling it leaves the state unchanged.
 */
#include "src/main/settings_seams.h"

namespace vv {

void reset_builds_workbench(AppState&) {}

}  // namespace vv
