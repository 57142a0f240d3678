/*
 * Gathers the camera's position, angles and tiles into one plain record and turns that record into
 * text. Building fills it from the scene, the timeline and the renderer's shared statistics, and
 * leaves the hero out when the followed slot has no spawned player. Drawing and copying both work
 * from the finished record, so the window and the clipboard line agree. Drawing writes one thing
 * back to the view: the time until which the copy button shows its confirmation.
 */
#include "src/ui/replays/viewport_overlay/coords_readout.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "src/replays/viewport/renderer_state.h"
#include "src/replays/viewport/viewport_camera.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/model/timeline_model.h"
#include "src/ui/replays/viewport_overlay/overlay_rules.h"

namespace vv {
namespace {

constexpr ui::Rgba kWhite{255, 255, 255};
constexpr ui::Rgba kGrey{172, 178, 190};

// NaN goes to tile 0 explicitly, as std::clamp cannot order it. The upper limit just under 1 keeps
// the far edge in tile 11.
uint8_t tile_index(float v) {
  const float f = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 0.99999f);
  return static_cast<uint8_t>(std::min(11.0f, std::floor(f * 12.0f)));
}

// Prefers the average and falls back to the milliseconds figure: 20 ms gives 50 FPS. With neither
// above zero there is no value, and the Perf line is dropped.
std::optional<float> readout_fps(const ViewportFrameStats& s) {
  if (s.avg_fps > 0.0f) return s.avg_fps;
  if (s.ms > 0.0f) return 1000.0f / std::max(s.ms, 0.01f);
  return std::nullopt;
}

}  // namespace

// Shifts and scales each coordinate so the map spans 0 to 1: x = 100 gives 480 / 760, about 0.63,
// so tile 7 of 0..11. Points off the map land in the border tiles.
std::array<uint8_t, 2> readout_tile(const Vec3f& p) {
  return {tile_index((p[0] + 380.0f) / 760.0f), tile_index((p[2] + 360.0f) / 720.0f)};
}

void set_readout_camera(CoordsReadout& r, const Vec3f& eye, const Vec3f& look) {
  r.eye = eye;
  r.look = look;
  // Both angles stay 0 when eye and target coincide or their distance is not finite, which avoids
  // a division by zero.
  r.yaw = r.pitch = 0.0f;
  float dx = look[0] - eye[0], dy = look[1] - eye[1], dz = look[2] - eye[2];
  const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (len > 0.0f && std::isfinite(len)) {
    dx /= len, dy /= len, dz /= len;
    // Yaw 0 looks along -z and 90 along +x, the convention apply_flight steers by; pitch is
    // positive upwards.
    r.yaw = std::atan2(dx, -dz) * 57.29578f;
    // Rounding can leave dy slightly beyond 1, where asin would return NaN.
    r.pitch = std::asin(std::clamp(dy, -1.0f, 1.0f)) * 57.29578f;
  }
  // Metres to game units of 0.0254 m, with the axes reordered to z, x, y: an eye at z = 25.4 and x
  // = 2.54 starts with 1000, 100.
  r.src = {eye[2] / 0.0254f, eye[0] / 0.0254f, eye[1] / 0.0254f};
  r.eye_tile = readout_tile(eye);
  r.look_tile = readout_tile(look);
}

CoordsReadout build_coords_readout(const ReplayViewState& view, const ReplayViewportScene& scene,
                                   const ReplayTimeline& timeline, const PlayerRows& rows,
                                   const std::map<uint32_t, HeroAsset>& heroes) {
  CoordsReadout r;
  r.match_label = timeline.match_id ? fmt::format("#{}", *timeline.match_id) : timeline.replay_stem;
  const ViewportCamera cam = compute_viewport_camera(scene);
  set_readout_camera(r, cam.eye, cam.target);
  r.stats = read_viewport_shared_state(view.viewport_renderer);
  r.free_cam = view.free_cam;
  r.followed_slot = view.followed_slot;
  r.time_s = view.current_time_s;
  r.clock_s = match_clock_at(timeline, view.current_time_s);
  r.loaded_tiles = view.loaded_tiles.size();
  for (const ReplayPlayer& p : timeline.players) {
    if (p.slot != view.followed_slot) continue;
    // The slot is checked against kTimelineSlots before rows is indexed; a hero that has not
    // spawned leaves the Hero line out.
    if (p.slot >= kTimelineSlots || !rows[p.slot].spawned) break;
    const auto h = heroes.find(p.hero_id);
    const std::string name = h != heroes.end() ? h->second.name : p.name;
    const auto& o = rows[p.slot].origin;
    r.hero = ReadoutHero{p.slot, truncate_with_ellipsis(name, 16), {o.x, o.y, o.z}};
    break;
  }
  return r;
}

std::vector<ReadoutLine> coords_readout_lines(const CoordsReadout& r) {
  // The look tile is appended only when it differs from the eye's, as in (6,4) [9]->(7,4), where 9
  // is the number of loaded tiles.
  const std::string tile =
      r.look_tile == r.eye_tile
          ? fmt::format("({},{}) [{}]", r.eye_tile[0], r.eye_tile[1], r.loaded_tiles)
          : fmt::format("({},{}) [{}]->({},{})", r.eye_tile[0], r.eye_tile[1], r.loaded_tiles, r.look_tile[0],
                        r.look_tile[1]);
  std::vector<ReadoutLine> out{
      {fmt::format("Match {}  t={:.1f}s ({})", r.match_label, r.time_s, format_match_clock(r.clock_s)),
       kWhite},
      {fmt::format("Mode: {}  Tile: {}", r.free_cam ? "Free Cam" : "3rd POV", tile), kWhite},
      {fmt::format("Eye:  {:7.1f}, {:6.1f}, {:7.1f}", r.eye[0], r.eye[1], r.eye[2]), kWhite},
      {fmt::format("Look: {:7.1f}, {:6.1f}, {:7.1f}", r.look[0], r.look[1], r.look[2]), kWhite},
      {fmt::format("Ang:  yaw {:6.1f}\u00b0  pitch {:5.1f}\u00b0", r.yaw, r.pitch), kGrey},
      {fmt::format("Src:  {:6.0f}, {:6.0f}, {:6.0f}", r.src[0], r.src[1], r.src[2]), kGrey},
  };
  if (r.hero)
    out.push_back({fmt::format("Hero [{}]: {} @ {:.1f}, {:.1f}, {:.1f}", r.hero->slot, r.hero->name,
                               r.hero->position[0], r.hero->position[1], r.hero->position[2]),
                   kWhite});
  // The last figure counts indices, three per triangle, so 400,000 triangles read as 1.20M.
  if (const auto fps = readout_fps(r.stats))
    out.push_back({fmt::format("Perf: {:.0f} FPS \u00b7 {:.1f}ms \u00b7 {}dc \u00b7 {:.2f}M", *fps, r.stats.ms,
                               r.stats.draws, double(r.stats.tris) * 3.0 / 1'000'000.0),
                   kGrey});
  return out;
}

std::string coords_clipboard_line(const CoordsReadout& r) {
  return fmt::format(
      "match={} t={:.2f} mode={} slot={} eye={:.1f},{:.1f},{:.1f} look={:.1f},{:.1f},{:.1f} yaw={:.1f} pitch={:.1f} "
      "src={:.0f},{:.0f},{:.0f} tile={},{}",
      r.match_label, r.time_s, r.free_cam ? "freecam" : "3rd", r.followed_slot, r.eye[0], r.eye[1], r.eye[2],
      r.look[0], r.look[1], r.look[2], r.yaw, r.pitch, r.src[0], r.src[1], r.src[2], r.eye_tile[0], r.eye_tile[1]);
}

std::array<float, 2> coords_readout_origin(const ScreenRect& v) {
  return {v.min_x + 10.0f, v.min_y + (v.width() >= 1160.0f ? 10.0f : 84.0f)};
}

void draw_coords_readout(platform::GuiContext& gui, ReplayViewState& view, const CoordsReadout& readout,
                         const ScreenRect& viewport) {
  const auto origin = coords_readout_origin(viewport);
  ImGui::SetNextWindowPos(ImVec2(origin[0], origin[1]));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(12 / 255.0f, 14 / 255.0f, 18 / 255.0f, 228 / 255.0f));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1.0f, 209 / 255.0f, 71 / 255.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.2f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(9, 7));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 2));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##coords_readout", nullptr, flags)) {
    ui::strong_label("DEBUG COORDS (F3)", 10.5f, ui::kGold);
    ImGui::SameLine(0, 10.0f);
    // Read before the button is handled, so the green look starts on the frame after the click and
    // lasts about 1.5 seconds.
    const bool copied = view.coords_copied_until && *view.coords_copied_until > ImGui::GetTime();
    ui::ButtonStyle s = copied ? ui::ButtonStyle{10.0f, ui::kDarkText, ui::kGreen, ui::kGreen, 1.0f, 4.0f}
                               : ui::ButtonStyle{10.0f, kWhite, ui::kBackground, ui::kDarkRedBorder, 1.0f, 4.0f};
    s.strong = true;
    if (ui::styled_button(copied ? "Copied!##coords_copy" : "Copy##coords_copy", s).clicked) {
      gui.set_clipboard_text(coords_clipboard_line(readout));
      view.coords_copied_until = ImGui::GetTime() + 1.5;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy camera & match coordinates line to clipboard");
    for (const ReadoutLine& line : coords_readout_lines(readout)) ui::sized_label(line.text, 10.5f, line.colour);
  }
  // ImGui needs End even when Begin returns false, and the pops must match the four variables and
  // two colours pushed above.
  ImGui::End();
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(2);
}

}  // namespace vv
