/*
 * Maps the five model kind enumerations to labels, source folders, cache files and export
 * candidates. Each enumeration has a constant ModelKindFamily, and the overloads of
 * model_kind_family pick it by argument type, which lets one set of templates serve all five. The
 * public functions are thin wrappers around those templates. Kinds below a family's first named
 * kind have a label but no files, so the path functions of those families return an optional.
 */
#include "src/replays/models_cache/model_kinds.h"

#include <fmt/format.h>

#include <array>

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Position is the kind's value. A label is also the folder name and part of the cache file name,
// so changing one makes the files stored under the old name unreachable.
constexpr std::array kNpcLabels{
    "trooper_amber"sv,       "trooper_sapphire"sv,       "medic_amber"sv,         "medic_sapphire"sv,
    "guardian"sv,            "walker"sv,                 "neutral"sv,             "midboss"sv,
    "shrine_amber"sv,        "shrine_sapphire"sv,        "patron_effigy_amber"sv, "patron_effigy_sapphire"sv,
    "base_guardian_amber"sv, "base_guardian_sapphire"sv, "sinners_sacrifice"sv,   "patron_core_amber"sv,
    "patron_core_sapphire"sv,
};

// Entry 0 gives the unknown kind a label to show. The family below starts its files at 1, so no
// folder or cache file carries that label.
constexpr std::array kNeutralLabels{
    "neutral_unknown"sv,
    "neutral_underground"sv,
    "neutral_library_bookmoth"sv,
    "neutral_library_watcher"sv,
    "neutral_lantern"sv,
    "neutral_lantern_elite"sv,
    "neutral_theater_puppeteer_1"sv,
    "neutral_theater_puppeteer_2"sv,
    "neutral_theater_puppeteer_3"sv,
    "neutral_mushroom_small"sv,
    "neutral_mushroom_large"sv,
    "neutral_plant_small"sv,
    "neutral_plant_large"sv,
    "neutral_specimen"sv,
    "neutral_barrel_mimic_1"sv,
    "neutral_barrel_mimic_2"sv,
    "neutral_street_trash"sv,
    "neutral_drain_creature"sv,
    "neutral_drain_creature_large"sv,
    "neutral_dock_creature"sv,
    "neutral_park_watcher"sv,
    "neutral_rooftop_pigeon"sv,
    "neutral_bug"sv,
    "neutral_ratking_minion"sv,
    "neutral_flying_pigeon"sv,
    "neutral_hideout_cat"sv,
    "neutral_hideout_rabbit"sv,
};

constexpr std::array kWorldPropLabels{"breakable_box"sv, "heavy_box"sv, "golden_statue"sv, "healing_bat"sv};

constexpr std::array kOrbLabels{"creep_soul"sv, "unsecured_soul"sv, "crate_soul"sv, "soul_urn"sv};

// Entry 0 stands for no object and has no files either. The order must match the enumeration and
// the rows of kAbilityCandidates.
constexpr std::array kAbilityLabels{
    "none"sv,
    "nurse_leech_jar"sv,
    "nurse_leech"sv,
    "nurse_smelling_salts"sv,
    "nurse_needle"sv,
    "mcginnis_turret"sv,
    "engineer_wall"sv,
    "kelvin_ice_dome"sv,
    "kelvin_ice_grenade"sv,
    "viscous_cube"sv,
    "viscous_sphere"sv,
    "grey_talon_owl"sv,
    "bebop_hook"sv,
    "bebop_sticky_bomb"sv,
    "holliday_keg"sv,
    "ivy_kudzu_bomb"sv,
    "haze_dagger"sv,
    "shiv_dagger"sv,
    "wraith_card"sv,
    "vindicta_stake"sv,
    "pocket_briefcase"sv,
    "calico_cluster_bomb"sv,
    "alchemical_flask"sv,
    "generic_grenade"sv,
    "bounce_pad"sv,
    "sinclair_rabbit"sv,
    "chess_rook"sv,
};

// The arrays take their size from their contents, so these checks catch a label that was forgotten
// or added twice. They do not notice two labels in the wrong order.
static_assert(kNpcLabels.size() == kNpcModelKindCount);
static_assert(kNeutralLabels.size() == kNeutralModelKindCount);
static_assert(kWorldPropLabels.size() == kWorldPropModelKindCount);
static_assert(kOrbLabels.size() == kOrbModelKindCount);
static_assert(kAbilityLabels.size() == kAbilityModelKindCount);

// The values are the source folder, the cache prefix, the cache suffix, the first kind with files
// and the labels. The suffix is part of the file name, so raising its number makes older cache
// files go unused.
constexpr ModelKindFamily kNpcFamily{"npc_src", "npc_", "_v2.vtm", 0, kNpcLabels};
// The prefix is empty because the labels already begin with "neutral_": kind 22 gives
// "neutral_bug_v2.vtm".
constexpr ModelKindFamily kNeutralFamily{"neutral_src", "", "_v2.vtm", 1, kNeutralLabels};
constexpr ModelKindFamily kWorldPropFamily{"prop_src", "prop_", "_v1.vtm", 0, kWorldPropLabels};
constexpr ModelKindFamily kOrbFamily{"orb_src", "orb_", "_v2.vtm", 0, kOrbLabels};
// Starts at 1 because kind 0 means no object. Kind 7 gives "ab_kelvin_ice_dome_v2.vtm".
constexpr ModelKindFamily kAbilityFamily{"ability_src", "ab_", "_v2.vtm", 1, kAbilityLabels};

// Export candidates, indexed by kind value; unused slots stay empty.
using Candidates = std::array<std::string_view, 3>;

// Candidates stand in order of preference, and several kinds share a model as a fallback. The
// array's size is fixed by the kind count, so a missing last row would not fail to compile but
// leave its kind without candidates.
constexpr std::array<Candidates, kOrbModelKindCount> kOrbCandidates{{
    {"models/particle/soul_gem.vmdl_c", "models/props_gameplay/powerup_idol/powerup_idol.vmdl_c"},
    {"models/props_gameplay/powerup_idol/powerup_idol.vmdl_c",
     "models/props_gameplay/soul_container/soul_container.vmdl_c", "models/particle/soul_gem.vmdl_c"},
    {"models/props_gameplay/powerup_idol/powerup_idol.vmdl_c", "models/particle/soul_gem.vmdl_c"},
    {"models/props_gameplay/idol_urn/idol_urn.vmdl_c", "models/props_gameplay/golden_idol.vmdl_c",
     "models/props_gameplay/soul_container/soul_container.vmdl_c"},
}};

// Row 0 is empty, which gives the kind without an object an empty candidate list. A row may name a
// model that is another row's first choice: the shiv dagger falls back to the haze dagger.
constexpr std::array<Candidates, kAbilityModelKindCount> kAbilityCandidates{{
    {},
    {"models/heroes_wip/nurse/nurse_leech_jar.vmdl_c", "models/props_gameplay/jar_01/jar_01.vmdl_c"},
    {"models/heroes_wip/nurse/nurse_leech.vmdl_c"},
    {"models/abilities/nurse_smelling_salts_bottle_model.vmdl_c", "models/props_gameplay/jar_01/jar_01.vmdl_c"},
    {"models/particle/nurse_needle_projectile_model.vmdl_c", "models/abilities/vindicta_nail_model_fx.vmdl_c"},
    {"models/heroes_wip/mcginnis/turret/turret.vmdl_c", "models/abilities/magician_cloneturret_model.vmdl_c"},
    {"models/abilities/engineer_wall.vmdl_c"},
    {"models/abilities/ice_dome.vmdl_c"},
    {"models/abilities/kelvin_ice_projectile_model.vmdl_c", "models/weapons/grenade/grenade.vmdl_c"},
    {"models/abilities/viscous_cube.vmdl_c"},
    {"models/abilities/viscous_sphere.vmdl_c"},
    {"models/heroes_staging/grey_talon/grey_talon_owl.vmdl_c"},
    {"models/heroes_staging/bebop/bebop_hand_projectile.vmdl_c"},
    {"models/heroes_staging/bebop/bebop_sticky_bomb.vmdl_c", "models/weapons/grenade/grenade.vmdl_c"},
    {"models/abilities/astro_explosive.vmdl_c", "models/props_gameplay/explosive_barrel.vmdl_c"},
    {"models/abilities/ivy_thornbomb_model.vmdl_c", "models/props_gameplay/jar_01/jar_01.vmdl_c"},
    {"models/abilities/haze_dagger_model.vmdl_c"},
    {"models/heroes_staging/shiv/shiv_dagger_model.vmdl_c", "models/abilities/haze_dagger_model.vmdl_c"},
    {"models/heroes_wip/wraith/wraith_card_fx_model.vmdl_c"},
    {"models/abilities/vindicta_nail_model_fx.vmdl_c"},
    {"models/abilities/pocket_briefcase_model.vmdl_c"},
    {"models/heroes_staging/nano/roller/calico_clawball_bomb.vmdl_c", "models/weapons/grenade/grenade.vmdl_c"},
    {"models/props_gameplay/jar_01/jar_01.vmdl_c", "models/abilities/nurse_smelling_salts_bottle_model.vmdl_c"},
    {"models/weapons/grenade/grenade.vmdl_c", "models/heroes_staging/chrono/chrono_projectile_fx_model.vmdl_c"},
    {"models/particle/bounce_pad_01.vmdl_c"},
    {"models/abilities/magician_rabbit_model.vmdl_c"},
    {"models/particle/blend/chessmaster_chesspiece_rook.vmdl_c"},
}};

// Counts the filled slots up to the first empty one, so a row must have no gap: a path behind an
// empty slot would be ignored. The span points into the row, which therefore has to be a table
// entry and not a temporary.
std::span<const std::string_view> used(const Candidates& c) {
  size_t n = 0;
  while (n < c.size() && !c[n].empty()) ++n;
  return std::span<const std::string_view>(c.data(), n);
}

template <class Kind>
std::string_view label_of(Kind kind) {
  // The argument's type alone selects the family, as the overloads ignore the value.
  const ModelKindFamily& f = model_kind_family(kind);
  const auto v = static_cast<uint8_t>(kind);
  // A value past the table gives an empty label instead of a read beyond the array.
  return v < f.labels.size() ? f.labels[v] : std::string_view{};
}

// True for the kinds that name a source folder and a cache file.
template <class Kind>
bool has_files(Kind kind) {
  const ModelKindFamily& f = model_kind_family(kind);
  const auto v = static_cast<uint8_t>(kind);
  // The upper bound matters as much as the lower one: a value without a label would otherwise
  // produce a path with an empty name.
  return v >= f.first_named_kind && v < f.labels.size();
}

// Expects a kind with a label, since an empty one would yield the family's folder itself. NPC kind
// 4 gives "npc_src/guardian" under the models folder.
template <class Kind>
fs::path source_dir_of(const fs::path& data_dir, Kind kind) {
  return models_dir(data_dir) / model_kind_family(kind).source_folder / label_of(kind);
}

// Joins prefix, label and suffix: NPC kind 0 becomes "npc_trooper_amber_v2.vtm" and orb kind 3
// becomes "orb_soul_urn_v2.vtm". Like source_dir_of it does no range check of its own.
template <class Kind>
fs::path cache_path_of(const fs::path& data_dir, Kind kind) {
  const ModelKindFamily& f = model_kind_family(kind);
  return models_dir(data_dir) / fmt::format("{}{}{}", f.cache_prefix, label_of(kind), f.cache_suffix);
}

// Checks the byte before the cast, so a value from outside cannot become a kind without a table
// row. The count itself is already out of range.
template <class Kind>
std::optional<Kind> kind_from_byte(uint8_t v, uint8_t count) {
  if (v >= count) return std::nullopt;
  return static_cast<Kind>(v);
}

}  // namespace

std::optional<NpcModelKind> npc_model_kind_from_byte(uint8_t v) {
  return kind_from_byte<NpcModelKind>(v, kNpcModelKindCount);
}
// Accepts 0 as the unknown kind. A caller that needs files must still handle the empty optional of
// the path functions.
std::optional<NeutralModelKind> neutral_model_kind_from_byte(uint8_t v) {
  return kind_from_byte<NeutralModelKind>(v, kNeutralModelKindCount);
}
std::optional<WorldPropModelKind> world_prop_model_kind_from_byte(uint8_t v) {
  return kind_from_byte<WorldPropModelKind>(v, kWorldPropModelKindCount);
}
std::optional<OrbModelKind> orb_model_kind_from_byte(uint8_t v) {
  return kind_from_byte<OrbModelKind>(v, kOrbModelKindCount);
}
// Accepts 0 here too, though that kind has neither files nor export candidates.
std::optional<AbilityModelKind> ability_model_kind_from_byte(uint8_t v) {
  return kind_from_byte<AbilityModelKind>(v, kAbilityModelKindCount);
}

// These overloads tie each enumeration to its family. A new enumeration needs one here before the
// templates above can be used with it.
const ModelKindFamily& model_kind_family(NpcModelKind) { return kNpcFamily; }
const ModelKindFamily& model_kind_family(NeutralModelKind) { return kNeutralFamily; }
const ModelKindFamily& model_kind_family(WorldPropModelKind) { return kWorldPropFamily; }
const ModelKindFamily& model_kind_family(OrbModelKind) { return kOrbFamily; }
const ModelKindFamily& model_kind_family(AbilityModelKind) { return kAbilityFamily; }

// The label functions return an empty view for a value outside the enumeration and a real label
// for kind 0 of each family.
std::string_view model_kind_label(NpcModelKind kind) { return label_of(kind); }
std::string_view model_kind_label(NeutralModelKind kind) { return label_of(kind); }
std::string_view model_kind_label(WorldPropModelKind kind) { return label_of(kind); }
std::string_view model_kind_label(OrbModelKind kind) { return label_of(kind); }
std::string_view model_kind_label(AbilityModelKind kind) { return label_of(kind); }

// The range check comes before the table access. The result points into constant data, so callers
// may keep it without copying.
std::span<const std::string_view> model_export_candidates(OrbModelKind kind) {
  const auto v = static_cast<uint8_t>(kind);
  return v < kOrbCandidates.size() ? used(kOrbCandidates[v]) : std::span<const std::string_view>{};
}
// An empty result covers both kind 0 and a value past the table, and model_export_job answers an
// empty list with false.
std::span<const std::string_view> model_export_candidates(AbilityModelKind kind) {
  const auto v = static_cast<uint8_t>(kind);
  return v < kAbilityCandidates.size() ? used(kAbilityCandidates[v]) : std::span<const std::string_view>{};
}

// The common root of the source folders and the cache files. Nothing is created here: the function
// just joins names.
fs::path models_dir(const fs::path& data_dir) { return data_dir / "replays" / "models"; }

// Returns a plain path because this family's files start at kind 0, so each valid kind has a
// folder.
fs::path model_source_dir(const fs::path& data_dir, NpcModelKind kind) { return source_dir_of(data_dir, kind); }
std::optional<fs::path> model_source_dir(const fs::path& data_dir, NeutralModelKind kind) {
  // Filters kind 0 and values past the labels, which source_dir_of would turn into a path without
  // checking.
  if (!has_files(kind)) return std::nullopt;
  return source_dir_of(data_dir, kind);
}
fs::path model_source_dir(const fs::path& data_dir, WorldPropModelKind kind) { return source_dir_of(data_dir, kind); }
fs::path model_source_dir(const fs::path& data_dir, OrbModelKind kind) { return source_dir_of(data_dir, kind); }
std::optional<fs::path> model_source_dir(const fs::path& data_dir, AbilityModelKind kind) {
  if (!has_files(kind)) return std::nullopt;
  return source_dir_of(data_dir, kind);
}

fs::path npc_model_cache_path(const fs::path& data_dir, NpcModelKind kind) { return cache_path_of(data_dir, kind); }
std::optional<fs::path> neutral_model_cache_path(const fs::path& data_dir, NeutralModelKind kind) {
  // The same test as for the source folder, so a neutral kind has either both paths or neither.
  if (!has_files(kind)) return std::nullopt;
  return cache_path_of(data_dir, kind);
}
fs::path prop_model_cache_path(const fs::path& data_dir, WorldPropModelKind kind) {
  return cache_path_of(data_dir, kind);
}
fs::path orb_model_cache_path(const fs::path& data_dir, OrbModelKind kind) { return cache_path_of(data_dir, kind); }
std::optional<fs::path> ability_model_cache_path(const fs::path& data_dir, AbilityModelKind kind) {
  // Keeps "ab_none_v2.vtm" from being handed out as a cache file for the kind without an object.
  if (!has_files(kind)) return std::nullopt;
  return cache_path_of(data_dir, kind);
}

// Hero 7 gives "hero_7_v1.vtm". The number is used as it comes, with no check that such a hero
// exists.
fs::path hero_model_cache_path(const fs::path& data_dir, uint32_t hero_id) {
  return models_dir(data_dir) / fmt::format("hero_{}_v1.vtm", hero_id);
}
// Hero 7 gives "hero_7_rig_v3.vtrg", which differs from the model's name, so both files can lie in
// the same folder and change their versions separately.
fs::path rig_cache_path(const fs::path& data_dir, uint32_t hero_id) {
  return models_dir(data_dir) / fmt::format("hero_{}_rig_v3.vtrg", hero_id);
}

// Builds the text alone. The caller supplies the reason and decides how to report it.
std::string rig_finalize_error(std::string_view io_error) {
  return fmt::format("Failed finalizing rig cache: {}", io_error);
}

}  // namespace vv
