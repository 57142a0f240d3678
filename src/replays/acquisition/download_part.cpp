/*
 * Keeps a cut download resumable through two files named from the match id: the compressed bytes
 * so far and a JSON record of what names them on the server. A part with bytes whose record is not
 * marked stopped counts as cut, and cut_replay_downloads lists it; keep_stopped_part and
 * stop_replay_part set that mark, which takes it off the list while its bytes stay. The remaining
 * helpers judge how much of a part to keep, which validator to send with a range request and what
 * range the answer covers. Nothing is remembered between calls except on disk.
 */
#include "src/replays/acquisition/download_part.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

// cut_replay_downloads matches names by this ending; the record's name goes on with ".json", so it
// is not taken for a part.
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
                            .defaulted("stopped", &T::stopped)
                            .defaulted("on_disk", &T::on_disk);
  return d;
}

fs::path replay_part_path(const fs::path& replays_dir, uint64_t match_id) {
  return replays_dir / fmt::format("{}{}", match_id, kPartSuffix);
}

fs::path replay_part_record_path(const fs::path& replays_dir, uint64_t match_id) {
  return replays_dir / fmt::format("{}{}.json", match_id, kPartSuffix);
}

// An absent, unreadable or malformed record and one with an empty url all give nullopt, so callers
// cannot tell them apart.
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

// Returns the length the part has afterwards, which can be less than before when the disk is full.
uint64_t keep_stopped_part(const fs::path& replays_dir, uint64_t match_id, ReplayPartRecord record) {
  record.stopped = true;
  const fs::path part = replay_part_path(replays_dir, match_id);
  std::error_code ec;
  uint64_t size = fs::file_size(part, ec);
  if (ec) size = 0;
  auto written = write_record(replays_dir, match_id, record);
  // Only a full disk with bytes to give up goes on from here: shortening the part frees room for
  // its own record, and the lost tail can be fetched again.
  if (written || !written.error().disk_full() || size == 0) return size;
  const uint64_t shorter = size > kPartGiveBack ? size - kPartGiveBack : 0;
  fs::resize_file(part, shorter, ec);
  if (ec) return size;
  (void)write_record(replays_dir, match_id, record);
  return shorter;
}

void stop_replay_part(const fs::path& replays_dir, uint64_t match_id) {
  std::optional<ReplayPartRecord> record = read_replay_part_record(replays_dir, match_id);
  // A record already marked is left alone, so a repeated call neither rewrites it nor shortens the
  // part.
  if (!record || record->stopped) return;
  (void)keep_stopped_part(replays_dir, match_id, std::move(*record));
}

void remove_replay_part(const fs::path& replays_dir, uint64_t match_id) {
  std::error_code ec;
  // Bytes go first: a crash between the two removals leaves a lone record, which
  // cut_replay_downloads does not list.
  fs::remove(replay_part_path(replays_dir, match_id), ec);
  fs::remove(replay_part_record_path(replays_dir, match_id), ec);
}

// A crash can leave a file at full length with its last bytes still zero, so zeros at the end
// beyond `on_disk` are dropped. With size 200000 and on_disk 100000, the first chunk starts at
// 134464; if it is all zeros, the next covers 100000 to 134464, and a last non-zero byte at index
// 999 there gives 101000.
uint64_t trusted_part_length(int fd, uint64_t size, uint64_t on_disk) {
  // The mark can exceed the size, as after keep_stopped_part shortened the file without lowering
  // it.
  if (on_disk >= size) return size;
  // Backwards from the end, a chunk at a time, to the last byte that is not zero.
  constexpr uint64_t kChunk = 64 * 1024;
  std::string chunk;
  uint64_t end = size;
  while (end > on_disk) {
    const uint64_t start = end - on_disk > kChunk ? end - kChunk : on_disk;
    chunk.resize(end - start);
    uint64_t got = 0;
    while (got < chunk.size()) {
      const ssize_t n = ::pread(fd, chunk.data() + got, chunk.size() - got, static_cast<off_t>(start + got));
      if (n < 0 && errno == EINTR) continue;
      // A read error or an early end of file falls back to the length recorded as on disk.
      if (n <= 0) return on_disk;
      got += static_cast<uint64_t>(n);
    }
    const size_t last = chunk.find_last_not_of('\0');
    if (last != std::string::npos) return start + last + 1;
    end = start;
  }
  return on_disk;
}

// lstat looks at the name itself, so a link is reported even when it leads to a regular file.
std::optional<NameInTheWay> name_in_the_way(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  NameInTheWay::Kind kind = NameInTheWay::Kind::NotAFile;
  if (S_ISDIR(st.st_mode)) kind = NameInTheWay::Kind::Folder;
  else if (S_ISLNK(st.st_mode)) kind = NameInTheWay::Kind::Link;
  return NameInTheWay{utf8_lossy(path.native()), kind};
}

// A missing folder gives an empty list; another listing error gives nullopt, so that a partial
// list is not taken for a whole one.
std::optional<std::vector<uint64_t>> cut_replay_downloads(const fs::path& replays_dir) {
  std::vector<uint64_t> out;
  std::error_code ec;
  fs::directory_iterator it(replays_dir, ec), end;
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return out;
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
  if (ec) return std::nullopt;
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<ContentRange> parse_content_range(std::string_view v) {
  v = trim_white_space(v);
  constexpr std::string_view kUnit = "bytes";
  if (v.size() <= kUnit.size() || ascii_lower(v.substr(0, kUnit.size())) != kUnit) return std::nullopt;
  v = trim_white_space(v.substr(kUnit.size()));
  const size_t dash = v.find('-'), slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  const auto first = parse_unsigned_decimal(trim_white_space(v.substr(0, dash)));
  const auto last = parse_unsigned_decimal(trim_white_space(v.substr(dash + 1, slash - dash - 1)));
  const std::string_view total_text = trim_white_space(v.substr(slash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange r{*first, *last, std::nullopt};
  if (total_text != "*") {
    r.total = parse_unsigned_decimal(total_text);
    if (!r.total || *r.total <= *last) return std::nullopt;
  }
  return r;
}

// A weak tag begins with W/ and fails here; If-Range needs a strong one.
bool is_strong_etag(std::string_view etag) {
  return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
}

std::optional<std::string> if_range_value(const ReplayPartRecord& record) {
  if (record.etag && is_strong_etag(*record.etag)) return record.etag;
  if (record.last_modified && !record.last_modified->empty()) return record.last_modified;
  return std::nullopt;
}

}  // namespace vv
