#pragma once
// The local match store (local_matches_v1.json): the user's own matches that the community API
// has not listed yet. Its JSON form, the cleaning every load and insert applies, and the row
// operations. Only load_local_matches and save_local_matches touch the disk.
//
// After every load and upsert the list holds no player key twice within a row, at most 6
// players a side, no two rows of one match, no empty row (hero 0, duration 0, no players), no
// row that duplicates another by its roster and times, and at most 50 rows, newest first by
// `ended_at`. Removal, pruning and single-field edits keep the order and check nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "src/core/result.h"
#include "src/core/store_file.h"
#include "src/history/history_records.h"
#include "src/history/snapshot_player_json.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

inline constexpr const char* kLocalMatchesFile = "local_matches_v1.json";
inline constexpr size_t kMaxLocalMatches = 50;
inline constexpr size_t kMaxRosterSide = 6;
// The label of a row that was still live when the program last stopped.
inline constexpr const char* kWaitingOnApiLabel = "Waiting on Valve API…";

// The file's envelope: {"matches": [...]}.
struct LocalMatchesStore {
  std::vector<LocalMatchSnapshot> matches;
  bool operator==(const LocalMatchesStore&) const = default;
};

const json::RecordDescriptor<LocalMatchSnapshot>& json_descriptor(const LocalMatchSnapshot*);
const json::RecordDescriptor<LocalMatchesStore>& json_descriptor(const LocalMatchesStore*);

// Strict read of the whole file text: one bad row fails it.
Result<LocalMatchesStore> read_local_matches_store(std::string_view text);
// Pretty, every key of every row in order, no final line break.
std::string serialize_local_matches(std::span<const LocalMatchSnapshot> rows);

// The file's bytes as rows: whole, or every row that reads on its own.
StoreRead<std::vector<LocalMatchSnapshot>> decode_local_matches(std::string_view bytes);
// Reads (through the store: a damaged file keeps every row that reads, is set aside and what
// read is written back, said on standard error and in `notice`) and cleans the file; never
// fails. Rewrites the file when cleaning dropped rows.
std::vector<LocalMatchSnapshot> load_local_matches(const std::filesystem::path& path,
                                                   std::optional<StoreNotice>* notice = nullptr);
// Writes the whole list through the store (save_store_checked). A present file that does not
// read as a store is first renamed to "{name}.invalid-{unix seconds}"; when that fails the file
// is left alone and nothing is written. On failure: "Failed saving local matches: {error}", the
// previous file kept.
Status save_local_matches(std::span<const LocalMatchSnapshot> rows, const std::filesystem::path& path);

// Inserts the snapshot, or merges it into the stored row of its match id; then cleans the list.
void upsert_local_match(std::vector<LocalMatchSnapshot>& rows, LocalMatchSnapshot snapshot);
// Removes every row of the match, others in order; true when any was removed.
bool remove_local_match(std::vector<LocalMatchSnapshot>& rows, uint64_t match_id);
// Keep-predicate after a fetched history of `account_id` (its match ids in `history_ids`): false
// when the row concerns the account and the history holds its match.
bool local_row_not_in_history(uint32_t account_id, const std::unordered_set<uint64_t>& history_ids,
                              const LocalMatchSnapshot& row);

// Roster cleaning: each player key once over both sides (friendly first), then 6 a side.
void dedupe_roster_players(LocalMatchSnapshot& snapshot);
// List cleaning: drops empty rows and duplicates; leaves the rows sorted by duration, match id
// and end time, all descending (callers re-sort).
void dedupe_local_matches(std::vector<LocalMatchSnapshot>& rows);
// Inserts "a:{account}" (account present and not 0) or "n:{trimmed, ASCII-lower-cased name}";
// true when it was new.
bool roster_player_key(std::unordered_set<std::string>& keys, const LocalSnapshotPlayer& player);
// `count` plus one when the normalised `name` is in `names`.
size_t count_shared_name(const std::unordered_set<std::string>& names, size_t count, std::string_view name);

// A name trimmed of Unicode white space with only A–Z lower-cased.
std::string normalized_player_name(std::string_view name);

}  // namespace vv
