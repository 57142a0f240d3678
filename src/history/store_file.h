#pragma once
// Writing a store file the user cares about.
#include <filesystem>
#include <functional>
#include <string_view>

#include "src/core/result.h"

namespace vv {

// Replaces the file with `text` through write_file_atomic (parent folders created); the error of
// the rename aside or of the write on failure, the previous file left in place. A present file for which `reads` is false (or that cannot be read) is first renamed
// to "{name}.invalid-{unix seconds}", so a store this program could not load is never lost;
// when that rename fails, the file is left alone and nothing is written.
Status write_store_file(const std::filesystem::path& path, std::string_view text,
                      const std::function<bool(std::string_view)>& reads);

}  // namespace vv
