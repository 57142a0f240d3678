/*
 * Checks the geometry and header buttons of the category cards as computed values, without drawing
 * them. Three sample categories are laid out inside a headless ImGui frame, with editing on or
 * off, and the returned rectangles are compared with each other and with the given width. The
 * ImGui context has to exist before the layout is asked for.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <vector>

#include "src/ui/builds/category_editor.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

using Kind = CategoryHeaderButton::Kind;

// Each category brings out a different part: the first a note, the second a badge and an overlong
// title, the third neither.
std::vector<HeroBuildCategory> three_categories() {
  std::vector<HeroBuildCategory> c(3);
  c[0].name = "Early";
  c[0].description = "Buy first";
  c[1].name = "Late game core items with a name far too long for its card";
  c[1].optional = true;
  c[2].name = "Flex";
  return c;
}

// The layout needs a font: it is taken inside one frame of a headless context.
CategoryCardsLayout layout_in_frame(const std::vector<HeroBuildCategory>& c, bool editing) {
  CategoryCardsLayout out;
  test::pointer_frame([&] { out = category_cards_layout(c, ImVec2(20, 40), 600, editing, 1); }, ImVec2(-1, -1), false);
  return out;
}

TEST(CategoryCards, CardsStayApartAndInsideTheWidth) {
  test::HeadlessImGui imgui(1200, 800);
  const auto c = three_categories();
  const CategoryCardsLayout l = layout_in_frame(c, true);
  ASSERT_EQ(l.cards.size(), 3u);
  for (size_t i = 0; i < l.cards.size(); ++i) {
    const CategoryCardParts& a = l.cards[i];
    // The cards start at x 20 and are given 600, so the right limit is 620.
    EXPECT_GE(a.min.x, 20.0f) << i;
    EXPECT_LE(a.max.x, 620.0f) << i;
    EXPECT_LE(a.body_max.y, a.max.y) << i;
    for (size_t j = i + 1; j < l.cards.size(); ++j) {
      const CategoryCardParts& b = l.cards[j];
      // Two rectangles are apart when one ends before the other begins on either axis; touching
      // edges are allowed.
      const bool apart = a.max.x <= b.min.x || b.max.x <= a.min.x || a.max.y <= b.min.y || b.max.y <= a.min.y;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  }
  EXPECT_TRUE(l.cards[0].note.has_value());
  EXPECT_FALSE(l.cards[2].note.has_value());
  EXPECT_TRUE(l.cards[1].badge_min.has_value());
  EXPECT_FALSE(l.cards[0].badge_min.has_value());
  EXPECT_TRUE(l.cards[1].target);
  EXPECT_FALSE(l.cards[0].target);
}

TEST(CategoryCards, HeaderButtonsRunFromTheRightEdgeClearOfTheTitle) {
  test::HeadlessImGui imgui(1200, 800);
  const auto c = three_categories();
  const CategoryCardsLayout l = layout_in_frame(c, true);
  // Listed from right to left. The first card cannot move back and the last cannot move forward.
  const std::vector<std::vector<Kind>> kinds = {
      {Kind::Delete, Kind::Forward}, {Kind::Delete, Kind::Forward, Kind::Back}, {Kind::Delete, Kind::Back}};
  for (size_t i = 0; i < l.cards.size(); ++i) {
    const CategoryCardParts& card = l.cards[i];
    ASSERT_EQ(card.buttons.size(), kinds[i].size()) << i;
    // Moves left with each button. After the loop it holds the leftmost button's x, which the
    // title's clip must not pass.
    float right = card.max.x;
    for (size_t k = 0; k < card.buttons.size(); ++k) {
      EXPECT_EQ(card.buttons[k].kind, kinds[i][k]) << i << "/" << k;
      EXPECT_LT(card.buttons[k].at.x, right) << i << "/" << k;
      right = card.buttons[k].at.x;
    }
    EXPECT_LE(card.title_clip.z, right) << i;
  }
  // Without editing there are no buttons, and the title may run to the card's edge.
  const CategoryCardsLayout still = layout_in_frame(c, false);
  for (const CategoryCardParts& card : still.cards) {
    EXPECT_TRUE(card.buttons.empty());
    EXPECT_GT(card.title_clip.z, card.max.x - 10);
  }
}

}  // namespace
}  // namespace vv
