#pragma once
// Exclusively created temporary files with random names.
#include <filesystem>
#include <string_view>

#include "src/core/result.h"

namespace vv::platform {

// Creates a new file (O_EXCL) named "{prefix}{random}{suffix}" in `dir` and returns its path.
Result<std::filesystem::path> create_temp_file(const std::filesystem::path& dir, std::string_view prefix,
                                               std::string_view suffix);
// Same for a folder (mkdir with a random name).
Result<std::filesystem::path> create_temp_dir(const std::filesystem::path& dir, std::string_view prefix);

}  // namespace vv::platform
