/*
 * Walks the replay cache folder to list or delete cache files, and checks a single cache file
 * through to its trailer. Listing and clearing share one walk over regular files and differ in the
 * name test: the listing wants a version below the current one, the clearing takes any version.
 * The check reads the header, drains the rest through the same cursor to complete its checksum,
 * and remembers whole files in a process-wide set behind a mutex.
 */
#include "src/replays/replay_cache/cache_lifecycle.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "src/core/text.h"
#include "src/platform/stale_temps.h"
#include "src/replays/replay_cache/replay_cache.h"

namespace vv {

namespace fs = std::filesystem;

namespace {

fs::path cache_dir(const fs::path& data_dir) { return data_dir / "replays" / "cache"; }

uint64_t saturating_add_u64(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// A regular file, following links for the metadata but not accepting a link itself.
bool regular_file(const fs::directory_entry& e, uint64_t& size) {
  std::error_code ec;
  // symlink_status does not follow the link, so this is where a link shows itself; the status call
  // below would report its target instead.
  const auto link = e.symlink_status(ec);
  if (ec || fs::is_symlink(link)) return false;
  const auto st = e.status(ec);
  if (ec || !fs::is_regular_file(st)) return false;
  size = e.file_size(ec);
  // A size that cannot be read counts as 0 bytes, but the file is still visited.
  if (ec) size = 0;
  return true;
}

bool is_outdated_name(std::string_view name) {
  if (!is_valid_utf8(name) || !name.ends_with(".vtr")) return false;
  name.remove_suffix(4);
  // The last "_v" counts, so "a_v2_v3.vtr" gives version 3 and the stem may itself hold "_v".
  const size_t v = name.rfind("_v");
  if (v == std::string_view::npos) return false;
  const auto version = parse_u32_decimal(name.substr(v + 2));
  return version && *version >= 1 && *version < REPLAY_CACHE_FILE_VERSION;
}

// The text after the last '.'; none for a name whose only '.' leads it, and for "..".
bool has_vtr_extension(const std::string& name) {
  if (name == "..") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return is_valid_utf8(ext) && ext.size() == 3 && ascii_lower(ext) == "vtr";
}

// Calls fn(path, name, size) for each regular file of the cache folder.
template <class Fn>
void for_each_cache_file(const fs::path& data_dir, Fn&& fn) {
  std::error_code ec;
  // A folder that is missing or cannot be opened gives an empty walk, not an error.
  fs::directory_iterator it(cache_dir(data_dir), ec);
  if (ec) return;
  for (const auto& e : it) {
    uint64_t size = 0;
    if (regular_file(e, size)) fn(e.path(), e.path().filename().native(), size);
  }
}

}  // namespace

StaleCacheList list_outdated_replay_caches(const fs::path& data_dir) {
  StaleCacheList out;
  for_each_cache_file(data_dir, [&](const fs::path& path, const std::string& name, uint64_t size) {
    if (!is_outdated_name(name)) return;
    out.total_bytes = saturating_add_u64(out.total_bytes, size);
    out.paths.push_back(path);
  });
  out.count = out.paths.size();
  return out;
}

ClearedReplayCache clear_replay_cache(const fs::path& data_dir) {
  const platform::SweptTemporaries swept = platform::sweep_stale_temporaries(cache_dir(data_dir), false);
  ClearedReplayCache out{swept.count, swept.bytes};
  for_each_cache_file(data_dir, [&](const fs::path& path, const std::string& name, uint64_t size) {
    if (!has_vtr_extension(name)) return;
    std::error_code rm;
    // A file that was already gone or could not be deleted is left out of both totals, and the
    // walk goes on.
    if (fs::remove(path, rm) && !rm) {
      ++out.removed_count;
      out.removed_bytes = saturating_add_u64(out.removed_bytes, size);
    }
  });
  return out;
}

Result<ReplayCacheHeader> read_checked_replay_cache_header(const fs::path& cache_path, uint64_t source_size,
                                                           uint64_t source_mtime_s) {
  // The files found whole so far, by identity; a bounded set, started again when full.
  static std::mutex checked_mutex;
  static std::set<CacheFileIdentity> checked;
  constexpr size_t kMaxChecked = 4096;

  auto cur = CacheReadCursor::open_file(cache_path);
  if (!cur) return fail(cur.error());
  auto header = read_replay_cache_header(*cur, source_size, source_mtime_s);
  if (!header) return header;
  {
    std::lock_guard lock(checked_mutex);
    // The lock is not held during the read below, so two threads may both read the same new file
    // through; the second insert then changes nothing.
    if (checked.contains(cur->file_identity())) return header;
  }
  std::vector<std::byte> piece(size_t{64} << 10);
  // Reading stops four bytes before the end, which leaves the trailer for its own read. A body of
  // 100000 bytes takes one piece of 65536 and one of 34464.
  while (cur->bytes_left() > 4) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(cur->bytes_left() - 4, piece.size()));
    if (auto read = cur->read(piece.data(), n); !read) return fail(std::move(read.error()));
  }
  uint32_t stored = 0;
  if (cur->bytes_left() != 4 || !cur->read(&stored, sizeof stored) || stored != cur->body_crc())
    return fail(kReplayCacheChecksumMismatch);
  std::lock_guard lock(checked_mutex);
  if (checked.size() >= kMaxChecked) checked.clear();
  checked.insert(cur->file_identity());
  return header;
}

}  // namespace vv
