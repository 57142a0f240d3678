// Ability-use messages and the tick's ability activations name, enrich or add ability casts.
#include <algorithm>
#include <cmath>

#include "demo/messages/game/citadel_user_messages.h"
#include "src/core/text.h"
#include "src/replays/parser/classify_effects.h"
#include "src/replays/parser/message_passes.h"

namespace vv {

namespace {

// A cast at the hero's row, with the style of `text`.
void append_hero_cast(ReplayParseState& s, const ReplayTick& tick, uint8_t slot, std::string display,
                      const std::string& text, uint32_t style_hash, uint32_t ability_id, bool ultimate) {
  auto& casts = s.timeline.ability_casts;
  if (casts.size() >= kMaxKeptCasts) return;
  const ParticleStyle style = classify_hero_ability_effect(style_hash, text, std::nullopt, ultimate ? 1 : 0);
  const PlayerFrame& row = s.player_rows[slot];
  AbilityCast& c = casts.emplace_back();
  c.name = std::move(display);
  c.time_s = tick.time_s;
  c.origin = row.origin;
  c.aim_yaw_deg = row.view_yaw_deg;
  c.aim_pitch_deg = row.view_pitch_deg;
  c.ability_id = ability_id;
  c.colour_r = style.colour_r;
  c.colour_g = style.colour_g;
  c.colour_b = style.colour_b;
  c.extent_a = style.extent_a;
  c.extent_b = style.extent_b;
  c.duration_s = style.duration_s;
  c.caster_slot = slot;
  c.ultimate = ultimate;
  c.flag = style.flag;
  c.shape = style.shape;
  c.effect_kind = style.effect_kind != 0 ? style.effect_kind
                                          : classify_ability_projectile(text, s.players[slot].player.hero_id);
  c.team = s.players[slot].player.team;
}

std::string_view without_class_prefix(std::string_view name) {
  for (const auto& [prefix, min_size] : {std::pair<std::string_view, size_t>{"CCitadel_Ability_", 17},
                                         {"CCitadelAbility", 15},
                                         {"CAbility", 8}})
    if (name.size() >= min_size && name.starts_with(prefix)) return name.substr(prefix.size());
  return name;
}

}  // namespace

void ability_use_pass(ReplayParseState& s, const ReplayTick& tick, std::span<const uint8_t> payload) {
  auto m = demo::decode_important_ability_used(payload);
  if (!m) return;
  const std::optional<int32_t> entity = m->caster ? m->caster : m->player;
  if (!entity) return;
  const auto slot = s.pawn_slots.get(*entity & 0x3FFF);
  if (!slot || *slot >= s.players.size() || !s.player_rows[*slot].spawned) return;
  const std::string name(m->ability_name ? cap_kept_text(*m->ability_name, s.limits.max_decoded_field_bytes)
                                         : std::string_view("ability"));
  if (has_noise_word(ascii_lower(name))) return;
  std::string display = ability_display_name(name);
  auto& casts = s.timeline.ability_casts;
  for (size_t n = 0; n < 8 && n < casts.size(); ++n) {
    AbilityCast& c = casts[casts.size() - 1 - n];
    if (c.caster_slot != *slot || std::fabs(tick.time_s - c.time_s) > 0.35f) continue;
    c.ultimate = true;
    if (!display.empty() && display != "Ability") c.name = std::move(display);
    return;
  }
  const std::string text = name + " " + display;
  append_hero_cast(s, tick, *slot, std::move(display), text, 0, 0, true);
}

void apply_activations(ReplayParseState& s, const ReplayTick& tick) {
  auto& casts = s.timeline.ability_casts;
  for (const PendingAbilityActivation& a : s.activations) {
    if (a.slot >= s.players.size() || a.slot >= kTimelineSlots) continue;
    const PlayerFrame& row = s.player_rows[a.slot];
    if (!row.spawned || !row.alive) continue;
    bool matched = false;
    for (size_t n = 0; n < 48 && n < casts.size() && !matched; ++n) {
      AbilityCast& c = casts[casts.size() - 1 - n];
      if (c.caster_slot != a.slot) continue;
      const float d = std::fabs(tick.time_s - c.time_s);
      if (a.is_ultimate && c.ultimate && d <= 6.5f) {
        if (c.ability_id == 0) c.ability_id = a.ability_id;
        matched = true;
      } else if (d <= 0.55f && (c.ability_id == 0 || c.ability_id == a.ability_id)) {
        if (c.ability_id == 0) {
          c.ability_id = a.ability_id;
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
    if (a.signature_index < kAbilitiesPerSlot) s.signatures[a.slot].last_activation_time[a.signature_index] = tick.time_s;
    if (matched) continue;
    const std::string_view class_name = cap_kept_text(a.class_name, s.limits.max_decoded_field_bytes);
    std::string display = ability_display_name(ascii_lower(without_class_prefix(class_name)));
    const std::string text = std::string(class_name) + " " + display;
    append_hero_cast(s, tick, a.slot, std::move(display), text, a.ability_id, a.ability_id, a.is_ultimate);
  }
}

}  // namespace vv
