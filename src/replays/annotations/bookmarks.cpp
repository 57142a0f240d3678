#include "src/replays/annotations/bookmarks.h"

#include <cmath>
#include <system_error>

#include "src/core/text.h"

namespace vv {

const json::RecordDescriptor<ReplayBookmarksStore>& json_descriptor(const ReplayBookmarksStore*) {
  using T = ReplayBookmarksStore;
  static const auto d = json::RecordDescriptor<T>("ReplayBookmarksStore").required("bookmarks", &T::bookmarks);
  return d;
}

std::filesystem::path replay_bookmarks_path(const std::filesystem::path& data_dir) {
  return data_dir / kReplayBookmarksFile;
}

Result<ReplayBookmarks> read_replay_bookmarks(std::string_view text) {
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  auto store = json::read_json<ReplayBookmarksStore>(text);
  if (!store) return std::unexpected(std::move(store.error()));
  return std::move(store->bookmarks);
}

std::string render_replay_bookmarks(const ReplayBookmarks& bookmarks) {
  ReplayBookmarksStore store{bookmarks};
  return json::write_json(store, json::JsonLayout::Pretty);
}

ReplayBookmarks load_replay_bookmarks(const std::filesystem::path& data_dir, InvalidFileState& file) {
  const auto path = replay_bookmarks_path(data_dir);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  if (auto bytes = read_file_bytes(path, kMaxStoredFileBytes))
    if (auto read = read_replay_bookmarks(*bytes)) return std::move(*read);
  file.invalid_file_present = true;
  return {};
}

void record_replay_bookmark(ReplayBookmarks& bookmarks, const std::string& key, float time_s,
                            const CameraBookmark& camera, bool show_drawings, std::optional<float> match_time_s) {
  if (key.empty() || !std::isfinite(time_s)) return;
  if (match_time_s && !std::isfinite(*match_time_s)) match_time_s.reset();
  bookmarks.insert_or_assign(key, ReplayBookmark{key, time_s, camera, show_drawings, match_time_s});
}

Status write_replay_bookmarks(const std::filesystem::path& data_dir, const ReplayBookmarks& bookmarks,
                              InvalidFileState& file, uint64_t unix_seconds) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);  // a failure shows in the write
  const auto path = replay_bookmarks_path(data_dir);
  if (auto kept = keep_invalid_file_aside(path, file, unix_seconds); !kept) return kept;
  return write_file_atomic(path, render_replay_bookmarks(bookmarks));
}

}  // namespace vv
