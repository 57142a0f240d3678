/*
 * Pins the lookups that turn a model kind into a label, a cache path, a source folder and a list
 * of export candidates. One template walks the byte range of each family and checks that no two
 * kinds collide; the other tests then fix exact paths, the treatment of kind zero, the upper
 * bounds of the byte conversions and the order of candidates. Expected paths are built from a
 * single root constant and compared as values, so no test here prepares a file on disk.
 */
#include "src/replays/models_cache/model_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vv::model_kinds_test {

namespace fs = std::filesystem;

const fs::path kData = "/data";

// Every kind with files has a label of its own and a cache file of its own.
template <class Kind, class PathFn>
void expect_distinct(uint8_t count, PathFn path_of) {
  // Both sets start empty for each family, so uniqueness holds inside a family only; the same
  // label in two families would pass.
  std::set<std::string> labels, paths;
  // The count is exclusive and the kinds run from 0 without gaps: a count of 4 checks 0, 1, 2 and
  // 3.
  for (uint8_t v = 0; v < count; ++v) {
    const Kind kind = static_cast<Kind>(v);
    const std::string label(model_kind_label(kind));
    EXPECT_FALSE(label.empty()) << int(v);
    // insert gives false in .second for a value already present, so a clash fails at the later
    // kind and prints the shared label.
    EXPECT_TRUE(labels.insert(label).second) << label;
    // A kind without a file returns an empty optional and skips the path check, but its label has
    // been checked by then.
    if (auto p = path_of(kind)) {
      EXPECT_TRUE(paths.insert(p->string()).second) << p->string();
    }
  }
}

TEST(ModelKinds, LabelsAndCacheNamesAreDistinctInEachFamily) {
  // The npc, prop and orb functions return a plain path, the neutral and ability ones an optional.
  // Wrapping the plain ones lets expect_distinct treat the five families alike.
  auto opt = [](fs::path p) { return std::optional<fs::path>(std::move(p)); };
  expect_distinct<NpcModelKind>(kNpcModelKindCount, [&](auto k) { return opt(npc_model_cache_path(kData, k)); });
  expect_distinct<NeutralModelKind>(kNeutralModelKindCount, [](auto k) { return neutral_model_cache_path(kData, k); });
  expect_distinct<WorldPropModelKind>(kWorldPropModelKindCount,
                                      [&](auto k) { return opt(prop_model_cache_path(kData, k)); });
  expect_distinct<OrbModelKind>(kOrbModelKindCount, [&](auto k) { return opt(orb_model_cache_path(kData, k)); });
  expect_distinct<AbilityModelKind>(kAbilityModelKindCount, [](auto k) { return ability_model_cache_path(kData, k); });
}

TEST(ModelKinds, CachePathsOfTheExamples) {
  const fs::path models = kData / "replays" / "models";
  // The version suffix differs by family: _v1 for props and heroes, _v2 for the npc, neutral,
  // ability and orb files, _v3 for rigs. Changing one changes the name under which existing caches
  // are looked up.
  EXPECT_EQ(npc_model_cache_path(kData, NpcModelKind::TrooperAmber), models / "npc_trooper_amber_v2.vtm");
  EXPECT_EQ(neutral_model_cache_path(kData, NeutralModelKind::Lantern), models / "neutral_lantern_v2.vtm");
  EXPECT_EQ(neutral_model_cache_path(kData, NeutralModelKind::HideoutRabbit), models / "neutral_hideout_rabbit_v2.vtm");
  EXPECT_EQ(ability_model_cache_path(kData, AbilityModelKind::NurseLeechJar), models / "ab_nurse_leech_jar_v2.vtm");
  EXPECT_EQ(ability_model_cache_path(kData, AbilityModelKind::ChessRook), models / "ab_chess_rook_v2.vtm");
  EXPECT_EQ(prop_model_cache_path(kData, WorldPropModelKind::HealingBat), models / "prop_healing_bat_v1.vtm");
  EXPECT_EQ(orb_model_cache_path(kData, OrbModelKind::SoulUrn), models / "orb_soul_urn_v2.vtm");
  EXPECT_EQ(hero_model_cache_path(kData, 7), models / "hero_7_v1.vtm");
  EXPECT_EQ(rig_cache_path(kData, 7), models / "hero_7_rig_v3.vtrg");
  // The largest 32-bit unsigned id; formatted as a signed number it would come out as
  // hero_-1_rig_v3.vtrg.
  EXPECT_EQ(rig_cache_path(kData, 4294967295u), models / "hero_4294967295_rig_v3.vtrg");

  EXPECT_EQ(model_source_dir(kData, NpcModelKind::Midboss), models / "npc_src" / "midboss");
  // Of these five folders only the neutral one repeats its family in the kind's own name, and none
  // carries a version.
  EXPECT_EQ(model_source_dir(kData, NeutralModelKind::Bug), models / "neutral_src" / "neutral_bug");
  EXPECT_EQ(model_source_dir(kData, WorldPropModelKind::HeavyBox), models / "prop_src" / "heavy_box");
  EXPECT_EQ(model_source_dir(kData, OrbModelKind::CrateSoul), models / "orb_src" / "crate_soul");
  EXPECT_EQ(model_source_dir(kData, AbilityModelKind::HazeDagger), models / "ability_src" / "haze_dagger");

  EXPECT_EQ(rig_finalize_error("Permission denied"), "Failed finalizing rig cache: Permission denied");
}

TEST(ModelKinds, KindZeroOfNeutralsAndAbilitiesNamesNoFile) {
  // Kind zero keeps a printable label, so a caller has to test the optional path, not the label,
  // to learn whether there is a file.
  EXPECT_EQ(model_kind_label(NeutralModelKind::Unknown), "neutral_unknown");
  EXPECT_EQ(model_kind_label(AbilityModelKind::None), "none");
  EXPECT_FALSE(neutral_model_cache_path(kData, NeutralModelKind::Unknown));
  EXPECT_FALSE(ability_model_cache_path(kData, AbilityModelKind::None));
  EXPECT_FALSE(model_source_dir(kData, NeutralModelKind::Unknown));
  EXPECT_FALSE(model_source_dir(kData, AbilityModelKind::None));
  EXPECT_TRUE(model_export_candidates(AbilityModelKind::None).empty());
  // Values cast in from outside the enumeration name nothing either.
  EXPECT_FALSE(ability_model_cache_path(kData, static_cast<AbilityModelKind>(27)));
  EXPECT_TRUE(model_export_candidates(static_cast<AbilityModelKind>(200)).empty());
}

TEST(ModelKinds, BytesOutsideAFamilyAreRefused) {
  // Each pair sits on the upper edge of a family: 16 is the last npc byte and 17 is refused, which
  // makes 17 kinds counting zero.
  EXPECT_EQ(npc_model_kind_from_byte(16), NpcModelKind::PatronCoreSapphire);
  EXPECT_FALSE(npc_model_kind_from_byte(17));
  EXPECT_EQ(neutral_model_kind_from_byte(26), NeutralModelKind::HideoutRabbit);
  EXPECT_FALSE(neutral_model_kind_from_byte(27));
  EXPECT_EQ(world_prop_model_kind_from_byte(3), WorldPropModelKind::HealingBat);
  EXPECT_FALSE(world_prop_model_kind_from_byte(4));
  EXPECT_EQ(orb_model_kind_from_byte(0), OrbModelKind::CreepSoul);
  EXPECT_FALSE(orb_model_kind_from_byte(4));
  // None is a valid result here and differs from an empty one: an accepted byte does not promise a
  // model.
  EXPECT_EQ(ability_model_kind_from_byte(0), AbilityModelKind::None);
  EXPECT_FALSE(ability_model_kind_from_byte(27));
}

TEST(ModelKinds, ExportCandidatesKeepTheirOrder) {
  const auto urn = model_export_candidates(OrbModelKind::SoulUrn);
  ASSERT_EQ(urn.size(), 3u);
  EXPECT_EQ(urn[0], "models/props_gameplay/idol_urn/idol_urn.vmdl_c");
  EXPECT_EQ(urn[2], "models/props_gameplay/soul_container/soul_container.vmdl_c");
  // Two kinds may share a model and still have their own folder and file.
  const auto haze = model_export_candidates(AbilityModelKind::HazeDagger);
  // The model shared with the other kind is the second entry of this list, so its position matters
  // as well as its presence.
  const auto shiv = model_export_candidates(AbilityModelKind::ShivDagger);
  ASSERT_EQ(haze.size(), 1u);
  ASSERT_EQ(shiv.size(), 2u);
  EXPECT_EQ(haze[0], shiv[1]);
  EXPECT_NE(ability_model_cache_path(kData, AbilityModelKind::HazeDagger),
            ability_model_cache_path(kData, AbilityModelKind::ShivDagger));
  // Starts at 1 because ability zero has an empty list; the orb loop starts at 0 because orb zero
  // is a real kind.
  for (uint8_t v = 1; v < kAbilityModelKindCount; ++v)
    EXPECT_FALSE(model_export_candidates(static_cast<AbilityModelKind>(v)).empty()) << int(v);
  for (uint8_t v = 0; v < kOrbModelKindCount; ++v)
    EXPECT_FALSE(model_export_candidates(static_cast<OrbModelKind>(v)).empty()) << int(v);
}

}  // namespace vv::model_kinds_test
