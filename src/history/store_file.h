#pragma once
// Writing a store file the user cares about.
#include <filesystem>
#include <functional>
#include <string_view>

namespace vv {

// Replaces the file with `text` through write_file_atomic (parent folders created); errors are
// ignored. A present file for which `reads` is false (or that cannot be read) is first renamed
// to "{name}.invalid-{unix seconds}", so a store this program could not load is never lost;
// when that rename fails, the file is left alone and nothing is written.
void write_store_file(const std::filesystem::path& path, std::string_view text,
                      const std::function<bool(std::string_view)>& reads);

}  // namespace vv
