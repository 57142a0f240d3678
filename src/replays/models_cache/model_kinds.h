#pragma once
// The kinds of non-hero replay models and the names of every model cache file.
//
// Each family is a one-byte enumeration. A kind's label is fixed ASCII used verbatim in its
// names: the source folder data_dir/replays/models/{family source folder}/{label} holds the
// exported model.glb (and, for orbs and ability objects, the ".vmdl_src" marker), and the cache
// file data_dir/replays/models/{prefix}{label}{suffix} holds the converted model.
//
//   family             values  source folder   cache file
//   NpcModelKind       0..16   npc_src         npc_{label}_v2.vtm
//   NeutralModelKind   0..26   neutral_src     {label}_v2.vtm       (0 has neither)
//   WorldPropModelKind 0..3    prop_src        prop_{label}_v1.vtm
//   OrbModelKind       0..3    orb_src         orb_{label}_v2.vtm
//   AbilityModelKind   0..26   ability_src     ab_{label}_v2.vtm    (0 "none": always empty)
//
// Every one of these caches is a VTMD0004 file; "_v1"/"_v2" is a generation of the name only.
// Heroes go by hero id: hero_{id}_v1.vtm (VTMD0003) and hero_{id}_rig_v3.vtrg (the rig cache).
//
// Bytes from requests and scene records become kinds through the *_from_byte functions, which
// refuse values outside the family. Functions below take kinds of the enumeration; a value cast
// in from outside it has the empty label.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vv {

enum class NpcModelKind : uint8_t {
  TrooperAmber = 0,
  TrooperSapphire = 1,
  MedicAmber = 2,
  MedicSapphire = 3,
  Guardian = 4,
  Walker = 5,
  Neutral = 6,
  Midboss = 7,
  ShrineAmber = 8,
  ShrineSapphire = 9,
  PatronEffigyAmber = 10,
  PatronEffigySapphire = 11,
  BaseGuardianAmber = 12,
  BaseGuardianSapphire = 13,
  SinnersSacrifice = 14,
  PatronCoreAmber = 15,
  PatronCoreSapphire = 16,
};
inline constexpr uint8_t kNpcModelKindCount = 17;

enum class NeutralModelKind : uint8_t {
  Unknown = 0,  // labelled "neutral_unknown"; never baked, no folder or cache file
  Underground = 1,
  LibraryBookmoth = 2,
  LibraryWatcher = 3,
  Lantern = 4,
  LanternElite = 5,
  TheaterPuppeteer1 = 6,
  TheaterPuppeteer2 = 7,
  TheaterPuppeteer3 = 8,
  MushroomSmall = 9,
  MushroomLarge = 10,
  PlantSmall = 11,
  PlantLarge = 12,
  Specimen = 13,
  BarrelMimic1 = 14,
  BarrelMimic2 = 15,
  StreetTrash = 16,
  DrainCreature = 17,
  DrainCreatureLarge = 18,
  DockCreature = 19,
  ParkWatcher = 20,
  RooftopPigeon = 21,
  Bug = 22,
  RatkingMinion = 23,
  FlyingPigeon = 24,
  HideoutCat = 25,
  HideoutRabbit = 26,
};
inline constexpr uint8_t kNeutralModelKindCount = 27;

enum class WorldPropModelKind : uint8_t {
  BreakableBox = 0,
  HeavyBox = 1,
  GoldenStatue = 2,
  HealingBat = 3,
};
inline constexpr uint8_t kWorldPropModelKindCount = 4;

enum class OrbModelKind : uint8_t {
  CreepSoul = 0,
  UnsecuredSoul = 1,
  CrateSoul = 2,
  SoulUrn = 3,
};
inline constexpr uint8_t kOrbModelKindCount = 4;

enum class AbilityModelKind : uint8_t {
  None = 0,  // labelled "none"; always an empty model, no folder, cache file or candidates
  NurseLeechJar = 1,
  NurseLeech = 2,
  NurseSmellingSalts = 3,
  NurseNeedle = 4,
  McginnisTurret = 5,
  EngineerWall = 6,
  KelvinIceDome = 7,
  KelvinIceGrenade = 8,
  ViscousCube = 9,
  ViscousSphere = 10,
  GreyTalonOwl = 11,
  BebopHook = 12,
  BebopStickyBomb = 13,
  HollidayKeg = 14,
  IvyKudzuBomb = 15,
  HazeDagger = 16,
  ShivDagger = 17,
  WraithCard = 18,
  VindictaStake = 19,
  PocketBriefcase = 20,
  CalicoClusterBomb = 21,
  AlchemicalFlask = 22,
  GenericGrenade = 23,
  BouncePad = 24,
  SinclairRabbit = 25,
  ChessRook = 26,
};
inline constexpr uint8_t kAbilityModelKindCount = 27;

std::optional<NpcModelKind> npc_model_kind_from_byte(uint8_t v);
std::optional<NeutralModelKind> neutral_model_kind_from_byte(uint8_t v);
std::optional<WorldPropModelKind> world_prop_model_kind_from_byte(uint8_t v);
std::optional<OrbModelKind> orb_model_kind_from_byte(uint8_t v);
std::optional<AbilityModelKind> ability_model_kind_from_byte(uint8_t v);

// One family's row of the table above.
struct ModelKindFamily {
  std::string_view source_folder;  // below data_dir/replays/models
  std::string_view cache_prefix;   // cache file name = prefix + label + suffix
  std::string_view cache_suffix;
  uint8_t first_named_kind;        // kinds below it have a label but no folder or cache file
  std::span<const std::string_view> labels;  // indexed by kind value
};
const ModelKindFamily& model_kind_family(NpcModelKind);
const ModelKindFamily& model_kind_family(NeutralModelKind);
const ModelKindFamily& model_kind_family(WorldPropModelKind);
const ModelKindFamily& model_kind_family(OrbModelKind);
const ModelKindFamily& model_kind_family(AbilityModelKind);

std::string_view model_kind_label(NpcModelKind kind);
std::string_view model_kind_label(NeutralModelKind kind);
std::string_view model_kind_label(WorldPropModelKind kind);
std::string_view model_kind_label(OrbModelKind kind);
std::string_view model_kind_label(AbilityModelKind kind);

// Game-archive paths of compiled models to export the kind's source from, in order of
// preference (one to three; none for ability kind 0). The source is up to date when its
// ".vmdl_src" marker names the first.
std::span<const std::string_view> model_export_candidates(OrbModelKind kind);
std::span<const std::string_view> model_export_candidates(AbilityModelKind kind);

// data_dir/replays/models: the folder of every model cache file and source folder.
std::filesystem::path models_dir(const std::filesystem::path& data_dir);

// Source folders: data_dir/replays/models/{source folder}/{label}. None touches the disk.
std::filesystem::path model_source_dir(const std::filesystem::path& data_dir, NpcModelKind kind);
std::optional<std::filesystem::path> model_source_dir(const std::filesystem::path& data_dir, NeutralModelKind kind);
std::filesystem::path model_source_dir(const std::filesystem::path& data_dir, WorldPropModelKind kind);
std::filesystem::path model_source_dir(const std::filesystem::path& data_dir, OrbModelKind kind);
std::optional<std::filesystem::path> model_source_dir(const std::filesystem::path& data_dir, AbilityModelKind kind);

// Cache files in data_dir/replays/models. None touches the disk. Neutral and ability kind 0
// (and values outside the enumerations) have no file.
std::filesystem::path npc_model_cache_path(const std::filesystem::path& data_dir, NpcModelKind kind);
std::optional<std::filesystem::path> neutral_model_cache_path(const std::filesystem::path& data_dir,
                                                              NeutralModelKind kind);
std::filesystem::path prop_model_cache_path(const std::filesystem::path& data_dir, WorldPropModelKind kind);
std::filesystem::path orb_model_cache_path(const std::filesystem::path& data_dir, OrbModelKind kind);
std::optional<std::filesystem::path> ability_model_cache_path(const std::filesystem::path& data_dir,
                                                              AbilityModelKind kind);
// hero_{id}_v1.vtm (VTMD0003) and hero_{id}_rig_v3.vtrg, the id in decimal.
std::filesystem::path hero_model_cache_path(const std::filesystem::path& data_dir, uint32_t hero_id);
std::filesystem::path rig_cache_path(const std::filesystem::path& data_dir, uint32_t hero_id);

// "Failed finalizing rig cache: {}" with the I/O error's text: the rig bake's failed rename.
std::string rig_finalize_error(std::string_view io_error);

}  // namespace vv
