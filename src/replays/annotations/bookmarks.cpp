/*
 * Reads, repairs, updates and writes the one file that holds the bookmarks of all replays. At
 * opening, the store calls decode_replay_bookmarks, which tries the strict reading and then goes
 * bookmark by bookmark. record_replay_bookmark changes only the map in memory;
 * write_replay_bookmarks puts the whole map on disk, using the StoreFile that opening returned.
 * That same StoreFile must be passed to later writes, as it carries what opening learned of the
 * file.
 */
#include "src/replays/annotations/bookmarks.h"

#include <cmath>
#include <system_error>

#include "src/core/text.h"
#include "src/records/json/array_entries.h"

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
  // Checked before parsing, so one bad byte anywhere fails the strict reading and sends
  // decode_replay_bookmarks to the entry-by-entry path.
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  auto store = json::read_json<ReplayBookmarksStore>(text);
  if (!store) return std::unexpected(std::move(store.error()));
  return std::move(store->bookmarks);
}

std::string render_replay_bookmarks(const ReplayBookmarks& bookmarks) {
  // The store struct owns its map, so this copies every bookmark before writing.
  ReplayBookmarksStore store{bookmarks};
  return json::write_json(store, json::JsonLayout::Pretty);
}

StoreRead<ReplayBookmarks> decode_replay_bookmarks(std::string_view bytes) {
  StoreRead<ReplayBookmarks> out;
  if (auto read = read_replay_bookmarks(bytes)) {
    out.value = std::move(*read);
    return out;
  }
  json::RecoveredMembers<ReplayBookmark> kept = json::recover_json_members<ReplayBookmark>(
      bytes, "bookmarks", [](std::string_view text) { return json::read_json<ReplayBookmark>(text); });
  // With a repeated key the later entry replaces the earlier one, the same rule as in a whole
  // reading.
  for (auto& [key, mark] : kept.members) out.value.insert_or_assign(key, std::move(mark));
  out.whole = false;
  out.kept_any = !out.value.empty();
  out.faults = std::move(kept.faults);
  return out;
}

OpenedBookmarks open_replay_bookmarks(const std::filesystem::path& data_dir, uint64_t unix_seconds) {
  StoreOpen<ReplayBookmarks> opened =
      open_store<ReplayBookmarks>(replay_bookmarks_path(data_dir), StoreKind::Kept, unix_seconds,
                                  &decode_replay_bookmarks, &render_replay_bookmarks);
  return OpenedBookmarks{std::move(opened.value), std::move(opened.file), std::move(opened.damage)};
}

StoreNotice replay_bookmarks_damage_notice(const OpenedBookmarks& opened) {
  // Without recorded damage an empty StoreDamage stands in, so the call is valid, but the text
  // still speaks of a damaged file; check `damage` first.
  return store_damage_notice("Your replay bookmarks file", kept_words(opened.bookmarks.size(), "bookmark", "bookmarks"),
                             opened.file, opened.damage.value_or(StoreDamage{}),
                             "Replays whose place was lost start from the beginning.");
}

void record_replay_bookmark(ReplayBookmarks& bookmarks, const std::string& key, float time_s,
                            const CameraBookmark& camera, bool show_drawings, std::optional<float> match_time_s) {
  // Returns before touching the map, so an earlier bookmark under this key stays as it was.
  if (key.empty() || !std::isfinite(time_s)) return;
  // A bad match clock costs only that field; the place itself is still recorded.
  if (match_time_s && !std::isfinite(*match_time_s)) match_time_s.reset();
  // The key is stored twice, as map key and as match_key, and a former bookmark is replaced whole,
  // so no old match_time_s lingers.
  bookmarks.insert_or_assign(key, ReplayBookmark{key, time_s, camera, show_drawings, match_time_s});
}

std::expected<void, StoreFailure> write_replay_bookmarks(const std::filesystem::path& data_dir,
                                                         const ReplayBookmarks& bookmarks, StoreFile& file) {
  return save_store(file, replay_bookmarks_path(data_dir), render_replay_bookmarks(bookmarks));
}

}  // namespace vv
