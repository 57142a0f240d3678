// The hideout's figures and texts: card columns, item strips, names, tab columns, recent form,
// showcase camera and regions, profile card and the lobby status strip.
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "src/api/api_errors.h"
#include "src/studio/hero_export_job.h"
#include "src/ui/hideout/hideout_view_model.h"
#include "src/ui/live_match/team_summary.h"

namespace vv::ui {
namespace {

using namespace std::chrono_literals;

// The widths sit on both sides of each limit: no roster below 540, a narrow card below 640, and a
// wider roster from 660. A card can therefore be narrow and still have its roster, as at 540 and
// 639.
TEST(HistoryCard, ColumnsFollowTheContentWidth) {
  struct Case {
    float content;  // R − x0
    bool narrow;
    float roster;
  };
  for (const Case c : {Case{639, true, 136}, Case{640, false, 136}, Case{539, true, 0}, Case{540, true, 136},
                       Case{660, false, 172}, Case{820, false, 196}, Case{659, false, 136}}) {
    // The card's outer width is 20 more than its content, so the 20 is added to get the content
    // width the table names.
    const HistoryCardLayout l = history_card_layout(0, 0, c.content + 20);
    EXPECT_EQ(l.w, c.content);
    EXPECT_EQ(l.narrow, c.narrow) << c.content;
    EXPECT_EQ(l.W5, c.roster) << c.content;
  }
}

TEST(HistoryCard, NarrowCardsKeepTheirColumnsAndTheReplayColumnStartsAfterTheHero) {
  const HistoryCardLayout l = history_card_layout(0, 0, 350);  // content 330, counted as 340
  EXPECT_EQ(l.w, 340);
  EXPECT_TRUE(l.narrow);
  EXPECT_EQ(l.W5, 0);
  // The sum is 268. It is spelled out so that a failure can be traced to the column or gap that
  // changed.
  EXPECT_EQ(l.x6, 14 + 74 + 6 + 40 + 6 + 122 + 6);
  EXPECT_EQ(l.RL, l.x6);  // R − 78 lies left of x6
  EXPECT_EQ(l.IW, 40);
}

// Both functions round sizes down to whole points after taking off the gaps of 3 between boxes.
// 260 is the least width for nine empty slots: 8 gaps take 24, and 236 / 9 gives 26. One point
// less falls back to six slots.
TEST(HistoryCard, EmptySlotsAndItemStrips) {
  EXPECT_EQ(empty_item_slots(260).slots, 9);
  EXPECT_EQ(empty_item_slots(260).size, 26);  // floor((260 − 24) / 9) = 26
  EXPECT_EQ(empty_item_slots(259).slots, 6);
  EXPECT_EQ(empty_item_slots(100).size, 18);  // floor(85 / 6) = 14, at least 18

  // Twelve boxes of 26 with 11 gaps of 3 need 345, so 600 holds them on one line. In 200 they do
  // not fit and are split into two lines of six.
  const ItemStripLayout wide = item_strip_layout(12, 600, 82);
  EXPECT_FALSE(wide.two_lines);
  EXPECT_EQ(wide.shown, 12u);
  EXPECT_EQ(wide.size, 26);
  const ItemStripLayout tight = item_strip_layout(12, 200, 82);
  EXPECT_TRUE(tight.two_lines);
  EXPECT_EQ(tight.size, 23);  // floor(185 / 6) = 30, at most 23
  // The two lines take 23 + 3 + 23 = 49 of the height of 82, and the rest is halved to centre
  // them.
  EXPECT_EQ(tight.top_gap, 16.5f);  // (82 − 49) / 2
  // Items beyond twelve are left out even when the width would hold them.
  EXPECT_EQ(item_strip_layout(15, 600, 82).shown, 12u);
}

// What of the rows is still coming, from whom, and the boxes of items a list is asked again for.
TEST(HistoryCard, WaitingWordsSayWhatIsStillComing) {
  // The pages are joined in three ways: one alone, an unbroken run as "1–6", and scattered ones as
  // a list with "and". Names are added when they are awaited too, and with nothing awaited the
  // text is empty, so the card has no line to draw.
  const struct {
    HistoryRowsProgress progress;
    std::string words;
  } cases[] = {
      {{6, {3}, true}, "Waiting for the community API: roster page 3 of 6, names\u2026"},
      {{6, {1, 2, 3, 4, 5, 6}, false}, "Waiting for the community API: roster pages 1\u20136 of 6\u2026"},
      {{6, {2, 4, 6}, true}, "Waiting for the community API: roster pages 2, 4 and 6 of 6, names\u2026"},
      {{6, {}, true}, "Waiting for the community API: names\u2026"},
      {{6, {}, false}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(history_rows_waiting_text(c.progress, 1000).text, c.words);

  // A slow service: how long the asks wait, what an ask gave up and when it is asked again (the
  // words change each second of the last minute, each minute before).
  auto slow = [](std::vector<uint16_t> coming, std::vector<uint16_t> gave_up, uint32_t after, uint64_t again) {
    // Builds a progress of four pages without names. The wait is set to 120 s only when some page
    // is still coming.
    HistoryRowsProgress p{4, {}, false};
    // This must read `coming` before the next line moves it away; afterwards the list could be
    // empty and the wait would come out as 0.
    p.waits_s = coming.empty() ? 0 : 120;
    p.pages_coming = std::move(coming);
    p.pages_given_up = std::move(gave_up);
    p.given_up_after_s = after;
    p.next_waits_s = 120;
    p.asked_again_at = again;
    return p;
  };
  // All cases are read at time 1000. 12 s left is told in seconds and changes at 1001; 150 s left
  // is rounded up to 3 min and changes at 1030, when 120 s remain. Without a time for the next ask
  // it says "by itself", and with a time already past it says "now". Neither of those has a next
  // change.
  const struct {
    HistoryRowsProgress progress;
    std::string words;
    std::optional<uint64_t> changes_at;
  } gave_up[] = {
      {slow({1, 2, 3, 4}, {}, 0, 0), "Waiting up to 2 min for the community API: roster pages 1\u20134 of 4\u2026", {}},
      {slow({}, {1, 2, 3, 4}, 60, 1012),
       "The community API did not answer roster pages 1\u20134 of 4 within 1 min; asked again in 12 s, waiting up to "
       "2 min.",
       1001},
      {slow({}, {4}, 60, 1000 + 150),
       "The community API did not answer roster page 4 of 4 within 1 min; asked again in 3 min, waiting up to 2 min.",
       1000 + 30},
      {slow({}, {2}, 0, 0), "The community API did not give roster page 2 of 4; asked again by itself, waiting up to 2 min.", {}},
      {slow({}, {2}, 120, 900), "The community API did not answer roster page 2 of 4 within 2 min; asked again now.", {}},
  };
  for (const auto& c : gave_up) {
    const RowsWaitingText got = history_rows_waiting_text(c.progress, 1000);
    EXPECT_EQ(got.text, c.words);
    EXPECT_EQ(got.changes_at, c.changes_at) << c.words;
  }
  // Minutes are rounded up: 250 s left reads as 5 min until 1010, when 240 s remain. 1 min is the
  // least that is said, also for an ask that is late, so from there on no change is announced.
  const struct {
    UnstoredRow row;
    std::string words;
    std::optional<uint64_t> changes_at;
  } waits[] = {
      {{UnstoredRow::Next::At, 1000 + 250}, "Asked again in 5 min", 1000 + 10},
      {{UnstoredRow::Next::At, 1000 + 60}, "Asked again in 1 min", std::nullopt},
      {{UnstoredRow::Next::At, 1000 - 5}, "Asked again in 1 min", std::nullopt},  // the ask is late
      {{UnstoredRow::Next::Asking, 0}, "Asking again now\u2026", std::nullopt},
      {{UnstoredRow::Next::OnSync, 0}, "Sync asks again", std::nullopt},
  };
  for (const auto& w : waits) EXPECT_EQ(unstored_row_when(w.row, 1000), (UnstoredWhen{w.words, w.changes_at})) << w.words;
  // One item and several items take different sentences, not just a different number, so both are
  // spelled out in full.
  EXPECT_EQ(items_updating_text(1),
            "The item list is being updated: one of this match's items is not in it yet. It shows once the new list "
            "arrives.");
  EXPECT_EQ(items_updating_text(3),
            "The item list is being updated: 3 of this match's items are not in it yet. They show once the new list "
            "arrives.");
}

// The budget counts characters and not bytes: É takes two bytes but one place, so 43.2 points hold
// the eight characters of "Élodie-É". The dots come on top of the budget, and a name of exactly
// ten characters in a budget of ten stays whole.
TEST(HistoryCard, RosterNamesFitTheirBudget) {
  struct Case {
    const char* name;
    float width;
    const char* shown;
  };
  // 54 points: a budget of 10 characters; 20 points: 3, raised to 4; 200 points: at most 18.
  for (const Case c : {Case{"Abcdefghij", 54, "Abcdefghij"}, Case{"Abcdefghijk", 54, "Abcdefghij\u2026"},
                       Case{"Abcdef", 20, "Abcd\u2026"}, Case{"Abcdefghijklmnopqrstu", 200, "Abcdefghijklmnopqr\u2026"},
                       Case{"\u00c9lodie-\u00c9lodie", 43.2f, "\u00c9lodie-\u00c9\u2026"}}) {
    EXPECT_EQ(roster_name_fit(c.name, c.width), c.shown) << c.name;
  }
}

TEST(HideoutTab, ColumnsOfThePanel) {
  // The panel is smaller than its minimums here: the columns come to 390 + 380 = 770 in a width of
  // 600, and the height is raised from 400 to 480. The caller has to cope with columns larger than
  // the room it passed in.
  const TabColumns small = tab_columns(600, 400);
  EXPECT_EQ(small.left, 390);
  EXPECT_EQ(small.right, 380);
  EXPECT_EQ(small.height, 480);
  const TabColumns wide = tab_columns(2000, 900);
  EXPECT_EQ(wide.left, 780);
  // With enough room the two columns share the whole width: 780 + 1220 = 2000.
  EXPECT_EQ(wide.right, 1220);
  EXPECT_EQ(wide.height, 900);
  // This is the same least width of 340 that the card layout counts for a narrower card.
  EXPECT_EQ(history_content_width(300), 340);
}

// A request lives for 20 s while it has no finish, and for 1.2 s after one. Each pair of requests
// sits on both sides of a limit, and a request that is exactly at its limit goes.
TEST(HideoutTab, SyncRequestsArePrunedAtTheirLimits) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  std::map<uint64_t, MatchSyncRequest> requests{
      {1, {t0, std::nullopt, MatchSyncStatus::WaitingForApi}},
      {2, {t0 + 1ms, std::nullopt, MatchSyncStatus::TryingToSync}},
      {3, {t0, t0 + 18800ms, MatchSyncStatus::WaitingForValve}},
      {4, {t0, t0 + 18801ms, MatchSyncStatus::TryingToSync}},
  };
  // Request 4 was made 20 s ago, like request 1, yet it stays: once a finish is known the age of
  // the request no longer counts, and this finish is 1.199 s old.
  const auto now = t0 + 20s;
  prune_match_sync_requests(requests, now);
  EXPECT_FALSE(requests.contains(1));  // 20.0 s without a finish
  EXPECT_TRUE(requests.contains(2));
  EXPECT_FALSE(requests.contains(3));  // 1.2 s after the finish
  EXPECT_TRUE(requests.contains(4));
  // The indicators are taken after the pruning, from the requests that are left. The age runs from
  // the request, so request 2, made 1 ms after t0, is 19.999 s old.
  const auto shown = sync_indicators(requests, now);
  EXPECT_EQ(shown.at(2).status, 0);
  EXPECT_NEAR(shown.at(2).age_s, 19.999, 1e-9);
}

// The header names the span of ten games even when there is one, while the KDA header counts the
// games it really averaged.
TEST(RecentForm, TextsWithOneGame) {
  HistoryView one;
  one.recent_form = {true};
  one.form_wins = 1;
  one.form_winrate = 100;
  one.kda_sample_count = 1;
  one.recent_kda = 15;
  one.avg_kills = 10;
  one.avg_assists = 5;
  // The profile is still loading with no answer yet, and the win is shown all the same, because
  // the view already holds a game. The table of the next test has no games and gives dashes in
  // this state.
  const RecentFormTexts u = recent_form_texts(one, ProfileKnowledge{true, false, true});
  EXPECT_EQ(u.header, "RECENT FORM  \u00b7  LAST 10");
  EXPECT_EQ(u.kda_header, "RECENT AVG KDA  \u00b7  1G");
  EXPECT_EQ(u.kda, "15.00");
  // Deaths were not set and read 0.0; with a game on record, zero is a figure and not a dash.
  EXPECT_EQ(u.averages, "Avg 10.0  /  0.0  /  5.0");
  EXPECT_EQ(u.wins, "1W");
  EXPECT_EQ(u.losses, "0L");
  EXPECT_TRUE(u.empty_form.empty());
  EXPECT_EQ(u.win_rate, "100% WR");
  EXPECT_EQ(u.win_rate_colour, kIdleGreen);
  // A view without any games takes the red of a low win rate.
  EXPECT_EQ(win_rate_colour(HistoryView{}.form_winrate), kIdleRed);
}

// Nothing is drawn as a fact that no answer gave: the header, the recent form and the history
// card in each state of the profile (an estimate saved by an earlier run counts as known).
TEST(WhatIsKnown, TheHeaderTheFormAndTheCardSayOnlyWhatCame) {
  const std::string dash = "\u2014";
  HistoryView empty;
  empty.rank_name = "Unranked";
  empty.rank_color = "#6B7280";
  HistoryView failed = empty;
  // The card quotes only the first line of the error; the technical line after the break is left
  // out and the promise of a new ask is put in its place.
  failed.error = "Your match history can't be loaded: the community API could not be reached.\nHTTP request failed";
  HistoryView saved = empty;
  saved.rank_tier = 7;
  saved.rank_name = "Archon III";
  saved.rank_color = "#C0A060";
  saved.total_games = 120;
  struct Case {
    const char* label;
    // The cases refer to the views above instead of copying them, so the views must outlive the
    // table. The same `empty` view serves three cases, which shows that the difference comes from
    // what is known and not from the figures.
    const HistoryView& view;
    // The three flags say, in order, whether an account is chosen, whether its answer came, and
    // whether it is being loaded. A zero counts as a fact after an answer without a failure, so
    // only the new player gets "0 matches" and "0W".
    ProfileKnowledge known;
    ProfileHeaderTexts header;
    std::string wins, empty_form;
    HistoryEmptyCard card;
  } cases[] = {
      {"no account chosen", empty, {false, false, false},
       {"RANK", dash, "#C799A1", dash + " matches", false, false}, dash + "W", "No Steam account chosen",
       {"No recent matches found",
        "Choose your Steam account in Settings \u2192 Steam Profile, or launch Deadlock to record matches.", false}},
      {"asked, no answer yet", empty, {true, false, true},
       {"RANK", dash, "#C799A1", "Loading\u2026", false, true}, dash + "W", "Loading match history\u2026",
       {"Loading match history\u2026", "", true}},
      {"answered with a failure", failed, {true, true, false},
       {"RANK", dash, "#C799A1", dash + " matches", false, false}, dash + "W", "Not known yet",
       {"Match history could not be loaded",
        "Your match history can't be loaded: the community API could not be reached. It is asked again by itself.",
        false}},
      {"answered: a new player", empty, {true, true, false},
       {"RANK", "Unranked", "#6B7280", "0 matches", false, false}, "0W", "No recent matches yet",
       {"No recent matches found", "This account has no match on record yet; matches you play show here.", false}},
      {"a saved estimate while asked", saved, {true, false, true},
       {"EST. RANK", "Archon III", "#C0A060", "120 matches", true, true}, dash + "W", "Loading match history\u2026",
       {"Loading match history\u2026", "", true}},
  };
  // None of the views holds a game, so the KDA, the averages and the win rate are dashes in every
  // case, also after an answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(profile_header_texts(c.view, c.known), c.header);
    const RecentFormTexts f = recent_form_texts(c.view, c.known);
    EXPECT_EQ(f.wins, c.wins);
    EXPECT_EQ(f.empty_form, c.empty_form);
    EXPECT_EQ(f.kda, dash) << "no KDA without a game";
    EXPECT_EQ(f.averages, "Avg " + dash + "  /  " + dash + "  /  " + dash);
    EXPECT_EQ(f.win_rate, dash + "% WR");
    EXPECT_EQ(history_empty_card(c.view, c.known), c.card);
    const HeroChipFigures chip = hero_chip_figures(c.view, c.known);
    EXPECT_EQ(chip.kda, dash + " KDA");
    // The saved estimate knows 120 matches, but that figure does not reach the hero's chip, which
    // still shows a dash. The label is turned into a string_view because comparing it as a char
    // pointer would compare addresses.
    EXPECT_EQ(chip.games, std::string_view(c.label) == "answered: a new player" ? "0 Games" : dash + " Games");
  }
}

// A 429's wait counts down on the card: what is left of it at each frame, never the wait as it
// was named, and the card says when its words change next.
TEST(WhatIsKnown, TheHistoryCardCountsTheNamedWaitDown) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  HistoryView v;
  v.failure = ServiceFailure{.kind = FailureKind::Status, .status = 429, .wait = 120s, .wait_until = t0 + 120s,
                             .route = "/v1/players/5/match-history"};
  // This text is built once, when the failure comes in, and would keep naming the first wait. The
  // card therefore has to work out what is left from wait_until at each frame.
  v.error = player_error_text("your match history", *v.failure);
  const std::string lead = "Your match history can't be loaded now: the community API limits how often we may ask. ";
  const struct {
    std::chrono::milliseconds after;
    std::string said;
    std::optional<std::chrono::milliseconds> changes_in;
  } frames[] = {
      {0ms, "Try again in 2 min.", 1000ms},
      {61s, "Try again in 59 s.", 1000ms},
      {113'700ms, "Try again in 7 s.", 300ms},
      {114s, "Try again in 6 s.", 1000ms},
      {125s, "Try again in 1 s.", std::nullopt},  // passed: the re-ask's answer replaces it
  };
  for (const auto& f : frames) {
    // The current time comes in with the knowledge, so the test can move it without a real clock.
    // At 113.7 s there are 6.3 s left: rounded up that reads 7 s, and it turns to 6 s after
    // another 300 ms.
    const ProfileKnowledge known{true, true, false, t0 + f.after};
    EXPECT_EQ(history_empty_card(v, known).body, lead + f.said + " It is asked again by itself.") << f.after.count();
    EXPECT_EQ(history_card_changes_in(v, known), f.changes_in) << f.after.count();
  }
}

// "Select Profile" opens Settings on Steam Profile; a chosen profile opens Settings where it was.
TEST(WhatIsKnown, SelectProfileOpensSteamProfile) {
  using history_tab_actions::OpenSettings;
  // Both calls without a chosen account name the page; with one chosen, the action carries no
  // page, so nothing moves the window off the page it was on.
  EXPECT_EQ(profile_card_action("", false), HistoryTabAction(OpenSettings{history_tab_actions::kSteamProfilePage}));
  EXPECT_EQ(profile_card_action("Someone", false),
            HistoryTabAction(OpenSettings{history_tab_actions::kSteamProfilePage}))
      << "a Steam account shown but not chosen";
  EXPECT_EQ(profile_card_action("Someone", true), HistoryTabAction(OpenSettings{}));
}

// The age at the end of the key is put into words: "now" becomes "just now" and "5m" becomes "5m
// ago". For the unknown hero the title is only the match number again, so it is not shown as a
// hero, and the blanks around "Dynamo" do not reach the label.
TEST(RecentForm, APendingRowReadsAsWords) {
  PendingLocalMatch m{"unknown.58740001.pending.now", "Match #58740001", 58740001, 2};
  EXPECT_EQ(pending_row_label(m), "Unknown hero \u00b7 Match #58740001 \u00b7 result pending \u00b7 just now");
  m = {"dynamo.143414938.victory.5m", "  Dynamo ", 143414938, 1};
  EXPECT_EQ(pending_row_label(m), "Dynamo \u00b7 Match #143414938 \u00b7 Victory \u00b7 5m ago");
}

// 54 is the first green value, and 53.9 is still gold. NaN compares false with every limit and has
// to end up red like the low rates.
TEST(RecentForm, WinRateColoursAndBlockWidth) {
  EXPECT_EQ(win_rate_colour(53.9f), kIdleGold);
  EXPECT_EQ(win_rate_colour(54.0f), kIdleGreen);
  EXPECT_EQ(win_rate_colour(47.99f), kIdleRed);
  EXPECT_EQ(win_rate_colour(std::nanf("")), kIdleRed);
  EXPECT_EQ(recent_form_block_width(300), 160);
  EXPECT_EQ(recent_form_block_width(1028), 500);
}

// The steps build on one another in a single state, so each part first sets the value it is about
// to check. Dragging turns the yaw by -0.42 and the pitch by 0.28 for each pixel.
TEST(HideoutShowcase, CameraDragScrollAndReset) {
  ShowcaseState s;
  s.orbit_view.yaw_deg = 0;
  s.orbit_view.pitch_deg = 20;
  drag_showcase_camera(s, 10, 10);
  EXPECT_FLOAT_EQ(s.orbit_view.yaw_deg, -4.2f);
  EXPECT_FLOAT_EQ(s.orbit_view.pitch_deg, 22.8f);
  // The base yaw follows the drag, so both hold the angle the user left the camera at.
  EXPECT_FLOAT_EQ(s.base_yaw, -4.2f);
  EXPECT_TRUE(s.user_moved);
  s.orbit_view.pitch_deg = 20;
  drag_showcase_camera(s, 0, 50);
  // 50 pixels would take the pitch from 20 to 34, but it stops at 28.
  EXPECT_EQ(s.orbit_view.pitch_deg, 28);

  s.orbit_view.distance = 3;
  scroll_showcase_camera(s, 100);
  // Scrolling up brings the camera closer, and the distance stays within 2.6 and 4.4 however large
  // the step is.
  EXPECT_FLOAT_EQ(s.orbit_view.distance, 2.6f);
  scroll_showcase_camera(s, -1000);
  EXPECT_FLOAT_EQ(s.orbit_view.distance, 4.4f);
  // A step this small is ignored; at the far limit a positive step that counted would have brought
  // the camera nearer.
  scroll_showcase_camera(s, 0.05f);
  EXPECT_FLOAT_EQ(s.orbit_view.distance, 4.4f);

  s.model_height = 1.0f;
  // The camera still carries the drags and scrolls from above, so this also shows that a reset
  // overwrites them. Distance and target height follow the model's height, and user_moved is
  // cleared.
  reset_showcase_camera(s);
  EXPECT_FLOAT_EQ(s.orbit_view.distance, 2.85f);
  EXPECT_FLOAT_EQ(s.orbit_view.target[1], 0.85f);
  EXPECT_EQ(s.orbit_view.yaw_deg, 16.0f);
  EXPECT_EQ(s.orbit_view.pitch_deg, 3.5f);
  EXPECT_FALSE(s.user_moved);
  s.model_height = 3.0f;
  reset_showcase_camera(s);
  EXPECT_FLOAT_EQ(s.orbit_view.distance, 4.25f);
  EXPECT_FLOAT_EQ(s.orbit_view.target[1], 1.55f);
}

TEST(HideoutShowcase, RegionsByColumnWidth) {
  const ShowcaseLayout a = showcase_layout(0, 0, 500, 800, 3, false);
  // The list is optional and is dereferenced below, so the test has to stop here if it is missing.
  ASSERT_TRUE(a.recent_list);
  EXPECT_EQ(a.recent_list->width(), 458);
  // In the narrow column the list ends 76 above the bottom, in the wide one 14, and the last flag
  // raises that to 40. Without any recent matches there is no list at all.
  EXPECT_EQ(a.recent_list->y1, 800 - 76);
  const ShowcaseLayout b = showcase_layout(0, 0, 700, 800, 3, false);
  EXPECT_EQ(b.recent_list->width(), 390);
  EXPECT_EQ(b.recent_list->y1, 800 - 14);
  EXPECT_EQ(showcase_layout(0, 0, 700, 800, 3, true).recent_list->y1, 800 - 40);
  EXPECT_FALSE(showcase_layout(0, 0, 700, 800, 0, false).recent_list);

  const ShowcaseLayout c = showcase_layout(0, 0, 400, 800, 0, false);
  // The reset button and the hero chip share one row: 150.36 + 197.64 = 348 of the column's 400. A
  // change to one of the two has to show up in the other.
  EXPECT_FLOAT_EQ(c.reset_width, 150.36f);
  EXPECT_FLOAT_EQ(c.hero_chip.width(), 197.64f);
  EXPECT_EQ(c.profile_row.width(), 354);
}

// A long wait says what it waits for and how long so far: nothing in the first seconds, the
// stage while it loads, the hero asked for while another (or none) stands.
TEST(HideoutShowcase, ALongWaitSaysWhatItWaitsForAndHowLong) {
  // The hero is asked for 30 s after the map, so each line must count from its own start: at 155 s
  // the map has waited 2:35 and the hero 2:05.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  ShowcaseState s;
  s.showcase_stage_loading = true;
  s.stage_asked_at = t0;
  s.studio_hero_loading = true;
  s.requested_studio_hero = 20;
  s.hero_asked_at = t0 + 30s;
  EXPECT_TRUE(hideout_wait_lines(showcase_waits(s, "Haze", t0 + 4s)).empty()) << "a quick load says nothing";
  const std::vector<std::string> both = hideout_wait_lines(showcase_waits(s, "Haze", t0 + 155s));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE(both[0].starts_with("Waiting for the Hideout's map: 2:35 so far.")) << both[0];
  EXPECT_TRUE(both[1].starts_with("Waiting for Haze's model: 2:05 so far.")) << both[1];
  EXPECT_NE(both[1].find("Source2Viewer-CLI"), std::string::npos) << "what it waits for";
  // The limit is taken from the export job's own constant, so the words are checked against the
  // time the job really allows, and a new limit needs no change here.
  EXPECT_NE(both[1].find(fmt::format("{} minutes", kStudioHeroExportTimeLimit.count() / 60)), std::string::npos)
      << "and when it is stopped";

  s.showcase_stage_loading = false;
  // A loaded hero does not end the wait as long as it is another one than the one asked for.
  s.loaded_studio_hero = 7;  // another hero stands meanwhile
  const std::vector<std::string> hero = hideout_wait_lines(showcase_waits(s, "Haze", t0 + 100s));
  ASSERT_EQ(hero.size(), 1u);
  EXPECT_TRUE(hero[0].starts_with("Waiting for Haze's model: 1:10 so far.")) << hero[0];
  // The loading flag is still set here; what ends the wait is that the loaded hero is the one
  // requested.
  s.loaded_studio_hero = 20;  // it stands: nothing is awaited, also while asked again
  EXPECT_TRUE(hideout_wait_lines(showcase_waits(s, "Haze", t0 + 900s)).empty());
}

TEST(HideoutShowcase, PickerPlacementIconTurnAndTexts) {
  // Seven heroes: two rows, 106 high; a column 350 high gets the cap of 180.
  const PickerPlacement p = hero_picker_placement(0, 0, 350, 7);
  EXPECT_EQ(p.height, 180);
  // The 206 is made up of 78, the grid's 106 and 22. In a column of 250 that would put the top at
  // 44, so it is held at 72.
  EXPECT_EQ(p.y, 350 - 206);
  EXPECT_EQ(hero_picker_placement(0, 0, 250, 7).y, 72);  // the top limit
  EXPECT_EQ(hero_picker_placement(0, 0, 480, 7).height, 308);
  // An empty picker still takes the height of one row, 50, so it does not collapse while the hero
  // list is missing.
  EXPECT_EQ(hero_picker_placement(0, 0, 480, 0).y, 480 - 78 - 50 - 22);

  // Status 1 turns the icon with its age, while the status 255 stays at angle 0 whatever the age.
  EXPECT_FLOAT_EQ(sync_icon_angle({1, 2.0}), 9.0f);
  EXPECT_EQ(sync_icon_angle({255, 2.0}), 0.0f);
  EXPECT_EQ(sync_status_text(1), "WAITING FOR API");
  // The dash stands for a hero that is not known, so the text speaks of the favorite hero instead
  // of printing the dash.
  EXPECT_EQ(entering_hideout_text("\u2014"), "Entering Hideout with favorite hero...");
  EXPECT_EQ(entering_hideout_text("Abrams"), "Entering Hideout with Abrams...");

  // No 3D hideout to enter: why, and what to set, in place of the spinner.
  using C = AssetFailureCause;
  const AssetFailure failed{C::ToolFailed, "Failed extracting dl_hideout: exit code 1"};
  const AssetFailure no_tool{C::ToolNotInstalled, "No Source2Viewer-CLI is set or installed"};
  // The first thing missing wins: the game folder, then the tool, then a failed run of the tool.
  // With no folder set the earlier failure is not quoted, because setting the folder comes first;
  // the detail appears when it belongs to the reason given.
  const struct {
    bool game_dir, s2v;
    const AssetFailure* error;
    const char* reason;  // null: the spinner
    std::string detail;
    std::optional<uint8_t> page;
  } cases[] = {
      {false, false, nullptr, "The Deadlock game folder is not set", "", 4},
      {false, true, &failed, "The Deadlock game folder is not set", "", 4},
      {true, false, nullptr, "Source2Viewer-CLI, the tool that reads the game's 3D files, is not installed", "", 4},
      {true, false, &no_tool, "Source2Viewer-CLI, the tool that reads the game's 3D files, is not installed",
       no_tool.detail, 4},
      {true, true, &failed, "Source2Viewer-CLI failed on the game's files", failed.detail, 5},
      {true, true, nullptr, nullptr, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // With the folder and the tool in place and no error, there is no notice and the spinner
    // stays.
    const auto notice = hideout_stage_notice(c.game_dir, c.s2v, c.error);
    if (!c.reason) {
      EXPECT_FALSE(notice);
      continue;
    }
    ASSERT_TRUE(notice) << c.reason;
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(notice->title, "3D hideout unavailable");
    EXPECT_TRUE(notice->body.starts_with(c.reason)) << notice->body;
    EXPECT_NE(notice->body.find(c.page == 4 ? "Paths & Launch" : "Replays & Storage"), std::string::npos)
        << "says where to set it";
    EXPECT_EQ(notice->settings_page, c.page);
    EXPECT_EQ(notice->detail, c.detail) << "the tool's own line beneath";
  }
  // One game takes the singular, and larger counts get a comma for the thousands.
  EXPECT_EQ(games_text(1), "1 Game");
  EXPECT_EQ(games_text(1234), "1,234 Games");
  EXPECT_EQ(fade_in_alpha(0), 255);
  // The fade falls off steeply: half way through, the cube of one half leaves 255 / 8 = 31.9,
  // rounded to 32.
  EXPECT_EQ(fade_in_alpha(0.5f), 32);
  EXPECT_EQ(fade_in_alpha(1), 0);
}

TEST(HideoutShowcase, NoHeroIsSaidOnceNoneCanCome) {
  EXPECT_FALSE(hideout_hero_notice(true, false, false, true)) << "awaited: the spinner";
  EXPECT_FALSE(hideout_hero_notice(false, true, true, false)) << "listed: it loads";
  // Compared with `unlisted` below, only the last flag differs. It says that the list itself is
  // missing, so the text promises a new ask instead of telling the user to pick another hero.
  const auto empty = hideout_hero_notice(false, true, false, true);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->title, "No hero to show");
  EXPECT_EQ(empty->body,
            "The hero list could not be loaded, so no hero can stand in the Hideout. It is asked again by itself.");
  // Here only the second flag differs from `unlisted`: there is no particular hero to name, so the
  // text speaks of the whole list and suggests no other pick.
  const auto unpickable = hideout_hero_notice(false, false, false, false);
  ASSERT_TRUE(unpickable);
  EXPECT_EQ(unpickable->body, "The hero list holds no hero that can be picked, so no hero can stand in the Hideout.");
  // No settings page is offered, since nothing set there would bring a hero.
  EXPECT_FALSE(unpickable->settings_page);
  const auto unlisted = hideout_hero_notice(false, true, false, false);
  ASSERT_TRUE(unlisted);
  EXPECT_EQ(unlisted->body, "This hero is not in the hero list, so it cannot stand in the Hideout. Pick another one.");
}

// The order of the list is kept. The second row has no name, so it is looked up by hero id 2 in
// the assets; the first has its own name and needs no entry there.
TEST(HideoutShowcase, PickerEntriesFollowTheHeroList) {
  const std::vector<ProfileHeroRow> list{{"Abrams", "hero_1", 1, 12, 55.5f, true}, {"", "hero_2", 2, 0, 0, false}};
  std::map<uint32_t, HeroAsset> assets;
  assets[2].name = "Infernus";
  const auto entries = hero_picker_entries(list, assets);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Abrams");
  EXPECT_EQ(entries[0].icon_key, "hero_1");
  EXPECT_EQ(entries[0].games, 12u);
  EXPECT_TRUE(entries[0].top3);
  EXPECT_EQ(entries[1].name, "Infernus");
}

TEST(ProfileCard, TextsAndWidths) {
  EXPECT_EQ(profile_card_hover(1, true),
            "Profile, Config Presets & Mod Manager\nActive Config: Competitive (Trimcore + Hit Sounds)  \u2022  Bridge Ready");
  EXPECT_EQ(profile_card_hover(2, false),
            "Profile, Config Presets & Mod Manager\nActive Config: STATS (Bridge Only)  \u2022  Bridge Missing");
  // The preset's text, when it ends in "NOT IN PLACE", adds a remark after the config's full name;
  // the name itself still comes from the preset number.
  EXPECT_EQ(profile_card_hover(1, true, "COMPETITIVE NOT IN PLACE"),
            "Profile, Config Presets & Mod Manager\nActive Config: Competitive (Trimcore + Hit Sounds) (not in place)  "
            "\u2022  Bridge Ready");
  EXPECT_EQ(profile_name_text(""), "Select Profile");
  EXPECT_EQ(matches_text(1234567), "1,234,567 matches");
  EXPECT_EQ(profile_card_width(454, false), 204);
  EXPECT_EQ(profile_card_width(954, false), 520);
  // With the same room the flag costs the card 39 points: 204 - 165.
  EXPECT_EQ(profile_card_width(454, true), 165);
  // The phases 2, 3 and 4 map to the kinds 1, 2 and 3, and phase 1 is idle. The second argument
  // says that the match view is over, which turns a running match back into idle.
  EXPECT_EQ(profile_status_kind(2, false), 1);
  EXPECT_EQ(profile_status_kind(3, false), 2);
  EXPECT_EQ(profile_status_kind(4, false), 3);
  EXPECT_EQ(profile_status_kind(4, true), 0);
  EXPECT_EQ(profile_status_kind(1, false), 0);
  // The line the hideout draws: no "IN MATCH" for a match the game no longer writes to its log.
  LogWatcherState over = default_log_watcher_state();
  over.phase = LivePhase::InMatch;
  over.current_match_id = 58511234;
  EXPECT_EQ(profile_status_kind(4, match_view_over(over)), 3);
  // The match id and the phase stay as they were; what makes the match count as over is that the
  // state came from the log and the log has gone idle.
  over.from_log = over.idle = true;
  EXPECT_EQ(profile_status_kind(4, match_view_over(over)), 0);
}

// The record keeps the running transition between calls, so the calls must come in order of time,
// one for each frame. The old status slides out first and the new one then comes in from the other
// side.
TEST(ProfileCard, StatusTransitionSlidesOutThenIn) {
  StatusTransitionRecord rec;
  // First frame: no transition even when the status is not idle.
  EXPECT_FALSE(step_status_transition(rec, 1, 100.0).running);
  rec = {};
  // An idle frame is recorded first; only a change from a known status starts a transition.
  step_status_transition(rec, 0, 100.0);
  // The frame that sees the change still draws the old status, in place and fully opaque, so
  // nothing jumps.
  const StatusTransitionFrame leaving = step_status_transition(rec, 1, 200.0);
  EXPECT_TRUE(leaving.running);
  EXPECT_EQ(leaving.kind_drawn, 0);
  EXPECT_EQ(leaving.offset, 0);
  EXPECT_EQ(leaving.opacity, 1);
  const StatusTransitionFrame mid_out = step_status_transition(rec, 1, 200.1);
  EXPECT_EQ(mid_out.kind_drawn, 0);
  EXPECT_GT(mid_out.offset, 0);
  const StatusTransitionFrame entering = step_status_transition(rec, 1, 200.2);
  EXPECT_EQ(entering.kind_drawn, 1);
  // The offset changes its sign between the two halves: positive while the old status leaves,
  // negative while the new one arrives.
  EXPECT_LT(entering.offset, 0);
  const StatusTransitionFrame rest = step_status_transition(rec, 1, 200.36);
  EXPECT_FALSE(rest.running);
  EXPECT_EQ(rest.kind_drawn, 1);
  EXPECT_EQ(rest.offset, 0);

  // Back to idle 0.1 s into a transition: the queue status is never drawn.
  StatusTransitionRecord back;
  step_status_transition(back, 0, 10.0);
  step_status_transition(back, 1, 20.0);
  // The turn back comes during the first half, while idle is still drawn, so the new status must
  // not flash up at any later step.
  for (double t : {20.1, 20.2, 20.3, 20.5}) EXPECT_NE(step_status_transition(back, 0, t).kind_drawn, 1) << t;
  EXPECT_FALSE(step_status_transition(back, 0, 20.5).running);
}

// A lobby during hero selection, five seconds before the start. Bob's "#" is a placeholder for a
// hero not picked yet, and the roster text has to replace it with words.
LogWatcherState prematch() {
  LogWatcherState s = default_log_watcher_state();
  s.phase = LivePhase::Connecting;
  s.current_match_id = 42;
  s.status_text = "Hero Selection";
  s.clock = "0:-5";
  RosterEntry ann, bob;
  ann.name = "Ann";
  ann.hero_name = "Abrams";
  bob.name = "Bob";
  bob.hero_name = "#";
  s.friendly = {ann, bob};
  return s;
}

// The time in the queue is told in minutes and seconds without hours: 3725 s is 62:05. Without a
// start, or with a start later than now, it reads 0:00 and not a negative time.
TEST(LobbyStrip, QueuePreMatchAndInMatchTexts) {
  EXPECT_EQ(queue_strip_text(1000, 1000 + 3725), "IN QUEUE  \u2022  Searching (62:05)");
  EXPECT_EQ(queue_strip_text(std::nullopt, 5000), "IN QUEUE  \u2022  Searching (0:00)");
  EXPECT_EQ(queue_strip_text(6000, 5000), "IN QUEUE  \u2022  Searching (0:00)");
  EXPECT_EQ(queue_strip_text(0, -1), "IN QUEUE  \u2022  Searching (0:00)");

  LogWatcherState s = prematch();
  EXPECT_EQ(prematch_strip_text(s, std::nullopt), "PRE-MATCH \u00b7 #42  \u2022  Hero Selection (0:-5)");
  EXPECT_EQ(prematch_roster_text(s), "Friendly Roster:\nAnn (Abrams)\nBob (Picking...)");
  // The hover repeats the roster text under its own first line, so a change to the roster text
  // changes both.
  EXPECT_EQ(lobby_button_hover(s), "Open 6v6 Lobby Board early\n\nFriendly Roster:\nAnn (Abrams)\nBob (Picking...)");
  EXPECT_EQ(prematch_strip_text(s, std::string("EU West")),
            "PRE-MATCH \u00b7 #42  \u2022  Hero Selection (0:-5)  \u00b7  EU West");
  s.friendly.clear();
  EXPECT_EQ(prematch_roster_text(s), "Pre-match lobby in progress");
  // With the status and the match id gone, the strip falls back to a fixed text, and the clock
  // that is still set does not appear in it.
  s.clock = "0:05";
  s.status_text.clear();
  s.current_match_id.reset();
  EXPECT_EQ(prematch_strip_text(s, std::nullopt), "PRE-MATCH  \u2022  Waiting for game start");

  LogWatcherState m = default_log_watcher_state();
  m.current_match_id = 7;
  m.clock = "12:34";
  EXPECT_EQ(in_match_strip_text(m, std::nullopt), "IN MATCH \u00b7 #7  \u2022  12:34");
  // Each missing part takes its separator with it, so no lone dot is left behind.
  m.clock.clear();
  m.current_match_id.reset();
  EXPECT_EQ(in_match_strip_text(m, std::nullopt), "IN MATCH");
}

TEST(LobbyStrip, OpacityAndPresets) {
  EXPECT_EQ(at_opacity(Rgba{255, 209, 71}, 1.0f), (Rgba{255, 209, 71}));
  EXPECT_EQ(at_opacity(Rgba{255, 209, 71}, 2.0f), (Rgba{255, 209, 71}));
  // At opacity 0 the whole colour becomes zero, not just its alpha, so a comparison with an
  // untouched colour would fail. Values above 1 count as 1, and one half rounds 127.5 up to 128.
  EXPECT_EQ(at_opacity(Rgba{255, 209, 71}, 0.0f), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(at_opacity(Rgba{255, 209, 71}, 0.5f), (Rgba{255, 209, 71, 128}));
  EXPECT_EQ(lobby_button_fill_alpha(1.0f), 215);
  EXPECT_EQ(lobby_button_fill_alpha(0.5f), 108);
  EXPECT_EQ(preset_look(2).text, "STATS");
  EXPECT_EQ(preset_look(2).colour, (Rgba{0x34, 0xD9, 0x7B}));
  EXPECT_EQ(preset_look(0).text, "DEFAULT");
}

// One action per card and frame: a roster name first, then the replay column's button, then a
// press of the card itself, but not one on the replay column, on a roster with names or over a
// linked name.
TEST(HistoryRowAction, OneActionByPrecedence) {
  namespace act = history_tab_actions;
  // All three events are set at once and then taken away from the top, so each step shows which
  // one is next in line.
  HistoryRowEvents all;
  all.roster_account = 31;
  all.replay = act::DownloadReplay{7};
  all.card_clicked = true;
  EXPECT_EQ(history_row_action(all, 7), HistoryTabSlot(act::OpenSteamProfile{31}));
  all.roster_account.reset();
  EXPECT_EQ(history_row_action(all, 7), HistoryTabSlot(act::DownloadReplay{7}));
  all.replay.reset();
  EXPECT_EQ(history_row_action(all, 7), HistoryTabSlot(act::OpenMatch{7}));
  // The loop goes over pointers to members, so each flag is set alone on a fresh set of events;
  // any one of the three is enough to stop the card's own click.
  for (bool HistoryRowEvents::*blocker :
       {&HistoryRowEvents::pointer_in_replay, &HistoryRowEvents::pointer_in_roster, &HistoryRowEvents::roster_hovered}) {
    HistoryRowEvents e;
    e.card_clicked = true;
    e.*blocker = true;
    EXPECT_EQ(history_row_action(e, 7), HistoryTabSlot());
  }
  EXPECT_EQ(history_row_action(HistoryRowEvents{}, 7), HistoryTabSlot());
}

}  // namespace
}  // namespace vv::ui
