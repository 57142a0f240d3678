/*
 * Builds the location line and the clickable thumbnail of an annotation row. For the map
 * thumbnail, the annotation's points, or the camera position when there are none, give a square
 * window of the map in 0 to 1 coordinates. The window and the screen area then give a geometry
 * through which the map, heroes, camera cone and annotation are all painted. Viewport annotations
 * show their stored picture when the texture store has one, and otherwise the same map with a
 * small inset of the screen.
 */
#include "src/ui/replays/annotations_panel/previews.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "src/ui/replays/minimap/minimap_painters.h"
#include "src/ui/replays/model/minimap_picture.h"
#include "src/ui/replays/painter/painter.h"
#include "src/ui/replays/viewport_overlay/overlay_rules.h"

namespace vv {
namespace {

std::string metres(float v) { return fmt::format("{:.0f}", std::nearbyint(v)); }

// Infinities end up at 0 or 1, but NaN passes through both calls unchanged, so preview_window
// filters it out beforehand.
float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

}  // namespace

std::string annotation_view_label(AnnotationSurface surface, const std::vector<std::array<float, 2>>& points,
                                  const CameraBookmark& camera, const std::vector<ReplayPlayer>& players,
                                  const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog,
                                  const TimelineBox& minimap) {
  if (surface == AnnotationSurface::Minimap) {
    if (points.empty()) return "Minimap overlay";
    // Summed in double so that long drawings do not lose precision. The mean of (0.2, 0.4) and
    // (0.4, 0.8) is (0.3, 0.6), which is then turned into ground coordinates.
    double su = 0, sv = 0;
    for (const auto& p : points) su += p[0], sv += p[1];
    const float mu = static_cast<float>(su / double(points.size()));
    const float mv = static_cast<float>(sv / double(points.size()));
    const auto [x, z] = minimap_ground(minimap, {mu, mv});
    return fmt::format("Minimap ({}m, {}m)", metres(x), metres(z));
  }
  // Away from the minimap the points are ignored and the camera alone names the place. A free
  // camera is given by components 0 and 2 of its eye, leaving out component 1.
  if (camera.mode == CameraMode::FreeCam)
    return fmt::format("Free Cam ({}m, {}m)", metres(camera.free_eye[0]), metres(camera.free_eye[2]));
  return fmt::format("3rd POV \u00b7 {}", slot_hero_name(players, camera.followed_slot, heroes, catalog));
}

// Finds the square part of the map to show: the larger extent × 1.8, kept within 0.42 to 1 and
// centred on the points. Points spanning 0.4 to 0.6 in u and 0.50 to 0.55 in v give 0.36, raised
// to 0.42, with starts of 0.29 and 0.315.
PreviewWindow preview_window(const std::vector<std::array<float, 2>>& points) {
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  bool any[2] = {false, false};
  for (const auto& p : points)
    for (int a = 0; a < 2; ++a) {
      if (std::isnan(p[a])) continue;
      const float c = clamp01(p[a]);
      lo[a] = std::min(lo[a], c), hi[a] = std::max(hi[a], c), any[a] = true;
    }
  if (!any[0] && !any[1]) return PreviewWindow{};
  // An axis with nothing but NaN counts as fully covered, which makes the window the whole map and
  // avoids arithmetic on the infinite start values.
  for (int a = 0; a < 2; ++a)
    if (!any[a]) lo[a] = 0.0f, hi[a] = 1.0f;
  const float span = std::max(hi[0] - lo[0], hi[1] - lo[1]) * 1.8f;
  const float w = std::min(1.0f, std::max(0.42f, span));
  // Shifts the window back inside the map instead of shrinking it. For a single point at (0.1,
  // 0.9) the starts would be -0.11 and 0.69, and become 0 and 0.58.
  const auto start = [&](int a) { return std::min(std::max((lo[a] + hi[a]) * 0.5f - w * 0.5f, 0.0f), 1.0f - w); };
  return PreviewWindow{w, start(0), start(1)};
}

std::optional<CameraMarker> preview_camera_marker(const CameraBookmark& camera, const MinimapState& state,
                                                  const TimelineBox& minimap) {
  CameraMarker m;
  m.half_angle = 0.72f;
  if (camera.mode == CameraMode::FreeCam) {
    const MinimapUv uv = minimap_uv(minimap, {camera.free_eye[0], camera.free_eye[1], camera.free_eye[2]});
    m.uv = {uv.u, uv.v};
    m.free_camera = true;
  } else {
    // The followed hero is looked up without regard to being alive. With no such hero, as when
    // there is no timeline and the state is empty, there is no marker at all.
    const auto it = std::find_if(state.heroes.begin(), state.heroes.end(),
                                 [&](const MinimapHero& h) { return h.slot == camera.followed_slot; });
    if (it == state.heroes.end()) return std::nullopt;
    m.uv = {it->pos_uv.u, it->pos_uv.v};
  }
  const float yaw = camera.free_yaw_deg * 0.017453292f;
  // In map space, where v grows downwards, yaw 0 points left (-1, 0) and yaw 90 points up (0, -1).
  float dx = -std::cos(yaw), dy = -std::sin(yaw);
  const float len2 = dx * dx + dy * dy;
  // For a finite yaw the squared length is about 1. A NaN or infinite yaw makes it NaN, which the
  // negated test catches, and the marker then points up.
  if (!(len2 > 1e-6f)) {
    dx = 0.0f, dy = -1.0f;
  } else {
    const float len = std::sqrt(len2);
    dx /= len, dy /= len;
  }
  m.direction = {dx, dy};
  return m;
}

PreviewGeometry preview_geometry(const ScreenRect& area, const PreviewWindow& window) {
  PreviewGeometry g;
  g.area = area;
  const float side = std::min(area.width(), area.height());
  const float x0 = area.min_x + (area.width() - side) * 0.5f, y0 = area.min_y + (area.height() - side) * 0.5f;
  g.square = ScreenRect{x0, y0, x0 + side, y0 + side};
  g.scale = side / std::max(window.w, 0.15f);
  const float mx = x0 - window.u_start * g.scale, my = y0 - window.v_start * g.scale;
  g.map = ScreenRect{mx, my, mx + g.scale, my + g.scale};
  g.marker_scale = std::min(std::max(g.scale / 260.0f, 0.45f), 1.25f);
  return g;
}

}  // namespace vv

namespace vv::ui {
namespace {

constexpr Rgba kGoldLine{255, 209, 71};
constexpr Rgba kOutlineDark{14, 16, 20};

// Clamps a position to the map's edge, and puts a coordinate that is not finite in the middle so
// no invalid vertex reaches the draw list.
Point2 at(const ScreenRect& map, std::array<float, 2> uv) {
  const auto c = [](float v) { return std::isfinite(v) ? std::min(std::max(v, 0.0f), 1.0f) : 0.5f; };
  return {map.min_x + c(uv[0]) * map.width(), map.min_y + c(uv[1]) * map.height()};
}

ImVec2 v(Point2 p) { return ImVec2(p[0], p[1]); }
Rgba stroke_rgba(std::array<uint8_t, 4> c) { return {c[0], c[1], c[2], c[3]}; }

}  // namespace

// Returns whether the preview was clicked and leaves the jump to the caller. The annotation
// pointers and the timeline may each be null.
bool annotation_preview_thumbnail(const std::string& id, AnnotationSurface surface, float time_s,
                                  const CameraBookmark& camera, const ReplayTimeline* timeline,
                                  const MinimapFrame& minimap, const TextureStore& textures, const DrawingAnnotation* minimap_drawing,
                                  const TextNoteAnnotation* minimap_note, const DrawingAnnotation* viewport_drawing,
                                  const TextNoteAnnotation* viewport_note) {
  // The row sets the item width to its inner width.
  const float width = std::max(std::min(ImGui::GetContentRegionAvail().x, ImGui::CalcItemWidth()), 120.0f);
  const float height = surface == AnnotationSurface::Minimap ? 118.0f : 108.0f;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The button reserves the space and takes the input; everything after it goes through the draw
  // list and does not move the layout cursor.
  const bool clicked = ImGui::InvisibleButton("##preview", ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("Click preview to jump to timestamp & camera");
  }
  const ScreenRect r{min.x, min.y, min.x + width, min.y + height};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGuiPainter painter(dl, ImGui::GetFont());

  if (surface == AnnotationSurface::Viewport) {
    // A stored picture replaces the map, the inset and the later hover frame, so this branch draws
    // its own border and returns.
    if (const auto it = textures.find("ann_thumb_" + id); it != textures.end()) {
      dl->AddRectFilled(v({r.min_x, r.min_y}), v({r.max_x, r.max_y}), col(kBackground), 4.0f);
      dl->AddImage(texture_id(it->second), v({r.min_x, r.min_y}), v({r.max_x, r.max_y}));
      dl->AddRect(ImVec2(r.min_x + 0.5f, r.min_y + 0.5f), ImVec2(r.max_x - 0.5f, r.max_y - 0.5f),
                  col(hovered ? kGoldLine : kDarkRedBorder), 4.0f, 0, 1.0f);
      return clicked;
    }
  }

  // Only minimap annotations contribute points. Those of viewport annotations are screen positions
  // and would frame an unrelated part of the map.
  std::vector<std::array<float, 2>> points;
  if (minimap_drawing)
    for (const DrawingStroke& s : minimap_drawing->strokes) points.insert(points.end(), s.points.begin(), s.points.end());
  if (minimap_note) points.push_back(minimap_note->screen_pos);
  // Uses the annotation's own time, not the playback position, so the heroes stand where they were
  // at that moment.
  const MinimapState state = timeline ? timeline_state_at(*timeline, time_s, minimap.box) : MinimapState{};
  const std::optional<CameraMarker> marker = preview_camera_marker(camera, state, minimap.box);
  // Must come after the marker and before the window: with nothing drawn on the map, the view
  // centres on the camera instead.
  if (points.empty() && marker) points.push_back(marker->uv);
  const PreviewWindow window = preview_window(points);
  const PreviewGeometry g = preview_geometry(r, window);
  const ScreenRect& q = g.square;
  const float m = g.marker_scale;

  dl->AddRectFilled(v({r.min_x, r.min_y}), v({r.max_x, r.max_y}), col(Rgba{22, 26, 34}), 4.0f);
  // The geometry's map is usually larger than the square, so what is painted through it would
  // spill over the row without this clip.
  dl->PushClipRect(v({q.min_x, q.min_y}), v({q.max_x, q.max_y}), true);
  // Three cases: the picture is wanted and loaded, wanted but absent from the store (schematic
  // map), or not wanted (plain map).
  const auto picture = minimap.picture ? textures.find(kMapMinimapTextureKey) : textures.end();
  if (picture != textures.end()) {
    dl->AddRectFilled(v({q.min_x, q.min_y}), v({q.max_x, q.max_y}), col(premul(98, 104, 114, 140)), 4.0f);
    // Crops the texture to the window, which lines it up with everything painted through g.map.
    dl->AddImage(texture_id(picture->second), v({q.min_x, q.min_y}), v({q.max_x, q.max_y}),
                 ImVec2(window.u_start, window.v_start), ImVec2(window.u_start + window.w, window.v_start + window.w));
  } else if (minimap.picture) {
    paint_schematic_map(painter, g.map);
  } else {
    paint_plain_map(painter, g.map, timeline ? std::string_view(timeline->map_name) : std::string_view());
  }
  // From here on later layers cover earlier ones: routes, living heroes, the camera cone, and the
  // annotation itself on top.
  paint_lane_routes(painter, g.map, state.objectives, m);
  for (const MinimapHero& h : state.heroes) {
    if (!h.alive) continue;
    const Point2 c = at(g.map, {h.pos_uv.u, h.pos_uv.v});
    const float rad = std::min(m, 1.0f) * 3.2f;
    painter.circle_filled(c, rad, h.team == 2 ? Rgba{232, 170, 56} : Rgba{91, 134, 242});
    painter.circle(c, rad, kOutlineDark, 1.0f);
  }
  if (marker) paint_camera_cone(painter, g.map, *marker, m);
  if (minimap_drawing) {
    // Strokes are thinned for the small map: with m at 1.08, f is raised to 1.2 and a 5 px stroke
    // is drawn 2.7 wide.
    const float f = std::min(std::max(m * 0.65f, 1.2f), 2.2f);
    for (const DrawingStroke& s : minimap_drawing->strokes)
      paint_normalized_stroke(painter, g.map, s.points, stroke_rgba(s.color_rgba),
                              std::min(std::max(s.width_px * 0.45f * f, 1.6f), 4.5f));
  }
  if (minimap_note) paint_note_pin(painter, g.map, *minimap_note, true);
  // Popped before the border, which runs around the full area and would otherwise be cut to the
  // square.
  dl->PopClipRect();
  dl->AddRect(ImVec2(r.min_x + 0.5f, r.min_y + 0.5f), ImVec2(r.max_x - 0.5f, r.max_y - 0.5f),
              col(premul(255, 255, 255, 42)), 4.0f, 0, 1.0f);

  if (surface == AnnotationSurface::Viewport) {
    const ScreenRect b{r.max_x - 5.0f - 88.0f, r.max_y - 5.0f - 54.0f, r.max_x - 5.0f, r.max_y - 5.0f};
    dl->PushClipRect(v({b.min_x, b.min_y}), v({b.max_x, b.max_y}), true);
    dl->AddRectFilled(v({b.min_x, b.min_y}), v({b.max_x, b.max_y}), col(Rgba{16, 10, 16, 232}), 4.0f);
    if (viewport_drawing)
      for (const DrawingStroke& s : viewport_drawing->strokes)
        paint_normalized_stroke(painter, b, s.points, stroke_rgba(s.color_rgba), std::min(std::max(s.width_px * 0.4f, 1.2f), 2.5f));
    if (viewport_note) {
      const auto& c = viewport_note->color_rgba;
      painter.circle_filled({b.min_x + viewport_note->screen_pos[0] * 88.0f, b.min_y + viewport_note->screen_pos[1] * 54.0f},
                            3.5f, Rgba{c[0], c[1], c[2]});
    }
    dl->AddRect(ImVec2(b.min_x + 0.5f, b.min_y + 0.5f), ImVec2(b.max_x - 0.5f, b.max_y - 0.5f), col(kDarkRedBorder),
                4.0f, 0, 1.0f);
    dl->PopClipRect();
  }
  if (hovered)
    dl->AddRect(ImVec2(r.min_x + 0.6f, r.min_y + 0.6f), ImVec2(r.max_x - 0.6f, r.max_y - 0.6f), col(kGoldLine), 4.0f, 0,
                1.2f);
  return clicked;
}

}  // namespace vv::ui
