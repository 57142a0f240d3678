#pragma once
// Live state of the user's match, built from console events.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/log_watcher/console_events.h"

namespace vv {

// Ordered: the watcher compares phases.
enum class LivePhase : uint8_t { Idle = 0, InHideout = 1, Matchmaking = 2, Connecting = 3, InMatch = 4 };

// One player row: from a live bridge payload, or from cached match details.
struct RosterEntry {
  std::optional<uint64_t> steam_id_64;
  std::string name;
  std::string hero_name;
  std::string souls_text;
  std::vector<uint32_t> item_ids;  // filled only from match details
  // Of a match detail: the player's purchases the item list lacked (a game patch newer than the
  // list); their boxes say so while the list is asked again.
  std::vector<uint32_t> unlisted_item_ids;
  std::vector<std::string> items;  // item tokens printed by the bridge
  std::optional<uint32_t> account_id;
  std::optional<uint32_t> hero_id;
  std::optional<uint32_t> hero_damage;
  std::optional<uint32_t> healing;
  uint32_t souls_value = 0;
  uint32_t level = 0;
  uint32_t kills = 0;
  uint32_t deaths = 0;
  uint32_t assists = 0;
  uint32_t objective_damage = 0;
  bool is_me = false;
  bool dead = false;

  bool operator==(const RosterEntry&) const = default;
};

// Times are Unix epoch seconds.
struct LogWatcherState {
  std::optional<uint64_t> matchmaking_started_at;
  std::optional<uint64_t> current_match_id;
  std::optional<uint64_t> last_ended_match_id;
  std::optional<uint64_t> paused_since;
  std::string clock = "0:00";
  std::vector<RosterEntry> friendly;
  std::vector<RosterEntry> enemy;
  std::string bridge_source;  // "VT", "HLX"; "API" / "LIVE API" for matches built from the community API
  std::string status_text;
  std::string last_clock;
  std::optional<std::string> load_error;  // why the console log is not read (no regular file in its place)
  std::optional<std::string> relay;
  std::optional<std::string> data_center;
  PlayersByName players_by_name;
  uint64_t last_event_at = 0;
  uint64_t last_clock_change_at = 0;
  bool game_running = false;
  bool from_log = false;
  bool awaiting_lobby = false;
  bool missing_condebug = false;
  bool inferred_active_match = false;
  bool idle = false;
  bool paused = false;
  bool sides_swapped = false;
  LivePhase phase = LivePhase::Idle;

  // Views of opened (finished or API-built) matches; console events never set these.
  bool opened_match_flag = false;  // an opened match: console events leave the state alone
  bool match_result_known = false;
  uint8_t winning_team = 0;
  std::optional<std::string> view_message;  // why the opened match's details failed
  bool preview = false;                     // a finished match opened by id or from the history
  std::optional<bool> won;                  // the friendly side won

  bool operator==(const LogWatcherState&) const = default;
};

// ASCII-lower-case hero display name -> hero id.
using HeroIdsByName = std::unordered_map<std::string, uint32_t>;

LogWatcherState default_log_watcher_state();

// Clears what belongs to one match; keeps the phase, idle flag, timestamps and backend-set flags.
void reset_live_state(LogWatcherState& state);

// Applies one event; true when the caller should publish a new snapshot.
bool apply_console_event(LogWatcherState& state, ConsoleEvent event, const HeroIdsByName& hero_ids_by_name,
                         uint64_t now);

// An independent deep copy for the window.
LogWatcherState make_roster_snapshot(const LogWatcherState& state);

// Numeric reading of a souls text: "12.5k" -> 12500, "1,234" -> 1234, anything unreadable -> 0.
uint32_t souls_value_from_text(std::string_view souls_text);

// One roster row from a live bridge player.
RosterEntry roster_entry_from_live_player(const RawLivePlayer& player, const PlayersByName& players_by_name,
                                          const HeroIdsByName& hero_ids_by_name);

}  // namespace vv
