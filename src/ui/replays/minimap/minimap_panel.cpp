// The minimap panel: frame, buttons, tools, map contents and hover regions.
#include "src/ui/replays/minimap/minimap_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/replays/analytics/minimap_frame.h"
#include "src/replays/viewport/viewport_camera.h"
#include "src/ui/replays/model/minimap_picture.h"
#include "src/ui/replays/viewport_overlay/overlay_rules.h"
#include "src/ui/replays/viewport_overlay/viewport_annotations.h"

namespace vv {
namespace {

ui::Rgba rgba(std::array<uint8_t, 4> c) { return {c[0], c[1], c[2], c[3]}; }
// Unlike minimap_point this neither limits the values nor replaces non-finite ones: a stroke point
// outside 0 to 1 lands outside the map and is cut by the clip, so the stroke keeps its shape.
ui::Point2 stored_point(const ScreenRect& map, std::array<float, 2> p) {
  return {map.min_x + p[0] * map.width(), map.min_y + p[1] * map.height()};
}

}  // namespace

// Darkens each channel to 85 percent, for example 232 to 197 and 56 to 48. The accent's own alpha
// is ignored in favour of a fixed 217.
ui::Rgba toggle_outline_bytes(ui::Rgba accent) {
  const auto f = [](uint8_t c) { return static_cast<uint8_t>(std::lround(c * 0.85)); };
  return {f(accent.r), f(accent.g), f(accent.b), 217};
}

float minimap_stroke_width(float width, float marker_scale) {
  const float k = std::min(0.9f, std::max(0.45f, 0.55f * marker_scale));
  return std::min(6.0f, std::max(1.6f, width * k));
}

CameraMarker camera_marker(const TimelineBox& minimap, const Vec3f& eye, const Vec3f& target, float fov_deg, float w,
                           float h) {
  CameraMarker m;
  const MinimapUv uv = minimap_uv(minimap, {eye[0], eye[1], eye[2]});
  m.uv = {uv.u, uv.v};
  // Only x and z count; the height difference has no place on a flat map.
  const float dx = target[0] - eye[0], dz = target[2] - eye[2];
  const float len2 = dx * dx + dz * dz;
  // When the camera looks straight down there is no heading to normalise, so the default direction
  // stays and a division by zero is avoided.
  if (len2 > 0.000001f) {
    const float len = std::sqrt(len2);
    // World z runs along the map's u and world x against its v. A view along +x gives (0, -1),
    // which is up on the map.
    m.direction = {dz / len, -dx / len};
  }
  // A non-finite value is replaced before the clamp, since a NaN would pass through it.
  const float fov = std::clamp(std::isfinite(fov_deg) ? fov_deg : 68.0f, 25.0f, 110.0f);
  // The lower limit of 1 keeps a collapsed view from dividing by zero.
  const float aspect = std::max(w, 1.0f) / std::max(h, 1.0f);
  // Turns the vertical field of view into half the horizontal one: 60 degrees at an aspect of 1.5
  // gives atan(0.577 * 1.5), about 0.71 radians.
  const float half = std::atan(std::tan(fov / 2.0f * std::numbers::pi_v<float> / 180.0f) * aspect);
  // Holds the drawn cone between about 18 and 60 degrees to each side. free_camera keeps its
  // default here; minimap_panel sets it afterwards.
  m.half_angle = std::min(1.05f, std::max(0.32f, half));
  return m;
}

void minimap_pencil_start(ReplayViewState& view, const ScreenRect& map, std::array<float, 2> pointer) {
  // Playback stops so that the time under the stroke stands still; minimap_pencil_end files the
  // stroke under the current time.
  view.playing = false;
  // A filled minimap_stroke is the sign that a stroke is under way, and the move and end handlers
  // do nothing without it. An unfinished stroke is replaced.
  view.minimap_stroke = std::vector<std::array<float, 2>>{normalize_in_rect(map, pointer)};
}

void minimap_pencil_move(ReplayViewState& view, const ScreenRect& map, std::array<float, 2> pointer) {
  if (view.minimap_stroke) append_stroke_sample(*view.minimap_stroke, map, pointer, 4.0f);
}

void minimap_pencil_end(ReplayViewState& view, ReplayActions& actions, const MicrosClock& clock) {
  if (!view.minimap_stroke) return;
  std::vector<std::array<float, 2>> pts = std::move(*view.minimap_stroke);
  // Cleared before the length test, so that a mere click also ends the stroke instead of leaving
  // it open.
  view.minimap_stroke.reset();
  // A click without movement leaves one point, which is dropped: nothing is stored and no save is
  // requested.
  if (pts.size() < 2) return;
  add_drawing_stroke(view.annotations, view.current_time_s, DrawingStroke{std::move(pts), view.stroke_color, view.stroke_width},
                     camera_bookmark_now(view), AnnotationSurface::Minimap, clock);
  // Stored strokes are painted only while this is on, so without it the new one could vanish as
  // soon as the pencil is lifted.
  view.show_drawings = true;
  view.side_tab = 0;
  // Only queues the request; the write is left to whoever handles the actions.
  actions.push_back(library_actions::SaveAnnotations{});
}

// Puts a note with empty text in pending_note and leaves the annotations alone, so nothing is
// saved at this point. Place, time and camera are those of the click, whatever changes while the
// text is being entered.
void minimap_text_click(ReplayViewState& view, const ScreenRect& map, std::array<float, 2> pointer) {
  view.playing = false;
  view.pending_note = PendingNote{"", camera_bookmark_now(view), normalize_in_rect(map, pointer), view.current_time_s, 1};
}

void minimap_eraser_click(ReplayViewState& view, const ScreenRect& map, std::array<float, 2> pointer,
                          ReplayActions& actions) {
  // The eraser gets both mappings used for painting, minimap_point for pins and stored_point for
  // strokes, each with its own reach, so that it can work with what is seen on screen. The lambdas
  // hold map by reference and must not outlive this call.
  const EraserReach reach{[&map](std::array<float, 2> p) { return minimap_point(map, p); },
                          [&map](std::array<float, 2> p) { return stored_point(map, p); }, 22.0f, 14.0f};
  erase_annotation_at(view, AnnotationSurface::Minimap, reach, pointer, actions);
}

// Paints back to front: background, lane routes, camera cone, markers, strokes, note pins, border.
// The returned regions come from the markers and let minimap_panel add hovering, so this function
// itself needs no pointer input.
std::vector<MarkerRegion> paint_minimap_map(ui::Painter& painter, const ReplayViewState& view,
                                            const MinimapLayout& layout, const MinimapScene& scene) {
  const ScreenRect& map = layout.map;
  const float s = layout.marker_scale;
  const ui::Point2 lo{map.min_x, map.min_y}, hi{map.max_x, map.max_y};
  painter.push_clip(lo, hi);
  // Stays null when there is no texture store, the map has no picture, or the texture is absent or
  // not valid; the drawn map then takes over.
  const platform::TextureHandle* picture = nullptr;
  if (scene.textures && view.minimap.picture)
    if (const auto it = scene.textures->find(kMapMinimapTextureKey); it != scene.textures->end() && it->second.valid())
      picture = &it->second;
  if (picture) {
    // Laid under the picture, so it shows through wherever the picture is transparent.
    painter.rect_filled(lo, hi, ui::premul(0x62, 0x68, 0x72, 0x8C), 6.0f);
    painter.image(picture->id, lo, hi, ui::Rgba{255, 255, 255});
  } else if (view.minimap.picture) {
    paint_schematic_map(painter, map);
  } else {
    paint_plain_map(painter, map, scene.map_name);
  }
  paint_lane_routes(painter, map, scene.state.objectives, s);
  paint_camera_cone(painter, map, scene.camera, s);
  // The context borrows names, catalog, players and textures through the scene's pointers and is
  // used only for the call below.
  MarkerContext ctx;
  ctx.map = map;
  ctx.s = s;
  ctx.expanded = view.minimap_expanded;
  ctx.show_troopers = view.minimap_show_troopers;
  ctx.show_objectives = view.minimap_show_objectives;
  ctx.followed_slot = view.followed_slot;
  ctx.selected_slot = view.selected_slot;
  ctx.hero_names = scene.hero_names;
  ctx.catalog = scene.catalog;
  ctx.players = scene.players;
  ctx.textures = scene.textures;
  ctx.midboss_pit_at_centre = view.minimap.picture;
  std::vector<MarkerRegion> regions = paint_minimap_markers(painter, scene.state, ctx);
  const float t = view.current_time_s;
  // Governs the finished strokes and the one being drawn; the note pins further down are shown
  // regardless.
  if (view.show_drawings) {
    for (const auto& d : view.annotations.drawings) {
      // Strokes made on another surface are left out, as are those whose time span does not
      // include the current moment.
      if (d.surface != AnnotationSurface::Minimap || !annotation_current_at(d.time_s, d.duration_s, t)) continue;
      for (const auto& st : d.strokes) {
        // Fewer than two points make no line, and zero alpha would draw nothing.
        if (st.points.size() < 2 || st.color_rgba[3] == 0) continue;
        std::vector<ui::Point2> pts;
        pts.reserve(st.points.size());
        for (const auto& p : st.points) pts.push_back(stored_point(map, p));
        painter.path(pts, rgba(st.color_rgba), minimap_stroke_width(st.width_px, s), false);
      }
    }
    // The stroke in progress is not yet among the annotations and has to be painted separately. It
    // uses the same width rule, so its thickness does not jump when it is stored.
    if (view.minimap_stroke)
      paint_normalized_stroke(painter, map, *view.minimap_stroke, rgba(view.stroke_color),
                              minimap_stroke_width(view.stroke_width, s));
  }
  // The collapsed map uses the compact pin with its smaller lettering.
  for (const auto& n : view.annotations.notes)
    if (n.surface == AnnotationSurface::Minimap && annotation_current_at(n.time_s, n.duration_s, t))
      paint_note_pin(painter, map, n, !view.minimap_expanded);
  // Comes last so that no marker or pin covers the border, and before the pop so that it stays
  // within the same clip.
  painter.rect(lo, hi, ui::Rgba{255, 255, 255, 28}, 6.0f, 1.0f);
  painter.pop_clip();
  return regions;
}

}  // namespace vv

namespace vv::ui {
namespace {

ImVec2 v2(const ScreenRect& r, bool max) { return max ? ImVec2(r.max_x, r.max_y) : ImVec2(r.min_x, r.min_y); }
// ImGui asserts on an invisible button of zero size, so each side is at least 1.
ImVec2 item_size(const ScreenRect& r) { return ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)); }

void expand_button(Painter& painter, ReplayViewState& view, const ScreenRect& r) {
  ImGui::SetCursorScreenPos(v2(r, false));
  const bool clicked = ImGui::InvisibleButton("mm_expand", item_size(r));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Read once before any change, so that icon, frame and tooltip agree for the whole frame even
  // when the button is clicked.
  const bool expanded = view.minimap_expanded;
  const Point2 lo{r.min_x, r.min_y}, hi{r.max_x, r.max_y};
  painter.rect_filled(lo, hi, hovered ? Rgba{54, 62, 78, 235} : premul(40, 46, 58, 225), 4.0f);
  painter.rect(lo, hi, expanded ? premul(217, 178, 60, 217) : Rgba{255, 255, 255, 42}, 4.0f, 1.0f);
  const float cx = (r.min_x + r.max_x) * 0.5f, cy = (r.min_y + r.max_y) * 0.5f;
  const Rgba ic = expanded ? kGold : Rgba{255, 255, 255, 255};
  // A double-headed diagonal arrow. The arms start at the tips, 4.5 from the centre, and stop at
  // this distance from it, so they are 3.5 long when collapsed and 3.2 when expanded.
  const float leg = expanded ? 1.3f : 1.0f;
  const Point2 a{cx - 4.5f, cy + 4.5f}, b{cx + 4.5f, cy - 4.5f};
  painter.line(a, b, ic, 1.4f);
  painter.line(a, {a[0], cy + leg}, ic, 1.4f);
  painter.line(a, {cx - leg, a[1]}, ic, 1.4f);
  painter.line(b, {b[0], cy - leg}, ic, 1.4f);
  painter.line(b, {cx + leg, b[1]}, ic, 1.4f);
  if (hovered) ImGui::SetTooltip("%s", expanded ? "Collapse minimap" : "Expand minimap");
  // The layout of this frame is already computed, so the new size appears with the next one.
  if (clicked) view.minimap_expanded = !expanded;
}

void map_tools(platform::GuiContext& gui, ReplayViewState& view, const ScreenRect& map, ReplayActions& actions) {
  // Without a tool no button is laid over the map, and the markers can be hovered and clicked.
  if (view.draw_tool == 0) return;
  ImGui::SetCursorScreenPos(v2(map, false));
  // Submitted before the marker regions. In ImGui the earlier item keeps the pointer unless it
  // allows overlap, so while a tool is active a click draws or erases instead of following a hero.
  ImGui::InvisibleButton("mm_map_tools", item_size(map), ImGuiButtonFlags_MouseButtonLeft);
  annotation_tool_input(gui, view,
                        {[&](Point p) { minimap_pencil_start(view, map, p); },
                         [&](Point p) { minimap_pencil_move(view, map, p); }, [&] { minimap_pencil_end(view, actions); },
                         [&](Point p) { minimap_text_click(view, map, p); },
                         [&](Point p) { minimap_eraser_click(view, map, p, actions); }});
}

}  // namespace

// Reports the click and changes nothing itself; the caller flips the setting. The id has to be
// unique within the current ImGui ID scope.
bool minimap_toggle_button(Painter& painter, const ScreenRect& r, const char* id, const char* label, bool active,
                           Rgba accent, const char* hover_text) {
  ImGui::SetCursorScreenPos(v2(r, false));
  const bool clicked = ImGui::InvisibleButton(id, item_size(r));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const Rgba fill = active ? (hovered ? Rgba{54, 62, 78, 240} : premul(40, 46, 58, 225))
                           : (hovered ? Rgba{36, 42, 52, 220} : premul(24, 28, 36, 180));
  const Point2 lo{r.min_x, r.min_y}, hi{r.max_x, r.max_y};
  painter.rect_filled(lo, hi, fill, 4.0f);
  const Rgba o = toggle_outline_bytes(accent);
  painter.rect(lo, hi, active ? premul(o.r, o.g, o.b, o.a) : Rgba{255, 255, 255, 28}, 4.0f, 1.0f);
  // Lettering shrinks with buttons narrower than 28: a width of 21 gives 7.1, and 6.5 is the
  // floor.
  const float size = std::max(6.5f, 9.5f * std::min(1.0f, r.width() / 28.0f));
  const Point2 ts = painter.text_size(size, label);
  painter.text({(r.min_x + r.max_x - ts[0]) * 0.5f, (r.min_y + r.max_y - ts[1]) * 0.5f}, size,
               active ? Rgba{255, 255, 255, 255} : Rgba{142, 152, 168, 255}, label);
  if (hovered) ImGui::SetTooltip("%s", hover_text);
  return clicked;
}

// Runs input before painting: the toggles and map tools change the view first, so
// paint_minimap_map already shows the result in the same frame. A click on a marker comes after
// the painting and shows in the next one.
void minimap_panel(platform::GuiContext& gui, ReplayViewState& view, const ScreenRect& avail,
                   const ReplayTimeline& timeline, const ReplayViewportScene& frame,
                   const std::map<uint32_t, HeroAsset>& hero_names, const BuildsCatalog* catalog,
                   const TextureStore& textures, ReplayActions& actions) {
  // Below this size nothing is drawn and no item takes the pointer.
  if (avail.width() < 100.0f || avail.height() < 100.0f) return;
  const MinimapLayout layout = minimap_layout(avail, view.minimap_expanded);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGuiPainter painter(dl, ImGui::GetFont());
  // Each button moves the ImGui cursor; it is put back at the end so that the caller's layout
  // carries on from where it was.
  const ImVec2 saved_cursor = ImGui::GetCursorScreenPos();

  // The panel takes the pointer from the viewport under it; its own items stay hoverable.
  ImGui::SetCursorScreenPos(v2(layout.panel, false));
  // Being submitted first, this button would keep the pointer from the toggles and markers above
  // it if overlap were not allowed.
  ImGui::InvisibleButton("mm_panel", item_size(layout.panel), int{ImGuiButtonFlags_MouseButtonLeft} | ImGuiButtonFlags_AllowOverlap);
  const Point2 plo{layout.panel.min_x, layout.panel.min_y}, phi{layout.panel.max_x, layout.panel.max_y};
  painter.push_clip(plo, phi);
  painter.rect_filled(plo, phi, premul(12, 15, 20, 246), 8.0f);
  painter.rect(plo, phi, premul(255, 255, 255, 38), 8.0f, 1.0f);
  // The layout may leave a toggle out; then neither the button nor its click exists, and the
  // setting keeps its value.
  if (layout.obj_toggle &&
      minimap_toggle_button(painter, *layout.obj_toggle, "mm_toggle_obj", "OBJ", view.minimap_show_objectives,
                            Rgba{232, 170, 56}, "Toggle objectives (Guardians, Walkers, Shrines, Patron)"))
    view.minimap_show_objectives = !view.minimap_show_objectives;
  if (layout.min_toggle && minimap_toggle_button(painter, *layout.min_toggle, "mm_toggle_min", "MIN",
                                                 view.minimap_show_troopers, Rgba{91, 134, 242},
                                                 "Toggle lane troopers & medics"))
    view.minimap_show_troopers = !view.minimap_show_troopers;
  expand_button(painter, view, layout.expand_button);
  // Ends the panel's clip before the map is painted, as paint_minimap_map pushes and pops its own.
  painter.pop_clip();

  map_tools(gui, view, layout.map, actions);
  MinimapScene scene;
  scene.state = timeline_state_at(timeline, view.current_time_s, view.minimap.box);
  const ViewportCamera cam = compute_viewport_camera(frame);
  // Takes the size of the whole available area, not of the small map, because the cone's width
  // depends on the aspect of the main view.
  scene.camera = camera_marker(view.minimap.box, cam.eye, cam.target, frame.fov_deg, avail.width(), avail.height());
  scene.camera.free_camera = frame.free_camera;
  // The scene only points at the caller's data, so it must not be kept beyond this call.
  scene.hero_names = &hero_names;
  scene.catalog = catalog;
  scene.players = &timeline.players;
  scene.textures = &textures;
  scene.map_name = timeline.map_name;
  const std::vector<MarkerRegion> regions = paint_minimap_map(painter, view, layout, scene);

  // Hover regions, topmost marker first so it wins the pointer.
  std::optional<uint8_t> follow;
  // Regions come in paint order, so going backwards submits the topmost first, and ImGui gives the
  // pointer to the earlier of two overlapping items.
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    ImGui::SetCursorScreenPos(v2(it->rect, false));
    // All the buttons share one label, so the text id and the number together keep their ImGui IDs
    // apart.
    ImGui::PushID(it->id.c_str());
    ImGui::PushID(static_cast<int>(it->id_number));
    const bool clicked = ImGui::InvisibleButton("##marker", item_size(it->rect));
    ImGui::PopID();
    ImGui::PopID();
    if (!ImGui::IsItemHovered()) continue;
    if (it->hero_slot) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", it->text.c_str());
    // Only hero markers can be followed; the others just show their tooltip.
    if (clicked && it->hero_slot) follow = it->hero_slot;
  }
  if (follow) {
    // Applied after the loop. Following also selects the hero and leaves the free camera, so that
    // the view can go to the followed hero.
    view.followed_slot = view.selected_slot = *follow;
    view.free_cam = false;
  }
  ImGui::SetCursorScreenPos(saved_cursor);
  extend_content_to_cursor();
}

}  // namespace vv::ui
