#pragma once
// The watched-match store (watched_matches_v1.json): its JSON form, the pretty writer and
// the in-memory upsert.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/core/store_file.h"
#include "src/history/history_records.h"
#include "src/history/snapshot_player_json.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

inline constexpr const char* kWatchedMatchesFile = "watched_matches_v1.json";
inline constexpr size_t kMaxWatchedMatches = 50;

// The file's envelope: {"matches": [...]}.
struct WatchedMatchesStore {
  std::vector<WatchedMatchRecord> matches;
  bool operator==(const WatchedMatchesStore&) const = default;
};

const json::RecordDescriptor<WatchedMatchRecord>& json_descriptor(const WatchedMatchRecord*);
const json::RecordDescriptor<WatchedMatchesStore>& json_descriptor(const WatchedMatchesStore*);

// Strict read of the whole file text: one bad record or player fails it.
Result<WatchedMatchesStore> read_watched_matches_store(std::string_view text);
// The file's bytes as records: whole, or every record that reads on its own.
StoreRead<std::vector<WatchedMatchRecord>> decode_watched_matches(std::string_view bytes);
// Reads the file through the store: a damaged one keeps every record that reads, is set aside
// and what read is written back (said on standard error and in `notice`). Sorted stably by
// `added_at`, newest first, and cut to 50 records; nothing is merged.
std::vector<WatchedMatchRecord> load_watched_matches(const std::filesystem::path& path,
                                                     std::optional<StoreNotice>* notice = nullptr);

// The file's text: pretty, records in list order with their ten keys, no final line break.
std::string serialize_watched_matches(std::span<const WatchedMatchRecord> matches);

// Creates the parent folder and replaces the file atomically, so a crash never leaves a cut-off
// list. A present file that does not read as a store is first renamed to
// "{name}.invalid-{unix seconds}"; when that fails the file is left alone and nothing is written.
// On failure: "Failed saving watched matches: {error}", the previous file kept.
Status save_watched_matches(std::span<const WatchedMatchRecord> matches, const std::filesystem::path& path);

// Puts `record` into the list by match id: every record of that id is replaced by the new one,
// whose `added_at` becomes the larger of its own and the first old record's. Then the list is
// sorted stably by `added_at`, newest first, and cut to 50 records.
void upsert_watched_match(std::vector<WatchedMatchRecord>& matches, WatchedMatchRecord record);

}  // namespace vv
