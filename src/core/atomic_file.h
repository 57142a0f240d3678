#pragma once
// Whole-file writes that a reader never sees half done.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "src/core/result.h"

namespace vv {

// Writes `bytes` to a unique temporary file beside `target`, flushes it to stable
// storage and renames it over the target. The target is never deleted first.
// Errors: "Failed creating dir: {}", "Failed writing temp {}: {}",
// "Failed renaming temp {} -> {}: {}".
Status write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes);
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// The temporary name for `target`: ".{name}.tmp.{pid}.ThreadId({n})" in the target's folder.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

// Test seam: called after the temporary file is written and flushed, before the rename.
// Returning an error aborts the write as a failed rename would.
void set_atomic_write_hook_for_tests(std::function<Status(const std::filesystem::path& temp)> hook);

// Moves an unreadable store out of the way: renames `file` to "{name}.invalid-{unix_seconds}"
// in its folder ("-{n}" added while that name is taken). The new path, or the rename's error.
Result<std::filesystem::path> keep_file_aside(const std::filesystem::path& file, uint64_t unix_seconds);

// Reads a whole file; "{os error}" text on failure.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace vv
