#pragma once
// Where the program keeps its data, and other well-known folders.
#include <filesystem>
#include <optional>

#include "src/platform/environment.h"

namespace vv::platform {

// $XDG_DATA_HOME if set and absolute, else $HOME/.local/share if HOME is set, else ".".
std::filesystem::path local_app_data_dir(const Environment& env);
// $TMPDIR if set and absolute, else /tmp.
std::filesystem::path temp_dir(const Environment& env);
// $HOME, or none.
std::optional<std::filesystem::path> home_dir(const Environment& env);
// The default Deadlock install folder: $HOME/.local/share/Steam/steamapps/common/Deadlock.
std::optional<std::filesystem::path> default_deadlock_dir(const Environment& env);

}  // namespace vv::platform
