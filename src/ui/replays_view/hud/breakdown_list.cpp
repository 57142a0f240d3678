// The damage breakdown list and its rows.
#include "src/ui/replays_view/hud/breakdown_list.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "src/ui/components/colors.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/replays_view/hud/damage_pillars.h"
#include "src/ui/replays_view/hud/hud_text.h"

namespace vv::ui::hud {
namespace {

constexpr Rgba kWhite{255, 255, 255, 255};
const Rgba kCellFill = premul(0x0A, 0x0C, 0x0F, 0xD2);

Rgba with_alpha(Rgba c, uint8_t a) { return {c.r, c.g, c.b, a}; }

}  // namespace

// Computes places, colours and texts without painting, so paint_source_row needs only the result
// and the textures. U is where the share bar's range ends; the 48 points to its right are kept for
// the damage number.
SourceRowLayout source_row_layout(const ScreenRect& r, const DamageSourceRow& e, uint32_t total, uint32_t hero_id,
                                  const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog) {
  SourceRowLayout out;
  out.row = r;
  const float L = r.min_x, T = r.min_y, R = r.max_x, B = r.max_y, M = (T + B) / 2;
  out.color = damage_source_color(e.ability_id, e.damage_type);
  // A total of 0 gives no share instead of a division by zero, and damage above the total is held
  // at 100%.
  const double f = total == 0 ? 0.0 : std::min(static_cast<double>(e.damage) / total, 1.0);
  const float U = std::max(L + 20, R - 48);
  // A tiny share still gets 3 visible points. In a row from 0 to 248, U is 200, so 50 damage of
  // 200 draws a bar from 0 to 50.
  if (f > 0) out.bar = ScreenRect{L, T, L + std::max((U - L) * static_cast<float>(f), 3.0f), B};
  const DamageSourceLabel label = damage_source_label(e.ability_id, e.damage_type, hero_id, items, catalog);
  out.icon = {L + 3, T + 3, L + 19, T + 19};
  out.icon_keys = source_icon_keys(label, e.ability_id);
  out.glyph = {{L + 11, T + 11}, kCentre, 9.0f, kWhite, std::string(damage_kind_glyph(e.damage_type))};
  const std::string meta = fmt::format("x{} \u00b7 {}%", e.hits, round_to_u32(f * 100.0));
  // The width of the hits text is estimated from its length, not measured. "x12 · 25%" has 9
  // characters: 5.2 * 9 + 8 = 54.8.
  const float estimated = std::max(5.2f * static_cast<float>(char_count(meta)) + 8.0f, 46.0f);
  const float N = std::max(U - estimated, L + 36);
  // The name is cut to what fits before N at about 5.5 points a character. In a row 160 wide, U is
  // 112 and N 57.2, which leaves 33.2 points, or 6 characters. At least 4 are allowed even if they
  // don't fit; name_clip then cuts them off.
  const auto chars = static_cast<size_t>(std::clamp(std::floor(std::max(N - (L + 24), 0.0f) / 5.5f), 4.0f, 17.0f));
  out.name = {{L + 24, M}, kLeftCentre, 10.0f, kWhite, clip_with_ellipsis(label.name, chars)};
  out.name_clip = {L + 24, T, N, B};
  out.meta = {{U - 4, M}, kRightCentre, 8.5f, {0xE6, 0xEA, 0xF0}, meta, TextFont::Mono};
  out.damage = {{R - 4, M}, kRightCentre, 10.0f, kWhite, format_thousands(e.damage), TextFont::Mono};
  return out;
}

// Paints back to front: the bar covers the background, and the icon and texts go over the bar. The
// glyph square stands in when none of the icon keys has a texture.
void paint_source_row(Painter& painter, const SourceRowLayout& l, const TextureStore& textures) {
  painter.rect_filled(rect_min(l.row), rect_max(l.row), kCellFill, 3.0f);
  if (l.bar) painter.rect_filled(rect_min(*l.bar), rect_max(*l.bar), with_alpha(l.color, 195), 3.0f);
  if (const auto tex = first_texture(textures, l.icon_keys)) {
    paint_texture(painter, *tex, l.icon, kWhite);
  } else {
    painter.rect_filled(rect_min(l.icon), rect_max(l.icon), with_alpha(l.color, 220), 2.0f);
    paint_text(painter, l.glyph);
  }
  painter.push_clip(rect_min(l.name_clip), rect_max(l.name_clip));
  paint_text(painter, l.name);
  painter.pop_clip();
  paint_text(painter, l.meta);
  paint_text(painter, l.damage);
}

// The cursor is read before the spacer moves it on; the row is then painted over the reserved 22
// points.
void damage_sources_summary(const DamageSourceRow& e, uint32_t total, uint32_t hero_id,
                            const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                            const TextureStore& textures) {
  const float w = std::max(ImGui::GetContentRegionAvail().x, 80.0f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, 22.0f));
  ImGuiPainter painter = window_painter();
  paint_source_row(painter, source_row_layout({p.x, p.y, p.x + w, p.y + 22.0f}, e, total, hero_id, items, catalog),
                   textures);
}

}  // namespace vv::ui::hud
