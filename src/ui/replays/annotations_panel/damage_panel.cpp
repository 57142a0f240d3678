/*
 * Turns a replay's damage records into the Stats tab's cumulative chart and ranked hero rows, and
 * draws the side panel's tabs around them. damage_panel picks the page: stats_page builds a
 * StatsChart afresh in each frame from the timeline, the playback time and the chosen window, then
 * feeds the same chart to the lines, the hover test and the rows, so their figures agree. Clicks
 * on a line or row end in open_hero_tab, and hero_page breaks that slot's damage down by source.
 * Both pages edit the one window choice held in the view.
 */
#include "src/ui/replays/annotations_panel/damage_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/replays/analytics/slot_queries.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/replays/annotations_panel/damage_bars.h"
#include "src/ui/replays/annotations_panel/panel.h"
#include "src/ui/replays/annotations_panel/panel_frame.h"
#include "src/ui/replays/widgets/replay_widgets.h"
#include "src/ui/replays/viewport_overlay/overlay_rules.h"
#include "src/ui/replays/model/timeline_model.h"

namespace vv {
namespace {

// Compares against the room left above a, so the test itself cannot overflow. Adding 10 to a sum 5
// below the maximum gives the maximum instead of wrapping round to 4.
uint32_t saturating_add(uint32_t a, uint32_t b) {
  return b > std::numeric_limits<uint32_t>::max() - a ? std::numeric_limits<uint32_t>::max() : a + b;
}

}  // namespace

// Works in two passes: hits are summed per time bin and attacker slot, then each slot's bins are
// added up into a rising line. At 300 s with the last 60 s chosen, the window is 240 to 300; at 30
// s it is cut to 0 to 30. A time or duration that is not finite counts as 0, which keeps NaN out
// of the clamps.
StatsChart build_stats_chart(const ReplayTimeline& timeline, float current_time_s, const DamageWindowChoice& window) {
  StatsChart c;
  const float d = timeline.match_duration_s;
  const float duration = std::isfinite(d) && d > 0.0f ? d : 0.0f;
  c.end = std::isfinite(current_time_s) ? std::clamp(current_time_s, 0.0f, duration) : 0.0f;
  if (window.mode == DamageWindowMode::LastSeconds) {
    const float n = std::isfinite(window.seconds) && window.seconds > 0.0f ? window.seconds : 0.0f;
    c.start = std::max(c.end - n, 0.0f);
  }
  c.start = std::min(c.start, c.end);
  c.span = std::max(c.end - c.start, 0.0f);

  std::array<std::array<uint32_t, kTimelineSlots>, kStatsBins> bins{};
  const auto& records = timeline.damage_records;
  // The binary search needs damage_records sorted by time_s, and so does the loop, which stops at
  // the first record past the end. Hits exactly on either edge of the window count.
  auto it = std::lower_bound(records.begin(), records.end(), c.start,
                             [](const DamageRecord& r, float t) { return r.time_s < t; });
  for (; it != records.end() && it->time_s <= c.end; ++it) {
    const DamageRecord& r = *it;
    if (r.attacker_kind != kDamageKindHero || r.victim_kind != kDamageKindHero) continue;
    // Damage to oneself is left out. The attacker's slot is used as an array index below and so
    // must be in range; the victim's is only compared.
    if (r.attacker_slot == r.victim_slot || r.attacker_slot >= kTimelineSlots) continue;
    // When the window has practically no length there is nothing to divide by, so its hits all go
    // into the last bin and still reach the totals.
    size_t bin = kStatsBins - 1;
    if (c.span > 0.0001f) {
      // A hit exactly at the end gives 1.0, which would index one past the last bin; the cap keeps
      // it in the last one. In a window from 240 to 300, a hit at 270 gives 0.5 and lands halfway
      // through the bins.
      const float f = std::min(std::max((r.time_s - c.start) / c.span, 0.0f), 0.999999f);
      bin = static_cast<size_t>(std::floor(f * float(kStatsBins)));
    }
    bins[bin][r.attacker_slot] = saturating_add(bins[bin][r.attacker_slot], r.amount);
  }
  uint32_t largest = 0;
  for (size_t s = 0; s < kTimelineSlots; ++s) {
    std::vector<StatsPoint>& series = c.series[s];
    series.reserve(kStatsBins + 1);
    // A series is a zero point at the window's start plus one point at the right edge of each bin,
    // so damage appears on the line at the end of its bin rather than at the moment of the hit.
    series.push_back({c.start, 0});
    uint32_t sum = 0;
    for (size_t b = 0; b < kStatsBins; ++b) {
      sum = saturating_add(sum, bins[b][s]);
      series.push_back({c.start + float(b + 1) / float(kStatsBins) * c.span, sum});
    }
    c.totals[s] = sum;
    largest = std::max(largest, sum);
  }
  // The floor of 100 keeps stats_plot_point from dividing by zero when nobody has dealt damage,
  // and stops a few points of damage from filling the whole height.
  c.y_max = std::max<uint32_t>(largest, 100);
  return c;
}

// Rounds before choosing the form, so half of 1999 (999.5) becomes 1000 and reads "1.0k", not
// "1000". Half of 100 reads "50".
std::string stats_axis_label(float fraction, uint32_t y_max) {
  const double v = std::round(double(fraction) * double(y_max));
  if (v < 1000.0) return fmt::format("{}", static_cast<uint64_t>(v));
  return fmt::format("{:.1f}k", v / 1000.0);
}

// The margins leave room for the damage labels on the left and the clock labels below. In the
// 186-high chart the plot runs from 10 to 164 below the top.
PlotRect stats_plot_rect(float x0, float y0, float x1, float y1) { return {x0 + 36.0f, y0 + 10.0f, x1 - 10.0f, y1 - 22.0f}; }

// Screen y grows downwards, so damage is subtracted from the bottom edge. In a window from 240 to
// 300 with y_max 1000, the point (270 s, 500) lands in the middle of the plot. The 0.1 s minimum
// guards the division for an empty window, whose points then all sit at the left edge.
std::array<float, 2> stats_plot_point(const PlotRect& plot, const StatsChart& chart, const StatsPoint& p) {
  const float fx = std::clamp((p.time_s - chart.start) / std::max(chart.end - chart.start, 0.1f), 0.0f, 1.0f);
  const float fy = std::min(float(double(p.damage) / double(chart.y_max)), 1.0f);
  return {plot.left + fx * (plot.right - plot.left), plot.bottom - fy * (plot.bottom - plot.top)};
}

// A player who has dealt nothing still gets a flat line, and damage from a slot with no player
// entry is shown too. A player entry with an out-of-range slot also yields true, so callers must
// check the slot against kTimelineSlots before indexing the series with it.
bool stats_slot_has_line(const StatsChart& chart, const std::vector<ReplayPlayer>& players, uint8_t slot) {
  if (slot < kTimelineSlots && chart.totals[slot] > 0) return true;
  return std::any_of(players.begin(), players.end(), [&](const ReplayPlayer& p) { return p.slot == slot; });
}

// Finds the line segment nearest to the mouse, at most 10 points away, over the lines that
// stats_chart draws. The 8-point border around the plot lets lines along its edges be caught from
// just outside. At equal distance the earlier slot wins, since a later one must be strictly
// closer.
std::optional<StatsHover> stats_hover(const StatsChart& chart, const PlotRect& plot,
                                      const std::vector<ReplayPlayer>& players, std::array<float, 2> q) {
  if (q[0] < plot.left - 8.0f || q[0] > plot.right + 8.0f || q[1] < plot.top - 8.0f || q[1] > plot.bottom + 8.0f)
    return std::nullopt;
  std::optional<StatsHover> best;
  float best_d = 10.0f;
  for (uint8_t s = 0; s < kTimelineSlots; ++s) {
    if (!stats_slot_has_line(chart, players, s)) continue;
    const auto& series = chart.series[s];
    for (size_t i = 0; i + 1 < series.size(); ++i) {
      const auto a = stats_plot_point(plot, chart, series[i]);
      const auto b = stats_plot_point(plot, chart, series[i + 1]);
      const float dx = b[0] - a[0], dy = b[1] - a[1];
      const float len2 = dx * dx + dy * dy;
      // t is how far along the segment the closest spot lies, from 0 at a to 1 at b. For a = (0,
      // 0), b = (10, 0) and the mouse at (7, 4), t is 0.7 and the distance 4. A segment without
      // length keeps t at 0, which measures the distance to a.
      float t = 0.0f;
      if (len2 > 0.000001f) t = std::clamp(((q[0] - a[0]) * dx + (q[1] - a[1]) * dy) / len2, 0.0f, 1.0f);
      const float px = a[0] + t * dx - q[0], py = a[1] + t * dy - q[1];
      const float d = std::sqrt(px * px + py * py);
      if (d > 10.0f || (best && d >= best_d)) continue;
      best_d = d;
      // Reports the nearer end of the segment, as only the series' points carry a time and a sum;
      // t = 0.7 gives i + 1.
      best = StatsHover{s, t <= 0.5f ? i : i + 1};
    }
  }
  return best;
}

std::array<std::string, 2> stats_hover_card(const StatsChart& chart, const StatsHover& hover, const std::string& hero,
                                            const ReplayTimeline& timeline) {
  // Starts from the slot's total at the window's end and replaces both when the hovered point
  // exists, so a stale or out-of-range hover still yields a readable card.
  float time = chart.end;
  uint32_t damage = hover.slot < kTimelineSlots ? chart.totals[hover.slot] : 0;
  if (hover.slot < kTimelineSlots && hover.point < chart.series[hover.slot].size()) {
    time = chart.series[hover.slot][hover.point].time_s;
    damage = chart.series[hover.slot][hover.point].damage;
  }
  return {fmt::format("{} \u00b7 {}", truncate_with_ellipsis(hero, 12), ui::format_thousands(damage)),
          fmt::format("@ {} \u00b7 Click for breakdown", replay_clock_text(timeline, time))};
}

std::vector<StatsHeroRow> stats_hero_rows_of(const StatsChart& chart, const std::vector<ReplayPlayer>& players,
                                             const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog) {
  std::vector<StatsHeroRow> rows;
  for (const ReplayPlayer& p : players) {
    // chart.totals is indexed by slot just below, so players outside its range get no row.
    if (p.slot >= kTimelineSlots) continue;
    rows.push_back({slot_hero_name(players, p.slot, heroes, catalog), p.hero_id, p.slot, p.team, chart.totals[p.slot]});
  }
  // Most damage first; equal damage falls back to the lower slot, so tied rows do not swap places
  // from frame to frame.
  std::stable_sort(rows.begin(), rows.end(), [](const StatsHeroRow& a, const StatsHeroRow& b) {
    return a.damage != b.damage ? a.damage > b.damage : a.slot < b.slot;
  });
  return rows;
}

// The limit of 65 s separates the two presets of 60 and 180 s. Another length is shown as the
// option on its side of the limit: 90 s lights "Last 3m".
uint8_t damage_window_option(const DamageWindowChoice& w) {
  if (w.mode != DamageWindowMode::LastSeconds) return 2;
  return w.seconds <= 65.0f ? 0 : 1;
}

// The inverse of damage_window_option for the three options; an unknown number gives the whole
// match.
DamageWindowChoice damage_window_of_option(uint8_t option) {
  switch (option) {
    case 0: return {DamageWindowMode::LastSeconds, 60.0f};
    case 1: return {DamageWindowMode::LastSeconds, 180.0f};
    default: return {DamageWindowMode::MatchSoFar, 0.0f};
  }
}

}  // namespace vv

namespace vv::ui {
namespace {


Rgba with_alpha(Rgba c, uint8_t a) { return Rgba{c.r, c.g, c.b, a}; }


// The align values say which part of the text sits on the anchor: 0 its left or top, 0.5 its
// middle, 1 its right or bottom. A text 20 wide at x = 100 with align_x 1 starts at 80.
void text_at(ImDrawList* dl, ImFont* font, float size, ImVec2 anchor, float align_x, float align_y, Rgba c,
             std::string_view text) {
  const ImVec2 e = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  dl->AddText(font, size, ImVec2(anchor.x - e.x * align_x, anchor.y - e.y * align_y), col(c), text.data(),
              text.data() + text.size());
}

// The chart: returns the slot whose hero page a click asked for, and reports the hovered slot.
std::optional<uint8_t> stats_chart(const StatsChart& chart, const ReplayTimeline& timeline, const std::vector<ReplayPlayer>& players,
                                   const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog,
                                   std::optional<uint8_t> remembered,
                                   std::optional<uint8_t>& hovered_slot) {
  const float w = std::max(ImGui::GetContentRegionAvail().x, 160.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##stats_chart", ImVec2(w, 186.0f));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 max(min.x + w, min.y + 186.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, col(kSecondaryFill), 6.0f);
  dl->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), col(kDarkRedBorder), 6.0f, 0, 1.0f);
  const PlotRect plot = stats_plot_rect(min.x, min.y, max.x, max.y);
  ImFont* mono = monospace_font();
  for (const float f : {0.0f, 0.5f, 1.0f}) {
    const float y = plot.bottom - f * (plot.bottom - plot.top);
    dl->AddLine(ImVec2(plot.left, y), ImVec2(plot.right, y), col(Rgba{255, 255, 255, uint8_t(f == 0.0f ? 36 : 18)}), 1.0f);
    text_at(dl, mono, 8.5f, ImVec2(plot.left - 4.0f, y), 1.0f, 0.5f, kMutedText, stats_axis_label(f, chart.y_max));
  }
  const float ty = plot.bottom + 5.0f;
  text_at(dl, mono, 8.5f, ImVec2(plot.left, ty), 0.0f, 0.0f, kMutedText, replay_clock_text(timeline, chart.start));
  text_at(dl, mono, 8.5f, ImVec2((plot.left + plot.right) * 0.5f, ty), 0.5f, 0.0f, kMutedText,
          replay_clock_text(timeline, (chart.start + chart.end) * 0.5f));
  text_at(dl, mono, 8.5f, ImVec2(plot.right, ty), 1.0f, 0.0f, kMutedText, replay_clock_text(timeline, chart.end));

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  std::optional<StatsHover> hover;
  if (hovered) hover = stats_hover(chart, plot, players, {mouse.x, mouse.y});
  hovered_slot = hover ? std::optional<uint8_t>(hover->slot) : std::nullopt;
  // A line under the mouse takes precedence over the remembered row. That row dates from the
  // previous frame because the rows are drawn after the chart.
  const std::optional<uint8_t> highlight = hover ? hovered_slot : remembered;
  const auto draw_line = [&](uint8_t s, bool lit) {
    std::vector<ImVec2> pts;
    for (const StatsPoint& p : chart.series[s]) {
      const auto q = stats_plot_point(plot, chart, p);
      pts.push_back(ImVec2(q[0], q[1]));
    }
    if (pts.empty()) return;
    // Lines are dimmed only while another one is highlighted; with no highlight they all keep full
    // strength.
    const Rgba c = with_alpha(slot_palette(s), lit || !highlight ? 235 : 95);
    if (lit) dl->AddPolyline(pts.data(), int(pts.size()), col(Rgba{255, 255, 255, 55}), 0, 4.8f);
    dl->AddPolyline(pts.data(), int(pts.size()), col(c), 0, lit ? 2.8f : 1.65f);
    dl->AddCircleFilled(pts.back(), lit ? 3.4f : 2.1f, col(c));
  };
  // The highlighted line is left for last so that it lies on top of the others. With no highlight
  // the comparison holds for each slot, and they are all drawn here.
  for (uint8_t s = 0; s < kTimelineSlots; ++s)
    if (stats_slot_has_line(chart, players, s) && highlight != s) draw_line(s, false);
  if (highlight && *highlight < kTimelineSlots && stats_slot_has_line(chart, players, *highlight))
    draw_line(*highlight, true);

  if (!hover) return std::nullopt;
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const Rgba c = slot_palette(hover->slot);
  // Keeps the 130-wide card at least 4 points inside the chart's left and right edges. It floats 6
  // points above the mouse until it reaches the top, where it stops.
  const float cx = std::max(std::min(mouse.x + 8.0f, max.x - 134.0f), min.x + 4.0f);
  const float cy = std::max(mouse.y - 36.0f, min.y + 4.0f);
  dl->AddRectFilled(ImVec2(cx, cy), ImVec2(cx + 130.0f, cy + 30.0f), col(Rgba{16, 12, 18, 240}), 4.0f);
  dl->AddRect(ImVec2(cx + 0.5f, cy + 0.5f), ImVec2(cx + 129.5f, cy + 29.5f), col(c), 4.0f, 0, 1.0f);
  const auto lines = stats_hover_card(chart, *hover, slot_hero_name(players, hover->slot, heroes, catalog), timeline);
  dl->AddText(ImGui::GetFont(), 9.5f, ImVec2(cx + 6.0f, cy + 4.0f), col(kWhite), lines[0].data(),
              lines[0].data() + lines[0].size());
  dl->AddText(ImGui::GetFont(), 8.5f, ImVec2(cx + 6.0f, cy + 16.0f), col(kPaleText), lines[1].data(),
              lines[1].data() + lines[1].size());
  // Reached only with a line hovered, so a click on empty chart space opens nothing.
  if (clicked) return hover->slot;
  return std::nullopt;
}

void window_selector_row(DamageWindowChoice& window) {
  damage_window_row(ImGui::GetContentRegionAvail().x, kWindowSelectorHeight, [&] { damage_window_selector(window); });
}

void stats_page(ReplayViewState& view, const ReplayTimeline& timeline, const std::map<uint32_t, HeroAsset>& heroes,
                const BuildsCatalog* catalog, const TextureStore& textures) {
  sized_label("DAMAGE DEALT TO ENEMY HEROES", 10.5f, kGold);
  space(4.0f);
  // Drawn before the chart is built, so a newly picked window already applies to the chart and
  // rows of this frame.
  window_selector_row(view.side_damage_window);
  space(6.0f);
  const StatsChart chart = build_stats_chart(timeline, view.current_time_s, view.side_damage_window);
  // The row hovered in the previous frame, kept under the chart's id.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Taken outside the scrolling child, so the id and the storage belong to the enclosing window
  // for both the read here and the write after the rows. -1 stands for no row, as 0 is a valid
  // slot.
  const ImGuiID memory = ImGui::GetID("##stats_chart");
  const int kept = storage->GetInt(memory, -1);
  const std::optional<uint8_t> remembered = kept >= 0 ? std::optional<uint8_t>(uint8_t(kept)) : std::nullopt;
  std::optional<uint8_t> chart_hover;
  std::optional<uint8_t> open = stats_chart(chart, timeline, timeline.players, heroes, catalog, remembered, chart_hover);
  space(4.0f);
  sized_label("Click any hero line or row to open damage breakdown", 10.0f, kMutedText);
  space(6.0f);
  const std::vector<StatsHeroRow> rows = stats_hero_rows_of(chart, timeline.players, heroes, catalog);
  // Taken from the rows rather than chart.y_max, whose floor of 100 would shorten the bars when
  // little damage was dealt. The longest bar therefore fills its row.
  uint32_t largest = 0;
  for (const StatsHeroRow& r : rows) largest = std::max(largest, r.damage);
  ImGui::BeginChild("##stats_rows_scroll", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  const StatsRowsResult result =
      stats_hero_rows(rows, std::max<uint32_t>(largest, 1), SlotMark{chart_hover.has_value(), chart_hover.value_or(0)},
                      SlotMark{remembered.has_value(), remembered.value_or(0)}, textures);
  ImGui::EndChild();
  // Written in each frame, so leaving the rows clears the highlight in the next one.
  storage->SetInt(memory, result.hovered.set ? int(result.hovered.slot) : -1);
  // A row click replaces a chart click. The tab is opened only after the page has been drawn, so
  // view is not switched halfway through it.
  if (result.clicked.set) open = result.clicked.slot;
  if (open) open_hero_tab(view, *open);
}

void hero_page(ReplayViewState& view, const ReplayTimeline& timeline, const std::map<uint32_t, HeroAsset>& heroes,
               const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog, const TextureStore& textures) {
  const uint8_t s = view.side_tab_slot;
  uint32_t hero_id = 0;
  uint8_t team = 2;
  for (const ReplayPlayer& p : timeline.players)
    if (p.slot == s) hero_id = p.hero_id, team = p.team;
  const std::string label = slot_hero_name(timeline.players, s, heroes, catalog);
  // Needed before the selector is drawn, since the card above it shows the total. A window picked
  // on this page therefore reaches these figures in the next frame.
  const DamageWindow totals = damage_window_totals(timeline, s, view.current_time_s, view.side_damage_window.mode,
                                                   view.side_damage_window.seconds);
  framed(PanelFrame{kSecondaryFill, slot_palette(s), 4.0f, 8.0f, 8.0f}, [&](float) {
    hero_damage_card(textures, hero_id, label, team_name(team), team_colour(team), totals.outgoing_to_heroes_total);
  });
  space(6.0f);
  window_selector_row(view.side_damage_window);
  space(6.0f);
  sized_label("DAMAGE TO ENEMY HEROES BY SOURCE", 10.0f, kPaleText);
  space(4.0f);
  if (!totals.outgoing_to_heroes_by_source.empty() && totals.outgoing_to_heroes_total > 0) {
    // The slot becomes part of the scroll area's id, so each hero's list keeps its own scroll
    // position.
    ImGui::PushID(s);
    ImGui::BeginChild("replays_hero_breakdown_scroll", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
    hero_damage_source_rows(totals.outgoing_to_heroes_by_source, totals.outgoing_to_heroes_total, hero_id, items,
                            catalog, textures);
    ImGui::EndChild();
    ImGui::PopID();
    return;
  }
  framed(PanelFrame{kSecondaryFill, kDarkRedBorder, 7.0f, 12.0f, 9.0f}, [&](float) { hero_damage_empty_note(); });
}

}  // namespace

void damage_window_selector(DamageWindowChoice& window) {
  static const std::vector<SegmentOption> kOptions{{0, "Last 60s"}, {1, "Last 3m"}, {2, "Whole Match"}};
  // The choice is rewritten only when the selector returns true, so merely drawing it never rounds
  // an unusual length to a preset.
  uint8_t current = damage_window_option(window);
  if (segmented_selector("damage_window_selector", kOptions, current)) window = damage_window_of_option(current);
}

void damage_panel(ReplayViewState& view, const ReplayTimeline& timeline, const PlayerRows&,
                  const std::map<uint32_t, HeroAsset>& heroes, const std::map<uint32_t, ItemAsset>& items,
                  const BuildsCatalog* catalog, const TextureStore& textures, ReplayActions& actions) {
  const size_t count = view.annotations.drawings.size() + view.annotations.notes.size();
  // A close request is applied before side_tab is read, so the switch below draws the page that
  // the view asks for afterwards.
  if (const auto close = side_panel_tab_strip(view, count, timeline.players, heroes, catalog)) apply_close_request(view, *close);
  space(6.0f);
  ImGui::Separator();
  space(4.0f);
  switch (view.side_tab) {
    case 1: stats_page(view, timeline, heroes, catalog, textures); break;
    case 2: hero_page(view, timeline, heroes, items, catalog, textures); break;
    default: {
      ImGui::BeginChild("##replay_drawings_scroll", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
      if (view.annotations_notice) annotations_file_notice(*view.annotations_notice);
      const AnnotationPanelRequests requests =
          annotations_list_panel(view.show_drawings, view.current_time_s, view.annotations.drawings,
                                 view.annotations.notes, timeline.players, heroes, catalog, &timeline, view.minimap,
                                 textures);
      ImGui::EndChild();
      // The list only collects requests while it is being drawn. They are carried out once it is
      // finished, so the drawings and notes it was handed do not change under it.
      apply_annotation_requests(view, requests, actions);
      break;
    }
  }
}

}  // namespace vv::ui
