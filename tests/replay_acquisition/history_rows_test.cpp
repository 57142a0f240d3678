/*
 * Checks how stored match data becomes what the history and profile lists show. A match's replay
 * state is chosen from the library, the running downloads and the kept errors, in that order.
 * History rows are drawn one at a time from a context that remembers its position; entries still
 * pending locally go to a separate list instead of becoming rows. Profile rows are drawn the same
 * way, with a map iterator as the position. The contexts and inputs hold pointers to maps owned by
 * the test, which must outlive the calls.
 */
#include "src/replays/acquisition/history_match_rows.h"

#include <gtest/gtest.h>

#include "src/replays/acquisition/profile_hero_rows.h"

namespace vv {
namespace {

namespace ra = replay_availability;

// By default the hero may appear in the profile list; turning off `selectable` or turning on
// `disabled` is each enough to keep it out.
HeroAsset hero(uint32_t id, std::string name, bool selectable = true, bool disabled = false) {
  HeroAsset h;
  h.id = id;
  h.name = std::move(name);
  h.player_selectable = selectable;
  h.disabled = disabled;
  return h;
}

// The match id is text here, "100", and is also the key under which the test files the bookmark.
// `clock` is the match clock, which can differ from the position `t` in the replay.
ReplayBookmark bookmark_at(float t, std::optional<float> clock = std::nullopt) {
  return ReplayBookmark{"100", t, {}, std::nullopt, clock};
}

TEST(HistoryMatchRows, ReplayAvailability) {
  // Two files of the same match: the first entry in the library's order gives the path, so
  // "/r/older_100.dem" must not show up.
  std::vector<ReplayLibraryEntry> library(2);
  library[0].match_id = 100;
  library[0].path = "/r/100.dem";
  library[1].match_id = 100;
  library[1].path = "/r/older_100.dem";
  // Match 100 is in the library, in the downloads and among the errors at once, and the local file
  // wins. Match 200 is downloading and has an old error, and the download wins.
  const std::set<uint64_t> downloads = {100, 200};
  const std::map<uint64_t, std::string> errors = {
      {100, "Connection refused"},
      {200, "old error"},
      {300, "Replay #1 isn't available on Valve's server yet (or has expired)."},
      {301, "Replay download stopped after 1404 bytes: no data for 30000 milliseconds"},
      {302, "Could not reach Deadlock API: x"}};
  // The failures of a replay not there yet; a text alone never says so.
  const std::set<uint64_t> not_ready = {300};
  // 512 of 1024 bytes is 50 %. The rest would take about 5 s at 100 B/s, so the words carry no
  // slow-line hint.
  const std::map<uint64_t, DownloadProgress> progress = {{200, DownloadProgress{512, 1024, 100, std::nullopt}}};

  // The mark stands at the match clock the viewer showed: 17.4 s into a broadcast that began at
  // 3:13 of its match is 3:30.
  struct Case {
    // Whether to resume is judged by the replay position, with 3.0 s as the first that counts; the
    // seconds shown come from the match clock when there is one. So 2.0 s at clock 195 gives no
    // resume but 195 s. Fractions are cut (2.9 gives 2), a negative position gives 0, and 1e12
    // stops at UINT32_MAX instead of overflowing.
    float bookmark;
    std::optional<float> clock;
    bool has_resume;
    uint32_t resume_s;
  };
  for (const Case& c : {Case{2.9f, {}, false, 2}, Case{3.0f, {}, true, 3}, Case{-1.0f, {}, false, 0},
                        Case{1e12f, {}, true, UINT32_MAX}, Case{17.4f, 210.1f, true, 210},
                        Case{2.0f, 195.0f, false, 195}}) {
    const std::unordered_map<std::string, ReplayBookmark> bookmarks = {{"100", bookmark_at(c.bookmark, c.clock)}};
    const ReplayAvailabilityInputs in{&library, &downloads, &errors, &bookmarks};
    EXPECT_EQ(classify_replay_availability(100, in), (ReplayAvailability{ra::Local{"/r/100.dem", c.has_resume, c.resume_s}}))
        << c.bookmark;
  }
  // A null bookmark map is allowed and means no resume, with second 0.
  const ReplayAvailabilityInputs in{&library, &downloads, &errors, nullptr, &progress, &not_ready};
  EXPECT_EQ(classify_replay_availability(100, in), (ReplayAvailability{ra::Local{"/r/100.dem", false, 0}}));
  EXPECT_EQ(classify_replay_availability(200, in),
            (ReplayAvailability{ra::Downloading{"50 %", "Downloading match #200's replay: 512 B of 1 KB (50 %) at 100 B/s."}}));
  // A download without a progress entry is still Downloading, with both texts empty.
  EXPECT_EQ(classify_replay_availability(200, ReplayAvailabilityInputs{&library, &downloads, &errors}),
            ReplayAvailability{ra::Downloading{}});
  // Match 300 is Unavailable because its id is in `not_ready`. Matches 301 and 302 have an error
  // text too but stay Downloadable, with the text kept as the reason of the last failure.
  EXPECT_EQ(classify_replay_availability(300, in),
            ReplayAvailability{ra::Unavailable{"Replay #1 isn't available on Valve's server yet (or has expired)."}});
  EXPECT_EQ(classify_replay_availability(301, in),
            ReplayAvailability{ra::Downloadable{"Replay download stopped after 1404 bytes: no data for 30000 milliseconds"}});
  EXPECT_EQ(classify_replay_availability(302, in),
            ReplayAvailability{ra::Downloadable{"Could not reach Deadlock API: x"}});
  EXPECT_EQ(classify_replay_availability(400, in), ReplayAvailability{ra::Downloadable{}});
  // Every input may be missing; the match then counts as one that can be downloaded.
  EXPECT_EQ(classify_replay_availability(400, ReplayAvailabilityInputs{}), ReplayAvailability{ra::Downloadable{}});
}

TEST(HistoryMatchRows, RowTextsItemsAndRosters) {
  // Only hero 7 has a name. Hero 8 has to fall back to "Hero 8", and hero id 0 to the match number
  // as the title.
  const std::map<uint32_t, HeroAsset> heroes = {{7, hero(7, "Dynamo")}};
  ItemAsset boots;
  boots.id = 1;
  boots.name = "Boots";
  boots.item_slot_type = "weapon";
  boots.item_tier = 2;
  boots.cost = 500;
  const std::map<uint32_t, ItemAsset> items = {{1, boots}};
  MatchHistoryEntry e;
  e.match_id = 10;
  e.hero_id = 7;
  e.player_kills = 5;
  e.player_deaths = 0;
  e.player_assists = 3;
  e.net_worth = 23456;
  e.match_duration_s = 605;
  e.player_team = 1;
  e.match_result = 1;
  e.game_mode = 4;
  // The last resort for items. Match 10 has three sources: final items {1, 3}, the extra's {2} and
  // this {9}, and the final items win. Match 11 has neither of the first two, so its row shows
  // item 9.
  e.local_end_items = {9};
  MatchHistoryEntry labs = e;
  labs.match_id = 11;
  labs.hero_id = 8;
  MatchHistoryEntry unnamed = e;
  unnamed.match_id = 12;
  unnamed.hero_id = 0;
  // With no items from any source the row must say that they are not known, which differs from a
  // player who ended with none.
  unnamed.local_end_items.clear();

  MatchRowExtra extra;
  // A label in the extras wins over the game mode: it is trimmed, loses its "game" and is put in
  // capitals, giving "RANKED". Match 11 has the same mode 4 but no extra, so it reads "HERO LABS".
  extra.mode_label = " ranked game ";
  extra.end_items = {2};
  // Eight players, two more than a row shows. The second has hero id 0 and account 101, which is
  // the user's account below, so one chip covers both the missing hero and the user's mark.
  for (uint32_t i = 0; i < 8; ++i) extra.friendly.push_back(MatchRosterPlayer{100 + i, i == 1 ? 0u : 7u, 2, i, "p"});
  const std::map<uint64_t, MatchRowExtra> extras = {{10, extra}};
  const std::map<uint64_t, std::vector<uint32_t>> final_items = {{10, {1, 3}}};

  const std::vector<MatchHistoryEntry> entries = {e, labs, unnamed};
  HistoryRowContext ctx;
  ctx.entries = entries;
  ctx.heroes = &heroes;
  ctx.row_extras = &extras;
  ctx.final_items = &final_items;
  ctx.items = &items;
  ctx.user_account = 101;
  // A fixed text keeps the row free of the real time.
  ctx.age_text = [](uint64_t) { return std::string("5m ago"); };

  // Each call gives the next row and moves the position inside `ctx`, so the checks have to follow
  // the order of `entries`.
  auto row = next_history_row(ctx);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, "Dynamo");
  EXPECT_EQ(row->hero_texture_key, "hero_7");
  EXPECT_EQ(row->mode_label, "RANKED");
  // 23456 is 23.456 thousand, rounded to one decimal.
  EXPECT_EQ(row->net_worth_text, "23.5k");
  EXPECT_EQ(row->duration_text, "10:05");
  EXPECT_EQ(row->age_text, "5m ago");
  // (5 + 3) kills and assists with 0 deaths: the divisor is taken as 1, so the result is 8 and not
  // infinity.
  EXPECT_EQ(row->kda, 8.0f);
  // Won because the player's team, 1, equals the match result, 1.
  EXPECT_TRUE(row->won);
  EXPECT_TRUE(row->items_known);
  // Item 3 is not in the catalogue: it still gets a chip, with a name made from its id, the slot
  // "other", tier 1 and cost 0.
  EXPECT_EQ(row->items, (std::vector<ItemChip>{{"item_1", "Boots", "weapon", 1, 2, 500}, {"item_3", "Item 3", "other", 3, 1, 0}}));
  ASSERT_EQ(row->friendly.size(), 6u);
  EXPECT_EQ(row->friendly[1], (RosterChip{"hero_0", "Hero", "p", 101, 0, true}));
  EXPECT_EQ(row->friendly[0].hero_name, "Dynamo");
  EXPECT_TRUE(row->enemy.empty());

  row = next_history_row(ctx);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, "Hero 8");
  EXPECT_EQ(row->mode_label, "HERO LABS");
  EXPECT_EQ(row->items, (std::vector<ItemChip>{{"item_9", "Item 9", "other", 9, 1, 0}}));

  row = next_history_row(ctx);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, "Match #12");
  EXPECT_FALSE(row->items_known);
  // After the last entry the call keeps no row to give and returns empty, which is how a caller's
  // loop ends.
  EXPECT_FALSE(next_history_row(ctx));
}

// The key joins hero, match id, outcome and age, so it changes whenever one of the shown values
// does. The hero name is trimmed and put in lower case ("  Dynamo " gives "dynamo"); id 0 gives
// "unknown", and an id missing from the map gives "hero 9". Ages are 300 s as 5m, 7200 s as 2h and
// 3 * 86400 s as 3d; under a minute, or with no start time, it is "now".
TEST(HistoryMatchRows, PendingLocalMatchesMakeNoRow) {
  const uint64_t now = 1'000'000;
  struct Case {
    uint32_t hero_id;
    std::optional<bool> won;
    uint64_t start_time;
    const char* key;
    // 1 is a victory, 0 a defeat and 2 an outcome not known yet.
    uint8_t outcome;
  };
  const std::map<uint32_t, HeroAsset> heroes = {{7, hero(7, "  Dynamo ")}};
  for (const Case& c : {Case{0, true, now - 300, "unknown.143414938.victory.5m", 1},
                        Case{7, false, now - 7200, "dynamo.143414938.defeat.2h", 0},
                        Case{7, std::nullopt, now - 59, "dynamo.143414938.pending.now", 2},
                        Case{9, std::nullopt, 0, "hero 9.143414938.pending.now", 2},
                        Case{7, true, now - 3 * 86400, "dynamo.143414938.victory.3d", 1}}) {
    MatchHistoryEntry e;
    e.match_id = 143414938;
    e.hero_id = c.hero_id;
    e.is_local_pending = true;
    e.local_outcome_won = c.won;
    e.start_time = c.start_time;
    std::vector<PendingLocalMatch> pending;
    const std::vector<MatchHistoryEntry> entries = {e};
    HistoryRowContext ctx;
    ctx.entries = entries;
    ctx.heroes = &heroes;
    ctx.now = now;
    ctx.pending = &pending;
    // The single entry is moved to `pending` on the way, so the call reaches the end of the list
    // without a row.
    EXPECT_FALSE(next_history_row(ctx));
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].key, c.key);
    EXPECT_EQ(pending[0].outcome, c.outcome);
  }
}

TEST(HistoryMatchRows, RosterFromSnapshotPlayers) {
  // The third player stays empty and lies beyond the limit of 2 in the first call. The other
  // arguments are the first slot, 6, which counts up per player, and the team, 3. A player without
  // account or hero is kept with zeros.
  std::vector<LocalSnapshotPlayer> players(3);
  players[0].name = "a";
  players[0].account_id = 5;
  players[0].hero_id = 7;
  players[1].name = "b";
  EXPECT_EQ(roster_from_snapshot_players(players, 2, 6, 3),
            (std::vector<MatchRosterPlayer>{{5, 7, 3, 6, "a"}, {0, 0, 3, 7, "b"}}));
  // A limit of 0 gives an empty roster even though there are players.
  EXPECT_TRUE(roster_from_snapshot_players(players, 0, 0, 2).empty());
}

TEST(ProfileHeroRows, SelectableHeroesWithStatistics) {
  std::map<uint32_t, HeroAsset> heroes;
  heroes[1] = hero(1, "A");
  heroes[2] = hero(2, "B", true, true);
  heroes[3] = hero(3, "C", false);
  heroes[4] = hero(4, "D");
  heroes[5] = hero(5, "E");
  LocalProfileSummary profile;
  // Hero 4 has no entry in the statistics map, so its 9 games and 0.75 come from these favourite
  // fields. Hero 1 has neither and is listed with zeros.
  profile.favorite_hero_id = 4;
  profile.favorite_hero_games = 9;
  profile.favorite_hero_winrate = 0.75f;
  profile.hero_stats_by_id[5].games = 3;
  profile.hero_stats_by_id[5].winrate = 66.0f;
  profile.top_3_hero_ids = {5};

  std::vector<ProfileHeroRow> rows;
  // The call moves `pos` past heroes that may not be shown (2 is disabled, 3 not selectable) and
  // past the one it returns, so the loop ends at the end of the map.
  auto pos = heroes.cbegin();
  while (auto row = collect_profile_hero_rows(heroes, profile, pos)) rows.push_back(*row);
  EXPECT_EQ(rows, (std::vector<ProfileHeroRow>{{"A", "hero_1", 1, 0, 0.0f, false},
                                               {"D", "hero_4", 4, 9, 0.75f, false},
                                               {"E", "hero_5", 5, 3, 66.0f, true}}));
  // A statistics entry wins over the favourite's figures.
  profile.favorite_hero_id = 5;
  // Starting at hero 5 gives just that row. The favourite fields still say 9 games, the statistics
  // entry says 3.
  pos = heroes.find(5);
  EXPECT_EQ(collect_profile_hero_rows(heroes, profile, pos)->games, 3u);
}

}  // namespace
}  // namespace vv
