#pragma once
// Operations the Settings window's actions call that belong to other parts of the program
// (the builds workbench, defined in builds_actions.cpp).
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

// Builds workbench: back to no store, no selection and no edit state, for another account.
void reset_builds_workbench(AppState& state);

}  // namespace vv
