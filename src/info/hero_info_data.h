#pragma once
// The records behind the Info tab: one row per hero (and per alternate weapon) with its 37
// stats, and the boon-level table; the built-in tables the program starts with.
//
// A stat is Missing (no value), a Flag (uses `flag` only) or a Number, whose value at boon level
// n with extra spirit power S is base + per_boon·n + spirit_scale·(S + spirit_per_boon·n).
// Stats 0 to 21 describe the weapon, 22 to 36 the hero; an alternate-weapon row has 22 to 36
// Missing.
//
// Built-in rows other than the first hold only the values known without the game's files
// (spirit power per boon, gravity change, spirit power, and the fire rate of the one hero whose
// fire rate grows with spirit power); every other stat is Missing until the game data replaces
// the table. The game's files hold no fire rate: a row keeps its built-in one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

inline constexpr size_t kHeroStatCount = 37;

// Stat indexes; the name of each is its column key.
enum class HeroStat : uint8_t {
  DPS,
  SustainedDPS,
  BulletDamage,
  RoundsPerSecond,
  FireRate,
  ClipSize,
  ReloadTime,
  ReloadDelay,
  ReloadSingle,
  BulletsPerShot,
  BulletsPerBurst,
  BurstInterShotInterval,
  LightMeleeDamage,
  HeavyMeleeDamage,
  BulletSpeed,
  FalloffStartRange,
  FalloffEndRange,
  CritDamageBonusPercent,
  BulletRadius,
  RoundsPerSecondAtMaxSpin,
  SpinAcceleration,
  SpinDeceleration,
  MaxHealth,
  BaseHealthRegen,
  BulletResist,
  TechResist,
  MeleeResist,
  CritDamageReceivedPercent,
  DebuffResist,
  BulletLifesteal,
  MaxMoveSpeed,
  SprintSpeed,
  StaminaCooldown,
  Stamina,
  GroundDashSpeed,
  GravityChange,
  TechPower,
};
inline constexpr size_t stat_index(HeroStat s) { return static_cast<size_t>(s); }
inline constexpr size_t kFirstHeroStat = stat_index(HeroStat::MaxHealth);  // 22

// "DPS", "SustainedDPS", ... by stat index; empty past the last.
std::string_view hero_stat_key(size_t index);

enum class HeroStatKind : uint8_t { Missing = 0, Flag = 1, Number = 2 };

struct HeroStatValue {
  HeroStatKind kind = HeroStatKind::Missing;
  bool flag = false;
  double base = 0;
  double per_boon = 0;
  double spirit_scale = 0;
  double spirit_per_boon = 0;
  bool operator==(const HeroStatValue&) const = default;
};
using HeroStats = std::array<HeroStatValue, kHeroStatCount>;

constexpr const HeroStatValue& stat_of(const HeroStats& stats, HeroStat s) { return stats[stat_index(s)]; }
constexpr HeroStatValue& stat_of(HeroStats& stats, HeroStat s) { return stats[stat_index(s)]; }

struct HeroInfoEntry {
  std::string key;         // class name, class name + "_alt", or a special key
  std::string class_name;  // the hero's block in heroes.vdata
  std::string name;        // "Shiv", "Shiv (Alt-fire)"
  std::optional<std::string> base_key;  // an alternate-weapon row's primary row
  HeroStats stats{};
  uint32_t hero_id = 0;
  bool is_alt = false;
  bool has_alt = false;
  bool from_game = false;  // its stats were read from the game's files (else the built-in values)
  bool operator==(const HeroInfoEntry&) const = default;
};

// One hero level; the row index is the boon level.
struct BoonLevelRow {
  uint32_t souls_delta = 0;
  uint32_t souls_total = 0;
  uint32_t boons_total = 0;
  uint32_t unlocks_total = 0;
  uint32_t points_total = 0;
  bool grants_boon = false;
  bool unlocks_ability = false;
  bool grants_ability_point = false;
  bool operator==(const BoonLevelRow&) const = default;
};

// A built-in row; an empty base_key means none.
struct BuiltinHeroInfoRow {
  std::string_view key;
  std::string_view class_name;
  std::string_view name;
  std::string_view base_key;
  HeroStats stats{};
  uint32_t hero_id = 0;
  bool is_alt = false;
  bool has_alt = false;
};

extern const std::array<BuiltinHeroInfoRow, 48> BUILTIN_HERO_INFO;
extern const std::array<BoonLevelRow, 36> DEFAULT_BOON_LEVELS;

// Copies of the 48 built-in rows, in table order.
std::vector<HeroInfoEntry> new_hero_info_table();
// A copy of the 36 default boon levels.
std::vector<BoonLevelRow> default_boon_levels();

}  // namespace vv
