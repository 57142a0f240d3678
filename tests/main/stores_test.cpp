// Every kind of file the store holds, opened damaged: set aside once byte for byte, what still
// read written back at once, so that the next open reads it whole and finds the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/config_manager/settings.h"
#include "src/history/local_match_store.h"
#include "src/history/watched_matches.h"
#include "src/records/asset_records.h"
#include "src/records/json/cache_file.h"
#include "src/records/match_history_entry.h"
#include "src/replays/acquisition/replay_labels.h"
#include "src/replays/annotations/annotations_file.h"
#include "src/replays/annotations/annotations_recovery.h"
#include "src/replays/annotations/bookmarks.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// What an open gave: whether it found damage, how much it kept, the store's own text of it.
struct Opened {
  bool damaged = false;
  size_t kept = 0;
  std::string text;
};

// Opens a list file through the shared reader and encodes the rows with the same function the
// reader was given, so the text can be compared with the file it wrote back. No rows at all counts
// as an empty list.
template <class T, class Encode>
Opened saved_list(const fs::path& path, auto read_whole, auto recover, Encode encode) {
  json::SavedList<T> got = json::read_saved_list<T>(path, 1700000000, read_whole, recover, encode);
  const std::vector<T> rows = got.rows.value_or(std::vector<T>{});
  return {got.damaged, rows.size(), encode(rows)};
}

// One row of the test: a sound file's text and the store's own way to open it, brought to the
// common shape of Opened so that one test body serves every store.
struct Kind {
  const char* name;
  fs::path file;       // in the data folder
  std::string whole;   // a file of two entries
  std::function<Opened(const fs::path& data)> open;
};

// Each file needs two entries, since the test cuts the last one and expects something before it to
// survive. For the settings, the two fields set here play that part.
std::vector<Kind> kinds() {
  TextNoteAnnotation note{"note_1", 1, 8, {0.5f, 0.5f}, {1, 2, 3, 255}, "push mid", {}, {}, std::nullopt};
  ReplayAnnotations notes{"k1", {}, {note, note}};
  // The same note was put in twice, so the second needs an id of its own to be a separate entry.
  notes.notes[1].id = "note_2";
  ReplayBookmarks marks{{"a", ReplayBookmark{"a", 12, {}, true}}, {"b", ReplayBookmark{"b", 30, {}, false}}};
  AppSettings settings;
  settings.launch_extra_args = "-novid";
  settings.deadlock_dir = "/games/Deadlock";
  std::vector<MatchHistoryEntry> history(2);
  history[0].match_id = 1, history[1].match_id = 2;
  std::vector<HeroAsset> heroes(2);
  heroes[0].id = 1, heroes[0].name = "Abrams", heroes[1].id = 2, heroes[1].name = "Bebop";
  std::vector<LocalMatchSnapshot> local(2);
  local[0].match_id = 1, local[0].hero_id = 6, local[1].match_id = 2, local[1].hero_id = 7;
  std::vector<WatchedMatchRecord> watched(2);
  watched[0].match_id = 1, watched[1].match_id = 2;
  const auto encode_history = [](const std::vector<MatchHistoryEntry>& r) { return serialize_match_history_entry(r); };
  const auto encode_heroes = [](const std::vector<HeroAsset>& r) { return serialize_hero_assets(r); };
  return {
      {"notes", fs::path("replays") / "annotations" / "k1.json", render_replay_annotations(notes),
       [](const fs::path& d) {
         const OpenedAnnotations o = open_replay_annotations(d, "k1", 1700000000);
         return Opened{o.damage.has_value(), o.annotations.notes.size(), render_replay_annotations(o.annotations)};
       }},
      {"bookmarks", "replay_bookmarks_v1.json", render_replay_bookmarks(marks),
       [](const fs::path& d) {
         const OpenedBookmarks o = open_replay_bookmarks(d, 1700000000);
         return Opened{o.damage.has_value(), o.bookmarks.size(), render_replay_bookmarks(o.bookmarks)};
       }},
      {"labels", kReplayLabelsFile, replay_labels_text({{"1", "Comeback"}, {"2", "Throw"}}),
       [](const fs::path& d) {
         const OpenedLabels o = open_replay_labels(d, 1700000000);
         return Opened{o.damage.has_value(), o.labels.size(), replay_labels_text(o.labels)};
       }},
      {"settings", "settings.json", write_settings_text(settings),
       [](const fs::path& d) {
         SettingsFileState state;
         const AppSettings s = load_settings(d, &state);
         // Here the number kept is a count of settings, taken from the damage report; without a
         // report it is 0, which would fail the test's demand for at least 1.
         return Opened{state.opened.has_value(), state.damage ? state.damage->kept.size() : 0, write_settings_text(s)};
       }},
      {"history cache", fs::path("players") / "history_v2_5.json", encode_history(history),
       [=](const fs::path& d) {
         // The encoder is captured by copy, because this function object is returned and used
         // after kinds() has ended.
         return saved_list<MatchHistoryEntry>(d / "players" / "history_v2_5.json", &read_match_history,
                                              &recover_match_history, encode_history);
       }},
      {"hero list", "heroes_v2.json", encode_heroes(heroes),
       [=](const fs::path& d) {
         return saved_list<HeroAsset>(d / "heroes_v2.json", &read_hero_assets, &recover_hero_assets, encode_heroes);
       }},
      {"live matches", kLocalMatchesFile, serialize_local_matches(local),
       [](const fs::path& d) {
         std::optional<StoreNotice> notice;
         const auto rows = load_local_matches(d / kLocalMatchesFile, &notice);
         // The loader returns only rows, so the notice it fills in is the sign that it found
         // damage.
         return Opened{notice.has_value(), rows.size(), serialize_local_matches(rows)};
       }},
      {"watched matches", kWatchedMatchesFile, serialize_watched_matches(watched),
       [](const fs::path& d) {
         std::optional<StoreNotice> notice;
         const auto rows = load_watched_matches(d / kWatchedMatchesFile, &notice);
         return Opened{notice.has_value(), rows.size(), serialize_watched_matches(rows)};
       }},
  };
}

TEST(Stores, EveryKindSetsADamagedFileAsideOnceAndWritesBackWhatRead) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    // A fresh folder for each kind, so the copies counted at the end belong to this file alone.
    testkit::TempDir data;
    const fs::path path = data / k.file;
    // Cut inside its last entry, as a write cut by a power loss leaves it.
    const std::string damaged = k.whole.substr(0, k.whole.rfind('"') - 1);
    // The cut drops the last quote, the character before it and all that follows: a text ending in
    // "a": "bc"} would now end in "a": "b, with a string left open.
    testkit::write_file(path, damaged);

    const Opened first = k.open(data.path());
    EXPECT_TRUE(first.damaged);
    // At least one rather than an exact number, as the stores count different things and the cut
    // falls at a different place in each.
    EXPECT_GE(first.kept, 1u);
    EXPECT_EQ(testkit::read_file(path), first.text) << "written back at once";

    // The same folder again, with nothing written in between by the test: what the first open
    // wrote back must read as whole and give the same text.
    const Opened second = k.open(data.path());
    EXPECT_FALSE(second.damaged);
    EXPECT_EQ(second.text, first.text);

    // Looks in the file's own folder, as some kinds live in a subfolder. Comparing with a list of
    // one checks number and content together: a second copy made by the second open would fail it
    // as surely as a changed byte.
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(path.parent_path()))
      if (e.path().filename().string().starts_with(path.filename().string() + ".invalid-"))
        aside.push_back(testkit::read_file(e.path()));
    EXPECT_EQ(aside, std::vector<std::string>{damaged}) << "set aside once, byte for byte";
  }
}

}  // namespace
}  // namespace vv
