// The built-in hero rows and boon levels the Info tab starts with.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "src/info/hero_info_data.h"

namespace vv::builtin_tables_test {

// Names the two stats Apollo's row holds before any game file is read. It compares enum positions,
// so the loop over that row can demand a value at exactly these two indices and Missing at the
// others.
bool stat_known_without_game_files(size_t i) {
  return i == stat_index(HeroStat::GravityChange) || i == stat_index(HeroStat::TechPower);
}

TEST(BuiltinTables, RowsKeysAndAlternateWeapons) {
  const std::vector<HeroInfoEntry> table = new_hero_info_table();
  ASSERT_EQ(table.size(), 48u);
  std::set<std::string> keys;
  // The insert reports false for a key already in the set, so a duplicate fails here and prints
  // the key that clashes.
  for (const HeroInfoEntry& e : table) EXPECT_TRUE(keys.insert(e.key).second) << e.key;
  EXPECT_EQ(table[0].key, "hero_atlas");
  EXPECT_EQ(table[47].key, "hero_yamato_alt");

  struct Alt {
    size_t row;
    const char* base;
  };
  for (const Alt& a : {Alt{32, "hero_shiv"}, Alt{42, "hero_viscous"}, Alt{47, "hero_yamato"}}) {
    const HeroInfoEntry& alt = table[a.row];
    // An alternate row has to sit directly after its primary: 32 after 31, 42 after 41, 47 after
    // 46. Inserting a built-in row shifts these indexes.
    const HeroInfoEntry& primary = table[a.row - 1];
    SCOPED_TRACE(alt.key);
    EXPECT_TRUE(alt.is_alt && !alt.has_alt && primary.has_alt && !primary.is_alt);
    EXPECT_EQ(alt.key, std::string(a.base) + "_alt");
    EXPECT_EQ(alt.class_name, a.base);
    EXPECT_EQ(alt.base_key, a.base);
    EXPECT_EQ(alt.name, primary.name + " (Alt-fire)");
    EXPECT_EQ(alt.hero_id, primary.hero_id);
    // Just the stats from kFirstHeroStat upward are checked. Those belong to the hero rather than
    // to the weapon, so an alternate weapon row leaves them Missing.
    for (size_t i = kFirstHeroStat; i < kHeroStatCount; ++i) EXPECT_EQ(alt.stats[i].kind, HeroStatKind::Missing) << i;
  }
  size_t alts = 0;
  for (const HeroInfoEntry& e : table) {
    // The flag adds 0 or 1, so the sum has to match the three rows checked above; a fourth
    // alternate row fails the count.
    alts += e.is_alt;
    if (!e.is_alt) {
      EXPECT_FALSE(e.base_key) << e.key;
    }
  }
  EXPECT_EQ(alts, 3u);

  // Silver's transformed row: the same hero and class, a row of its own.
  EXPECT_EQ(table[34].key, "hero_werewolf_transformed");
  // Rows 33 and 34 share class_name and hero_id, so neither of these identifies a row; the key
  // does.
  EXPECT_EQ(table[34].class_name, "hero_werewolf");
  EXPECT_EQ(table[34].class_name, table[33].class_name);
  EXPECT_EQ(table[34].hero_id, 80u);
  EXPECT_EQ(table[33].hero_id, 80u);
  EXPECT_FALSE(table[34].is_alt);
}

TEST(BuiltinTables, OpenStatsAreMissingAndTheStatedValuesHold) {
  const std::vector<HeroInfoEntry> table = new_hero_info_table();
  // The first row is complete: numbers everywhere but the reload flag.
  for (size_t i = 0; i < kHeroStatCount; ++i) {
    const HeroStatValue& v = table[0].stats[i];
    if (i == stat_index(HeroStat::ReloadSingle)) {
      // The values after the kind are flag, base, per boon, spirit scale and spirit per boon. A
      // flag stat carries zeros in the last four, which is why it is kept out of the 1.1 check
      // below.
      EXPECT_EQ(v, (HeroStatValue{HeroStatKind::Flag, true, 0, 0, 0, 0}));
    } else {
      EXPECT_EQ(v.kind, HeroStatKind::Number) << i;
      EXPECT_EQ(v.spirit_per_boon, 1.1) << i;
    }
  }
  EXPECT_EQ(stat_of(table[0].stats, HeroStat::MaxHealth), (HeroStatValue{HeroStatKind::Number, false, 800, 49, 0, 1.1}));

  // Apollo: only what is known without the game's files; an unknown fire rate is no 0.
  for (size_t i = 0; i < kHeroStatCount; ++i)
    EXPECT_EQ(table[1].stats[i].kind == HeroStatKind::Missing, !stat_known_without_game_files(i)) << i;
  EXPECT_EQ(stat_of(table[1].stats, HeroStat::GravityChange), (HeroStatValue{HeroStatKind::Number, false, 0, 0, 0, 1.1}));

  // An empty fire_rate_scale means the row's fire rate has to be Missing, not a number with scale
  // 0.
  struct Stated {
    size_t row;
    double spirit_per_boon, gravity;
    std::optional<double> fire_rate_scale;
  };
  for (const Stated& s : {Stated{6, 1.1, -25, {}}, Stated{12, 1.6, 0, {}}, Stated{13, 0.5, 0, {}},
                          Stated{16, 1.2, -10, {}}, Stated{17, 1.3, 0, {}}, Stated{23, 0.6, 0, {}},
                          Stated{35, 1.3, 0, {}}, Stated{36, 1.1, -25, {}}, Stated{41, 1.3, 0, {}},
                          Stated{44, 1.1, 0, 0.21}}) {
    const HeroStats& st = table[s.row].stats;
    SCOPED_TRACE(table[s.row].key);
    // Row 44 expects a Number with base 0, spirit scale 0.21 and 1.1 spirit per boon; the other
    // listed rows expect a default value, whose kind is Missing.
    const HeroStatValue fire_rate = s.fire_rate_scale ? HeroStatValue{HeroStatKind::Number, false, 0, 0,
                                                                      *s.fire_rate_scale, s.spirit_per_boon}
                                                      : HeroStatValue{};
    EXPECT_EQ(stat_of(st, HeroStat::FireRate), fire_rate);
    EXPECT_EQ(stat_of(st, HeroStat::GravityChange).base, s.gravity);
    // Spirit power scales with itself at 1, so what differs between heroes is the gain per boon.
    EXPECT_EQ(stat_of(st, HeroStat::TechPower), (HeroStatValue{HeroStatKind::Number, false, 0, 0, 1, s.spirit_per_boon}));
  }
  // This covers the whole table: a fire rate is known in exactly two rows, and a value added to
  // another row fails with its key.
  for (const HeroInfoEntry& e : table)
    EXPECT_EQ(stat_of(e.stats, HeroStat::FireRate).kind == HeroStatKind::Missing,
              e.key != "hero_atlas" && e.key != "hero_warden")
        << e.key;
}

TEST(BuiltinTables, DefaultBoonLevels) {
  const std::vector<BoonLevelRow> levels = default_boon_levels();
  ASSERT_EQ(levels.size(), 36u);
  EXPECT_EQ(levels[0], (BoonLevelRow{0, 600, 0, 1, 0, false, true, false}));
  EXPECT_EQ(levels[2], (BoonLevelRow{300, 1100, 2, 2, 1, true, true, false}));
  EXPECT_EQ(levels[8], (BoonLevelRow{700, 4500, 8, 4, 5, true, false, true}));
  EXPECT_EQ(levels[35], (BoonLevelRow{3700, 49200, 35, 4, 32, true, false, true}));
  // The loop starts at 1 because the first row has a delta of 0 beside a total of 600. For row 2,
  // 1100 - 300 gives 800, the total row 1 must have.
  for (size_t i = 1; i < levels.size(); ++i)
    EXPECT_EQ(levels[i].souls_delta, levels[i].souls_total - levels[i - 1].souls_total) << i;
}

}  // namespace vv::builtin_tables_test
