/*
 * Holds the built-in hero rows and the default level table, both computed at compile time, and
 * hands out copies that callers can change. Small builders fill each hero row: hero() for a
 * primary row, alt_of() for an alternate-fire row, and abrams() for the one row with full numbers.
 * The builders take their starting stats from known_stats(), which leaves the stats it does not
 * know at their default value. The level table is derived from a list of soul totals by running
 * counters.
 */
#include "src/info/hero_info_data.h"

#include <optional>

namespace vv {
namespace {

// The position in this list is the stat index that hero_stat_key() looks up, so the order must
// follow HeroStat. An entry too many does not compile, but a missing one only leaves an empty key
// at the end.
constexpr std::array<std::string_view, kHeroStatCount> kStatKeys = {
    "DPS",
    "SustainedDPS",
    "BulletDamage",
    "RoundsPerSecond",
    "FireRate",
    "ClipSize",
    "ReloadTime",
    "ReloadDelay",
    "ReloadSingle",
    "BulletsPerShot",
    "BulletsPerBurst",
    "BurstInterShotInterval",
    "LightMeleeDamage",
    "HeavyMeleeDamage",
    "BulletSpeed",
    "FalloffStartRange",
    "FalloffEndRange",
    "CritDamageBonusPercent",
    "BulletRadius",
    "RoundsPerSecondAtMaxSpin",
    "SpinAcceleration",
    "SpinDeceleration",
    "MaxHealth",
    "BaseHealthRegen",
    "BulletResist",
    "TechResist",
    "MeleeResist",
    "CritDamageReceivedPercent",
    "DebuffResist",
    "BulletLifesteal",
    "MaxMoveSpeed",
    "SprintSpeed",
    "StaminaCooldown",
    "Stamina",
    "GroundDashSpeed",
    "GravityChange",
    "TechPower",
};

constexpr double kDefaultSpiritPerBoon = 1.1;

// The argument order differs from the field order: the spirit scale comes last here because most
// callers omit it, yet it is stored before the per-boon spirit. Both are doubles, so swapping them
// would compile unnoticed.
constexpr HeroStatValue number(double base, double per_boon, double spirit_per_boon, double spirit_scale = 0) {
  return HeroStatValue{HeroStatKind::Number, false, base, per_boon, spirit_scale, spirit_per_boon};
}

// What a row holds before the game's files are read: the fire rate where it is known (with its
// spirit scale; the game's files never hold it), and for a primary row the gravity change and
// the spirit power itself.
struct KnownValues {
  double spirit_per_boon = kDefaultSpiritPerBoon;
  double gravity_change = 0;
  // Empty and 0 differ: empty leaves FireRate at its default value, while 0 stores a number whose
  // spirit scale is zero, as the Abrams row does.
  std::optional<double> fire_rate_scale = std::nullopt;
};

// An alternate-fire row can receive only the fire rate here; gravity change and spirit power are
// filled for primary rows alone. The gravity change is stored even when it is 0.
constexpr HeroStats known_stats(const KnownValues& v, bool alt) {
  HeroStats s{};
  if (v.fire_rate_scale) stat_of(s, HeroStat::FireRate) = number(0, 0, v.spirit_per_boon, *v.fire_rate_scale);
  if (alt) return s;
  stat_of(s, HeroStat::GravityChange) = number(v.gravity_change, 0, v.spirit_per_boon);
  stat_of(s, HeroStat::TechPower) = number(0, 0, v.spirit_per_boon, 1);
  return s;
}

// The key doubles as the class name and the base key stays empty. `has_alt` is not checked against
// the table, so a row that sets it needs its own alt_of() row.
constexpr BuiltinHeroInfoRow hero(std::string_view key, std::string_view name, uint32_t id, KnownValues v = {},
                                  bool has_alt = false) {
  return BuiltinHeroInfoRow{key, key, name, {}, known_stats(v, false), id, false, has_alt};
}
// The class name and the base key both point to the primary row, and the hero id is the same as
// that row's.
constexpr BuiltinHeroInfoRow alt_of(std::string_view key, std::string_view base_key, std::string_view name,
                                    uint32_t id, KnownValues v = {}) {
  return BuiltinHeroInfoRow{key, base_key, name, base_key, known_stats(v, true), id, true, false};
}

// The first row, with every value known.
constexpr BuiltinHeroInfoRow abrams() {
  constexpr double b = kDefaultSpiritPerBoon;
  // hero() already sets FireRate, GravityChange and TechPower, so the assignments below cover only
  // the other stats.
  BuiltinHeroInfoRow r = hero("hero_atlas", "Abrams", 6, {.fire_rate_scale = 0});
  HeroStats& s = r.stats;
  // Follows from the rows below: 3.78 damage x 9 bullets x 1.587 rounds per second is about 54.
  // Change them together.
  stat_of(s, HeroStat::DPS) = number(54, 1.4286, b);
  // Counts the reload as well: 9 rounds take 9 / 1.587 = 5.67 s and reloading takes 0.705 + 9 x
  // 0.3525 = 3.88 s, so 306.18 damage over 9.55 s is about 32.07.
  stat_of(s, HeroStat::SustainedDPS) = number(32.07, 0.84839, b);
  stat_of(s, HeroStat::BulletDamage) = number(3.78, 0.1, b);
  stat_of(s, HeroStat::RoundsPerSecond) = number(1.587, 0, b);
  stat_of(s, HeroStat::ClipSize) = number(9, 0, b);
  stat_of(s, HeroStat::ReloadTime) = number(0.3525, 0, b);
  stat_of(s, HeroStat::ReloadDelay) = number(0.705, 0, b);
  // Built by hand because number() can only make the Number kind.
  stat_of(s, HeroStat::ReloadSingle) = HeroStatValue{HeroStatKind::Flag, true, 0, 0, 0, 0};
  stat_of(s, HeroStat::BulletsPerShot) = number(9, 0, b);
  stat_of(s, HeroStat::BulletsPerBurst) = number(1, 0, b);
  stat_of(s, HeroStat::BurstInterShotInterval) = number(0, 0, b);
  stat_of(s, HeroStat::LightMeleeDamage) = number(50, 1.738, b);
  stat_of(s, HeroStat::HeavyMeleeDamage) = number(116, 4.0322, b);
  stat_of(s, HeroStat::BulletSpeed) = number(609.6, 0, b);
  stat_of(s, HeroStat::FalloffStartRange) = number(17, 0, b);
  stat_of(s, HeroStat::FalloffEndRange) = number(40, 0, b);
  stat_of(s, HeroStat::CritDamageBonusPercent) = number(0, 0, b);
  stat_of(s, HeroStat::BulletRadius) = number(7.62, 0, b);
  stat_of(s, HeroStat::RoundsPerSecondAtMaxSpin) = number(0, 0, b);
  stat_of(s, HeroStat::SpinAcceleration) = number(0, 0, b);
  stat_of(s, HeroStat::SpinDeceleration) = number(0, 0, b);
  stat_of(s, HeroStat::MaxHealth) = number(800, 49, b);
  stat_of(s, HeroStat::BaseHealthRegen) = number(1.5, 0, b);
  // Relies on these enumerators being consecutive; a stat inserted between the two ends would be
  // set to zero here as well.
  for (size_t i = stat_index(HeroStat::BulletResist); i <= stat_index(HeroStat::BulletLifesteal); ++i)
    s[i] = number(0, 0, b);
  stat_of(s, HeroStat::MaxMoveSpeed) = number(6.4, 0, b);
  stat_of(s, HeroStat::SprintSpeed) = number(1.6, 0, b);
  stat_of(s, HeroStat::StaminaCooldown) = number(4.5, 0, b);
  stat_of(s, HeroStat::Stamina) = number(3, 0, b);
  stat_of(s, HeroStat::GroundDashSpeed) = number(13.9, 0, b);
  return r;
}

// Total souls for levels 1 to 36. The values must not decrease, since default_levels() subtracts
// neighbours as unsigned numbers and a drop would wrap to a huge delta.
constexpr std::array<uint32_t, 36> kDefaultSoulsTotal = {
    600,   800,   1100,  1500,  2000,  2600,  3200,  3800,  4500,  5200,  5900,  6600,
    7400,  8200,  9000,  9800,  10700, 11600, 12500, 13400, 14400, 15500, 16700, 18000,
    19500, 21200, 23100, 25200, 27500, 30000, 32700, 35600, 38700, 42000, 45500, 49200};

// Every level after the first grants a boon, and each level gives either an ability unlock or an
// ability point, never both, so unlocks_total + points_total equals the level.
constexpr std::array<BoonLevelRow, 36> default_levels() {
  std::array<BoonLevelRow, 36> rows{};
  uint32_t boons = 0, unlocks = 0, points = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t level = i + 1;  // counting from 1
    BoonLevelRow& r = rows[i];
    r.souls_total = kDefaultSoulsTotal[i];
    // The first level has no predecessor, so its delta is 0 although its total is 600; level 2
    // gets 800 - 600 = 200.
    r.souls_delta = i == 0 ? 0 : kDefaultSoulsTotal[i] - kDefaultSoulsTotal[i - 1];
    const bool unlock_level = level == 1 || level == 3 || level == 5 || level == 8;
    r.grants_boon = level > 1;
    r.unlocks_ability = unlock_level;
    r.grants_ability_point = !unlock_level;
    // The flags add as 0 or 1, and the totals include the level itself. Level 8 ends with 7 boons,
    // 4 unlocks and 4 points; level 36 with 35, 4 and 32.
    boons += r.grants_boon;
    unlocks += r.unlocks_ability;
    points += r.grants_ability_point;
    r.boons_total = boons;
    r.unlocks_total = unlocks;
    r.points_total = points;
  }
  return rows;
}

}  // namespace

// Keys are unique but hero ids are not: alternate-fire rows and the transformed Silver row repeat
// the id of their main row. That Silver row is spelled out because it needs another class name
// than its key, yet keeps primary stats and no base key. When adding a row, raise the array size
// too; a size too large leaves an empty row at the end.
constexpr std::array<BuiltinHeroInfoRow, 48> BUILTIN_HERO_INFO = {
    abrams(),
    hero("hero_fencer", "Apollo", 77),
    hero("hero_baba", "Baba", 88),
    hero("hero_bebop", "Bebop", 15),
    hero("hero_punkgoat", "Billy", 72),
    hero("hero_nano", "Calico", 16),
    hero("hero_unicorn", "Celeste", 81, {.gravity_change = -25}),
    hero("hero_deadpack", "Deadman Danny", 78),
    hero("hero_doorman", "The Doorman", 69),
    hero("hero_drifter", "Drifter", 64),
    hero("hero_dynamo", "Dynamo", 11),
    hero("hero_necro", "Graves", 76),
    hero("hero_orion", "Grey Talon", 17, {.spirit_per_boon = 1.6}),
    hero("hero_haze", "Haze", 13, {.spirit_per_boon = 0.5}),
    hero("hero_astro", "Holliday", 14),
    hero("hero_inferno", "Infernus", 1),
    hero("hero_tengu", "Ivy", 20, {.spirit_per_boon = 1.2, .gravity_change = -10}),
    hero("hero_kelvin", "Kelvin", 12, {.spirit_per_boon = 1.3}),
    hero("hero_ghost", "Lady Geist", 4),
    hero("hero_lash", "Lash", 31),
    hero("hero_forge", "McGinnis", 8),
    hero("hero_vampirebat", "Mina", 63),
    hero("hero_mirage", "Mirage", 52),
    hero("hero_krill", "Mo & Krill", 18, {.spirit_per_boon = 0.6}),
    hero("hero_nurse", "Nurse Harrow", 87),
    hero("hero_bookworm", "Paige", 67),
    hero("hero_chrono", "Paradox", 10),
    hero("hero_synth", "Pocket", 50),
    hero("hero_ratking", "Rat King", 84),
    hero("hero_familiar", "Rem", 79),
    hero("hero_gigawatt", "Seven", 2),
    hero("hero_shiv", "Shiv", 19, {}, true),
    alt_of("hero_shiv_alt", "hero_shiv", "Shiv (Alt-fire)", 19),
    hero("hero_werewolf", "Silver", 80),
    BuiltinHeroInfoRow{"hero_werewolf_transformed", "hero_werewolf", "Silver (Transformed)", {},
                       known_stats({}, false), 80, false, false},
    hero("hero_magician", "Sinclair", 60, {.spirit_per_boon = 1.3}),
    hero("hero_chessmaster", "Solomon", 85, {.gravity_change = -25}),
    hero("hero_priest", "Zaruviz", 65),
    hero("hero_frank", "Victor", 66),
    hero("hero_hornet", "Vindicta", 3),
    hero("hero_artist", "Violet", 86),
    hero("hero_viscous", "Viscous", 35, {.spirit_per_boon = 1.3}, true),
    alt_of("hero_viscous_alt", "hero_viscous", "Viscous (Alt-fire)", 35, {.spirit_per_boon = 1.3}),
    hero("hero_viper", "Vyper", 58),
    hero("hero_warden", "Warden", 25, {.fire_rate_scale = 0.21}),
    hero("hero_wraith", "Wraith", 7),
    hero("hero_yamato", "Yamato", 27, {}, true),
    alt_of("hero_yamato_alt", "hero_yamato", "Yamato (Alt-fire)", 27),
};

constexpr std::array<BoonLevelRow, 36> DEFAULT_BOON_LEVELS = default_levels();

std::string_view hero_stat_key(size_t index) {
  // An index past the end gives an empty key instead of an out-of-range read.
  return index < kStatKeys.size() ? kStatKeys[index] : std::string_view{};
}

// Each call builds a new table in the built-in order, so changes to one result do not reach the
// constants or another caller.
std::vector<HeroInfoEntry> new_hero_info_table() {
  std::vector<HeroInfoEntry> out;
  out.reserve(BUILTIN_HERO_INFO.size());
  for (const BuiltinHeroInfoRow& r : BUILTIN_HERO_INFO) {
    HeroInfoEntry e;
    e.key = r.key;
    e.class_name = r.class_name;
    e.name = r.name;
    // Only alternate-fire rows have a base key; for the others the entry's member keeps its
    // default.
    if (!r.base_key.empty()) e.base_key = std::string(r.base_key);
    e.stats = r.stats;
    e.hero_id = r.hero_id;
    e.is_alt = r.is_alt;
    e.has_alt = r.has_alt;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<BoonLevelRow> default_boon_levels() {
  return std::vector<BoonLevelRow>(DEFAULT_BOON_LEVELS.begin(), DEFAULT_BOON_LEVELS.end());
}

}  // namespace vv
