/*
 * Turns a playback's decoded entities into match time in seconds. Field keys are resolved once
 * from the serializers and passed into the later calls. The clock then takes one of two paths: a
 * server tick, when the state has one, or else the largest tick base among controllers that point
 * at a live pawn. Both paths end in the same conversion, which subtracts the paused ticks of the
 * first game-rules entity. Missing or unusable input comes back as an empty optional.
 */
#include "demo/parser/playback/game_clock.h"

#include <cmath>
#include <string_view>

#include "demo/entity/serializer_bindings.h"
#include "demo/entity/serializers.h"

namespace vv::demo {

namespace {

// Used for the entity class test, and the controller and rules names also for the serializer
// lookup, so each must match both spellings exactly.
constexpr std::string_view kController = "CCitadelPlayerController";
constexpr std::string_view kPawn = "CCitadelPlayerPawn";
constexpr std::string_view kGameRules = "CCitadelGameRulesProxy";

// An entity without a class name matches nothing; the pointer test has to come before the
// dereference.
bool class_is(const Entity& e, std::string_view name) { return e.class_name && *e.class_name == name; }

// A controller's value under `key`, found first where `hint` guesses: the controllers' field maps
// are copies of one baseline, so their keys sit in the same slots.
const FieldValue* controller_field(const Entity& controller, std::optional<FieldKey> key, uint32_t& hint) {
  if (!key) return nullptr;
  return controller.fields.find_hinted(*key, hint);
}

// One hint per field, since different keys sit in different slots. Thread-local, so threads don't
// write to a shared hint; the value outlives a call and is just a starting guess for the next.
thread_local uint32_t t_hero_pawn_hint = 0;
thread_local uint32_t t_pawn_hint = 0;
thread_local uint32_t t_tick_base_hint = 0;

// True when the field's value reads as a handle, the handle finds an entity in `slots`, and that
// entity is of the pawn class. A missing key, value or entity gives false.
bool handle_is_live_pawn(std::optional<FieldKey> key, uint32_t& hint,
                         const std::vector<std::optional<Entity>>& slots, const Entity& controller) {
  const FieldValue* v = controller_field(controller, key, hint);
  if (!v) return false;
  const auto handle = field_value_u32(v);
  const Entity* pawn = handle ? entity_by_handle(slots, *handle) : nullptr;
  return pawn && class_is(*pawn, kPawn);
}

// A tick base in 0..4294967295; none otherwise.
std::optional<uint32_t> tick_base_of(const FieldValue& v) {
  switch (v.kind()) {
    case FieldValueKind::I32:
      if (v.as_i32() < 0) return std::nullopt;
      return static_cast<uint32_t>(v.as_i32());
    case FieldValueKind::U32:
      return v.as_u32();
    case FieldValueKind::I64:
      if (v.as_i64() < 0 || v.as_i64() > int64_t(UINT32_MAX)) return std::nullopt;
      return static_cast<uint32_t>(v.as_i64());
    case FieldValueKind::U64:
      if (v.as_u64() > UINT32_MAX) return std::nullopt;
      return static_cast<uint32_t>(v.as_u64());
    default:
      return std::nullopt;
  }
}

}  // namespace

// Keys stay empty where the serializers or a field are missing; the readers then report no value.
PlaybackFieldPaths resolve_playback_field_paths(const EntityState& state) {
  PlaybackFieldPaths p;
  if (!state.serializers) return p;
  if (auto c = serializer_by_name(*state.serializers, kController)) {
    p.tick_base = field_path_by_name(*c, "m_nTickBase");
    p.hero_pawn = field_path_by_name(*c, "m_hHeroPawn");
    p.pawn = field_path_by_name(*c, "m_hPawn");
  }
  if (auto g = serializer_by_name(*state.serializers, kGameRules))
    p.total_paused_ticks = field_path_by_name(*g, "m_pGameRules.m_nTotalPausedTicks");
  return p;
}

bool controller_has_hero_pawn(const PlaybackFieldPaths& paths, const std::vector<std::optional<Entity>>& slots,
                              const Entity& controller) {
  // Either handle is enough; the second is looked up when the first finds no pawn.
  if (handle_is_live_pawn(paths.hero_pawn, t_hero_pawn_hint, slots, controller)) return true;
  return handle_is_live_pawn(paths.pawn, t_pawn_hint, slots, controller);
}

std::optional<uint32_t> live_pawn_tick_base(const PlaybackFieldPaths& paths,
                                            const std::vector<std::optional<Entity>>& slots, const Entity& controller) {
  if (!controller_has_hero_pawn(paths, slots, controller)) return std::nullopt;
  const FieldValue* v = controller_field(controller, paths.tick_base, t_tick_base_hint);
  if (!v) return std::nullopt;
  return tick_base_of(*v);
}

namespace {

// A tick less paused ticks, in seconds: each product rounded on its own, in single precision.
std::optional<float> ticks_to_seconds(uint32_t tick, int64_t paused, float dt) {
  // Written as !(dt > 0) so that zero and negative intervals are both refused. With dt 0.015625,
  // tick 6400 and 640 paused give 100 - 10 = 90 seconds.
  if (!std::isfinite(dt) || !(dt > 0.0f)) return std::nullopt;
  const float played = static_cast<float>(tick) * dt;
  const float paused_s = static_cast<float>(paused) * dt;
  const float result = played - paused_s;
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

// The rules' paused ticks, when there is a value in 0..UINT32_MAX.
std::optional<int64_t> usable_paused_ticks(const PlaybackFieldPaths& paths, const Entity* rules) {
  const auto paused = rules ? entity_field_i64(*rules, paths.total_paused_ticks) : std::nullopt;
  if (!paused || *paused < 0 || *paused > int64_t(UINT32_MAX)) return std::nullopt;
  return paused;
}

const Entity* first_game_rules(const std::vector<std::optional<Entity>>& slots) {
  for (const auto& slot : slots)
    if (slot && class_is(*slot, kGameRules)) return &*slot;
  return nullptr;
}

}  // namespace

std::optional<float> game_time_from(const PlaybackFieldPaths& paths, const EntityState& state,
                                    std::optional<uint32_t> tick_base, const Entity* rules) {
  if (!tick_base) return std::nullopt;
  // Unlike server_game_time, a missing pause count here means no time at all, not zero pauses.
  const auto paused = usable_paused_ticks(paths, rules);
  if (!paused) return std::nullopt;
  return ticks_to_seconds(*tick_base, *paused, state.tick_interval);
}

std::optional<float> server_game_time(const PlaybackFieldPaths& paths, const EntityState& state, const Entity* rules) {
  if (!state.server_tick) return std::nullopt;
  return ticks_to_seconds(*state.server_tick, usable_paused_ticks(paths, rules).value_or(0), state.tick_interval);
}

std::optional<float> current_game_time(const PlaybackFieldPaths& paths, const EntityState& state) {
  const auto& slots = state.entities.slots;
  // A present server tick decides the result: if its time comes out empty, the controllers are not
  // tried.
  if (state.server_tick) return server_game_time(paths, state, first_game_rules(slots));
  if (slots.empty() || !paths.tick_base) return std::nullopt;

  std::optional<uint32_t> tick_base;
  for (const auto& slot : slots) {
    if (!slot || !class_is(*slot, kController)) continue;
    // The maximum does not depend on slot order; a controller without a live pawn or a usable tick
    // base is passed over.
    if (auto t = live_pawn_tick_base(paths, slots, *slot); t && (!tick_base || *t > *tick_base)) tick_base = t;
  }
  if (!tick_base) return std::nullopt;
  return game_time_from(paths, state, tick_base, first_game_rules(slots));
}

}  // namespace vv::demo
