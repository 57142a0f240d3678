// The HUD's portrait cards.
#include "src/ui/replays/hud/portrait_card.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "src/ui/components/colors.h"
#include "src/ui/replays/hud/hud_text.h"

namespace vv::ui::hud {
namespace {

// Handles input for one player's card, lays it out and paints it. hud_portrait_panel sets the
// order: click_region reads the pointer, apply_portrait_input writes the outcome to the shared
// ReplayViewState, portrait_layout turns the row and that state into rectangles, texts and
// colours, and paint_portrait draws them. Input comes before layout, so a click shows in the
// border in the same frame. The layout step makes no drawing calls and leaves the view state
// unchanged.
Point2 centre_of(const ScreenRect& r) { return {(r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2}; }

}  // namespace

// Works from the card's left, top and right edges plus ph and lh. card.max_y is not read, so the
// click region matches the drawing only when the card is ph + lh tall. The two sides mirror each
// other: amber cards have the health strip on the left and the ultimate mark on the right, the
// others the reverse. Text sizes and optional marks step down with the width W.
PortraitLayout portrait_layout(const PortraitInput& in, const ReplayViewState& view) {
  PortraitLayout l;
  const float x0 = in.card.min_x, y0 = in.card.min_y, x1 = in.card.max_x;
  const float W = x1 - x0, ph = in.ph, lh = in.lh;
  const SlotRow& row = in.row;
  const float sw = W < 20 ? 2.0f : W < 24 ? 2.5f : 4.0f;
  l.plate = {x0, y0, x1, y0 + ph};
  l.strip = in.amber ? ScreenRect{x0 + 1, y0 + 1, x0 + sw, y0 + ph - 1} : ScreenRect{x1 - sw, y0 + 1, x1 - 1, y0 + ph - 1};
  l.image = in.amber ? ScreenRect{x0 + sw, y0 + 1, x1 - 1, y0 + ph - 1} : ScreenRect{x0 + 1, y0 + 1, x1 - sw, y0 + ph - 1};
  const float S = l.image.max_x - l.image.min_x;
  l.image_tint = row.alive ? kWhite : Rgba{105, 105, 112, 195};
  l.image_fill = row.alive ? Rgba{0x1C, 0x20, 0x28} : Rgba{0x14, 0x14, 0x18};
  if (!in.texture && W >= 14)
    l.initials = HudText{centre_of(l.image), kCentre, W < 20 ? 6.5f : W < 26 ? 8.5f : 11.0f, row.alive ? kPaleText : kMutedText,
                         name_initials(in.hero_name)};
  // Both values must be non-zero, which keeps the division below valid and leaves a row without a
  // maximum out of the critical state. 250 of 1000 is exactly 0.25 and still counts as low.
  const bool both = row.hp != 0 && row.max_hp != 0;
  const bool low = both && static_cast<double>(row.hp) / row.max_hp <= 0.25;
  if (row.alive && (row.hp != 0 || row.max_hp != 0)) {
    // Dividing by the largest of hp, max_hp and 1 keeps the gauge within its strip: 450 of 600
    // fills 0.75, 700 of 600 fills it completely, and a zero max_hp cannot cause a division by
    // zero.
    const float f = std::min(static_cast<float>(row.hp) / std::max<float>({float(row.hp), float(row.max_hp), 1.0f}), 1.0f);
    if (f > 0) {
      const float h = l.strip.max_y - l.strip.min_y;
      // Screen y grows downward, so the gauge is anchored at the strip's bottom and its top edge
      // moves. With a 40-high strip and f = 0.75 it starts 30 above the bottom.
      l.health = ScreenRect{l.strip.min_x, l.strip.max_y - f * h, l.strip.max_x, l.strip.max_y};
      l.health_color = low ? kHudRed : (row.max_hp != 0 && row.hp > row.max_hp) ? Rgba{0x52, 0xE0, 0xA8} : Rgba{0xEB, 0xF0, 0xF8};
    }
  }
  // Dead is tested first, so a dead player gets no critical band. The dead flag is set at any
  // width; only the word needs 22.
  if (!row.alive) {
    l.dead = true;
    if (W >= 22) l.dead_text = HudText{centre_of(l.image), kCentre, W < 32 ? 7.5f : 9.5f, {0xFF, 0x6B, 0x7A}, "DEAD"};
  } else if (low && W >= 22) {
    l.crit_band = ScreenRect{l.image.min_x, y0 + ph - 12, l.image.max_x, y0 + ph - 1};
    l.crit_text = HudText{centre_of(*l.crit_band), kCentre, 7.5f, kWhite, W < 34 ? "CRIT" : "CRITICAL"};
  }
  // The mark's centre lies u inside the image's top corner, away from the health strip. An image
  // 20 wide gives 5.6.
  const float u = std::clamp(0.28f * S, 3.0f, 8.0f);
  l.ult_centre = {in.amber ? l.image.max_x - u : l.image.min_x + u, y0 + 1 + u};
  if (!row.ult_trained) {
    l.ult = UltMark::Untrained;
    l.ult_size = std::clamp(0.14f * S, 2.0f, 3.5f);
  } else if (row.ult_ready) {
    l.ult = UltMark::Ready;
    l.ult_size = std::clamp(0.16f * S, 2.5f, 5.0f);
  } else {
    l.ult = UltMark::Cooldown;
    const bool small = S < 18;
    // The small badge formats this number itself, so it needs its own guard against NaN and
    // negative values; format_cooldown has one for the wide form. A remaining 12.1 reads "13" when
    // small and "13s" otherwise.
    const float cd = std::isfinite(row.ult_cd_remaining_s) ? std::max(row.ult_cd_remaining_s, 0.0f) : 0.0f;
    const std::string text = small ? fmt::format("{:.0f}", std::ceil(cd)) : format_cooldown(row.ult_cd_remaining_s, false);
    const float bh = small ? 9.0f : 12.0f;
    // The badge is at most 26 wide and at least 6, and otherwise fits inside both card and image.
    // W = 20 gives S = 16.5 and a badge of 14.
    const float bw = std::min(std::min(std::max(W - 6, 6.0f), 26.0f), std::max(S - 2, 6.0f));
    const float left = in.amber ? l.image.max_x - bw - 1 : l.image.min_x + 1;
    l.badge = {left, y0 + 2, left + bw, y0 + 2 + bh};
    l.badge_text = {centre_of(l.badge), kCentre, small ? 6.0f : 8.0f, {0xDC, 0xE2, 0xEC}, text, TextFont::Mono};
  }
  l.label = {x0, y0 + ph, x1, y0 + ph + lh};
  l.label_fill = in.amber ? Rgba{0xE5, 0xA3, 0x2E} : Rgba{0x4B, 0x7B, 0xC2};
  l.souls = {centre_of(l.label), kCentre, W < 16 ? 5.8f : W < 20 ? 6.5f : W < 28 ? 8.0f : 9.5f,
             in.amber ? Rgba{0x18, 0x10, 0x06} : kWhite, format_compact_count(row.souls), TextFont::Mono};
  // The first match wins, so the order is the priority. A primary click makes a slot both selected
  // and followed, and gold then hides the white border.
  if (row.slot == view.selected_slot) l.border_width = 2.0f, l.border = kGold;
  else if (row.slot == view.followed_slot) l.border_width = 1.5f, l.border = kWhite;
  else if (in.hovered) l.border_width = 1.4f, l.border = {0xBE, 0xC8, 0xDC};
  else if (in.highlight) l.border_width = 1.1f, l.border = {0x34, 0xD9, 0x7B};
  else l.border_width = 1.0f, l.border = {0x42, 0x48, 0x54};
  // The label needs a gap of at least 12 above the card and is centred in it, 2 lower at the top:
  // bar_top 0 and y0 14 give y = 8.
  if (y0 - in.bar_top >= 12 && W >= 26) {
    const Rgba c = row.slot == view.followed_slot && !view.free_cam ? kGold
                   : in.amber                                       ? Rgba{216, 154, 52, 185}
                                                                    : Rgba{120, 168, 232, 185};
    l.index_label = HudText{{(x0 + x1) / 2, (in.bar_top + 2 + y0) / 2}, kCentre, 8.5f, c,
                            in.amber ? fmt::format("{}", in.index) : fmt::format("S{}", in.index), TextFont::Mono};
  }
  return l;
}

// Draws back to front: the dead veil must follow the portrait it darkens, and the border comes
// after plate and label because it frames both.
void paint_portrait(Painter& p, const PortraitLayout& l, const std::optional<platform::TextureHandle>& texture) {
  p.rect_filled(rect_min(l.plate), rect_max(l.plate), premul(0x0A, 0x0C, 0x0F, 0xD2), 3.0f);
  if (texture) {
    paint_texture(p, *texture, l.image, l.image_tint);
  } else {
    p.rect_filled(rect_min(l.image), rect_max(l.image), l.image_fill, 2.0f);
    if (l.initials) paint_text(p, *l.initials);
  }
  p.rect_filled(rect_min(l.strip), rect_max(l.strip), {0x0E, 0x10, 0x14}, 0.0f);
  if (l.health) p.rect_filled(rect_min(*l.health), rect_max(*l.health), l.health_color, 0.0f);
  if (l.dead) {
    p.rect_filled(rect_min(l.image), rect_max(l.image), {10, 10, 14, 130}, 0.0f);
    if (l.dead_text) paint_text(p, *l.dead_text);
  }
  if (l.crit_band) {
    p.rect_filled(rect_min(*l.crit_band), rect_max(*l.crit_band), kHudRed, 1.0f);
    // Read without a check because portrait_layout sets crit_text whenever it sets crit_band; keep
    // the two paired.
    paint_text(p, *l.crit_text);
  }
  switch (l.ult) {
    case UltMark::Untrained:
      p.circle_filled(l.ult_centre, l.ult_size, {32, 36, 44, 200});
      p.circle(l.ult_centre, l.ult_size, {0x5A, 0x60, 0x6C}, 1.0f);
      break;
    case UltMark::Ready:
      p.polygon_filled(diamond(l.ult_centre, l.ult_size), kWhite);
      p.path(diamond(l.ult_centre, l.ult_size), kGold, 1.0f, true);
      break;
    case UltMark::Cooldown:
      p.rect_filled(rect_min(l.badge), rect_max(l.badge), {12, 14, 18, 225}, 2.0f);
      paint_text(p, l.badge_text);
      break;
  }
  p.rect_filled(rect_min(l.label), rect_max(l.label), l.label_fill, 2.0f);
  paint_text(p, l.souls);
  // Insetting by half the width keeps a stroke centred on the edge within the card: a 2.0 border
  // moves in by 1.
  const float in = l.border_width / 2;
  p.rect({l.plate.min_x + in, l.plate.min_y + in}, {l.label.max_x - in, l.label.max_y - in}, l.border, 3.0f, l.border_width);
  if (l.index_label) paint_text(p, *l.index_label);
}

// While unpinned, the breakdown follows the hover. A secondary click on slot 3 pins it there, the
// same click on slot 5 moves the pin to 5, and another on 5 unpins but leaves breakdown_slot at 5.
void apply_portrait_input(ReplayViewState& view, uint8_t slot, bool hovered, bool primary, bool secondary) {
  if (hovered && !view.breakdown_pinned) view.breakdown_slot = slot;
  if (primary) {
    view.followed_slot = view.selected_slot = slot;
    view.free_cam = false;
  }
  if (secondary) {
    if (!view.breakdown_pinned || !view.breakdown_slot || *view.breakdown_slot != slot) {
      view.breakdown_slot = slot;
      view.breakdown_pinned = true;
    } else {
      view.breakdown_pinned = false;
    }
  }
}

void hud_portrait_panel(Painter& painter, const ScreenRect& card, float bar_top, int index, float ph, float lh,
                        const SlotRow& row, bool amber, ReplayViewState& view, bool highlight,
                        const std::map<uint32_t, HeroAsset>& hero_names, const BuildsCatalog* catalog,
                        const TextureStore& textures) {
  // Keyed by slot rather than by index, so the id stays with the player if the card changes
  // position.
  const RegionResponse r = click_region(card, salt_id("hud_portrait", row.slot));
  apply_portrait_input(view, row.slot, r.hovered, r.primary, r.secondary);
  // Filled by position, so this list must follow the field order of PortraitInput; swapping
  // neighbouring floats or bools would still compile. The hero_vert_ texture is preferred and
  // hero_ is the fallback.
  PortraitInput in{card, bar_top, index, ph, lh, row, amber, r.hovered, highlight,
                   replay_hero_name(row.hero_id, hero_names, catalog),
                   first_texture(textures, {fmt::format("hero_vert_{}", row.hero_id), fmt::format("hero_{}", row.hero_id)})};
  paint_portrait(painter, portrait_layout(in, view), in.texture);
}

}  // namespace vv::ui::hud
