// The live match view's pure models: team totals, chips, rank column, form strip, detail,
// card figures, party estimate, panel layout and state line, stats runs and the build lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/api/active_match.h"
#include "src/ui/builds/build_selection.h"
#include "src/ui/live_match/form_strip.h"
#include "src/ui/live_match/panel_layout.h"
#include "src/ui/live_match/party_estimate.h"
#include "src/ui/live_match/player_chips.h"
#include "src/ui/live_match/player_detail.h"
#include "src/ui/live_match/rank_column.h"
#include "src/ui/live_match/roster_card.h"
#include "src/ui/live_match/stats_line.h"
#include "src/ui/live_match/status_card.h"
#include "src/ui/live_match/team_summary.h"

namespace vv::ui {
namespace {

constexpr Rgba kGreenC{52, 217, 123}, kGoldC{255, 209, 71}, kRedC{255, 107, 122}, kPale{244, 214, 218},
    kMuted{199, 153, 161};

// Damage and healing stay empty when not given, which means not reported and is different from 0.
// The telemetry card and the team maxima depend on that difference.
RosterEntry souls_row(uint32_t souls, std::optional<uint32_t> dmg = {}, std::optional<uint32_t> heal = {}) {
  RosterEntry r;
  r.souls_value = souls;
  r.hero_damage = dmg;
  r.healing = heal;
  return r;
}

TEST(TeamSummary, Totals) {
  // Leads are shown from 100 souls on, so 99 gives no text. The percentage is the lead over the
  // other team's total: 100 / 11900 = 0.84 %, shown as +0.8%; with a total of 0 there is nothing
  // to divide by and it is left out. The friendly share is held between 0.05 and 0.95, and is 0.5
  // when neither team has souls.
  struct Case {
    const char* name;
    std::vector<RosterEntry> friendly, enemy;
    std::string f_text, e_text;
    std::optional<std::string> f_lead, f_pct, e_lead, e_pct;
    float share;
  } cases[] = {
      {"no rows", {}, {}, "0.0k", "0.0k", {}, {}, {}, {}, 0.5f},
      {"lead of 100", {souls_row(12000)}, {souls_row(11900)}, "12.0k", "11.9k", "+0.1k", "+0.8%", {}, {}, 12000.0f / 23900.0f},
      {"lead of 99", {souls_row(12000)}, {souls_row(11901)}, "12.0k", "11.9k", {}, {}, {}, {}, 12000.0f / 23901.0f},
      {"no enemy souls", {souls_row(500)}, {}, "0.5k", "0.0k", "+0.5k", {}, {}, {}, 0.95f},
      {"enemy only", {}, {souls_row(300)}, "0.0k", "0.3k", {}, {}, "+0.3k", {}, 0.05f},
      {"19 times", {souls_row(1900)}, {souls_row(100)}, "1.9k", "0.1k", "+1.8k", "+1800.0%", {}, {}, 0.95f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogWatcherState s = default_log_watcher_state();
    s.friendly = c.friendly;
    s.enemy = c.enemy;
    const TeamSummary t = summarize_match_teams(s, 7);
    EXPECT_EQ(t.live_revision, 7u);
    EXPECT_EQ(t.friendly_souls_text, c.f_text);
    EXPECT_EQ(t.enemy_souls_text, c.e_text);
    EXPECT_EQ(t.friendly_lead_text, c.f_lead);
    EXPECT_EQ(t.friendly_lead_percent, c.f_pct);
    EXPECT_EQ(t.enemy_lead_text, c.e_lead);
    EXPECT_EQ(t.enemy_lead_percent, c.e_pct);
    EXPECT_FLOAT_EQ(t.friendly_share, c.share);
  }
}

TEST(TeamSummary, EmptyViewAndMaxima) {
  LogWatcherState s = default_log_watcher_state();
  // An empty clock text must still read as a time.
  s.clock = "";
  TeamSummary t = summarize_match_teams(s, 1);
  EXPECT_EQ(t.clock, "0:00");
  EXPECT_EQ(t.friendly_kda_text, "0 / 0 / 0");
  EXPECT_EQ(t.enemy_kda_text, "0 / 0 / 0");
  // Without rows each maximum is 1 and not 0, so a row's value can be divided by it.
  for (uint32_t m : {t.max_souls, t.max_kills, t.max_assists, t.max_hero_damage, t.max_objective_damage, t.max_healing})
    EXPECT_EQ(m, 1u);

  // Each maximum is taken over both teams: souls come from the enemy row (30 over 10), healing
  // from the friendly one.
  RosterEntry a = souls_row(10, {}, 40), b = souls_row(30);
  a.kills = 3;
  a.deaths = 1;
  b.assists = 9;
  b.objective_damage = 700;
  s.friendly = {a};
  s.enemy = {b};
  s.current_match_id = 42;
  s.opened_match_flag = true;
  s.won = false;
  t = summarize_match_teams(s, 2);
  EXPECT_EQ(t.friendly_kda_text, "3 / 1 / 0");
  EXPECT_EQ(t.enemy_kda_text, "0 / 0 / 9");
  EXPECT_EQ(t.max_souls, 30u);
  EXPECT_EQ(t.max_hero_damage, 1u);  // no row reports hero damage
  EXPECT_EQ(t.max_healing, 40u);
  EXPECT_EQ(t.max_objective_damage, 700u);
  EXPECT_EQ(t.match_id, 42u);
  EXPECT_TRUE(t.ended);
  EXPECT_EQ(t.won, false);

  // A match rebuilt from the log is over once the log's last match is (or the log is old).
  s.opened_match_flag = false;
  s.from_log = true;
  EXPECT_FALSE(summarize_match_teams(s, 3).ended);
  // With the opened flag cleared, `from_log` alone left the match running; `idle` is what ends it.
  s.idle = true;
  EXPECT_TRUE(summarize_match_teams(s, 3).ended);
}

// A match of the public live list: the list sends no K/D/A, so they read as unknown, and its
// clock runs on from the match's start; any other view shows its own clock.
TEST(TeamSummary, LiveListViewHasUnknownKdaAndARunningClock) {
  constexpr uint64_t kNow = 1'800'000'000;
  RawActiveMatch m;
  m.match_id = 5;
  // 602 seconds before now, which gives the 10:02 expected below.
  m.start_time = kNow - 602;
  m.players = {RawActivePlayer{1, 0, 7}, RawActivePlayer{2, 1, 8}};
  const LogWatcherState view = active_match_view(m, {}, {}, 1, kNow).state;
  const TeamSummary t = summarize_match_teams(view, 1);
  EXPECT_EQ(t.friendly_kda_text, "\u2014");
  EXPECT_EQ(t.enemy_kda_text, "\u2014");
  // The summary decides, not the numbers: even three plain zeros read as unknown for such a match.
  EXPECT_EQ(kda_text(t, 0, 0, 0, "/"), "\u2014");
  // A start that lies ahead of now, here by 98 seconds, must give 0:00 and not wrap around in
  // unsigned arithmetic. At the other end 9602 seconds would be 160:02, and the clock stops at
  // 120:00.
  const std::pair<uint64_t, const char*> clocks[] = {
      {kNow, "10:02"}, {kNow + 58, "11:00"}, {kNow - 700, "0:00"}, {kNow + 9000, "120:00"}};
  for (const auto& [now, want] : clocks) EXPECT_EQ(shown_clock(t, now), want) << now;

  LogWatcherState log = view;
  // Only the source differs from the view above. That is enough to make the zeros count as real
  // figures and to hold the clock at the state's own 10:02, although 58 more seconds have passed.
  log.bridge_source = "VT";
  const TeamSummary own = summarize_match_teams(log, 2);
  EXPECT_EQ(own.friendly_kda_text, "0 / 0 / 0");
  EXPECT_EQ(shown_clock(own, kNow + 58), "10:02");
}

RosterPlayerProfile profile() {
  RosterPlayerProfile p;
  return p;
}
// The newest match comes first: streaks are counted from the front, so {true, true, true, false}
// is three wins in a row. Ids rise from 100 and keep the rows distinct.
std::vector<RecentMatch> results(std::initializer_list<bool> won) {
  std::vector<RecentMatch> out;
  uint64_t id = 100;
  for (bool w : won) {
    RecentMatch m;
    m.match_id = id++;
    m.won = w;
    out.push_back(m);
  }
  return out;
}
std::vector<std::string> labels(const std::vector<PlayerChip>& chips) {
  std::vector<std::string> out;
  for (const auto& c : chips) out.push_back(c.label);
  return out;
}

TEST(PlayerChips, Build) {
  // The default name serves the cases that don't check a tooltip.
  auto badge = [](uint32_t tier, uint32_t sub, std::string name = "Rank") { return RankBadge{name, "#FFFFFF", tier, sub}; };
  struct Case {
    const char* name;
    RosterPlayerProfile p;
    std::vector<std::string> labels;
    std::vector<std::string> tooltips;  // checked when given, in order
  };
  std::vector<Case> cases;
  {
    RosterPlayerProfile p = profile();
    p.recent_matches = results({false, false, false, false, false, false, false, false, false, false});
    // 70 % over 8 games is the lowest pair here that earns the extreme chip. 69.9 % over 20 games
    // earns only the strong one, and 80 % over 7 games earns none.
    p.hero_win_rate = 70.0f;
    p.hero_games = 8;
    p.total_games = 100;
    cases.push_back({"ten losses and an extreme win rate", p, {"LOSE STREAK \u00b7 10", "EXTREME WINRATE"},
                     {"Lost last 10 matches in a row", "70.0% WR across 8 games (70%+)"}});
  }
  {
    RosterPlayerProfile p = profile();
    p.hero_win_rate = 69.9f;
    p.hero_games = 20;
    p.hero_kda = 3.456f;
    p.total_games = 500;
    cases.push_back({"strong hero with KDA", p, {"STRONG HERO"}, {"69.9% WR across 20 games (3.46 KDA)"}});
  }
  {
    RosterPlayerProfile p = profile();
    p.hero_win_rate = 80.0f;
    p.hero_games = 7;
    p.total_games = 500;
    cases.push_back({"80% over 7 games: nothing", p, {}, {}});
  }
  {
    RosterPlayerProfile p = profile();
    // At 58 % over 14 games the KDA decides: 3.0 gives the chip, and a missing KDA gives none.
    p.hero_win_rate = 58.0f;
    p.hero_games = 14;
    p.hero_kda = 3.0f;
    p.total_games = 500;
    cases.push_back({"14 games at 58% with KDA 3", p, {"STRONG HERO"}, {}});
    p.hero_kda.reset();
    cases.push_back({"the same without KDA", p, {}, {}});
  }
  {
    RosterPlayerProfile p = profile();
    // Comparisons with NaN are false, so a check of the form "at least" can't let this rate
    // through.
    p.hero_win_rate = std::numeric_limits<float>::quiet_NaN();
    p.hero_games = 30;
    p.total_games = 500;
    cases.push_back({"NaN win rate", p, {}, {}});
  }
  {
    RosterPlayerProfile p = profile();
    p.season1_rank = badge(9, 3, "Oracle 3");
    p.pre_mm_rank = badge(9, 3, "Other");
    p.rank_tier = 7;
    p.total_games = 500;
    p.hero_games = 50;
    // Each push copies the profile, so the edits that follow build the next case without touching
    // the earlier ones.
    cases.push_back({"equal peaks: Season 1", p, {"HIGH PEAK RANK"}, {"Peaked Oracle 3 (Season 1)"}});
    // Peaks are compared by tier first and subrank second: 9/1 beats 8/6 although its subrank is
    // lower.
    p.season1_rank = badge(8, 6);
    p.pre_mm_rank = badge(9, 1, "Oracle 1");
    cases.push_back({"higher Pre-MM peak", p, {"HIGH PEAK RANK"}, {"Peaked Oracle 1 (Pre-MM)"}});
    // A tier 9 peak needs a current rank at least two tiers lower: 7 gave the chip above, 8 gives
    // none.
    p.rank_tier = 8;
    cases.push_back({"tier 9 over 8: nothing", p, {}, {}});
    // Tier 0 means no current rank. It must not be read as a drop of nine tiers.
    p.rank_tier = 0;
    cases.push_back({"tier 9 unranked now: nothing", p, {}, {}});
    // From tier 10 on the distance no longer counts; the current rank is tier 10 as well.
    p.pre_mm_rank = badge(10, 1);
    p.rank_tier = 10;
    cases.push_back({"tier 10 always", p, {"HIGH PEAK RANK"}, {}});
    p.pre_mm_rank = badge(11, 1);
    cases.push_back({"tier 11", p, {"ETERNUS PEAK"}, {}});
    p.pre_mm_rank = badge(0, 0);
    p.season1_rank.reset();
    cases.push_back({"tier 0 is no candidate", p, {}, {}});
  }
  {
    RosterPlayerProfile p = profile();
    p.recent_matches = results({true, true, true, false});
    p.top_heroes = {TopHeroStat{"Haze", 5, 75, 52.0f}};  // the hero statistics answered
    // 75 total games still count as new, 76 below no longer. For the hero the chip shows at 1 game
    // and at 0.
    p.total_games = 75;
    p.hero_games = 1;
    cases.push_back({"win streak and newcomer", p, {"WIN STREAK \u00b7 3", "NEW PLAYER", "NEW HERO"},
                     {"Won last 3 matches in a row", "75 total matches played", "Only 1 game on this hero"}});
    // Two wins are too short for a streak chip; three were enough above.
    p.recent_matches = results({true, true, false});
    p.total_games = 76;
    p.hero_games = 0;
    cases.push_back({"two wins, 76 games, 0 hero games", p, {"NEW HERO"}, {"Only 0 games on this hero"}});
    // The low hero count is still there. The history error alone takes the chip away, because the
    // counts can't be relied on then.
    p.history_error = "HTTP 500";
    cases.push_back({"history error: no newcomer chips", p, {}, {}});
  }
  {
    // Without hero statistics the counts are unknown, whatever else is known: no newcomer chips.
    RosterPlayerProfile p = profile();
    cases.push_back({"nothing known", p, {}, {}});
    p.steam_visibility = SteamVisibility::Public;
    p.rank_tier = 4;
    cases.push_back({"public profile and a rank, no counts", p, {}, {}});
    p.recent_matches = results({true, false});
    p.total_games = 30;  // the rows of a stored history
    cases.push_back({"a stored history of 30 matches", p, {}, {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One call gives both checks, so the order of the chips is part of what is tested.
    const auto chips = build_player_chips(c.p);
    EXPECT_EQ(labels(chips), c.labels);
    // Bounded by both lists, so a missing chip fails the label check above and doesn't cause a
    // read past the end here.
    for (size_t i = 0; i < c.tooltips.size() && i < chips.size(); ++i) EXPECT_EQ(chips[i].tooltip, c.tooltips[i]);
  }
}

TEST(RankColumn, ShownRank) {
  auto badge = [](uint32_t tier, uint32_t sub, std::string name, std::string colour = "#123456") {
    // The default colour #123456 would be 18, 52, 86. The peak cases expect other colours, which
    // shows that for these tiers the badge's own colour text is not used.
    return RankBadge{name, colour, tier, sub};
  };
  struct Case {
    const char* name;
    RosterPlayerProfile p;
    std::string shown;
    std::optional<std::string> source;
    Rgba colour;
  };
  std::vector<Case> cases;
  RosterPlayerProfile p;
  p.rank_name = "Arcanist 2";
  p.rank_tier = 8;
  p.rank_subrank = 2;
  // An equal peak leaves the current rank in place with no source label. One subrank more, 8/3
  // over 8/2, is enough for the peak to replace it.
  p.season1_rank = badge(8, 2, "S1 Arcanist 2");
  cases.push_back({"equal peak: current", p, "Arcanist 2", {}, {238, 178, 126}});
  p.season1_rank.reset();
  p.pre_mm_rank = badge(8, 3, "Arcanist 3");
  cases.push_back({"higher Pre-MM", p, "Arcanist 3", "PRE-MM", {238, 178, 126}});
  RosterPlayerProfile u;
  cases.push_back({"unranked", u, "Unranked", {}, {138, 148, 168}});
  // With no current rank even a low peak is shown, with the season it came from.
  u.season1_rank = badge(2, 1, "Seeker 1");
  cases.push_back({"unranked with a Season 1 peak", u, "Seeker 1", "SEASON 1", {244, 114, 182}});
  RosterPlayerProfile t12;
  t12.rank_tier = 12;
  t12.rank_name = "Beyond";
  // For tier 12 the colour is read from the rank's text: hex 10, 20, 30 is 16, 32, 48. A text that
  // can't be read as a colour falls back to the muted one.
  t12.rank_color = "#102030";
  cases.push_back({"tier 12 colour text", t12, "Beyond", {}, {16, 32, 48}});
  t12.rank_color = "red";
  cases.push_back({"tier 12 unreadable", t12, "Beyond", {}, kMuted});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RankColumnModel m = rank_column_model(c.p, 158, 60, 48);
    EXPECT_EQ(m.name, c.shown);
    EXPECT_EQ(m.source, c.source);
    EXPECT_EQ(m.colour, c.colour);
  }
}

TEST(RankColumn, Sizes) {
  RosterPlayerProfile u;
  RankColumnModel m = rank_column_model(u, 118, 20, 30);
  EXPECT_EQ(m.box_height, 32);  // never below 32
  EXPECT_FALSE(m.fade);
  EXPECT_EQ(m.icon_side, 22);  // 0.62 × 30 = 18.6, at least 22
  EXPECT_EQ(m.text_size, 11.5f);
  RosterPlayerProfile r;
  r.rank_tier = 10;
  // A ranked column fades, and its icon takes the full 48 when the box has room; the unranked one
  // above got only a part of the size asked for.
  m = rank_column_model(r, 158, 60, 48);
  EXPECT_TRUE(m.fade);
  EXPECT_EQ(m.fade_colour.a, 28);
  EXPECT_EQ(m.icon_side, 48);
  EXPECT_EQ(m.text_size, 15);
  // Either a wider column or a higher box lifts the text from 12 to 13.5: 134 wide at a height of
  // 40, or 118 wide at a height of 46.
  EXPECT_EQ(rank_column_model(r, 134, 40, 48).text_size, 13.5f);
  EXPECT_EQ(rank_column_model(r, 118, 46, 48).text_size, 13.5f);
  EXPECT_EQ(rank_column_model(r, 118, 40, 48).text_size, 12);
  EXPECT_EQ(rank_column_model(r, 118, 40, 48).icon_side, 36);  // box 40 − 4
}

TEST(FormStrip, Slots) {
  EXPECT_EQ(form_slots({}).size(), 10u);
  for (const FormSlot& s : form_slots({})) EXPECT_FALSE(s.reacts);
  // Slots keep the order of the results. Those past the last result stay dark and do not react,
  // and a list of twelve is cut to ten.
  const auto three = form_slots(results({true, false, true}));
  EXPECT_EQ(three[0], (FormSlot{kGreenC, true}));
  EXPECT_EQ(three[1], (FormSlot{kRedC, true}));
  EXPECT_FALSE(three[3].reacts);
  EXPECT_EQ(three[3].colour, (Rgba{76, 22, 30}));
  EXPECT_EQ(form_slots(results({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})).size(), 10u);
  // Seconds are padded to two digits, minutes are not.
  EXPECT_EQ(format_match_duration(605), "10:05");
  EXPECT_EQ(format_match_duration(59), "0:59");
  RecentMatch m;
  m.kills = 4;
  m.deaths = 2;
  m.assists = 9;
  m.duration_s = 605;
  m.match_id = 77;
  EXPECT_EQ(form_score_line(m, "3d ago"), "Score: 4 / 2 / 9  \u2022  10:05  \u2022  3d ago (#77)");
}

TEST(PlayerDetail, Texts) {
  // A missing profile must be handled here, since the badge takes a pointer.
  EXPECT_STREQ(steam_visibility_badge(nullptr).text, "Steam: Unknown");
  RosterPlayerProfile p;
  p.steam_visibility = SteamVisibility::FriendsOnly;
  EXPECT_STREQ(steam_visibility_badge(&p).text, "Steam: Friends Only");
  EXPECT_EQ(steam_visibility_badge(&p).colour, kGoldC);
  p.rank_name = "Ritualist 4";  // tier 0: not shown as current
  auto titles = [](const RosterPlayerProfile& q) {
    std::vector<std::string> out;
    for (const auto& c : rank_history_cells(q)) out.push_back(c.title);
    return out;
  };
  // Taken before the tier is set below. The two empty cells differ on purpose: no current rank
  // reads "Unranked", an absent earlier rank reads as a dash.
  const auto cells = rank_history_cells(p);
  // No Season 1 rank known: no Season 1 cell (the service sends none).
  EXPECT_EQ(titles(p), (std::vector<std::string>{"EST. RANK", "PRE-MM"}));
  EXPECT_FALSE(cells[0].rank);
  EXPECT_STREQ(cells[0].fallback, "Unranked");
  EXPECT_STREQ(cells[1].fallback, "\u2014");
  // With a tier above 0 the name that was already stored becomes the current rank.
  p.rank_tier = 6;
  EXPECT_EQ(rank_history_cells(p)[0].rank->name, "Ritualist 4");
  p.season1_rank = RankBadge{"Seeker 1", "#882355", 2, 1};
  EXPECT_EQ(titles(p), (std::vector<std::string>{"EST. RANK", "SEASON 1", "PRE-MM"}));
  // A zero part is dropped from the line together with its separator; with both parts zero there
  // is no line.
  EXPECT_EQ(detail_level_line(0, 0), std::nullopt);
  EXPECT_EQ(detail_level_line(12, 12500), "Level 12  \u2022  Objective Damage: 12,500");
  EXPECT_EQ(detail_level_line(12, 0), "Level 12");
  EXPECT_EQ(detail_level_line(0, 900), "Objective Damage: 900");
  // Both limits belong to the better band. NaN passes neither comparison and so ends in the last
  // band, red.
  EXPECT_EQ(top_hero_win_rate_colour(54.0f), kGreenC);
  EXPECT_EQ(top_hero_win_rate_colour(48.0f), kGoldC);
  EXPECT_EQ(top_hero_win_rate_colour(47.9f), kRedC);
  EXPECT_EQ(top_hero_win_rate_colour(std::numeric_limits<float>::quiet_NaN()), kRedC);
}

TEST(RosterCard, CompactCount) {
  // Below 1000 the count is exact, then it has one decimal until that would round to 10.0k: 9949
  // gives 9.9k, 9950 gives 10k. Halves go up, so 12500 is 13k and 1050 is 1.1k. The largest value
  // ends in 968k as single precision gives it: 4294967.296 is held as 4294967.5 and rounds up, so
  // exact arithmetic would change this row.
  const std::pair<uint32_t, const char*> cases[] = {{0, "0"},       {999, "999"},   {1000, "1.0k"}, {1234, "1.2k"},
                                                    {9949, "9.9k"}, {9950, "10k"},  {12345, "12k"}, {12500, "13k"},
                                                    {1050, "1.1k"}, {4294967295u, "4294968k"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(format_compact_count(n), text) << n;
}

TEST(RosterCard, SizeClassesAndShape) {
  // The limits are 515 and 580, each the first width of the next class. The three rank widths are
  // the column widths used in the rank column sizes test.
  EXPECT_EQ(card_size_class(514).rank_width, 118);
  EXPECT_EQ(card_size_class(515).rank_width, 134);
  EXPECT_EQ(card_size_class(579.9f).rank_width, 134);
  EXPECT_EQ(card_size_class(580).rank_width, 158);
  TeamSummary s;
  // Souls alone don't make a telemetry card: damage or healing must be reported, or the match must
  // be a preview.
  EXPECT_FALSE(is_telemetry_card(souls_row(10), s));
  EXPECT_TRUE(is_telemetry_card(souls_row(10, {}, 5), s));  // healing only
  EXPECT_TRUE(is_telemetry_card(souls_row(10, 5), s));
  s.preview = true;
  EXPECT_TRUE(is_telemetry_card(souls_row(10), s));
  // Item side: bounded by the band, the form column and the class cap.
  EXPECT_EQ(compact_item_side(30, 83, 600), 11.5f);
  EXPECT_EQ(compact_item_side(30, 54, 400), 8.5f);  // the form column gives 7
  EXPECT_EQ(compact_item_side(18, 83, 600), 8.5f);
  EXPECT_EQ(compact_item_side(2, 2, 100), 8.5f);  // crossing bounds: the low bound wins
}

TEST(RosterCard, ChipsFit) {
  // Below 48 of room not even the first chip is placed.
  EXPECT_EQ(chips_that_fit({30}, 47), 0u);
  EXPECT_EQ(chips_that_fit({200}, 48), 1u);  // the first chip always, however wide
  // The figures fit a gap of 4 between chips: 30 + 4 + 14 = 48 fills the room exactly, while 30 +
  // 4 + 15 = 49 in the next check is over it. The last chip there, only 1 wide, is not tried after
  // the misfit.
  EXPECT_EQ(chips_that_fit({30, 14, 10}, 48), 2u);
  EXPECT_EQ(chips_that_fit({30, 15, 1}, 48), 1u);  // the first misfit ends the row
  EXPECT_EQ(chips_that_fit({}, 500), 0u);
}

TEST(RosterCard, StatBoxes) {
  TeamSummary s;
  RosterEntry p = souls_row(0, {}, 12500);
  p.souls_text = "2.5k";
  p.kills = 3;
  // The healing equals the team maximum from the start, so the missing highlight below comes from
  // the match not being a preview.
  s.max_healing = 12500;
  auto boxes = stat_boxes(p, s);
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0].value, "3 / 0 / 0");
  EXPECT_EQ(boxes[0].hover, "Match K/D/A: 3 / 0 / 0");
  EXPECT_EQ(boxes[1].value, "2.5k");  // souls 0: the bridge's label
  EXPECT_EQ(boxes[2].value, "0");
  EXPECT_EQ(boxes[2].colour, kMuted);
  EXPECT_EQ(boxes[4].value, "13k");
  EXPECT_EQ(boxes[4].hover, "Healing Done: 12,500");
  EXPECT_FALSE(boxes[4].highlighted);  // only in an opened match
  // Setting the preview flag is the change that lets the best values light up; the healing box
  // turns on with its value unchanged.
  s.preview = true;
  p.souls_value = 4000;
  s.max_souls = 4000;
  boxes = stat_boxes(p, s);
  EXPECT_TRUE(boxes[1].highlighted);
  EXPECT_TRUE(boxes[4].highlighted);
  EXPECT_FALSE(boxes[2].highlighted);  // 0 never
  // The five boxes fill the span exactly when the last four are equal: 96 + 4 × 76 = 400. In the
  // narrow span the first box keeps 72, which leaves at most 48 for the other four.
  const auto w = stat_box_widths(400);
  EXPECT_FLOAT_EQ(w[0], 96);
  EXPECT_FLOAT_EQ(w[1], 76);
  const auto narrow = stat_box_widths(120);
  float sum = 0;
  for (float x : narrow) sum += x;
  EXPECT_LE(sum, 120.0f);  // no box past the span
  EXPECT_FLOAT_EQ(narrow[0], 72);
}

TEST(RosterCard, HeroLabel) {
  std::map<uint32_t, HeroAsset> heroes;
  // Only id 6 has an asset. An id without one must read "Unknown" unless the row brings its own
  // hero name, as the last check does.
  heroes[6].name = "Abrams";
  RosterEntry r;
  EXPECT_EQ(card_hero_label(r, heroes), "Unknown");
  r.hero_id = 6;
  EXPECT_EQ(card_hero_label(r, heroes), "Abrams");
  r.hero_id = 9;
  EXPECT_EQ(card_hero_label(r, heroes), "Unknown");
  r.hero_name = "Haze";
  EXPECT_EQ(card_hero_label(r, heroes), "Haze");
}

// A short form of a row and its profile. `ids` feeds the count of shared matches, and `recent`
// carries results, which show whether two players were on the same side. With both empty the row
// gets no profile.
struct Player {
  const char* name;
  std::optional<uint32_t> account;
  std::vector<uint64_t> ids = {};        // recent_match_ids
  std::vector<RecentMatch> recent = {};  // recent_matches
  uint32_t tier = 0;
};
RecentMatch rm(uint64_t id, bool won) {
  RecentMatch m;
  m.match_id = id;
  m.won = won;
  return m;
}

TEST(PartyEstimate, Groups) {
  // One entry per player in row order, and an empty label means no chip. `colour_rows` holds
  // indexes into `group_text`.
  struct Case {
    const char* name;
    std::vector<Player> players;
    std::optional<uint64_t> current;
    std::vector<std::optional<std::string>> labels;
    std::vector<std::optional<std::string>> tooltips;  // empty: not checked
    std::vector<int> colour_rows;                      // empty: not checked
  };
  // Two shared ids make a strong pair ("LIKELY"). One shared previous match makes a weak one
  // ("POSSIBLE"), if both have the same result and their tiers are close: 4 and 9 pair, 4 and 10
  // don't. The current match is left out, since everyone in it shares it. Pairs that touch merge:
  // A–B over 1 and 2 and B–C over 60 give a party of three, while each tooltip names only direct
  // partners. Numbers appear once there are several duos, in the order of their first rows.
  const std::vector<Case> cases = {
      {"two shared ids", {{"Ann", 1, {10, 11, 12}}, {"Bob", 2, {11, 12, 13}}}, {}, {"LIKELY DUO", "LIKELY DUO"},
       {"Strong party estimate with Bob (2 shared matches)", "Strong party estimate with Ann (2 shared matches)"}, {0, 0}},
      {"shared previous match", {{"Ann", 1, {}, {rm(9, true)}, 4}, {"Bob", 2, {}, {rm(9, true)}, 9}}, {},
       {"POSSIBLE DUO", "POSSIBLE DUO"},
       {"Played immediately previous match on same side with Bob (1 shared match)",
        "Played immediately previous match on same side with Ann (1 shared match)"}, {}},
      {"shared previous match, tier 10", {{"Ann", 1, {}, {rm(9, true)}, 4}, {"Bob", 2, {}, {rm(9, true)}, 10}}, {},
       {std::nullopt, std::nullopt}, {}, {}},
      {"shared previous match, other result", {{"Ann", 1, {}, {rm(9, true)}, 4}, {"Bob", 2, {}, {rm(9, false)}, 4}}, {},
       {std::nullopt, std::nullopt}, {}, {}},
      {"shared id is the current match", {{"Ann", 1, {5, 6}}, {"Bob", 2, {5, 7}}}, 5, {std::nullopt, std::nullopt}, {}, {}},
      {"current match skipped for the latest other",
       {{"Ann", 1, {}, {rm(5, true), rm(9, false)}, 3}, {"Bob", 2, {}, {rm(9, false)}, 3}}, 5,
       {"POSSIBLE DUO", "POSSIBLE DUO"}, {}, {}},
      {"strong A-B and weak B-C",
       {{"A", 1, {1, 2, 50}, {rm(50, true)}}, {"B", 2, {1, 2, 60}, {rm(60, true)}}, {"C", 3, {60}, {rm(60, true)}}},
       {},
       {"LIKELY PARTY \u00b7 3", "LIKELY PARTY \u00b7 3", "LIKELY PARTY \u00b7 3"},
       {"Strong party estimate with B (2 shared matches)",
        "Strong party estimate with A (2 shared matches), C (1 shared match)",
        "Strong party estimate with B (1 shared match)"}, {}},
      {"two strong duos",
       {{"A", 1, {1, 2}}, {"B", 2, {3, 4}}, {"C", 3, {1, 2}}, {"D", 4, {3, 4}}},
       {},
       {"LIKELY DUO #1", "LIKELY DUO #2", "LIKELY DUO #1", "LIKELY DUO #2"}, {}, {0, 1, 0, 1}},
      {"four groups: colours repeat",
       {{"A", 1, {1, 2}}, {"B", 2, {1, 2}}, {"C", 3, {3, 4}}, {"D", 4, {3, 4}}, {"E", 5, {5, 6}}, {"F", 6, {5, 6}},
        {"G", 7, {7, 8}}, {"H", 8, {7, 8}}},
       {},
       {"LIKELY DUO #1", "LIKELY DUO #1", "LIKELY DUO #2", "LIKELY DUO #2", "LIKELY DUO #3", "LIKELY DUO #3",
        "LIKELY DUO #4", "LIKELY DUO #4"},
       {}, {0, 0, 1, 1, 2, 2, 0, 0}},
      {"the same account twice", {{"Ann", 1, {1, 2}}, {"Ann", 1, {1, 2}}}, {}, {std::nullopt, std::nullopt}, {}, {}},
      {"no key or no profile", {{"Ann", {}, {1, 2}}, {"Bob", 2, {1, 2}}, {"Cid", 3, {}}}, {},
       {std::nullopt, std::nullopt, std::nullopt}, {}, {}},
      {"one row", {{"Ann", 1, {1, 2}}}, {}, {std::nullopt}, {}, {}},
  };
  // Three colours for the groups; the fourth group starts again at the first, so a colour alone
  // doesn't identify a group.
  const Rgba group_text[3] = {{94, 242, 214}, {251, 182, 206}, {125, 211, 252}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RosterEntry> rows;
    std::map<RosterProfileKey, RosterPlayerProfile> profiles;
    for (const Player& p : c.players) {
      RosterEntry r;
      r.name = p.name;
      r.account_id = p.account;
      rows.push_back(r);
      // The row was already added, so a player without an account or history still takes a place
      // in the result and must come back without a chip.
      if (!p.account || (p.ids.empty() && p.recent.empty())) continue;
      RosterPlayerProfile prof;
      prof.recent_match_ids = p.ids;
      prof.recent_matches = p.recent;
      prof.rank_tier = p.tier;
      // The rows name no hero, so the hero part of the key is left at its default to match them.
      // Two rows of one account write the same entry.
      profiles[RosterProfileKey{*p.account, {}}] = prof;
    }
    const auto chips = estimate_parties(rows, profiles, c.current);
    // The result must have one entry per row. The test stops here if not, as the loop uses one
    // index for both lists.
    ASSERT_EQ(chips.size(), c.labels.size());
    for (size_t i = 0; i < chips.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(chips[i] ? std::optional(chips[i]->label) : std::nullopt, c.labels[i]);
      // Past this point the chip exists, so the checks below may read it.
      if (!chips[i]) continue;
      if (!c.tooltips.empty()) {
        EXPECT_EQ(chips[i]->tooltip, c.tooltips[i]);
      }
      if (!c.colour_rows.empty()) {
        EXPECT_EQ(chips[i]->text_color, group_text[c.colour_rows[i]]);
      }
    }
  }
}

TEST(StatsLine, Runs) {
  using R = std::vector<StatsRun>;
  RosterPlayerProfile none;
  RosterPlayerProfile full;
  // Colours go by the exact value, not by the printed one: 4.999 prints as 5.00 but stays green,
  // below the gold band at 5. In the same way 47.99 prints as 48.0% and is still red.
  full.hero_kda = 4.999f;
  full.hero_win_rate = 47.99f;
  full.hero_games = 1;
  RosterPlayerProfile big;
  big.hero_games = 1234567;
  big.hero_win_rate = 54.0f;
  // A NaN is printed as it is and coloured red. A missing KDA behaves differently: its run and
  // separator are left out.
  big.hero_kda = std::numeric_limits<float>::quiet_NaN();
  // The separator between two runs. The mirrored case has the same runs in reverse order, so the
  // separators stay between them.
  const StatsRun dot{"\u2022", kMuted, false};
  struct Case {
    const char* name;
    // Null means the profile has not come yet and gives the loading text, while an empty profile
    // gives a dash for the win rate and a count of 0.
    const RosterPlayerProfile* p;
    bool mirrored;
    R runs;
  } cases[] = {
      {"no profile", nullptr, false, R{{"Abrams", kPale, false}, dot, {"loading stats...", kMuted, false}}},
      {"nothing known", &none, false,
       R{{"Abrams", kPale, false}, dot, {"\u2014% WR", kMuted, false}, dot, {"0 Games", kMuted, false}}},
      {"all three", &full, false,
       R{{"Abrams", kPale, false}, dot, {"5.00 KDA", kGreenC, true}, dot, {"48.0% WR", kRedC, true}, dot,
         {"1 Game", kMuted, false}}},
      {"mirrored", &none, true,
       R{{"0 Games", kMuted, false}, dot, {"\u2014% WR", kMuted, false}, dot, {"Abrams", kPale, false}}},
      {"big count, NaN KDA", &big, false,
       R{{"Abrams", kPale, false}, dot, {"nan KDA", kRedC, true}, dot, {"54.0% WR", kGreenC, true}, dot,
         {"1,234,567 Games", kMuted, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_stats_runs("Abrams", c.p, c.mirrored), c.runs);
  }
  RosterPlayerProfile bands;
  // Each limit belongs to its own band: gold from 5, green from 3.5, pale from 2, and 1.99 is red.
  for (auto [k, colour] : {std::pair{5.0f, kGoldC}, {3.5f, kGreenC}, {2.0f, kPale}, {1.99f, kRedC}}) {
    bands.hero_kda = k;
    // Run 0 is the hero and run 1 the separator, so the KDA is at 2.
    EXPECT_EQ(build_stats_runs("x", &bands, false)[2].colour, colour) << k;
  }
  bands.hero_kda.reset();
  bands.hero_win_rate = 0.125f;
  bands.hero_kda = 0.125f;
  // 0.125 is exact in binary, so this is a true tie between 0.12 and 0.13 and shows the rounding
  // rule itself.
  EXPECT_EQ(build_stats_runs("x", &bands, false)[2].text, "0.12 KDA");  // ties to even
}

struct Entry {
  int id;
};
struct Store {
  std::vector<Entry> favorites, unpublished, saved_last_used;
};
// Has just the fields that the lookup reads, so the test needs no real view model. Section 255
// stands for no selection.
struct StandInModel {
  std::optional<Store> store;
  uint8_t selected_section = 255;
  uint64_t selected_index = 0;
};

TEST(BuildSelection, Lookup) {
  StandInModel vm;
  EXPECT_FALSE(selected_build_entry(vm));
  vm.selected_section = 0;
  EXPECT_FALSE(selected_build_entry(vm));  // no store
  // Section numbers don't follow the order of the lists here: 0 is `unpublished`, 1 is `favorites`
  // and 2 is `saved_last_used`. The ids differ across all lists, so a mixed-up section would
  // return a wrong id: section 1 with index 1 must give 2.
  vm.store = Store{{{1}, {2}}, {{3}}, {{4}, {5}, {6}}};
  struct Case {
    uint8_t section;
    // An index equal to the length of the list must give no entry, as index 1 does in section 0
    // and index 3 in section 2.
    uint64_t index;
    std::optional<int> id;
  } cases[] = {{0, 0, 3}, {0, 1, std::nullopt}, {1, 1, 2}, {2, 2, 6}, {2, 3, std::nullopt}, {255, 0, std::nullopt}};
  for (const Case& c : cases) {
    vm.selected_section = c.section;
    vm.selected_index = c.index;
    const auto got = selected_build_entry(vm);
    EXPECT_EQ(got ? std::optional(got->entry->id) : std::nullopt, c.id) << int(c.section) << " " << c.index;
    if (got) {
      // The answer also names the section and index it was found at, which must be the ones asked
      // for.
      EXPECT_EQ(got->section, c.section);
      EXPECT_EQ(got->index, c.index);
    }
  }
}

}  // namespace
}  // namespace vv::ui
