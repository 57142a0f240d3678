#pragma once
// The replay bookmarks: where the user left each replay, all in replay_bookmarks_v1.json in the
// data directory ({"bookmarks": {key: ReplayBookmark}}). Within `bookmarks` a repeated key is
// no error (the later entry wins); any other fault rejects the whole file.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "src/core/atomic_file.h"
#include "src/core/result.h"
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

// The map of the file at start-up: empty when missing, unreadable or rejected. A file that is
// present but does not read marks `file` so the first save keeps it aside.
ReplayBookmarks load_replay_bookmarks(const std::filesystem::path& data_dir, InvalidFileState& file);

// Records the open replay's place under its key, with the match clock shown there when it is
// finite; nothing for an empty key or a time that is not finite. show_drawings is always true or
// false here.
void record_replay_bookmark(ReplayBookmarks& bookmarks, const std::string& key, float time_s,
                            const CameraBookmark& camera, bool show_drawings,
                            std::optional<float> match_time_s = std::nullopt);

// Writes the whole map (data directory created, bad file kept aside first); the error on failure.
Status write_replay_bookmarks(const std::filesystem::path& data_dir, const ReplayBookmarks& bookmarks,
                              InvalidFileState& file, uint64_t unix_seconds);

}  // namespace vv
