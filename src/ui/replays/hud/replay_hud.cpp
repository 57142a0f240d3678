// The replay HUD: top bar, dropdown rules, player card, ability bar and damage board.
#include "src/ui/replays/hud/replay_hud.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "src/ui/components/colors.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/replays/hud/ability_bar.h"
#include "src/ui/replays/hud/breakdown_dropdown.h"
#include "src/ui/replays/hud/damage_board.h"
#include "src/ui/replays/hud/hud_text.h"
#include "src/ui/replays/hud/portrait_card.h"
#include "src/ui/replays/viewport_overlay/minimap_layout.h"
#include "src/ui/replays/widgets/replay_widgets.h"
#include "src/ui/replays/model/timeline_model.h"

namespace vv::ui {
namespace hud {
namespace {

// Lays out and draws one frame of the replay's heads-up display. replay_hud is the entry point: it
// samples the timeline at the view's current time, passes the result to layout functions that only
// compute rectangles and texts, then paints from those. Order matters. Portraits are painted
// first, because their rectangles feed the dropdown rules, which may close the breakdown before it
// would be drawn, and the player card's rectangle places the ability bar. ReplayViewState carries
// the open breakdown slot and its pin from one frame to the next.
constexpr Rgba kDead{0xFF, 0x6B, 0x7A};

// Comparisons with NaN are false, so a NaN width would slip past a plain "too small" check;
// replay_hud tests this first.
bool finite_rect(const ScreenRect& r) {
  return std::isfinite(r.min_x) && std::isfinite(r.min_y) && std::isfinite(r.max_x) && std::isfinite(r.max_y);
}
// Adds slack on all four sides, so that hit tests forgive a pointer just outside a rectangle.
ScreenRect grow(const ScreenRect& r, float by) { return {r.min_x - by, r.min_y - by, r.max_x + by, r.max_y + by}; }

}  // namespace

// Leaves the position unset; top_bar_layout fills in `at` once it knows the lead strip's
// rectangle. A narrow centre block (cw under 72) gets smaller text and no arrow.
HudText souls_lead_text(uint32_t amber, uint32_t sapphire, float cw) {
  // Widened to signed 64 bits because the difference of two uint32_t would wrap when sapphire
  // leads. Its magnitude still fits uint32_t, which makes the cast below lossless.
  const int64_t d = int64_t{amber} - int64_t{sapphire};
  HudText t;
  t.anchor = kCentre;
  t.size = cw < 72 ? 7.5f : 9.0f;
  // A lead of 99 either way still reads EVEN; 100 is the first that shows a number.
  if (d >= -99 && d <= 99) {
    t.text = "EVEN";
    t.color = kPaleText;
    return t;
  }
  const std::string n = format_compact_count(static_cast<uint32_t>(d < 0 ? -d : d));
  t.text = cw < 72 ? fmt::format("+{}", n) : fmt::format("+{} \u25b2", n);
  t.color = d > 0 ? Rgba{0xE5, 0xA3, 0x2E} : Rgba{0x4B, 0x7B, 0xC2};
  return t;
}

// Sizes flow from the viewport width: first the centre block, then the cards from what remains,
// then the heights from the card width. Everything after that is positioned from x0, y0 and cx0.
// One card rectangle is returned per row counted in nA and nS, which replay_hud relies on when it
// indexes them by row.
TopBarLayout top_bar_layout(const ScreenRect& r, size_t nA, size_t nS, float match_time_s, uint32_t amber_kills,
                            uint32_t sapphire_kills, uint32_t amber_souls, uint32_t sapphire_souls) {
  TopBarLayout l;
  const float L = r.min_x, T = r.min_y, R = r.max_x, w = r.width();
  // The floor of 120 can exceed a very narrow viewport, which is why x0 below needs its own guard.
  l.W = std::max(w - 12, 120.0f);
  l.narrow = l.W < 360;
  l.gap = l.narrow ? 1.0f : l.W >= 680 ? 3.5f : 2.0f;
  l.pad = l.narrow ? 2.0f : l.W >= 680 ? 8.0f : 4.0f;
  // The centre block takes 14.5% of the width within limits: W = 600 gives 87, W = 330 is raised
  // to 84, and W = 300 to 54.
  l.cw = std::min(std::max(0.145f * l.W, l.W >= 320 ? 84.0f : 54.0f), 146.0f);
  // Sized for six cards a side whatever the real row count, so cards keep their width when rows
  // are absent. Twelve cards leave ten gaps, two pads and a margin of 5 at each end: W = 600 gives
  // (600 - 87 - 8 - 20 - 10) / 12, about 39.6.
  l.card_w = std::min(std::max((l.W - l.cw - 2 * l.pad - 10 * l.gap - 10) / 12, l.narrow ? 8.0f : 14.0f), 44.0f);
  l.ph = std::min(std::max(1.18f * l.card_w, l.card_w < 18 ? 18.0f : 24.0f), 50.0f);
  l.lh = l.card_w < 20 ? 10.0f : l.card_w < 26 ? 12.0f : 15.0f;
  l.clock_h = l.ph < 22 ? 13.0f : 16.0f;
  // n cards have n - 1 gaps between them. The zero case must be split off, since n - 1 on an
  // unsigned 0 would wrap to a huge number.
  const auto strip = [&](size_t n) { return n == 0 ? 0.0f : static_cast<float>(n) * l.card_w + l.gap * static_cast<float>(n - 1); };
  l.strip_a = strip(nA);
  l.strip_s = strip(nS);
  // An empty side also gives up its pad, so the plate closes up around the centre block.
  const float pad_a = l.strip_a > 0 ? l.pad : 0.0f, pad_s = l.strip_s > 0 ? l.pad : 0.0f;
  l.total = std::min(l.W, l.strip_a + pad_a + l.cw + pad_s + l.strip_s + 10);
  l.bar_h = std::min(l.ph + l.lh + l.clock_h + 2 + 6, 86.0f);
  // Centres the plate but keeps 6 px from the left edge. The inner max keeps the upper bound from
  // falling below the lower one, which std::clamp does not allow.
  l.x0 = std::clamp((L + R) / 2 - l.total / 2, L + 6, std::max(R - l.total - 6, L + 6));
  l.y0 = T + 4;
  l.yb = l.y0 + l.bar_h;
  l.cx0 = l.x0 + 5 + l.strip_a + pad_a;
  l.plate = {l.x0, l.y0, l.x0 + l.total, l.y0 + l.bar_h};
  const float cw = l.cw, cx0 = l.cx0, y0 = l.y0;
  l.texts.push_back({{cx0 + cw / 2, y0 + 2 + l.clock_h / 2}, kCentre, cw >= 105 ? 13.0f : cw >= 72 ? 11.0f : 9.5f, kWhite,
                     format_match_clock(match_time_s), TextFont::Mono});
  const bool low = l.ph < 22;
  const float sy = y0 + 2 + l.clock_h + 2;
  // Score boxes take the card height less room for the lead strip, within 22 to 30 px, or 16 to 24
  // when portraits are low. A 50 px portrait with a 15 px label gives 45, cut to 30.
  const float sh = std::min(std::max(low ? 16.0f : 22.0f, l.ph + l.lh - (low ? 14.0f : 20.0f)), low ? 24.0f : 30.0f);
  // Two halves and a 3 px split fill the centre block exactly: cw = 145 gives 71 each.
  const float hw = (cw - 3) / 2;
  l.amber_box = {cx0, sy, cx0 + hw, sy + sh};
  l.sapphire_box = {cx0 + hw + 3, sy, cx0 + 2 * hw + 3, sy + sh};
  const float my = sy + sh / 2;
  const Rgba dark{0x18, 0x10, 0x06};
  const std::string ak = fmt::format("{}", amber_kills), sk = fmt::format("{}", sapphire_kills);
  const std::string as = format_souls_short(amber_souls), ss = format_souls_short(sapphire_souls);
  // With room for one row, the boxes mirror each other: souls sit at the outer edges and kills
  // meet at the middle. Below 100 px each box stacks its kills over its souls instead.
  if (cw >= 100) {
    const float size = cw < 105 ? 10.0f : 11.5f;
    l.texts.push_back({{cx0 + 5, my}, kLeftCentre, size, dark, as});
    l.texts.push_back({{cx0 + hw - 5, my}, kRightCentre, size, dark, ak, TextFont::Mono});
    l.texts.push_back({{l.sapphire_box.min_x + 5, my}, kLeftCentre, size, kWhite, sk, TextFont::Mono});
    l.texts.push_back({{l.sapphire_box.max_x - 5, my}, kRightCentre, size, kWhite, ss});
  } else {
    // Half the distance between the stacked lines, scaled to the box: a 22 px box gives 5.28, a 30
    // px one is held at 6.
    const float o = std::clamp(0.24f * sh, 4.0f, 6.0f);
    const float ks = cw < 72 ? 8.0f : 9.0f, ssz = cw < 72 ? 6.8f : 8.0f;
    for (const auto& [box, kills, souls, c] : {std::tuple{l.amber_box, ak, as, dark}, std::tuple{l.sapphire_box, sk, ss, kWhite}}) {
      const float bx = (box.min_x + box.max_x) / 2;
      l.texts.push_back({{bx, my - o}, kCentre, ks, c, kills, TextFont::Mono});
      l.texts.push_back({{bx, my + o}, kCentre, ssz, c, souls});
    }
  }
  l.lead = {cx0 + 4, sy + sh + 2, cx0 + 4 + std::max(cw - 8, 20.0f), sy + sh + 2 + (low ? 11.0f : 14.0f)};
  HudText lead = souls_lead_text(amber_souls, sapphire_souls, cw);
  lead.at = {(l.lead.min_x + l.lead.max_x) / 2, (l.lead.min_y + l.lead.max_y) / 2};
  l.texts.push_back(lead);
  // Pushes the cards down so that they end 3 px above the plate's bottom. With bar_h = 86 and
  // cards 65 high, the slack is 15, so they run from y0 + 18 to y0 + 83. When there is no slack
  // they start at y0 + 3.
  const float ct = y0 + 3 + std::max(l.bar_h - 6 - (l.ph + l.lh), 0.0f);
  for (size_t i = 0; i < nA; ++i) {
    const float x = l.x0 + 5 + (l.card_w + l.gap) * static_cast<float>(i);
    l.amber_cards.push_back({x, ct, x + l.card_w, ct + l.ph + l.lh});
  }
  for (size_t i = 0; i < nS; ++i) {
    // Starts from the right edge of the centre block, so the amber strip's length matters only
    // through cx0.
    const float x = cx0 + cw + l.pad + (l.card_w + l.gap) * static_cast<float>(i);
    l.sapphire_cards.push_back({x, ct, x + l.card_w, ct + l.ph + l.lh});
  }
  return l;
}

// Keeps 8 px clear of the minimap panel, or of the viewport's edge when the minimap is hidden. The
// player card and the ability bar are both given this limit.
float hud_right_limit(const ScreenRect& r, bool show_minimap, bool expanded) {
  if (!show_minimap) return r.max_x - 8;
  return minimap_layout(r, expanded).panel.min_x - 8;
}

// Looks in the replay's item assets first, then in the builds catalog, and falls back to an "Item
// #id" placeholder, so the caller gets a name and a colour for an unknown item too. Tier and cost
// stay 0 where no source gives them.
ItemInfo item_info(int32_t id, const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog) {
  ItemInfo info;
  const auto uid = static_cast<uint32_t>(id);
  // A negative id skips both lookups, because as an unsigned key it would turn into a large,
  // unrelated number.
  if (const auto it = id >= 0 ? items.find(uid) : items.end(); it != items.end()) {
    info.name = it->second.name;
    info.kind = it->second.item_slot_type ? std::string(normalize_item_slot(*it->second.item_slot_type)) : "other";
    info.tier = it->second.item_tier.value_or(0);
    info.cost = it->second.cost.value_or(0);
  } else if (const ShopItem* s = id >= 0 ? catalog_item(catalog, uid) : nullptr) {
    info.name = s->name;
    info.kind = std::string(normalize_item_slot(item_slot_name(s->slot)));
    info.tier = s->tier;
    info.cost = s->cost;
  } else {
    info.name = fmt::format("Item #{}", id);
    info.kind = "other";
  }
  // Set after the branches, so that the colour follows the normalized kind whichever source
  // supplied it.
  info.color = item_slot_color(info.kind);
  return info;
}

std::string item_hover_text(const ItemInfo& info, const HeldItem& item) {
  // A cost of 0 also means that none was recorded, so the cost part is left out rather than shown
  // as free.
  const std::string cost = info.cost == 0 ? "" : fmt::format(" \u00b7 {} souls", format_thousands(info.cost));
  return fmt::format("{}\nTier {} {}{}\nPurchased @ {}{}", info.name, info.tier, info.kind, cost,
                     format_match_clock(item.match_time_s), item.quickbuy ? " [Quickbuy]" : "");
}

// Anchors the card to the bottom left and derives its contents from its width: texts shorten and
// the item cells shrink as it narrows. A viewport lower than 260 px switches to the small variant
// with tighter rows.
PlayerCardLayout player_card_layout(const ScreenRect& r, float lim, bool show_minimap, const SlotDetail& d,
                                    const std::string& hero_name) {
  PlayerCardLayout l;
  const float L = r.min_x, T = r.min_y, B = r.max_y, w = r.width(), h = r.height();
  l.free_w = show_minimap ? lim - (L + 10) : w - 20;
  const float x = l.free_w < 108 ? L + 4 : L + 10;
  // The card wants 28% of the viewport within 84 to 218 px, but yields to the space before `lim`,
  // down to 48. A width of 600 gives 168 when the space allows; 1000 is held at 218.
  const float cwp = std::min(std::max(lim - x, 48.0f), std::min(std::max(0.28f * w, 84.0f), 218.0f));
  l.item_gap = cwp >= 145 ? 3.0f : 2.0f;
  l.inset = cwp >= 120 ? 7.0f : 5.0f;
  const float inner = cwp - 2 * l.inset;
  // Six cells and five gaps share the inner width: a 168 px card has 154 inside, so (154 - 15) / 6
  // is about 23.2.
  l.cell = std::min(std::max((inner - 5 * l.item_gap) / 6, 10.0f), 30.0f);
  l.small = h < 260;
  const float ch = std::min(l.item_gap + 2 * l.cell + (l.small ? 38.0f : 54.0f) + (l.small ? 8.0f : 16.0f), 146.0f);
  // In a very low viewport the card stays 4 px below the top edge and may run past the bottom
  // instead.
  const float y = std::max(B - 6 - ch, T + 4);
  l.card = {x, y, x + cwp, y + ch};
  l.compact = l.small || cwp < 130;
  const float x0 = x + l.inset, y0 = y + (l.small ? 4.0f : 6.0f);
  const float x1 = x0 + std::max(inner, 20.0f), y1 = y0 + (l.small ? 16.0f : 22.0f);
  l.bar = {x0, y0, x1, y1};
  // A dead player, or one with neither health value known, gets no fill, only the empty track.
  if (d.alive && (d.hp != 0 || d.max_hp != 0)) {
    // Dividing by the larger of the two values, and at least 1, avoids division by zero and keeps
    // the bar from overflowing when health exceeds the maximum. 300 of 1200 fills a quarter.
    const float f = std::min(static_cast<float>(d.hp) / std::max({float(d.hp), float(d.max_hp), 1.0f}), 1.0f);
    if (f > 0) l.fill = ScreenRect{x0, y0, x0 + f * (x1 - x0), y1};
    // Needs both values, so an unknown maximum is not taken for low health. Exactly 25% already
    // counts as low.
    const bool low = d.hp != 0 && d.max_hp != 0 && static_cast<double>(d.hp) / d.max_hp <= 0.25;
    l.fill_color = low ? Rgba{0xDE, 0x2E, 0x38} : Rgba{0x5B, 0x76, 0xC8};
  }
  const float bm = (y0 + y1) / 2;
  // Only a wide card has room for the hero's name beside the health; a narrower one centres the
  // health text alone.
  if (cwp >= 165) {
    l.texts.push_back({{x0 + 6, bm}, kLeftCentre, 10.5f, d.alive ? kWhite : kDead,
                       d.alive ? fmt::format("{} / {}", d.hp, d.max_hp) : "DEAD", TextFont::Mono});
    l.texts.push_back({{x1 - 6, bm}, kRightCentre, 9.5f, kPaleText, clip_with_ellipsis(hero_name, 11)});
  } else {
    l.texts.push_back({{(x0 + x1) / 2, bm}, kCentre, cwp < 120 ? 8.5f : 9.5f, d.alive ? kWhite : kDead,
                       d.alive ? fmt::format("{}/{}", d.hp, d.max_hp) : "DEAD", TextFont::Mono});
  }
  l.level_r = l.compact ? 7.5f : 9.5f;
  const float ly = y1 + (l.small ? 3.0f : 5.0f);
  l.level_centre = {x0 + l.level_r + 1, ly + l.level_r + 0.5f};
  l.texts.push_back({l.level_centre, kCentre, l.compact ? 8.0f : 9.5f, kWhite, fmt::format("{}", d.level), TextFont::Mono});
  l.souls_centre = {l.level_centre[0] + (cwp < 130 ? 13.5f : 18.0f), l.level_centre[1]};
  l.souls_half = l.compact ? 4.0f : 5.0f;
  const float tx = l.souls_centre[0] + (cwp < 130 ? 7.0f : 9.0f);
  if (cwp >= 165) l.texts.push_back({{tx, l.souls_centre[1]}, kLeftCentre, 11.5f, kHudGreen, fmt::format("{} SOULS", format_thousands(d.souls)), TextFont::Mono});
  else if (cwp >= 125) l.texts.push_back({{tx, l.souls_centre[1]}, kLeftCentre, 10.0f, kHudGreen, fmt::format("{} SOULS", format_compact_count(d.souls)), TextFont::Mono});
  else l.texts.push_back({{tx, l.souls_centre[1]}, kLeftCentre, 9.0f, kHudGreen, format_compact_count(d.souls), TextFont::Mono});
  const float gx = x0, gy = ly + (l.small ? 17.0f : 23.0f), pitch = l.cell + l.item_gap;
  // Two rows of six, filled row by row: k = 7 lands in column 1 of the second row.
  // paint_player_card uses the same index for the held items.
  for (int k = 0; k < 12; ++k) {
    const float cx = gx + pitch * static_cast<float>(k % 6), cy = gy + pitch * static_cast<float>(k / 6);
    l.cells[static_cast<size_t>(k)] = {cx, cy, cx + l.cell, cy + l.cell};
  }
  return l;
}

// Decides only whether an open breakdown stays open; nothing here opens one. The checks run from
// strongest to weakest: a slot without a row closes even a pinned dropdown, a pin then yields only
// to Escape, and an unpinned one lives by where the pointer is.
void apply_dropdown_rules(ReplayViewState& view, const std::vector<SlotRow>& rows, const std::vector<CardRegion>& cards,
                          bool escape, std::optional<Point2> p, std::optional<ScreenRect> D, float yb) {
  if (!view.breakdown_slot) return;
  const uint8_t s = *view.breakdown_slot;
  // Slot and pin are cleared together, so that a stale pin cannot carry over to the next slot
  // opened.
  const auto close = [&] {
    view.breakdown_slot.reset();
    view.breakdown_pinned = false;
  };
  if (std::none_of(rows.begin(), rows.end(), [&](const SlotRow& r) { return r.slot == s; })) return close();
  if (view.breakdown_pinned) {
    if (escape) close();
    return;
  }
  if (!p) return close();
  // May find nothing: cards exist only for rows of the two teams, while `rows` can hold others.
  const auto card = std::find_if(cards.begin(), cards.end(), [&](const CardRegion& c) { return c.slot == s; });
  const bool over_card = card != cards.end() && contains(grow(card->rect, 4), *p);
  const bool over_bar = view.hp_bar_hovered_slot && *view.hp_bar_hovered_slot == s;
  if (D) {
    bool bridge = false;
    if (card != cards.end()) {
      const ScreenRect& C = card->rect;
      // The strip between card and dropdown counts as inside, otherwise the dropdown would close
      // while the pointer travels to it. It spans both widths plus 4 px: a card at 100 to 144 and
      // a dropdown at 80 to 300 give 76 to 304.
      bridge = (*p)[1] >= std::min(C.max_y, yb) - 2 && (*p)[1] <= D->min_y + 4 && (*p)[0] >= std::min(C.min_x, D->min_x) - 4 &&
               (*p)[0] <= std::max(C.max_x, D->max_x) + 4;
    }
    if (!(over_card || contains(grow(*D, 6), *p) || bridge || over_bar)) close();
  } else if (!(over_card || over_bar)) {
    close();
  }
}

bool board_shown(const ReplayViewState& view, bool tab_held, const ScreenRect& r) {
  // Note writing takes precedence even over a pinned board.
  if (view.pending_note || view.edit_buffer) return false;
  if (!(view.scoreboard_visible || tab_held || view.scoreboard_pinned)) return false;
  // replay_hud dereferences board_area right after this returns true, so this check must stay part
  // of the gate.
  return board_area(r).has_value();
}

// Paints back to front: plate, health track, fill, outlines, texts, then cells. The layout must
// come from the same SlotDetail, as the texts are already formatted in it while the items are read
// from `d` here.
void paint_player_card(Painter& p, const PlayerCardLayout& l, const SlotDetail& d, const std::map<uint32_t, ItemAsset>& items,
                       const BuildsCatalog* catalog, const TextureStore& textures, bool interactive) {
  p.rect_filled(rect_min(l.card), rect_max(l.card), premul(0x0E, 0x10, 0x14, 0xE4), 6.0f);
  p.rect({l.card.min_x + 0.5f, l.card.min_y + 0.5f}, {l.card.max_x - 0.5f, l.card.max_y - 0.5f}, {0x42, 0x48, 0x54}, 6.0f, 1.0f);
  p.rect_filled(rect_min(l.bar), rect_max(l.bar), cell_fill(), 4.0f);
  if (l.fill) p.rect_filled(rect_min(*l.fill), rect_max(*l.fill), l.fill_color, 4.0f);
  p.rect({l.bar.min_x + 0.5f, l.bar.min_y + 0.5f}, {l.bar.max_x - 0.5f, l.bar.max_y - 0.5f}, {0x4C, 0x56, 0x6C}, 4.0f, 1.0f);
  p.circle_filled(l.level_centre, l.level_r, {0x18, 0x36, 0x30});
  p.circle(l.level_centre, l.level_r, kHudGreen, 1.3f);
  p.polygon_filled(diamond(l.souls_centre, l.souls_half), kHudGreen);
  for (const HudText& t : l.texts) paint_text(p, t);
  const size_t owned = d.items.size();
  for (size_t k = 0; k < 12; ++k) {
    const ScreenRect& c = l.cells[k];
    p.rect_filled(rect_min(c), rect_max(c), cell_fill(), 4.0f);
    if (k < owned) {
      const HeldItem& item = d.items[k];
      const auto id = static_cast<int32_t>(item.item_id);
      const ItemInfo info = item_info(id, items, catalog);
      // An item without a loaded texture shows the initials of its name, so the cell still tells
      // something.
      if (const auto tex = first_texture(textures, {fmt::format("item_{}", id)})) {
        paint_texture(p, *tex, shrink(c, 1.5f), kWhite);
      } else {
        paint_text(p, {{(c.min_x + c.max_x) / 2, (c.min_y + c.max_y) / 2}, kCentre, l.cell < 22 ? 7.5f : 9.0f, kPaleText,
                       name_initials(info.name)});
      }
      // The inset is half the stroke's width, which keeps a stroke centred on its path within the
      // cell.
      p.rect({c.min_x + 0.65f, c.min_y + 0.65f}, {c.max_x - 0.65f, c.max_y - 0.65f}, info.color, 4.0f, 1.3f);
      // Smaller cells would be covered by the 8 px badge, and tier 0 means there is none to show.
      if (l.cell >= 20 && info.tier != 0) {
        const ScreenRect b{c.max_x - 9, c.max_y - 9, c.max_x - 1, c.max_y - 1};
        p.rect_filled(rect_min(b), rect_max(b), premul(0x0E, 0x10, 0x14, 0xE4), 2.0f);
        paint_text(p, {{(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2}, kCentre, 7.5f, info.color, fmt::format("{}", info.tier),
                       TextFont::Mono});
      }
      // The cell index salts the id, so two copies of one item still have separate hover regions.
      // `interactive` is tested first, so a passive card registers none.
      if (interactive && hover_region(c, salt_id("hud_item_slot", static_cast<int>(k)))) hover_text(item_hover_text(info, item));
    } else {
      // The last four empty cells get a brighter outline and, from 18 px up, a small glyph of an
      // outlined box on a filled one.
      p.rect({c.min_x + 0.5f, c.min_y + 0.5f}, {c.max_x - 0.5f, c.max_y - 0.5f}, k < 8 ? Rgba{0x2C, 0x30, 0x38} : Rgba{0x38, 0x3E, 0x4A},
             4.0f, 1.0f);
      if (k >= 8 && l.cell >= 18) {
        const float mx = (c.min_x + c.max_x) / 2, my = (c.min_y + c.max_y) / 2;
        p.rect({mx - 3, my - 2.5f - 2.5f}, {mx + 3, my - 2.5f + 2.5f}, {0x5C, 0x62, 0x70}, 2.0f, 1.0f);
        p.rect_filled({mx - 4, my + 2.5f - 3}, {mx + 4, my + 2.5f + 3}, {0x5C, 0x62, 0x70}, 1.0f);
      }
    }
  }
  // Items past the twelfth have no cell; a count over the last one stands for them, so 15 items
  // show "+3". The max calls keep the badge inside cells narrower than its 16 px.
  if (owned >= 13) {
    const ScreenRect& c = l.cells[11];
    const ScreenRect b{std::max(c.min_x, c.max_x - 16), std::max(c.min_y, c.max_y - 12), c.max_x, c.max_y};
    p.rect_filled(rect_min(b), rect_max(b), {18, 22, 28, 235}, 3.0f);
    p.rect({b.min_x + 0.5f, b.min_y + 0.5f}, {b.max_x - 0.5f, b.max_y - 0.5f}, kGold, 3.0f, 1.0f);
    paint_text(p, {{(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2}, kCentre, 8.0f, kGold, fmt::format("+{}", owned - 12),
                   TextFont::Mono});
  }
}

}  // namespace hud

// Must run within an ImGui frame, since it reads keys and the pointer. It can change `view`, for
// one by closing the breakdown.
std::vector<ScreenRect> replay_hud(Painter& painter, const ScreenRect& r, ReplayViewState& view,
                                   const ReplayTimeline& timeline, const std::map<uint32_t, HeroAsset>& heroes,
                                   const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                                   const TextureStore& textures) {
  using namespace hud;
  std::vector<ScreenRect> areas;
  // Returns before the clip is pushed, so push and pop stay paired, and the caller gets no panel
  // areas.
  if (!finite_rect(r) || r.width() < 32 || r.height() < 32) return areas;
  const SlotRows rows = slot_rows_at(timeline, view.current_time_s, view.minimap.box);
  std::vector<SlotRow> amber, sapphire;
  for (const SlotRow& row : rows.rows) {
    // Team 2 is amber and team 3 sapphire. Other rows get no card but remain in rows.rows, which
    // the dropdown is given.
    if (row.team == 2) amber.push_back(row);
    else if (row.team == 3) sapphire.push_back(row);
  }
  painter.push_clip(rect_min(r), rect_max(r));

  // Top bar.
  const float clock = match_clock_at(timeline, view.current_time_s);
  const TopBarLayout bar = top_bar_layout(r, amber.size(), sapphire.size(), clock, rows.amber_score,
                                          rows.sapphire_score, rows.amber_souls, rows.sapphire_souls);
  painter.rect_filled(rect_min(bar.plate), rect_max(bar.plate), {12, 14, 18, 175}, 6.0f);
  painter.rect({bar.plate.min_x + 0.5f, bar.plate.min_y + 0.5f}, {bar.plate.max_x - 0.5f, bar.plate.max_y - 0.5f},
               {72, 78, 90, 120}, 6.0f, 1.0f);
  painter.rect_filled(rect_min(bar.amber_box), rect_max(bar.amber_box), {0xD8, 0x9A, 0x34}, 3.0f);
  painter.rect_filled(rect_min(bar.sapphire_box), rect_max(bar.sapphire_box), {0x4B, 0x77, 0xB5}, 3.0f);
  painter.rect_filled(rect_min(bar.lead), rect_max(bar.lead), {16, 18, 24, 215}, 2.0f);
  for (const HudText& t : bar.texts) paint_text(painter, t);
  std::optional<uint8_t> local;
  // The first player marked local wins; without one, no portrait is flagged as local.
  for (const ReplayPlayer& p : timeline.players)
    if (p.is_local_player) {
      local = p.slot;
      break;
    }
  std::vector<CardRegion> cards;
  for (size_t i = 0; i < amber.size(); ++i) {
    hud_portrait_panel(painter, bar.amber_cards[i], bar.y0, static_cast<int>(i + 1), bar.ph, bar.lh, amber[i], true, view,
                       local && *local == amber[i].slot, heroes, catalog, textures);
    // Records where each portrait was put, for the dropdown rules and the dropdown's own placement
    // below.
    cards.push_back({amber[i].slot, bar.amber_cards[i]});
  }
  for (size_t i = 0; i < sapphire.size(); ++i) {
    hud_portrait_panel(painter, bar.sapphire_cards[i], bar.y0, static_cast<int>(i + 1), bar.ph, bar.lh, sapphire[i], false,
                       view, local && *local == sapphire[i].slot, heroes, catalog, textures);
    cards.push_back({sapphire[i].slot, bar.sapphire_cards[i]});
  }

  // Dropdown.
  const ImGuiIO& io = ImGui::GetIO();
  // With repeat off, holding Escape counts as one press.
  const bool escape = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
  // ImGui reports an invalid position when there is no mouse; that becomes "no pointer", which
  // closes an unpinned dropdown.
  const std::optional<Point2> pointer =
      ImGui::IsMousePosValid(&io.MousePos) ? std::optional<Point2>(Point2{io.MousePos.x, io.MousePos.y}) : std::nullopt;
  // Runs before the dropdown is drawn, so the stored area comes from an earlier draw, and a
  // breakdown closed here is not painted this frame.
  apply_dropdown_rules(view, rows.rows, cards, escape, pointer, stored_dropdown_area(), bar.yb);
  if (view.breakdown_slot && !cards.empty()) {
    const uint8_t s = *view.breakdown_slot;
    const auto card = std::find_if(cards.begin(), cards.end(), [&](const CardRegion& c) { return c.slot == s; });
    if (card != cards.end())
      damage_breakdown_dropdown(r, bar.yb, card->rect.min_x, card->rect.max_x, s, view, timeline, rows.rows, heroes, items,
                                catalog, textures);
  }

  // Player card and ability bar.
  const float lim = hud_right_limit(r, view.show_minimap, view.minimap_expanded);
  const SlotDetail detail = slot_detail_at(timeline, view.selected_slot, view.current_time_s);
  const std::string hero_name = replay_hero_name(detail.hero_id, heroes, catalog);
  const PlayerCardLayout card = player_card_layout(r, lim, view.show_minimap, detail, hero_name);
  paint_player_card(painter, card, detail, items, catalog, textures, true);
  hud_ability_bar(painter, card.card, bar.yb, lim, view.show_minimap, r, detail.abilities, detail.hero_id, view, timeline,
                  catalog, textures);
  painter.pop_clip();
  // Takes the same card, limit and viewport as the draw call above; change both together, or the
  // reported area may no longer match the bar.
  const AbilityBarPlacement abilities = ability_bar_placement(card.card, bar.yb, lim, view.show_minimap, r);
  // The dropdown and the damage board are not among the reported areas.
  areas = {bar.plate, card.card,
           {abilities.x, abilities.y, abilities.x + abilities.width, abilities.y + abilities.height}};

  // Damage board.
  const bool tab_held = read_key_frame().tab_held;
  // Comes after pop_clip, so the board is not bound by the clip pushed here. Tab is consumed only
  // when the board really shows; otherwise the key stays available to others.
  if (board_shown(view, tab_held, r)) {
    consume_key_press(ImGuiKey_Tab);
    damage_board(*board_area(r), view, timeline, clock, amber, sapphire, heroes, items, catalog, textures);
  }
  return areas;
}

}  // namespace vv::ui
