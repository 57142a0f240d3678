#pragma once
// Where the outside conversion tools and the game's main archive are found. Callers are handed
// the located path and never look for a tool themselves. Nothing is cached: every call looks
// at the disk again, and every file-system error only means "not here".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/environment.h"

namespace vv {

inline constexpr const char* kS2vCliName = "Source2Viewer-CLI";
inline constexpr const char* kBlenderName = "blender";

// The fixed install roots searched for Blender after the data directory's tools folder.
struct ToolSearch {
  std::vector<std::filesystem::path> blender_roots{"/opt/blender", "/usr/local/blender"};
};

// `dir`/`name` when it is a regular file (links followed); else `sub`/`name` for the immediate
// subfolders of `dir` in byte order of their names; never deeper. None when nothing is found.
std::optional<std::filesystem::path> find_exe_in_dir(const std::filesystem::path& dir, std::string_view name);

// The first executable regular file `entry`/`name` over the absolute entries of the PATH of
// `env`; none when PATH is unset (no default search path is used).
std::optional<std::filesystem::path> find_exe_on_path(std::string_view name,
                                                      const platform::Environment& env = platform::process_environment());

// A Windows search path split into its entries: at every ";" outside double quotes; the quotes
// only group and are removed; an empty piece is an entry (the working folder).
std::vector<std::string> split_search_path_windows(std::string_view path);

// Source2Viewer-CLI: the configured path when it is a regular file (returned as given);
// else find_exe_in_dir on {data_dir}/tools/s2v; else PATH.
std::optional<std::filesystem::path> locate_s2v_cli(const std::filesystem::path& data_dir,
                                                    const std::optional<std::filesystem::path>& configured,
                                                    const platform::Environment& env = platform::process_environment());

// The tool the 3D jobs and the Info tab are handed: the located one, else the configured path
// when one is set (it points at nothing, and their failure names it: "Source2Viewer-CLI is not
// at {path}"), else none.
std::optional<std::filesystem::path> s2v_cli_for_jobs(const std::optional<std::filesystem::path>& located,
                                                      const std::optional<std::string>& configured);

// Blender: the configured path when it is a regular file; else find_exe_in_dir on
// {data_dir}/tools/blender, then on each of the search's roots; else PATH.
std::optional<std::filesystem::path> locate_blender(const std::filesystem::path& data_dir,
                                                    const std::optional<std::filesystem::path>& configured,
                                                    const platform::Environment& env = platform::process_environment(),
                                                    const ToolSearch& search = {});

// {deadlock_dir}/game/citadel/pak01_dir.vpk is a regular file; false without a folder.
bool deadlock_pak_exists(const std::optional<std::filesystem::path>& deadlock_dir);

// "Failed writing {path}: {error}" and "Failed serializing {path}: {error}".
std::string format_write_error(const std::filesystem::path& path, std::string error);
std::string format_serialize_error(const std::filesystem::path& path, std::string error);

}  // namespace vv
