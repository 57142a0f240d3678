/*
 * Computes texts, sizes and colours from the arguments alone; text widths come in through a
 * callback, so the fitting depends on no font. fit_pieces walks a line from the left and hands the
 * first piece that is too wide to fit_to_width. The pointer fence is the part that lasts across
 * frames: its state belongs to the caller, who raises it once and then asks each frame, since
 * asking also updates it.
 */
#include "src/ui/components/widget_math.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv::ui {

std::string fit_to_width(std::string_view text, float width, const TextMeasure& measure) {
  if (measure(text) <= width) return std::string(text);
  constexpr std::string_view kDots = "\u2026";
  // ends[k] is the byte offset just past character k, so the first n characters are the bytes
  // before ends[n - 1].
  const std::vector<size_t> ends = grapheme_ends(text);
  // The first `n` characters, blank ones at their end dropped, and the dots.
  const auto with_dots = [&](size_t n) {
    while (n > 0 && is_blank(text.substr(n > 1 ? ends[n - 2] : 0, ends[n - 1] - (n > 1 ? ends[n - 2] : 0)))) --n;
    std::string out(text.substr(0, n > 0 ? ends[n - 1] : 0));
    out += kDots;
    return out;
  };
  // The most characters that fit with the dots: lo of them always do (0 is the dots alone).
  size_t lo = 0, hi = ends.empty() ? 0 : ends.size() - 1;
  // The search starts one below the full count, as the whole text is already known to be too wide.
  // Rounding mid up guarantees progress: with lo 0 and hi 1 it tests 1, where rounding down would
  // test 0 for ever.
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (measure(with_dots(mid)) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  // With lo at 0 the dots were not measured, so the result can be wider than a very small width.
  return with_dots(lo);
}

FittedPieces fit_pieces(const std::vector<std::string_view>& pieces, float gap, float width, const PieceMeasure& measure) {
  FittedPieces out;
  float x = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The gap is charged to the piece that follows it. With width 100, gap 5 and pieces of 40, 50
    // and 20, x becomes 40, then 95, and the third has 0 left and is dropped.
    const float left = width - x - (i > 0 ? gap : 0.0f);
    const float w = measure(i, pieces[i]);
    if (w <= left) {
      out.shown = i + 1;
      out.last = std::string(pieces[i]);
      x += (i > 0 ? gap : 0.0f) + w;
      continue;
    }
    // The first piece that does not fit is shortened, if a letter of it fits with the dots.
    std::string cut = fit_to_width(pieces[i], left, [&](std::string_view t) { return measure(i, t); });
    // The first piece is kept even as bare dots, so a line that has pieces does not come out
    // empty.
    if (i == 0 || cut != "\u2026") {
      out.shown = i + 1;
      out.last = std::move(cut);
    }
    break;
  }
  return out;
}

void raise_pointer_fence(PointerFence& fence, float x, float y, bool button_down) {
  fence = PointerFence{true, x, y, button_down};
}

bool pointer_fenced(PointerFence& fence, float x, float y, bool button_down, bool pressed) {
  if (!fence.up) return false;
  // While the opening press is marked, `pressed` is ignored, even in the frame that sees the
  // button up. Movement lifts the fence in either state.
  if (fence.opening_press) {
    if (!button_down) fence.opening_press = false;  // the opening press has ended
  } else if (pressed) {
    fence.up = false;  // a new press is the new view's
  }
  if (x != fence.x || y != fence.y) fence.up = false;
  return fence.up;
}

Rgba item_slot_color(std::string_view slot) {
  const std::string s = ascii_lower(slot);
  if (s == "vitality") return {52, 217, 123};
  if (s == "weapon") return {255, 182, 66};
  if (s == "spirit") return {206, 147, 255};
  return kSecondaryBorder;
}

std::string word_initials(std::string_view name, bool upper) {
  std::string out;
  size_t pos = 0;
  int words = 0;
  bool in_word = false;
  while (pos < name.size() && words < 2) {
    const size_t start = pos;
    const char32_t c = next_code_point(name, pos);
    if (is_unicode_white_space(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      ++words;
      // Other characters are copied with their whole byte sequence, which keeps the UTF-8 intact:
      // "mo & krill" gives "M&".
      if (upper && c >= 'a' && c <= 'z') {
        out.push_back(static_cast<char>(c - 'a' + 'A'));
      } else {
        out.append(name.substr(start, pos - start));
      }
    }
  }
  return out;
}

std::string item_initials(std::string_view name) {
  std::string out = word_initials(name, true);
  return out.empty() ? "?" : out;
}

std::string item_slot_label(std::string_view slot) {
  if (slot == "weapon") return "Weapon";
  if (slot == "spirit") return "Spirit";
  if (slot == "vitality") return "Vitality";
  return std::string(slot);
}

std::string item_hover_text(std::string_view name, std::string_view slot, uint32_t tier, uint32_t cost) {
  std::string out = fmt::format("{}\nTier {} {}", name, tier, item_slot_label(slot));
  if (cost != 0) out += fmt::format("  \u2022  {} souls", cost);
  return out;
}

HeroPickerLayout hero_picker_layout(size_t hero_count, float max_height) {
  HeroPickerLayout l;
  // std::clamp would hand a NaN straight back, so it is replaced by the lower bound first.
  l.max_height = std::isnan(max_height) ? 180.0f : std::clamp(max_height, 180.0f, 440.0f);
  l.rows = (hero_count + 5) / 6;
  // Rows are rounded up: 13 heroes make 3 rows, 3 * 50 + 2 * 6 = 162 high. Zero rows are split off
  // because rows - 1 would wrap.
  l.grid_height = l.rows == 0 ? 0.0f : static_cast<float>(l.rows) * 50.0f + static_cast<float>(l.rows - 1) * 6.0f;
  l.scroll = l.max_height < std::max(l.grid_height, 50.0f);
  // Six tiles and five gaps take 6 * 50 + 5 * 6 = 330; a scrolling grid gets 14 more.
  l.width = l.scroll ? 344.0f : 330.0f;
  return l;
}

HeroTileFace hero_tile_face(std::string_view name, bool has_portrait) {
  HeroTileFace face;
  face.caption = std::string(name);
  if (has_portrait) return face;
  size_t pos = 0;
  for (int i = 0; i < 2 && pos < name.size(); ++i) {
    const char32_t c = next_code_point(name, pos);
    append_utf8(face.initials, c >= U'a' && c <= U'z' ? c - 32 : c);
  }
  return face;
}

TileOutline hero_tile_outline(bool top3, bool selected, bool hovered) {
  // The order is the precedence: a top-three tile keeps its gold outline even when selected.
  if (top3) return {kGold, hovered ? 2.5f : 2.0f};
  if (selected) return {{255, 255, 255}, 2.0f};
  if (hovered) return {{255, 255, 255}, 1.5f};
  return {kDarkRedBorder, 1.0f};
}

void apply_segment_click(uint8_t clicked, uint8_t& current, bool& changed) {
  if (clicked == current) return;
  current = clicked;
  changed = true;
}

std::string format_build_age(uint64_t t, uint64_t now) {
  if (t == 0) return {};
  // A time in the future counts as age 0, since the unsigned difference would wrap to a huge age.
  const uint64_t d = now > t ? now - t : 0;
  if (d < 90) return "just now";
  if (d < 3600) return fmt::format("{}m ago", d / 60);
  // Days are tested ahead of hours, which take what remains: 86399 s gives "23h ago", 90000 s
  // gives "1d ago".
  if (d >= 86400) return fmt::format("{}d ago", d / 86400);
  return fmt::format("{}h ago", d / 3600);
}

}  // namespace vv::ui
