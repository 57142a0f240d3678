/*
 * Checks how single console lines are turned into typed events and how the helpers behind that
 * treat names, ids and ping figures. Most tests hand a table of lines to expect_rows, which
 * classifies a line, flattens the result to a short string through describe and compares that with
 * the expected text. A table row can therefore see no more of an event than describe prints, so
 * the roster tests open the event or call the helper directly to check names and ids. The tables
 * share two sample payloads, and nothing is written to disk.
 */
#include "src/log_watcher/console_events.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace vv {
namespace {

namespace ev = console_event;

// A missing value prints as "-", so an event that carries no id or data center still has an exact
// expected text, such as "MatchEnded -".
std::string opt_text(const std::optional<std::string>& s) { return s ? *s : "-"; }
std::string opt_id(const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : "-"; }

// A short text form of a classification result, for tables.
std::string describe(const std::optional<ConsoleEvent>& e) {
  if (!e) return "none";
  // std::visit needs an overload for every alternative of the variant, so a new kind of event
  // doesn't compile here until it gets a text form. Changing a format string means changing the
  // expected column of the tables that use it.
  struct V {
    std::string operator()(const ev::BridgeRoster& x) const {
      // Prints the number of map keys, not of players: one player with a tagged name fills two
      // keys.
      return fmt::format("BridgeRoster {} {}", x.source, x.players_by_name.size());
    }
    std::string operator()(const ev::BridgeLive& x) const {
      return fmt::format("BridgeLive {} {} {}", x.source, x.payload.side, x.payload.players.size());
    }
    std::string operator()(const ev::MatchmakingStarted&) const { return "MatchmakingStarted"; }
    std::string operator()(const ev::MatchmakingStopped&) const { return "MatchmakingStopped"; }
    std::string operator()(const ev::MatchConnected& x) const { return "MatchConnected " + opt_id(x.match_id); }
    std::string operator()(const ev::StatusText& x) const {
      // The " +" suffix stands for the connecting flag, so one row checks both the text and the
      // flag.
      return fmt::format("StatusText {}{}", x.text, x.connecting ? " +" : "");
    }
    std::string operator()(const ev::SdrPrimaryRelay& x) const {
      return fmt::format("SdrPrimaryRelay {} {}", x.relay, opt_text(x.data_center));
    }
    std::string operator()(const ev::SessionRequested& x) const { return "SessionRequested " + x.data_center; }
    std::string operator()(const ev::DataCenter& x) const { return "DataCenter " + x.code; }
    std::string operator()(const ev::GameInProgress&) const { return "GameInProgress"; }
    std::string operator()(const ev::PauseChanged& x) const { return fmt::format("PauseChanged {}", x.paused); }
    std::string operator()(const ev::MatchEnded& x) const { return "MatchEnded " + opt_id(x.match_id); }
    std::string operator()(const ev::MainMenu&) const { return "MainMenu"; }
    std::string operator()(const ev::Hideout&) const { return "Hideout"; }
  };
  return std::visit(V{}, *e);
}

struct Row {
  std::string line;
  std::string expected;
};

// Uses EXPECT, so a failing row doesn't stop the rows after it. The trace names the failing line
// but is cut to 160 characters, since one payload row carries 65536 characters of padding.
void expect_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line.substr(0, 160));
    EXPECT_EQ(describe(classify_console_line(r.line)), r.expected);
  }
}

// A valid live payload with an empty player list, so rows built on it end in 0. The null clock
// must not make the read fail.
const std::string kLive = R"({"v":2,"side":"friendly","clock":null,"players":[]})";
// One player whose name has both outer spaces and tags. It yields the keys "<b>Ann</b>" and "Ann",
// which is why rows built on it expect 2.
const std::string kRoster = R"({"v":2,"teams":[{"players":[{"n":" <b>Ann</b> ","id":"12345"}]}]})";

// A tag has to be followed by a space and a readable payload; spaces after the payload are
// allowed. When the payload can't be read, the line is not dropped but tried against the later
// game phrases, so the result may be another event instead of none.
TEST(ConsoleEvents, BridgeLines) {
  expect_rows({
      {"12:00:01 [VT-LIVE] " + kLive, "BridgeLive VT friendly 0"},
      {"12:00:01 [VT-LIVE]" + kLive, "none"},
      {"[VT-LIVE] {}", "none"},
      {"[VT-LIVE-DIAG] pmc=1", "none"},
      {"[VT-LIVE] " + kLive + "   ", "BridgeLive VT friendly 0"},
      // Text after the value fails the read; classification goes on.
      {"[VT-LIVE] " + kLive + " x", "none"},
      {"[VT-LIVE] " + kLive + " LeaveMatchmaking", "MatchmakingStopped"},
      {R"([HLX-LIVE] {"v":3,"side":"enemy","players":[{}]})", "BridgeLive HLX enemy 1"},
      {"[VT-ROSTER] " + kRoster, "BridgeRoster VT 2"},
      {"[HLX-LIVE-ROSTER] " + kRoster, "BridgeRoster HLX 2"},
      // A roster whose players have no usable id still is a roster line.
      {R"([VT-ROSTER] {"v":2,"teams":[{"players":[{"n":"A","id":"0"}]}]})", "BridgeRoster VT 0"},
      // A damaged roster line may still match a later step.
      {R"([VT-ROSTER] {"v":2,"teams":[{"players":[{"n":"A","id":5}]}]} for Match 7 created)", "MatchConnected 7"},
  });
}

// Players can type a bridge tag into chat, so the text before the tag decides whether it counts.
// Times and bracketed channel names pass; a speaker's name, an unclosed bracket or a stray quote
// does not. The prefix may be at most 64 characters long: 64 digits pass and 65 fail.
TEST(ConsoleEvents, BridgeTagCountsOnlyAfterTheGamesOwnPrefix) {
  expect_rows({
      {"12/15 20:31:07 [VT-LIVE] " + kLive, "BridgeLive VT friendly 0"},
      {"[12:00:01] [Panorama] [VT-LIVE] " + kLive, "BridgeLive VT friendly 0"},
      {"\t[12:00:01.250] [Client_UI-2] [VT-ROSTER] " + kRoster, "BridgeRoster VT 2"},
      {"[All] Bob: [VT-ROSTER] " + kRoster, "none"},
      {"[All] Bob: [VT-LIVE] " + kLive, "none"},
      {"Bob [VT-LIVE] " + kLive, "none"},
      {"[12:00 [VT-LIVE] " + kLive, "none"},
      {"[Chat] x\" [VT-LIVE] " + kLive, "none"},
      {std::string(64, '1') + "[VT-LIVE] " + kLive, "BridgeLive VT friendly 0"},
      {std::string(65, '1') + "[VT-LIVE] " + kLive, "none"},
      // A live tag behind a damaged roster line is not a live line.
      {"[VT-ROSTER] broken [VT-LIVE] " + kLive, "none"},
  });
  // An empty prefix is fine because a line may start with the tag itself. Nested brackets and
  // bytes outside ASCII are refused.
  EXPECT_TRUE(is_bridge_line_prefix(""));
  EXPECT_FALSE(is_bridge_line_prefix("[a[b]]"));
  EXPECT_FALSE(is_bridge_line_prefix("[caf\xC3\xA9]"));
}

// Tests both sides of several limits: 12 players in a live line, 32 items for a player, 512
// characters in a name, and 4 teams of 12 players in a roster. One step past a limit rejects the
// whole payload; nothing is cut down to fit.
TEST(ConsoleEvents, BridgePayloadBounds) {
  const auto players = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + R"({"n":"P"})";
    return s;
  };
  const auto items = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + std::to_string(i + 1);
    return s;
  };
  // All generated players share the name "P" and the id "1". That is why 4 teams of 12, 48 players
  // in all, end up as a single key and the row expects 1.
  const auto teams = [&](int t, int p) {
    std::string s;
    for (int i = 0; i < t; ++i)
      s += std::string(i ? "," : "") + R"({"players":[)" +
           [&] {
             std::string r;
             for (int j = 0; j < p; ++j) r += std::string(j ? "," : "") + R"({"n":"P","id":"1"})";
             return r;
           }() +
           "]}";
    return s;
  };
  const std::string pad(65536, 'x');
  expect_rows({
      {R"([VT-LIVE] {"v":2,"side":"enemy","players":[)" + players(12) + "]}", "BridgeLive VT enemy 12"},
      {R"([VT-LIVE] {"v":2,"side":"enemy","players":[)" + players(13) + "]}", "none"},
      {R"([VT-LIVE] {"v":2,"side":"enemy","players":[{"it":[)" + items(32) + "]}]}", "BridgeLive VT enemy 1"},
      {R"([VT-LIVE] {"v":2,"side":"enemy","players":[{"it":[)" + items(33) + "]}]}", "none"},
      {R"([VT-LIVE] {"v":2,"side":"enemy","players":[{"n":")" + std::string(512, 'n') + R"("}]})",
       "BridgeLive VT enemy 1"},
      {R"([VT-LIVE] {"v":2,"side":"enemy","players":[{"n":")" + std::string(513, 'n') + R"("}]})", "none"},
      {R"([VT-LIVE] {"v":2,"side":"enemy","players":[{"it":[")" + std::string(513, 'i') + R"("]}]})", "none"},
      {R"([VT-LIVE] {"v":2,"side":"enemy","x":")" + pad + R"("})", "none"},
      {R"([VT-ROSTER] {"v":2,"teams":[)" + teams(4, 12) + "]}", "BridgeRoster VT 1"},
      {R"([VT-ROSTER] {"v":2,"teams":[)" + teams(5, 1) + "]}", "none"},
      {R"([VT-ROSTER] {"v":2,"teams":[)" + teams(1, 13) + "]}", "none"},
  });
}

// Many rows fix the order of the checks when a line matches more than one phrase: stop wins over
// start, and destroyed wins over created. A match id that isn't a number, or doesn't fit 64 bits,
// still gives the event, just without an id. Matching minds case and spacing: "GAME PAUSED" gives
// nothing, and "CL:" needs two spaces before "Connected". Loopback addresses are not a joined
// server.
TEST(ConsoleEvents, GameLines) {
  expect_rows({
      {"LeaveMatchmaking and k_EMsgClientToGCStartMatchmaking", "MatchmakingStopped"},
      {"Sending k_EMsgClientToGCStopMatchmaking", "MatchmakingStopped"},
      {"Sending k_EMsgClientToGCStartMatchmaking", "MatchmakingStarted"},
      {"Reply k_EMsgClientToGCIsInMatchmaking", "MatchmakingStarted"},
      {"Lobby for Match 123 created, then destroyed", "MatchEnded 123"},
      {"Lobby for Match 42 created", "MatchConnected 42"},
      {"Lobby for Match x1 created", "MatchConnected -"},
      {"Lobby for Match 99999999999999999999 destroyed", "MatchEnded -"},
      {"OnGameStateChanged: PostGame", "MatchEnded -"},
      {"Disconnect: NETWORK_DISCONNECT_DISCONNECT_BY_USER", "MatchEnded -"},
      {"[Client] Map: \"dl_hideout\"", "Hideout"},
      {"Loading map \"dl_hideout\"", "Hideout"},
      {"Loading map \"hero_testing\"", "none"},
      {"Loading map \"dl_streets\"", "MatchConnected -"},
      {"[Client] Map: \"<empty>\"", "none"},
      {"[Client] Map: \"dl_streets\"", "MatchConnected -"},
      {"Player paused the game", "PauseChanged true"},
      {"Server: Game Paused", "PauseChanged true"},
      {"Game Unpaused", "PauseChanged false"},
      {"GAME PAUSED", "none"},
      // "pause" without a pause phrase goes on to later steps.
      {"pause menu Connected to Steam", "MainMenu"},
      {"Host activate: Remote Connect (1.2.3.4:27015)", "StatusText Joined server +"},
      {"[Client] CL:  Connected to '1.2.3.4:27015'", "StatusText Joined server +"},
      {"[Client] CL:  Connected to 'loopback'", "none"},
      {"[Client] CL:  Connected to '127.0.0.1:27015'", "none"},
      {"[Client] CL: Connected to '1.2.3.4:27015'", "none"},
      {"[Client] Map: \"start\"", "StatusText Connecting to match server... +"},
      {"OnGameStateChanged: WaitingForPlayersToJoin", "StatusText Waiting for players..."},
      {"OnGameStateChanged: PreGameWait", "StatusText Pre-game countdown"},
      {"OnGameStateChanged: GameInProgress", "GameInProgress"},
      {"Persisting reconnect info to disk: x", "MatchConnected -"},
      {"#Citadel_RP_InMatch", "MatchConnected -"},
      {"Remote host is in data center ' FRA '", "DataCenter fra"},
      {"Remote host is in data center ''", "none"},
      {"Remote host is in data center 'fra", "none"},
      {"#Citadel_RP_MainMenu", "MainMenu"},
      {"Connected to Steam", "MainMenu"},
      {"an ordinary line", "none"},
      {"", "none"},
  });
}

// The figure after the plus sign decides whether a relay tells the data center: in "30=25+5" it is
// 5, which still counts, while 6 does not. A primary relay is reported either way and merely loses
// its data center, but a session request without a usable figure gives no event at all.
TEST(ConsoleEvents, RelayLines) {
  expect_rows({
      {"Primary router: STO#12 (ping 30)", "SdrPrimaryRelay sto#12 -"},
      {"Primary router:  \t Ab_9#7", "SdrPrimaryRelay ab_9#7 -"},
      {"Primary router: STO#12,", "none"},
      {"Primary router: #12", "none"},
      {"Primary router: STO#", "none"},
      {"Primary router: ST-O#1", "none"},
      {"SDR server X Selecting STO#12 as primary Ping = 30=25+5 x", "SdrPrimaryRelay sto#12 sto"},
      {"SDR server X Selecting STO#12 as primary Ping = 30=24+6", "SdrPrimaryRelay sto#12 -"},
      {"SDR server X Selecting STO#12 as primary", "SdrPrimaryRelay sto#12 -"},
      {"SDR server X Selecting STO#12, as primary Ping = 30=25+5", "none"},
      {"SDR server X Requesting session from FRA#3 Ping = 20=18+2", "SessionRequested fra"},
      {"SDR server X Requesting session from FRA#3 Ping = 20=14+6", "none"},
      {"SDR server X Requesting session from FRA#3", "none"},
  });
  // Reading stops at the first character after the digits, so "+5+9" gives 5. A space after a
  // sign, missing digits, or 4294967296, one more than 32 bits can hold, gives no figure.
  EXPECT_EQ(read_ping_figure("Ping = 30=25+5+9"), 5u);
  EXPECT_EQ(read_ping_figure("Ping = 30= 25+ 5"), std::nullopt);
  EXPECT_EQ(read_ping_figure("Ping = 30=25+"), std::nullopt);
  EXPECT_EQ(read_ping_figure("Ping = 30=25+4294967296"), std::nullopt);
  EXPECT_EQ(read_ping_figure("Ping: 30=25+5"), std::nullopt);
  EXPECT_EQ(relay_pop_code("STO#12", 5), "sto");
  EXPECT_EQ(relay_pop_code("sto#12", 6), std::nullopt);
}

// Roster ids come in two forms, a 32-bit account number or a full 64-bit Steam id, and both end up
// as the 64-bit form. A player whose id fits neither is left out of the map.
TEST(ConsoleEvents, RosterIds) {
  struct Case {
    const char* id;
    std::optional<uint64_t> steam_id;
  };
  // The short form is added to 76561197960265728: 12345 becomes 76561197960278073, and the largest
  // account number, 4294967295, becomes 76561202255233023. Full ids are accepted just within that
  // span, so the base itself, which would be account 0, and the number after the top are refused.
  // Outer spaces and a leading plus are tolerated.
  const Case cases[] = {
      {"12345", 76561197960278073ull},
      {"+12345", 76561197960278073ull},
      {" 12345 ", 76561197960278073ull},
      {"76561197960265729", 76561197960265729ull},
      {"76561202255233023", 76561202255233023ull},
      {"4294967295", 76561202255233023ull},
      {"0", std::nullopt},
      {"4294967296", std::nullopt},
      {"76561197960265728", std::nullopt},
      {"76561202255233024", std::nullopt},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    RawRosterPayload payload;
    payload.teams.push_back({{RawRosterPlayer{"Ann", c.id}}});
    const PlayersByName map = roster_players_by_name(payload);
    if (c.steam_id) {
      // Has to be an ASSERT, because at() throws when the name is missing. "Ann" has no tags, so a
      // single key is expected.
      ASSERT_EQ(map.size(), 1u);
      EXPECT_EQ(map.at("Ann"), *c.steam_id);
    } else {
      EXPECT_TRUE(map.empty());
    }
  }
}

TEST(ConsoleEvents, RosterNamesKeepTaggedAndBareKeys) {
  const auto event = classify_console_line("[VT-ROSTER] " + kRoster);
  // Stops the test before the optional is dereferenced. The event must also stay alive below, as
  // roster is a reference into it.
  ASSERT_TRUE(event);
  const auto& roster = std::get<ev::BridgeRoster>(*event);
  EXPECT_EQ(roster.source, "VT");
  EXPECT_EQ(roster.players_by_name,
            (PlayersByName{{"<b>Ann</b>", 76561197960278073ull}, {"Ann", 76561197960278073ull}}));

  // Trimmed names replace earlier ids; bare names never replace an existing key.
  RawRosterPayload payload;
  // The third row overwrites the tagged key, which ends with id 3. Its bare form "Bob" may not
  // replace the key the second row set, so that one keeps 2. Rows lacking a name or an id add
  // nothing.
  payload.teams.push_back({{RawRosterPlayer{"<i>Bob</i>", "1"}, RawRosterPlayer{"Bob", "2"},
                            RawRosterPlayer{"<i>Bob</i>", "3"}, RawRosterPlayer{std::nullopt, "4"},
                            RawRosterPlayer{"NoId", std::nullopt}}});
  // A name that is empty once trimmed must not create an empty key.
  payload.teams.push_back({{RawRosterPlayer{"  ", "5"}}});
  EXPECT_EQ(roster_players_by_name(payload),
            (PlayersByName{{"<i>Bob</i>", kSteamId64Base + 3}, {"Bob", kSteamId64Base + 2}}));
}

// A tag needs at least one character between its brackets and no second "<" inside. In "<a<b>c"
// just "<b>" is removed, leaving "<ac", and "<>" stays as it is. Trimming also covers the no-break
// space and the wide ideographic space, as the last row shows.
TEST(ConsoleEvents, StripMarkupTags) {
  const std::pair<const char*, const char*> cases[] = {
      {"<b>Ann</b>", "Ann"},
      {"  <color=#ff0000>Red</color>  ", "Red"},
      {"a < b", "a < b"},
      {"<3 you", "<3 you"},
      {"x <b", "x <b"},
      {"<a<b>c", "<ac"},
      {"</>", ""},
      {"<>", "<>"},
      {"plain", "plain"},
      {"\xC2\xA0<b>Ann</b>\xE3\x80\x80", "Ann"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(strip_markup_tags(in), out);
  }
}

// An exact key wins, so " Ann" finds 4. Failing that, outer spaces and case are ignored: "eve"
// finds " Eve ". "  Ann  " would equal two keys once trimmed, and the one without spaces is
// expected, giving 3.
TEST(ConsoleEvents, SteamIdForName) {
  const PlayersByName map{{"Bob", 1}, {" Eve ", 2}, {"Ann", 3}, {" Ann", 4}};
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"Bob", 1}, {" bob ", 1}, {" Eve ", 2}, {"eve", 2}, {"Ann", 3}, {" Ann", 4}, {"  Ann  ", 3}, {"Carl", std::nullopt},
  };
  for (const auto& [name, id] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(steam_id_for_name(map, name), id);
  }
  EXPECT_EQ(steam_id_for_name({}, "Bob"), std::nullopt);
}

}  // namespace
}  // namespace vv
