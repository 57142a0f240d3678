/*
 * Turns an exported source model into the meshes the replay view draws, and keeps a cache copy
 * beside the answer. The jobs differ in the adjustment and placeholder they hand to one shared
 * routine, which converts, adjusts, writes and stamps in that order. Sizes and colours come from
 * fixed per-kind rules. The texture jobs fetch single images, and the orb one yields a shared
 * image that an orb bake can put on several meshes.
 */
#include "src/replays/models_cache/model_bake_jobs.h"

#include <algorithm>
#include <functional>

#include "src/replays/models_cache/gltf_model_convert.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/placeholders.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {
namespace {

// Indexed by AbilityModelKind; kind 0 has no model.
constexpr std::array<ModelFit, kAbilityModelKindCount> kAbilityFits{{
    {0.0f, false},  {0.82f, false}, {0.72f, true},  {0.6f, false},  {0.65f, false}, {1.5f, true},  {5.6f, true},
    {9.2f, true},   {0.62f, false}, {2.15f, true},  {1.85f, true},  {1.35f, false}, {0.88f, false}, {0.65f, false},
    {1.1f, false},  {0.78f, false}, {0.68f, false}, {0.68f, false}, {0.62f, false}, {1.05f, true},  {0.95f, false},
    {0.66f, false}, {0.72f, false}, {0.58f, false}, {1.95f, true},  {0.92f, true},  {1.75f, true},
}};

// The common frame: convert, adjust, write (best effort), or the placeholder.
CachedModel bake(const std::filesystem::path& source_model, const std::filesystem::path& cache_file,
                 const std::function<void(CachedModel&)>& adjust, const std::function<CachedModel()>& placeholder) {
  if (!is_plain_regular_file(source_model)) return placeholder();
  auto model = convert_gltf_model(source_model);
  if (!model || model->meshes.empty()) return placeholder();
  // Adjusting comes before the write, so the cache holds meshes already fitted and coloured and a
  // reader need not repeat the step. It also means that a changed size or colour rule shows only
  // once a cache file is baked again.
  if (adjust) adjust(*model);
  // The stamp is taken over only after a successful write. A failed write leaves the old target in
  // place, and stamping that file would pass old meshes off as made from the new source.
  if (write_model_cache_v2(cache_file, model->meshes)) inherit_build_stamp(source_model, cache_file);
  return std::move(*model);
}

}  // namespace

OrbBakeRule orb_bake_rule(OrbModelKind kind) {
  switch (kind) {
    case OrbModelKind::CreepSoul: return {{0.62f, false}, std::array<float, 4>{1.25f, 1.35f, 1.35f, 1.0f}, false};
    case OrbModelKind::UnsecuredSoul: return {{1.25f, true}, std::array<float, 4>{1.25f, 0.95f, 0.34f, 1.0f}, true};
    case OrbModelKind::CrateSoul: return {{0.56f, true}, std::array<float, 4>{0.32f, 1.05f, 0.85f, 1.0f}, true};
    // With no colour given, each mesh keeps the base colour of its source.
    case OrbModelKind::SoulUrn: return {{1.38f, true}, std::nullopt, false};
  }
  // Reached only by a value outside the enumeration: the default rule fits the largest side to 1
  // metre, off the ground, and leaves colours and textures alone.
  return {};
}

std::optional<ModelFit> ability_model_fit(AbilityModelKind kind) {
  // The unsigned cast lets one upper bound catch negative values too, as they turn into huge ones.
  // Kind 5, for example, picks the sixth row: 1.5 metres, on the ground.
  const auto k = static_cast<size_t>(kind);
  if (k == 0 || k >= kAbilityFits.size()) return std::nullopt;
  return kAbilityFits[k];
}

CachedModel npc_bake_job(std::filesystem::path source_model, std::filesystem::path cache_file, NpcModelKind kind) {
  // The null adjustment becomes an empty std::function, which bake tests before calling, so the
  // meshes are cached just as converted.
  return bake(source_model, cache_file, nullptr, [kind] { return build_npc_placeholder_model(kind); });
}

CachedModel neutral_bake_job(std::filesystem::path source_model, std::filesystem::path cache_file) {
  return bake(source_model, cache_file, nullptr, [] { return build_npc_placeholder_model(NpcModelKind::Neutral); });
}

CachedModel world_prop_bake_job(std::filesystem::path source_model, std::filesystem::path cache_file,
                                WorldPropModelKind kind) {
  return bake(source_model, cache_file, nullptr, [kind] { return build_world_prop_placeholder_model(kind); });
}

CachedModel orb_bake_job(std::filesystem::path source_model, std::filesystem::path cache_file, OrbModelKind kind,
                         ModelTexture orb_texture) {
  const OrbBakeRule rule = orb_bake_rule(kind);
  // Capturing by reference is sound because bake calls this before it returns, while the rule and
  // the texture still live in this frame.
  auto adjust = [&](CachedModel& model) {
    fit_model_to_size(model.meshes, rule.fit.size, rule.fit.on_ground);
    for (ModelMesh& mesh : model.meshes) {
      if (rule.base_color) mesh.base_color = *rule.base_color;
      // Both sides must be under the limit: a 4 x 4 image counts as blank, while 4 x 64 and 5 x 5
      // images are kept.
      const bool blank = !mesh.texture || (mesh.texture->width < kOrbTextureMinSide && mesh.texture->height < kOrbTextureMinSide);
      if (rule.takes_orb_texture && orb_texture && blank) mesh.texture = orb_texture;
    }
  };
  return bake(source_model, cache_file, adjust, [kind] { return build_orb_placeholder_model(kind); });
}

CachedModel ability_bake_job(std::filesystem::path source_model, std::filesystem::path cache_file,
                             AbilityModelKind kind) {
  // A kind without a fit still bakes; its meshes just keep the size they have in the source.
  const auto fit = ability_model_fit(kind);
  auto adjust = [&](CachedModel& model) {
    if (fit) fit_model_to_size(model.meshes, fit->size, fit->on_ground);
    if (kind != AbilityModelKind::KelvinIceDome) return;
    for (ModelMesh& mesh : model.meshes) {
      mesh.double_sided = true;
      // Must be set before the cache is written, because the writer looks at the alpha mode when
      // it enters the mesh's texture in the table.
      mesh.alpha_mode = kAlphaBlend;
      // An opaque 1.0 becomes 0.55, 0.1 rises to 0.32 and 0.4 stays as it is.
      mesh.base_color[3] = std::clamp(mesh.base_color[3], 0.32f, 0.55f);
    }
  };
  return bake(source_model, cache_file, adjust, [kind] { return build_ability_placeholder_model(kind); });
}

std::optional<platform::RgbaImage> effect_sprite_job(std::filesystem::path data_dir,
                                                     std::optional<std::filesystem::path> game_dir,
                                                     std::optional<std::filesystem::path> s2v_exe) {
  return load_vpk_texture_image(data_dir, game_dir, s2v_exe, kEffectSpriteTexture);
}

ModelTexture orb_texture_job(std::filesystem::path data_dir, std::optional<std::filesystem::path> game_dir,
                             std::optional<std::filesystem::path> s2v_exe) {
  auto image = load_vpk_texture_image(data_dir, game_dir, s2v_exe, kOrbTexture);
  // A null texture is a valid answer: orb_bake_job then leaves every mesh's own texture in place.
  if (!image) return nullptr;
  return std::make_shared<const platform::RgbaImage>(std::move(*image));
}

}  // namespace vv
