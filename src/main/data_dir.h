#pragma once
#include <filesystem>

#include "src/platform/environment.h"

namespace vv {

// The program's data directory: the local application data folder plus "veltrane-live".
// Never fails and creates nothing.
std::filesystem::path resolve_data_dir(const platform::Environment& env = platform::process_environment());

}  // namespace vv
