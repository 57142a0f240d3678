// The roster card's and the scoreboard row's layout steps: where a long name is cut and that
// the parts stay inside the card, measured in a headless frame.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "src/api/api_errors.h"
#include "src/api/roster_profiles.h"
#include "src/ui/live_match/player_detail.h"
#include "src/ui/live_match/rank_column.h"
#include "src/ui/live_match/roster_card.h"
#include "src/ui/live_match/scoreboard_cells.h"
#include "src/ui/live_match/stats_line.h"
#include "src/ui/live_match/scoreboard_rows.h"
#include "src/ui/live_match/scoreboard_view.h"
#include "src/ui/live_match/own_row_profile.h"
#include "tests/support/imgui/headless_imgui.h"
#include "tests/support/service_failures.h"

namespace vv::ui {
namespace {

bool ends_with_ellipsis(const std::string& s) { return s.ends_with("\u2026"); }

struct CardLayouts : ::testing::Test {
  void SetUp() override {
    test::create_headless_imgui(1600, 900);
    ImGui::NewFrame();
  }
  void TearDown() override {
    ImGui::EndFrame();
    ImGui::DestroyContext();
  }

  RosterEntry player(std::string name) {
    RosterEntry p;
    p.name = std::move(name);
    p.hero_name = "Haze";
    p.kills = 12, p.deaths = 3, p.assists = 9, p.souls_value = 24500, p.objective_damage = 7300;
    p.item_ids = {1, 2, 3, 4, 5};
    return p;
  }

  TeamSummary summary;
  std::map<RosterProfileKey, RosterPlayerProfile> profiles;
  std::map<uint32_t, HeroAsset> heroes;
  std::map<uint32_t, ItemAsset> items;
  TextureStore textures;
};

// A name too long for its room is cut with an ellipsis and never reaches the icon or leaves the
// card, on either team's side and in a narrow and a wide column; one that fits is kept whole.
// The twelve item slots and the chips stay inside the card.
TEST_F(CardLayouts, RosterCardCutsALongNameAndKeepsItsPartsInside) {
  const std::string long_name = "A very long player name that will not fit the card at all, however wide";
  const PlayerChip party{"LIKELY PARTY \u00b7 6", "", {}, {}, {}};
  for (bool mirrored : {false, true}) {
    for (float width : {420.0f, 680.0f}) {
      SCOPED_TRACE(::testing::Message() << (mirrored ? "enemy " : "friendly ") << width);
      const CardInputs in{summary, mirrored, 70, width, profiles, heroes, items, textures, {96, 198, 255}};
      const ImVec2 at(mirrored ? 800.0f : 10.0f, 40);
      const RosterCardLayout l = roster_card_layout(at, player(long_name), in, party);
      EXPECT_TRUE(ends_with_ellipsis(l.name)) << l.name;
      EXPECT_LE(text_extent(l.name, 13.5f).x, l.name_width + 0.01f);
      const float name_x0 = l.name_at.x, name_x1 = l.name_at.x + l.name_width;
      if (mirrored)
        EXPECT_LE(name_x1, l.icon_at.x);
      else
        EXPECT_GE(name_x0, l.icon_at.x + l.icon_side);
      EXPECT_GE(name_x0, l.r0.x);
      EXPECT_LE(name_x1, l.r1.x);

      ASSERT_EQ(l.slots.size(), 12u);
      for (size_t i = 0; i < l.slots.size(); ++i) {
        EXPECT_EQ(l.slots[i].face.has_value(), i < 5) << i;
        EXPECT_GE(l.slots[i].at.x, l.r0.x);
        EXPECT_LE(l.slots[i].at.x + l.slot_side, l.r1.x);
        EXPECT_LE(l.slots[i].at.y + l.slot_side, l.r1.y);
      }
      ASSERT_EQ(l.chip_at.size(), l.chips.size());
      for (size_t i = 0; i < l.chips.size(); ++i) {
        EXPECT_GE(l.chip_at[i].x, l.r0.x);
        EXPECT_LE(l.chip_at[i].x + player_chip_width(l.chips[i]), l.r1.x);
      }

      const RosterCardLayout short_name = roster_card_layout(at, player("Ann"), in, party);
      EXPECT_EQ(short_name.name, "Ann");
      if (mirrored) {
        EXPECT_FLOAT_EQ(short_name.name_at.x + short_name.name_width, name_x1);  // right-aligned
      }
    }
  }
}

// A scoreboard row cuts a long name short of its clip edge inside the name column, and its
// twelve item slots run evenly from the items column's start, the last inside the row.
TEST_F(CardLayouts, ScoreboardRowCutsALongNameAndFitsTwelveItems) {
  const ScoreboardInputs in{summary, profiles, heroes, items, textures};
  for (float width : {900.0f, 1200.0f, 1440.0f}) {
    SCOPED_TRACE(width);
    const ScoreboardRowLayout l =
        scoreboard_row_layout(ImVec2(20, 100), width, 42, player("Someone with a name far too long for the column of names in any window"), in);
    EXPECT_TRUE(ends_with_ellipsis(l.name)) << l.name;
    EXPECT_LE(l.name_max.x, l.name_clip_right + 0.01f);
    EXPECT_LE(l.name_clip_right, l.columns.name.x1);
    EXPECT_GE(l.name_min.x, l.icon_at.x + l.icon_side);

    const float step = l.columns.item_side + l.columns.item_gap;
    for (size_t i = 0; i < l.item_at.size(); ++i) {
      EXPECT_FLOAT_EQ(l.item_at[i].x, l.columns.items.x0 + static_cast<float>(i) * step) << i;
      EXPECT_EQ(l.items[i].has_value(), i < 5) << i;
    }
    EXPECT_LE(l.item_at.back().x + l.columns.item_side, l.r1.x + 0.01f);

    const ScoreboardRowLayout whole = scoreboard_row_layout(ImVec2(20, 100), width, 42, player("Ann"), in);
    EXPECT_EQ(whole.name, "Ann");
  }
}

// A player whose profile asks failed reads "—" wherever the answer would stand (rank, games, the
// hero's figures, the detail's rank and top heroes), never "Unranked", "0" or "0 Games", and gets
// no newcomer chip. Once the asks answer, the same places show the service's figures, and an
// answer that fails again later keeps them.
TEST_F(CardLayouts, AProfileWhoseAsksFailedReadsUnknownUntilTheyAnswer) {
  const RosterProfileKey key{7, 12};
  const std::vector<RosterProfileKey> keys{key};
  RosterProfileInputs failed;
  failed.ranks_answered = failed.hero_stats_answered = false;
  failed.histories[7] = fail(testkit::status_failure(500, "/v1/players/7/match-history"));
  const RosterPlayerProfile down = assemble_roster_profiles(keys, failed, {}, {}).at(key);
  EXPECT_FALSE(roster_profile_complete(down));

  RosterProfileInputs answered;
  const PlayerRankInfo rank{7, 0, 6, 3};
  add_rank_answers(answered, std::span(&rank, 1));
  const PlayerHeroStat stat{7, 12, 40, 22, 100, 50, 60};
  add_hero_stat_answers(answered, std::span(&stat, 1));
  answered.histories[7] = std::vector<MatchHistoryEntry>(3);
  const RankDisplayFn names = [](uint32_t, uint32_t) { return RankDisplay{"Ritualist III", "#EE4F57"}; };
  const RosterPlayerProfile up = assemble_roster_profiles(keys, answered, {}, names).at(key);
  EXPECT_TRUE(roster_profile_complete(up));

  RosterEntry row = player("Ann");
  row.account_id = 7;
  row.hero_id = 12;
  struct Shown {
    std::string rank, games, win_rate, hero_games, est_rank, top_heroes;
    bool newcomer_chip;
    std::optional<std::string> games_hover;
  };
  auto shown = [&](const RosterPlayerProfile& p) {
    profiles = {{key, p}};
    const CardInputs in{summary, false, 70, 680, profiles, heroes, items, textures, {96, 198, 255}};
    const RosterCardLayout l = roster_card_layout(ImVec2(10, 40), row, in, std::nullopt);
    const std::vector<StatsRun> runs = build_stats_runs("Haze", &p, false);
    const auto cells = rank_history_cells(p);
    bool newcomer = false;
    for (const PlayerChip& c : build_player_chips(p)) newcomer |= c.label == "NEW PLAYER" || c.label == "NEW HERO";
    return Shown{rank_column_model(p, 158, 60, 48).name, l.games.empty() ? "" : l.games[0].text,
                 runs[runs.size() - 3].text, runs.back().text, cells[0].rank ? cells[0].rank->name : cells[0].fallback,
                 p.top_heroes.empty() ? top_heroes_empty_text(p) : p.top_heroes[0].hero_name, newcomer,
                 l.games_error};
  };
  const Shown a = shown(down);
  EXPECT_EQ(a.rank, "\u2014");
  EXPECT_EQ(a.games, "\u2014");
  EXPECT_EQ(a.games_hover, down.history_error) << "the failed history's reason is its hover";
  EXPECT_EQ(a.win_rate, "\u2014% WR");
  EXPECT_EQ(a.hero_games, "\u2014 Games");
  EXPECT_EQ(a.est_rank, "\u2014");
  EXPECT_NE(a.top_heroes.find("asked again"), std::string::npos) << a.top_heroes;
  EXPECT_FALSE(a.newcomer_chip);
  EXPECT_EQ(games_cell_model(&down).text, "\u2014") << "the opened match's board reads the same";

  // The statistics alone failed, the history came: the games are unknown, not its length.
  RosterProfileInputs stats_down = answered;
  stats_down.hero_stats_answered = false;
  stats_down.hero_stats.clear();
  const RosterPlayerProfile half = assemble_roster_profiles(keys, stats_down, {}, names).at(key);
  EXPECT_EQ(shown(half).games, "\u2014");
  EXPECT_EQ(games_cell_model(&half).text, "\u2014");
  EXPECT_EQ(shown(half).rank, "Ritualist III");

  const Shown b = shown(up);
  EXPECT_EQ(b.rank, "Ritualist III");
  EXPECT_EQ(b.games, "40");
  EXPECT_EQ(b.win_rate, "55.0% WR");
  EXPECT_EQ(b.hero_games, "40 Games");
  EXPECT_EQ(b.est_rank, "Ritualist III");
  EXPECT_EQ(b.top_heroes, "Hero 12");

  // Asked again and failing this time: what the earlier answer said stays.
  const RosterPlayerProfile kept = merge_roster_profile(up, down);
  const Shown c = shown(kept);
  EXPECT_EQ(c.rank, b.rank);
  EXPECT_EQ(c.games, b.games);
  EXPECT_EQ(c.hero_games, b.hero_games);
  EXPECT_EQ(kept.recent_matches, up.recent_matches);
  EXPECT_TRUE(roster_profile_complete(kept));
  // And the other way round: the new answer replaces an unknown.
  EXPECT_EQ(merge_roster_profile(down, up), up);
}

// A board whose profile asks came back empty: the own row reads what the player's own profile
// knows (name, rank, games, the hero's figures) instead of the board's unknowns, and one line
// under the board says which parts of how many players are not known, and why.
TEST_F(CardLayouts, ABoardWithEmptyProfilesSaysWhatIsNotKnownAndTheOwnRowKnowsItsOwn) {
  const ServiceFailure empty{.kind = FailureKind::Empty, .status = 200, .technical = "Empty list"};
  RosterPlayerProfile unknown;
  unknown.rank_failed = unknown.hero_stats_failed = true;
  unknown.rank_name = "\u2014";
  unknown.failure = empty;
  RosterEntry me = player(""), a = player(""), b = player("");
  me.is_me = true;
  me.account_id = 5, a.account_id = 7, b.account_id = 8;
  me.hero_id = a.hero_id = b.hero_id = 12;
  for (uint32_t id : {5u, 7u, 8u}) profiles[RosterProfileKey{id, 12}] = unknown;
  LocalProfileSummary own;
  own.account_id = 5;
  own.persona_name = "Me";
  own.rank_tier = 7, own.rank_subrank = 4, own.rank_name = "Archon IV";
  own.total_games = 37;
  own.hero_stats_by_id[12] = HeroProfileStat{12, 9, 9, 100.0f, 2.46f};

  const std::optional<RosterPlayerProfile> mine = own_row_profile(own, 5, 12, &profiles.at({5, 12}));
  ASSERT_TRUE(mine);
  EXPECT_FALSE(mine->rank_failed || mine->hero_stats_failed);
  EXPECT_EQ(mine->total_games, 37u);
  EXPECT_EQ(mine->hero_games, 9u);
  EXPECT_FALSE(own_row_profile(own, 7, 12, &profiles.at({7, 12}))) << "another player's row";

  const ScoreboardInputs in{summary, profiles, heroes, items, textures, nullptr, nullptr, nullptr, &*mine, own.persona_name};
  const ScoreboardRowLayout own_row = scoreboard_row_layout(ImVec2(20, 100), 1340, 42, me, in);
  EXPECT_EQ(own_row.name, "Me");
  ASSERT_TRUE(own_row.profile);
  EXPECT_EQ(rank_column_model(*own_row.profile, 104, 42, 32).name, "Archon IV");
  EXPECT_EQ(games_cell_model(own_row.profile).text, "37");
  EXPECT_EQ(scoreboard_row_layout(ImVec2(20, 100), 1340, 42, a, in).name, "\u2014");

  const std::vector<RosterEntry> friendly{me, a}, enemy{b};
  EXPECT_EQ(board_unknown_note(friendly, enemy, in),
            "Not known yet: the Steam names, rank estimates and hero statistics of 2 players. The community API sent "
            "empty lists for them; they are asked again by themselves.");
  // The names came, the statistics of one player still lack: said apart.
  std::vector<RosterEntry> named{me, player("Ann"), player("Bo")};
  named[1].account_id = 7, named[2].account_id = 8;
  named[1].hero_id = named[2].hero_id = 12;
  profiles[{7, 12}].rank_failed = false;
  profiles[{8, 12}] = RosterPlayerProfile{};
  EXPECT_EQ(board_unknown_note(named, {}, in),
            "Not known yet: the hero statistics of 1 player. The community API sent empty lists for them; they are "
            "asked again by themselves.");
  profiles[{7, 12}] = RosterPlayerProfile{};
  EXPECT_FALSE(board_unknown_note(named, {}, in)) << "everything came";
}

}  // namespace
}  // namespace vv::ui
