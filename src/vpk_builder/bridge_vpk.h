#pragma once
// The bridge VPK on disk: recognising one, finding or adopting the program's own copy, and
// refreshing a file so that it carries the current bridge script. Every failure is silent
// (false, none, or the file left as it was).
//
// The program's copies live in the bridge folder: "vt_live_bridge.vpk" (imported by the user)
// and "bridge_active.vpk" (adopted from the game's addons folder).
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv {

inline constexpr std::string_view kImportedBridgeName = "vt_live_bridge.vpk";
inline constexpr std::string_view kAdoptedBridgeName = "bridge_active.vpk";

// Writes a whole file; write_file_atomic unless the caller needs more (game-folder backups).
using FileWriter = std::function<Status(const std::filesystem::path&, std::string_view)>;

// The header and the tree of a VPK file (as much of them as the file holds, at most
// kMaxVpkHeadTreeBytes of tree); only the first 12 bytes of a file without the VPK signature,
// whatever its size. None when it is no regular file or cannot be opened.
inline constexpr uint64_t kMaxVpkHeadTreeBytes = uint64_t{16} << 20;
std::optional<std::string> read_vpk_head(const std::filesystem::path& path);
// The same of an open file, read from its start.
std::optional<std::string> read_vpk_head_of(int fd);

// Whether an entry path of the file's tree holds "vt_live_bridge" or "hlx_live_bridge"
// (ASCII case ignored). Reads only the header and the tree.
bool vpk_has_bridge_script(const std::filesystem::path& path);
// The same of a tree's entry paths.
bool vpk_paths_hold_bridge(const std::vector<std::string>& paths);

// Rebuilds the file with the current bridge script and writes it through `write` only when
// the archive changes; errors leave the file untouched.
void rebuild_bridge_vpk_file(const std::filesystem::path& path, const FileWriter& write = {});

// Whether a file carries the bridge script; vpk_has_bridge_script when none is given (a caller
// that knows what the files hold says so without a read).
using BridgeTest = std::function<bool(const std::filesystem::path&)>;

// The first bridge VPK (extension exactly "vpk", in listing order) of `search_dir`, copied to
// bridge_active.vpk unless that exists, refreshed, and its path; none when there is none.
std::optional<std::filesystem::path> adopt_bridge_vpk(const std::filesystem::path& search_dir,
                                                      const std::filesystem::path& bridge_dir,
                                                      const BridgeTest& is_bridge = {});

// vt_live_bridge.vpk, else bridge_active.vpk of the bridge folder (whatever kind of object is
// there), refreshed; else the result of adopt_bridge_vpk from the addons folder.
std::optional<std::filesystem::path> locate_bridge_vpk(const std::filesystem::path& bridge_dir,
                                                       const std::filesystem::path& addons_dir,
                                                       const BridgeTest& is_bridge = {});

// The extension of a file name by the common rule: after the last "."; none for a name
// without one, one whose only "." comes first, and "..".
std::optional<std::string_view> file_name_extension(std::string_view name);

}  // namespace vv
