// The Info tab's results: a new hero table replaces the rows and keeps the player's choices, and
// the readers of its number fields clamp what a hand-edited state may hold.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "src/ui/info/info_results.h"
#include "src/ui/info/info_state.h"
#include "tests/support/ports_kit.h"

namespace vv {
namespace {

TEST(InfoResults, HeroInfoReplacesBothTablesAndKeepsTheUsersChoices) {
  test::PortsKit kit;
  InfoState info;
  info = default_info_view_state();
  info.hero_filter = "sh";
  info.stat_filter = "dps";
  info.sort = info_sort::ByStat{3, true};
  info.boon_level = 20;
  info.bonus_spirit_power = 45;
  // The expanded set is kept by key and is not trimmed to the five-row table sent below, so both
  // keys must still be there afterwards.
  info.alt_fire_expanded = {"hero_shiv", "hero_gone"};
  info.hidden_stats[4] = true;
  info.show_all_alt_fire = true;
  info.columns_panel_open = true;
  // Both request flags start true, which tells a handler that clears only the portrait flag from
  // one that clears both or neither.
  info.info_requested = true;
  info.portraits_requested = true;

  backend_events::HeroInfo event;
  event.heroes = new_hero_info_table();
  event.heroes.resize(5);
  event.heroes[4].key = "hero_new";
  event.boon_levels.resize(11);
  event.game_data_loaded = true;
  // The expected rows are copied before the call, so the comparison does not depend on what handle
  // leaves in the event.
  const std::vector<HeroInfoEntry> heroes = event.heroes;
  FeaturePorts ports = kit.ports();
  (void)handle(info, ports, event);

  EXPECT_EQ(info.heroes, heroes);
  EXPECT_EQ(info.boon_levels.size(), 11u);
  EXPECT_TRUE(info.game_data_loaded);
  EXPECT_FALSE(info.portraits_requested) << "the new rows' portraits are asked for again";
  EXPECT_TRUE(info.info_requested);
  EXPECT_EQ(info.hero_filter, "sh");
  EXPECT_EQ(info.stat_filter, "dps");
  EXPECT_EQ(info.sort, InfoSort(info_sort::ByStat{3, true}));
  EXPECT_EQ(info.boon_level, 20);
  EXPECT_EQ(info.bonus_spirit_power, 45);
  EXPECT_EQ(info.alt_fire_expanded, (std::set<std::string>{"hero_shiv", "hero_gone"}));
  EXPECT_TRUE(info.hidden_stats[4] && info.show_all_alt_fire && info.columns_panel_open);
}

TEST(InfoResults, InfoReadersClampTheBoonLevelAndSpiritPower) {
  InfoState info;
  // The readers bound the level to 0..35 and the bonus to 0..500. A negative level reads as the
  // top level, not as 0: -1 taken as unsigned is 4294967295, which the upper bound cuts to 35. A
  // negative or NaN bonus reads as 0, and a fraction such as 12.5 passes unrounded.
  struct Case {
    int32_t level;
    float bonus;
    uint32_t read_level;
    double read_bonus;
  } cases[] = {{0, 0, 0, 0},       {35, 500, 35, 500},   {36, 501, 35, 500},
               {-1, -3, 35, 0},    {INT32_MIN, NAN, 35, 0}, {20, 12.5f, 20, 12.5}};
  for (const Case& c : cases) {
    info.boon_level = c.level;
    info.bonus_spirit_power = c.bonus;
    EXPECT_EQ(info_boon_level(info), c.read_level) << c.level;
    EXPECT_EQ(info_bonus_spirit_power(info), c.read_bonus) << c.bonus;
  }
}

}  // namespace
}  // namespace vv
