/*
 * Checks how the local and watched match lists are read, written, merged and trimmed, on real
 * files in temporary folders. Most tests build rows with the small helpers, pass them through a
 * save, load or upsert, and compare ids, whole records or the exact bytes of the file. Loading a
 * local list may drop rows and then rewrites the file, whereas loading a watched list leaves a
 * readable file as it was. In both stores a file that cannot be read is moved aside under a new
 * name rather than overwritten.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "src/history/local_match_store.h"
#include "src/history/watched_matches.h"
#include "src/core/atomic_file.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

using testkit::write_file;
using testkit::read_file;
using testkit::TempDir;

LocalSnapshotPlayer player(std::string name, std::optional<uint32_t> account = std::nullopt, bool me = false) {
  LocalSnapshotPlayer p;
  p.name = std::move(name);
  p.account_id = account;
  p.is_me = me;
  return p;
}

// These players have no account id, so roster comparison can only go by their names.
std::vector<LocalSnapshotPlayer> named(std::initializer_list<const char*> names) {
  std::vector<LocalSnapshotPlayer> out;
  for (const char* n : names) out.push_back(player(n));
  return out;
}

// The arguments are independent and nothing is derived from them: row(2, 3, 900, 2000, 1100) is
// match 2 with hero 3, running 900 seconds from 1100 to 2000. Leaving out the start gives 0.
LocalMatchSnapshot row(uint64_t id, uint32_t hero, uint32_t duration, uint64_t ended, uint64_t start = 0) {
  LocalMatchSnapshot r;
  r.match_id = id;
  r.hero_id = hero;
  r.duration_s = duration;
  r.ended_at = ended;
  r.start_time = start;
  return r;
}

// Keeps the order of the rows, so comparing the result also checks how the list is sorted.
std::vector<uint64_t> ids(const std::vector<LocalMatchSnapshot>& rows) {
  std::vector<uint64_t> out;
  for (const auto& r : rows) out.push_back(r.match_id);
  return out;
}

std::vector<std::string> names(const std::vector<LocalSnapshotPlayer>& side) {
  std::vector<std::string> out;
  for (const auto& p : side) out.push_back(p.name);
  return out;
}

// One row with every required key; `extra` goes into the row, `player_extra` into its one player.
std::string file_with(std::string_view extra = "", std::string_view player_extra = R"("is_me":false)") {
  // `extra` follows a closing bracket and must begin with a comma, while `player_extra` follows a
  // comma and must not. Passing `player_extra` replaces the default "is_me" key, so a text that
  // should stay readable has to bring that key itself.
  return std::string(R"({"matches":[{"match_id":5,"account_id":0,"hero_id":1,"hero_level":2,"start_time":10,)") +
         R"("ended_at":20,"duration_s":10,"kills":1,"deaths":2,"assists":3,"net_worth":4,"enemy":[],)" +
         R"("friendly":[{"name":"A","hero_name":"H","level":1,"kills":0,"deaths":0,"assists":0,"souls_value":0,)" +
         R"("objective_damage":0,)" + std::string(player_extra) + "}]" + std::string(extra) + "}]}";
}

TEST(LocalStore, ReaderTable) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  };
  // Missing and null are different things to the reader: end_items and is_active_live may be left
  // out but not be null, while pending_status, last_checked_at and friendly_won may be null. One
  // bad row or player makes the whole text unreadable, not just that entry.
  const Case cases[] = {
      {"every required key", file_with(), true},
      {"optional keys null", file_with(R"(,"pending_status":null,"last_checked_at":null,"friendly_won":null)"), true},
      {"unknown keys ignored", file_with(R"(,"future":[1,2])"), true},
      {"other top-level keys ignored", R"({"v":1,"matches":[]})", true},
      {"row without net_worth", R"({"matches":[{"match_id":5,"account_id":0,"hero_id":1,"hero_level":2,"start_time":10,"ended_at":20,"duration_s":10,"kills":1,"deaths":2,"assists":3,"friendly":[],"enemy":[]}]})", false},
      {"player end_items null", file_with("", R"("is_me":false,"end_items":null)"), false},
      {"player without is_me", file_with("", R"("end_items":[1])"), false},
      {"repeated key in a row", file_with(R"(,"kills":1)"), false},
      {"null where not allowed", file_with(R"(,"is_active_live":null)"), false},
      {"negative number", file_with("", R"("is_me":false,"level":-1)"), false},
      {"missing matches", R"({"rows":[]})", false},
      {"matches twice", R"({"matches":[],"matches":[]})", false},
      {"trailing text", R"({"matches":[]} x)", false},
      {"not an object", "[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_local_matches_store(c.text).has_value(), c.readable);
  }
  // A missing end_items reads as an empty list.
  auto store = read_local_matches_store(file_with());
  // An ASSERT, because the next line looks inside the store and must not run when there is none.
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->matches[0].friendly[0].end_items.empty());
}

TEST(LocalStore, GoldenFile) {
  TempDir tmp;
  const auto path = tmp.path() / kLocalMatchesFile;
  ASSERT_TRUE(save_local_matches({}, path));
  // The empty list stays on one line, and the file ends at the brace without a newline.
  EXPECT_EQ(read_file(path), "{\n  \"matches\": []\n}");

  LocalMatchSnapshot r = row(9, 3, 60, 100, 40);
  r.account_id = 7;
  r.friendly = {player("Zoë \"Z\"", 7, true)};
  r.friendly[0].end_items = {11, 12};
  r.pending_status = "Match ended — polling Valve API…";
  r.friendly_won = true;
  ASSERT_TRUE(save_local_matches(std::vector{r}, path));
  // Compared byte for byte, so key order, the two-space indent and the null written for each unset
  // optional are all part of the format. Quotes in a name are escaped, but letters such as ë and
  // the long dash are written as they are.
  const std::string expected = R"({
  "matches": [
    {
      "match_id": 9,
      "account_id": 7,
      "hero_id": 3,
      "hero_level": 0,
      "start_time": 40,
      "ended_at": 100,
      "duration_s": 60,
      "kills": 0,
      "deaths": 0,
      "assists": 0,
      "net_worth": 0,
      "friendly": [
        {
          "account_id": 7,
          "steam_id_64": null,
          "name": "Zoë \"Z\"",
          "hero_id": null,
          "hero_name": "",
          "level": 0,
          "kills": 0,
          "deaths": 0,
          "assists": 0,
          "souls_value": 0,
          "objective_damage": 0,
          "end_items": [
            11,
            12
          ],
          "is_me": true
        }
      ],
      "enemy": [],
      "pending_status": "Match ended — polling Valve API…",
      "last_checked_at": null,
      "is_active_live": false,
      "friendly_won": true
    }
  ]
})";
  EXPECT_EQ(read_file(path), expected);
  // The row also survives the cleaning done on load: it has a hero, a duration and a player, and
  // it is not live, so its label is left alone.
  EXPECT_EQ(load_local_matches(path), std::vector{r});
}

TEST(LocalStore, LoadCleansRelabelsAndRewritesOnlyWhenRowsDrop) {
  TempDir tmp;
  const auto path = tmp.path() / kLocalMatchesFile;
  // A live row keeps its place in the file until the next save.
  LocalMatchSnapshot live = row(1, 2, 30, 50);
  live.is_active_live = true;
  LocalMatchSnapshot labelled = row(2, 2, 30, 40);
  labelled.is_active_live = true;
  labelled.pending_status = "";
  ASSERT_TRUE(save_local_matches(std::vector{live, labelled}, path));
  const std::string before = read_file(path);
  auto rows = load_local_matches(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].is_active_live);
  // Loading clears the live flag and gives a formerly live row the waiting label, but only when it
  // has no label. The second row's empty string counts as a label and stays.
  EXPECT_EQ(rows[0].pending_status, kWaitingOnApiLabel);
  EXPECT_EQ(rows[1].pending_status, "");
  // Both rows were kept, so the changed flag and label exist in memory only and the file still
  // holds the old values.
  EXPECT_EQ(read_file(path), before);

  // 60 rows: the 50 latest stay and the file is rewritten with them.
  std::vector<LocalMatchSnapshot> many;
  // Match 100 + i ended at 1000 + i, written oldest first. Keeping the 50 latest drops matches 100
  // to 109 and turns the order round, so 159 comes first and 110 last.
  for (uint64_t i = 0; i < 60; ++i) many.push_back(row(100 + i, 1, 10, 1000 + i));
  write_file(path, serialize_local_matches(many));
  rows = load_local_matches(path);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front().match_id, 159u);
  EXPECT_EQ(rows.back().match_id, 110u);
  EXPECT_EQ(read_file(path), serialize_local_matches(rows));

  // An empty row goes even with a label.
  LocalMatchSnapshot empty = row(3, 0, 0, 10);
  empty.pending_status = "x";
  write_file(path, serialize_local_matches(std::vector{empty}));
  EXPECT_TRUE(load_local_matches(path).empty());
  // Dropping the last row still leaves a valid store with an empty list, unlike an unreadable
  // file, which is moved away with nothing put in its place.
  EXPECT_EQ(read_file(path), "{\n  \"matches\": []\n}");
}

TEST(LocalStore, UnreadableFileIsKeptAsideWhenRead) {
  TempDir tmp;
  const auto path = tmp.path() / kLocalMatchesFile;
  // Well-formed JSON that lacks only net_worth, so it is the reader's own rules that refuse it.
  const std::string bad = R"({"matches":[{"match_id":5,"account_id":0,"hero_id":1,"hero_level":2,"start_time":10,"ended_at":20,"duration_s":10,"kills":1,"deaths":2,"assists":3,"friendly":[],"enemy":[]}]})";
  write_file(path, bad);
  EXPECT_TRUE(load_local_matches(path).empty());
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing of it read: set aside, nothing in its place

  ASSERT_TRUE(save_local_matches(std::vector{row(8, 1, 10, 5)}, path));
  std::vector<std::filesystem::path> aside;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
    if (e.path().filename().string().starts_with("local_matches_v1.json.invalid-")) aside.push_back(e.path());
  // The load above already moved the bad file, so the save finds nothing in its way and adds no
  // second copy.
  ASSERT_EQ(aside.size(), 1u);
  const std::string suffix = aside[0].filename().string().substr(std::string("local_matches_v1.json.invalid-").size());
  // Needed beside the digit check, since find_first_not_of also returns npos for an empty string.
  EXPECT_FALSE(suffix.empty());
  EXPECT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(read_file(aside[0]), bad);
  EXPECT_EQ(ids(load_local_matches(path)), std::vector<uint64_t>{8});

  // Our own file is replaced without another copy.
  ASSERT_TRUE(save_local_matches({}, path));
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.path())) ++files;
  // One is the store and the other the copy set aside earlier; a third would mean that a readable
  // file had been copied too.
  EXPECT_EQ(files, 2u);

  // When the bad file cannot be moved, it is left alone and nothing is written.
  const auto locked = tmp.path() / "locked";
  std::filesystem::create_directories(locked);
  write_file(locked / kLocalMatchesFile, "{");
  // Without write permission on the folder no entry in it can be renamed or created, although the
  // file can still be read.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const Status saved = save_local_matches(std::vector{row(8, 1, 10, 5)}, locked / kLocalMatchesFile);
  // Restored before any check, so that the file can be examined and the temporary folder removed
  // whatever the outcome.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  // Root is not held back by permission bits, so the save may succeed there and nothing can be
  // expected of it.
  if (::geteuid() != 0) {
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_file(locked / kLocalMatchesFile), "{");
  }
}

TEST(LocalStore, CleaningAndUpsertTable) {
  const auto five = named({"a", "b", "c", "d", "e"});
  auto with_players = [](LocalMatchSnapshot r, std::vector<LocalSnapshotPlayer> f,
                         std::vector<LocalSnapshotPlayer> e = {}) {
    r.friendly = std::move(f);
    r.enemy = std::move(e);
    return r;
  };
  struct Case {
    const char* name;
    std::vector<LocalMatchSnapshot> stored;
    LocalMatchSnapshot added;
    std::vector<uint64_t> expected;
  };
  // A pending row has hero 0 and duration 0, and it gives way to the finished row when five names
  // are shared: match 3, seen at 2010, folds into match 2, which ended at 2000. Matches 4 (400 to
  // 1000) and 5 (500 to 1100) overlap, so the larger id stays. Where two rows remain, the later
  // end comes first, hence {3, 2} and {5, 4}. In the placeholder case only "e" is a real name, far
  // short of five.
  const Case cases[] = {
      {"same match id: the longer duration stays", {row(1, 2, 100, 50)}, row(1, 2, 200, 40), {1}},
      {"pending row and finished row sharing 5 names: the finished one",
       {with_players(row(2, 3, 900, 2000, 1100), five)}, with_players(row(3, 0, 0, 2010), five), {2}},
      {"sharing only 4 names both stay",
       {with_players(row(2, 3, 900, 2000, 1100), named({"a", "b", "c", "d", "x"}))},
       with_players(row(3, 0, 0, 2010), five), {3, 2}},
      {"names in other case and blanks count as shared",
       {with_players(row(2, 3, 900, 2000, 1100), named({" A", "B ", "c", "D", "e"}))},
       with_players(row(3, 0, 0, 2010), five), {2}},
      {"two finished rows of the same hero overlapping in time: the larger match id",
       {with_players(row(4, 5, 600, 1000, 400), five)}, with_players(row(5, 5, 600, 1100, 500), five), {5}},
      {"other owners never merge by roster",
       {[&] { auto r = with_players(row(4, 5, 600, 1000, 400), five); r.account_id = 1; return r; }()},
       [&] { auto r = with_players(row(5, 5, 600, 1100, 500), five); r.account_id = 2; return r; }(), {5, 4}},
      {"placeholder names are not shared",
       {with_players(row(2, 3, 900, 2000, 1100), named({"...", "unknown", "Unknown", "", "e"}))},
       with_players(row(3, 0, 0, 2010), named({"...", "unknown", "Unknown", "", "e"})), {3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const and the upsert changes the list in place, so it works on a copy.
    auto rows = c.stored;
    upsert_local_match(rows, c.added);
    EXPECT_EQ(ids(rows), c.expected);
  }

  // Roster cleaning: 7 friendly keep 6; a player on both sides stays friendly; name keys
  // ignore case and blanks; account 0 is keyed by name.
  LocalMatchSnapshot r = row(9, 1, 10, 10);
  r.friendly = named({"p1", "p2", "p3", "p4", "p5", "p6", "p7"});
  // "P1 " has the same key as the friendly p1 and goes. q and r share account 42, so the first one
  // stays. s and S both count as having no account, share the key "s", and again the first stays,
  // which leaves q and s.
  r.enemy = {player("P1 "), player("q", 42), player("r", 42), player("s", 0), player("S")};
  std::vector<LocalMatchSnapshot> rows;
  // The list is empty, so this shows that rosters are cleaned on a plain insert too, not only on a
  // merge.
  upsert_local_match(rows, r);
  EXPECT_EQ(names(rows[0].friendly), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p6"}));
  EXPECT_EQ(names(rows[0].enemy), (std::vector<std::string>{"q", "s"}));
}

TEST(LocalStore, UpsertMergesIntoTheStoredRow) {
  LocalMatchSnapshot old = row(1, 4, 1800, 5000, 3200);
  old.account_id = 3;
  old.kills = 9;
  old.net_worth = 30000;
  old.friendly = named({"a", "b"});
  old.enemy = named({"c"});
  old.pending_status = "Checking Valve API (#1)…";
  old.last_checked_at = 4000;
  old.friendly_won = false;

  // An empty snapshot without hero takes the stored rosters, times and stats.
  LocalMatchSnapshot bare = row(1, 0, 0, 9999);
  bare.account_id = 0;
  bare.is_active_live = true;
  std::vector rows{old};
  upsert_local_match(rows, bare);
  ASSERT_EQ(rows.size(), 1u);
  // Only the owner and the live flag come from the new snapshot. Even its later end, 9999, is
  // ignored in favour of the stored 5000.
  LocalMatchSnapshot want = old;
  want.account_id = 0;
  want.is_active_live = true;
  EXPECT_EQ(rows[0], want);

  // With a hero it keeps its own stats but the stored rosters; a null label never clears one.
  LocalMatchSnapshot hero = row(1, 6, 0, 7000);
  // Starts again from the stored row, so this case does not build on the merge before it.
  rows = {old};
  upsert_local_match(rows, hero);
  EXPECT_EQ(rows[0].hero_id, 6u);
  EXPECT_EQ(rows[0].ended_at, 7000u);
  // The snapshot's own 0 replaces the stored 9: once it has a hero its stats are taken as they
  // are, zeros included.
  EXPECT_EQ(rows[0].kills, 0u);
  EXPECT_EQ(names(rows[0].friendly), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rows[0].pending_status, old.pending_status);
  EXPECT_EQ(rows[0].last_checked_at, old.last_checked_at);
  EXPECT_EQ(rows[0].friendly_won, old.friendly_won);

  // A snapshot with its own players and label keeps them.
  LocalMatchSnapshot own = row(1, 6, 100, 7000);
  own.friendly = named({"z"});
  own.pending_status = "";
  rows = {old};
  upsert_local_match(rows, own);
  EXPECT_EQ(names(rows[0].friendly), std::vector<std::string>{"z"});
  // The rosters are taken as a pair. One friendly player is enough for the snapshot to keep both
  // its sides, so the stored enemy "c" is not brought back.
  EXPECT_TRUE(rows[0].enemy.empty());
  // An empty label is a value and replaces the stored one; only a null label leaves it in place.
  EXPECT_EQ(rows[0].pending_status, "");
}

TEST(LocalStore, RemoveAndHistoryPruning) {
  // Match 1 is listed twice, and one call has to remove both rows.
  std::vector rows{row(1, 1, 10, 30), row(2, 1, 10, 20), row(1, 1, 10, 10)};
  EXPECT_TRUE(remove_local_match(rows, 1));
  EXPECT_EQ(ids(rows), std::vector<uint64_t>{2});
  EXPECT_FALSE(remove_local_match(rows, 77));

  LocalMatchSnapshot mine = row(5, 1, 10, 10);
  mine.account_id = 9;
  LocalMatchSnapshot listed = row(5, 1, 10, 10);
  listed.account_id = 8;
  listed.enemy = {player("x", 9)};
  LocalMatchSnapshot other = row(5, 1, 10, 10);
  other.account_id = 8;
  const LocalMatchSnapshot anyone = row(5, 1, 10, 10);
  const std::unordered_set<uint64_t> history{5};
  struct Case {
    uint32_t account;
    const LocalMatchSnapshot* r;
    const std::unordered_set<uint64_t>* set;
    bool keep;
  };
  const std::unordered_set<uint64_t> none;
  // True means the row is kept. For account 9 a match in the history drops the row it owns, the
  // row that lists it as a player, and the row with no owner set, but not another owner's row.
  // Account 0 drops even that one, and an empty history drops nothing.
  const Case cases[] = {{9, &mine, &history, false},  {9, &listed, &history, false}, {9, &other, &history, true},
                        {9, &anyone, &history, false}, {0, &other, &history, false}, {9, &mine, &none, true}};
  // c.set points to a single set, so c.set[0] is that set.
  for (const auto& c : cases) EXPECT_EQ(local_row_not_in_history(c.account, c.set[0], *c.r), c.keep);
}

TEST(WatchedStoreLoad, ReaderTableOrderAndCap) {
  TempDir tmp;
  const auto path = tmp.path() / kWatchedMatchesFile;
  struct Case {
    const char* name;
    std::string text;
    size_t count;
  };
  // A count of 0 means that the whole file was refused. The value 256 is one more than an 8-bit
  // number can hold.
  const Case cases[] = {
      {"three keys only", R"({"matches":[{"match_id":1,"added_at":2,"start_time":3}]})", 1},
      {"without added_at", R"({"matches":[{"match_id":1,"start_time":3}]})", 0},
      {"winning_team 256", R"({"matches":[{"match_id":1,"added_at":2,"start_time":3,"winning_team":256}]})", 0},
      {"player without is_me",
       R"({"matches":[{"match_id":1,"added_at":2,"start_time":3,"enemy":[{"name":"a","hero_name":"","level":0,"kills":0,"deaths":0,"assists":0,"souls_value":0,"objective_damage":0}]}]})",
       0},
      {"not JSON", "{", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.text);
    EXPECT_EQ(load_watched_matches(path).size(), c.count);
  }
  // The loop left the last, broken text behind, so the readable one is written again.
  write_file(path, cases[0].text);
  WatchedMatchRecord defaults;
  defaults.match_id = 1;
  defaults.added_at = 2;
  defaults.start_time = 3;
  // Compares whole records, so each key left out of the file has to load as the default of its
  // field.
  EXPECT_EQ(load_watched_matches(path), std::vector{defaults});

  // 70 records load as the 50 newest (equal times in file order); the file keeps all 70.
  std::vector<WatchedMatchRecord> many;
  for (uint64_t i = 0; i < 70; ++i) {
    WatchedMatchRecord r;
    r.match_id = i;
    // Integer division gives neighbours the same time: 68 and 69 both get 34. Newest first with
    // ties in file order begins 68, 69, and 50 records are 25 such pairs, from time 34 down to 10,
    // so the last one is 21.
    r.added_at = i / 2;
    many.push_back(r);
  }
  const std::string text = serialize_watched_matches(many);
  write_file(path, text);
  auto list = load_watched_matches(path);
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list[0].match_id, 68u);
  EXPECT_EQ(list[1].match_id, 69u);
  EXPECT_EQ(list.back().match_id, 21u);
  // Unlike the local list, the cut to 50 happens in memory only.
  EXPECT_EQ(read_file(path), text);

  // A file this program cannot read is kept aside before the next save.
  write_file(path, "{");
  ASSERT_TRUE(save_watched_matches({}, path));
  bool aside = false;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
    aside = aside || (e.path().filename().string().starts_with("watched_matches_v1.json.invalid-") && read_file(e.path()) == "{");
  EXPECT_TRUE(aside);
}

// Each history store: a write that fails at its last step, a bad file that cannot be kept aside,
// or a folder that is a file is reported as "Failed saving {what}: {error}"; the previous file
// stays whole.
TEST(LocalStore, AFailedSaveIsReportedAndKeepsThePreviousFile) {
  struct Save {
    const char* what;
    // `first` picks the content: one record, or an empty list. The second save therefore differs
    // from the first, and had it gone through, the file would show it.
    std::function<Status(const std::filesystem::path&, bool first)> save;
  } saves[] = {
      {"local matches",
       [](const std::filesystem::path& p, bool first) {
         return save_local_matches(first ? std::vector{row(8, 1, 10, 5)} : std::vector<LocalMatchSnapshot>{}, p);
       }},
      {"watched matches",
       [](const std::filesystem::path& p, bool first) {
         WatchedMatchRecord r;
         r.match_id = 7;
         return save_watched_matches(first ? std::vector{r} : std::vector<WatchedMatchRecord>{}, p);
       }},
  };
  for (const Save& s : saves) {
    SCOPED_TRACE(s.what);
    const std::string prefix = std::string("Failed saving ") + s.what + ": ";
    TempDir tmp;
    const auto path = tmp.path() / "store.json";
    ASSERT_TRUE(s.save(path, true));
    const std::string before = read_file(path);

    set_atomic_write_hook_for_tests([](const std::filesystem::path&) -> Status { return fail("No space left on device"); });
    const Status full = s.save(path, false);
    // Taken off before the checks, because a failed ASSERT leaves the test at once and the hook
    // would go on failing the writes of later tests.
    set_atomic_write_hook_for_tests(nullptr);
    ASSERT_FALSE(full);
    EXPECT_TRUE(full.error().starts_with(prefix)) << full.error();
    EXPECT_TRUE(full.error().ends_with("No space left on device")) << full.error();
    EXPECT_EQ(read_file(path), before);

    write_file(tmp.path() / "blocked", "a file");
    // "blocked" is a plain file used as if it were a folder, so no store can be created below it.
    const Status blocked = s.save(tmp.path() / "blocked" / "store.json", false);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with(prefix)) << blocked.error();
    // The file standing in the way must not be replaced by a folder.
    EXPECT_EQ(read_file(tmp.path() / "blocked"), "a file");
  }
}

}  // namespace
}  // namespace vv
