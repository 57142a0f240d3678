#include "src/main/settings_seams.h"

namespace vv {

DataCenterSightings detect_match_data_center(const std::filesystem::path&) { return {}; }

void replay_library_action(AppState&, std::vector<ReplayLibraryAction>) {}

void reset_builds_workbench(AppState&) {}

}  // namespace vv
