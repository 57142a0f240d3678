#include "src/main/settings_seams.h"

namespace vv {

void replay_library_action(AppState&, std::vector<ReplayLibraryAction>) {}

void reset_builds_workbench(AppState&) {}

}  // namespace vv
