/*
 * Deletes temporaries whose owning process has ended, and tallies the entries and bytes freed. The
 * file name alone tells the owner: two naming schemes yield a pid, and a name that fits neither is
 * kept. One tally is passed down through the folder levels.
 */
#include "src/platform/stale_temps.h"

#include <algorithm>
#include <system_error>

#include "src/core/atomic_file.h"
#include "src/platform/dirs.h"
#include "src/platform/process_list.h"
#include "src/platform/temp_file.h"

namespace vv::platform {
namespace {

namespace fs = std::filesystem;

void sweep(const fs::path& dir, bool recursive, std::span<const fs::path> left_out, int depth, SweptTemporaries& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    // Not looked at at all: even its own status would wait on a drive that does not answer.
    if (std::find(left_out.begin(), left_out.end(), path) != left_out.end()) continue;
    // Separate from `ec`, so that one unreadable entry does not end the loop.
    std::error_code e;
    const auto st = it->symlink_status(e);
    if (e) continue;
    if (is_stale_temporary(path.filename().native()) && !fs::is_symlink(st)) {
      // Measured first, since nothing is left to measure after the removal.
      const uint64_t bytes = files_below(path).bytes;
      // On failure remove_all returns the largest uintmax_t, which is also above 0, so `e` has to
      // be checked too.
      if (fs::remove_all(path, e) > 0 && !e) {
        ++out.count;
        out.bytes += bytes;
      }
      continue;
    }
    if (recursive && fs::is_directory(st) && depth < 32) sweep(path, recursive, left_out, depth + 1, out);
  }
}

}  // namespace

bool is_stale_temporary(std::string_view file_name) {
  auto pid = atomic_temp_owner(file_name);
  if (!pid) pid = owned_temp_owner(file_name);
  return pid && !process_running(static_cast<int>(*pid));
}

SweptTemporaries sweep_stale_temporaries(const fs::path& dir, bool recursive, std::span<const fs::path> left_out) {
  SweptTemporaries out;
  sweep(dir, recursive, left_out, 0, out);
  return out;
}

}  // namespace vv::platform
