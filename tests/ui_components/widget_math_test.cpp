/*
 * Checks the geometry, colours, short texts and pointer handling of the hero picker and item
 * widgets, mostly as tables of inputs and expected results. The text-fitting tests need no real
 * font: pixel_measure builds a measure that snaps each advance to the pixel grid, and the fitting
 * functions take it as a parameter. A sweep over many widths hands each result to expect_fitted,
 * which checks the rules of a good cut, while hand-worked cases pin exact strings. The fence and
 * the segment click carry state from call to call, so the order of their calls matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "src/core/text.h"
#include "src/ui/components/widget_math.h"

namespace vv::ui {

// googletest finds this by argument-dependent lookup, so it must stand in the type's own namespace
// and not in the unnamed one below. Without it a failed comparison would not print the two fields
// readably.
void PrintTo(const FittedPieces& f, std::ostream* os) { *os << "{" << f.shown << ", " << f.last << "}"; }

namespace {

// Six tiles make a row; rows are 50 high with 6 between them, so 13 heroes need 3 rows and 3 * 50
// + 2 * 6 = 162. The height allowed is held to 180..440, and a grid taller than that scrolls and
// widens the picker by 14: 24 heroes give 218, which scrolls at 200 but not at 440.
TEST(Widgets, HeroPickerLayout) {
  struct Case {
    size_t heroes;
    float max_height;
    size_t rows;
    float grid_height;
    float clamped;
    bool scroll;
    float width;
  };
  const Case cases[] = {
      {0, 300, 0, 0, 300, false, 330},     {1, 300, 1, 50, 300, false, 330},
      {6, 300, 1, 50, 300, false, 330},    {7, 300, 2, 106, 300, false, 330},
      {13, 180, 3, 162, 180, false, 330},  {24, 200, 4, 218, 200, true, 344},
      {24, 50, 4, 218, 180, true, 344},    {24, 1000, 4, 218, 440, false, 330},
      {60, 1000, 10, 554, 440, true, 344},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heroes << " heroes, max " << c.max_height);
    const auto l = hero_picker_layout(c.heroes, c.max_height);
    EXPECT_EQ(l.rows, c.rows);
    EXPECT_FLOAT_EQ(l.grid_height, c.grid_height);
    EXPECT_FLOAT_EQ(l.max_height, c.clamped);
    EXPECT_EQ(l.scroll, c.scroll);
    EXPECT_FLOAT_EQ(l.width, c.width);
  }
}

TEST(Widgets, HeroTileFace) {
  EXPECT_EQ(hero_tile_face("Abrams", true), (HeroTileFace{"", "Abrams"})) << "the portrait, named";
  // The initials are the first two characters of the whole name, not one for each word: "LA", not
  // "LG".
  EXPECT_EQ(hero_tile_face("lady Geist", false), (HeroTileFace{"LA", "lady Geist"}));
  EXPECT_EQ(hero_tile_face("\u00e9clair", false).initials, "\u00e9C") << "whole code points, ASCII upper-cased";
  // An empty name gives empty initials here, whereas item_initials answers "?".
  EXPECT_EQ(hero_tile_face("", false), (HeroTileFace{"", ""}));
}

TEST(Widgets, HeroTileOutline) {
  // The first flag decides the colour even when all three are set; the other two then only matter
  // for the thickness.
  EXPECT_EQ(hero_tile_outline(true, true, true), (TileOutline{kGold, 2.5f}));
  EXPECT_EQ(hero_tile_outline(true, false, false), (TileOutline{kGold, 2.0f}));
  EXPECT_EQ(hero_tile_outline(false, true, true), (TileOutline{{255, 255, 255}, 2.0f}));
  EXPECT_EQ(hero_tile_outline(false, false, true), (TileOutline{{255, 255, 255}, 1.5f}));
  EXPECT_EQ(hero_tile_outline(false, false, false), (TileOutline{kDarkRedBorder, 1.0f}));
}

// One letter from each of the first two words. The no-break space and the em space separate words
// too, and a name without any word gives "?".
TEST(Widgets, ItemInitials) {
  const std::pair<const char*, const char*> cases[] = {
      {"alpha beta gamma", "AB"}, {"   ", "?"}, {"", "?"}, {"solo", "S"},
      {"\u00a0 x\u2003y", "XY"},  {"\u00e9clat vif", "\u00e9V"}, {"  lead  trail ", "LT"},
  };
  for (const auto& [name, initials] : cases) EXPECT_EQ(item_initials(name), initials) << name;
}

TEST(Widgets, ItemSlotsAndHoverText) {
  EXPECT_EQ(item_slot_color("WEAPON"), (Rgba{255, 182, 66}));
  EXPECT_EQ(item_slot_color("Spirit"), (Rgba{206, 147, 255}));
  EXPECT_EQ(item_slot_color("vitality"), (Rgba{52, 217, 123}));
  EXPECT_EQ(item_slot_color(""), kSecondaryBorder);
  EXPECT_EQ(item_slot_color("other"), kSecondaryBorder);
  // A price of 0 drops the souls part, but tier 0 is still written. "weapon" is capitalised, while
  // "WEAPON" and "relic" pass through as given, although the colour lookup above ignores case.
  EXPECT_EQ(item_hover_text("Quick Blade", "weapon", 2, 1250), "Quick Blade\nTier 2 Weapon  \u2022  1250 souls");
  EXPECT_EQ(item_hover_text("Ward", "WEAPON", 1, 0), "Ward\nTier 1 WEAPON");
  EXPECT_EQ(item_hover_text("Odd", "relic", 0, 0), "Odd\nTier 0 relic");
}

TEST(Widgets, SegmentClickChangesOnlyForAnotherOption) {
  uint8_t current = 1;
  bool changed = false;
  // The click on the option already chosen comes first, while `changed` is still false; after a
  // real change the flag could no longer show that this click leaves it alone.
  apply_segment_click(1, current, changed);
  EXPECT_EQ(current, 1);
  EXPECT_FALSE(changed);
  apply_segment_click(3, current, changed);
  EXPECT_EQ(current, 3);
  EXPECT_TRUE(changed);
}


// Text measured as a font at `scale` pixels per point does: each character's advance snapped to
// the pixel grid. Letters 6.3 pt, blanks 3.2, "…" 7.9, wide scripts and emoji 12.6; marks, joiners
// and selectors nothing.
TextMeasure pixel_measure(float scale) {
  // The scale is captured by value because the measure outlives this call.
  return [scale](std::string_view t) {
    float w = 0;
    for (size_t pos = 0; pos < t.size();) {
      // next_code_point moves pos on, which is why the loop has no step of its own.
      const char32_t c = next_code_point(t, pos);
      float adv = 6.3f;
      // Blanks, dots and zero-width characters are tested before the wide range, because most of
      // them also lie above 0x1100 and would count as 12.6.
      if (c == U' ' || c == 0x3000) adv = 3.2f;
      else if (c == 0x2026) adv = 7.9f;
      else if (c == 0x200D || (c >= 0x0300 && c <= 0x036F) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF))
        adv = 0;
      else if (c >= 0x1100) adv = 12.6f;
      // At scale 1 a letter is 6, a blank 3, the dots 8 and a wide character 13; at scale 2 they
      // are 6.5, 3, 8 and 12.5. Widths thus differ between scales, and the fit has to hold in
      // both.
      w += std::round(adv * scale) / scale;
    }
    return w;
  };
}

// Whole, or a prefix of whole characters and "…", within the width; and the longest such.
void expect_fitted(std::string_view text, float width, const TextMeasure& m, const std::string& got) {
  SCOPED_TRACE(testing::Message() << "'" << text << "' in " << width << ": '" << got << "'");
  if (got == text) {
    EXPECT_LE(m(text), width);
    return;
  }
  ASSERT_TRUE(got.ends_with("\u2026"));
  // The ellipsis takes three bytes in UTF-8.
  const std::string kept = got.substr(0, got.size() - 3);
  EXPECT_TRUE(text.starts_with(kept));
  // Dots alone may be wider than the room, since they are the last resort, so the width is checked
  // only when some text was kept.
  if (!kept.empty()) {
    EXPECT_LE(m(got), width);
    EXPECT_NE(kept.back(), ' ') << "a blank before the dots";
  }
  const std::vector<size_t> ends = grapheme_ends(text);
  EXPECT_TRUE(kept.empty() || std::find(ends.begin(), ends.end(), kept.size()) != ends.end()) << "a character is split";
  // One more character would not have fitted (blanks at the cut aside).
  for (size_t e : ends)
    if (e > kept.size()) {
      // Only the next character end is tried. If that character is a blank, trimming gives the
      // same string as before and there is nothing to compare.
      const std::string longer = std::string(trim_white_space(text.substr(0, e))) + "\u2026";
      if (longer.size() > got.size()) {
        EXPECT_GT(m(longer), width) << longer;
      }
      break;
    }
}

TEST(Widgets, PointerFence) {
  struct Step {
    float x, y;
    bool down, pressed;
    bool fenced;
  };
  const struct {
    const char* name;
    bool opened_with_button_down;
    std::vector<Step> steps;
  } cases[] = {
      {"resting, then a move", false, {{5, 5, false, false, true}, {5, 5, false, false, true}, {6, 5, false, false, false},
                                       {5, 5, false, false, false}}},
      {"a new press where it rests", false, {{5, 5, false, false, true}, {5, 5, true, true, false}}},
      {"the opening press, still down, and its release", true,
       {{5, 5, true, false, true}, {5, 5, false, false, true}, {5, 5, true, true, false}}},
      {"the opening press dragged away", true, {{9, 9, true, false, false}}},
  };
  for (const auto& c : cases) {
    // Each case needs its own fence, because every step changes what the next one meets.
    PointerFence fence;
    EXPECT_FALSE(pointer_fenced(fence, 5, 5, false, false)) << "no fence before a view comes up";
    // The fence remembers where the pointer was and whether the button was down. Moving away drops
    // it for good, even if the pointer comes back to 5, 5; a fresh press drops it too, but the
    // press that opened the view and its release stay fenced.
    raise_pointer_fence(fence, 5, 5, c.opened_with_button_down);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      EXPECT_EQ(pointer_fenced(fence, s.x, s.y, s.down, s.pressed), s.fenced) << c.name << ", step " << i;
    }
  }
}

TEST(FitText, ShortensAtTheEndInWholeCharactersAtScaleOneAndTwo) {
  const std::vector<std::string_view> texts = {
      "Ascendant III", "Emissary IV", "Pixel Nomad", "Ёжик в тумане", "東京ドリフト",
      "\U0001F1EF\U0001F1F5\U0001F1F0\U0001F1F7 flags",                      // two flags
      "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 Family",  // one family emoji
      "Zoe\u0308 Ame\u0301lie", "\U0001F44D\U0001F3FD ok", "", "W"};
  for (float scale : {1.0f, 2.0f}) {
    const TextMeasure m = pixel_measure(scale);
    // 110 is wider than each of these texts at both scales, so the sweep runs from dots alone up
    // to the whole text.
    for (std::string_view t : texts)
      for (float width = 0; width <= 110; width += 0.5f) expect_fitted(t, width, m, fit_to_width(t, width, m));
  }
  const TextMeasure m = pixel_measure(1);
  // Hand-checked: the end goes, never the start; a blank at the cut goes with it.
  EXPECT_EQ(fit_to_width("Ascendant III", 50, m), "Ascenda\u2026");
  // "Ascenda…" is 7 * 6 + 8 = 50 wide, half a point too much here, so one more letter goes.
  EXPECT_EQ(fit_to_width("Ascendant III", 49.5f, m), "Ascend\u2026");
  // "Pixel N…" would take 30 + 3 + 6 + 8 = 47; without the N its blank goes as well, which leaves
  // 38.
  EXPECT_EQ(fit_to_width("Pixel Nomad", 45, m), "Pixel\u2026");
  EXPECT_EQ(fit_to_width("Pixel Nomad", 3, m), "\u2026") << "not even one character fits";
  EXPECT_EQ(fit_to_width("", 0, m), "");
  // A family emoji is one character: whole or gone.
  EXPECT_EQ(fit_to_width("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family", 47, m),
            "\U0001F468\u200D\U0001F469\u200D\U0001F467\u2026");
  // Three faces of 13 and the dots make 47; one point less and the whole emoji goes, since it
  // cannot be split at its joiners.
  EXPECT_EQ(fit_to_width("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family", 46, m), "\u2026");
}

TEST(FitText, PiecesOfALine) {
  // With gaps of 4 the pieces are 48, 13, 45, 13 and 45 wide, 180 in all. At 160 the first four
  // and their gaps take 135, which leaves 25: "10…" needs 20, "10 G…" 29.
  const TextMeasure m = pixel_measure(1);
  const PieceMeasure by_piece = [&](size_t, std::string_view t) { return m(t); };
  const std::vector<std::string_view> line = {"McGinnis", "\u2022", "2.79 KDA", "\u2022", "10 Games"};
  const struct {
    float width;
    FittedPieces expected;
  } cases[] = {
      {400, {5, "10 Games"}},  // everything, the last whole
      {160, {5, "10\u2026"}},  // the blank at the cut goes too
      {145, {4, "\u2022"}},     // "10 Games" would be "…" alone: left out
      {118, {3, "2.79 KDA"}},
      {100, {3, "2.7\u2026"}},
      {30, {1, "McG\u2026"}},
      {2, {1, "\u2026"}},      // the first piece stays, as its dots
  };
  for (const auto& c : cases) EXPECT_EQ(fit_pieces(line, 4, c.width, by_piece), c.expected) << c.width;
  // Each piece measured in its own size: a second piece twice as wide leaves the first whole.
  const PieceMeasure sized = [&](size_t i, std::string_view t) { return m(t) * (i == 0 ? 1.0f : 2.0f); };
  // "ENEMY" and the gap take 38 of 100. In the remaining 62, "DEF…" at double size needs 52 and
  // "DEFE…" 64.
  EXPECT_EQ(fit_pieces({"ENEMY", "DEFEAT"}, 8, 100, sized), (FittedPieces{2, "DEF\u2026"}));
  EXPECT_EQ(fit_pieces({}, 8, 100, sized), (FittedPieces{}));
}

}  // namespace
}  // namespace vv::ui
