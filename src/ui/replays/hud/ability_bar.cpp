// The HUD's ability bar.
#include "src/ui/replays/hud/ability_bar.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "src/ui/replays/hud/ability_tooltip.h"
#include "src/ui/replays/hud/hud_text.h"

namespace vv::ui::hud {
// Places, fills and paints the HUD's row of four ability slots. hud_ability_bar first asks
// ability_bar_placement for the rectangle, then per slot lets ability_slot_choice join the
// replay's entry with the hero's catalog ability, hands the result to paint_ability_slot, and on
// hover turns the same result into tooltip values. The chosen entry and ability are pointers into
// the entry vector and the catalog hero, so both must stay alive and unchanged until the bar is
// drawn. Nothing is kept between frames.
AbilityBarPlacement ability_bar_placement(const ScreenRect& card, float yb, float lim, bool minimap, const ScreenRect& v) {
  AbilityBarPlacement p;
  const float L = v.min_x, R = v.max_x, B = v.max_y, w = v.width();
  const float cr = card.max_x, cwp = card.width();
  // The right limit is the viewport edge less 8, or lim when a minimap is shown; lim is kept at
  // least 8 inside the left edge.
  const float e2 = minimap ? std::max(L + 8, lim) : R - 8;
  const float free = e2 - (cr + 8);
  if (free >= 112) {
    p.beside = true;
    // A viewport 800 wide gives width 208, gap 8, slot (208 - 16 - 24) / 4 = 42 and height 86. At
    // the least width of 112 the gap is 4 and the slot 21.
    p.width = std::min(free, std::clamp(0.26f * w, 112.0f, 244.0f));
    p.gap = p.width >= 160 ? 8.0f : 4.0f;
    p.slot = std::clamp((p.width - 16 - 3 * p.gap) / 4, 20.0f, 46.0f);
    p.height = std::min(p.slot + 44, 94.0f);
    const float lo = cr + 8 + p.width / 2;
    // Centred in the viewport where possible, but kept right of the card and short of e2. The
    // inner max keeps the clamp's upper bound from falling below its lower one, which std::clamp
    // does not allow.
    p.x = std::clamp((L + R) / 2, lo, std::max(lo, e2 - p.width / 2)) - p.width / 2;
    p.y = std::max(B - 6 - p.height, yb + 4);
    return p;
  }
  const float Wa = std::max(e2 - card.min_x, 76.0f);
  p.width = std::min(Wa, std::max(std::clamp(0.28f * w, 84.0f, 244.0f), std::min(cwp, Wa)));
  p.gap = p.width < 130 ? 3.0f : p.width >= 160 ? 8.0f : 4.0f;
  p.slot = std::clamp((p.width - (p.width >= 120 ? 16.0f : 10.0f) - 3 * p.gap) / 4, 16.0f, 46.0f);
  const float room = std::max(card.min_y - 6 - (yb + 4), 40.0f);
  const float top = room >= 62 ? 24.0f : 16.0f, bottom = room >= 62 ? 20.0f : 14.0f;
  // When the rows do not fit, the slot gives way, down to 14. With room 70 a slot of 46 needs 90,
  // so it shrinks to 70 - 24 - 20 = 26.
  if (top + p.slot + bottom > room) p.slot = std::min(p.slot, std::max(room - top - bottom, 14.0f));
  p.height = std::min({top + p.slot + bottom, 94.0f, room});
  p.x = card.min_x;
  p.y = std::max(yb + 4, card.min_y - 6 - p.height);
  return p;
}

AbilitySlotChoice ability_slot_choice(const std::vector<AbilityDetail>& E, const HeroCatalogEntry* H, int i, float now) {
  const auto has_byte = [&](uint8_t b) { return std::any_of(E.begin(), E.end(), [&](const AbilityDetail& e) { return e.ability_slot == b; }); };
  const bool spaced = std::any_of(E.begin(), E.end(), [](const AbilityDetail& e) { return e.ability_slot >= 4; }) ||
                      (has_byte(2) && !has_byte(1) && !has_byte(3));
  // Bytes {0, 2} count as spaced, so slot 1 looks for byte 2; with {0, 1, 2} slot 1 looks for byte
  // 1.
  const uint8_t expected = static_cast<uint8_t>(spaced ? 2 * i : i);
  AbilitySlotChoice c;
  const auto it = std::find_if(E.begin(), E.end(), [&](const AbilityDetail& e) { return e.ability_slot == expected; });
  if (it != E.end()) c.entry = &*it;
  if (H) {
    if (c.entry) {
      const auto a = std::find_if(H->abilities.begin(), H->abilities.end(), [&](const HeroAbility& h) { return h.id == c.entry->ability_id; });
      if (a != H->abilities.end()) c.ability = &*a;
    }
    // Without a matching entry, or with an id the hero does not list, the position in the hero's
    // list decides, so the slot still gets a name; a shorter list leaves ability null.
    if (!c.ability && static_cast<size_t>(i) < H->abilities.size()) c.ability = &H->abilities[static_cast<size_t>(i)];
  }
  if (c.entry) {
    c.rank = c.entry->rank;
    c.cd = c.entry->cd_remaining_s;
    c.charges = c.entry->charges;
    // Rank-ups later than now are skipped, so moving back in the replay does not light the ring
    // early.
    c.recent = std::any_of(c.entry->rank_up_times_s.begin(), c.entry->rank_up_times_s.end(),
                           [&](float u) { return u <= now && now - u <= 2.5f; });
  }
  c.trained = c.rank != 0;
  // Subtracting as int keeps rank 0 from wrapping round. The tier is not capped here;
  // ability_status and the tooltip values cap it at 3.
  c.tier = static_cast<uint8_t>(std::max(int(c.rank) - 1, 0));
  // Remainders of 0.05 s or less, and values that are not finite, count as ready.
  c.on_cd = c.trained && std::isfinite(c.cd) && c.cd > 0.05f;
  return c;
}

std::string ability_title(const AbilitySlotChoice& c, int i) {
  if (c.ability) return fmt::format("[{}] {}", i + 1, c.ability->name);
  return i < 3 ? fmt::format("Ability [{}]", i + 1) : "Ultimate [4]";
}

std::string ability_status(const AbilitySlotChoice& c) {
  if (!c.trained) return "Locked (Rank 0)";
  if (c.rank == 1) return "Unlocked (Base)";
  return fmt::format("Tier {} / 3 (Rank {})", std::min<int>(c.tier, 3), c.rank);
}

uint32_t invested_points(const std::vector<AbilityDetail>& E) {
  uint32_t ap = 0;
  // Ranks 1, 3, 0 and 2 give 0 + 2 + 0 + 1 = 3 points, against a rank total of 6 in
  // ability_points_text.
  for (const AbilityDetail& e : E) ap += static_cast<uint32_t>(std::max(int(e.rank) - 1, 0));
  return ap;
}

std::string ability_points_text(const std::vector<AbilityDetail>& E) {
  uint32_t ranks = 0;
  for (const AbilityDetail& e : E) ranks += e.rank;
  return fmt::format("Invested Upgrade AP: {}\nTotal Ability Ranks: {}", invested_points(E), ranks);
}

// Layers are painted back to front: disc, icon or text, cooldown shade, ring, then badges and
// pips. The pips end 10.5 below the square, so the bar must leave that much under each slot.
void paint_ability_slot(Painter& p, const ScreenRect& sq, int i, const AbilitySlotChoice& c,
                        const std::optional<platform::TextureHandle>& icon) {
  const float s = sq.width(), r = s / 2;
  const Point2 ctr{(sq.min_x + sq.max_x) / 2, (sq.min_y + sq.max_y) / 2};
  p.circle_filled(ctr, r, c.trained && c.on_cd ? Rgba{18, 20, 26, 235} : c.trained ? Rgba{36, 40, 48, 235} : Rgba{24, 26, 30, 195});
  if (c.entry && c.entry->ability_id != 0) {
    if (icon) {
      const Rgba tint = !c.trained ? Rgba{105, 108, 118, 145} : c.on_cd ? Rgba{115, 120, 130, 180} : kWhite;
      paint_texture(p, *icon, shrink(sq, 0.16f * s), tint);
    } else {
      const std::string text = c.ability ? name_initials(c.ability->name) : i < 3 ? fmt::format("A{}", i + 1) : "ULT";
      paint_text(p, {ctr, kCentre, r < 16 ? 8.5f : 10.5f, c.trained ? kWhite : kMutedText, text});
    }
  } else {
    paint_text(p, {ctr, kCentre, 9.5f, kMutedText, i < 3 ? "\u2014" : "ULT"});
  }
  if (c.on_cd) {
    p.circle_filled(ctr, r - 1, {10, 12, 16, 165});
    paint_text(p, {ctr, kCentre, r < 16 ? 9.5f : 12.0f, kWhite, format_cooldown(c.cd, true), TextFont::Mono});
  }
  // One ring only, by precedence: a recent rank-up wins over a cooldown, and an untrained slot is
  // dimmed.
  if (c.recent) p.circle(ctr, r, {0xFF, 0xD1, 0x47}, 2.2f);
  else if (!c.trained) p.circle(ctr, r, {0x46, 0x4A, 0x54}, 1.1f);
  else if (c.on_cd) p.circle(ctr, r, {0x82, 0x8A, 0x9A}, 1.4f);
  else p.circle(ctr, r, {0xE4, 0xEA, 0xF4}, 1.8f);
  if (c.charges >= 1 && c.trained) {
    const Point2 cc{sq.max_x - 5, sq.min_y + 5};
    p.circle_filled(cc, 6.5f, {0x16, 0x1A, 0x22});
    p.circle(cc, 6.5f, kHudGreen, 1.0f);
    paint_text(p, {cc, kCentre, 8.0f, kWhite, fmt::format("{}", c.charges), TextFont::Mono});
  }
  p.rect_filled({ctr[0] - 6.5f, sq.max_y - 6.5f}, {ctr[0] + 6.5f, sq.max_y + 4.5f}, c.trained ? Rgba{0xE2, 0xE8, 0xF0} : Rgba{0x2E, 0x32, 0x3A}, 2.0f);
  paint_text(p, {{ctr[0], sq.max_y - 1}, kCentre, 8.5f, c.trained ? Rgba{0x18, 0x10, 0x06} : kMutedText, fmt::format("{}", i + 1), TextFont::Mono});
  for (int j = 0; j < 3; ++j) {
    const float x = ctr[0] + 6.0f * (j - 1);
    const Rgba pip = j < c.tier ? kHudGreen : c.trained ? Rgba{0x4C, 0x54, 0x60} : Rgba{0x26, 0x2A, 0x30};
    p.rect_filled({x - 2, sq.max_y + 8.5f}, {x + 2, sq.max_y + 10.5f}, pip, 1.0f);
  }
}

void hud_ability_bar(Painter& painter, const ScreenRect& card, float yb, float lim, bool minimap, const ScreenRect& viewport,
                     const std::vector<AbilityDetail>& E, uint32_t hero_id, const ReplayViewState& view,
                     const ReplayTimeline& timeline, const BuildsCatalog* catalog, const TextureStore& textures) {
  const AbilityBarPlacement pl = ability_bar_placement(card, yb, lim, minimap, viewport);
  const ScreenRect bar{pl.x, pl.y, pl.x + pl.width, pl.y + pl.height};
  ImGui::PushID("hud_ability_bar");
  painter.rect_filled(rect_min(bar), rect_max(bar), {12, 14, 18, 175}, 6.0f);
  painter.rect({bar.min_x + 0.5f, bar.min_y + 0.5f}, {bar.max_x - 0.5f, bar.max_y - 0.5f}, {72, 78, 90, 120}, 6.0f, 1.0f);
  const HeroCatalogEntry* H = catalog_hero(catalog, hero_id);
  const float cx = (bar.min_x + bar.max_x) / 2;
  const float sy = bar.min_y + (pl.height < 60 ? 4.0f : 6.0f);
  for (int i = 0; i < 4; ++i) {
    const float sx = cx - (4 * pl.slot + 3 * pl.gap) / 2 + (pl.slot + pl.gap) * static_cast<float>(i);
    const ScreenRect sq{sx, sy, sx + pl.slot, sy + pl.slot};
    const AbilitySlotChoice c = ability_slot_choice(E, H, i, view.current_time_s);
    const auto icon = c.entry && c.entry->ability_id != 0
                          ? first_texture(textures, {fmt::format("ability_{}", c.entry->ability_id)})
                          : std::nullopt;
    paint_ability_slot(painter, sq, i, c, icon);
    const bool hovered = hover_region(sq, salt_id("hud_ability_slot", i));
    if (hovered) {
      // Filled by position, so the order must follow the members of AbilitySlotValues; the tier is
      // capped here because that struct holds it as 0 to 3.
      AbilitySlotValues v{ability_title(c, i), ability_status(c), c.rank, static_cast<uint8_t>(std::min<int>(c.tier, 3)),
                          c.on_cd, c.cd, c.charges, c.entry, c.ability};
      ImGui::BeginTooltip();
      ability_tooltip(ability_tooltip_content(v, timeline));
      ImGui::EndTooltip();
    }
  }
  const bool small = pl.height < 60;
  const float y = bar.max_y - (small ? 8.0f : 11.0f);
  const float q = std::max(std::min(pl.width - 4, 48.0f), 20.0f) / 2;
  const Point2 dc{cx - 8, y};
  painter.polygon_filled(diamond(dc, small ? 4.5f : 6.0f), {0x14, 0x30, 0x26});
  painter.path(diamond(dc, small ? 4.5f : 6.0f), kHudGreen, 1.5f, true);
  paint_text(painter, {{cx - 8 + (small ? 8.0f : 11.0f), y}, kLeftCentre, small ? 9.5f : 11.0f, kHudGreen,
                       fmt::format("{}", invested_points(E)), TextFont::Mono});
  if (hover_region({cx - q, y - 7, cx + q, y + 7}, ImGui::GetID("hud_ability_points"))) hover_text(ability_points_text(E));
  ImGui::PopID();
}

}  // namespace vv::ui::hud
