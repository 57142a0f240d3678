/*
 * Decides by name which meshes and primitives of a model are left out and which materials lose
 * their transparency. The functions keep no state: each lowers the name it is given and tests it
 * for fixed substrings and suffixes. Many mesh rules drop a variant when the model's mesh list
 * shows a counterpart, so a model that consists of the variant alone keeps it.
 */
#include "src/replays/models_cache/model_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "src/core/text.h"

namespace vv {
namespace {

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Both overloads end here: the span form takes the constant table, the list form takes braces at
// the call. An empty list of parts matches nothing.
bool has_any(std::string_view s, std::span<const std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return has(s, p); });
}
bool has_any(std::string_view s, std::initializer_list<std::string_view> parts) {
  return has_any(s, std::span<const std::string_view>(parts.begin(), parts.size()));
}

// Carried consumables: dropped always (rule 15) and a marker of rule 11.
constexpr std::array<std::string_view, 7> kConsumables = {
    "_leech_jar", "_flask", "flask_in_hand", "_vial", "_bottle", "_grenade", "_projectile"};

// The second test removes names that end like a head but are a variant: "x_ui_head" ends in
// "_head" and is still refused. Expects a lower-case name.
bool is_plain_head(std::string_view e) {
  const bool head = e.ends_with("_head") || e.ends_with(".head") || e == "head" || has(e, "_head_neutral");
  return head && !has_any(e, {"_ui_", "_head_static", "_head_facedef", "_head_title", "_jitter"});
}

bool lacks_rule11_markers(std::string_view e) {
  return !has_any(e, {"hero_picker", "_with_knees", "_head_static", "_ui_"}) && !has_any(e, kConsumables);
}

}  // namespace

// Each rule can only add a reason to exclude, so their order does not affect the answer. With an
// empty mesh list the conditional rules do not fire and the unconditional ones still do.
bool is_excluded_model_part(std::string_view name_in, std::span<const std::string> mesh_names) {
  const std::string name = ascii_lower(name_in);
  auto some = [&](auto&& pred) {
    return std::any_of(mesh_names.begin(), mesh_names.end(), [&](const std::string& e) { return pred(std::string_view(e)); });
  };

  // With "a_hero_picker" and "a_body" in the list the first is dropped. If each entry has
  // "hero_picker", none is.
  if (has(name, "hero_picker") && some([](std::string_view e) { return !has(e, "hero_picker"); })) return true;
  if (has(name, "_head_static") && some([](std::string_view e) { return has(e, "_head_facedef"); })) return true;
  if (has_any(name, {"_head_facedef", "_head_title"}) && some(is_plain_head)) return true;
  if (has(name, "_ui_") && some([](std::string_view e) { return !has(e, "_ui_"); })) return true;
  if (has_any(name, {"backfaces", "_jitter"})) return true;
  if ((name.ends_with(".skeleton") || has(name, "_skeleton")) &&
      some([](std::string_view e) { return has(e, "outer_costume"); }))
    return true;
  if (has_any(name, {"shadow_form", "cat_v2"}) && some([](std::string_view e) { return e.ends_with(".body"); }))
    return true;
  // The entry must itself lack "_on_hip", or a holstered gun would count as its own replacement
  // and vanish from a model that has no other.
  if (has(name, "_on_hip") &&
      some([](std::string_view e) { return has_any(e, {"gun", "weapon"}) && !has(e, "_on_hip"); }))
    return true;
  if (has_any(name, {"_inquiver", "_inhand"}) && some([](std::string_view e) { return has(e, "_inbow"); }))
    return true;
  if (has(name, "shoulder_armor_nocross") && some([](std::string_view e) { return e.ends_with(".shoulder_armor"); }))
    return true;
  // A bottle or a menu mesh does not count as a replacement, so a body with knees is not dropped
  // on account of a carried item.
  if (has(name, "_with_knees") && some(lacks_rule11_markers)) return true;
  if (has(name, "fractured") && some([](std::string_view e) { return has(e, "_model") && !has(e, "fractured"); }))
    return true;
  if (has_any(name, {"head_health_mid", "head_health_low"}) &&
      some([](std::string_view e) { return has(e, "head_health_high"); }))
    return true;
  if (has(name, "_shielded") && some([](std::string_view e) { return has(e, "puppet") && !has(e, "_shielded"); }))
    return true;
  if (has_any(name, kConsumables)) return true;
  if (has(name, "beam") && has(name, "_model")) return true;
  return has_any(name, {"phase3_model", "neutral_trash_shielded"});
}

bool is_excluded_primitive_material(std::string_view material_name) {
  return has_any(ascii_lower(material_name), {"occluder", "powerup_outline", "coin_outline"});
}

bool forces_opaque_material(std::string_view material_name, uint8_t alpha_mode, float alpha_cutoff,
                            uint8_t max_alpha) {
  const std::string name = ascii_lower(material_name);
  if (has_any(name, {"patron_amber_body", "patron_amber_coat", "patron_sapphire_body", "patron_sapphire_hands",
                     "shrine_sapphire_alpha_pages"}))
    return true;
  if (alpha_mode == 1) {
    // Must precede the cast below, because converting NaN to an integer is undefined.
    if (std::isnan(alpha_cutoff)) return false;  // threshold 0: nothing is below it
    const float cut = std::clamp(alpha_cutoff, 0.05f, 0.95f);
    // The cast drops the fraction: a cutoff of 0 is raised to 0.05 and gives 12, and 1 is lowered
    // to 0.95 and gives 242.
    const int threshold = static_cast<int>(std::clamp(cut * 255.0f, 0.0f, 255.0f));
    // With a cutoff of 0.5 a highest alpha of 126 gives true, while 127 gives false because that
    // texel survives the cut.
    return max_alpha < threshold;
  }
  return max_alpha == 0 && !has(name, "beam") && !has(name, "glass");
}

}  // namespace vv
