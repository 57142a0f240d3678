#pragma once
// Where the program keeps its data, and other well-known folders.
#include <cstdint>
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

// The user's Downloads folder: XDG_DOWNLOAD_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs; quotes removed, a leading $HOME expanded), else $HOME/Downloads;
// none without HOME. Not tested for existence.
std::optional<std::filesystem::path> downloads_dir(const Environment& env);

// The bytes the user may still write on the disk that holds `path` (the nearest folder of it
// that exists); none when the system cannot tell.
std::optional<uint64_t> free_disk_bytes(const std::filesystem::path& path);

// The regular files at and below `path` (itself when it is one), never through a link; the byte
// count stops at its largest value.
struct FileTally {
  uint64_t files = 0;
  uint64_t bytes = 0;
};
FileTally files_below(const std::filesystem::path& path);

}  // namespace vv::platform
