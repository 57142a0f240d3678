/*
 * Computes a hero's stats for one weapon from the hero's and the weapon's text blocks.
 * parse_hero_stats first gathers the raw inputs, taking each from the text, the previous row or a
 * constant, then derives the firing and reload rates, and last stores the results through `put`.
 * Limits are applied to several inputs before the rates use them as divisors, so the order of the
 * steps matters. Weapon stats are filled for either kind of row; the hero stats follow only for a
 * primary weapon.
 */
#include "src/info/hero_stats.h"

#include <algorithm>
#include <optional>

#include "src/info/kv3_scan.h"

namespace vv {
namespace {

constexpr double kInch = 0.0254;  // game units to metres

// An absent section becomes an empty view, so lookups in it go on to their own fallbacks without a
// separate test.
std::string_view section(std::string_view block, std::string_view needle) {
  return kv3_block_after(block, needle).value_or(std::string_view{});
}

// The stored base of a Number stat of `previous`.
std::optional<double> previous_base(const HeroStats* previous, HeroStat s) {
  // The kind is checked because a Missing stat also has a base of 0, which would otherwise pass
  // for a real stored zero.
  if (!previous || stat_of(*previous, s).kind != HeroStatKind::Number) return std::nullopt;
  return stat_of(*previous, s).base;
}

// The key's value converted by `scale`, else the previous stat as stored, else `fallback`.
double weapon_value(std::string_view block, std::string_view key, double scale, const HeroStats* previous, HeroStat s,
                    double fallback) {
  // Only a value from the text is scaled; stored values and fallbacks are already in display
  // units. A bullet speed of 20000 times 0.0254 gives 508, the same unit as the fallback 508.
  if (std::optional<double> v = kv3_find_number(block, key)) return *v * scale;
  return previous_base(previous, s).value_or(fallback);
}

}  // namespace

// The three ways to get 0 (no block, another scaling stat, no scale) all mean no growth, so
// callers can multiply by the result directly.
double ability_spirit_scale(std::string_view scaling_block, std::string_view stat_name) {
  std::optional<std::string_view> block = kv3_block_after(scaling_block, stat_name);
  if (!block) return 0;
  std::optional<std::string> kind = kv3_find_string(*block, "eScalingStat");
  if (!kind || *kind != "ETechPower") return 0;
  return kv3_find_number(*block, "flScale").value_or(0);
}

HeroStats parse_hero_stats(std::string_view hero_block, std::string_view weapon_block, bool alt,
                           const HeroStats* previous) {
  HeroStats out{};
  const std::string_view starting = section(hero_block, "m_mapStartingStats");
  const std::string_view upgrades = section(hero_block, "m_mapStandardLevelUpUpgrades");
  const std::string_view scaling = section(hero_block, "m_mapScalingStats");

  // Goes into each Number stat through `put`, so that boons raise spirit power and, through it,
  // whatever has a spirit scale.
  const double spirit_per_boon = kv3_find_number(upgrades, "MODIFIER_VALUE_TECH_POWER").value_or(1.1);
  const double damage_per_boon =
      kv3_find_number(upgrades, alt ? "MODIFIER_VALUE_BASE_BULLET_DAMAGE_FROM_LEVEL_ALT_FIRE"
                                    : "MODIFIER_VALUE_BASE_BULLET_DAMAGE_FROM_LEVEL")
          .value_or(0);

  const std::string_view w = weapon_block;
  const double damage = weapon_value(w, "m_flBulletDamage", 1, previous, HeroStat::BulletDamage, 10);
  double bullets = weapon_value(w, "m_iBullets", 1, previous, HeroStat::BulletsPerShot, 1);
  double burst = 1;
  // The count divides the magazine further down, so a value from the text is held to at least 1.
  if (std::optional<double> v = kv3_find_number(w, "m_iBurstShotCount")) burst = std::max(*v, 1.0);
  else burst = previous_base(previous, HeroStat::BulletsPerBurst).value_or(1);
  const double intra_burst = weapon_value(w, "m_flIntraBurstCycleTime", 1, previous, HeroStat::BurstInterShotInterval, 0);
  // The last resort is five shots per second: a burst of 3 gets a cycle of 0.6 s.
  double cycle = burst / 5;
  // Without a cycle time, the stored rate is inverted: a single-shot weapon at 8 rounds per second
  // gets 0.125 s. The floor of 0.01 prevents a division by zero.
  if (std::optional<double> v = kv3_find_number(w, "m_flCycleTime")) cycle = *v;
  else if (std::optional<double> rps = previous_base(previous, HeroStat::RoundsPerSecond)) cycle = burst / std::max(*rps, 0.01);
  // Keeps the divisions by the cycle time finite when the text gives zero or a negative number.
  cycle = std::max(cycle, 0.001);
  const double magazine = weapon_value(w, "m_iClipSize", 1, previous, HeroStat::ClipSize, 20);
  const double reload = weapon_value(w, "m_reloadDuration", 1, previous, HeroStat::ReloadTime, 2);
  // The game writes these two only for a weapon that reloads bullet by bullet: an omitted key is
  // the game's default (no, 0), never the stored row's value.
  const double reload_delay = kv3_find_number(w, "m_flReloadSingleBulletsInitialDelay").value_or(0);
  const bool reload_single = kv3_find_bool(w, "m_bReloadSingleBullets").value_or(false);
  const double bullet_speed = weapon_value(w, "m_flBulletSpeed", kInch, previous, HeroStat::BulletSpeed, 508);
  const double falloff_start =
      weapon_value(w, "m_flDamageFalloffStartRange", kInch, previous, HeroStat::FalloffStartRange, 20);
  const double falloff_end = weapon_value(w, "m_flDamageFalloffEndRange", kInch, previous, HeroStat::FalloffEndRange, 50.8);
  // The stored percentage stands unless the hero's starting stats hold a scale, which is a factor:
  // 1.5 becomes 50 percent.
  double crit_bonus = previous_base(previous, HeroStat::CritDamageBonusPercent).value_or(0);
  if (std::optional<double> v = kv3_find_number(starting, "ECritDamageBonusScale")) crit_bonus = (*v - 1) * 100;
  const double radius = weapon_value(w, "m_flBulletRadius", 2.54, previous, HeroStat::BulletRadius, 7.62);
  // A stored spin rate above 0 implies a weapon that spins up; an explicit flag in the weapon
  // block overrides that in either direction.
  bool spins_up = previous_base(previous, HeroStat::RoundsPerSecondAtMaxSpin).value_or(0) > 0;
  if (std::optional<bool> v = kv3_find_bool(w, "m_bSpinsUp")) spins_up = *v;

  double max_spin_rate = 0, spin_up = 0, spin_down = 0;
  if (spins_up) {
    // The ordinary cycle stands in when no full-spin cycle is given. A full-spin cycle of 0.05 s
    // gives 20 rounds per second.
    double full_spin_cycle = cycle;
    if (std::optional<double> v = kv3_find_number(w, "m_flMaxSpinCycleTime")) full_spin_cycle = std::max(*v, 0.001);
    max_spin_rate = 1 / full_spin_cycle;
    spin_up = weapon_value(w, "m_flSpinIncreaseRate", 1, previous, HeroStat::SpinAcceleration, 0);
    spin_down = weapon_value(w, "m_flSpinDecayRate", 1, previous, HeroStat::SpinDeceleration, 0);
  }

  // A burst adds its inner intervals to the cycle: 3 shots with a cycle of 0.5 s and intervals of
  // 0.1 s take 0.8 s, which is 3.75 shots per second.
  const double full_cycle = burst > 1 ? cycle + burst * intra_burst : cycle;
  const double bullet_scale = alt ? 0 : ability_spirit_scale(scaling, "EBulletDamage");
  bullets = std::max(bullets, 1.0);
  const double shots_per_second = burst / full_cycle;
  const bool hit_once = kv3_find_bool(w, "m_bHitOnceAcrossAllBullets").value_or(false);
  // When a shot can hit once across all its bullets, the bullet count does not multiply the damage
  // rate. The same choice is made for hits per magazine below.
  const double hits_per_second = hit_once ? shots_per_second : bullets * shots_per_second;
  const double magazine_scale = alt ? 0 : ability_spirit_scale(scaling, "EClipSize");
  // Bullet-by-bullet reloading pays the reload time for each round plus the initial delay: 6
  // rounds at 0.5 s with a delay of 0.4 s take 3.4 s.
  const double reload_total = reload_single ? magazine * reload + reload_delay : reload;
  // Time to empty the magazine and reload it. With 20 rounds, a cycle of 0.1 s and a reload of 2 s
  // this is 4 s, so 10 damage per round gives 50 sustained DPS against 100 while firing.
  const double magazine_time = std::max(full_cycle * magazine / burst + reload_total, 0.001);
  const double hits_per_magazine = hit_once ? magazine : bullets * magazine;
  double sustained_scale = bullet_scale * hits_per_magazine / magazine_time;
  // When spirit power also enlarges the magazine, it changes both the hits and the time per
  // magazine, so no single linear factor describes the growth. The previous row's factor is kept,
  // or 0 without one.
  if (magazine_scale > 0) {
    const bool stored = previous && stat_of(*previous, HeroStat::SustainedDPS).kind == HeroStatKind::Number;
    sustained_scale = stored ? stat_of(*previous, HeroStat::SustainedDPS).spirit_scale : 0;
  }
  const double light_melee = kv3_find_number(starting, "ELightMeleeDamage").value_or(50);
  const double heavy_melee = kv3_find_number(starting, "EHeavyMeleeDamage").value_or(116);
  const double melee_per_boon = kv3_find_number(upgrades, "MODIFIER_VALUE_BASE_MELEE_DAMAGE_FROM_LEVEL").value_or(1.58);

  auto put = [&](HeroStat s, double base, double per_boon = 0, double spirit_scale = 0) {
    stat_of(out, s) = HeroStatValue{HeroStatKind::Number, false, base, per_boon, spirit_scale, spirit_per_boon};
  };
  put(HeroStat::DPS, damage * hits_per_second, damage_per_boon * hits_per_second, bullet_scale * hits_per_second);
  put(HeroStat::SustainedDPS, damage * hits_per_magazine / magazine_time,
      damage_per_boon * hits_per_magazine / magazine_time, sustained_scale);
  put(HeroStat::BulletDamage, damage, damage_per_boon, bullet_scale);
  put(HeroStat::RoundsPerSecond, shots_per_second);
  // The weapon data holds no fire rate bonus: only a built-in row knows it, else it is unknown.
  stat_of(out, HeroStat::FireRate) = previous ? stat_of(*previous, HeroStat::FireRate) : HeroStatValue{};
  put(HeroStat::ClipSize, magazine, 0, magazine_scale);
  put(HeroStat::ReloadTime, reload);
  put(HeroStat::ReloadDelay, reload_delay);
  stat_of(out, HeroStat::ReloadSingle) = HeroStatValue{HeroStatKind::Flag, reload_single, 0, 0, 0, 0};
  put(HeroStat::BulletsPerShot, bullets);
  put(HeroStat::BulletsPerBurst, burst);
  put(HeroStat::BurstInterShotInterval, intra_burst);
  put(HeroStat::LightMeleeDamage, light_melee, melee_per_boon);
  // Heavy melee grows in proportion to light melee: with the fallbacks, 116 / 50 * 1.58 is about
  // 3.67 per boon.
  put(HeroStat::HeavyMeleeDamage, heavy_melee, heavy_melee / std::max(light_melee, 1.0) * melee_per_boon);
  put(HeroStat::BulletSpeed, bullet_speed);
  put(HeroStat::FalloffStartRange, falloff_start);
  put(HeroStat::FalloffEndRange, falloff_end);
  put(HeroStat::CritDamageBonusPercent, crit_bonus);
  put(HeroStat::BulletRadius, radius);
  put(HeroStat::RoundsPerSecondAtMaxSpin, max_spin_rate);
  put(HeroStat::SpinAcceleration, spin_up);
  put(HeroStat::SpinDeceleration, spin_down);
  // The hero stats of an alternate row stay Missing from the initialisation of `out`.
  if (alt) return out;

  auto starting_or = [&](std::string_view key, double fallback) {
    return kv3_find_number(starting, key).value_or(fallback);
  };
  auto upgrade_or = [&](std::string_view key, double fallback) {
    return kv3_find_number(upgrades, key).value_or(fallback);
  };
  put(HeroStat::MaxHealth, starting_or("EMaxHealth", 750), upgrade_or("MODIFIER_VALUE_BASE_HEALTH_FROM_LEVEL", 40),
      ability_spirit_scale(scaling, "EMaxHealth"));
  put(HeroStat::BaseHealthRegen, starting_or("EBaseHealthRegen", 2));
  put(HeroStat::BulletResist, starting_or("EBulletArmorDamageReduction", 0),
      upgrade_or("MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST", 0),
      ability_spirit_scale(scaling, "EBulletArmorDamageReduction"));
  put(HeroStat::TechResist, starting_or("ETechArmorDamageReduction", 0), upgrade_or("MODIFIER_VALUE_TECH_RESIST", 0),
      ability_spirit_scale(scaling, "ETechArmorDamageReduction"));
  put(HeroStat::MeleeResist, starting_or("EMeleeResist", 0));
  // Expressed as a reduction: a received scale of 0.8 becomes 20, and a scale above 1 becomes
  // negative.
  double crit_received = 0;
  if (std::optional<double> v = kv3_find_number(starting, "ECritDamageReceivedScale")) crit_received = (1 - *v) * 100;
  put(HeroStat::CritDamageReceivedPercent, crit_received);
  put(HeroStat::DebuffResist, starting_or("EDebuffResist", 0));
  put(HeroStat::BulletLifesteal, starting_or("EBulletLifesteal", 0));
  put(HeroStat::MaxMoveSpeed, starting_or("EMaxMoveSpeed", 7), 0, ability_spirit_scale(scaling, "EMaxMoveSpeed"));
  put(HeroStat::SprintSpeed, starting_or("ESprintSpeed", 1.6));
  // The text holds a rate and the stat is its reciprocal: 0.25 per second becomes 4 s. The floor
  // on the rate limits the result to 100 s.
  double stamina_cooldown = 4.5;
  if (std::optional<double> v = kv3_find_number(starting, "EStaminaRegenPerSecond"))
    stamina_cooldown = 1 / std::max(*v, 0.01);
  put(HeroStat::StaminaCooldown, stamina_cooldown);
  put(HeroStat::Stamina, starting_or("EStamina", 3));
  // Dash speed is distance over duration, 10 / 0.72 or about 13.9 with the fallbacks; the floor on
  // a duration from the text avoids dividing by zero.
  double dash_time = 0.72;
  if (std::optional<double> v = kv3_find_number(starting, "EGroundDashDuration")) dash_time = std::max(*v, 0.05);
  put(HeroStat::GroundDashSpeed, starting_or("EGroundDashDistanceInMeters", 10) / dash_time);
  if (previous) stat_of(out, HeroStat::GravityChange) = stat_of(*previous, HeroStat::GravityChange);
  else put(HeroStat::GravityChange, 0);
  // A spirit scale of 1 on a base of 0 makes this stat equal spirit power itself: 5 extra points
  // at boon level 10, with 1.1 per boon, give 16.
  put(HeroStat::TechPower, 0, 0, 1);
  return out;
}

}  // namespace vv
