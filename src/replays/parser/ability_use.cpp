// Ability-use messages and the tick's ability activations name, enrich or add ability casts.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "demo/messages/game/citadel_user_messages.h"
#include "src/core/text.h"
#include "src/replays/parser/classify_effects.h"
#include "src/replays/parser/message_passes.h"
#include "src/replays/parser/tick_handler.h"

namespace vv {

namespace {

// A cast at the hero's row, with the style of `text`.
void append_hero_cast(ReplayParseState& s, const ReplayTick& tick, uint8_t slot, std::string_view display,
                      const ParticleStyle& style, uint8_t effect_kind, uint32_t ability_id, bool ultimate) {
  auto& casts = s.timeline.ability_casts;
  // At the cap the new cast is dropped and the kept ones stay.
  if (casts.size() >= kMaxKeptCasts) return;
  const PlayerFrame& row = s.player_rows[slot];
  AbilityCast& c = casts.emplace_back();
  c.name = display;
  c.time_s = tick.time_s;
  c.origin = row.origin;
  c.aim_yaw_deg = row.view_yaw_deg;
  c.aim_pitch_deg = row.view_pitch_deg;
  c.ability_id = ability_id;
  set_cast_style(c, style);
  c.caster_slot = slot;
  c.ultimate = ultimate;
  c.effect_kind = effect_kind;
  c.team = s.players[slot].player.team;
}

// Strips the first prefix that fits, once: "CCitadel_Ability_Jump" becomes "Jump". A name equal to
// a prefix becomes empty.
std::string_view without_class_prefix(std::string_view name) {
  for (const auto& [prefix, min_size] : {std::pair<std::string_view, size_t>{"CCitadel_Ability_", 17},
                                         {"CCitadelAbility", 15},
                                         {"CAbility", 8}})
    if (name.size() >= min_size && name.starts_with(prefix)) return name.substr(prefix.size());
  return name;
}

}  // namespace

// Finds the casting player, classifies the ability name once per distinct name while the name
// cache has room, then either marks a recent cast of that player as the ultimate or adds a new
// one. Messages whose player is unknown or not spawned are dropped.
void ability_use_pass(ReplayParseState& s, const ReplayTick& tick, std::span<const uint8_t> payload) {
  demo::ImportantAbilityUsedView* m = &s.ability_used_message;
  if (!demo::decode_important_ability_used_into(*m, payload)) return;
  const std::optional<int32_t> entity = m->caster ? m->caster : m->player;
  if (!entity) return;
  // The low 14 bits of the handle are the entity index: 0x1C005 gives 5.
  const auto slot = s.pawn_slots.get(*entity & 0x3FFF);
  if (!slot || *slot >= s.players.size() || !s.player_rows[*slot].spawned) return;
  const std::string_view name =
      m->ability_name ? cap_kept_text(*m->ability_name, s.limits.max_decoded_field_bytes) : std::string_view("ability");
  AbilityNameClass* known = nullptr;
  // Declared out here because `known` points at it when the name cache is full, and it is used to
  // the end of the pass.
  AbilityNameClass fresh;
  if (auto it = s.ability_name_classes.find(name); it != s.ability_name_classes.end()) {
    known = &it->second;
  } else {
    fresh.noise = has_noise_word(ascii_lower(name));
    // Noise names are cached too, without display or style, so a repeat ends after the lookup.
    if (!fresh.noise) {
      fresh.display = ability_display_name(name);
      fresh.style = classify_hero_ability_effect(0, fmt::format("{} {}", name, fresh.display), std::nullopt, 1);
    }
    known = s.ability_name_classes.size() < kMaxAbilityNameClasses
                ? &s.ability_name_classes.emplace(std::string(name), std::move(fresh)).first->second
                : &fresh;
  }
  if (known->noise) return;
  const std::string& display = known->display;
  auto& casts = s.timeline.ability_casts;
  // Looks at the eight newest casts, newest first. One by this player within 0.35 s takes the
  // message instead of a second cast being added.
  for (size_t n = 0; n < 8 && n < casts.size(); ++n) {
    AbilityCast& c = casts[casts.size() - 1 - n];
    if (c.caster_slot != *slot || std::fabs(tick.time_s - c.time_s) > 0.35f) continue;
    c.ultimate = true;
    // An empty or generic display name must not replace a name the cast already has.
    if (!display.empty() && display != "Ability" && c.name != display) c.name = display;
    return;
  }
  const uint32_t hero = s.players[*slot].player.hero_id;
  uint8_t kind = known->style.effect_kind;
  if (kind == 0) {
    // The projectile class depends on the hero as well as the name, so it is remembered per hero;
    // a result of 0 is remembered too.
    if (const uint8_t* k = known->kind_by_hero.find(hero)) {
      kind = *k;
    } else {
      kind = classify_ability_projectile(fmt::format("{} {}", name, display), hero);
      known->kind_by_hero[hero] = kind;
    }
  }
  // The ability id is left at 0; apply_activations can fill it in when the matching activation
  // turns up.
  append_hero_cast(s, tick, *slot, display, known->style, kind, 0, true);
}

// Matches each pending activation to a recent cast by the same player, or adds a cast if none
// fits. The pending list is only read here, not emptied.
void apply_activations(ReplayParseState& s, const ReplayTick& tick) {
  auto& casts = s.timeline.ability_casts;
  for (const PendingAbilityActivation& a : s.activations) {
    if (a.slot >= s.players.size() || a.slot >= kTimelineSlots) continue;
    const PlayerFrame& row = s.player_rows[a.slot];
    // Skipped before last_activation_time is written, so an activation of a dead hero does not
    // hold back the next one.
    if (!row.spawned || !row.alive) continue;
    bool matched = false;
    for (size_t n = 0; n < 48 && n < casts.size() && !matched; ++n) {
      AbilityCast& c = casts[casts.size() - 1 - n];
      if (c.caster_slot != a.slot) continue;
      const float d = std::fabs(tick.time_s - c.time_s);
      // An ultimate may match a cast up to 6.5 s away, even one with a different id; only an id of
      // 0 is filled in. Other matches need 0.55 s and an id that is 0 or equal.
      if (a.is_ultimate && c.ultimate && d <= 6.5f) {
        if (c.ability_id == 0) c.ability_id = a.ability_id;
        matched = true;
      } else if (d <= 0.55f && (c.ability_id == 0 || c.ability_id == a.ability_id)) {
        if (c.ability_id == 0) {
          c.ability_id = a.ability_id;
          // The known id replaces shape and colour, but extents and duration only grow, and an
          // effect kind already set is kept.
          if (const auto style = classify_particle_style(a.ability_id)) {
            c.shape = style->shape;
            c.colour_r = style->colour_r;
            c.colour_g = style->colour_g;
            c.colour_b = style->colour_b;
            c.extent_a = std::max(c.extent_a, style->extent_a);
            c.extent_b = std::max(c.extent_b, style->extent_b);
            c.duration_s = std::max(c.duration_s, style->duration_s);
            if (c.effect_kind == 0) c.effect_kind = style->effect_kind;
          }
        }
        matched = true;
      }
    }
    // Written for matched activations as well, since update_signature_abilities measures its 0.35
    // s gap from this time.
    if (a.signature_index < kAbilitiesPerSlot) s.signatures[a.slot].last_activation_time[a.signature_index] = tick.time_s;
    if (matched) continue;
    const std::string_view class_name = cap_kept_text(a.class_name, s.limits.max_decoded_field_bytes);
    // "CCitadel_Ability_Jump" reaches ability_display_name as "jump".
    std::string display = ability_display_name(ascii_lower(without_class_prefix(class_name)));
    const std::string text = fmt::format("{} {}", class_name, display);
    const ParticleStyle style = classify_hero_ability_effect(a.ability_id, text, std::nullopt, a.is_ultimate ? 1 : 0);
    const uint8_t kind = style.effect_kind != 0 ? style.effect_kind
                                                : classify_ability_projectile(text, s.players[a.slot].player.hero_id);
    append_hero_cast(s, tick, a.slot, display, style, kind, a.ability_id, a.is_ultimate);
  }
}

}  // namespace vv
