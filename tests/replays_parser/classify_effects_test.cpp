/*
 * Checks with tables of inputs and expected results how effect and ability names become keys,
 * display names, projectile kinds and drawing styles. The functions under test are called directly
 * and the tests share no state, so a rule change shows up as one failing row, labelled with its
 * input in most tables.
 */
#include "src/replays/parser/classify_effects.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

TEST(ClassifyEffects, ParticlePathsGiveKeysAndNames) {
  struct Case {
    const char* path;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  // The third row shows that outer spaces and letter case do not matter. The display name drops
  // the hero's name, so haze_dagger_proj becomes "Dagger Proj", while the key keeps it. Bullet
  // hits, generic effects and melee swings give no result.
  const Case cases[] = {
      {"particles/abilities/nurse/nurse_ult_cast.vpcf", std::pair<std::string, std::string>{"nurse_ult", "Ult Cast"}},
      {"particles/heroes/haze/haze_dagger_proj.vpcf", std::pair<std::string, std::string>{"haze_dagger", "Dagger Proj"}},
      {" Particles/Items/Upgrade_Sprint.vpcf ", std::pair<std::string, std::string>{"item_upgrade_sprint", "Upgrade Sprint"}},
      {"particles/abilities/haze/haze_bullet_hit.vpcf", std::nullopt},
      {"particles/generic/foo.vpcf", std::nullopt},
      {"particles/abilities/melee/swing.vpcf", std::nullopt},
      {"particles/abilities/kelvin/generic_ring.vpcf", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_particle_path(c.path), c.expected) << c.path;
}

TEST(ClassifyEffects, DisplayNamesAndProjectileKinds) {
  struct NameCase {
    const char* name;
    const char* display;
  };
  // Prefix, hero name and version suffix are removed. A hero name with nothing after it is kept,
  // and a name with nothing left becomes "Ability".
  for (const NameCase& c : {NameCase{"citadel_ability_kelvin_ice_path_v2", "Ice Path"}, NameCase{"nurse_", "Nurse"},
                            NameCase{"", "Ability"}, NameCase{"  ability_alt_v3 ", "Ability"},
                            NameCase{"haze_sleep_dagger", "Sleep Dagger"}})
    EXPECT_EQ(ability_display_name(c.name), c.display) << c.name;

  struct KindCase {
    const char* name;
    std::optional<uint32_t> hero;
    uint8_t kind;
  };
  // The hero can decide the kind of the same name: frag_grenade gives 8 for hero 12, 1 for hero 87
  // and 23 for hero 2.
  const KindCase kinds[] = {
      {"CCitadel_Ability_Something projectile", 35, 10}, {"CCitadel_Ability_Something projectile", 2, 23},
      {"CCitadel_Ability_Something projectile", std::nullopt, 23}, {"rook_spawn", std::nullopt, 26},
      {"", std::nullopt, 0}, {"Frag_Grenade", 12, 8}, {"frag_grenade", 87, 1}, {"frag_grenade", 2, 23},
      {"stone_wall", 8, 6}, {"stone_wall", 9, 0}, {"Nurse_Big_Jar", std::nullopt, 1}, {"hook_throw", 15, 12},
  };
  for (const KindCase& c : kinds) EXPECT_EQ(classify_ability_projectile(c.name, c.hero), c.kind) << c.name;
}

TEST(ClassifyEffects, StylesFromHashesNamesAndDescriptions) {
  const auto known = classify_particle_style(0x0B88B305);
  ASSERT_TRUE(known);
  EXPECT_EQ(*known, (ParticleStyle{0.92f, 0.16f, 0.34f, 3.5f, 10.0f, 1.2f, 0, 0, true}));
  EXPECT_EQ(classify_particle_style(0x00AA32F1)->shape, 8);
  EXPECT_FALSE(classify_particle_style(0x00AA32F1)->flag);
  EXPECT_FALSE(classify_particle_style(0x12345678));
  // Row counts of the style table by shape, 168 in total. Adding or reclassifying a style means
  // changing them.
  const size_t totals[9] = {19, 35, 19, 16, 5, 28, 10, 23, 13};
  for (uint8_t shape = 0; shape < 9; ++shape) EXPECT_EQ(particle_style_rows_of_shape(shape), totals[shape]) << int(shape);

  struct Case {
    uint32_t hash;
    const char* name;
    std::optional<std::string_view> description;
    uint8_t flag_byte;
    uint8_t shape;
    uint8_t effect_kind;
  };
  // The order of precedence shows in the rows: a known hash first, then words in the name, then
  // the description. With none of these, the flag byte chooses between shape 5 and shape 1.
  const Case cases[] = {
      {0x0B62C69A, "sticky_bomb", std::nullopt, 0, 3, 13},   // a known hash keeps its shape
      {0, "nurse_ult_terror", std::nullopt, 0, 1, 0},
      {0, "Flame_Breath", std::nullopt, 0, 0, 0},
      {0, "ice_wall", std::nullopt, 0, 4, 0},
      {0, "haze_dagger", std::nullopt, 0, 2, 16},
      {0, "mystery", std::string_view("Slams the ground"), 0, 6, 0},
      {0, "mystery", std::nullopt, 0, 5, 0},
      {0, "mystery", std::nullopt, 1, 1, 0},
  };
  for (const Case& c : cases) {
    const ParticleStyle s = classify_hero_ability_effect(c.hash, c.name, c.description, c.flag_byte);
    EXPECT_EQ(s.shape, c.shape) << c.name;
    EXPECT_EQ(s.effect_kind, c.effect_kind) << c.name;
  }
  EXPECT_EQ(classify_hero_ability_effect(0, "mystery", std::nullopt, 0).extent_a, 1.8f);
}

}  // namespace
}  // namespace vv
