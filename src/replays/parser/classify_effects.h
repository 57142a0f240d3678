#pragma once
// How the replay draws ability effects: styles by particle hash, keyword rules over names and
// descriptions, projectile kinds, ability keys from particle paths, and display names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vv {

// Shape groups: 0 cone or sweep, 1 area, 2 projectile, 3 beam or tether, 4 wall, 5 buff on the
// caster, 6 slam or leap, 7 dash, 8 summon, turret or trap.
struct ParticleStyle {
  float colour_r = 1.0f, colour_g = 0.88f, colour_b = 1.0f;
  float extent_a = 3.5f;
  float extent_b = 20.0f;
  float duration_s = 5.0f;
  uint8_t effect_kind = 0;
  uint8_t shape = 1;
  bool flag = true;
  bool operator==(const ParticleStyle&) const = default;
};

// The style of one of the 168 known particle hashes.
std::optional<ParticleStyle> classify_particle_style(uint32_t hash);
// Always a style: the known hash, else the name's rules, the description's, the fallback.
ParticleStyle classify_hero_ability_effect(uint32_t hash, std::string_view name,
                                           std::optional<std::string_view> description, uint8_t flag_byte);
// Projectile kind 0..26 (0: none) of a name, with the owning hero when known.
uint8_t classify_ability_projectile(std::string_view name, std::optional<uint32_t> hero_id);
// A lower-case name holding one of the words of effects that are no ability cast (hud, mantle...).
bool has_noise_word(std::string_view lower_name);
// (ability key, display name) of a particle resource path, or none.
std::optional<std::pair<std::string, std::string>> classify_particle_path(std::string_view path);
// "citadel_ability_kelvin_ice_path_v2" -> "Ice Path"; "Ability" when nothing is left.
std::string ability_display_name(std::string_view name);

// The number of known hashes of a shape (tables are data; this is for their tests).
size_t particle_style_rows_of_shape(uint8_t shape);

}  // namespace vv
