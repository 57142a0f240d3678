// Match end, game-rules values, the camp list and the team scores.
#include <algorithm>
#include <array>
#include <cmath>

#include "src/replays/parser/tick_handler.h"

namespace vv {

// Tries the remembered slot first and checks its role again, since an entity index can come to
// hold another entity. Otherwise it takes the first active listed entity and remembers its index
// for the next call.
const demo::Entity* find_game_rules(ReplayParseState& state, const demo::EntityState& entities) {
  const auto& slots = entities.entities.slots;
  if (state.game_rules_slot && size_t(*state.game_rules_slot) < slots.size()) {
    const auto& slot = slots[size_t(*state.game_rules_slot)];
    if (slot && has_role(state, entities, *slot, ReplayClassRole::GameRules)) return &*slot;
  }
  for (const ListedEntity& l : state.entity_lists.game_rules) {
    if (const demo::Entity* e = active_listed(entities, l)) {
      state.game_rules_slot = static_cast<int32_t>(l.index);
      return e;
    }
  }
  return nullptr;
}

namespace {

// The game-rules fields every tick reads, by position.
enum GameRulesRead : size_t {
  // These are positions in the array that game_rules_values fills, so a new entry must go at the
  // same place in both lists, ahead of the count.
  kStartTime, kPausedTicks, kGameState, kCampOrigins, kCampSpawnTimes, kCampIsMidboss, kGamePaused, kServerPaused,
  kClockUpdateTick, kClockAtUpdate, kGameRulesReadCount
};

using GameRulesValues = std::array<const demo::FieldValue*, kGameRulesReadCount>;

const GameRulesValues& game_rules_values(ReplayParseState& state, const demo::Entity& rules) {
  const GameRulesKeys& k = *state.game_rules_keys;
  // The lambda runs only when the entity's field layout has changed; on other ticks the stored
  // value pointers are returned.
  return state.game_rules_reads.of(rules, [&] {
    return std::array<const ReplayKey*, kGameRulesReadCount>{
        &k.start_time,  &k.paused_ticks,  &k.game_state,        &k.camp_origins,   &k.camp_spawn_times,
        &k.camp_is_midboss, &k.game_paused, &k.server_paused, &k.clock_update_tick, &k.clock_at_update};
  });
}

// The update tick and the clock value at that tick are set together or not at all, so a reader
// that finds the tick can use the value.
RulesClock rules_clock(const GameRulesValues& v) {
  RulesClock c;
  c.paused_ticks = std::max<int64_t>(field_value_i64_or_zero(v[kPausedTicks]), 0);
  c.paused = field_value_bool(v[kGamePaused]).value_or(false) || field_value_bool(v[kServerPaused]).value_or(false);
  const auto tick = demo::field_value_i64(v[kClockUpdateTick]);
  const auto at = field_value_float(v[kClockAtUpdate]);
  if (tick && *tick > 0 && *tick <= int64_t(UINT32_MAX) && at && *at >= 0.0f) {
    c.update_tick = static_cast<uint32_t>(*tick);
    c.at_update = *at;
  }
  return c;
}

}  // namespace

std::optional<TimelineBox> minimap_box_of(const demo::FieldValue* mins, const demo::FieldValue* maxs) {
  constexpr float kWorldInches = 16384.0f;
  const auto corner = [&](const demo::FieldValue* v) -> std::optional<std::array<float, 3>> {
    if (!v || v->kind() != demo::FieldValueKind::Vec3) return std::nullopt;
    const auto f = v->floats();
    // Written as a negated comparison so that a NaN component is refused along with one beyond the
    // limit.
    for (int i = 0; i < 3; ++i)
      if (!(std::fabs(f[size_t(i)]) <= kWorldInches)) return std::nullopt;
    return std::array<float, 3>{f[0], f[1], f[2]};
  };
  const auto lo = corner(mins), hi = corner(maxs);
  // X and Y need a real extent, while a flat box with equal Z values is accepted.
  if (!lo || !hi || !((*lo)[0] < (*hi)[0]) || !((*lo)[1] < (*hi)[1]) || (*lo)[2] > (*hi)[2]) return std::nullopt;
  // The conversion reorders the axes and scales them by one positive factor, so the low corner
  // stays the low one.
  return TimelineBox{replay_world_position(*lo), replay_world_position(*hi)};
}

// Returns true once, on the call that sets the end time. A state from 1 to 7 must have been seen
// before: 5 then 8 ends the match, while a recording that opens on 8 does not.
bool detect_match_end(ReplayParseState& state, const demo::EntityState& entities, float time_s) {
  if (state.match_end || !state.game_rules_keys || !state.game_rules_keys->game_state) return false;
  const demo::Entity* rules = find_game_rules(state, entities);
  if (!rules) return false;
  const auto s = demo::field_value_i64(game_rules_values(state, *rules)[kGameState]);
  if (!s) return false;
  if (*s >= 1 && *s <= 7) {
    state.in_play_seen = true;
  } else if (*s >= 8 && state.in_play_seen) {
    state.match_end = time_s;
    return true;
  }
  return false;
}

// Returns the clock values and refreshes the start time and game state on the way. The minimap box
// and the camp list are kept once read, and tried again at each call until then.
RulesClock read_game_rules(ReplayParseState& state, const demo::EntityState& entities) {
  if (!state.game_rules_keys) return {};
  const demo::Entity* rules = find_game_rules(state, entities);
  if (!rules) return {};
  GameRulesKeys& k = *state.game_rules_keys;
  const auto& v = game_rules_values(state, *rules);
  // A missing or zero start time leaves the last good one in place.
  if (auto start = field_value_float(v[kStartTime]); start && *start > 0.0f) state.game_start_time = *start;
  const RulesClock clock = rules_clock(v);
  state.game_state = field_value_i64_or_zero(v[kGameState]);
  if (!state.timeline.minimap_box)
    state.timeline.minimap_box = minimap_box_of(entity_value(*rules, k.minimap_mins), entity_value(*rules, k.minimap_maxs));
  auto& camps = state.timeline.camps;
  if (camps.empty()) {
    auto length = [&](size_t read) { return std::max<int64_t>(field_value_i64_or_zero(v[read]), 0); };
    // The shortest of the three lists sets the count, so each camp has an entry in all of them:
    // lengths 20, 20 and 18 give 18 camps. A missing list counts as 0, and the camps are then
    // tried again at the next call.
    const int64_t n =
        std::min({length(kCampOrigins), length(kCampSpawnTimes), length(kCampIsMidboss), int64_t(128)});
    if (n > 0) {
      resolve_camp_timer_keys(k, size_t(n));
      for (size_t i = 0; i < size_t(n); ++i) {
        // A camp whose origin cannot be read is still added with its default position, which keeps
        // camp indices in step with the networked lists.
        TimelineCamp camp;
        if (const demo::FieldValue* v = entity_value(*rules, k.camp_origin_items[i]);
            v && v->kind() == demo::FieldValueKind::Vec3) {
          const auto f = v->floats();
          camp.position = replay_world_position({f[0], f[1], f[2]});
        }
        camp.is_midboss = entity_field_bool(*rules, k.camp_midboss_items[i]).value_or(false);
        camps.push_back(camp);
      }
    }
  }
  return clock;
}

// Counts on from the last networked clock value when there is one, and otherwise measures from the
// game start. A clock of 100 s set at tick 6400, read at tick 6464 with an interval of 1/64 s,
// gives 101 s.
float match_clock_of(const RulesClock& rules, std::optional<uint32_t> server_tick, float interval, float game_time,
                     float game_start_time) {
  if (server_tick && rules.update_tick) {
    // While paused the clock stays at its last value. A server tick before the update also counts
    // as 0, since the unsigned subtraction would wrap.
    const uint32_t since = rules.paused || *server_tick < *rules.update_tick ? 0 : *server_tick - *rules.update_tick;
    const float clock = rules.at_update + static_cast<float>(since) * interval;
    if (std::isfinite(clock)) return clock;
  }
  const float since_start = game_time - game_start_time;
  // Without a known start, or before it, the clock reads 0 and not a negative time.
  return game_start_time > 0.0f && since_start > 0.0f ? since_start : 0.0f;
}

void read_team_scores(ReplayParseState& state, const demo::EntityState& entities) {
  if (!state.team_keys) return;
  // Only teams 2 and 3 have a score to fill; a team that is not active leaves its last score as it
  // was.
  for (const ListedEntity& l : state.entity_lists.teams) {
    const demo::Entity* slot = active_listed(entities, l);
    if (!slot) continue;
    const int64_t team = entity_i64_or_zero(*slot, state.team_keys->team);
    const auto score = static_cast<int32_t>(entity_i64_or_zero(*slot, state.team_keys->score));
    if (team == 2) state.amber_score = score;
    if (team == 3) state.sapphire_score = score;
  }
}

}  // namespace vv
