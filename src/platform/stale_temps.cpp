#include "src/platform/stale_temps.h"

#include <system_error>

#include "src/core/atomic_file.h"
#include "src/platform/process_list.h"
#include "src/platform/temp_file.h"

namespace vv::platform {
namespace {

namespace fs = std::filesystem;

// Bytes of the regular files at and below `p`, links not followed.
uint64_t bytes_below(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  if (ec) return 0;
  if (fs::is_regular_file(st)) {
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
  }
  if (!fs::is_directory(st)) return 0;
  uint64_t total = 0;
  fs::recursive_directory_iterator it(p, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (it->is_regular_file(e) && !it->is_symlink(e)) {
      const auto n = it->file_size(e);
      if (!e) total += n;
    }
  }
  return total;
}

void sweep(const fs::path& dir, bool recursive, int depth, SweptTemporaries& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    std::error_code e;
    const auto st = it->symlink_status(e);
    if (e) continue;
    if (is_stale_temporary(path.filename().native()) && !fs::is_symlink(st)) {
      const uint64_t bytes = bytes_below(path);
      if (fs::remove_all(path, e) > 0 && !e) {
        ++out.count;
        out.bytes += bytes;
      }
      continue;
    }
    if (recursive && fs::is_directory(st) && depth < 32) sweep(path, recursive, depth + 1, out);
  }
}

}  // namespace

bool is_stale_temporary(std::string_view file_name) {
  auto pid = atomic_temp_owner(file_name);
  if (!pid) pid = owned_temp_owner(file_name);
  return pid && !process_running(static_cast<int>(*pid));
}

SweptTemporaries sweep_stale_temporaries(const fs::path& dir, bool recursive) {
  SweptTemporaries out;
  sweep(dir, recursive, 0, out);
  return out;
}

}  // namespace vv::platform
