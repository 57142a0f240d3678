/*
 * Turns the list of watched matches into JSON text and back, and loads, saves and updates that
 * list. Reading goes through the field tables below, while writing lists the record keys by hand.
 * Loading and upserting both end in the same sort and cut, so the list they leave is newest first
 * and bounded. Saving does neither: it writes the records in the order it is given.
 */
#include "src/history/watched_matches.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "src/core/store_file.h"
#include "src/platform/clock.h"
#include "src/core/text.h"
#include "src/records/json/array_entries.h"
#include "src/records/json/cache_file.h"

namespace vv {

const json::RecordDescriptor<WatchedMatchRecord>& json_descriptor(const WatchedMatchRecord*) {
  using T = WatchedMatchRecord;
  // These names must match the keys in write_record. A field added only here would be read but
  // never saved, and a required one would make each newly saved file fail its own strict read.
  static const auto d = json::RecordDescriptor<T>("WatchedMatchRecord")
                            .required("match_id", &T::match_id)
                            .required("added_at", &T::added_at)
                            .required("start_time", &T::start_time)
                            .defaulted("duration_s", &T::duration_s)
                            .defaulted("is_live", &T::is_live)
                            .defaulted("winning_team", &T::winning_team)
                            .defaulted("match_mode", &T::match_mode)
                            .defaulted("match_score", &T::match_score)
                            .defaulted("friendly", &T::friendly)
                            .defaulted("enemy", &T::enemy);
  return d;
}

const json::RecordDescriptor<WatchedMatchesStore>& json_descriptor(const WatchedMatchesStore*) {
  static const auto d =
      json::RecordDescriptor<WatchedMatchesStore>("WatchedMatchesStore").required("matches", &WatchedMatchesStore::matches);
  return d;
}

namespace {

// The record's keys are written by hand in the order of its descriptor; keep the two in step when
// a field is added or renamed.
void write_record(json::JsonWriter& w, const WatchedMatchRecord& r) {
  w.begin_object();
  w.key("match_id");
  w.u64(r.match_id);
  w.key("added_at");
  w.u64(r.added_at);
  w.key("start_time");
  w.u64(r.start_time);
  w.key("duration_s");
  w.u64(r.duration_s);
  w.key("is_live");
  w.boolean(r.is_live);
  w.key("winning_team");
  json::json_write(w, r.winning_team);
  w.key("match_mode");
  json::json_write(w, r.match_mode);
  w.key("match_score");
  json::json_write(w, r.match_score);
  write_snapshot_player(w, "friendly", r.friendly);
  write_snapshot_player(w, "enemy", r.enemy);
  w.end_object();
}

}  // namespace

std::string serialize_watched_matches(std::span<const WatchedMatchRecord> matches) {
  json::JsonWriter w(json::JsonLayout::Pretty);
  w.begin_object();
  w.key("matches");
  w.begin_array();
  for (const auto& r : matches) write_record(w, r);
  w.end_array();
  w.end_object();
  return w.take();
}

Result<WatchedMatchesStore> read_watched_matches_store(std::string_view text) {
  return json::read_json<WatchedMatchesStore>(text);
}

namespace {

// Equal `added_at` values keep their order, so a record just appended stays behind older entries
// of the same second. With 50 records at 100 in the list, an appended one that is also at 100
// comes 51st and is cut.
void sort_by_added_at(std::vector<WatchedMatchRecord>& matches) {
  if (matches.size() >= 2)
    std::stable_sort(matches.begin(), matches.end(),
                     [](const WatchedMatchRecord& a, const WatchedMatchRecord& b) { return a.added_at > b.added_at; });
  if (matches.size() > kMaxWatchedMatches) matches.resize(kMaxWatchedMatches);
}

// Tells the save whether the file on disk is a readable store. Text that is not valid UTF-8 is
// refused before the JSON is parsed.
bool reads_as_watched_matches(std::string_view text) {
  return is_valid_utf8(text) && read_watched_matches_store(text).has_value();
}

uint64_t unix_now() { return platform::system_clock().unix_seconds(); }

}  // namespace

// The callback is the strict read of a whole text; it unwraps the envelope so that the result is
// the bare record list, and passes a parse error on unchanged.
StoreRead<std::vector<WatchedMatchRecord>> decode_watched_matches(std::string_view bytes) {
  return json::decode_member_entries<WatchedMatchRecord>(bytes, "matches", [](std::string_view text) {
    auto store = read_watched_matches_store(text);
    return store ? Result<std::vector<WatchedMatchRecord>>(std::move(store->matches))
                 : Result<std::vector<WatchedMatchRecord>>(fail(std::move(store.error())));
  });
}

// `notice` may be null, and what it points to is left untouched when the file had no damage, so a
// caller should start with an empty one.
std::vector<WatchedMatchRecord> load_watched_matches(const std::filesystem::path& path,
                                                     std::optional<StoreNotice>* notice) {
  StoreOpen<std::vector<WatchedMatchRecord>> opened = open_store<std::vector<WatchedMatchRecord>>(
      path, StoreKind::Kept, unix_now(), &decode_watched_matches,
      [](const std::vector<WatchedMatchRecord>& matches) { return serialize_watched_matches(matches); });
  // The count told to the user is taken before the sort and cut: a damaged file with 60 readable
  // records is reported as 60, though 50 are returned.
  if (opened.damage) {
    StoreNotice told = store_damage_notice("The saved list of watched matches",
                                           kept_words(opened.value.size(), "match", "matches"), opened.file,
                                           *opened.damage);
    // Printing comes before the move below, which may empty both strings.
    std::fprintf(stderr, "%s\n%s\n", told.text.c_str(), told.detail.c_str());
    if (notice) *notice = std::move(told);
  }
  sort_by_added_at(opened.value);
  // The value is a member of a local, which a plain return would copy; the move avoids that.
  return std::move(opened.value);
}

Status save_watched_matches(std::span<const WatchedMatchRecord> matches, const std::filesystem::path& path) {
  auto saved = save_store_checked(path, serialize_watched_matches(matches), unix_now(), &reads_as_watched_matches);
  if (!saved) return fail(fmt::format("Failed saving watched matches: {}", saved.error().text()));
  return {};
}

// `record` is moved into the list last, because the lookup and the erase both compare against its
// id.
void upsert_watched_match(std::vector<WatchedMatchRecord>& matches, WatchedMatchRecord record) {
  auto first = std::find_if(matches.begin(), matches.end(),
                            [&](const WatchedMatchRecord& r) { return r.match_id == record.match_id; });
  // Must run before the erase, which invalidates `first`. The time never goes back: an old 200 and
  // a new 150 give 200. In a list sorted newest first, the first match also holds the largest time
  // among duplicates.
  if (first != matches.end()) record.added_at = std::max(record.added_at, first->added_at);
  std::erase_if(matches, [&](const WatchedMatchRecord& r) { return r.match_id == record.match_id; });
  matches.push_back(std::move(record));
  sort_by_added_at(matches);
}

}  // namespace vv
