// Match end, game-rules values, the camp list and the team scores.
#include <algorithm>
#include <cmath>

#include "src/replays/parser/tick_handler.h"

namespace vv {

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

bool detect_match_end(ReplayParseState& state, const demo::EntityState& entities, float time_s) {
  if (state.match_end || !state.game_rules_keys || !state.game_rules_keys->game_state) return false;
  const demo::Entity* rules = find_game_rules(state, entities);
  if (!rules) return false;
  const auto s = entity_i64(*rules, state.game_rules_keys->game_state);
  if (!s) return false;
  if (*s >= 1 && *s <= 7) {
    state.in_play_seen = true;
  } else if (*s >= 8 && state.in_play_seen) {
    state.match_end = time_s;
    return true;
  }
  return false;
}

int64_t read_game_rules(ReplayParseState& state, const demo::EntityState& entities) {
  if (!state.game_rules_keys) return 0;
  const demo::Entity* rules = find_game_rules(state, entities);
  if (!rules) return 0;
  GameRulesKeys& k = *state.game_rules_keys;
  if (auto start = entity_field_float(*rules, k.start_time); start && *start > 0.0f) state.game_start_time = *start;
  const int64_t paused = std::max<int64_t>(entity_i64_or_zero(*rules, k.paused_ticks), 0);
  state.game_state = entity_i64_or_zero(*rules, k.game_state);
  auto& camps = state.timeline.camps;
  if (camps.empty()) {
    auto length = [&](const ReplayKey& key) { return std::max<int64_t>(entity_i64_or_zero(*rules, key), 0); };
    const int64_t n =
        std::min({length(k.camp_origins), length(k.camp_spawn_times), length(k.camp_is_midboss), int64_t(128)});
    if (n > 0) {
      resolve_camp_timer_keys(k, size_t(n));
      for (size_t i = 0; i < size_t(n); ++i) {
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
  return paused;
}

void read_team_scores(ReplayParseState& state, const demo::EntityState& entities) {
  if (!state.team_keys) return;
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
