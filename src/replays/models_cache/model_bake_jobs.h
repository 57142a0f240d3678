#pragma once
// The bake jobs: a kind's exported source model (model.glb, model_export.h) becomes the model
// the 3D replay view draws, written to the kind's cache file and answered; without a usable
// source the kind's placeholder is answered instead. Blocking; their owners run them on the
// blocking pool. They never fail:
//   1. source_model must be a plain regular file, convert_gltf_model must succeed and give at
//      least one mesh; otherwise (the error text dropped) the answer is the placeholder, which
//      is never written, so the next request tries the source again;
//   2. the family's adjustments are applied;
//   3. write_model_cache_v2 writes cache_file, which then takes the source's game build stamp
//      (inherit_build_stamp); a failed write only means the next request converts again, and
//      the adjusted model is answered.
//
//   job                  adjustments                                       placeholder
//   npc_bake_job         none                                              the NPC kind's
//   neutral_bake_job     none                                              NPC kind 6 (neutral), for every neutral kind
//   world_prop_bake_job  none                                              the prop kind's
//   orb_bake_job         fit to size; colour (kinds 0-2); orb texture (1, 2) the orb kind's
//   ability_bake_job     fit to size; kind 7 see-through                   the ability kind's
//
// Orbs: fit_model_to_size with the kind's size and on-ground flag, then kinds 0, 1 and 2 set
// every mesh's base colour, and kinds 1 and 2 give `orb_texture` (when there is one, shared) to
// every mesh without a texture or with one under 5 pixels both wide and high. Ability objects:
// fit_model_to_size with the kind's size and flag; kind 7 (the ice dome) then makes every mesh
// double-sided and blended with its base colour's alpha clamped to 0.32..0.55.
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

struct ModelFit {
  float size = 1.0f;  // metres, the largest side
  bool on_ground = false;
};

struct OrbBakeRule {
  ModelFit fit;
  std::optional<std::array<float, 4>> base_color;  // set on every mesh when given
  bool takes_orb_texture = false;
};

OrbBakeRule orb_bake_rule(OrbModelKind kind);
// Kinds 1 to 26; none for kind 0 and values outside the enumeration.
std::optional<ModelFit> ability_model_fit(AbilityModelKind kind);

// Textures smaller than this in both sides are blank stand-ins that the orb texture replaces.
inline constexpr uint32_t kOrbTextureMinSide = 5;

// The game textures of the replay view, through load_vpk_texture_image (its PNG cache, else one
// extraction); none when neither gives the image. Blocking.
inline constexpr std::string_view kEffectSpriteTexture = "materials/particle/glows/glow07.vtex_c";
inline constexpr std::string_view kOrbTexture = "materials/effects/items/soul_orb_selfillum_png_adf32903.vtex_c";
std::optional<platform::RgbaImage> effect_sprite_job(std::filesystem::path data_dir,
                                                     std::optional<std::filesystem::path> game_dir,
                                                     std::optional<std::filesystem::path> s2v_exe);
ModelTexture orb_texture_job(std::filesystem::path data_dir, std::optional<std::filesystem::path> game_dir,
                             std::optional<std::filesystem::path> s2v_exe);

CachedModel npc_bake_job(std::filesystem::path source_model, std::filesystem::path cache_file, NpcModelKind kind);
CachedModel neutral_bake_job(std::filesystem::path source_model, std::filesystem::path cache_file);
CachedModel world_prop_bake_job(std::filesystem::path source_model, std::filesystem::path cache_file,
                                WorldPropModelKind kind);
CachedModel orb_bake_job(std::filesystem::path source_model, std::filesystem::path cache_file, OrbModelKind kind,
                         ModelTexture orb_texture);
CachedModel ability_bake_job(std::filesystem::path source_model, std::filesystem::path cache_file,
                             AbilityModelKind kind);

}  // namespace vv
