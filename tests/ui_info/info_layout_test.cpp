// The Info tab's frame rules: the split and boons column widths, the toolbar texts, "Reset",
// the alt-fire button and the columns panel's opening and closing.
#include <gtest/gtest.h>

#include "src/ui/info/info_layout.h"

namespace vv::ui {
namespace {

TEST(InfoLayout, SplitWidths) {
  struct Case {
    float available, left, right;
  };
  for (const Case& c : {Case{1000, 360, 620}, Case{1300, 403, 877}, Case{2000, 440, 1540}, Case{500, 360, 240},
                        Case{300, 360, 240}}) {
    SCOPED_TRACE(c.available);
    const InfoSplit s = info_split_widths(c.available);
    EXPECT_FLOAT_EQ(s.left, c.left);
    EXPECT_FLOAT_EQ(s.right, c.right);
  }
}

TEST(InfoLayout, BoonColumnWidths) {
  EXPECT_EQ(boon_column_widths(360), (BoonColumnWidths{{53, 35, 41, 39, 57, 35, 41, 39}, 340}));
  EXPECT_EQ(boon_column_widths(440), (BoonColumnWidths{{66, 44, 51, 48, 71, 44, 51, 48}, 423}));
  // Narrower than 354: the basis stays 340 and the table gets wider than the panel.
  EXPECT_EQ(boon_column_widths(300), (BoonColumnWidths{{52, 35, 41, 39, 56, 35, 41, 39}, 338}));
}

TEST(InfoLayout, ToolbarTexts) {
  InfoState s = default_info_view_state();
  EXPECT_EQ(showing_columns_text(s), "Showing 37 of 37 columns");
  EXPECT_FALSE(show_all_offered(s));
  s.hidden_stats[3] = s.hidden_stats[30] = true;
  EXPECT_EQ(showing_columns_text(s), "Showing 35 of 37 columns");
  EXPECT_TRUE(show_all_offered(s));
  EXPECT_EQ(columns_button_text(false), "Columns  \u25be");
  EXPECT_EQ(columns_button_text(true), "Columns  \u25b4");
}

// The notice says what the cells show: every hero's Gravity Scale and Spirit Power, Warden's
// lone fire rate, and the heroes with values of their own.
TEST(InfoLayout, BuiltinValuesAgreeWithTheCells) {
  InfoState s = default_info_view_state();
  EXPECT_EQ(builtin_values_text(s),
            "built-in values: all columns for Abrams; Fire Rate for Warden; Gravity Scale and Spirit Power for every "
            "hero");
  const auto give_health = [&](size_t row) { stat_of(s.heroes[row].stats, HeroStat::MaxHealth) = {HeroStatKind::Number}; };
  give_health(13);
  give_health(32);  // Shiv's alt-fire row: not a hero of its own
  give_health(16);
  give_health(17);
  give_health(18);
  give_health(19);
  EXPECT_EQ(builtin_values_text(s),
            "built-in values: all columns for Abrams; Max Health for Haze, Ivy, Kelvin and 2 more heroes; Fire Rate for "
            "Warden; Gravity Scale and Spirit Power for every hero");
  // A column one hero lacks is no longer every hero's.
  stat_of(s.heroes[1].stats, HeroStat::GravityChange) = {};
  EXPECT_NE(builtin_values_text(s).find("Spirit Power for every hero"), std::string::npos);
  EXPECT_NE(builtin_values_text(s).find("Max Health and Gravity Scale for Haze"), std::string::npos);
  s.heroes = {s.heroes[1]};
  stat_of(s.heroes[0].stats, HeroStat::TechPower) = {};
  EXPECT_EQ(builtin_values_text(s), "no built-in values");
}

TEST(InfoLayout, ResetKeepsColumnsAndExpandedHeroes) {
  InfoState s = default_info_view_state();
  s.hero_filter = "shiv";
  s.boon_level = 20;
  s.bonus_spirit_power = 150;
  s.sort = info_sort::ByStat{2, true};
  s.hidden_stats[5] = true;
  s.alt_fire_expanded = {"hero_shiv"};
  s.stat_filter = "dps";
  apply_info_reset(s);
  EXPECT_EQ(s.hero_filter, "");
  EXPECT_EQ(s.boon_level, 0);
  EXPECT_EQ(s.bonus_spirit_power, 0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(s.sort));
  EXPECT_TRUE(s.hidden_stats[5]);
  EXPECT_EQ(s.alt_fire_expanded, std::set<std::string>{"hero_shiv"});
  EXPECT_EQ(s.stat_filter, "dps");
}

TEST(InfoLayout, AltFireButton) {
  InfoState s = default_info_view_state();
  EXPECT_EQ(alt_fire_button_text(s), "Show Alt-Fire");
  s.alt_fire_expanded = {"hero_shiv", "hero_yamato"};  // expanded one by one
  EXPECT_EQ(alt_fire_button_text(s), "Hide Alt-Fire");
  apply_alt_fire_button(s);  // collapses both
  EXPECT_TRUE(s.alt_fire_expanded.empty());
  EXPECT_FALSE(s.show_all_alt_fire);
  EXPECT_EQ(alt_fire_button_text(s), "Show Alt-Fire");
  apply_alt_fire_button(s);  // expands every hero
  EXPECT_TRUE(s.show_all_alt_fire);
  EXPECT_EQ(alt_fire_button_text(s), "Hide Alt-Fire");
  apply_alt_fire_button(s);
  EXPECT_FALSE(s.show_all_alt_fire);
}

TEST(InfoLayout, ColumnsPanelOpensAndCloses) {
  const InfoRect button{100, 10, 180, 34};
  const InfoRect panel{100, 38, 390, 400};
  const auto input = [&](bool escape, std::optional<std::array<float, 2>> press) {
    return ColumnsPanelInput{escape, press, panel, button};
  };
  InfoState s = default_info_view_state();
  apply_columns_button(s);
  EXPECT_TRUE(s.columns_panel_open);
  s.stat_filter = "dps";
  apply_columns_button(s);  // the button keeps the filter for the next opening
  EXPECT_FALSE(s.columns_panel_open);
  EXPECT_EQ(s.stat_filter, "dps");

  struct Case {
    const char* what;
    ColumnsPanelInput in;
    bool closes;
  };
  const Case cases[] = {
      {"nothing", input(false, std::nullopt), false},
      {"escape", input(true, std::nullopt), true},
      {"press outside", input(false, std::array<float, 2>{600, 500}), true},
      {"press inside the panel", input(false, std::array<float, 2>{200, 300}), false},
      {"press on the button", input(false, std::array<float, 2>{120, 20}), false},
      {"press between button and panel", input(false, std::array<float, 2>{120, 36}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InfoState open = default_info_view_state();
    open.columns_panel_open = true;
    open.stat_filter = "dps";
    apply_columns_panel_close(open, c.in);
    EXPECT_EQ(open.columns_panel_open, !c.closes);
    EXPECT_EQ(open.stat_filter, c.closes ? "" : "dps");
  }
  // The empty rectangle holds no point: with no button drawn a press anywhere outside the panel closes.
  EXPECT_TRUE(columns_panel_closes({false, std::array<float, 2>{0, 0}, panel, InfoRect::empty()}));
}

}  // namespace
}  // namespace vv::ui
