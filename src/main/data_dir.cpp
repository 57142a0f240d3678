/*
 * Appends the program's folder name to the platform's local data folder.
 */
#include "src/main/data_dir.h"

#include "src/platform/dirs.h"

namespace vv {

std::filesystem::path resolve_data_dir(const platform::Environment& env) {
  return platform::local_app_data_dir(env) / "veltrane-live";
}

}  // namespace vv
