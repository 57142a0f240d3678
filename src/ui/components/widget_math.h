#pragma once
// Layout and text decisions of the shared widgets, apart from the drawing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/text.h"
#include "src/ui/components/colors.h"

namespace vv::ui {

// The width of one line of text, in the units its caller lays out in.
using TextMeasure = std::function<float(std::string_view)>;

// The text shortened at its end to fit `width` as `measure` reads it: the text itself when it
// fits; else the longest run of its whole characters (grapheme clusters, so that a flag, an
// emoji sequence or a letter with its marks is never split), blanks before the cut dropped,
// followed by "…"; "…" alone when not one character fits with it. Every text that may be too
// long for its box is fitted so (never clipped at a box edge, which cuts a right-aligned text
// from the left and any text mid-letter).
std::string fit_to_width(std::string_view text, float width, const TextMeasure& measure);

// Pieces of one line laid left to right `gap` apart in `width`, each measured by `measure(i, text)`
// (pieces may differ in size or face): how many show, and the last shown one's text, shortened at
// its end when it does not fit whole. Pieces after it are left out whole; a piece after the first
// that would be cut to "…" alone is left out too.
struct FittedPieces {
  size_t shown = 0;
  std::string last;  // the text of piece `shown - 1` as drawn
  bool operator==(const FittedPieces&) const = default;
};
using PieceMeasure = std::function<float(size_t, std::string_view)>;
FittedPieces fit_pieces(const std::vector<std::string_view>& pieces, float gap, float width, const PieceMeasure& measure);

// The pointer a view that has just come up must not take as its own: where it rested when the
// view appeared (the click that opened the view ends there, and what the new view has under it,
// a hero the camera follows, a card, is not what the player pointed at). The fence lifts once the
// pointer moves, or at a new press after the opening one has ended.
struct PointerFence {
  bool up = false;
  float x = 0, y = 0;
  bool opening_press = false;  // a button was still down when the view appeared
  bool operator==(const PointerFence&) const = default;
};
// The view's first frame: the fence goes up at the pointer.
void raise_pointer_fence(PointerFence& fence, float x, float y, bool button_down);
// Each frame: true while the view must not see the pointer; `pressed` is a press begun this frame.
bool pointer_fenced(PointerFence& fence, float x, float y, bool button_down, bool pressed);

// "1,234,567".
using vv::format_thousands;

// Colour of an item slot ("weapon", "spirit", "vitality", any case); anything else the red border.
Rgba item_slot_color(std::string_view slot);

// Age of a build updated at Unix time `t`: "" for 0, "just now" under 90 s (or in the future),
// then "{}m ago", "{}h ago", "{}d ago".
std::string format_build_age(uint64_t t, uint64_t now);

// First character of each of the first two words (split at white space), ASCII letters
// upper-cased when `upper`.
std::string word_initials(std::string_view name, bool upper);
// First character of each of the first two words, upper-cased; "?" without a word.
std::string item_initials(std::string_view name);

// "Weapon", "Spirit", "Vitality" for those exact slot texts, else the text unchanged.
std::string item_slot_label(std::string_view slot);

// Name, line break, "Tier {n} {slot}", and "  •  {cost} souls" when cost is not 0.
std::string item_hover_text(std::string_view name, std::string_view slot, uint32_t tier, uint32_t cost);

// The hero picker's grid of 50 px tiles, six to a row, 6 px apart.
struct HeroPickerLayout {
  size_t rows = 0;
  float grid_height = 0;
  float max_height = 0;  // clamped to 180..440
  bool scroll = false;
  float width = 0;
};
HeroPickerLayout hero_picker_layout(size_t hero_count, float max_height);

// What one hero tile shows besides its portrait: the name's first two characters (whole code
// points, ASCII letters upper-cased) when it has no portrait, and the name across its foot.
struct HeroTileFace {
  std::string initials;  // empty with a portrait
  std::string caption;
  bool operator==(const HeroTileFace&) const = default;
};
HeroTileFace hero_tile_face(std::string_view name, bool has_portrait);

// Outline of one hero tile: colour and width.
struct TileOutline {
  Rgba colour;
  float width = 1.0f;
  bool operator==(const TileOutline&) const = default;
};
TileOutline hero_tile_outline(bool top3, bool selected, bool hovered);

// A click on option `clicked` of a toggle row: changes `current` and sets `changed` only when
// it differs.
void apply_segment_click(uint8_t clicked, uint8_t& current, bool& changed);

}  // namespace vv::ui
