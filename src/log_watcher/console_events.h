#pragma once
// Classification of one console-log line into at most one console event.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "src/log_watcher/bridge_payloads.h"
#include "src/steam/steam_id.h"

namespace vv {

// Player name -> SteamID64.
using PlayersByName = std::unordered_map<std::string, uint64_t>;

namespace console_event {

struct BridgeRoster {
  PlayersByName players_by_name;
  std::string source;    // "VT" or "HLX"
  uint32_t version = 0;  // the payload's schema version `v`
};
struct BridgeLive {
  RawLivePayload payload;
  std::string source;
};
struct MatchmakingStarted {};
struct MatchmakingStopped {};
struct MatchConnected {
  std::optional<uint64_t> match_id;
};
struct StatusText {
  std::string text;
  bool connecting = false;
};
struct SdrPrimaryRelay {
  std::string relay;
  std::optional<std::string> data_center;
};
struct SessionRequested {
  std::string data_center;
};
struct DataCenter {
  std::string code;
};
struct GameInProgress {};
struct PauseChanged {
  bool paused = false;
};
struct MatchEnded {
  std::optional<uint64_t> match_id;
};
struct MainMenu {};
struct Hideout {};

}  // namespace console_event

// The index is the event's kind number (0 to 13).
using ConsoleEvent = std::variant<console_event::BridgeRoster, console_event::BridgeLive,
                                  console_event::MatchmakingStarted, console_event::MatchmakingStopped,
                                  console_event::MatchConnected, console_event::StatusText,
                                  console_event::SdrPrimaryRelay, console_event::SessionRequested,
                                  console_event::DataCenter, console_event::GameInProgress,
                                  console_event::PauseChanged, console_event::MatchEnded,
                                  console_event::MainMenu, console_event::Hideout>;

// One line of the log (UTF-8, no terminator) to at most one event. Pure; never fails.
std::optional<ConsoleEvent> classify_console_line(std::string_view line);

// Removes markup tags ("<" + "/" or letter ... ">") and trims the result.
std::string strip_markup_tags(std::string_view text);

// Looks a player name up: exact key, trimmed key, then keys compared trimmed and ASCII lower-cased.
std::optional<uint64_t> steam_id_for_name(const PlayersByName& players_by_name, std::string_view name);

// Steps of the classifier, exposed for tests.

// First token as NAME#DIGITS with NAME lower-cased; none when the token is no relay id.
std::optional<std::string> parse_relay_id(std::string_view text);
// The figure after "Ping = a=b+" (the leading digits of the second "+" piece).
std::optional<uint32_t> read_ping_figure(std::string_view text);
// The relay's POP code when the ping figure is at most 5.
std::optional<std::string> relay_pop_code(std::string_view relay_id, uint32_t ping);
// The digits right after the first "for Match ".
std::optional<uint64_t> match_id_from_line(std::string_view line);
// Roster names (trimmed and markup-free) -> SteamID64; players without a usable id are left out.
PlayersByName roster_players_by_name(const RawRosterPayload& payload);
// Whether the text before a bridge tag may stand there: empty, or the game's own time and
// channel prefix. Anything else (a chat echo, a player name) could be posing as bridge data.
bool is_bridge_line_prefix(std::string_view prefix);

// Account id of an individual SteamID64 (kSteamId64Base + 1 .. kSteamId64Max).
std::optional<uint32_t> account_id_for_steam_id(uint64_t steam_id_64);

}  // namespace vv
