/*
 * Paints the boons table, a fixed two-level header above a scrolling list of rows, and turns a
 * click on a row into the new boon_level. Column widths are worked out once per draw and shared by
 * header and rows, which keeps their edges in line. For each visible row, boon_row_cells decides
 * what is shown and boon_row_fill the background, then paint_cells draws on top. Shapes go
 * straight to the draw list, so ImGui::Dummy calls reserve the room they take.
 */
#include "src/ui/info/boons_table.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "src/ui/components/widgets.h"
#include "src/ui/info/info_layout.h"
#include "src/ui/info/info_paint.h"

namespace vv::ui {

namespace {

constexpr Rgba kGroupFill{76, 72, 68};
constexpr Rgba kTitleFill{60, 56, 52};
using info_paint::kGrid;
constexpr Rgba kSoulGreen{104, 216, 168};
constexpr Rgba kSoulFill{24, 62, 52};
constexpr Rgba kCountText{238, 232, 224};
constexpr Rgba kCheckGreen{46, 204, 135};
constexpr float kNumberSize = 11.5f;

void paint_soul_icon(ImDrawList* dl, float sx, float cy) {
  const ImU32 green = col(kSoulGreen);
  dl->AddCircleFilled(ImVec2(sx, cy), 5.2f, col(kSoulFill));
  dl->AddCircle(ImVec2(sx, cy), 5.2f, green, 0, 1.1f);
  // The strokes follow the radius of 5.2: the upright reaches 0.7 of it (3.64) each way and the
  // crossbars 0.42 of it (2.184). Change them together.
  dl->AddLine(ImVec2(sx, cy - 3.64f), ImVec2(sx, cy + 3.64f), green, 1.2f);
  for (float dy : {-1.3f, 1.3f}) dl->AddLine(ImVec2(sx - 2.184f, cy + dy), ImVec2(sx + 2.184f, cy + dy), green, 1.1f);
}

void paint_check_mark(ImDrawList* dl, float cx, float cy) {
  const ImVec2 pts[3] = {ImVec2(cx - 4.5f, cy + 0.2f), ImVec2(cx - 1.0f, cy + 3.8f), ImVec2(cx + 4.8f, cy - 3.6f)};
  dl->AddPolyline(pts, 3, col(kCheckGreen), ImDrawFlags_None, 2.0f);
}

void paint_header(ImDrawList* dl, ImVec2 o, const BoonColumnWidths& w) {
  float group_w[2] = {0, 0};
  // Columns 0 to 3 add up to the first group's width and 4 to 7 to the second's.
  for (size_t i = 0; i < 8; ++i) group_w[i / 4] += w.widths[i];
  float x = o.x;
  for (int g = 0; g < 2; ++g) {
    const ImVec2 min(x, o.y), max(x + group_w[g], o.y + 26);
    dl->AddRectFilled(min, max, col(kGroupFill));
    info_paint::outline_inside(dl, min, max, kGrid, 1.0f);
    info_paint::text_centred(dl, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), 12.0f, kWhite,
                             g == 0 ? "Individual" : "Accumulative");
    x += group_w[g];
  }
  x = o.x;
  for (size_t i = 0; i < 8; ++i) {
    // The titles start where the group band ends, so this 26 must match the one above;
    // kBoonHeaderHeight covers both bands.
    const ImVec2 min(x, o.y + 26), max(x + w.widths[i], o.y + kBoonHeaderHeight);
    dl->AddRectFilled(min, max, col(kTitleFill));
    info_paint::outline_inside(dl, min, max, kGrid, 1.0f);
    info_paint::text_centred(dl, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), 10.5f, kWhite,
                             boon_column_title(i));
    x += w.widths[i];
  }
}

void paint_cells(ImDrawList* dl, float left, float top, const BoonColumnWidths& w, const BoonRowCells& c) {
  const float mid = top + kBoonRowHeight * 0.5f;
  float x = left;
  for (size_t i = 0; i < 8; ++i) {
    const float cl = x, cr = x + w.widths[i];
    // Stepping x before the switch lets each case simply break; cl and cr keep this cell's edges.
    x = cr;
    info_paint::outline_inside(dl, ImVec2(cl, top), ImVec2(cr, top + kBoonRowHeight), kGrid, 0.75f);
    const float cx = (cl + cr) * 0.5f;
    switch (i) {
      case 0:
        // A row without a delta leaves the cell blank, icon included, whereas the total in column
        // 4 is drawn even when it is 0.
        if (c.souls_delta) {
          paint_soul_icon(dl, cl + 12, mid);
          info_paint::text_left_mid(dl, cl + 21, mid, kNumberSize, kSoulGreen, std::to_string(*c.souls_delta));
        }
        break;
      case 1:
      case 2:
      case 3:
        if (c.checks[i - 1]) paint_check_mark(dl, cx, mid);
        break;
      case 4:
        paint_soul_icon(dl, cl + 11, mid);
        info_paint::text_left_mid(dl, cl + 20, mid, kNumberSize, kSoulGreen, std::to_string(c.souls_total));
        break;
      default:
        // Columns 5, 6 and 7 read totals 0, 1 and 2; an absent one leaves the cell empty.
        if (const auto& n = c.totals[i - 5])
          info_paint::text_centred(dl, ImVec2(cx, mid), kNumberSize, kCountText, std::to_string(*n));
        break;
    }
  }
}

}  // namespace

BoonRowCells boon_row_cells(const BoonLevelRow& row) {
  BoonRowCells c;
  if (row.souls_delta != 0) c.souls_delta = row.souls_delta;
  c.checks = {row.grants_boon, row.unlocks_ability, row.grants_ability_point};
  c.souls_total = row.souls_total;
  const uint32_t totals[3] = {row.boons_total, row.unlocks_total, row.points_total};
  // Zeros become absent values: totals of 3, 0 and 1 show as 3, a blank and 1.
  for (size_t i = 0; i < 3; ++i)
    if (totals[i] != 0) c.totals[i] = totals[i];
  return c;
}

std::string_view boon_column_title(size_t column) {
  static constexpr std::string_view kTitles[4] = {"Souls", "Boons", "Ability\nUnlock", "Ability\nPoints"};
  // Both groups share four titles, so columns 1 and 5 are each "Boons".
  return kTitles[column % 4];
}

Rgba boon_row_fill(const BoonLevelRow& row, int32_t boon_level, bool hovered, size_t index) {
  // The chosen level wins over hover, and hover over the striping. Both sides are widened to 64
  // bits because in 32 unsigned bits a level of -1 would equal a total of 4294967295.
  if (int64_t{row.boons_total} == int64_t{boon_level}) return kBoonHighlight;
  if (hovered) return {60, 54, 47};
  return index % 2 == 1 ? Rgba{45, 40, 35} : Rgba{38, 33, 29};
}

void draw_boons_table(InfoState& state, float panel_width) {
  {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float h1 = text_extent("BOONS", 13.5f).y, h2 = text_extent("C", 11.0f).y;
    const float row_h = std::max(h1, h2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Each text is lowered by half of what it lacks to the row's height: at heights of 16 and 12
    // the second starts 2 lower.
    info_paint::text(dl, ImVec2(start.x, start.y + (row_h - h1) * 0.5f), 13.5f, kWhite, "BOONS");
    const float x2 = start.x + info_paint::text_width("BOONS", 13.5f) + ImGui::GetStyle().ItemSpacing.x;
    info_paint::text(dl, ImVec2(x2, start.y + (row_h - h2) * 0.5f), 11.0f, kMutedText,
                     "Click any row to set Boons level");
    ImGui::Dummy(ImVec2(panel_width, row_h));
  }
  space(6);
  const BoonColumnWidths w = boon_column_widths(panel_width);
  const ImVec2 header = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w.total, kBoonHeaderHeight));
  paint_header(ImGui::GetWindowDrawList(), header, w);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::BeginChild("##boon_rows", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  // BeginChild has taken up both style values by now; popping them here keeps them from the
  // child's contents.
  ImGui::PopStyleVar(2);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const size_t n = state.boon_levels.size();
  // Reserves the height of all rows, which gives the child its scroll range although rows out of
  // sight are skipped below.
  ImGui::Dummy(ImVec2(w.total, kBoonRowHeight * static_cast<float>(n)));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 clip_min = dl->GetClipRectMin(), clip_max = dl->GetClipRectMax();
  // A click is held back until the loop is done, so the rows of one frame are coloured by the same
  // level.
  std::optional<int32_t> picked;
  for (size_t i = 0; i < n; ++i) {
    const float top = o.y + kBoonRowHeight * static_cast<float>(i);
    if (top + kBoonRowHeight < clip_min.y || top > clip_max.y) continue;
    const BoonLevelRow& row = state.boon_levels[i];
    ImGui::PushID("boon_row");
    // The id comes from the row's index, not its place on screen, so it stays the same while the
    // list scrolls.
    const ImGuiID id = ImGui::GetID(static_cast<int>(i));
    ImGui::PopID();
    // The hit area is cut to the visible part, so a row half scrolled away takes no clicks over
    // the header.
    const ImVec2 vis_min(std::max(o.x, clip_min.x), std::max(top, clip_min.y));
    const ImVec2 vis_max(std::min(o.x + w.total, clip_max.x), std::min(top + kBoonRowHeight, clip_max.y));
    const info_paint::Hit hit = info_paint::hit_area(id, vis_min, vis_max);
    // boon_level is signed, so a total of 3000000000 is held to 2147483647 instead of turning
    // negative.
    if (hit.clicked) picked = static_cast<int32_t>(std::min<uint32_t>(row.boons_total, INT32_MAX));
    dl->AddRectFilled(ImVec2(o.x, top), ImVec2(o.x + w.total, top + kBoonRowHeight),
                      col(boon_row_fill(row, state.boon_level, hit.hovered, i)));
    paint_cells(dl, o.x, top, w, boon_row_cells(row));
  }
  ImGui::EndChild();
  if (picked) state.boon_level = *picked;
}

}  // namespace vv::ui
