/*
 * Replaces a store file only after making sure that a present file which cannot be read back has
 * been moved out of the way.
 */
#include "src/history/store_file.h"

#include <chrono>
#include <cstdint>
#include <system_error>

#include "src/core/atomic_file.h"
#include "src/records/json/cache_file.h"

namespace vv {

Status write_store_file(const std::filesystem::path& path, std::string_view text,
                      const std::function<bool(std::string_view)>& reads) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as present
  // and is set aside instead of being skipped.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    auto old = json::read_utf8_file(path);
    if (!old || !reads(*old)) {
      using namespace std::chrono;
      const auto now = static_cast<uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
      if (auto kept = keep_file_aside(path, now); !kept) return fail(std::move(kept.error()));
    }
  }
  return json::write_text_file(path, text);
}

}  // namespace vv
