// The minimap's stand-alone painters and the lane routes behind them.
#include "src/ui/replays/minimap/minimap_painters.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numbers>

#include "src/ui/replays/viewport_overlay/overlay_rules.h"

namespace vv {
namespace {

using ui::Point2;
using ui::Rgba;

// Shared by the schematic blocks, the note pins and the gauges, so a change here shows in all
// three.
constexpr Rgba kOutlineDark{14, 16, 20, 255};
// Stands in for team 2's base when no tier 4 objective is listed. It also opens each amber route
// in fixed_routes and centres the amber disc of the schematic map, so the literals there have to
// move with it.
constexpr Uv kAmberBase{0.44f, 0.874f};
constexpr Uv kSapphireBase{0.56f, 0.126f};

// The finite test has to come first: std::clamp hands a NaN straight back, because both of its
// comparisons are false. Infinities also go to the middle rather than to an edge.
float unit_or_middle(float c) { return std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.5f; }

// std::strong_order is a total order even over NaN, where a plain less-than would break the
// ordering rule that sorting relies on. Being stable, the sort leaves anchors with equal u in the
// order of the objectives.
void sort_by_u(std::vector<LaneAnchor>& list) {
  std::ranges::stable_sort(list, [](const LaneAnchor& a, const LaneAnchor& b) {
    return std::strong_order(a.uv[0], b.uv[0]) < 0;
  });
}

// Copies position and lane of the objectives whose team and tier both match; the list is empty
// when none do.
std::vector<LaneAnchor> anchors_of(const std::vector<MinimapObjective>& objectives, uint8_t team, uint8_t kind) {
  std::vector<LaneAnchor> out;
  for (const MinimapObjective& o : objectives)
    if (o.team == team && o.objective_tier == kind) out.push_back({{o.uv.u, o.uv.v}, o.lane});
  sort_by_u(out);
  return out;
}

// Base guardians closer than 0.045 in uv become one anchor at their midpoint.
std::vector<LaneAnchor> pair_base_guardians(const std::vector<LaneAnchor>& sorted) {
  // Marks anchors already merged or emitted, so that each input ends up in exactly one output
  // anchor.
  std::vector<bool> used(sorted.size(), false);
  std::vector<LaneAnchor> out;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    const LaneAnchor& a = sorted[i];
    std::optional<size_t> partner;
    // This is 0.045 squared, which spares the square root. The test below is strict, so two
    // anchors exactly at the limit stay apart, and a NaN distance never pairs.
    float best = 0.002025f;
    // Earlier entries are all used by now, so the search starts after i. The scan is greedy from
    // the left: with equal v and u of 0.40, 0.43 and 0.46, the first two merge to 0.415 and the
    // third stays alone.
    for (size_t j = i + 1; j < sorted.size(); ++j) {
      if (used[j]) continue;
      const float du = sorted[j].uv[0] - a.uv[0], dv = sorted[j].uv[1] - a.uv[1];
      const float d2 = du * du + dv * dv;
      if (d2 < best) best = d2, partner = j;
    }
    if (!partner) {
      out.push_back(a);
      continue;
    }
    used[*partner] = true;
    const LaneAnchor& b = sorted[*partner];
    // The left anchor's lane wins; the partner's lane counts only when the left one has none.
    out.push_back({{(a.uv[0] + b.uv[0]) / 2.0f, (a.uv[1] + b.uv[1]) / 2.0f}, a.lane != 0 ? a.lane : b.lane});
  }
  // Merging can upset the order. With u of 0.10, 0.11 and 0.14, where the middle one lies far off
  // in v, the outer two merge to 0.12 and are emitted before 0.11.
  sort_by_u(out);
  return out;
}

// One possible pairing: an index into each of the two lists and the distance in u between the
// entries.
struct Candidate {
  size_t a, b;
  float cost;
};

void take_greedily(std::vector<Candidate> candidates, std::vector<std::optional<size_t>>& a_to_b,
                   std::vector<bool>& b_taken) {
  // Stable, so equal costs are settled by the order in which the caller pushed them: lower a index
  // first, then lower b index.
  std::ranges::stable_sort(candidates, [](const Candidate& x, const Candidate& y) { return x.cost < y.cost; });
  for (const Candidate& c : candidates) {
    if (a_to_b[c.a] || b_taken[c.b]) continue;
    a_to_b[c.a] = c.b;
    b_taken[c.b] = true;
  }
}

// Built once and returned by reference. Any team other than 2 gets the sapphire set. Route i of
// both sets ends on the same point of the line v = 0.5, so the two halves of a lane meet there.
const std::vector<std::vector<Uv>>& fixed_routes(uint8_t team) {
  static const std::vector<std::vector<Uv>> amber = {
      {{0.44f, 0.874f}, {0.359f, 0.806f}, {0.208f, 0.72f}, {0.119f, 0.586f}, {0.146f, 0.5f}},
      {{0.44f, 0.874f}, {0.44f, 0.754f}, {0.44f, 0.662f}, {0.5f, 0.583f}, {0.5f, 0.5f}},
      {{0.44f, 0.874f}, {0.522f, 0.806f}, {0.762f, 0.735f}, {0.827f, 0.592f}, {0.853f, 0.5f}}};
  static const std::vector<std::vector<Uv>> sapphire = {
      {{0.56f, 0.126f}, {0.478f, 0.194f}, {0.248f, 0.266f}, {0.173f, 0.408f}, {0.146f, 0.5f}},
      {{0.56f, 0.126f}, {0.56f, 0.246f}, {0.56f, 0.339f}, {0.5f, 0.417f}, {0.5f, 0.5f}},
      {{0.56f, 0.126f}, {0.641f, 0.194f}, {0.8f, 0.278f}, {0.878f, 0.414f}, {0.853f, 0.5f}}};
  return team == 2 ? amber : sapphire;
}

// Corners run top, right, bottom, left, as y grows downwards on screen.
std::vector<Point2> diamond(Point2 c, float r) {
  return {{c[0], c[1] - r}, {c[0] + r, c[1]}, {c[0], c[1] + r}, {c[0] - r, c[1]}};
}

}  // namespace

// Since both components are limited first, the point cannot leave a rect whose min is not above
// its max.
ui::Point2 minimap_point(const ScreenRect& rect, Uv uv) {
  return {rect.min_x + unit_or_middle(uv[0]) * rect.width(), rect.min_y + unit_or_middle(uv[1]) * rect.height()};
}

LaneAnchors collect_lane_anchors(const std::vector<MinimapObjective>& objectives, uint8_t team) {
  LaneAnchors out;
  // Set before the search, so the base has a usable position even with an empty objective list.
  out.base = team == 2 ? kAmberBase : kSapphireBase;
  for (const MinimapObjective& o : objectives)
    if (o.team == team && o.objective_tier == 4) {
      out.base = {o.uv.u, o.uv.v};
      // The first matching objective in list order decides; later ones are ignored.
      break;
    }
  // Only this list is merged. match_lane_anchors uses an entry once, so two guardians standing
  // side by side would otherwise count as two separate partners for the walkers.
  out.base_guardians = pair_base_guardians(anchors_of(objectives, team, 1));
  out.walkers = anchors_of(objectives, team, 2);
  out.lane_guardians = anchors_of(objectives, team, 0);
  return out;
}

std::vector<std::optional<Uv>> match_lane_anchors(const std::vector<LaneAnchor>& a, const std::vector<LaneAnchor>& b) {
  // Both passes share these two arrays. What the lane pass has settled is final, and the distance
  // pass sees only the leftovers.
  std::vector<std::optional<size_t>> a_to_b(a.size());
  std::vector<bool> b_taken(b.size(), false);
  std::vector<Candidate> same_lane;
  // Lane 0 never counts as a shared lane, so such entries wait for the second pass. There is no
  // distance limit here: an equal lane is enough however far apart the two are.
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j)
      if (a[i].lane != 0 && b[j].lane == a[i].lane) same_lane.push_back({i, j, std::fabs(a[i].uv[0] - b[j].uv[0])});
  take_greedily(std::move(same_lane), a_to_b, b_taken);
  std::vector<Candidate> nearby;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a_to_b[i]) continue;
    for (size_t j = 0; j < b.size(); ++j) {
      const float cost = std::fabs(a[i].uv[0] - b[j].uv[0]);
      // The limit is inclusive and looks at u alone, so a large gap in v does not prevent a match.
      if (!b_taken[j] && cost <= 0.25f) nearby.push_back({i, j, cost});
    }
  }
  take_greedily(std::move(nearby), a_to_b, b_taken);
  std::vector<std::optional<Uv>> out;
  out.reserve(a.size());
  // The result runs parallel to a, with nullopt for an entry left without a partner. Positions are
  // copied, so it does not depend on b afterwards.
  for (const auto& j : a_to_b) out.push_back(j ? std::optional<Uv>(b[*j].uv) : std::nullopt);
  return out;
}

std::vector<ui::Point2> catmull_rom_points(const std::vector<ui::Point2>& pts) {
  // Also keeps the size() - 1 below from wrapping round on an empty list.
  if (pts.size() < 2) return pts;
  std::vector<Point2> out;
  // Exact size of the result: five points give 6 * 4 + 1 = 25.
  out.reserve(6 * (pts.size() - 1) + 1);
  const size_t last = pts.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    // At either end the missing neighbour is replaced by the end point itself, so the curve needs
    // no extra control points.
    const Point2& p0 = pts[i == 0 ? 0 : i - 1];
    const Point2& p1 = pts[i];
    const Point2& p2 = pts[i + 1];
    const Point2& p3 = pts[std::min(i + 2, last)];
    // k = 0 yields p1 exactly, so the curve passes through each input point. t = 1 is left out
    // because the next segment starts there; the very last point is appended after the loop.
    for (int k = 0; k < 6; ++k) {
      const float t = static_cast<float>(k) / 6.0f, t2 = t * t, t3 = t2 * t;
      Point2 q;
      // Worked for one coordinate with p0 = p1 = 0, p2 = 6, p3 = 12 and k = 3, so t = 0.5: 0.5 *
      // (3 + 12 * 0.25 - 6 * 0.125) = 2.625.
      for (int c = 0; c < 2; ++c)
        q[c] = 0.5f * (2.0f * p1[c] + (p2[c] - p0[c]) * t + (2.0f * p0[c] - 5.0f * p1[c] + 4.0f * p2[c] - p3[c]) * t2 +
                       (3.0f * p1[c] - p0[c] - 3.0f * p2[c] + p3[c]) * t3);
      out.push_back(q);
    }
  }
  out.push_back(pts.back());
  return out;
}

LaneRoutes lane_routes(const std::vector<MinimapObjective>& objectives) {
  const LaneAnchors t2 = collect_lane_anchors(objectives, 2);
  const LaneAnchors t3 = collect_lane_anchors(objectives, 3);
  const size_t n = t2.walkers.size();
  // The walkers set the number of lanes. With none, or with unequal counts, walker i of one team
  // has no counterpart in the other, so both teams fall back together; mixing one computed set
  // with one fixed set could leave the ends apart.
  if (n == 0 || t3.walkers.size() != n) return {fixed_routes(2), fixed_routes(3)};
  const auto g2 = match_lane_anchors(t2.walkers, t2.base_guardians);
  const auto l2 = match_lane_anchors(t2.walkers, t2.lane_guardians);
  const auto g3 = match_lane_anchors(t3.walkers, t3.base_guardians);
  const auto l3 = match_lane_anchors(t3.walkers, t3.lane_guardians);
  LaneRoutes out;
  for (size_t i = 0; i < n; ++i) {
    // The lane guardian gives the u of the lane near the middle; without one, the walker does.
    // Index i pairs the teams because both walker lists are sorted by u.
    const float e2 = l2[i] ? (*l2[i])[0] : t2.walkers[i].uv[0];
    const float e3 = l3[i] ? (*l3[i])[0] : t3.walkers[i].uv[0];
    // Shared by both routes so that they join: u of 0.14 and 0.16 put the end at 0.15.
    const Uv end{(e2 + e3) / 2.0f, 0.5f};
    // Order matters, as the curve visits the points in turn: base, guardian, walker, lane
    // guardian, end. Missing guardians are skipped, which leaves three to five points.
    const auto route = [&](const LaneAnchors& t, const std::optional<Uv>& g, const std::optional<Uv>& l) {
      std::vector<Uv> r{t.base};
      if (g) r.push_back(*g);
      r.push_back(t.walkers[i].uv);
      if (l) r.push_back(*l);
      r.push_back(end);
      return r;
    };
    out.amber.push_back(route(t2, g2[i], l2[i]));
    out.sapphire.push_back(route(t3, g3[i], l3[i]));
  }
  return out;
}

std::string note_pin_label(const std::string& text) {
  size_t chars = 0;
  // Counts UTF-8 characters rather than bytes: continuation bytes have the top bits 10 and are
  // passed over.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars <= 22 ? text : truncate_with_ellipsis(text, 21);
}

namespace {

// The dark field and its faint grid of eighths.
void paint_map_field(ui::Painter& painter, const ScreenRect& rect) {
  const float w = rect.width(), h = rect.height();
  painter.rect_filled({rect.min_x, rect.min_y}, {rect.max_x, rect.max_y}, Rgba{22, 26, 34}, 6.0f);
  const Rgba grid = ui::premul(255, 255, 255, 10);
  for (int i = 1; i <= 7; ++i) {
    const float q = static_cast<float>(i) / 8.0f;
    painter.line({rect.min_x + q * w, rect.min_y}, {rect.min_x + q * w, rect.max_y}, grid, 1.0f);
    painter.line({rect.min_x, rect.min_y + q * h}, {rect.max_x, rect.min_y + q * h}, grid, 1.0f);
  }
}

}  // namespace

void paint_schematic_map(ui::Painter& painter, const ScreenRect& rect) {
  paint_map_field(painter, rect);
  const float w = rect.width(), h = rect.height();
  // A band centred on v = 0.5, the line where the lane routes end.
  painter.rect_filled({rect.min_x + 0.02f * w, rect.min_y + 0.482f * h}, {rect.min_x + 0.98f * w, rect.min_y + 0.518f * h},
                      Rgba{38, 46, 60}, 0.0f);
  // Each entry is left, top, right, bottom as fractions of the map.
  static constexpr std::array<std::array<float, 4>, 12> kBlocks{{{0.24f, 0.31f, 0.36f, 0.43f},
                                                                 {0.64f, 0.31f, 0.76f, 0.43f},
                                                                 {0.24f, 0.57f, 0.36f, 0.69f},
                                                                 {0.64f, 0.57f, 0.76f, 0.69f},
                                                                 {0.37f, 0.25f, 0.44f, 0.38f},
                                                                 {0.56f, 0.62f, 0.63f, 0.75f},
                                                                 {0.36f, 0.55f, 0.43f, 0.63f},
                                                                 {0.57f, 0.37f, 0.64f, 0.45f},
                                                                 {0.06f, 0.28f, 0.14f, 0.44f},
                                                                 {0.86f, 0.56f, 0.94f, 0.72f},
                                                                 {0.06f, 0.56f, 0.14f, 0.72f},
                                                                 {0.86f, 0.28f, 0.94f, 0.44f}}};
  for (const auto& b : kBlocks) {
    const Point2 lo = minimap_point(rect, {b[0], b[1]}), hi = minimap_point(rect, {b[2], b[3]});
    painter.rect_filled(lo, hi, Rgba{45, 52, 66}, 2.0f);
    painter.rect(lo, hi, kOutlineDark, 2.0f, 1.0f);
  }
  // The radius follows the width alone, so the discs stay round when the map is not square.
  painter.circle_filled(minimap_point(rect, kSapphireBase), 0.085f * w, Rgba{91, 134, 242, 26});
  painter.circle_filled(minimap_point(rect, kAmberBase), 0.085f * w, Rgba{232, 170, 56, 26});
}

void paint_plain_map(ui::Painter& painter, const ScreenRect& rect, std::string_view map_name) {
  paint_map_field(painter, rect);
  const float w = rect.width();
  // The field is already drawn here, so a map without a name still gets its box and grid.
  if (map_name.empty()) return;
  // A map 200 wide gets size 9; the limits take over below about 178 and above about 267.
  const float size = std::clamp(0.045f * w, 8.0f, 12.0f);
  painter.text({rect.min_x + 6.0f, rect.min_y + 5.0f}, size, Rgba{142, 152, 168}, map_name);
}

void paint_lane_splines(ui::Painter& painter, const ScreenRect& map, float s, uint8_t team,
                        const std::vector<std::vector<Uv>>& routes) {
  const Rgba line = team == 2 ? ui::premul(0xC3, 0x8F, 0x2F, 0xD6) : ui::premul(0x4C, 0x71, 0xCB, 0xD6);
  const Rgba underlay{0x0A, 0x0C, 0x10, 0x9B};
  for (const auto& route : routes) {
    // A single point makes no line.
    if (route.size() < 2) continue;
    std::vector<Point2> pts;
    pts.reserve(route.size());
    for (const Uv& uv : route) pts.push_back(minimap_point(map, uv));
    // The points are smoothed after they are placed on screen, so the samples themselves may swing
    // slightly past the map; paint_minimap_map clips them.
    const std::vector<Point2> curve = catmull_rom_points(pts);
    // The wider dark stroke goes first and shows as a rim of 0.575 * s on each side of the
    // coloured one. The width tests skip drawing when s is zero or negative.
    if (2.7f * s > 0.0f) painter.path(curve, underlay, 2.7f * s, false);
    if (1.55f * s > 0.0f) painter.path(curve, line, 1.55f * s, false);
  }
}

void paint_lane_routes(ui::Painter& painter, const ScreenRect& map, const std::vector<MinimapObjective>& objectives,
                       float s) {
  const LaneRoutes routes = lane_routes(objectives);
  paint_lane_splines(painter, map, s, 2, routes.amber);
  paint_lane_splines(painter, map, s, 3, routes.sapphire);
}

void paint_camera_cone(ui::Painter& painter, const ScreenRect& map, const CameraMarker& m, float s) {
  const Point2 c = minimap_point(map, m.uv);
  const float a = std::atan2(m.direction[1], m.direction[0]);
  std::vector<Point2> poly{c};
  // Seven arc points follow the centre, so poly[1] and poly.back() are the two outer corners that
  // the edge lines use. With a half angle of 0.6 the points lie 0.2 apart, from -0.6 to +0.6
  // around the view direction.
  for (int k = 0; k <= 6; ++k) {
    const float ang = a - m.half_angle + (static_cast<float>(k) / 6.0f) * 2.0f * m.half_angle;
    poly.push_back({c[0] + 28.0f * s * std::cos(ang), c[1] + 28.0f * s * std::sin(ang)});
  }
  painter.polygon_filled(poly, ui::premul(255, 255, 255, 0x1A));
  const Rgba edge = ui::premul(255, 255, 255, 0x56);
  painter.line(c, poly[1], edge, 1.0f);
  painter.line(c, poly.back(), edge, 1.0f);
  // Drawn last to cover the spot where the two edges meet; gold marks the free camera.
  painter.circle_filled(c, 2.2f * s, m.free_camera ? ui::kGold : Rgba{255, 255, 255});
}

void paint_note_pin(ui::Painter& painter, const ScreenRect& map, const TextNoteAnnotation& note, bool compact) {
  const Point2 p = minimap_point(map, note.screen_pos);
  // The stored alpha is ignored, so a pin is always opaque.
  const Rgba colour{note.color_rgba[0], note.color_rgba[1], note.color_rgba[2], 255};
  painter.circle_filled(p, 4.5f, colour);
  painter.circle(p, 4.5f, kOutlineDark, 1.5f);
  const std::string label = note_pin_label(note.text);
  const float size = compact ? 9.5f : 10.5f;
  const Point2 ts = painter.text_size(size, label);
  const float bw = ts[0] + 10.0f, bh = ts[1] + 5.0f;
  // The label sits to the right of the pin and is pushed back inside the map: with the map from 0
  // to 200, a box 60 wide and the pin at 180, 187 becomes 137. The inner max keeps the upper limit
  // from dropping below the lower one, which std::clamp requires, when the box is wider than the
  // map.
  const float left = std::clamp(p[0] + 7.0f, map.min_x + 3.0f, std::max(map.max_x - bw - 3.0f, map.min_x + 3.0f));
  const float top = std::clamp(p[1] - bh / 2.0f, map.min_y + 3.0f, std::max(map.max_y - bh - 3.0f, map.min_y + 3.0f));
  painter.rect_filled({left, top}, {left + bw, top + bh}, Rgba{0x10, 0x0C, 0x12, 0xE2}, 4.0f);
  painter.rect({left, top}, {left + bw, top + bh}, colour, 4.0f, 1.1f);
  painter.text({left + 5.0f, top + 2.5f}, size, Rgba{255, 255, 255}, label);
}

void paint_diamond_gauge(ui::Painter& painter, ui::Point2 c, float r, float f, ui::Rgba fill, ui::Rgba background,
                         float outline_width) {
  const std::vector<Point2> d = diamond(c, r);
  painter.polygon_filled(d, background);
  // The fill is the whole diamond seen through a clip that rises from the bottom tip, so f is a
  // share of the height, not of the area. For a centre y of 100, r = 8 and f = 0.25 the clip
  // starts at y = 104.
  if (f > 0.01f) {
    painter.push_clip({c[0] - r - 1.0f, c[1] + r - 2.0f * r * f}, {c[0] + r + 1.0f, c[1] + r + 1.0f});
    painter.polygon_filled(d, fill);
    painter.pop_clip();
  }
  // Comes after the clip is popped, so the outline is whole at any f.
  painter.path(d, kOutlineDark, outline_width, true);
}

void paint_ring_sector(ui::Painter& painter, ui::Point2 c, float r_in, float r_out, float a0, float a1, ui::Rgba fill,
                       bool outline, SectorOutline stroke) {
  // Too narrow to show. The test ignores the sign, so a1 may lie before a0.
  if (std::fabs(a1 - a0) < 0.001f) return;
  std::vector<Point2> inner, outer;
  for (int k = 0; k <= 20; ++k) {
    const float a = a0 + (static_cast<float>(k) / 20.0f) * (a1 - a0);
    inner.push_back({c[0] + r_in * std::cos(a), c[1] + r_in * std::sin(a)});
    outer.push_back({c[0] + r_out * std::cos(a), c[1] + r_out * std::sin(a)});
  }
  if (fill.a > 0) {
    std::vector<Point2> vertices;
    std::vector<uint16_t> indices;
    // Inner and outer points alternate: inner k is vertex 2k and outer k is 2k + 1. The index
    // maths below depends on this.
    for (int k = 0; k <= 20; ++k) vertices.push_back(inner[k]), vertices.push_back(outer[k]);
    for (uint16_t k = 0; k < 20; ++k) {
      const uint16_t i = static_cast<uint16_t>(2 * k);
      // Two triangles cover each step between neighbouring samples; for k = 3 they are 6, 7, 9 and
      // 6, 9, 8.
      indices.insert(indices.end(), {i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 3), i,
                                     static_cast<uint16_t>(i + 3), static_cast<uint16_t>(i + 2)});
    }
    painter.triangles(vertices, indices, fill);
  }
  if (outline && stroke.width > 0.0f && stroke.color.a > 0) {
    // Out along the outer arc and back along the inner one, so that closing the path draws the two
    // straight ends as well.
    std::vector<Point2> ring = outer;
    ring.insert(ring.end(), inner.rbegin(), inner.rend());
    painter.path(ring, stroke.color, stroke.width, true);
  }
}

}  // namespace vv
