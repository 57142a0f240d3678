// The roster card's and the scoreboard row's layout steps: where a long name is cut and that
// the parts stay inside the card, measured in a headless frame.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "src/ui/live_match/roster_card.h"
#include "src/ui/live_match/scoreboard_rows.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv::ui {
namespace {

bool ends_with_ellipsis(const std::string& s) { return s.ends_with("\u2026"); }

struct CardLayouts : ::testing::Test {
  void SetUp() override {
    test::create_headless_imgui(1600, 900);
    ImGui::NewFrame();
  }
  void TearDown() override {
    ImGui::EndFrame();
    ImGui::DestroyContext();
  }

  RosterEntry player(std::string name) {
    RosterEntry p;
    p.name = std::move(name);
    p.hero_name = "Haze";
    p.kills = 12, p.deaths = 3, p.assists = 9, p.souls_value = 24500, p.objective_damage = 7300;
    p.item_ids = {1, 2, 3, 4, 5};
    return p;
  }

  TeamSummary summary;
  std::map<RosterProfileKey, RosterPlayerProfile> profiles;
  std::map<uint32_t, HeroAsset> heroes;
  std::map<uint32_t, ItemAsset> items;
  TextureStore textures;
};

// A name too long for its room is cut with an ellipsis and never reaches the icon or leaves the
// card, on either team's side and in a narrow and a wide column; one that fits is kept whole.
// The twelve item slots and the chips stay inside the card.
TEST_F(CardLayouts, RosterCardCutsALongNameAndKeepsItsPartsInside) {
  const std::string long_name = "A very long player name that will not fit the card at all, however wide";
  const PlayerChip party{"LIKELY PARTY \u00b7 6", "", {}, {}, {}};
  for (bool mirrored : {false, true}) {
    for (float width : {420.0f, 680.0f}) {
      SCOPED_TRACE(::testing::Message() << (mirrored ? "enemy " : "friendly ") << width);
      const CardInputs in{summary, mirrored, 70, width, profiles, heroes, items, textures, {96, 198, 255}};
      const ImVec2 at(mirrored ? 800.0f : 10.0f, 40);
      const RosterCardLayout l = roster_card_layout(at, player(long_name), in, party);
      EXPECT_TRUE(ends_with_ellipsis(l.name)) << l.name;
      EXPECT_LE(text_extent(l.name, 13.5f).x, l.name_width + 0.01f);
      const float name_x0 = l.name_at.x, name_x1 = l.name_at.x + l.name_width;
      if (mirrored)
        EXPECT_LE(name_x1, l.icon_at.x);
      else
        EXPECT_GE(name_x0, l.icon_at.x + l.icon_side);
      EXPECT_GE(name_x0, l.r0.x);
      EXPECT_LE(name_x1, l.r1.x);

      ASSERT_EQ(l.slots.size(), 12u);
      for (size_t i = 0; i < l.slots.size(); ++i) {
        EXPECT_EQ(l.slots[i].face.has_value(), i < 5) << i;
        EXPECT_GE(l.slots[i].at.x, l.r0.x);
        EXPECT_LE(l.slots[i].at.x + l.slot_side, l.r1.x);
        EXPECT_LE(l.slots[i].at.y + l.slot_side, l.r1.y);
      }
      ASSERT_EQ(l.chip_at.size(), l.chips.size());
      for (size_t i = 0; i < l.chips.size(); ++i) {
        EXPECT_GE(l.chip_at[i].x, l.r0.x);
        EXPECT_LE(l.chip_at[i].x + player_chip_width(l.chips[i]), l.r1.x);
      }

      const RosterCardLayout short_name = roster_card_layout(at, player("Ann"), in, party);
      EXPECT_EQ(short_name.name, "Ann");
      if (mirrored) {
        EXPECT_FLOAT_EQ(short_name.name_at.x + short_name.name_width, name_x1);  // right-aligned
      }
    }
  }
}

// A scoreboard row cuts a long name short of its clip edge inside the name column, and its
// twelve item slots run evenly from the items column's start, the last inside the row.
TEST_F(CardLayouts, ScoreboardRowCutsALongNameAndFitsTwelveItems) {
  const ScoreboardInputs in{summary, profiles, heroes, items, textures};
  for (float width : {900.0f, 1200.0f, 1440.0f}) {
    SCOPED_TRACE(width);
    const ScoreboardRowLayout l =
        scoreboard_row_layout(ImVec2(20, 100), width, 42, player("Someone with a name far too long for the column of names in any window"), in);
    EXPECT_TRUE(ends_with_ellipsis(l.name)) << l.name;
    EXPECT_LE(l.name_max.x, l.name_clip_right + 0.01f);
    EXPECT_LE(l.name_clip_right, l.columns.name.x1);
    EXPECT_GE(l.name_min.x, l.icon_at.x + l.icon_side);

    const float step = l.columns.item_side + l.columns.item_gap;
    for (size_t i = 0; i < l.item_at.size(); ++i) {
      EXPECT_FLOAT_EQ(l.item_at[i].x, l.columns.items.x0 + static_cast<float>(i) * step) << i;
      EXPECT_EQ(l.items[i].has_value(), i < 5) << i;
    }
    EXPECT_LE(l.item_at.back().x + l.columns.item_side, l.r1.x + 0.01f);

    const ScoreboardRowLayout whole = scoreboard_row_layout(ImVec2(20, 100), width, 42, player("Ann"), in);
    EXPECT_EQ(whole.name, "Ann");
  }
}

}  // namespace
}  // namespace vv::ui
