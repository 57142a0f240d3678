#pragma once
// Exclusively created temporary files with random names.
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/core/result.h"

namespace vv::platform {

// Creates a new file (O_EXCL) named "{prefix}{random}{suffix}" in `dir` and returns its path.
Result<std::filesystem::path> create_temp_file(const std::filesystem::path& dir, std::string_view prefix,
                                               std::string_view suffix);
// A temporary of this process that the start-up sweep knows: ".{stem}.{pid}.{random}.part", made
// as create_temp_file makes its files. A stem of outside data must be a safe name already.
Result<std::filesystem::path> create_owned_temp_file(const std::filesystem::path& dir, std::string_view stem);
// The process id in a name of that form; none for any other name.
std::optional<long> owned_temp_owner(std::string_view file_name);

// Same for a folder (mkdir with a random name).
Result<std::filesystem::path> create_temp_dir(const std::filesystem::path& dir, std::string_view prefix);

}  // namespace vv::platform
