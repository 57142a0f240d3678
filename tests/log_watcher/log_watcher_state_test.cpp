/*
 * Feeds console events, built by hand or read from log text, into the live-match state machine and
 * checks the state they leave. A Script owns one state, passes each event on with a time given by
 * the test, and hands back the call's bool. Events build on what earlier ones left, so their order
 * matters: a new connection shuts a lobby gate, a large enough roster, a status text or the game
 * start opens it, and only then do live payloads fill the two panels. The last tests call the row
 * builder and the snapshot directly.
 */
#include "src/log_watcher/log_watcher_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vv {
namespace {

namespace ev = console_event;

// A missing level differs from level 0: only a reported level, 0 included, can move a connecting
// state into the match.
RawLivePlayer live_player(std::string n, std::optional<int32_t> level = std::nullopt, bool me = false) {
  RawLivePlayer p;
  p.n = std::move(n);
  p.l = level;
  p.me = me;
  return p;
}

// The side is passed on unchecked, so tests can also send panels the state machine refuses. A
// clock of nullopt stands for a payload that carries none.
ConsoleEvent live(std::string side, std::optional<std::string> clock, std::vector<RawLivePlayer> players) {
  RawLivePayload p;
  p.v = 2;
  p.side = std::move(side);
  p.clock = std::move(clock);
  p.players = std::move(players);
  return ev::BridgeLive{std::move(p), "VT"};
}

// Small account numbers keep the tests readable; the map stores full 64-bit ids, so account 5
// becomes kSteamId64Base + 5.
ConsoleEvent roster(std::initializer_list<std::pair<const char*, uint32_t>> names) {
  ev::BridgeRoster r{{}, "VT"};
  for (const auto& [n, account] : names) r.players_by_name[n] = kSteamId64Base + account;
  return r;
}

// Applies (event, now) pairs in order to one state and records each result.
struct Script {
  LogWatcherState state = default_log_watcher_state();
  // Stays empty, so rows built through a Script get no hero id from a hero name.
  HeroIdsByName heroes;
  std::vector<bool> results;

  bool apply(ConsoleEvent e, uint64_t now) {
    const bool r = apply_console_event(state, std::move(e), heroes, now);
    results.push_back(r);
    return r;
  }
  // A line that does not classify is reported as a test failure and returns false, so the optional
  // is never dereferenced while empty.
  bool line(std::string_view text, uint64_t now) {
    auto e = classify_console_line(text);
    EXPECT_TRUE(e) << text;
    return e && apply(std::move(*e), now);
  }
  // A state in a running match 42 with a friendly roster.
  void in_match() {
    // The order counts. The connection sets the id and shuts the lobby gate, GameInProgress opens
    // it without a roster, and the payload then brings the running clock and level that a match
    // needs.
    apply(ev::MatchConnected{42}, 100);
    apply(ev::GameInProgress{}, 101);
    apply(live("friendly", "1:00", {live_player("Ann", 3, true)}), 102);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(state.phase, LivePhase::InMatch);
  }
};

const char* kFriendlyLive = R"([VT-LIVE] {"v":2,"side":"friendly","clock":"0:00","players":[{"n":"Bob","l":1}]})";
// Four names in two teams, exactly the number that opens the lobby gate.
const char* kRosterLine =
    R"([VT-ROSTER] {"v":2,"teams":[{"players":[{"n":"Ann","id":"5"},{"n":"Bob","id":"6"}]},)"
    R"({"players":[{"n":"Cid","id":"7"},{"n":"Dee","id":"8"}]}]})";
const char* kInMatchLive =
    R"([VT-LIVE] {"v":2,"side":"friendly","clock":"1:05","players":[{"n":"Ann","l":3,"me":true}]})";

TEST(WatcherState, LiveMatchFromLogLines) {
  Script s;
  EXPECT_TRUE(s.line("Lobby for Match 42 created", 10));
  // Refused because the gate is still shut after the lobby line. The roster on the next line opens
  // it.
  EXPECT_FALSE(s.line(kFriendlyLive, 11));
  EXPECT_TRUE(s.line(kRosterLine, 12));
  EXPECT_EQ(s.state.status_text, "Pre-match lobby");
  EXPECT_TRUE(s.line(kInMatchLive, 13));
  // The move out of the connecting phase comes from the running clock 1:05 together with Ann's
  // level 3.
  EXPECT_EQ(s.state.phase, LivePhase::InMatch);
  EXPECT_EQ(s.state.current_match_id, 42u);
  EXPECT_EQ(s.state.status_text, "");
  EXPECT_EQ(s.state.clock, "1:05");
  EXPECT_EQ(s.state.bridge_source, "VT");
  ASSERT_EQ(s.state.friendly.size(), 1u);
  // The id comes from the roster line by name, since the payload has none: 76561197960265728 + 5.
  EXPECT_EQ(s.state.friendly[0].steam_id_64, 76561197960265733ull);
  EXPECT_EQ(s.state.friendly[0].account_id, 5u);
  EXPECT_TRUE(s.state.friendly[0].is_me);
  EXPECT_TRUE(s.state.enemy.empty());

  // Same lines without the roster: the gate stays shut, so even a running clock with a level
  // changes neither the panels nor the phase.
  Script no_roster;
  no_roster.line("Lobby for Match 42 created", 10);
  no_roster.line(kFriendlyLive, 11);
  EXPECT_FALSE(no_roster.line(kInMatchLive, 13));
  EXPECT_TRUE(no_roster.state.friendly.empty());
  EXPECT_EQ(no_roster.state.phase, LivePhase::Connecting);
  EXPECT_EQ(no_roster.state.status_text, "Connecting to match server...");
}

TEST(WatcherState, ConnectionSteps) {
  Script s;
  s.in_match();
  // Set by hand so that the switch to match 43 below has a relay to clear.
  s.state.relay = "sto#1";
  const LogWatcherState before = s.state;
  // A repeat of the current id, or a connection without one, is refused during a match. The
  // comparison covers the whole state, so last_event_at must not move to 200 either.
  EXPECT_FALSE(s.apply(ev::MatchConnected{42}, 200));
  EXPECT_FALSE(s.apply(ev::MatchConnected{}, 200));
  EXPECT_EQ(s.state, before);

  // Another match while in one: the old one ended, the rosters start over.
  EXPECT_TRUE(s.apply(ev::MatchConnected{43}, 201));
  EXPECT_EQ(s.state.last_ended_match_id, 42u);
  EXPECT_EQ(s.state.current_match_id, 43u);
  EXPECT_EQ(s.state.phase, LivePhase::Connecting);
  EXPECT_TRUE(s.state.awaiting_lobby);
  EXPECT_TRUE(s.state.friendly.empty());
  EXPECT_FALSE(s.state.relay);
  EXPECT_EQ(s.state.clock, "0:00");

  // Without an id while connecting: only refreshes.
  s.apply(ev::StatusText{"Hero selection", false}, 202);
  // These three fields are set by hand because they are the ones the refresh has to clear.
  s.state.idle = true;
  s.state.inferred_active_match = true;
  s.state.matchmaking_started_at = 5;
  // Copying the state and changing four fields proves that the rest, such as match id 43 and the
  // status text, survives the refresh.
  LogWatcherState expected = s.state;
  expected.idle = false;
  expected.inferred_active_match = false;
  expected.matchmaking_started_at.reset();
  expected.last_event_at = 203;
  EXPECT_TRUE(s.apply(ev::MatchConnected{}, 203));
  EXPECT_EQ(s.state, expected);

  // The end keeps the id it names, then resets.
  EXPECT_TRUE(s.apply(ev::MatchEnded{44}, 204));
  EXPECT_EQ(s.state.phase, LivePhase::Idle);
  EXPECT_EQ(s.state.last_ended_match_id, 42u);  // ended while connecting: not recorded
  EXPECT_TRUE(s.state.idle);
  EXPECT_FALSE(s.state.current_match_id);

  Script m;
  m.in_match();
  // Going to the main menu ends a running match just as a change of match does, so 42 is recorded
  // before the reset.
  EXPECT_TRUE(m.apply(ev::MainMenu{}, 300));
  EXPECT_EQ(m.state.last_ended_match_id, 42u);
  EXPECT_EQ(m.state.phase, LivePhase::Idle);
  EXPECT_TRUE(m.state.friendly.empty());
}

TEST(WatcherState, MatchmakingAndHideout) {
  Script s;
  EXPECT_TRUE(s.apply(ev::MatchmakingStarted{}, 50));
  // A second start is accepted but keeps the first time, 50, so the wait is counted from its
  // beginning.
  EXPECT_TRUE(s.apply(ev::MatchmakingStarted{}, 60));
  EXPECT_EQ(s.state.phase, LivePhase::Matchmaking);
  EXPECT_EQ(s.state.matchmaking_started_at, 50u);
  // During matchmaking the hideout only sets idle. The phase changes to InHideout once matchmaking
  // stops.
  EXPECT_TRUE(s.apply(ev::Hideout{}, 61));
  EXPECT_TRUE(s.state.idle);
  EXPECT_EQ(s.state.phase, LivePhase::Matchmaking);
  EXPECT_TRUE(s.apply(ev::MatchmakingStopped{}, 62));
  EXPECT_EQ(s.state.phase, LivePhase::InHideout);
  EXPECT_FALSE(s.state.matchmaking_started_at);

  // While idle, game-state texts and relay lines are ignored; a connecting text wakes the watcher.
  const LogWatcherState idle = s.state;
  // The bool is not a sign of change: the data centre and relay events return true here although
  // the state stays equal to the copy.
  EXPECT_FALSE(s.apply(ev::StatusText{"Hero selection", false}, 63));
  EXPECT_TRUE(s.apply(ev::DataCenter{"fra"}, 63));
  EXPECT_TRUE(s.apply(ev::SdrPrimaryRelay{"sto#1", "sto"}, 63));
  EXPECT_FALSE(s.apply(ev::GameInProgress{}, 63));
  EXPECT_EQ(s.state, idle);
  // The true in the event marks a connecting text. The same kind of event with false was ignored
  // while idle.
  EXPECT_TRUE(s.apply(ev::StatusText{"Joined server", true}, 64));
  EXPECT_FALSE(s.state.idle);
  EXPECT_EQ(s.state.phase, LivePhase::Connecting);
  EXPECT_EQ(s.state.status_text, "Joined server");

  // Relay and data centre: a session request does not replace a known data centre.
  EXPECT_TRUE(s.apply(ev::SessionRequested{"ams"}, 65));
  EXPECT_TRUE(s.apply(ev::SessionRequested{"fra"}, 65));
  EXPECT_EQ(s.state.data_center, "ams");
  // A relay event without a data centre sets the relay and leaves "ams" in place, whereas the
  // DataCenter event after it does overwrite.
  EXPECT_TRUE(s.apply(ev::SdrPrimaryRelay{"sto#1", std::nullopt}, 65));
  EXPECT_EQ(s.state.relay, "sto#1");
  EXPECT_EQ(s.state.data_center, "ams");
  EXPECT_TRUE(s.apply(ev::DataCenter{"fra"}, 65));
  EXPECT_EQ(s.state.data_center, "fra");

  // Hideout while connecting resets the match.
  EXPECT_TRUE(s.apply(ev::Hideout{}, 66));
  EXPECT_EQ(s.state.phase, LivePhase::InHideout);
  EXPECT_FALSE(s.state.data_center);
}

TEST(WatcherState, LobbyGate) {
  struct Case {
    const char* status;  // nullptr: none applied after connecting
    size_t names;
    bool awaiting_after;
    const char* status_after;
  };
  // Three names leave the gate shut and four open it. Opening it replaces the connecting text or
  // an empty one with "Pre-match lobby", but a text such as "Joined server" is kept.
  const Case cases[] = {
      {nullptr, 3, true, "Connecting to match server..."},
      {nullptr, 4, false, "Pre-match lobby"},
      {"Joined server", 4, false, "Joined server"},
      {"", 4, false, "Pre-match lobby"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    Script s;
    s.apply(ev::MatchConnected{7}, 1);
    // Writing the fields directly gives a shut gate together with the wanted text, which a status
    // event would not: it opens the gate.
    if (c.status) {
      s.state.status_text = c.status;
      s.state.awaiting_lobby = true;
    }
    ev::BridgeRoster r{{}, "HLX"};
    for (size_t i = 0; i < c.names; ++i) r.players_by_name["P" + std::to_string(i)] = kSteamId64Base + i + 1;
    // True even for three names: the roster is taken and its source stored, only the gate stays
    // shut.
    EXPECT_TRUE(s.apply(std::move(r), 2));
    EXPECT_EQ(s.state.awaiting_lobby, c.awaiting_after);
    EXPECT_EQ(s.state.status_text, c.status_after);
    EXPECT_EQ(s.state.bridge_source, "HLX");
    // A live payload is the outside proof of the gate: it is refused exactly when the state still
    // awaits the lobby.
    EXPECT_EQ(s.apply(live("friendly", "0:10", {live_player("P1", 1)}), 3), !c.awaiting_after);
  }

  // An empty roster is refused; so is any roster while idle.
  Script s;
  EXPECT_FALSE(s.apply(roster({}), 1));
  s.state.idle = true;
  EXPECT_FALSE(s.apply(roster({{"Ann", 1}}), 1));

  // GameInProgress opens the gate too, and a later roster fills ids of known rows.
  Script g;
  g.apply(ev::MatchConnected{7}, 1);
  EXPECT_TRUE(g.apply(ev::GameInProgress{}, 2));
  EXPECT_FALSE(g.state.awaiting_lobby);
  EXPECT_EQ(g.state.status_text, "");
  // With no roster yet, both rows are stored without ids. The padded lower-case name is there for
  // the lookup that follows.
  EXPECT_TRUE(g.apply(live("enemy", "3:00", {live_player(" bob "), live_player("Eve")}), 3));
  EXPECT_FALSE(g.state.enemy[0].steam_id_64);
  // Names are matched trimmed and without regard to case, so " bob " takes the id of "Bob". Eve is
  // not in the roster and stays without one.
  EXPECT_TRUE(g.apply(roster({{"Bob", 9}}), 4));
  EXPECT_EQ(g.state.enemy[0].steam_id_64, kSteamId64Base + 9);
  EXPECT_EQ(g.state.enemy[0].account_id, 9u);
  EXPECT_FALSE(g.state.enemy[1].steam_id_64);
}

TEST(WatcherState, PracticeAgainstBots) {
  RawLivePlayer abrams = live_player("Abrams");
  abrams.hn = "Abrams";
  struct Case {
    const char* label;
    ConsoleEvent event;
    bool result;
    bool practice;
    LivePhase phase;
  };
  // A lone bot in the enemy panel, or the user alone in the friendly one, is practice; a second
  // player makes it a match. These cases start in the idle phase, where a match payload moves to
  // InMatch even at 0:00 and without a level, unlike in the connecting phase.
  Case cases[] = {
      {"enemy Abrams", live("enemy", "0:00", {abrams}), true, true, LivePhase::InHideout},
      {"enemy Bot1", live("enemy", "0:00", {live_player(" Bot1 ")}), true, true, LivePhase::InHideout},
      {"enemy two", live("enemy", "0:00", {abrams, live_player("X")}), true, false, LivePhase::InMatch},
      {"friendly me alone", live("friendly", "0:00", {live_player("Ann", 1, true)}), true, true, LivePhase::InHideout},
      {"friendly two without Infernus", live("friendly", "0:00", {live_player("Ann", 1, true), live_player("X")}), true,
       false, LivePhase::InMatch},
      {"other side", live("spectator", "0:00", {abrams}), false, false, LivePhase::Idle},
  };
  // The reference is not const because each event is moved out of its case.
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    Script s;
    EXPECT_EQ(s.apply(std::move(c.event), 5), c.result);
    EXPECT_EQ(s.state.idle, c.practice);
    EXPECT_EQ(s.state.phase, c.phase);
    // Practice takes nothing from the payload: not its rows, and not its source "VT" either.
    if (c.practice) {
      EXPECT_TRUE(s.state.friendly.empty());
      EXPECT_TRUE(s.state.enemy.empty());
      EXPECT_EQ(s.state.clock, "0:00");
      EXPECT_EQ(s.state.bridge_source, "");
    }
  }

  // Outside the idle phase a practice payload sets idle and reports nothing.
  Script s;
  s.apply(ev::MatchmakingStarted{}, 1);
  RawLivePlayer infernus = live_player("Infernus");
  infernus.hn = "Infernus";
  // Two friendly players are practice when one of them is Infernus, the counterpart of the pair
  // without Infernus above.
  EXPECT_FALSE(s.apply(live("friendly", std::nullopt, {infernus, live_player("Ann")}), 2));
  EXPECT_TRUE(s.state.idle);
  EXPECT_EQ(s.state.phase, LivePhase::Matchmaking);

  // A known match is never practice.
  Script known;
  known.in_match();
  // The lone Abrams that meant practice above is an ordinary enemy row here, because match 42 is
  // already running.
  EXPECT_TRUE(known.apply(live("enemy", "2:00", {abrams}), 200));
  EXPECT_FALSE(known.state.idle);
  EXPECT_EQ(known.state.enemy.size(), 1u);
}

TEST(WatcherState, SidesSwapWhenTheUserShowsUpInTheEnemyPanel) {
  Script s;
  s.in_match();
  ASSERT_EQ(s.state.friendly.size(), 1u);
  s.apply(live("enemy", "1:02", {live_player("E1")}), 103);
  EXPECT_EQ(s.state.enemy.at(0).name, "E1");

  // The swap comes first, then the payload is stored. Friendly [Ann] and enemy [E1] change places,
  // and the two rows then replace [E1] in friendly.
  EXPECT_TRUE(s.apply(live("enemy", "1:04", {live_player("Ann", 3, true), live_player("A2")}), 104));
  EXPECT_TRUE(s.state.sides_swapped);
  EXPECT_EQ(s.state.friendly.size(), 2u);
  EXPECT_EQ(s.state.enemy.at(0).name, "Ann");  // the old friendly list, swapped over

  // While swapped, each panel fills the opposite list: the friendly panel goes to enemy, and the
  // enemy panel on the later line goes to friendly without a second swap.
  EXPECT_TRUE(s.apply(live("friendly", "1:06", {live_player("E1"), live_player("E2")}), 106));
  EXPECT_EQ(s.state.enemy.size(), 2u);
  EXPECT_EQ(s.state.friendly.at(0).name, "Ann");
  EXPECT_TRUE(s.apply(live("enemy", "1:08", {live_player("Ann", 3, true)}), 108));
  EXPECT_EQ(s.state.friendly.size(), 1u);

  // Back in the friendly panel: the lists change places again, then the payload fills friendly.
  EXPECT_TRUE(s.apply(live("friendly", "1:10", {live_player("Ann", 3, true), live_player("A2")}), 110));
  EXPECT_FALSE(s.state.sides_swapped);
  EXPECT_EQ(s.state.friendly.size(), 2u);
  // The one enemy row is Ann from the swapped list. It stays until the next enemy payload replaces
  // it.
  EXPECT_EQ(s.state.enemy.size(), 1u);
  EXPECT_TRUE(s.apply(live("enemy", "1:12", {live_player("E1"), live_player("E2")}), 112));
  EXPECT_EQ(s.state.enemy.size(), 2u);
  EXPECT_EQ(s.state.friendly.at(0).name, "Ann");

  // Another panel: refused, rosters kept, the clock still taken.
  const auto friendly = s.state.friendly;
  const auto enemy = s.state.enemy;
  // The clock is taken before the side is judged, and its markup is stripped.
  EXPECT_FALSE(s.apply(live("unknown", "<b>1:14</b>", {live_player("Z")}), 114));
  EXPECT_EQ(s.state.friendly, friendly);
  EXPECT_EQ(s.state.enemy, enemy);
  EXPECT_EQ(s.state.clock, "1:14");
}

TEST(WatcherState, ClockStallAndPause) {
  Script s;
  s.in_match();  // clock 1:00 changed at 102
  // Four seconds at the same clock are not yet a stall and five are. The pause is then dated from
  // the last change, 102, not from 107 when it was noticed.
  EXPECT_TRUE(s.apply(live("friendly", "1:00", {live_player("Ann", 3, true)}), 106));
  EXPECT_FALSE(s.state.paused);
  EXPECT_TRUE(s.apply(live("friendly", "1:00", {live_player("Ann", 3, true)}), 107));
  EXPECT_TRUE(s.state.paused);
  EXPECT_EQ(s.state.paused_since, 102u);
  s.apply(live("friendly", "1:00", {live_player("Ann", 3, true)}), 120);
  EXPECT_EQ(s.state.paused_since, 102u);
  s.apply(live("friendly", "1:01", {live_player("Ann", 3, true)}), 121);
  EXPECT_FALSE(s.state.paused);
  EXPECT_FALSE(s.state.paused_since);
  EXPECT_EQ(s.state.last_clock_change_at, 121u);
  // A clock running backwards in time does not count as a stall.
  s.apply(live("friendly", "1:01", {live_player("Ann", 3, true)}), 50);
  EXPECT_FALSE(s.state.paused);

  // Pause lines work only in a match.
  EXPECT_TRUE(s.apply(ev::PauseChanged{true}, 130));
  EXPECT_EQ(s.state.paused_since, 130u);
  // Repeating the pause is accepted but does not restart it, so its length still counts from 130.
  EXPECT_TRUE(s.apply(ev::PauseChanged{true}, 131));
  EXPECT_EQ(s.state.paused_since, 130u);
  EXPECT_TRUE(s.apply(ev::PauseChanged{false}, 132));
  EXPECT_FALSE(s.state.paused || s.state.paused_since);

  Script outside;
  const LogWatcherState before = outside.state;
  EXPECT_FALSE(outside.apply(ev::PauseChanged{true}, 1));
  EXPECT_EQ(outside.state, before);

  // Pre-game clocks neither start stall detection nor move a connection into the match.
  for (const char* clock : {"0:00", "0:-5", ""}) {
    SCOPED_TRACE(clock);
    Script c;
    c.apply(ev::MatchConnected{9}, 1);
    // No roster is sent here; this status text opens the gate, so the live payloads are accepted.
    c.apply(ev::StatusText{"Hero selection", false}, 2);
    EXPECT_TRUE(c.apply(live("friendly", std::string(clock), {live_player("Ann", 1)}), 3));
    // The same clock 27 seconds later would be a stall if pre-game clocks were tracked. The level
    // is given, so the clock alone holds the phase back.
    EXPECT_TRUE(c.apply(live("friendly", std::string(clock), {live_player("Ann", 1)}), 30));
    EXPECT_EQ(c.state.phase, LivePhase::Connecting);
    EXPECT_EQ(c.state.status_text, "Hero selection");
    EXPECT_FALSE(c.state.paused);
    EXPECT_EQ(c.state.last_clock_change_at, 0u);
  }
  // A running clock moves it only with a level reported.
  Script c;
  c.apply(ev::MatchConnected{9}, 1);
  c.apply(ev::StatusText{"Hero selection", false}, 2);
  c.apply(live("friendly", "0:05", {live_player("Ann")}), 3);
  EXPECT_EQ(c.state.phase, LivePhase::Connecting);
  // Level 0 counts as reported. The same clock without a level left the phase at Connecting one
  // step earlier.
  c.apply(live("friendly", "0:05", {live_player("Ann", 0)}), 4);
  EXPECT_EQ(c.state.phase, LivePhase::InMatch);
  EXPECT_EQ(c.state.status_text, "");
}

TEST(WatcherState, FromLogMode) {
  Script s;
  s.state.from_log = true;
  s.state.idle = true;
  const LogWatcherState before = s.state;
  // In this mode these events return true without touching the state, idle included; only the
  // pause event returns false. The elements of an initializer list are const, so the loop copies
  // each one before it is moved.
  for (ConsoleEvent e : {ConsoleEvent(ev::MatchEnded{1}), ConsoleEvent(ev::Hideout{}), ConsoleEvent(ev::MainMenu{}),
                         ConsoleEvent(ev::MatchmakingStarted{}), ConsoleEvent(ev::MatchmakingStopped{}),
                         ConsoleEvent(ev::MatchConnected{5}), ConsoleEvent(ev::StatusText{"Joined server", true}),
                         ConsoleEvent(ev::GameInProgress{})})
    EXPECT_TRUE(s.apply(std::move(e), 10));
  EXPECT_FALSE(s.apply(ev::PauseChanged{true}, 10));
  EXPECT_EQ(s.state, before);

  // Rosters and live payloads apply despite idle, without practice detection or stall tracking.
  EXPECT_TRUE(s.apply(roster({{"Ann", 5}, {"Bob", 6}}), 11));
  EXPECT_EQ(s.state.status_text, "");
  RawLivePlayer abrams = live_player("Abrams");
  abrams.hn = "Abrams";
  // Outside this mode a lone Abrams would be practice, and the same clock 18 seconds later a
  // pause.
  EXPECT_TRUE(s.apply(live("enemy", "12:00", {abrams}), 12));
  EXPECT_TRUE(s.apply(live("enemy", "12:00", {abrams}), 30));
  EXPECT_EQ(s.state.phase, LivePhase::InMatch);
  EXPECT_EQ(s.state.enemy.size(), 1u);
  EXPECT_FALSE(s.state.paused);
  // Only clock, the shown value, is set. last_clock belongs to stall tracking and stays empty.
  EXPECT_EQ(s.state.last_clock, "");
  EXPECT_EQ(s.state.clock, "12:00");
}

TEST(WatcherState, OpenedMatchIgnoresConsoleEvents) {
  Script s;
  s.in_match();
  s.state.opened_match_flag = true;
  s.state.won = true;
  const LogWatcherState before = s.state;
  EXPECT_FALSE(s.apply(ev::MatchEnded{}, 500));
  EXPECT_FALSE(s.apply(live("friendly", "9:00", {}), 501));
  EXPECT_FALSE(s.apply(ev::DataCenter{"fra"}, 502));
  EXPECT_EQ(s.state, before);

  // A reset leaves the opened-match fields alone.
  reset_live_state(s.state);
  EXPECT_TRUE(s.state.opened_match_flag);
  EXPECT_EQ(s.state.won, true);
  // The phase is kept too while the opened flag is set, although a reset otherwise leads out of
  // the match.
  EXPECT_EQ(s.state.phase, LivePhase::InMatch);
}

TEST(WatcherState, SoulsTexts) {
  // Commas are dropped wherever they stand, but an inner space voids the text. Halves round up:
  // 2.0005k is 2000.5 and gives 2001, 0.0005k gives 1. A k value too large for 32 bits is capped,
  // while a plain number that is too large gives 0, as negative values do.
  const std::pair<std::optional<std::string>, uint32_t> cases[] = {
      {"12.5k", 12500},      {"0.5K", 500},        {"1,234", 1234},       {"-5", 0},
      {"abc", 0},            {"12 345", 0},        {"+42", 42},           {"+", 0},
      {"<b>3k</b>", 3000},   {" 2.0005k ", 2001},  {"0.0005k", 1},        {"-1.5k", 0},
      {"nank", 0},           {"99999999k", 4294967295u},                  {"4294967296", 0},
      {"k", 0},              {"1,2,3", 123},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(*text);
    RawLivePlayer p;
    p.s = text;
    const RosterEntry e = roster_entry_from_live_player(p, {}, {});
    EXPECT_EQ(e.souls_value, value);
  }
  const RosterEntry missing = roster_entry_from_live_player(RawLivePlayer{}, {}, {});
  EXPECT_EQ(missing.souls_text, "0");
  EXPECT_EQ(missing.souls_value, 0u);
  RawLivePlayer tags_only;
  tags_only.s = "<b></b>";
  EXPECT_EQ(roster_entry_from_live_player(tags_only, {}, {}).souls_text, "0");
}

TEST(WatcherState, RowsFromLivePlayers) {
  RawLivePlayer p;
  // Strings and numbers become item texts, with markup removed. Null, the empty string, the bool
  // and the array are left out, so seven values give three items.
  p.it = {json::JsonValue::from_string("<b>Item</b>"), json::JsonValue::from_unsigned(1234), json::JsonValue::null_value(),
          json::JsonValue::from_string(""), json::JsonValue::from_float(1.5), json::JsonValue::from_bool(true),
          json::JsonValue::array({json::JsonValue::from_unsigned(1)})};
  p.hn = " <i>Lady Geist</i> ";
  p.k = 4;
  p.d = -2;
  p.dead = true;
  // The player has no name, so the row is called "Unknown", and that text is itself looked up in
  // the map.
  const PlayersByName names{{"Unknown", kSteamId64Base + 77}};
  const HeroIdsByName heroes{{"lady geist", 17}};
  RosterEntry e = roster_entry_from_live_player(p, names, heroes);
  EXPECT_EQ(e.items, (std::vector<std::string>{"Item", "1234", "1.5"}));
  EXPECT_EQ(e.name, "Unknown");
  EXPECT_EQ(e.steam_id_64, kSteamId64Base + 77);
  EXPECT_EQ(e.account_id, 77u);
  EXPECT_EQ(e.hero_name, "Lady Geist");
  EXPECT_EQ(e.hero_id, 17u);
  EXPECT_EQ(e.kills, 4u);
  // The payload's -2 is raised to 0, since the row's count is unsigned.
  EXPECT_EQ(e.deaths, 0u);
  EXPECT_TRUE(e.dead);
  EXPECT_TRUE(e.item_ids.empty());
  // Figures the payload does not carry stay unset and do not turn into 0.
  EXPECT_FALSE(e.hero_damage || e.healing);

  // hid wins over the name; a tag-only name keeps its text; the raw name is tried second.
  p.hid = 3;
  p.n = "<b></b>";
  e = roster_entry_from_live_player(p, {{"<b></b>", kSteamId64Base + 1}}, heroes);
  EXPECT_EQ(e.hero_id, 3u);
  EXPECT_EQ(e.name, "<b></b>");
  EXPECT_EQ(e.steam_id_64, kSteamId64Base + 1);
  p.n = " <b>Ann</b>";
  // The cleaned name "Ann" is not a key here, so the raw one finds the id. That id is
  // kSteamId64Base + 4294967296, one past the 32-bit range, so it is kept while the account id
  // stays unset.
  e = roster_entry_from_live_player(p, {{" <b>Ann</b>", 76561202255233024ull}}, {});
  EXPECT_EQ(e.name, "Ann");
  EXPECT_EQ(e.steam_id_64, 76561202255233024ull);
  EXPECT_FALSE(e.account_id);
}

TEST(WatcherState, SnapshotIsAnIndependentCopy) {
  Script s;
  s.in_match();
  LogWatcherState snap = make_roster_snapshot(s.state);
  EXPECT_EQ(snap, s.state);
  // The reset clears the Script's own state. The snapshot keeps its row and phase because it
  // shares nothing with it.
  s.apply(ev::MainMenu{}, 300);
  EXPECT_EQ(snap.friendly.size(), 1u);
  EXPECT_EQ(snap.phase, LivePhase::InMatch);
  EXPECT_EQ(default_log_watcher_state().clock, "0:00");
}

}  // namespace
}  // namespace vv
