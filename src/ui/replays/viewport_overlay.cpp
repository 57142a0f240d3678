// The viewport overlay: the scene handed to the renderer, camera steering, the renderer's error,
// hit-point bars, the aim reticle and the coordinates readout over the 3D view.
#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "src/replays/viewport/gpu_records.h"
#include "src/replays/viewport/paint_info.h"
#include "src/replays/viewport/projection.h"
#include "src/ui/components/fonts.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/replays/viewport/viewport_camera.h"
#include "src/ui/replays/model/hero_label.h"
#include "src/ui/replays/model/scene_build.h"
#include "src/ui/replays/viewport_overlay.h"
#include "src/ui/replays/hud/replay_hud.h"
#include "src/ui/replays/minimap/minimap_panel.h"
#include "src/ui/replays/viewport_overlay/coords_readout.h"
#include "src/ui/replays/viewport_overlay/minimap_layout.h"
#include "src/ui/replays/viewport_overlay/viewport_annotations.h"
#include "src/ui/replays/viewport_overlay/overlay_rules.h"

namespace vv::ui {
namespace {


ImVec2 v2(std::array<float, 2> p) { return ImVec2(p[0], p[1]); }

// What one paint callback of this frame holds: the renderer state and the viewport rectangle in
// points. The previous frame's draw data has been rendered by the time the next overlay frame
// drops them.
struct PaintHold {
  // Held by value, so the callback does not reach back into the view state when it runs.
  ViewportRenderer renderer;
  ScreenRect rect;
};

// Each hold is its own allocation, so the pointer given to a draw command stays good when the
// vector grows. viewport_overlay empties the list at the start of its next frame.
std::vector<std::unique_ptr<PaintHold>>& paint_holds() {
  static std::vector<std::unique_ptr<PaintHold>> holds;
  return holds;
}

// Called while ImGui's draw data is being rendered, after the frame's code has finished. It
// therefore works only from the hold and the draw command, and turns their points into pixels with
// the draw data's display rectangle and scale.
void replay_viewport_paint(const ImDrawList*, const ImDrawCmd* cmd) {
  const PaintHold& hold = *static_cast<const PaintHold*>(cmd->UserCallbackData);
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return;
  const ImVec4& c = cmd->ClipRect;
  run_viewport_paint(hold.renderer, make_paint_info(hold.rect, ScreenRect{c.x, c.y, c.z, c.w},
                                                    {data->DisplayPos.x, data->DisplayPos.y},
                                                    {data->DisplaySize.x, data->DisplaySize.y},
                                                    data->FramebufferScale.x));
}

// Queues the 3D scene as a command in the window's draw list. What is added to the list later is
// drawn over the scene, so this must come before the bars and other marks.
void add_paint_callback(const ViewportRenderer& renderer, const ScreenRect& rect) {
  if (!viewport_paint_installed(renderer)) return;
  // The hold must be in the list before its address is taken for the command below.
  paint_holds().push_back(std::make_unique<PaintHold>(PaintHold{renderer, rect}));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCallback(replay_viewport_paint, paint_holds().back().get());
  // The scene's renderer may leave its own graphics state behind; this has ImGui's backend set its
  // state again before it draws the marks that follow.
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

// Asks about the last submitted item, so it must run after the viewport's button with no other
// item between them.
void camera_input(ReplayViewState& view, platform::GuiContext& gui, bool hovered) {
  const ImGuiIO& io = ImGui::GetIO();
  // The button stays active while the mouse is held, so a drag goes on turning the camera outside
  // the viewport; the wheel below needs the pointer over it.
  if (ImGui::IsItemActive() && (ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Right))) {
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) {
      apply_look_drag(view, io.MouseDelta.x, io.MouseDelta.y);
      gui.request_repaint();
    }
  }
  // Wheel movement of 0.1 notch or less is dropped. One notch gives 50 points and half a notch 25.
  if (hovered && std::fabs(io.MouseWheel) > 0.1f) {
    // ImGui counts wheel notches; one notch is taken as 50 points of scroll.
    apply_wheel(view, io.MouseWheel * 50.0f);
    gui.request_repaint();
  }
}

// Each drawn hero's bar, and where each hero stands on screen (from its bar down to its feet),
// which the 3D cards keep off.
std::vector<ScreenRect> hero_bars(ReplayViewState& view, const ReplayTimeline& timeline, const PlayerRows& rows,
                                  const OverlayProjection& proj, const ScreenRect& r) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::vector<ScreenRect> standing;
  std::optional<uint8_t> hovered, clicked;
  // One flag per slot for 12 slots; a player whose slot lies beyond them counts as not drawn in
  // the test below.
  const std::array<bool, 12> drawn = drawn_hero_bodies(view.viewport_renderer);
  for (const ReplayPlayer& p : timeline.players) {
    // Slots index `rows`, so one outside the table must be passed over before the lookup.
    if (p.slot >= kTimelineSlots) continue;
    const PlayerFrame& row = rows[p.slot];
    if (!row.spawned || !row.alive) continue;
    // The bar hangs from a point 2.75 above the hero's origin, and the same height, projected,
    // gives the hero's size on screen.
    const auto head = project_point(proj, {row.origin.x, row.origin.y + 2.75f, row.origin.z});
    const float tall = projected_height(proj, {row.origin.x, row.origin.y, row.origin.z}, 2.75f);
    // hero_bar_shown has to refuse an empty `head`, as the next line dereferences it without
    // another test.
    if (!hero_bar_shown(p.slot < drawn.size() && drawn[p.slot], head, tall, r)) continue;
    const BarRect bar = hero_bar_rect(*head, r);
    if (const auto feet = project_point(proj, {row.origin.x, row.origin.y, row.origin.z})) {
      // Half the width is the larger of half the bar and 0.35 of the hero's height on screen. A
      // hero 200 points tall with a bar 56 wide gets max(28, 70) = 70 to each side.
      const float half = std::max((bar.max_x - bar.min_x) / 2, tall * 0.35f);
      standing.push_back({(*feet)[0] - half, bar.min_y - 4, (*feet)[0] + half, std::max((*feet)[1], bar.max_y) + 4});
    }
    const ImVec2 fmin(bar.min_x - 1.5f, bar.min_y - 1.5f), fmax(bar.max_x + 1.5f, bar.max_y + 1.5f);
    dl->AddRectFilled(fmin, fmax, col(premul(12, 6, 8, 205)), 3.0f);
    // The followed hero's gold comes before the local player's green, and no one counts as
    // followed while the camera is free.
    const bool followed = p.slot == view.followed_slot && !view.free_cam;
    const Rgba border = followed ? kGold : p.is_local_player ? kGreen : Rgba{28, 32, 40, 220};
    dl->AddRect(fmin, fmax, col(border), 3.0f, 0, followed ? 1.4f : 0.8f);
    const float fraction = bar_fill_fraction(row.hp, row.max_hp);
    if (fraction > 0.01f)
      dl->AddRectFilled(ImVec2(bar.min_x, bar.min_y), ImVec2(bar.min_x + fraction * 56.0f, bar.max_y),
                        col(p.team == 2 ? Rgba{255, 198, 72} : Rgba{88, 194, 255}), 2.0f);
    // With a drawing tool chosen the heroes get no buttons, so a stroke over them reaches the
    // viewport. The areas they stand in were already noted above.
    if (view.draw_tool != 0) continue;
    ImVec2 hmin(bar.min_x - 4, bar.min_y - 4), hmax(bar.max_x + 4, bar.max_y + 4);
    // Widens the button from the bar down over the body and cuts it to the viewport. With a bar
    // over x 100 to 156 and y 50 to 56 and a body point at (128, 120), it covers x 100 to 156 and
    // y 46 to 138. If the point does not project, the bar and its margin of 4 remain.
    if (const auto body = project_point(proj, {row.origin.x, row.origin.y + 1.15f, row.origin.z})) {
      const float left = std::max(std::min((*body)[0] - 16, bar.min_x), r.min_x);
      const float right = std::min(std::max((*body)[0] + 16, bar.max_x), r.max_x);
      const float top = std::max(bar.min_y - 4, r.min_y);
      const float bottom = std::min(std::max(bar.max_y + 16, (*body)[1]) + 18, r.max_y);
      if (right > left && bottom > top) hmin = ImVec2(left, top), hmax = ImVec2(right, bottom);
    }
    ImGui::SetCursorScreenPos(hmin);
    ImGui::PushID("vp_player_hp_bar");
    ImGui::PushID(p.slot);
    // ImGui does not accept an invisible button with a side of zero, hence the minimum of 1.
    const bool click = ImGui::InvisibleButton("##hit", ImVec2(std::max(hmax.x - hmin.x, 1.0f), std::max(hmax.y - hmin.y, 1.0f)));
    ImGui::PopID();
    ImGui::PopID();
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      hovered = p.slot;
    }
    if (click) clicked = p.slot;
  }
  // Written every time, so the hover is cleared once the pointer leaves the bars or a drawing tool
  // is taken up.
  view.hp_bar_hovered_slot = hovered;
  // A pinned breakdown keeps its hero. One that is not pinned changes on hover and stays on the
  // last hero when the pointer moves off.
  if (hovered && !view.breakdown_pinned) view.breakdown_slot = hovered;
  if (clicked) {
    // A click follows and selects the hero and ends the free camera. The scene for this frame is
    // already stored by then, so the 3D picture changes with a later frame.
    view.followed_slot = view.selected_slot = *clicked;
    view.free_cam = false;
  }
  return standing;
}

// Each near unit's health bar; a unit of a class the lists do not name has its class's label
// above it, as the minimap's hover names it.
void unit_bars(const ReplayTimeline& timeline, const std::vector<TimelineUnit>& entities, const Vec3f& eye,
               const OverlayProjection& proj, const ScreenRect& r) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The candidates are indices into `entities`, chosen by where the units are from the camera's
  // eye.
  for (size_t i : unit_bar_candidates(entities, eye)) {
    const TimelineUnit& u = entities[i];
    const UnitBarKind k = unit_bar_kind(u.unit_kind);
    const auto p = project_point(proj, {u.position.x, u.position.y + k.height_m, u.position.z});
    // Tested on the bar's centre: a bar whose centre is just inside the viewport is drawn whole,
    // one whose centre is outside not at all.
    if (!p || (*p)[0] < r.min_x || (*p)[0] > r.max_x || (*p)[1] < r.min_y || (*p)[1] > r.max_y) continue;
    const ImVec2 bmin((*p)[0] - k.width / 2, (*p)[1] - k.bar_height / 2), bmax((*p)[0] + k.width / 2, (*p)[1] + k.bar_height / 2);
    dl->AddRectFilled(ImVec2(bmin.x - 1, bmin.y - 1), ImVec2(bmax.x + 1, bmax.y + 1), col(premul(12, 6, 8, 195)), 2.0f);
    const float fraction = bar_fill_fraction(u.hp, u.max_hp);
    // Teams 2 and 3 have their own colours; any other team value falls to the purple.
    const Rgba fill = u.team == 2 ? Rgba{255, 196, 72} : u.team == 3 ? Rgba{76, 190, 255} : Rgba{192, 132, 255};
    if (fraction > 0.01f) dl->AddRectFilled(bmin, ImVec2(bmin.x + fraction * k.width, bmax.y), col(fill), 1.0f);
    if (u.unit_kind != kUnitKindUnlisted) continue;
    const std::string label = unit_class_label(unlisted_unit_class(timeline, u));
    const ImVec2 e = text_extent(label, 11.0f);
    // Centred over the bar, 3 points clear of it, and rounded to whole points.
    const ImVec2 at(std::round((*p)[0] - e.x / 2), std::round(bmin.y - e.y - 3));
    dl->AddRectFilled(ImVec2(at.x - 3, at.y - 1), ImVec2(at.x + e.x + 3, at.y + e.y + 1), col(premul(12, 6, 8, 195)), 3.0f);
    dl->AddText(ImGui::GetFont(), 11.0f, at, col(Rgba{226, 228, 232}), label.data(), label.data() + label.size());
  }
}

void aim_reticle(const ReplayViewState& view, const PlayerRows& rows, const OverlayProjection& proj,
                 const ScreenRect& r, float pixels_per_point) {
  // Besides the free camera, this keeps the followed slot inside the table, since it indexes
  // `rows` next.
  if (view.followed_slot >= kTimelineSlots || view.free_cam) return;
  const auto aim = reticle_aim_point(rows[view.followed_slot]);
  if (!aim) return;
  const auto p = project_point(proj, *aim);
  if (!p || (*p)[0] < r.min_x || (*p)[0] > r.max_x || (*p)[1] < r.min_y || (*p)[1] > r.max_y) return;
  // Treats a scale below 1, such as one not yet set, as 1, because the line widths below are
  // divided by it.
  const float k = std::max(pixels_per_point, 1.0f);
  const ImVec2 c = v2(snap_to_pixel(*p, k));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto arms = [&](float from, float to, float width, ImU32 colour) {
    dl->AddLine(ImVec2(c.x - from, c.y), ImVec2(c.x - to, c.y), colour, width);
    dl->AddLine(ImVec2(c.x + from, c.y), ImVec2(c.x + to, c.y), colour, width);
    dl->AddLine(ImVec2(c.x, c.y - from), ImVec2(c.x, c.y - to), colour, width);
    dl->AddLine(ImVec2(c.x, c.y + from), ImVec2(c.x, c.y + to), colour, width);
  };
  // The dark cross goes first and is wider and longer than the white one, which leaves it as an
  // outline. At a scale of 1 the widths are 3.4 and 1.55 points; at 2 the division gives 1.7 and
  // 0.775, so the minimums of 2.6 and 1.2 apply.
  arms(3.7f, 11.8f, std::max(3.4f / k, 2.6f), col(premul(6, 8, 12, 240)));
  dl->AddCircleFilled(c, 2.4f, col(premul(6, 8, 12, 240)), 12);
  arms(4.5f, 11.0f, std::max(1.55f / k, 1.2f), col(Rgba{255, 255, 255}));
  dl->AddCircleFilled(c, 1.25f, col(Rgba{255, 255, 255}), 12);
}

}  // namespace

std::string viewport_error_text(const std::string& error) { return fmt::format("OpenGL viewport error: {}", error); }

// Takes input, hands the scene to the renderer, then draws the marks over it with the same camera.
// Returns the rectangles that later cards should keep off: annotations, heroes, minimap and HUD.
std::vector<ScreenRect> viewport_overlay(platform::GuiContext& gui, ReplayViewState& view, const ReplayTimeline& timeline,
                      const PlayerRows& rows, const std::vector<TimelineUnit>& entities,
                      const std::map<uint32_t, HeroAsset>& heroes, const std::map<uint32_t, ItemAsset>& items,
                      const BuildsCatalog* catalog, const TextureStore& textures, ReplayActions& actions) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // A smaller panel still gets a viewport of 240 by 200, which may reach past the space available.
  const ImVec2 size(std::max(avail.x, 240.0f), std::max(avail.y, 200.0f));
  const ScreenRect r{origin.x, origin.y, origin.x + size.x, origin.y + size.y};
  // Items drawn over the viewport (bars, the minimap, the HUD) take the pointer before it.
  ImGui::InvisibleButton("##viewport", size,
                         int{ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight} |
                             ImGuiButtonFlags_AllowOverlap);
  // Not hovered while an item over it had the pointer in the last frame.
  const ImGuiID prev = GImGui->HoveredIdPreviousFrame;
  // An id of 0 means nothing was hovered in the last frame; the viewport's own id means no item
  // over it had the pointer.
  const bool hovered = ImGui::IsItemHovered() && (prev == 0 || prev == ImGui::GetItemID());
  // Must come before this frame's callback is added, or its hold would be dropped before the draw
  // data is rendered.
  paint_holds().clear();
  ReplayViewportScene scene = build_viewport_scene(view, rows, entities);
  // The pointer goes either to the camera or to the drawing tools; the flight keys below work with
  // both.
  if (view.draw_tool == 0) camera_input(view, gui, hovered);
  else viewport_annotations_input(gui, view, r, actions);
  // While a text field takes the keyboard, typed letters such as W or E must not fly the camera.
  if (!ImGui::GetIO().WantTextInput) {
    const ImGuiIO& io = ImGui::GetIO();
    using ImGui::IsKeyDown;
    const FlightKeys keys{IsKeyDown(ImGuiKey_W), IsKeyDown(ImGuiKey_A), IsKeyDown(ImGuiKey_S), IsKeyDown(ImGuiKey_D),
                          IsKeyDown(ImGuiKey_E), IsKeyDown(ImGuiKey_Q), io.KeyShift,           io.KeyCtrl || io.KeySuper};
    if (apply_flight(view, keys, gui.frame_time())) gui.request_repaint();
  }
  // The camera may have moved with this frame's input; the renderer and the marks over it draw
  // this one camera.
  scene.free_eye = view.free_eye;
  scene.free_yaw_deg = view.free_yaw_deg;
  scene.free_pitch_deg = view.free_pitch_deg;
  scene.free_camera = view.free_cam;
  scene.fov_deg = view.fov_deg;
  // Stored only after the camera fields are copied, so the renderer does not get the camera from
  // before this frame's input.
  store_viewport_scene(view.viewport_renderer, scene);
  add_paint_callback(view.viewport_renderer, r);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRect(origin, ImVec2(r.max_x, r.max_y), col(kDarkRedBorder), 4.0f, 0, 1.0f);
  // With an error only its text is drawn, centred in the viewport. No bars, minimap or HUD follow,
  // so there is nothing to keep off and the list is empty.
  if (const auto error = viewport_error(view.viewport_renderer)) {
    const std::string text = viewport_error_text(*error);
    const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, text.c_str());
    dl->AddText(ImGui::GetFont(), 14.0f, ImVec2((r.min_x + r.max_x - ts.x) * 0.5f, (r.min_y + r.max_y - ts.y) * 0.5f),
                col(kRedText), text.c_str());
    return {};
  }
  // Worked out from the scene just stored, so the bars and the reticle project with the camera the
  // renderer was given.
  const ViewportCamera cam = compute_viewport_camera(scene);
  // Without a map atlas there is no extent, and frame_far_plane gets an empty value.
  const auto map_extent = view.map_atlas ? std::optional(atlas_extent(*view.map_atlas)) : std::nullopt;
  const OverlayProjection proj =
      overlay_projection(cam.eye, cam.target, scene.fov_deg, r, frame_far_plane(cam.eye, map_extent));
  const std::vector<ScreenRect> heroes_standing = hero_bars(view, timeline, rows, proj, r);
  if (view.show_units && !entities.empty()) unit_bars(timeline, entities, cam.eye, proj, r);
  aim_reticle(view, rows, proj, r, ImGui::GetIO().DisplayFramebufferScale.x);
  std::vector<ScreenRect> areas = viewport_annotations_draw(view, r, actions);
  // Copied in whole: the heroes' areas are kept off like the annotations'.
  areas.insert(areas.end(), heroes_standing.begin(), heroes_standing.end());
  if (view.show_minimap) {
    minimap_panel(gui, view, r, timeline, scene, heroes, catalog, textures, actions);
    if (r.width() >= 100.0f && r.height() >= 100.0f) areas.push_back(minimap_layout(r, view.minimap_expanded).panel);
  }
  // Paints into the same draw list as the marks, so the HUD lies over the bars and the reticle
  // where they meet.
  ImGuiPainter painter(dl, ImGui::GetFont(), monospace_font());
  for (const ScreenRect& a : replay_hud(painter, r, view, timeline, heroes, items, catalog, textures)) areas.push_back(a);
  if (view.show_debug_coords)
    draw_coords_readout(gui, view, build_coords_readout(view, scene, timeline, rows, heroes), r);
  return areas;
}

}  // namespace vv::ui
