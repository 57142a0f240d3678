// The progression chart.
#include "src/ui/replays/hud/progression_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "src/ui/components/colors.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/hud/hud_text.h"

namespace vv::ui::hud {
namespace {

// Charts one running total over match time, with buttons that choose the total. progression_chart
// draws the buttons, stores a click in view.progression_series, reserves the chart's rectangle and
// hands chart_layout's result to paint_chart. The layout only computes geometry and texts, and the
// painting makes the draw calls. An entry's position in this table is its series number and must
// agree with the cases in series_value; both treat numbers from 5 up as 0.
constexpr std::array<ProgressionSeries, 5> kSeries{{
    {"Hero Dmg", {0xE5, 0xA3, 0x2E}},
    {"Souls", {0x52, 0xE0, 0xA8}},
    {"Taken", {0xFF, 0x6B, 0x7A}},
    {"Heal", {0x34, 0xD9, 0x7B}},
    {"Obj", {0xA0, 0xC6, 0xFF}},
}};

}  // namespace

const ProgressionSeries& progression_series_info(uint8_t series) { return kSeries[series < 5 ? series : 0]; }

uint32_t series_value(const DamageSeriesPoint& p, uint8_t series) {
  switch (series < 5 ? series : 0) {
    case 1: return p.values.souls;
    case 2: return p.values.damage_taken;
    case 3: return p.values.healing_done;
    case 4: return p.values.objective_damage;
    default: return p.values.hero_damage;
  }
}

// Zero points give a message and one point gives a centred dot, each with an early return, so the
// scaling below can rely on at least two points and on n - 1 being non-zero.
ChartLayout chart_layout(const ScreenRect& r, const std::vector<DamageSeriesPoint>& points, uint8_t series) {
  ChartLayout out;
  out.frame = r;
  const float L = r.min_x, T = r.min_y, R = r.max_x, B = r.max_y;
  const float top = T + 12, bottom = B - 12, left = L + 6, right = R - 6;
  // The margins need a rectangle wider than 12 and taller than 24. Otherwise plot stays false and
  // paint_chart stops after the frame.
  if (!(right > left && bottom > top)) return out;
  out.plot = true;
  const float mid = (top + bottom) / 2, w = right - left;
  out.color = progression_series_info(series).color;
  out.midline = std::array<Point2, 2>{Point2{left, mid}, Point2{right, mid}};
  if (points.empty()) {
    out.texts.push_back({{(L + R) / 2, (T + B) / 2}, kCentre, 9.5f, kMutedText, "Collecting progression samples\u2026"});
    return out;
  }
  if (points.size() == 1) {
    out.dot = Point2{(left + right) / 2, mid};
    out.dot_radius = 3.0f;
    out.texts.push_back({{L + 8, top}, kLeftTop, 8.5f, {0xF4, 0xD6, 0xDA},
                         fmt::format("{} @ {}", format_thousands(series_value(points[0], series)),
                                     format_match_clock(points[0].match_time_s)),
                         TextFont::Mono});
    return out;
  }
  const size_t n = points.size();
  float tmin = std::numeric_limits<float>::infinity(), tmax = -std::numeric_limits<float>::infinity();
  size_t finite = 0;
  // Starting at 1 avoids a division by zero when every value is 0; the line then lies on the
  // bottom edge.
  uint32_t peak = 1;
  for (const DamageSeriesPoint& p : points) {
    if (std::isfinite(p.match_time_s)) {
      tmin = std::min(tmin, p.match_time_s);
      tmax = std::max(tmax, p.match_time_s);
      ++finite;
    }
    // Points without a finite time still count towards the peak, though not towards the time
    // range.
    peak = std::max(peak, series_value(p, series));
  }
  // Without a finite time the range still holds its starting infinities. tmin is reset first
  // because tmax copies it, and both clock labels then read "0:00".
  if (finite == 0) tmin = 0;
  if (!std::isfinite(tmax)) tmax = tmin;
  const float span = tmax - tmin;
  // Points are placed by time only when at least two times are finite and they span more than
  // 0.001 s. Otherwise they are spaced evenly by index.
  const bool by_time = finite >= 2 && std::isfinite(span) && span > 0.001f;
  for (size_t i = 0; i < n; ++i) {
    const DamageSeriesPoint& p = points[i];
    float x;
    if (by_time) {
      if (!std::isfinite(p.match_time_s)) continue;
      // With times from 100 to 300, a point at 150 lands a quarter of the way across.
      x = left + std::clamp((p.match_time_s - tmin) / span, 0.0f, 1.0f) * w;
    } else {
      x = left + std::min(static_cast<float>(i) / static_cast<float>(n - 1), 1.0f) * w;
    }
    // Values scale from zero to the peak, not from the smallest value. With a peak of 4000, a
    // value of 1000 sits a quarter of the way up, subtracted from bottom because y grows downward.
    const float y = bottom - std::min(static_cast<float>(static_cast<double>(series_value(p, series)) / peak), 1.0f) *
                                 (bottom - top);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    out.line.push_back({x, y});
  }
  if (out.line.size() >= 2) {
    for (size_t i = 0; i + 1 < out.line.size(); ++i) {
      const Point2 a = out.line[i], b = out.line[i + 1];
      // Each segment gets its own piece down to the bottom edge. Such a trapezoid is convex, while
      // the whole area under a rising and falling line need not be.
      out.fills.push_back({a, b, Point2{b[0], bottom}, Point2{a[0], bottom}});
    }
    out.dot = out.line.back();
    out.dot_radius = 2.8f;
  }
  // Must run before the next statement, which may clear the line this position is taken from.
  if (!out.line.empty()) out.now_line = std::array<Point2, 2>{Point2{out.line.back()[0], top}, Point2{out.line.back()[0], bottom}};
  if (out.line.size() < 2) out.line.clear();
  out.texts.push_back({{L + 5, T + 2}, kLeftTop, 8.0f, kMutedText, fmt::format("Peak {}", format_thousands(peak)), TextFont::Mono});
  // Shows the last sample's value even when that sample was left out of the line for lack of a
  // finite time.
  out.texts.push_back({{R - 5, T + 2}, kRightTop, 8.5f, out.color, format_thousands(series_value(points.back(), series)),
                       TextFont::Mono});
  out.texts.push_back({{L + 5, B - 2}, kLeftBottom, 8.0f, kMutedText, format_match_clock(tmin), TextFont::Mono});
  out.texts.push_back({{R - 5, B - 2}, kRightBottom, 8.0f, kMutedText, format_match_clock(tmax), TextFont::Mono});
  return out;
}

// Draws from back to front, so the line and its end dot stay visible over the faint fills and the
// texts end up on top.
void paint_chart(Painter& painter, const ChartLayout& l) {
  painter.rect_filled(rect_min(l.frame), rect_max(l.frame), premul(0x0A, 0x0C, 0x0F, 0xD2), 4.0f);
  painter.rect(rect_min(l.frame), rect_max(l.frame), {0x30, 0x34, 0x3E}, 4.0f, 1.0f);
  if (!l.plot) return;
  if (l.midline) painter.line((*l.midline)[0], (*l.midline)[1], {0x50, 0x56, 0x64, 70}, 1.0f);
  for (const auto& q : l.fills) painter.polygon_filled({q.begin(), q.end()}, with_alpha(l.color, 36));
  if (l.line.size() >= 2) painter.path(l.line, l.color, 1.8f, false);
  if (l.dot) painter.circle_filled(*l.dot, l.dot_radius, l.color);
  if (l.now_line) painter.line((*l.now_line)[0], (*l.now_line)[1], {255, 255, 255, 90}, 1.0f);
  for (const HudText& t : l.texts) paint_text(painter, t);
}

void progression_chart(ReplayViewState& view, const std::vector<DamageSeriesPoint>& points) {
  // Fixed before the loop, so a click changes the chart in this frame, as it reads the view again,
  // while the button highlight follows in the next.
  const uint8_t selected = view.progression_series < 5 ? view.progression_series : 0;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 2));
  const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  for (uint8_t i = 0; i < 5; ++i) {
    const ProgressionSeries& s = kSeries[i];
    const bool on = i == selected;
    ButtonStyle style{8.8f, on ? s.color : kMutedText, {0x26, 0x2A, 0x34}, on ? s.color : Rgba{0x30, 0x34, 0x3E}};
    if (!on) style.fill = {0x18, 0x1A, 0x20};
    style.radius = 3.0f;
    style.min_size = ImVec2(36, 16);
    // ImGui hides the part from ## on but includes it in the id, so each button's id also carries
    // its number.
    const std::string label = fmt::format("{}##hud_series_{}", s.button, i);
    if (i > 0) {
      ImGui::SameLine();
      // SameLine first moves the cursor to where the button would go; if its measured right end
      // passes the edge, NewLine wraps it to the next row.
      if (ImGui::GetCursorScreenPos().x + styled_button_size(label.c_str(), style).x > right_edge) ImGui::NewLine();
    }
    if (styled_button(label.c_str(), style).clicked) view.progression_series = i;
  }
  ImGui::PopStyleVar();
  space(3);
  // A height of 66 less the two 12 margins leaves 42 for the plot. The minimum width keeps the
  // plot from being empty in a very narrow window.
  const ScreenRect r = allocate(std::max(ImGui::GetContentRegionAvail().x, 100.0f), 66.0f);
  ImGuiPainter painter = window_painter();
  paint_chart(painter, chart_layout(r, points, view.progression_series));
}

}  // namespace vv::ui::hud
