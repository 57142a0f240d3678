#pragma once
// Operations the Settings window's actions call that belong to other parts of the program
// (replay library, builds workbench). Each does nothing, or gives nothing,
// until the part that owns it is built.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/main/app_state.h"
#include "src/server_blocker/sdr_records.h"
#include "src/server_blocker/data_center.h"

namespace vv {

// Replay library: the library actions the Settings window starts.
struct ReplayLibraryAction {
  enum class Kind : uint8_t { RescanLibrary, OpenGameReplaysFolder, PruneCacheFiles, ClearCacheFiles, DeleteLibraryReplays };
  Kind kind = Kind::RescanLibrary;
};
void replay_library_action(AppState& state, std::vector<ReplayLibraryAction> actions);

// Builds workbench: back to no store, no selection and no edit state, for another account.
void reset_builds_workbench(AppState& state);

}  // namespace vv
