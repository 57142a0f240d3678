// The opened match's scoreboard: the view's layout, side order and versus strip, the column
// layout, souls per item slot, the match-top rule, row backgrounds and cells, and a name click
// in headless frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "src/platform/gui_context.h"
#include "src/ui/live_match/live_match_panel.h"
#include "src/ui/live_match/scoreboard_cells.h"
#include "src/ui/live_match/scoreboard_rows.h"
#include "src/ui/live_match/scoreboard_view.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv::ui {
namespace {

// Builds a roster row with just the score figures set. Name, Steam id, healing and damage stay at
// their defaults, so a test that needs one of them must set it afterwards.
RosterEntry kda_row(uint32_t kills, uint32_t deaths, uint32_t assists, uint32_t souls = 0) {
  RosterEntry r;
  r.kills = kills;
  r.deaths = deaths;
  r.assists = assists;
  r.souls_value = souls;
  return r;
}

// A null slot leaves item_slot_type at its default instead of assigning from a null pointer. Tier
// and cost are optional because the souls sum treats a missing one differently from a given one.
ItemAsset item_asset(const char* slot, std::optional<uint32_t> tier, std::optional<uint32_t> cost) {
  ItemAsset a;
  if (slot) a.item_slot_type = slot;
  a.item_tier = tier;
  a.cost = cost;
  return a;
}

// A headless ImGui context and frames with the pointer placed.
struct ScoreboardFrames : ::testing::Test {
  // The 1400 by 400 display size matters to the tests that draw the whole panel, since the x
  // ranges and the y they click at are chosen for it.
  void SetUp() override { test::create_headless_imgui(1400, 400); }
  void TearDown() override { ImGui::DestroyContext(); }
  void frame(const std::function<void()>& body, ImVec2 pos, bool down) { test::pointer_frame(body, pos, down); }
  bool click(const std::function<void()>& body, ImVec2 pos, const std::function<bool()>& seen) {
    return test::click_frames(body, pos, seen);
  }

  // GoogleTest builds a new fixture for each test, so these start empty every time. The drawing
  // tests hand the empty maps over as they are; just the summary gets filled, by the two tests
  // that draw the whole panel.
  TeamSummary summary;
  std::map<RosterProfileKey, RosterPlayerProfile> profiles;
  std::map<uint32_t, HeroAsset> heroes;
  std::map<uint32_t, ItemAsset> items;
  TextureStore textures;
};

// TEST_F takes the suite name from the fixture class, so these empty subclasses give each group of
// tests its own suite over the same ImGui set-up.
class ScoreboardView : public ScoreboardFrames {};
class ScoreboardRows : public ScoreboardFrames {};
class ScoreboardCells : public ScoreboardFrames {};

TEST_F(ScoreboardView, Layout) {
  // Below 900 pt the view is compact: it keeps the 800 pt it was given, but the content stays 900
  // pt wide and so is wider than the view. The twelve rows share the height left after 110 pt: 490
  // / 12 = 40.83.
  const ScoreboardViewLayout narrow = scoreboard_view_layout(800, 600);
  EXPECT_EQ(narrow.width, 800);
  EXPECT_TRUE(narrow.compact);
  EXPECT_EQ(narrow.content_width, 900);
  EXPECT_EQ(narrow.margin, 0);
  EXPECT_NEAR(narrow.row_height, (600.0f - 110) / 12, 1e-4);

  // Width stops at 1340, and the 160 pt left over is split into two margins of 80. The expected
  // row height matches 98 pt set aside instead of the compact 110: 502 / 12 = 41.83.
  const ScoreboardViewLayout wide = scoreboard_view_layout(1500, 600);
  EXPECT_EQ(wide.width, 1340);
  EXPECT_FALSE(wide.compact);
  EXPECT_EQ(wide.content_width, 1340);
  EXPECT_EQ(wide.margin, 80);
  EXPECT_NEAR(wide.row_height, 41.83f, 0.01f);

  const ScoreboardViewLayout low = scoreboard_view_layout(1000, 300);
  EXPECT_FALSE(low.compact);
  EXPECT_EQ(low.row_height, 30);  // 16.8 raised to the floor
  // The cap at the other end: (2000 - 98) / 12 would be about 158 pt a row, and 44 is what comes
  // back. The next line checks the 320 pt minimum width, which is wider than the 200 pt available.
  EXPECT_EQ(scoreboard_view_layout(1000, 2000).row_height, 44);
  EXPECT_EQ(scoreboard_view_layout(200, 600).width, 320);
  EXPECT_TRUE(scoreboard_view_layout(899.9f, 600).compact);
  EXPECT_FALSE(scoreboard_view_layout(900, 600).compact);
}

TEST_F(ScoreboardView, SideOrderAndStrip) {
  LogWatcherState view = default_log_watcher_state();
  // One friendly row against two enemy rows, so the row count alone tells which side came first in
  // the loop below.
  view.friendly = {kda_row(1, 2, 3)};
  view.enemy = {kda_row(4, 5, 6), kda_row(0, 0, 0)};
  TeamSummary s = summarize_match_teams(view, 1);
  s.match_id = 9;

  // What each result should give. The winner goes on the left, and with no result known the
  // friendly side does. The middle text joins the result with the match id.
  struct Case {
    std::optional<bool> won;
    const char* first;
    const char* left;
    const char* right;
    const char* middle;
    Rgba middle_colour;
  };
  const Case cases[] = {
      {false, "ENEMY", "\u25B2 ENEMY", "FRIENDLY \u25BC", "DEFEAT \u2022 #9", kRedText},
      {std::nullopt, "FRIENDLY", "\u25B2 FRIENDLY", "ENEMY \u25BC", "FINISHED \u2022 #9", kGold},
      {true, "FRIENDLY", "\u25B2 FRIENDLY", "ENEMY \u25BC", "VICTORY \u2022 #9", kGreen},
  };
  for (const Case& c : cases) {
    // Only the result changes between cases; the summary is otherwise reused, so the order and the
    // colours can depend on nothing else. A lost match makes the enemy side the winner, whose
    // souls then turn green on the left.
    s.won = c.won;
    const auto sides = scoreboard_sides(view, s);
    EXPECT_EQ(sides[0].label, c.first);
    EXPECT_EQ(sides[0].rows.size(), std::string(c.first) == "ENEMY" ? 2u : 1u);
    const VersusStrip v = versus_strip(sides[0], sides[1], s, 1340, false, 0, false);
    EXPECT_EQ(v.left.front().text, c.left);
    EXPECT_EQ(v.left.front().colour, sides[0].color);
    EXPECT_EQ(v.right.front().text, c.right);
    EXPECT_EQ(v.middle[1], (StripText{c.middle, 10.5f, c.middle_colour}));
    EXPECT_FALSE(v.return_label);
    // A side's souls are green only when it won.
    EXPECT_EQ(v.left[1].colour, (sides[0].result == true ? kGreen : Rgba{255, 255, 255}));
  }
  // With neither a result nor an id, the text is the bare word, without the bullet and the number
  // sign.
  s.match_id.reset();
  s.won.reset();
  EXPECT_EQ(versus_strip(scoreboard_sides(view, s)[0], scoreboard_sides(view, s)[1], s, 1340, false, 0, false).middle[1].text,
            "FINISHED");
}

TEST_F(ScoreboardView, StripFigures) {
  // The sides are filled by hand instead of through scoreboard_sides, so the texts are plain
  // inputs and need not agree with the souls numbers, which stay at 0.
  ScoreboardSide a, b;
  a.label = "FRIENDLY";
  a.color = {96, 198, 255};
  a.souls_text = "21.0k";
  a.kda_text = "10 / 4 / 12";
  a.lead_text = "+1.0k";
  a.lead_percent = "+5.0%";
  b.label = "ENEMY";
  b.color = {255, 118, 128};
  TeamSummary s;
  s.clock = "31:07";
  s.region_label = "EU West";

  // The last three arguments are whether Return is offered, the seconds on its label and whether a
  // demo can be watched. With Return the middle block is 320 pt wide, and 12 pt is kept free at
  // each edge: 12 + (1340 - 24 - 320) / 2 = 510, so the middle runs from 510 to 830.
  VersusStrip v = versus_strip(a, b, s, 1340, true, 12, false);
  EXPECT_EQ(v.split, 0.08f);  // souls 0 and 0
  EXPECT_EQ(v.return_label, "Return (12s)");
  EXPECT_EQ(v.left_x1, 12 + (1340 - 24 - 320) / 2.0f);
  EXPECT_EQ(v.middle_x1, v.left_x1 + 320);
  EXPECT_EQ(v.right_x1, 1328);
  ASSERT_EQ(v.left.size(), 4u);
  // Lead and percent are joined into one line, coloured by side: green for friendly, red for
  // enemy. The lines are optional, so the K/D/A line moves up one place on a side without a lead,
  // as the right block's size of 3 shows.
  EXPECT_EQ(v.left[2], (StripText{"+1.0k (+5.0%)", 10.5f, kGreen}));
  EXPECT_EQ(v.left[3].text, "10 / 4 / 12 K/D/A");
  EXPECT_EQ(v.right.size(), 3u);  // no lead
  EXPECT_EQ(v.middle[0], (StripText{"31:07", 17.5f, {255, 255, 255}}));
  EXPECT_EQ(v.middle[2], (StripText{"EU West", 9.5f, kMutedText}));

  // An enemy lead is loss red; the percent is left out when there is none.
  b.lead_text = "+0.5k";
  EXPECT_EQ(versus_strip(a, b, s, 1340, false, 0, false).right[2], (StripText{"+0.5k", 10.5f, kRedText}));
  // An opened match whose demo is in the library offers Watch in a wider middle; a kept one does not.
  const VersusStrip watch = versus_strip(a, b, s, 1340, false, 0, true);
  EXPECT_EQ(watch.watch_label, std::string(kWatchReplayLabel));
  EXPECT_EQ(watch.middle_x1 - watch.left_x1, 220 + kWatchButtonRoom);
  // Return wins over Watch: even with a demo available, the strip shows no Watch label while
  // Return is offered.
  EXPECT_FALSE(versus_strip(a, b, s, 1340, true, 12, true).watch_label);
  // The blocks keep 160 pt on a narrow card; the split is clamped at both ends.
  EXPECT_EQ(versus_strip(a, b, s, 400, false, 0, false).left_x1, 172);
  // The split is the left side's share of the souls, held between 0.08 and 0.92 so that neither
  // side's part vanishes. 1 against 0 would be 1.0 and becomes 0.92; 300 against 100 is 300 / 400
  // = 0.75, untouched.
  a.souls = 1;
  b.souls = 0;
  EXPECT_EQ(versus_strip(a, b, s, 900, false, 0, false).split, 0.92f);
  a.souls = 300;
  b.souls = 100;
  EXPECT_EQ(versus_strip(a, b, s, 900, false, 0, false).split, 0.75f);
}

TEST_F(ScoreboardRows, ColumnLayout) {
  // Expected sizes for three width classes, which change at exactly 1050 and 1280 pt. The table
  // holds both sides of each limit, so moving one by a fraction of a point fails here.
  struct Case {
    float width;
    float margin, gap, side, items_width;
    bool compact;
  };
  const Case cases[] = {
      {500, 5, 3, 19, 244.5f, true},   {900, 5, 3, 19, 244.5f, true},   {1049.9f, 5, 3, 19, 244.5f, true},
      {1050, 6, 4, 22, 286, true},     {1279.9f, 6, 4, 22, 286, true},  {1280, 8, 6, 27, 351.5f, false},
  };
  for (const Case& c : cases) {
    // The arguments are the left edge, the right edge and the width that picks the class. The
    // items width leaves room for twelve squares with narrow spaces: 12 × 19 + 16.5 = 244.5 in the
    // first class.
    const ScoreboardColumns k = scoreboard_columns(0, c.width, c.width);
    EXPECT_EQ(k.margin, c.margin) << c.width;
    EXPECT_EQ(k.gap, c.gap) << c.width;
    EXPECT_EQ(k.item_side, c.side) << c.width;
    EXPECT_EQ(k.items.width(), c.items_width) << c.width;
    EXPECT_EQ(k.items.x1, c.width - c.margin) << c.width;
    EXPECT_EQ(k.compact, c.compact) << c.width;
    EXPECT_GE(k.name.width(), 120) << c.width;
  }
  // The narrow class worked out by hand at 900 pt.
  const ScoreboardColumns k = scoreboard_columns(0, 900, 900);
  // Listed from right to left, because the columns are easiest to follow from the right margin:
  // items end at 900 - 5 = 895 and start 244.5 earlier at 650.5, healing ends 7 pt before that,
  // and so on. The name takes what remains, from 5 to 161.5. Changing one column's width or gap
  // shifts every span listed after it.
  const std::pair<CellSpan, CellSpan> spans[] = {
      {k.items, {650.5f, 895}},   {k.healing, {599.5f, 643.5f}}, {k.objective_damage, {552.5f, 596.5f}},
      {k.player_damage, {501.5f, 549.5f}}, {k.assists, {476.5f, 498.5f}}, {k.deaths, {452.5f, 474.5f}},
      {k.kills, {428.5f, 450.5f}}, {k.souls, {381.5f, 425.5f}},     {k.slots, {358.5f, 378.5f}},
      {k.form, {275.5f, 355.5f}},  {k.rank, {164.5f, 272.5f}},      {k.name, {5, 161.5f}},
  };
  for (const auto& [got, want] : spans) EXPECT_EQ(got, want);
  // Too narrow: the name column keeps 120 pt and the cells overlap it.
  EXPECT_EQ(scoreboard_columns(10, 510, 500).name, (CellSpan{15, 135}));
}

TEST_F(ScoreboardRows, SoulsPerSlot) {
  // Item 2 has a tier but no cost, item 3 has a trailing space in its slot name, item 6 has no
  // slot, and item 7 has neither tier nor cost. Items 1 and 2 differ in the case of the slot name.
  const std::map<uint32_t, ItemAsset> catalog = {
      {1, item_asset("Weapon", 1, 1250)}, {2, item_asset("weapon", 3, std::nullopt)}, {3, item_asset("weapon ", 2, 500)},
      {4, item_asset("vitality", 5, std::nullopt)}, {5, item_asset("spirit", 4, std::nullopt)}, {6, item_asset(nullptr, 2, 900)},
      {7, item_asset("vitality", std::nullopt, std::nullopt)},
  };
  const SoulsPerSlot s = souls_per_slot({1, 2, 3, 4, 5, 6, 99}, catalog);
  // A given cost is used as it is, otherwise the tier decides: 1,250 for item 1 plus 3,200 for
  // item 2 at tier 3 makes 4,450. Case is ignored, but the trailing space keeps item 3 out. The
  // item without a slot and the unknown id 99 add nothing either.
  EXPECT_EQ(s.slots[0], (SlotSouls{2, 4450}));
  EXPECT_EQ(s.slots[1], (SlotSouls{1, 800}));  // tier 5 counts as 800
  EXPECT_EQ(s.slots[2], (SlotSouls{1, 6400}));
  EXPECT_EQ(souls_per_slot_hover(s), "Weapon: 2 items (4,450)\nVitality: 1 items (800)\nSpirit: 1 items (6,400)");
  // Bars are measured against 6,400 souls or the largest sum, whichever is greater, on a 22 pt
  // track. Here 4,450 gives about 15.3 pt.
  EXPECT_NEAR(slot_bar_height(s, 0), 22.0f * 4450 / 6400, 1e-4);
  EXPECT_EQ(slot_bar_height(s, 1), 4);  // 0.18 of 22 is below the 4 pt floor
  EXPECT_EQ(slot_bar_height(s, 2), 22);

  EXPECT_EQ(souls_per_slot({1, 2, 4}, {}), SoulsPerSlot{});  // empty catalogue
  // The 4 pt floor applies only to a slot that holds something; a slot without souls has no bar at
  // all.
  EXPECT_EQ(slot_bar_height(SoulsPerSlot{}, 0), 0);
  // Only the first twelve items count.
  EXPECT_EQ(souls_per_slot(std::vector<uint32_t>(13, 7), catalog).slots[1], (SlotSouls{12, 9600}));
  // A scale above 6400: the largest sum fills the track.
  const SoulsPerSlot big = souls_per_slot({1, 1, 1, 1, 1, 1, 1, 1, 5}, catalog);
  EXPECT_EQ(slot_bar_height(big, 0), 22);
  EXPECT_NEAR(slot_bar_height(big, 2), 22.0f * 6400 / 10000, 1e-4);
}

TEST_F(ScoreboardRows, MatchTopAndCells) {
  LogWatcherState view = default_log_watcher_state();
  // Chosen so that two rows in one team tie on kills, two rows across the teams tie on deaths, and
  // all have zero assists. The tops are taken over both teams, so c belongs to the comparison as
  // well.
  RosterEntry a = kda_row(5, 9, 0, 12345), b = kda_row(5, 1, 0, 0), c = kda_row(0, 9, 0, 200);
  a.hero_damage = 30000;
  b.healing = 1234;
  b.souls_text = "~2k";
  view.friendly = {a, b};
  view.enemy = {c};
  const TeamSummary s = summarize_match_teams(view, 1);

  // Cells are indexed by column: 0 souls, 1 to 3 kills, deaths and assists, 4 player damage, 6
  // healing. The short text rounds the figure, while the hover text keeps it in full.
  const auto ca = score_cells(a, s), cb = score_cells(b, s), cc = score_cells(c, s);
  EXPECT_TRUE(ca[1].highlighted && cb[1].highlighted);  // shared top kills
  EXPECT_FALSE(cc[1].highlighted);
  EXPECT_FALSE(ca[2].highlighted || cc[2].highlighted);  // D never
  EXPECT_FALSE(ca[3].highlighted || cb[3].highlighted);  // all assists 0
  EXPECT_EQ(ca[0], (ScoreCell{"12k", {255, 255, 255}, true, kGold, "Total Souls: 12,345"}));
  EXPECT_EQ(cb[0].text, "~2k");  // souls 0: the row's own text, never highlighted
  EXPECT_FALSE(cb[0].highlighted);
  EXPECT_EQ(ca[4], (ScoreCell{"30k", {255, 255, 255}, true, {255, 142, 110}, "Player Damage: 30,000"}));
  // This row has no player damage, so its figure is muted, not white.
  EXPECT_EQ(cb[4].colour, kMutedText);
  EXPECT_EQ(cb[6], (ScoreCell{"1.2k", {255, 255, 255}, true, kGreen, "Healing + Barrier: 1,234"}));
  EXPECT_EQ(ca[2], (ScoreCell{"9", kPaleText, false, kPaleText, "Deaths: 9"}));

  // A value is the top when it equals the maximum and is not zero. Without the second condition a
  // column of zeros would highlight every row.
  const std::tuple<uint32_t, uint32_t, bool> top[] = {{0, 1, false}, {0, 0, false}, {5, 5, true}, {4, 5, false}, {1, 1, true}};
  for (auto [v, m, want] : top) EXPECT_EQ(is_match_top(v, m), want) << v << " " << m;
}

TEST_F(ScoreboardRows, BackgroundsAndHeaders) {
  // Inputs in order of precedence: the viewer's own row looks the same whatever the rest say,
  // hovering replaces the fill, and only then do outcome and row index pick the colours.
  struct Case {
    bool me, hovered;
    uint8_t outcome;
    size_t index;
    RowBackground want;
  };
  const Rgba hover = premul(18, 17, 17, 18);
  // Outcome picks a pair of fills and one border, and even and odd rows take the two fills in
  // turn: index 2 has the even one, index 5 the odd one. A hovered row keeps its outcome's border,
  // as the last case shows.
  const Case cases[] = {
      {true, true, 1, 0, {{150, 108, 34, 68}, kGold, 1.4f}},
      {true, false, 0, 3, {{150, 108, 34, 68}, kGold, 1.4f}},
      {false, false, 0, 0, {{31, 25, 43}, {64, 52, 86}, 1}},
      {false, false, 0, 1, {{26, 20, 36}, {64, 52, 86}, 1}},
      {false, false, 1, 2, {{59, 31, 21}, {104, 56, 38}, 1}},
      {false, false, 1, 5, {{49, 25, 18}, {104, 56, 38}, 1}},
      {false, false, 2, 0, {{51, 11, 17}, {106, 32, 43}, 1}},
      {false, false, 2, 1, {{44, 9, 15}, {106, 32, 43}, 1}},
      {false, true, 1, 0, {hover, {104, 56, 38}, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(row_background(c.me, c.hovered, c.outcome, c.index), c.want) << c.index;

  // The outcome codes are 0 for lost, 1 for won and 2 for not known. The last one has row colours
  // of its own but no caption.
  EXPECT_EQ(team_outcome(false), 0);
  EXPECT_EQ(team_outcome(true), 1);
  EXPECT_EQ(team_outcome(std::nullopt), 2);
  EXPECT_STREQ(outcome_caption(0)->first, "DEFEAT");
  EXPECT_EQ(outcome_caption(0)->second, kMutedText);
  EXPECT_STREQ(outcome_caption(1)->first, "VICTORIOUS");
  EXPECT_EQ(outcome_caption(1)->second, kGold);
  EXPECT_FALSE(outcome_caption(2));
  EXPECT_EQ(scoreboard_icon_side(20), 24);
  EXPECT_EQ(scoreboard_icon_side(34), 28);
  EXPECT_EQ(scoreboard_icon_side(44), 32);
}

TEST_F(ScoreboardCells, SizesAndTexts) {
  // The view gives rows of 30 to 44 pt, so 20 and 60 lie outside that range on both sides, and 36
  // gives a size in between.
  EXPECT_EQ(rank_cell_sizes(20), (RankCellSizes{28, 24}));
  EXPECT_EQ(rank_cell_sizes(36), (RankCellSizes{32, 28}));
  EXPECT_EQ(rank_cell_sizes(60), (RankCellSizes{38, 32}));
  EXPECT_EQ(stat_cell_text_size(true), 11.5f);
  EXPECT_EQ(stat_cell_text_size(false), 12.5f);

  RosterPlayerProfile p;
  p.total_games = 1234;
  GamesCellModel m = games_cell_model(&p);
  EXPECT_EQ(m.text, "1,234");
  EXPECT_EQ(m.caption, "Games");
  EXPECT_EQ(m.text_size, 10.5f);
  EXPECT_TRUE(m.strong);
  p.total_games = 0;
  EXPECT_EQ(games_cell_model(&p).text, "\u2014");  // no count came
  // Zero games alone reads as no data and shows a dash. An entry in top_heroes shows that
  // statistics did arrive, so the same zero is then a real count.
  p.top_heroes.push_back({});
  EXPECT_EQ(games_cell_model(&p).text, "0");
  p.top_heroes.clear();
  // A failed history keeps the count the hero statistics gave; the reason is the hover, never "ERR".
  p.total_games = 50;
  p.history_error = "This player's recent matches can't be loaded now.\nHTTP 429";
  m = games_cell_model(&p);
  EXPECT_EQ(m, (GamesCellModel{"50", 10.5f, kWhite, true, "Games", *p.history_error}));
  // With the history failed and no count to fall back on, the dash is muted and loses its caption,
  // but the reason still reaches the hover text.
  p.total_games = 0;
  m = games_cell_model(&p);
  EXPECT_EQ(m, (GamesCellModel{"\u2014", 10.5f, kMutedText, false, std::nullopt, *p.history_error}));
  m = games_cell_model(nullptr);
  EXPECT_EQ(m.text, "\u2014");
  EXPECT_EQ(m.colour, kMutedText);
  EXPECT_FALSE(m.caption);
  EXPECT_STREQ(kRankCellLoading, "...");
}

TEST_F(ScoreboardRows, NameClick) {
  RosterEntry ann;
  ann.name = "Ann";
  ann.steam_id_64 = 76561197960265733ull;
  std::optional<uint64_t> opened;
  // Stands in for opening the profile: it records the id and returns an empty Status, which counts
  // as success. The inputs hold its address, so it has to outlive the frames.
  OpenSteamProfile open = [&](uint64_t id) -> Status {
    opened = id;
    return {};
  };
  std::optional<StatusLine> status;
  auto body = [&] {
    const ScoreboardInputs in{summary, profiles, heroes, items, textures, &open};
    // The row returns a status line only when it has one to report, so the result is kept outside
    // and a later frame without one does not overwrite it.
    if (auto s = draw_match_scoreboard(0, 1280, 40, 1, ann, in)) status = s;
  };
  // The name starts 8 pt past the 32 pt icon, which sits 2 pt into the name column (8 pt in).
  const ImVec2 name(54, 11);
  EXPECT_TRUE(click(body, name, [&] { return status.has_value(); }));
  EXPECT_EQ(status, (StatusLine{1, "Opened Ann's profile in Steam client."}));
  EXPECT_EQ(opened, ann.steam_id_64);

  // The failing path: the opener's own error text becomes the status line, with 0 in place of the
  // 1 that marks success.
  OpenSteamProfile refuse = [](uint64_t) -> Status { return std::unexpected("Refused to open non-Steam URI."); };
  status.reset();
  auto failing = [&] {
    const ScoreboardInputs in{summary, profiles, heroes, items, textures, &refuse};
    if (auto s = draw_match_scoreboard(0, 1280, 40, 1, ann, in)) status = s;
  };
  EXPECT_TRUE(click(failing, name, [&] { return status.has_value(); }));
  EXPECT_EQ(status, (StatusLine{0, "Refused to open non-Steam URI."}));

  // body captures ann by reference, so the same lambda now draws a row without a Steam id.
  // Clicking there must neither report anything nor reach the opener; both records are cleared
  // first so that old values cannot hide a call.
  ann.steam_id_64.reset();
  status.reset();
  opened.reset();
  EXPECT_FALSE(click(body, name, [&] { return status.has_value(); }));
  EXPECT_FALSE(opened);
}

TEST_F(ScoreboardCells, StatCellTakesItsSize) {
  ImVec2 got;
  frame(
      [&] {
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        draw_stat_cell(ImVec2(44, 30), "", {255, 255, 255}, false, kGold, "", true);
        // Has to come straight after the cell and inside the frame, because ImGui reports the size
        // of the item submitted last.
        got = ImGui::GetItemRectSize();
      },
      ImVec2(0, 0), false);
  EXPECT_EQ(got.x, 44);
  EXPECT_EQ(got.y, 30);
}

TEST_F(ScoreboardView, ReturnButton) {
  LogWatcherState view = default_log_watcher_state();
  view.friendly = {kda_row(1, 1, 1)};
  view.enemy = {kda_row(1, 1, 1)};
  view.preview = true;
  summary = summarize_match_teams(view, 1);
  LiveMatchPanelMaps maps{heroes, items, profiles, textures};
  platform::FakeGuiContext gui;
  LivePanelResult result;
  // result is replaced on every frame, so a request raised by one click does not carry over into
  // the next try.
  auto body = [&] { result = draw_live_match_panel_at(gui, LivePanelInputs{summary, view, maps, true, 12, 0}); };
  // The strip sits below the first table (16 pt header, one 30 pt row) and 4 pt of space.
  bool hit = false;
  // The exact x of the button is not fixed, so the test clicks along the strip in 6 pt steps until
  // one hits. The strip starts at 16 + 30 + 4 = 50, which puts y 70 at 20 pt inside it.
  for (float x = 500; x < 1000 && !hit; x += 6) hit = click(body, ImVec2(x, 70), [&] { return result.return_requested; });
  EXPECT_TRUE(hit);
}

// A looked-up match with results and its demo in the library: Watch Replay on the strip.
TEST_F(ScoreboardView, WatchButtonWhenTheDemoIsInTheLibrary) {
  LogWatcherState view = default_log_watcher_state();
  view.friendly = {kda_row(1, 1, 1)};
  view.enemy = {kda_row(1, 1, 1)};
  view.preview = true;
  summary = summarize_match_teams(view, 1);
  const std::filesystem::path demo = "/replays/58739650.dem";
  platform::FakeGuiContext gui;
  LivePanelResult result;
  // Scans the strip with clicks, with a pointer to the demo's path or with null when the library
  // has none. In the null case no click along the whole line may raise the request, which is why
  // it must return false only after the full scan.
  const auto clicked = [&](const std::filesystem::path* file) {
    LiveMatchPanelMaps maps{heroes, items, profiles, textures, file};
    auto body = [&] { result = draw_live_match_panel_at(gui, LivePanelInputs{summary, view, maps, false, 0, 0}); };
    bool hit = false;
    for (float x = 400; x < 1100 && !hit; x += 6) hit = click(body, ImVec2(x, 70), [&] { return result.watch_requested; });
    return hit;
  };
  EXPECT_TRUE(clicked(&demo));
  EXPECT_FALSE(clicked(nullptr));
}

}  // namespace
}  // namespace vv::ui
