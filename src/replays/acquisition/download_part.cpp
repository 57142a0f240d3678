#include "src/replays/acquisition/download_part.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartSuffix = ".dem.bz2.part";
constexpr uint64_t kMaxRecordBytes = 64 * 1024;

}  // namespace

const json::RecordDescriptor<ReplayPartRecord>& json_descriptor(const ReplayPartRecord*) {
  using T = ReplayPartRecord;
  static const auto d = json::RecordDescriptor<T>("ReplayPartRecord")
                            .required("url", &T::url)
                            .defaulted("etag", &T::etag)
                            .defaulted("last_modified", &T::last_modified)
                            .defaulted("total", &T::total)
                            .defaulted("stopped", &T::stopped);
  return d;
}

fs::path replay_part_path(const fs::path& replays_dir, uint64_t match_id) {
  return replays_dir / fmt::format("{}{}", match_id, kPartSuffix);
}

fs::path replay_part_record_path(const fs::path& replays_dir, uint64_t match_id) {
  return replays_dir / fmt::format("{}{}.json", match_id, kPartSuffix);
}

std::optional<ReplayPartRecord> read_replay_part_record(const fs::path& replays_dir, uint64_t match_id) {
  Result<std::string> text = read_file_bytes(replay_part_record_path(replays_dir, match_id), kMaxRecordBytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  Result<ReplayPartRecord> record = json::read_json<ReplayPartRecord>(*text);
  if (!record || record->url.empty()) return std::nullopt;
  return std::move(*record);
}

namespace {

// The part can be fetched again: the record need not wait for the disk.
auto write_record(const fs::path& replays_dir, uint64_t match_id, const ReplayPartRecord& record) {
  return write_file_atomic(replay_part_record_path(replays_dir, match_id), json::write_json(record),
                           AtomicWriteOptions{.sync = false});
}

}  // namespace

Status write_replay_part_record(const fs::path& replays_dir, uint64_t match_id, const ReplayPartRecord& record) {
  auto written = write_record(replays_dir, match_id, record);
  if (!written) return fail(written.error().message);
  return {};
}

uint64_t keep_stopped_part(const fs::path& replays_dir, uint64_t match_id, ReplayPartRecord record) {
  record.stopped = true;
  const fs::path part = replay_part_path(replays_dir, match_id);
  std::error_code ec;
  uint64_t size = fs::file_size(part, ec);
  if (ec) size = 0;
  auto written = write_record(replays_dir, match_id, record);
  if (written || !written.error().disk_full() || size == 0) return size;
  const uint64_t shorter = size > kPartGiveBack ? size - kPartGiveBack : 0;
  fs::resize_file(part, shorter, ec);
  if (ec) return size;
  (void)write_record(replays_dir, match_id, record);
  return shorter;
}

void stop_replay_part(const fs::path& replays_dir, uint64_t match_id) {
  std::optional<ReplayPartRecord> record = read_replay_part_record(replays_dir, match_id);
  if (!record || record->stopped) return;
  (void)keep_stopped_part(replays_dir, match_id, std::move(*record));
}

void remove_replay_part(const fs::path& replays_dir, uint64_t match_id) {
  std::error_code ec;
  fs::remove(replay_part_path(replays_dir, match_id), ec);
  fs::remove(replay_part_record_path(replays_dir, match_id), ec);
}

std::vector<uint64_t> cut_replay_downloads(const fs::path& replays_dir) {
  std::vector<uint64_t> out;
  std::error_code ec;
  fs::directory_iterator it(replays_dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(kPartSuffix)) continue;
    const std::optional<uint64_t> id = parse_unsigned_decimal(std::string_view(name).substr(0, name.size() - kPartSuffix.size()));
    if (!id || *id == 0) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) continue;
    const std::optional<ReplayPartRecord> record = read_replay_part_record(replays_dir, *id);
    if (record && !record->stopped) out.push_back(*id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool is_strong_etag(std::string_view etag) {
  return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
}

std::optional<std::string> if_range_value(const ReplayPartRecord& record) {
  if (record.etag && is_strong_etag(*record.etag)) return record.etag;
  if (record.last_modified && !record.last_modified->empty()) return record.last_modified;
  return std::nullopt;
}

}  // namespace vv
