#pragma once
// What a replay download keeps between its attempts and between runs: the compressed bytes that
// came, in "{match}.dem.bz2.part" of the replays folder, and beside it, in
// "{match}.dem.bz2.part.json", what names that file on Valve's server (its address, its
// validators, its size) and whether the download stopped on its own (gave up, no room, the
// server refused) or was cut by a quit or a crash. A part whose record is missing, unreadable or
// names another address is not used: its download starts from the first byte. The record also
// says how many of the part's bytes were flushed to the disk before it was written: a power cut
// can leave the bytes after them unwritten (zeros once the system is back), so a part is taken
// up again only as far as it holds more than a tail of zeros past that mark.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

struct ReplayPartRecord {
  std::string url;
  std::optional<std::string> etag;           // a strong ETag as the server sent it, quotes kept
  std::optional<std::string> last_modified;  // the Last-Modified date as sent
  std::optional<uint64_t> total;             // the whole file's bytes, once an answer said it
  // The download ended without its file (it gave up, the disk was full, the server refused):
  // the part waits for the player's next press. Unset: a quit or a crash cut it, and the next
  // start takes it up.
  bool stopped = false;
  // The part's first bytes that were on the disk (flushed) when the record was written.
  std::optional<uint64_t> on_disk;
  bool operator==(const ReplayPartRecord&) const = default;
};
const json::RecordDescriptor<ReplayPartRecord>& json_descriptor(const ReplayPartRecord*);

std::filesystem::path replay_part_path(const std::filesystem::path& replays_dir, uint64_t match_id);
std::filesystem::path replay_part_record_path(const std::filesystem::path& replays_dir, uint64_t match_id);

// The record beside a part; none when it is missing, over 64 KiB or does not read.
std::optional<ReplayPartRecord> read_replay_part_record(const std::filesystem::path& replays_dir, uint64_t match_id);
Status write_replay_part_record(const std::filesystem::path& replays_dir, uint64_t match_id,
                                const ReplayPartRecord& record);
// The record marked `stopped`, when there is one (failures ignored).
void stop_replay_part(const std::filesystem::path& replays_dir, uint64_t match_id);
// `record` marked `stopped` beside the part. A disk too full for the record's few bytes (it
// filled under the part) gets them from the part: its last kPartGiveBack bytes go, to be fetched
// again at the next press, and the record is written once more. The part's bytes after it.
inline constexpr uint64_t kPartGiveBack = 64 * 1024;
uint64_t keep_stopped_part(const std::filesystem::path& replays_dir, uint64_t match_id, ReplayPartRecord record);
// The part and its record gone (failures ignored).
void remove_replay_part(const std::filesystem::path& replays_dir, uint64_t match_id);

// How much of a part of `size` bytes, open as `fd`, is taken up again: all of it but a tail of
// zero bytes after its first `on_disk` bytes (those the disk is known to hold). A read that fails
// trusts `on_disk` alone.
uint64_t trusted_part_length(int fd, uint64_t size, uint64_t on_disk);

// A name the download needs in the replays folder held by something that is no file of its own:
// a folder, a link, a pipe or a device. It is never removed; the player moves it.
struct NameInTheWay {
  enum class Kind : uint8_t { Folder, Link, NotAFile };
  std::string path;
  Kind kind = Kind::NotAFile;
  bool operator==(const NameInTheWay&) const = default;
};
// What stands at `path`, when it is there and is no regular file (a link counts, whatever it
// points to).
std::optional<NameInTheWay> name_in_the_way(const std::filesystem::path& path);

// The matches whose download a quit or a crash cut: a part of at least one byte in `replays_dir`
// with a record that is not `stopped`, in ascending order. A folder that is missing has none; one
// that is there but cannot be listed (a drive that fails) gives no answer, to be asked again.
std::optional<std::vector<uint64_t>> cut_replay_downloads(const std::filesystem::path& replays_dir);

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"), any case, blanks around the parts: the first and
// last byte and the total; none for anything else or a last byte before the first.
struct ContentRange {
  uint64_t first = 0, last = 0;
  std::optional<uint64_t> total;
  bool operator==(const ContentRange&) const = default;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// The validator an If-Range names: the strong ETag, else the Last-Modified date; none without.
std::optional<std::string> if_range_value(const ReplayPartRecord& record);

// An ETag a range may be checked against: a strong one (not "W/…").
bool is_strong_etag(std::string_view etag);

}  // namespace vv
