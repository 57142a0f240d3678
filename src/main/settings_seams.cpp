#include "src/main/settings_seams.h"

namespace vv {

std::optional<std::filesystem::path> resolve_pack_zip_path(const std::filesystem::path&,
                                                           const std::optional<std::string>&, std::string_view,
                                                           std::span<const std::string_view>) {
  return std::nullopt;
}

DataCenterSightings detect_match_data_center(const std::filesystem::path&) { return {}; }

void replay_library_action(AppState&, std::vector<ReplayLibraryAction>) {}

void reset_builds_workbench(AppState&) {}

}  // namespace vv
