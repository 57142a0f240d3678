/*
 * Paints the hero table in one scroll area, with the header row, hero column and corner cell held
 * in place while the stat cells scroll. draw_info_table builds the rows once, paints the body,
 * then the frozen parts, and applies the clicks they return only after EndChild, so rows and sort
 * order hold still for the whole frame. The body takes its positions from the scrolled cursor, the
 * frozen parts from the visible rectangle minus the scroll offset; the two must agree or headers
 * and cells drift apart. Rows and columns outside the computed spans are skipped.
 */
#include "src/ui/info/info_table.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "src/core/text.h"
#include "src/info/info_values.h"
#include "src/records/asset_records.h"
#include "src/ui/info/info_paint.h"
#include "src/ui/info/stat_columns.h"

namespace vv::ui {

namespace {

using info_paint::kGrid;
constexpr Rgba kHeaderText{22, 18, 14};
constexpr Rgba kHeroNameText{118, 218, 172};
constexpr Rgba kAltNameText{154, 198, 255};
constexpr Rgba kValueText{238, 232, 224};
constexpr Rgba kChangedValueText{88, 228, 138};
constexpr Rgba kScaleText{184, 160, 212};
constexpr Rgba kGainArrow{86, 224, 176};
constexpr Rgba kGainText{150, 198, 182};

// The visible part of the current scroll area.
ImRect visible_rect() { return ImGui::GetCurrentWindow()->InnerClipRect; }

void paint_gain_arrow(ImDrawList* dl, float ax, float mid) {
  const ImU32 c = col(kGainArrow);
  // Screen y grows downwards, so the point at mid - 1.35 is the tip and the other two are the
  // lower ends of the head.
  const ImVec2 pts[3] = {ImVec2(ax - 3, mid + 1.05f), ImVec2(ax, mid - 1.35f), ImVec2(ax + 3, mid + 1.05f)};
  dl->AddPolyline(pts, 3, c, ImDrawFlags_None, 1.5f);
  dl->AddLine(ImVec2(ax, mid - 1.2f), ImVec2(ax, mid + 2.25f), c, 1.3f);
}

void paint_stat_cell(ImDrawList* dl, float left, float right, float top, float row_height, Rgba fill,
                     const InfoValueText& v) {
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, top + row_height), col(fill));
  info_paint::outline_inside(dl, ImVec2(left, top), ImVec2(right, top + row_height), kGrid, 0.75f);
  const float mid = top + row_height * 0.5f;
  // A missing value stops here with at most a muted text, so its cell never shows a scale or gain
  // but still has its fill and grid lines.
  if (v.missing) {
    if (!v.text.empty()) info_paint::text_left_mid(dl, left + 8, mid, 11.8f, kMutedText, v.text);
    return;
  }
  info_paint::text_left_mid(dl, left + 8, mid, 11.8f, v.changed ? kChangedValueText : kValueText, v.text);
  // x is where the next optional part begins: with left 100 and a value 30 wide it is 143, and a
  // scale text 20 wide moves it to 178. It moves only when the scale is drawn, so a gain can take
  // the place of a scale that is absent or does not fit.
  float x = left + 8 + info_paint::text_width(v.text, 11.8f) + 5;
  if (v.scale_text && badge_fits(right, x)) {
    info_paint::plus_badge(dl, ImVec2(x + 4.5f, mid), 4.6f, 2.88f, 1.3f);
    info_paint::text_left_mid(dl, x + 11, mid, 10.0f, kScaleText, *v.scale_text);
    x = x + 11 + info_paint::text_width(*v.scale_text, 10.0f) + 4;
  }
  if (v.gain_text && gain_arrow_fits(right, x)) {
    paint_gain_arrow(dl, x + 4, mid);
    info_paint::text_left_mid(dl, x + 10, mid, 10.0f, kGainText, *v.gain_text);
  }
}

// Screen geometry shared by the painters of the frozen parts. draw_info_table limits hx and hy to
// the visible rectangle, so in a very small area the frozen parts shrink instead of reaching
// outside it.
struct TableFrame {
  float x0, y0, x1, y1;  // visible rectangle
  float ox, oy;          // scroll offset
  float hx, hy;          // right edge of the hero column, bottom of the header row
};

HeaderClicks paint_info_header(const TableFrame& f, const InfoRows& r, const InfoSort& sort) {
  HeaderClicks clicks;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Starts at the hero column's right edge, so headers scrolled to the left disappear there
  // instead of covering the corner cell.
  ImGui::PushClipRect(ImVec2(f.hx, f.y0), ImVec2(f.x1, f.hy), true);
  const InfoSpan span = info_column_span(r.column_offsets, f.x1 - f.x0, f.ox);
  for (size_t j = span.first; j < span.end && j < r.visible_stats.size(); ++j) {
    // j counts the visible columns and indexes the offsets, while s is the stat's index in
    // STAT_COLUMNS; the click and the sort use s.
    const size_t s = r.visible_stats[j];
    // Only the horizontal scroll is subtracted, which keeps the header at the top: an offset of
    // 260 scrolled by 100 begins 160 right of the hero column.
    const float left = f.x0 + kHeroColumnWidth + r.column_offsets[j] - f.ox;
    const float right = left + STAT_COLUMNS[s].width;
    // The hit area is cut to the part in view, so a header half under the corner cell cannot take
    // its clicks. A remainder 2 or less wide or high gets no hit area.
    const ImVec2 imin(std::max(left, f.hx), f.y0), imax(std::min(right, f.x1), f.hy);
    info_paint::Hit hit;
    if (imax.x - imin.x > 2 && imax.y - imin.y > 2) {
      ImGui::PushID("info_col_hdr");
      // The ID comes from the stat's index and not its position, so a header keeps its identity
      // when other columns are hidden.
      hit = info_paint::hit_area(ImGui::GetID(static_cast<int>(s)), imin, imax);
      ImGui::PopID();
    }
    const ImVec2 cmin(left, f.y0), cmax(right, f.y0 + kInfoHeaderHeight);
    dl->AddRectFilled(cmin, cmax, col(stat_header_fill(s, hit.hovered)));
    info_paint::outline_inside(dl, cmin, cmax, kGrid, 1.0f);
    // Shifted 6 to the left of centre to leave room for the sort arrows at the right edge.
    info_paint::text_centred(dl, ImVec2((left + right) * 0.5f - 6, f.y0 + 22), 11.3f, kHeaderText,
                             STAT_COLUMNS[s].label);
    paint_sort_arrows(dl, ImVec2(right - 10, f.y0 + 22), stat_sort_arrows(sort, s), false);
    if (hit.clicked) clicks.stat = s;
  }
  ImGui::PopClipRect();
  return clicks;
}

std::optional<std::string> paint_hero_column(const TableFrame& f, const InfoRows& r,
                                             const std::vector<HeroInfoEntry>& heroes, const TextureStore& textures) {
  // Holds the key of the entry whose toggle was clicked; the caller applies it later, because
  // changing the state here would happen in the middle of painting.
  std::optional<std::string> toggled;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::PushClipRect(ImVec2(f.x0, f.hy), ImVec2(f.hx, f.y1), true);
  const ImVec2 clip_min(f.x0, f.hy), clip_max(f.hx, f.y1);
  const InfoSpan span = info_row_span(r.rows.size(), f.y1 - f.y0, f.oy);
  for (size_t i = span.first; i < span.end; ++i) {
    // Follows the vertical scroll only. When scrolled by one and a half rows, row 2 begins half a
    // row below the header.
    const float top = f.y0 + kInfoHeaderHeight + kInfoRowHeight * static_cast<float>(i) - f.oy;
    const InfoTableRow& row = r.rows[i];
    // Rows refer to heroes by index into the full list, so `heroes` must be the list the rows were
    // built from.
    const HeroInfoEntry& e = heroes[row.entry];
    const float cy = top + kInfoRowHeight * 0.5f;
    const ImVec2 cmin(f.x0, top), cmax(f.hx, top + kInfoRowHeight);
    dl->AddRectFilled(cmin, cmax, col(info_row_fill(e.is_alt, row.ordinal)));
    info_paint::outline_inside(dl, cmin, cmax, kGrid, 0.75f);
    float x = f.x0 + (e.is_alt ? 16.0f : 6.0f);
    if (e.has_alt) {
      const ImVec2 bmin(x, cy - 7), bmax(x + 14, cy + 7);
      // The toggle's hit area is limited to the part below the header and inside the column, so a
      // button scrolled under the header does not react there.
      const ImVec2 vmin(std::max(bmin.x, clip_min.x), std::max(bmin.y, clip_min.y));
      const ImVec2 vmax(std::min(bmax.x, clip_max.x), std::min(bmax.y, clip_max.y));
      info_paint::Hit hit;
      if (vmax.x - vmin.x > 2 && vmax.y - vmin.y > 2) {
        // The entry's key serves as the ID, so the toggle stays tied to its hero when sorting or
        // filtering moves the row.
        hit = info_paint::hit_area(ImGui::GetID(e.key.c_str()), vmin, vmax);
        // "%s" reads up to a terminating zero, so the text has to end in one.
        if (hit.hovered) ImGui::SetTooltip("%s", kAltFireToggleHoverText.data());
      }
      info_paint::text_centred(dl, ImVec2(x + 7, cy), 13.0f, hit.hovered ? kWhite : kHeroNameText,
                               row.expanded ? "\u2212" : "+");
      if (hit.clicked) toggled = e.key;
      // The button's 14 plus a gap of 2; entries without a toggle start their portrait at the
      // indent itself.
      x += 16;
    }
    const ImVec2 pmin(x, cy - 10), pmax(x + 20, cy + 10);
    if (auto it = textures.find(hero_texture_key(e.hero_id)); it != textures.end()) {
      dl->AddImage(texture_id(it->second), pmin, pmax);
    } else {
      // With no texture under the hero's key, a box of the same 20 by 20 size with initials stands
      // in, so the name still starts at x + 25.
      dl->AddRectFilled(pmin, pmax, col(kBackground), 3.0f);
      info_paint::text_centred(dl, ImVec2(x + 10, cy), 8.5f, kMutedText, info_hero_initials(e.name));
    }
    info_paint::text_left_mid(dl, x + 25, cy, 11.8f, e.is_alt ? kAltNameText : kHeroNameText, e.name);
  }
  ImGui::PopClipRect();
  return toggled;
}

bool paint_corner_cell(const TableFrame& f, const InfoSort& sort) {
  // Leaves before PushClipRect, so push and pop stay paired, and reports no click when the cell is
  // 2 or less in either direction.
  if (!(f.hx - f.x0 > 2 && f.hy - f.y0 > 2)) return false;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 min(f.x0, f.y0), max(f.hx, f.hy);
  ImGui::PushClipRect(min, max, true);
  // Tested before the fill because hovering decides the fill colour.
  const info_paint::Hit hit = info_paint::hit_area(ImGui::GetID("##info_hero_header"), min, max);
  dl->AddRectFilled(min, max, col(hit.hovered ? Rgba{80, 76, 72} : Rgba{66, 63, 60}));
  info_paint::outline_inside(dl, min, max, kGrid, 1.0f);
  info_paint::text_centred(dl, ImVec2((f.x0 + f.hx) * 0.5f, f.y0 + 22), 12.0f, kWhite, "Hero");
  paint_sort_arrows(dl, ImVec2(f.hx - 12, f.y0 + 22), name_sort_arrows(sort), true);
  ImGui::PopClipRect();
  return hit.clicked;
}

}  // namespace

void paint_sort_arrows(ImDrawList* painter, ImVec2 at, SortArrows state, bool light) {
  const SortArrowColours c = sort_arrow_colours(state, light);
  const float x = at.x, y = at.y;
  // The tips lie 6.2 above and below the anchor, with a gap of 4 between the triangles. The
  // corners run clockwise on screen, as ImGui's filled shapes need for correct anti-aliasing.
  painter->AddTriangleFilled(ImVec2(x, y - 6.2f), ImVec2(x + 3.4f, y - 2), ImVec2(x - 3.4f, y - 2), col(c.up));
  painter->AddTriangleFilled(ImVec2(x - 3.4f, y + 2), ImVec2(x + 3.4f, y + 2), ImVec2(x, y + 6.2f), col(c.down));
}

void paint_info_table_body(float content_width, float content_height, float hero_column_width, float header_height,
                           const std::vector<InfoTableRow>& rows, float row_height,
                           const std::vector<HeroInfoEntry>& heroes, const std::vector<size_t>& visible_stats,
                           const std::vector<float>& column_offsets, uint32_t boon_level, double bonus_spirit_power) {
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // The cells are only painted, so this Dummy is what gives the area its scrollable size. It moves
  // the cursor, hence the origin is read first.
  ImGui::Dummy(ImVec2(content_width, content_height));
  const ImRect v = visible_rect();
  // Limited to the far corner, so an area smaller than the frozen parts gives an empty clip
  // rectangle and not an inverted one.
  const ImVec2 clip_min(std::min(v.Min.x + hero_column_width, v.Max.x), std::min(v.Min.y + header_height, v.Max.y));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::PushClipRect(clip_min, v.Max, true);
  const float view_w = v.Max.x - v.Min.x, view_h = v.Max.y - v.Min.y;
  // The cursor origin has the scroll already taken off, so the difference gives it back: v.Min.y
  // 50 and o.y -150 mean scrolled by 200.
  const InfoSpan row_span = info_row_span(rows.size(), view_h, v.Min.y - o.y, header_height, row_height);
  const InfoSpan col_span = info_column_span(column_offsets, view_w, v.Min.x - o.x, hero_column_width);
  for (size_t k = row_span.first; k < row_span.end; ++k) {
    const float top = o.y + header_height + row_height * static_cast<float>(k);
    const HeroInfoEntry& e = heroes[rows[k].entry];
    // The same call with the same arguments colours the hero column, so a row's shade runs
    // unbroken across both.
    const Rgba fill = info_row_fill(e.is_alt, rows[k].ordinal);
    for (size_t j = col_span.first; j < col_span.end && j < visible_stats.size(); ++j) {
      const size_t c = visible_stats[j];
      const float left = o.x + hero_column_width + column_offsets[j];
      paint_stat_cell(dl, left, left + STAT_COLUMNS[c].width, top, row_height, fill,
                      info_cell_value(e, c, boon_level, bonus_spirit_power));
    }
  }
  ImGui::PopClipRect();
}

void draw_info_table(InfoState& state, const TextureStore& textures) {
  const InfoRows r = build_info_rows(state);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::BeginChild("##info_table", ImVec2(0, 0), ImGuiChildFlags_None,
                    ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(2);
  // The body goes first so that its Dummy sets the content size and the frozen parts are painted
  // after it.
  paint_info_table_body(r.content_width(), r.content_height(), kHeroColumnWidth, kInfoHeaderHeight, r.rows,
                        kInfoRowHeight, state.heroes, r.visible_stats, r.column_offsets, info_boon_level(state),
                        info_bonus_spirit_power(state));
  const ImRect v = visible_rect();
  TableFrame f{v.Min.x, v.Min.y, v.Max.x, v.Max.y, ImGui::GetScrollX(), ImGui::GetScrollY(), 0, 0};
  f.hx = std::min(f.x0 + kHeroColumnWidth, f.x1);
  f.hy = std::min(f.y0 + kInfoHeaderHeight, f.y1);
  HeaderClicks clicks = paint_info_header(f, r, state.sort);
  const std::optional<std::string> toggled = paint_hero_column(f, r, state.heroes, textures);
  clicks.hero = paint_corner_cell(f, state.sort);
  // All three conditions are needed: a table that is empty because no heroes are loaded, or while
  // the filter yields no query, shows no message.
  if (r.rows.empty() && !state.heroes.empty() && !hero_filter_query(state.hero_filter).empty()) {
    // A filter that matches no hero says so under the header, not an empty table.
    const std::string text = fmt::format("No hero matches \u201c{}\u201d. Clear the filter (\u00d7) to see all {}.",
                                         single_line_name(trim_white_space(state.hero_filter)), state.heroes.size());
    // A null font makes ImGui use the current one, here drawn at size 13.
    ImGui::GetWindowDrawList()->AddText(nullptr, 13.0f, ImVec2(f.x0 + 12, f.hy + 14), col(kMutedText), text.c_str());
  }
  ImGui::EndChild();
  apply_header_click(state.sort, clicks);
  // `toggled` owns a copy of the key, so the state can change without disturbing it.
  if (toggled) apply_alt_fire_toggle(state, *toggled);
}

}  // namespace vv::ui
