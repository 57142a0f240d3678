#pragma once
// Where the outside conversion tools are found. Callers are handed the located path and never
// look for a tool themselves.
#include <filesystem>
#include <optional>

#include "src/platform/environment.h"

namespace vv {

inline constexpr const char* kS2vCliName = "Source2Viewer-CLI";

// Source2Viewer-CLI: the configured path when it is a regular file; else
// {data_dir}/tools/s2v/Source2Viewer-CLI; else that name in an immediate subfolder of
// tools/s2v (in name order); else the PATH of `env`. None when nothing is found.
std::optional<std::filesystem::path> locate_s2v_cli(const std::filesystem::path& data_dir,
                                                    const std::optional<std::filesystem::path>& configured,
                                                    const platform::Environment& env = platform::process_environment());

}  // namespace vv
