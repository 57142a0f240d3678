/*
 * Feeds hand-built match, profile and hero data to update_history_view_rows and checks the
 * HistoryView it leaves inside HideoutState. A test writes its inputs into the fixture's stores,
 * moves history_revision and calls rebuild(), which returns a reference to that one view, so
 * expectations read the latest build. Changed inputs stay unseen until the revision moves, which
 * is why the case loops bump it before each call. The last test also calls
 * extras_with_waiting_matches directly before checking its effect through a rebuild.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "src/core/text.h"
#include "src/platform/clock.h"
#include "src/replays/acquisition/history_view.h"
#include "src/ui/hideout/history_results.h"
#include "src/ui/replays/replays_state.h"

namespace vv {
namespace {

// The player is on team 0, so a win is match_result 0 and a loss is 1. The start time keeps its
// default; a test about age sets it itself.
MatchHistoryEntry finished(uint64_t match_id, bool won, uint32_t k, uint32_t d, uint32_t a) {
  MatchHistoryEntry e;
  e.match_id = match_id;
  e.player_team = 0;
  e.match_result = won ? 0 : 1;
  e.player_kills = k;
  e.player_deaths = d;
  e.player_assists = a;
  return e;
}

// Carries no result or kill counts: the pending flag alone is what sends the entry to pending_rows
// and keeps it out of form and averages.
MatchHistoryEntry pending(uint64_t match_id) {
  MatchHistoryEntry e;
  e.match_id = match_id;
  e.is_local_pending = true;
  return e;
}

// Selectable by default because the view leaves other heroes out of its list. The disabled flag is
// separate and has to be set afterwards.
HeroAsset hero_asset(uint32_t id, std::string name, bool selectable = true) {
  HeroAsset h;
  h.id = id;
  h.name = std::move(name);
  h.player_selectable = selectable;
  return h;
}

class HistoryViewRows : public ::testing::Test {
 protected:
  // A fresh view must count as out of date at this revision, so the first rebuild() of a test
  // builds without a bump.
  HistoryViewRows() { hideout.history_revision = 1; }
  // The reference points into hideout, so one kept from an earlier call shows the contents of a
  // later rebuild as well.
  const HistoryView& rebuild() {
    update_history_view_rows(hideout, history, catalog, replays, clock);
    return hideout.history_view;
  }
  HideoutState hideout;
  HistoryState history;
  AssetCatalog catalog;
  ReplaysState replays;
  platform::FakeClock clock;
};

TEST_F(HistoryViewRows, RebuildsOnlyWhenTheRevisionMoves) {
  history.profile.recent_matches = {finished(1, true, 1, 1, 1)};
  EXPECT_EQ(rebuild().rows.size(), 1u);
  EXPECT_EQ(hideout.history_view.built_revision, 1u);
  // The list now holds two matches under an unchanged revision, so the view must keep the single
  // row it was built with.
  history.profile.recent_matches.push_back(finished(2, true, 1, 1, 1));
  EXPECT_EQ(rebuild().rows.size(), 1u) << "no bump, no rebuild";
  hideout.history_revision = bump_revision(hideout.history_revision);
  EXPECT_EQ(rebuild().rows.size(), 2u);

  // The largest revision bumps to 1 and still rebuilds.
  hideout.history_revision = std::numeric_limits<uint64_t>::max();
  // Builds the view at the maximum, so the next revision it meets, 1, is smaller than the built
  // one. Any difference has to trigger a rebuild; a "greater than" test would miss this step.
  rebuild();
  history.profile.recent_matches.clear();
  hideout.history_revision = bump_revision(hideout.history_revision);
  EXPECT_EQ(hideout.history_revision, 1u);
  EXPECT_TRUE(rebuild().rows.empty());
  EXPECT_EQ(hideout.history_view.built_revision, 1u);
}

// A new player has no favourite: once the profile says so, the view names the hero the
// showcase stands there instead, as the hero chip and the loading line read it.
TEST_F(HistoryViewRows, WithoutAFavouriteTheFocusHeroIsTheShowcaseHero) {
  // Viscous has the lower id and Abrams the earlier name, so expecting hero 6 below proves that
  // the default goes by name and not by map order.
  catalog.hero_assets = {{2, hero_asset(2, "Viscous")}, {6, hero_asset(6, "Abrams")}};
  EXPECT_FALSE(rebuild().focus_hero_set) << "the profile still to answer";
  // Known with no favourite id set means that the profile has answered and there is none. Before
  // that the view must leave the focus hero unset.
  history.favorite_known = true;
  hideout.history_revision = bump_revision(hideout.history_revision);
  const HistoryView& v = rebuild();
  EXPECT_TRUE(v.focus_hero_set);
  EXPECT_EQ(v.focus_hero_id, 6u);
  EXPECT_EQ(v.focus_hero_name, "Abrams");
  hideout.hideout_hero = 2;
  hideout.history_revision = bump_revision(hideout.history_revision);
  EXPECT_EQ(rebuild().focus_hero_id, 2u) << "a chosen hero wins";
}

// A chosen hero whose model failed while another stands on the stage: the chip names the one on
// the stage (the stage card says why the chosen one is not shown); while it loads, or once it
// stands there, the chosen one.
TEST_F(HistoryViewRows, TheChipNamesTheHeroOnTheStageUntilTheChosenOneStands) {
  catalog.hero_assets = {{6, hero_asset(6, "Abrams")}, {15, hero_asset(15, "Bebop")}};
  history.favorite_known = true;
  hideout.hideout_hero = 15;
  // Hero 15 is asked for and loading while no loaded hero is recorded, so the chip has nobody on
  // the stage to name and falls to the chosen hero.
  hideout.showcase.requested_studio_hero = 15;
  hideout.showcase.studio_hero_loading = true;
  EXPECT_EQ(rebuild().focus_hero_name, "Bebop") << "the first hero, with none standing";
  // Hero 6 now stands on a loaded stage while 15 is still on its way, which moves the chip to 6.
  hideout.showcase.loaded_studio_hero = 6;
  hideout.showcase.showcase_stage_loaded = true;
  hideout.history_revision = bump_revision(hideout.history_revision);
  EXPECT_EQ(rebuild().focus_hero_name, "Abrams") << "while the chosen one's model is made";
  hideout.showcase.studio_hero_loading = false;
  // The load has ended in a failure and hero 6 is still the loaded one, so the chip must stay with
  // it although 15 remains chosen.
  hideout.showcase.studio_hero_error = AssetFailure{};
  hideout.history_revision = bump_revision(hideout.history_revision);
  EXPECT_EQ(rebuild().focus_hero_name, "Abrams");
  EXPECT_EQ(hideout.history_view.focus_hero_id, 6u);
  hideout.showcase.studio_hero_error.reset();
  hideout.showcase.loaded_studio_hero = 15;
  hideout.history_revision = bump_revision(hideout.history_revision);
  EXPECT_EQ(rebuild().focus_hero_name, "Bebop");
}

// Each case replaces the recent list and checks counts, form and averages together. Form covers at
// most 10 matches and the averages at most 20, so the two sample sizes are checked separately.
TEST_F(HistoryViewRows, FormAndAveragesOverTheRecentList) {
  std::vector<MatchHistoryEntry> twenty_five;
  // Wins alternate, so 10 matches in a row hold 5 wins, a rate of 50. Every match is 2/1/4, which
  // gives a KDA of (2 + 4) / 1 = 6.
  for (uint64_t i = 0; i < 25; ++i) twenty_five.push_back(finished(100 + i, i % 2 == 0, 2, 1, 4));
  struct Case {
    const char* name;
    std::vector<MatchHistoryEntry> recent;
    size_t rows, pending_rows, form;
    uint64_t wins, samples;
    float winrate, kda, avg_kills, avg_deaths;
  };
  // For the repeated match the first entry stays: 3/2/1 and 1/2/1 sum to 4 kills, 4 deaths and 2
  // assists, so KDA is 6 / 4 = 1.5. With no deaths the divisor is 1: (4 + 4) / 1 = 8. KDA comes
  // from the sums; averaging the two matches' own ratios, 7 and 1, would give 4.
  const std::vector<Case> cases = {
      {"empty", {}, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
      {"25 finished", twenty_five, 25, 0, 10, 5, 20, 50.0f, 6.0f, 2.0f, 1.0f},
      {"a repeated match counts once",
       {finished(1, true, 3, 2, 1), finished(1, false, 9, 9, 9), finished(2, false, 1, 2, 1)},
       2, 0, 2, 1, 2, 50.0f, 1.5f, 2.0f, 2.0f},
      {"only pending", {pending(1), pending(2)}, 0, 2, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
      {"deaths summing to 0", {finished(1, true, 3, 0, 4), finished(2, true, 1, 0, 0)}, 2, 0, 2, 2, 2, 100.0f, 8.0f,
       2.0f, 0.0f},
      {"pending rows are skipped in form and averages", {pending(9), finished(1, false, 2, 2, 2)}, 1, 1, 1, 0, 1, 0.0f,
       2.0f, 2.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history.profile.recent_matches = c.recent;
    // The fixture is shared by all cases, so without this bump a case would be checked against the
    // view of the one before it.
    hideout.history_revision = bump_revision(hideout.history_revision);
    const HistoryView& v = rebuild();
    EXPECT_EQ(v.rows.size(), c.rows);
    EXPECT_EQ(v.pending_rows.size(), c.pending_rows);
    EXPECT_EQ(v.recent_form.size(), c.form);
    EXPECT_EQ(v.form_wins, c.wins);
    EXPECT_EQ(v.form_losses, c.form - c.wins);
    EXPECT_EQ(v.kda_sample_count, c.samples);
    EXPECT_FLOAT_EQ(v.form_winrate, c.winrate);
    EXPECT_FLOAT_EQ(v.recent_kda, c.kda);
    EXPECT_FLOAT_EQ(v.avg_kills, c.avg_kills);
    EXPECT_FLOAT_EQ(v.avg_deaths, c.avg_deaths);
  }
}

// Checks where the focus hero's name, games and featured flag come from. favorite_known stays
// unset throughout, which is why the last case has no focus hero instead of the first one by name.
TEST_F(HistoryViewRows, FocusHero) {
  struct Case {
    const char* name;
    std::optional<uint32_t> hideout;
    std::optional<uint32_t> favorite;
    std::vector<uint32_t> top3;
    bool set;
    std::string shown;
    uint32_t games;
    bool featured;
  };
  // Hero 7 is in neither the catalogue nor the statistics, so its name is made from the id and its
  // games are 0. A chosen hero is featured only through the top three, while a favourite is
  // featured with that list empty. Without a focus hero the profile's name and games still come
  // through, so a reader has to check focus_hero_set first.
  const std::vector<Case> cases = {
      {"hideout hero 7 unknown", 7, 2, {}, true, "Hero 7", 0, false},
      {"hideout hero 7 in the top three", 7, 2, {7}, true, "Hero 7", 0, true},
      {"hideout hero with statistics", 3, 2, {}, true, "Three", 30, false},
      {"favourite asset without a name: the profile's name", std::nullopt, 4, {}, true, "Fav", 12, true},
      {"favourite with an asset", std::nullopt, 2, {}, true, "Two", 12, true},
      {"no focus hero", std::nullopt, std::nullopt, {}, false, "Fav", 12, false},
  };
  catalog.hero_assets = {{2, hero_asset(2, "Two")}, {3, hero_asset(3, "Three")}, {4, hero_asset(4, "")}};
  // The second value is the games count, 30, which the case for hero 3 expects in place of the
  // favourite's 12.
  history.profile.hero_stats_by_id[3] = HeroProfileStat{3, 30, 15, 0.5f, 2.0f};
  history.profile.favorite_hero_name = "Fav";
  history.profile.favorite_hero_games = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hideout.hideout_hero = c.hideout;
    history.profile.favorite_hero_id = c.favorite;
    history.profile.top_3_hero_ids = c.top3;
    hideout.history_revision = bump_revision(hideout.history_revision);
    const HistoryView& v = rebuild();
    EXPECT_EQ(v.focus_hero_set != 0, c.set);
    EXPECT_EQ(v.focus_hero_name, c.shown);
    EXPECT_EQ(v.focus_hero_games, c.games);
    EXPECT_EQ(v.focus_hero_featured, c.featured);
    if (c.hideout) {
      EXPECT_EQ(v.focus_hero_id, *c.hideout);
    }
  }
}

// Folded names sort as "al" (4), "alpha" (2), "beta" (1), "beta" (3), and the equal pair keeps the
// map's id order. Heroes 5 and 6 drop out, one for not being selectable and the other for being
// disabled.
TEST_F(HistoryViewRows, HeroListByFoldedNameInMapOrderForEqualNames) {
  catalog.hero_assets = {{1, hero_asset(1, "beta")},  {2, hero_asset(2, "Alpha")}, {3, hero_asset(3, "BETA")}, {4, hero_asset(4, "Al")},
                   {5, hero_asset(5, "Hidden", false)}, {6, hero_asset(6, "Charlie")}};
  catalog.hero_assets[6].disabled = true;
  history.profile.hero_stats_by_id[2] = HeroProfileStat{2, 5, 3, 0.6f, 1.0f};
  history.profile.top_3_hero_ids = {3};
  const HistoryView& v = rebuild();
  std::vector<uint32_t> order;
  for (const auto& h : v.hero_list) order.push_back(h.hero_id);
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 2, 1, 3}));
  // Indexes follow the sorted order, not the ids: position 1 is hero 2 with its 5 games, and
  // position 3 is hero 3 from the top three.
  EXPECT_EQ(v.hero_list[1].games, 5u);
  EXPECT_TRUE(v.hero_list[3].is_top3);
  EXPECT_EQ(v.hero_list[0].texture_key, "hero_4");
}

TEST_F(HistoryViewRows, RowsUseTheStoresAndTheProfileCopies) {
  history.profile.account_id = 7;
  history.profile.rank_name = "Oracle III";
  history.profile.rank_color = "#123456";
  history.profile.rank_tier = 8;
  history.profile.rank_subrank = 3;
  history.profile.total_games = 400;
  // Loading and an error are set together to show that both are copied and neither hides the
  // other.
  history.profile.loading = true;
  history.profile.error = "slow";
  MatchHistoryEntry e = finished(1, true, 1, 1, 1);
  // Measured from the fake clock, 7200 seconds back is exactly two hours, so the expected text
  // does not depend on when the test runs.
  e.start_time = clock.unix_seconds() - 7200;
  history.profile.recent_matches = {e};
  // Items and downloads are looked up by match id in their own stores; the history entry itself
  // carries neither.
  hideout.match_items[1] = {5};
  replays.view.downloads_in_progress = {1};
  const HistoryView& v = rebuild();
  ASSERT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(v.rows[0].age_text, "2h ago");
  ASSERT_EQ(v.rows[0].items.size(), 1u);
  EXPECT_EQ(v.rows[0].items[0].item_id, 5u);
  EXPECT_TRUE(std::holds_alternative<replay_availability::Downloading>(v.rows[0].availability));
  EXPECT_EQ(v.rank_name, "Oracle III");
  EXPECT_EQ(v.rank_color, "#123456");
  EXPECT_EQ(v.rank_tier, 8u);
  EXPECT_EQ(v.rank_subrank, 3u);
  EXPECT_EQ(v.total_games, 400u);
  EXPECT_TRUE(v.loading);
  EXPECT_EQ(v.error, "slow");
}

TEST_F(HistoryViewRows, WaitingMatchExtrasFromLocalSnapshots) {
  // Names and account ids count up from first_account, so a check can tell which snapshot player
  // landed in which slot.
  auto players = [](size_t n, uint32_t first_account) {
    std::vector<LocalSnapshotPlayer> out(n);
    for (size_t i = 0; i < n; ++i) {
      out[i].name = "p" + std::to_string(first_account + i);
      out[i].account_id = static_cast<uint32_t>(first_account + i);
    }
    return out;
  };
  LocalMatchSnapshot empty;
  empty.match_id = 1;
  LocalMatchSnapshot known;
  known.match_id = 2;
  known.friendly = players(1, 10);
  LocalMatchSnapshot full;
  full.match_id = 3;
  full.friendly = players(8, 20);
  full.enemy = players(2, 40);
  std::map<uint64_t, MatchRowExtra> extras;
  extras[2].mode_label = "RANKED";

  // Match 1 has no players and gets no extra, match 2 keeps the extra it already had, and match 3
  // gets a new one from its snapshot.
  const auto out = extras_with_waiting_matches(extras, {empty, known, full});
  EXPECT_FALSE(out.contains(1));
  EXPECT_EQ(out.at(2), extras.at(2));
  const MatchRowExtra& made = out.at(3);
  EXPECT_EQ(made.mode_label, "WAITING MATCH");
  EXPECT_TRUE(made.end_items.empty());
  // Eight friendly players are cut to six, in snapshot order, and the slot numbers count from 0.
  ASSERT_EQ(made.friendly.size(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(made.friendly[i].player_slot, i);
    EXPECT_EQ(made.friendly[i].team, 0);
    EXPECT_EQ(made.friendly[i].account_id, 20 + i);
  }
  ASSERT_EQ(made.enemy.size(), 2u);
  EXPECT_EQ(made.enemy[1].team, 1);
  EXPECT_EQ(made.enemy[1].persona_name, "p41");

  // The rebuild reads them from the local store: a finished row of match 3 shows the rosters.
  history.local_matches = {full};
  history.profile.recent_matches = {finished(3, true, 1, 1, 1)};
  const HistoryView& v = rebuild();
  ASSERT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(v.rows[0].mode_label, "WAITING MATCH");
  EXPECT_EQ(v.rows[0].friendly.size(), 6u);
  EXPECT_TRUE(hideout.match_row_extras.empty()) << "the store's extras are never changed";
}

}  // namespace
}  // namespace vv
