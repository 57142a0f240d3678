#pragma once
// Which parts of an exported game model to drop and which materials to draw opaque. Shared by
// the static model conversion and the hero rig build. Names are compared ASCII-lower-cased by
// plain substring and suffix tests; an empty name contains none of the listed texts.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vv {

// True: leave this mesh node out. Converters call it with the node's mesh name and with the
// node's own name and drop the node when either gives true. `mesh_names` holds the lower-cased
// mesh names of every mesh node of the model, in node order (the caller lower-cases them; the
// function lower-cases `name` itself). The rules, in order, the first match excluding:
//   1  some entry lacks "hero_picker"            -> exclude "hero_picker"
//   2  some entry has "_head_facedef"            -> exclude "_head_static"
//   3  some entry is a plain head (ends "_head" or ".head", is "head", or has "_head_neutral";
//      and has none of "_ui_", "_head_static", "_head_facedef", "_head_title", "_jitter")
//                                                -> exclude "_head_facedef", "_head_title"
//   4  some entry lacks "_ui_"                   -> exclude "_ui_"
//   5  always                                    -> exclude "backfaces", "_jitter"
//   6  some entry has "outer_costume"            -> exclude names ending ".skeleton" or with "_skeleton"
//   7  some entry ends ".body"                   -> exclude "shadow_form", "cat_v2"
//   8  some entry has "gun" or "weapon", not "_on_hip" -> exclude "_on_hip"
//   9  some entry has "_inbow"                   -> exclude "_inquiver", "_inhand"
//   10 some entry ends ".shoulder_armor"         -> exclude "shoulder_armor_nocross"
//   11 some entry has none of the consumable and menu markers (hero_picker, _with_knees,
//      _head_static, _ui_, and the rule 15 list) -> exclude "_with_knees"
//   12 some entry has "_model", not "fractured"  -> exclude "fractured"
//   13 some entry has "head_health_high"         -> exclude "head_health_mid", "head_health_low"
//   14 some entry has "puppet", not "_shielded"  -> exclude "_shielded"
//   15 always -> exclude "_leech_jar", "_flask", "flask_in_hand", "_vial", "_bottle", "_grenade", "_projectile"
//   16 always -> exclude names with both "beam" and "_model"
//   17 always -> exclude "phase3_model", "neutral_trash_shielded"
bool is_excluded_model_part(std::string_view name, std::span<const std::string> mesh_names);

// True: leave this primitive out (occluders and outline shells).
bool is_excluded_primitive_material(std::string_view material_name);

// Asked for MASK (alpha_mode 1) and BLEND (2) materials whose base-colour image was prepared,
// with that image's highest alpha. True: draw the material opaque. Named patron and shrine
// materials always; MASK when every texel would be cut away (highest alpha below the cutoff,
// clamped to [0.05, 0.95], as a 0..255 threshold: 127 for 0.5); BLEND when the texture is fully
// transparent and the name has neither "beam" nor "glass".
bool forces_opaque_material(std::string_view material_name, uint8_t alpha_mode, float alpha_cutoff,
                            uint8_t max_alpha);

}  // namespace vv
