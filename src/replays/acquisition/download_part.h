#pragma once
// What a replay download keeps between its attempts and between runs: the compressed bytes that
// came, in "{match}.dem.bz2.part" of the replays folder, and beside it, in
// "{match}.dem.bz2.part.json", what names that file on Valve's server (its address, its
// validators, its size) and whether the download stopped on its own (gave up, no room, the
// server refused) or was cut by a quit or a crash. A part whose record is missing, unreadable or
// names another address is not used: its download starts from the first byte.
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

// The matches whose download a quit or a crash cut: a part of at least one byte in `replays_dir`
// with a record that is not `stopped`, in ascending order. A folder that is missing or cannot be
// listed has none.
std::vector<uint64_t> cut_replay_downloads(const std::filesystem::path& replays_dir);

// The validator an If-Range names: the strong ETag, else the Last-Modified date; none without.
std::optional<std::string> if_range_value(const ReplayPartRecord& record);

// An ETag a range may be checked against: a strong one (not "W/…").
bool is_strong_etag(std::string_view etag);

}  // namespace vv
