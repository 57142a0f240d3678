#pragma once
// The replay bookmarks: where the user left each replay, all in replay_bookmarks_v1.json in the
// data directory ({"bookmarks": {key: ReplayBookmark}}). Within `bookmarks` a repeated key is
// no error (the later entry wins); any other fault rejects the whole file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "src/core/result.h"
#include "src/core/store_file.h"
#include "src/replays/annotations/annotation_records.h"

namespace vv {

using ReplayBookmarks = std::unordered_map<std::string, ReplayBookmark>;

struct ReplayBookmarksStore {
  ReplayBookmarks bookmarks;
  bool operator==(const ReplayBookmarksStore&) const = default;
};
const json::RecordDescriptor<ReplayBookmarksStore>& json_descriptor(const ReplayBookmarksStore*);

inline constexpr char kReplayBookmarksFile[] = "replay_bookmarks_v1.json";
std::filesystem::path replay_bookmarks_path(const std::filesystem::path& data_dir);

// The whole file's text as a store; fails with the reader's error.
Result<ReplayBookmarks> read_replay_bookmarks(std::string_view text);
// Two-space pretty JSON of the store; an empty map is "{}". Entries sorted by key.
std::string render_replay_bookmarks(const ReplayBookmarks& bookmarks);

// The map of the file at start-up, through the store (open_store): empty when missing. One
// that does not read whole keeps every bookmark that reads on its own, is set aside and what
// read is written back at once; `damage` says so, to be told once.
struct OpenedBookmarks {
  ReplayBookmarks bookmarks;
  StoreFile file;
  std::optional<StoreDamage> damage;
};
OpenedBookmarks open_replay_bookmarks(const std::filesystem::path& data_dir, uint64_t unix_seconds);
// What of a file that does not read whole still reads: each bookmark on its own.
StoreRead<ReplayBookmarks> decode_replay_bookmarks(std::string_view bytes);
// The words said once of a damaged file.
StoreNotice replay_bookmarks_damage_notice(const OpenedBookmarks& opened);

// Records the open replay's place under its key, with the match clock shown there when it is
// finite; nothing for an empty key or a time that is not finite. show_drawings is always true or
// false here.
void record_replay_bookmark(ReplayBookmarks& bookmarks, const std::string& key, float time_s,
                            const CameraBookmark& camera, bool show_drawings,
                            std::optional<float> match_time_s = std::nullopt);

// Writes the whole map through the store (data directory created, a damaged file set aside
// first, one that could not be set aside never written over).
[[nodiscard]] std::expected<void, StoreFailure> write_replay_bookmarks(const std::filesystem::path& data_dir,
                                                                       const ReplayBookmarks& bookmarks,
                                                                       StoreFile& file);

}  // namespace vv
