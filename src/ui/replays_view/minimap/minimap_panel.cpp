// The minimap panel's frame, buttons, picture and strokes.
#include "src/ui/replays_view/minimap/minimap_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/replays/annotations/annotation_records.h"
#include "src/ui/replays_view/minimap/minimap_layout.h"
#include "src/ui/replays_view/painter/painter.h"
#include "src/ui/replays_view/viewport_overlay/overlay_rules.h"

namespace vv {

// Scales each colour byte by 0.85 and rounds to the nearest; the accent's own alpha is ignored.
// The accent {91, 134, 242} gives {77, 114, 206, 217}.
ui::Rgba toggle_outline_bytes(ui::Rgba accent) {
  const auto f = [](uint8_t c) { return static_cast<uint8_t>(std::lround(c * 0.85)); };
  return {f(accent.r), f(accent.g), f(accent.b), 217};
}

float minimap_stroke_width(float width, float marker_scale) {
  // The scale factor stops changing outside marker scales of about 0.82 to 1.64. At scale 1 a
  // width of 4 becomes 2.2, while a width of 2 comes to 1.1 and is raised to the 1.6 floor.
  const float k = std::min(0.9f, std::max(0.45f, 0.55f * marker_scale));
  return std::min(6.0f, std::max(1.6f, width * k));
}

// The map is turned against the world axes: u grows with world z and v falls as world x grows.
// Position and direction must use the same turn, or the marker would point away from where the
// camera looks. Height plays no part.
CameraMarker camera_marker(const Vec3f& eye, const Vec3f& target, float fov_deg, float w, float h) {
  constexpr float kWorld = 546.2016f;
  CameraMarker m;
  // The origin lands at the map's centre and z = 136.55 at u = 0.75. An eye outside the map is
  // held at its edge, and a non-finite one keeps the default centre.
  if (std::isfinite(eye[0]) && std::isfinite(eye[2]))
    m.uv = {std::clamp(eye[2] / kWorld + 0.5f, 0.0f, 1.0f), std::clamp(0.5f - eye[0] / kWorld, 0.0f, 1.0f)};
  const float dx = target[0] - eye[0], dz = target[2] - eye[2];
  const float len2 = dx * dx + dz * dz;
  // An eye and target less than 0.001 apart on the ground plane, as when looking straight down,
  // give no usable heading. The default direction, up the map, stays and the division by a
  // near-zero length is avoided.
  if (len2 > 0.000001f) {
    const float len = std::sqrt(len2);
    m.dir = {dz / len, -dx / len};
  }
  // A non-finite angle falls back to 68 degrees before the clamp, because clamping would let a NaN
  // through.
  const float fov = std::clamp(std::isfinite(fov_deg) ? fov_deg : 68.0f, 25.0f, 110.0f);
  // Both sides are at least 1, so a collapsed viewport cannot divide by zero.
  const float aspect = std::max(w, 1.0f) / std::max(h, 1.0f);
  // Widens half the vertical angle by the aspect ratio to get half the horizontal one. 68 degrees
  // at 1600 × 900 gives atan(0.675 × 1.778), about 0.88 radians.
  const float half = std::atan(std::tan(fov / 2.0f * std::numbers::pi_v<float> / 180.0f) * aspect);
  // Holds the half angle between roughly 18 and 60 degrees, so the cone is neither a sliver nor a
  // half disc.
  m.half_angle = std::min(1.05f, std::max(0.32f, half));
  return m;
}

}  // namespace vv

namespace vv::ui {
namespace {

ImVec2 v2(const ScreenRect& r, bool max) { return max ? ImVec2(r.max_x, r.max_y) : ImVec2(r.min_x, r.min_y); }

// Hit testing comes from an invisible button and the look is painted by hand on the same
// rectangle. The function only reports the click; the caller flips the flag, so the button shows
// the old state until the next frame.
bool toggle_button(const char* id, const char* label, bool active, Rgba accent, const char* tip, const ScreenRect& r) {
  ImGui::SetCursorScreenPos(v2(r, false));
  // ImGui asserts on an invisible button with a zero side, hence the minimum of 1.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Rgba fill = active ? (hovered ? Rgba{54, 62, 78, 240} : premul(40, 46, 58, 225))
                           : (hovered ? Rgba{36, 42, 52, 220} : premul(24, 28, 36, 180));
  dl->AddRectFilled(v2(r, false), v2(r, true), col(fill), 4.0f);
  const Rgba o = toggle_outline_bytes(accent);
  dl->AddRect(v2(r, false), v2(r, true), col(active ? premul(o.r, o.g, o.b, o.a) : Rgba{255, 255, 255, 28}), 4.0f, 0,
              1.0f);
  // The label shrinks with buttons narrower than 28 pixels: a width of 21 gives 7.125, and 6.5 is
  // the smallest size.
  const float size = std::max(6.5f, 9.5f * std::min(1.0f, r.width() / 28.0f));
  const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, label);
  dl->AddText(ImGui::GetFont(), size, ImVec2((r.min_x + r.max_x - ts.x) * 0.5f, (r.min_y + r.max_y - ts.y) * 0.5f),
              col(active ? Rgba{255, 255, 255, 255} : Rgba{142, 152, 168, 255}), label);
  if (hovered) ImGui::SetTooltip("%s", tip);
  return clicked;
}

void expand_button(ReplayViewState& view, const ScreenRect& r) {
  ImGui::SetCursorScreenPos(v2(r, false));
  const bool clicked = ImGui::InvisibleButton("mm_expand", ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // The state is read once, and a click is stored only after all drawing. Icon, outline and
  // tooltip therefore agree, and the panel takes its new size on the next frame, when the layout
  // is computed again.
  const bool expanded = view.minimap_expanded;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(v2(r, false), v2(r, true), col(hovered ? Rgba{54, 62, 78, 235} : premul(40, 46, 58, 225)), 4.0f);
  dl->AddRect(v2(r, false), v2(r, true), col(expanded ? premul(217, 178, 60, 217) : Rgba{255, 255, 255, 42}), 4.0f, 0,
              1.0f);
  const float cx = (r.min_x + r.max_x) * 0.5f, cy = (r.min_y + r.max_y) * 0.5f;
  const ImU32 ic = col(expanded ? kGold : Rgba{255, 255, 255, 255});
  const float leg = expanded ? 1.3f : 1.0f;
  // The icon is a diagonal from bottom left to top right with two short legs at each end, forming
  // two arrowheads. The legs stop `leg` short of the centre lines, so they are slightly shorter
  // when expanded.
  const ImVec2 a(cx - 4.5f, cy + 4.5f), b(cx + 4.5f, cy - 4.5f);
  dl->AddLine(a, b, ic, 1.4f);
  dl->AddLine(a, ImVec2(a.x, cy + leg), ic, 1.4f);
  dl->AddLine(a, ImVec2(cx - leg, a.y), ic, 1.4f);
  dl->AddLine(b, ImVec2(b.x, cy - leg), ic, 1.4f);
  dl->AddLine(b, ImVec2(cx + leg, b.y), ic, 1.4f);
  if (hovered) ImGui::SetTooltip("%s", expanded ? "Collapse minimap" : "Expand minimap");
  if (clicked) view.minimap_expanded = !expanded;
}

// Both ends count, and a drawing lasts at least half a second: one at 10 s with duration 0 shows
// from 10 to 10.5 s.
bool current_at(float time_s, float duration_s, float t) { return time_s <= t && t <= time_s + std::max(duration_s, 0.5f); }

}  // namespace

void minimap_panel(platform::GuiContext&, ReplayViewState& view, const ScreenRect& avail, const TextureStore& textures) {
  if (avail.width() < 100.0f || avail.height() < 100.0f) return;
  const MinimapLayout layout = minimap_layout(avail, view.minimap_expanded);
  const float s = layout.marker_scale;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Every button below moves the layout cursor. It is put back at the end so that whatever the
  // caller draws next is not displaced by the panel.
  const ImVec2 saved_cursor = ImGui::GetCursorScreenPos();

  ImGui::SetCursorScreenPos(v2(layout.panel, false));
  ImGui::InvisibleButton("mm_panel", ImVec2(std::max(layout.panel.width(), 1.0f), std::max(layout.panel.height(), 1.0f)));
  dl->PushClipRect(v2(layout.panel, false), v2(layout.panel, true), true);
  dl->AddRectFilled(v2(layout.panel, false), v2(layout.panel, true), col(premul(12, 15, 20, 246)), 8.0f);
  dl->AddRect(v2(layout.panel, false), v2(layout.panel, true), col(premul(255, 255, 255, 38)), 8.0f, 0, 1.0f);
  if (layout.obj_toggle &&
      toggle_button("mm_toggle_obj", "OBJ", view.minimap_show_objectives, Rgba{232, 170, 56},
                    "Toggle objectives (Guardians, Walkers, Shrines, Patron)", *layout.obj_toggle))
    view.minimap_show_objectives = !view.minimap_show_objectives;
  if (layout.min_toggle && toggle_button("mm_toggle_min", "MIN", view.minimap_show_troopers, Rgba{91, 134, 242},
                                         "Toggle lane troopers & medics", *layout.min_toggle))
    view.minimap_show_troopers = !view.minimap_show_troopers;
  expand_button(view, layout.expand_button);
  dl->PopClipRect();

  const ScreenRect& map = layout.map;
  dl->PushClipRect(v2(map, false), v2(map, true), true);
  // Without a valid picture the backdrop is skipped as well and the panel's dark fill shows;
  // strokes and border are still drawn.
  if (const auto it = textures.find("minimap_dl_midtown"); it != textures.end() && it->second.valid()) {
    dl->AddRectFilled(v2(map, false), v2(map, true), col(premul(98, 104, 114, 140)), 6.0f);
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(it->second.id)), v2(map, false), v2(map, true));
  }
  ImGuiPainter painter(dl, ImGui::GetFont());
  const float t = view.current_time_s;
  // This switch hides both the saved drawings and the stroke still being drawn.
  if (view.show_drawings) {
    for (const auto& d : view.annotations.drawings) {
      if (d.surface != AnnotationSurface::Minimap || !current_at(d.time_s, d.duration_s, t)) continue;
      for (const auto& st : d.strokes)
        paint_normalized_stroke(painter, map, st.points, {st.color_rgba[0], st.color_rgba[1], st.color_rgba[2], st.color_rgba[3]},
                                minimap_stroke_width(st.width_px, s));
    }
    // The unfinished stroke comes after the saved ones, so it lies on top, and it has no time test
    // because it is being drawn now.
    if (view.minimap_stroke)
      paint_normalized_stroke(painter, map, *view.minimap_stroke,
                              {view.stroke_color[0], view.stroke_color[1], view.stroke_color[2], view.stroke_color[3]},
                              minimap_stroke_width(view.stroke_width, s));
  }
  // The border follows the strokes so that none of them covers it.
  dl->AddRect(v2(map, false), v2(map, true), col(Rgba{255, 255, 255, 28}), 6.0f, 0, 1.0f);
  dl->PopClipRect();
  ImGui::SetCursorScreenPos(saved_cursor);
}

}  // namespace vv::ui
