/*
 * Turns console events, one at a time, into changes of the live match state. The visitor in
 * apply_console_event picks the handler. Rosters teach names and Steam ids, live payloads become
 * team rows that are matched against those names, and connect, status and end lines move the
 * phase. Two flags decide what counts: idle drops rosters and payloads until a connect or a
 * connecting status clears it, while from_log, set for a rebuild from lines already written, lets
 * only rosters, payloads, relay and data centre lines take effect. Leaving a match records its id
 * first, because the reset that follows erases it.
 */
#include "src/log_watcher/log_watcher_state.h"

#include <cmath>
#include <utility>

#include "src/core/text.h"
#include "src/records/json/json_writer.h"
#include "src/log_watcher/roster_names.h"

namespace vv {
namespace {

namespace ev = console_event;

// Absent, zero and negative values all give 0, so the cast cannot wrap: -3 becomes 0, not a huge
// unsigned number.
uint32_t positive_or_zero(const std::optional<int32_t>& v) { return v && *v > 0 ? static_cast<uint32_t>(*v) : 0; }

void set_steam_id(RosterEntry& entry, uint64_t steam_id) {
  entry.steam_id_64 = steam_id;
  entry.account_id = account_id_for_steam_id(steam_id);
}

// Must run before reset_live_state, which clears current_match_id. Without a current id the
// previously recorded match stays.
void record_current_as_ended(LogWatcherState& s) {
  if (s.current_match_id) s.last_ended_match_id = s.current_match_id;
}

// Sets idle, phase and the queue start itself, since reset_live_state leaves these three alone.
void go_idle(LogWatcherState& s) {
  s.idle = true;
  s.phase = LivePhase::Idle;
  s.matchmaking_started_at.reset();
  reset_live_state(s);
}

bool apply_match_connected(LogWatcherState& s, const ev::MatchConnected& e, uint64_t now) {
  // A connect line without an id counts as the current match. One with an id does not when no id
  // is known yet, so it starts the state afresh.
  const bool same_match = !e.match_id || e.match_id == s.current_match_id;
  // A repeated connect line keeps the names, relay and lobby wait gathered since the first one.
  if (s.phase == LivePhase::Connecting && same_match) {
    s.matchmaking_started_at.reset();
    s.inferred_active_match = false;
    s.idle = false;
    s.last_event_at = now;
    return true;
  }
  if (s.phase == LivePhase::InMatch) {
    // Repeated connects during a match change nothing. A different id means the old match is over,
    // so it is recorded before the reset.
    if (same_match) return false;
    record_current_as_ended(s);
  }
  // The reset comes first because it would also wipe the lobby flag, status text and match id set
  // below.
  reset_live_state(s);
  s.phase = LivePhase::Connecting;
  s.awaiting_lobby = true;
  s.status_text = "Connecting to match server...";
  s.matchmaking_started_at.reset();
  s.inferred_active_match = false;
  s.idle = false;
  s.last_event_at = now;
  if (e.match_id) s.current_match_id = e.match_id;
  return true;
}

bool apply_bridge_roster(LogWatcherState& s, ev::BridgeRoster& e) {
  if (e.players_by_name.empty() || (s.idle && !s.from_log)) return false;
  // Four names or more end the wait for the lobby, after which live payloads are accepted. A
  // smaller roster is still merged below but leaves the wait on.
  if (!s.from_log && s.awaiting_lobby && e.players_by_name.size() >= 4) {
    s.awaiting_lobby = false;
    if (s.status_text.empty() || s.status_text.starts_with("Connecting")) s.status_text = "Pre-match lobby";
  }
  // Merges rather than replaces: a known name gets the newer id, and names missing from this
  // roster stay.
  for (auto& [name, id] : e.players_by_name) s.players_by_name.insert_or_assign(name, id);
  // Rows may have arrived before their names, so those still without a Steam id are looked up
  // again. Ids already set are not replaced.
  for (auto* list : {&s.friendly, &s.enemy}) {
    for (RosterEntry& entry : *list) {
      if (entry.steam_id_64) continue;
      if (auto id = steam_id_for_name(s.players_by_name, entry.name)) set_steam_id(entry, *id);
    }
  }
  if (s.bridge_source.empty()) s.bridge_source = e.source;
  return true;
}

// A fresh state that sees only the hideout's practice bots or the user alone.
bool is_practice_payload(const LogWatcherState& s, const RawLivePayload& p) {
  // A known match id, name or fuller team rules practice out, so a small payload in a match
  // already under way is still applied.
  const bool fresh = !s.current_match_id && s.players_by_name.empty() && !s.inferred_active_match &&
                     s.friendly.size() <= 2 && s.enemy.size() <= 1;
  if (!fresh) return false;
  if (p.side == "enemy")
    return p.players.size() <= 1 && (any_roster_entry_named(p.players, "Abrams") || roster_has_bot_placeholder(p.players));
  if (p.side == "friendly")
    return p.players.size() <= 2 && (any_roster_entry_named(p.players, "Infernus") ||
                                     (p.players.size() == 1 && p.players.front().me));
  return false;
}

bool apply_bridge_live(LogWatcherState& s, ev::BridgeLive& e, const HeroIdsByName& hero_ids_by_name, uint64_t now) {
  const RawLivePayload& p = e.payload;
  if (!s.from_log) {
    if (s.idle || s.awaiting_lobby) return false;
    if (is_practice_payload(s, p)) {
      // With idle set, later payloads stop at the check above. The phase moves only from Idle, so
      // a running matchmaking search keeps its own.
      s.idle = true;
      if (s.phase != LivePhase::Idle) return false;
      s.phase = LivePhase::InHideout;
      return true;
    }
  }

  std::optional<std::string> clock;
  if (p.clock) {
    clock = strip_markup_tags(*p.clock);
    // A clock that is empty once its markup is gone leaves the shown one in place, but counts as
    // pre-game below.
    if (!clock->empty()) s.clock = *clock;
  }

  bool has_level = false;
  bool me_found = false;
  std::vector<RosterEntry> entries;
  entries.reserve(p.players.size());
  for (const RawLivePlayer& player : p.players) {
    if (player.l && *player.l >= 0) has_level = true;
    entries.push_back(roster_entry_from_live_player(player, s.players_by_name, hero_ids_by_name));
    if (entries.back().is_me) me_found = true;
  }

  std::vector<RosterEntry>* target;
  if (p.side == "friendly") {
    // The friendly list holds the user's team whatever side the payload names. If an "enemy"
    // payload contains the user, the lists swap, sides_swapped is set and the rows go to friendly;
    // a following "friendly" payload without the user then fills enemy. A "friendly" payload with
    // the user undoes this.
    if (me_found && s.sides_swapped) {
      s.sides_swapped = false;
      std::swap(s.friendly, s.enemy);
    }
    target = s.sides_swapped ? &s.enemy : &s.friendly;
  } else if (p.side == "enemy") {
    if (me_found && !s.sides_swapped) {
      s.sides_swapped = true;
      std::swap(s.friendly, s.enemy);
      target = &s.friendly;
    } else {
      target = s.sides_swapped ? &s.friendly : &s.enemy;
    }
  } else {
    return false;
  }
  *target = std::move(entries);

  const bool pre_game = !clock || clock->empty() || *clock == "0:00" || clock->starts_with("0:-");
  // A rebuild passes one `now` for all its lines, so clock stalls can be timed only on live
  // events.
  if (!pre_game && !s.from_log) {
    if (*clock != s.last_clock) {
      s.last_clock = *clock;
      s.last_clock_change_at = now;
      s.paused = false;
      s.paused_since.reset();
    } else if (s.last_clock_change_at != 0) {
      // A clock unchanged for 5 seconds means a pause, dated from its last change: "12:30" first
      // seen at 100 is still running at 104, and at 105 is paused since 100. The comparison keeps
      // the unsigned subtraction from wrapping if `now` goes back.
      const uint64_t stalled = now > s.last_clock_change_at ? now - s.last_clock_change_at : 0;
      if (stalled >= 5) {
        s.paused = true;
        if (!s.paused_since) s.paused_since = s.last_clock_change_at;
      }
    }
  }

  if (s.phase == LivePhase::Connecting) {
    // While connecting, a payload still fills the rows, but the match begins only once some player
    // has a level (0 counts) and the clock has left pre-game.
    if (has_level && !pre_game) {
      s.phase = LivePhase::InMatch;
      s.status_text.clear();
    }
  } else {
    s.phase = LivePhase::InMatch;
  }
  s.matchmaking_started_at.reset();
  s.inferred_active_match = false;
  s.last_event_at = now;
  s.bridge_source = std::move(e.source);
  return true;
}

}  // namespace

LogWatcherState default_log_watcher_state() { return LogWatcherState{}; }

// Clears what belongs to one match. Phase, idle, last_ended_match_id, last_event_at and the queue
// start survive, so callers set those they need changed.
void reset_live_state(LogWatcherState& s) {
  s.clock = "0:00";
  s.bridge_source.clear();
  s.status_text.clear();
  s.last_clock.clear();
  s.friendly.clear();
  s.enemy.clear();
  s.players_by_name.clear();
  s.current_match_id.reset();
  s.paused_since.reset();
  s.load_error.reset();
  s.relay.reset();
  s.data_center.reset();
  s.last_clock_change_at = 0;
  s.awaiting_lobby = false;
  s.inferred_active_match = false;
  s.paused = false;
  s.sides_swapped = false;
}

LogWatcherState make_roster_snapshot(const LogWatcherState& state) { return state; }

// Reads "12.5k" as 12500 and "1,234" as 1234; text that is empty or does not parse gives 0.
uint32_t souls_value_from_text(std::string_view souls_text) {
  std::string text = ascii_lower(trim_white_space(strip_markup_tags(souls_text)));
  std::erase(text, ',');
  if (text.empty()) return 0;
  if (text.back() == 'k') {
    const auto x = parse_f32(trim_white_space(std::string_view(text).substr(0, text.size() - 1)));
    if (!x) return 0;
    const float scaled = *x * 1000.0f;
    const float rounded = std::round(scaled);
    if (std::isnan(rounded) || rounded <= 0.0f) return 0;
    // 4294967296 is 2^32, the first value past uint32_t. Casting a float that large is undefined,
    // so it is capped beforehand.
    if (rounded >= 4294967296.0f) return 4294967295u;
    return static_cast<uint32_t>(rounded);
  }
  return parse_u32_decimal(text).value_or(0);
}

RosterEntry roster_entry_from_live_player(const RawLivePlayer& p, const PlayersByName& players_by_name,
                                          const HeroIdsByName& hero_ids_by_name) {
  RosterEntry e;
  if (p.n) {
    e.name = strip_markup_tags(*p.n);
    // A name made up entirely of markup would vanish, so the raw text is kept; "Unknown" is left
    // for names with nothing in them.
    if (e.name.empty()) e.name = std::string(trim_white_space(*p.n));
  }
  if (e.name.empty()) e.name = "Unknown";
  if (p.hn) e.hero_name = strip_markup_tags(*p.hn);
  if (p.s) e.souls_text = strip_markup_tags(*p.s);
  if (e.souls_text.empty()) e.souls_text = "0";
  e.souls_value = souls_value_from_text(e.souls_text);

  // Numeric items are kept as their compact JSON text, so strings and numbers share one list.
  // Other kinds are dropped.
  for (const json::JsonValue& item : p.it) {
    if (item.is_string()) {
      std::string token = strip_markup_tags(item.string);
      if (!token.empty()) e.items.push_back(std::move(token));
    } else if (item.is_number()) {
      json::JsonWriter writer(json::JsonLayout::Compact);
      writer.value(item);
      e.items.push_back(writer.take());
    }
  }

  // An id in the payload wins over the hero name. The lookup key is trimmed and lower case, so the
  // map's keys must be lower case too.
  if (p.hid) {
    e.hero_id = p.hid;
  } else if (p.hn) {
    const std::string key = ascii_lower(trim_white_space(e.hero_name));
    if (auto it = hero_ids_by_name.find(key); it != hero_ids_by_name.end()) e.hero_id = it->second;
  }

  auto id = steam_id_for_name(players_by_name, e.name);
  // The roster may hold the name with its markup, so the raw form is tried when the stripped one
  // finds nothing.
  if (!id && p.n) id = steam_id_for_name(players_by_name, *p.n);
  if (id) set_steam_id(e, *id);

  e.level = positive_or_zero(p.l);
  e.kills = positive_or_zero(p.k);
  e.deaths = positive_or_zero(p.d);
  e.assists = positive_or_zero(p.a);
  e.objective_damage = positive_or_zero(p.o);
  e.is_me = p.me;
  e.dead = p.dead;
  return e;
}

// The event is taken by value so that handlers can move strings out of it.
bool apply_console_event(LogWatcherState& s, ConsoleEvent event, const HeroIdsByName& hero_ids_by_name,
                         uint64_t now) {
  // An opened match is not the console log's match.
  if (s.opened_match_flag) return false;

  struct Visitor {
    LogWatcherState& s;
    const HeroIdsByName& heroes;
    uint64_t now;

    bool operator()(ev::BridgeRoster& e) { return apply_bridge_roster(s, e); }
    bool operator()(ev::BridgeLive& e) { return apply_bridge_live(s, e, heroes, now); }
    bool operator()(ev::MatchmakingStarted&) {
      // Relies on the declaration order of LivePhase: phases after Matchmaking are not moved back
      // by a queue line.
      if (s.from_log || s.phase > LivePhase::Matchmaking) return true;
      s.phase = LivePhase::Matchmaking;
      if (!s.matchmaking_started_at) s.matchmaking_started_at = now;
      return true;
    }
    bool operator()(ev::MatchmakingStopped&) {
      if (s.from_log || s.phase != LivePhase::Matchmaking) return true;
      s.phase = LivePhase::InHideout;
      s.matchmaking_started_at.reset();
      return true;
    }
    bool operator()(ev::MatchConnected& e) { return s.from_log || apply_match_connected(s, e, now); }
    bool operator()(ev::StatusText& e) {
      if (s.from_log) return true;
      // Only a connecting status wakes an idle state; other status text is refused until then.
      if (!e.connecting && s.idle) return false;
      if (e.connecting) s.idle = false;
      s.awaiting_lobby = false;
      if (s.phase != LivePhase::InMatch) {
        s.phase = LivePhase::Connecting;
        s.matchmaking_started_at.reset();
        s.status_text = std::move(e.text);
      }
      return true;
    }
    bool operator()(ev::SdrPrimaryRelay& e) {
      if (s.idle) return true;
      s.relay = std::move(e.relay);
      if (e.data_center) s.data_center = std::move(e.data_center);
      return true;
    }
    bool operator()(ev::SessionRequested& e) {
      // Only fills a gap, whereas relay and data centre lines overwrite the value.
      if (s.idle || s.data_center) return true;
      s.data_center = std::move(e.data_center);
      return true;
    }
    bool operator()(ev::DataCenter& e) {
      if (s.idle) return true;
      s.data_center = std::move(e.code);
      return true;
    }
    bool operator()(ev::GameInProgress&) {
      if (s.from_log) return true;
      if (s.idle) return false;
      s.awaiting_lobby = false;
      s.status_text.clear();
      s.phase = LivePhase::InMatch;
      s.matchmaking_started_at.reset();
      s.last_event_at = now;
      return true;
    }
    bool operator()(ev::PauseChanged& e) {
      if (s.from_log || s.phase != LivePhase::InMatch) return false;
      s.paused = e.paused;
      if (!e.paused) {
        s.paused_since.reset();
      } else if (!s.paused_since) {
        s.paused_since = now;
      }
      return true;
    }
    bool operator()(ev::MatchEnded& e) {
      if (s.from_log) return true;
      // An end line while connecting does not mark the match being joined as ended, though the
      // state still goes idle. Otherwise the line's own id is preferred to the current one.
      if (s.phase != LivePhase::Connecting) {
        if (e.match_id) {
          s.last_ended_match_id = e.match_id;
        } else {
          record_current_as_ended(s);
        }
      }
      go_idle(s);
      return true;
    }
    bool operator()(ev::MainMenu&) {
      if (s.from_log) return true;
      if (s.phase == LivePhase::InMatch) record_current_as_ended(s);
      go_idle(s);
      return true;
    }
    bool operator()(ev::Hideout&) {
      if (s.from_log) return true;
      s.idle = true;
      // Matchmaking is left out here and below, so a search goes on in the hideout with its start
      // time intact.
      if (s.phase == LivePhase::Connecting || s.phase == LivePhase::InMatch) {
        if (s.phase == LivePhase::InMatch) record_current_as_ended(s);
        reset_live_state(s);
      }
      if (s.phase != LivePhase::Matchmaking) s.phase = LivePhase::InHideout;
      return true;
    }
  };
  return std::visit(Visitor{s, hero_ids_by_name, now}, event);
}

}  // namespace vv
