// The stats of one hero and weapon block: the worked examples, fallbacks and spirit scaling.
#include <gtest/gtest.h>

#include <string>

#include "src/info/hero_stats.h"

namespace vv::hero_stats_test {

using S = HeroStat;

// Drops the kind, so a test that has to tell a Missing stat from a real 0 must look at stat_of
// instead.
double base(const HeroStats& s, S which) { return stat_of(s, which).base; }

HeroStatValue number(double base, double per_boon = 0, double spirit_scale = 0, double spirit_per_boon = 1.1) {
  return HeroStatValue{HeroStatKind::Number, false, base, per_boon, spirit_scale, spirit_per_boon};
}

TEST(HeroStats, OnlyABulletDamageTakesEveryDefault) {
  // The arguments are the hero text, the weapon text, whether this is the alternate weapon, and
  // the earlier stats to fall back on. With no hero text and a null pointer, only the parser's own
  // defaults are left.
  const HeroStats s = parse_hero_stats("", "\t\tm_flBulletDamage = 20", false, nullptr);
  // 20 damage at the default of 5 shots per second.
  EXPECT_EQ(stat_of(s, S::DPS), number(100));
  // A full magazine deals 20 × 20 = 400. Emptying it takes 20 × 0.2 = 4 s and the reload 2 s, so
  // 400 is spread over 6 s.
  EXPECT_DOUBLE_EQ(base(s, S::SustainedDPS), 20.0 * 20 / 6);
  EXPECT_EQ(stat_of(s, S::BulletDamage), number(20));
  EXPECT_DOUBLE_EQ(base(s, S::RoundsPerSecond), 5);
  EXPECT_EQ(stat_of(s, S::ClipSize), number(20));
  EXPECT_EQ(base(s, S::ReloadTime), 2);
  EXPECT_EQ(stat_of(s, S::ReloadSingle), (HeroStatValue{HeroStatKind::Flag, false, 0, 0, 0, 0}));
  EXPECT_EQ(base(s, S::BulletSpeed), 508);
  EXPECT_EQ(base(s, S::FalloffStartRange), 20);
  EXPECT_EQ(base(s, S::FalloffEndRange), 50.8);
  EXPECT_EQ(base(s, S::BulletRadius), 7.62);
  EXPECT_EQ(base(s, S::RoundsPerSecondAtMaxSpin), 0);
  EXPECT_EQ(stat_of(s, S::LightMeleeDamage), number(50, 1.58));
  // The heavy melee gain per boon follows the light one in the ratio of their base damage, 116 to
  // 50, giving about 3.67.
  EXPECT_DOUBLE_EQ(stat_of(s, S::HeavyMeleeDamage).per_boon, 116.0 / 50 * 1.58);
  EXPECT_EQ(stat_of(s, S::FireRate).kind, HeroStatKind::Missing) << "no built-in row: the fire rate bonus is unknown";
  EXPECT_EQ(stat_of(s, S::MaxHealth), number(750, 40));
  EXPECT_EQ(base(s, S::MaxMoveSpeed), 7);
  EXPECT_EQ(base(s, S::StaminaCooldown), 4.5);
  // A dash covers 10 m, so the speed is that distance divided by the default duration of 0.72 s.
  EXPECT_DOUBLE_EQ(base(s, S::GroundDashSpeed), 10 / 0.72);
  EXPECT_EQ(stat_of(s, S::GravityChange), number(0));
  EXPECT_EQ(stat_of(s, S::TechPower), number(0, 0, 1));
}

TEST(HeroStats, BurstsHitsAndReloads) {
  // In the burst of 3, the intra-burst time counts once per shot: 0.5 + 3 × 0.1 = 0.8 s for three
  // shots. Six pellets of 10 damage at 5 shots per second give 300, or 50 when the shot can hit
  // just once.
  struct Case {
    const char* label;
    // These keys start at the beginning of a line, unlike the indented text in other tests, so the
    // parser must not depend on tabs.
    std::string weapon;
    S stat;
    // For the single reload, firing takes 10 × 0.2 = 2 s and reloading 10 × 0.5 + 0.3 = 5.3 s, so
    // the 100 damage of a magazine is spread over 7.3 s.
    double want;
  } cases[] = {
      {"burst of 3", "m_iBurstShotCount = 3\nm_flIntraBurstCycleTime = 0.1\nm_flCycleTime = 0.5", S::RoundsPerSecond,
       3.0 / 0.8},
      {"burst 1 ignores the intra-burst time", "m_iBurstShotCount = 1\nm_flIntraBurstCycleTime = 0.1\nm_flCycleTime = 0.5",
       S::RoundsPerSecond, 2},
      {"burst 0 counts as 1", "m_iBurstShotCount = 0\nm_flCycleTime = 0.5", S::BulletsPerBurst, 1},
      {"six pellets hit six times", "m_iBullets = 6\nm_flBulletDamage = 10", S::DPS, 300},
      {"hit once across all bullets", "m_iBullets = 6\nm_flBulletDamage = 10\nm_bHitOnceAcrossAllBullets = true",
       S::DPS, 50},
      {"hit once still shows 6 bullets", "m_iBullets = 6\nm_bHitOnceAcrossAllBullets = true", S::BulletsPerShot, 6},
      {"reload single: 10 × 0.5 + 0.3",
       "m_bReloadSingleBullets = true\nm_iClipSize = 10\nm_reloadDuration = 0.5\n"
       "m_flReloadSingleBulletsInitialDelay = 0.3",
       S::SustainedDPS, 10.0 * 10 / (0.2 * 10 + 5.3)},
      {"units to metres and centimetres", "m_flBulletSpeed = 1000\nm_flBulletRadius = 2", S::BulletSpeed, 25.4},
      {"radius in centimetres", "m_flBulletRadius = 2", S::BulletRadius, 5.08},
      {"cycle time never below 0.001", "m_flCycleTime = 0", S::RoundsPerSecond, 1000},
  };
  for (const Case& c : cases) EXPECT_NEAR(base(parse_hero_stats("", c.weapon, false, nullptr), c.stat), c.want, 1e-9) << c.label;
}

TEST(HeroStats, HeroSectionsAndSpiritScaling) {
  // EMaxHealth appears both as a starting stat and as a scaling block, so a lookup by name alone
  // can land on the wrong one.
  const std::string hero =
      "\t\tm_mapStartingStats =\n\t\t{\n\t\t\tECritDamageBonusScale = 1.65\n\t\t\tECritDamageReceivedScale = 0.8\n"
      "\t\t\tEMaxHealth = 900\n\t\t\tEStaminaRegenPerSecond = 0.25\n\t\t\tEGroundDashDuration = 0.01\n\t\t}\n"
      "\t\tm_mapStandardLevelUpUpgrades =\n\t\t{\n\t\t\tMODIFIER_VALUE_TECH_POWER = 1.6\n"
      "\t\t\tMODIFIER_VALUE_BASE_BULLET_DAMAGE_FROM_LEVEL = 0.3\n"
      "\t\t\tMODIFIER_VALUE_BASE_BULLET_DAMAGE_FROM_LEVEL_ALT_FIRE = 0.7\n\t\t}\n"
      "\t\tm_mapScalingStats =\n\t\t{\n"
      "\t\t\tEBulletDamage =\n\t\t\t{\n\t\t\t\teScalingStat = \"ETechPower\"\n\t\t\t\tflScale = 0.2\n\t\t\t}\n"
      "\t\t\tEMaxHealth =\n\t\t\t{\n\t\t\t\teScalingStat = \"EBulletDamage\"\n\t\t\t\tflScale = 5\n\t\t\t}\n\t\t}\n";
  const std::string weapon = "m_flBulletDamage = 10\nm_flCycleTime = 0.5";
  const HeroStats s = parse_hero_stats(hero, weapon, false, nullptr);
  // The bonus is the part above 1, so 1.65 becomes 65. Received damage counts the other way, as
  // the reduction below 1, so 0.8 becomes 20.
  EXPECT_NEAR(base(s, S::CritDamageBonusPercent), 65, 1e-9);
  EXPECT_NEAR(base(s, S::CritDamageReceivedPercent), 20, 1e-9);
  // Each number has its own section: the base from the weapon, 0.3 from the level upgrades, 0.2
  // from the scaling stats and 1.6 from the spirit gain per level.
  EXPECT_EQ(stat_of(s, S::BulletDamage), number(10, 0.3, 0.2, 1.6));
  // A cycle of 0.5 s means 2 shots per second, which doubles the base, the gain per boon and the
  // spirit scale alike.
  EXPECT_EQ(stat_of(s, S::DPS), number(20, 0.6, 0.4, 1.6));
  EXPECT_EQ(stat_of(s, S::MaxHealth), number(900, 40, 0, 1.6)) << "a non-ETechPower scaling gives 0";
  // The cooldown is the inverse of the regeneration: 1 / 0.25 = 4 s.
  EXPECT_EQ(base(s, S::StaminaCooldown), 4);
  // The stated duration of 0.01 s is raised to 0.05, which caps the speed at 200.
  EXPECT_EQ(base(s, S::GroundDashSpeed), 10 / 0.05);
  EXPECT_EQ(stat_of(s, S::TechPower), number(0, 0, 1, 1.6));

  // The same texts read as an alternate weapon: damage per boon now comes from the ALT_FIRE key,
  // and the hero's spirit scaling no longer applies.
  const HeroStats alt = parse_hero_stats(hero, weapon, true, nullptr);
  EXPECT_EQ(stat_of(alt, S::BulletDamage), number(10, 0.7, 0, 1.6));
  for (S zero : {S::DPS, S::SustainedDPS, S::ClipSize}) EXPECT_EQ(stat_of(alt, zero).spirit_scale, 0);
  for (size_t i = kFirstHeroStat; i < kHeroStatCount; ++i) EXPECT_EQ(alt[i].kind, HeroStatKind::Missing) << i;

  EXPECT_EQ(ability_spirit_scale(hero, "EBulletDamage"), 0.2);
  EXPECT_EQ(ability_spirit_scale(hero, "EMaxHealth"), 0) << "found in the starting stats, whose block is not a scaling";
  EXPECT_EQ(ability_spirit_scale("EClipSize =\n{\n\teScalingStat = \"ETechPower\"\n}", "EClipSize"), 0) << "no flScale";
  EXPECT_EQ(ability_spirit_scale("", "EClipSize"), 0);
}

TEST(HeroStats, PreviousValuesFillWhatTheFilesLack) {
  HeroStats previous{};
  stat_of(previous, S::BulletDamage) = number(7);
  // Four shots per second stand for a cycle of 0.25 s, which is used because the weapon text gives
  // no cycle time.
  stat_of(previous, S::RoundsPerSecond) = number(4);
  stat_of(previous, S::ReloadSingle) = HeroStatValue{HeroStatKind::Flag, true, 0, 0, 0, 0};
  stat_of(previous, S::ReloadDelay) = number(0.7);
  // Deliberately far from the 4 expected below, so a stored full-spin rate that is simply copied
  // would show.
  stat_of(previous, S::RoundsPerSecondAtMaxSpin) = number(11.9);
  stat_of(previous, S::SpinAcceleration) = number(2.5);
  // The stored scale of 0.75 is the part that should survive; the base of 1 is there to be
  // recomputed.
  stat_of(previous, S::SustainedDPS) = number(1, 0, 0.75);
  stat_of(previous, S::FireRate) = number(0, 0, 0.21, 1.3);
  stat_of(previous, S::GravityChange) = number(-25);
  stat_of(previous, S::BulletSpeed) = HeroStatValue{};  // Missing: the default applies

  // The clip size has to scale with spirit here, because the stored sustained scale is kept for
  // such a magazine.
  const std::string hero = "m_mapScalingStats =\n{\n\tEClipSize =\n\t{\n\t\teScalingStat = \"ETechPower\"\n"
                           "\t\tflScale = 1\n\t}\n}";
  const HeroStats s = parse_hero_stats(hero, "m_flSpinDecayRate = 3", false, &previous);
  EXPECT_EQ(base(s, S::BulletDamage), 7);
  EXPECT_EQ(base(s, S::RoundsPerSecond), 4) << "cycle time from the previous shots per second";
  EXPECT_FALSE(stat_of(s, S::ReloadSingle).flag) << "an omitted flag is the game's default, not the stored one";
  EXPECT_EQ(base(s, S::ReloadDelay), 0);
  EXPECT_EQ(base(s, S::RoundsPerSecondAtMaxSpin), 4) << "spins up; full-spin cycle is the cycle time";
  EXPECT_EQ(base(s, S::SpinAcceleration), 2.5);
  EXPECT_EQ(base(s, S::SpinDeceleration), 3);
  EXPECT_EQ(stat_of(s, S::SustainedDPS).spirit_scale, 0.75) << "a magazine that scales keeps the stored scale";
  EXPECT_EQ(stat_of(s, S::FireRate), stat_of(previous, S::FireRate));
  EXPECT_EQ(stat_of(s, S::GravityChange), stat_of(previous, S::GravityChange));
  EXPECT_EQ(base(s, S::BulletSpeed), 508);

  // The explicit false wins over both the full-spin cycle time in the same text and the stored
  // 11.9.
  const HeroStats stopped = parse_hero_stats("", "m_bSpinsUp = false\nm_flMaxSpinCycleTime = 0.05", false, &previous);
  EXPECT_EQ(base(stopped, S::RoundsPerSecondAtMaxSpin), 0);
  const HeroStats spun = parse_hero_stats("", "m_bSpinsUp = true\nm_flMaxSpinCycleTime = 0.05", false, nullptr);
  // One shot each 0.05 s at full spin makes 20 per second.
  EXPECT_DOUBLE_EQ(base(spun, S::RoundsPerSecondAtMaxSpin), 20);
}

TEST(HeroStats, OmittedReloadSingleKeysAreTheGameDefaults) {
  // A magazine weapon over a built-in row that reloads bullet by bullet (9 × 0.3525 s + 0.705 s).
  HeroStats previous{};
  stat_of(previous, S::ReloadSingle) = HeroStatValue{HeroStatKind::Flag, true, 0, 0, 0, 0};
  stat_of(previous, S::ReloadDelay) = number(0.705);
  // Differs from the 2.5 s in the weapon text, so falling back on the stored time by mistake would
  // change the sustained damage.
  stat_of(previous, S::ReloadTime) = number(0.3525);
  const std::string weapon =
      "\t\tm_flBulletDamage = 3.6\n\t\tm_iBullets = 9\n\t\tm_flCycleTime = 0.63\n\t\tm_iClipSize = 9\n"
      "\t\tm_reloadDuration = 2.5\n";
  const HeroStats s = parse_hero_stats("", weapon, false, &previous);
  EXPECT_FALSE(stat_of(s, S::ReloadSingle).flag);
  EXPECT_EQ(base(s, S::ReloadDelay), 0);
  // A magazine deals 3.6 × 9 × 9 = 291.6 and takes 5.67 s to fire, so with the reload it lasts
  // 8.17 s, about 35.7 per second.
  EXPECT_NEAR(base(s, S::SustainedDPS), 3.6 * 9 * 9 / (0.63 * 9 + 2.5), 1e-9) << "one 2.5 s reload, not 9 of them";
  const HeroStats single =
      parse_hero_stats("", weapon + "\t\tm_bReloadSingleBullets = true\n\t\tm_flReloadSingleBulletsInitialDelay = 0.7\n",
                       false, &previous);
  EXPECT_TRUE(stat_of(single, S::ReloadSingle).flag);
  // With the flag set, the 2.5 s count for each of the 9 bullets and the delay of 0.7 is added
  // once: 28.87 s in all, about 10.1 per second. The delay is the one in the text, not the stored
  // 0.705.
  EXPECT_NEAR(base(single, S::SustainedDPS), 3.6 * 9 * 9 / (0.63 * 9 + 9 * 2.5 + 0.7), 1e-9);
}

}  // namespace vv::hero_stats_test
