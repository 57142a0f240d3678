/*
 * Reads a file up to a byte limit and checks it as UTF-8, and writes text back through an atomic
 * file write.
 */
#include "src/records/json/cache_file.h"

#include <system_error>

#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv::json {

vv::Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = vv::read_file_bytes(path, kMaxStoredFileBytes);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return vv::fail("stream did not contain valid UTF-8");
  return bytes;
}

vv::Status write_text_file(const std::filesystem::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    std::error_code ec;
    // The result is not looked at: when no folder could be made, the write below decides the
    // status.
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  return vv::write_status(vv::write_file_atomic(path, text));
}

}  // namespace vv::json
