/*
 * Draws the left column of the builds screen for one frame and turns its input into changes to
 * BuildsState, the ShowcaseState camera and a list of actions. In edit mode
 * show_builds_hero_picker draws only the edit panel; otherwise it reads camera input, hands the
 * view to the viewport, paints the preview, then lays the header, hero grid and stats over and
 * under it. The camera functions share orbit_view, base_yaw and user_moved, which is how a drag
 * halts the idle sway. Heights, counts and button state come from small functions without drawing
 * calls.
 */
#include "src/ui/builds/hero_column.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "src/core/text.h"
#include "src/ui/builds/builds_editor_panels.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/studio_paint.h"
#include "src/ui/hideout/showcase_rules.h"

namespace vv {
namespace {
using ui::Rgba;
// Shared by the preview background, its edge fades and the stats area so they join without a seam.
// paint_preview repeats these RGB values in its translucent colours, so change them together.
constexpr Rgba kPreviewFill{35, 7, 11};
}  // namespace

// The cap takes over at a column height of about 633: 600 gives 288, 1000 gives 304.
float hero_stats_height(float column_height) { return std::min(0.48f * column_height, 304.0f); }
// Normally the two heights add up to the column: 600 splits into 312 and 288. The floor breaks
// that for short columns: at 300 the stats take 144 and the preview is raised from 156 to 200.
float hero_preview_height(float column_height) {
  return std::max(column_height - hero_stats_height(column_height), 200.0f);
}

// Deltas are pixels since the last frame: 100 to the right turns the yaw by -42 degrees. Yaw is
// unbounded, while pitch stays within -14 to 28. base_yaw follows the drag so that a later sway
// centres on the angle the user left.
void camera_drag(ShowcaseState& s, float dx, float dy) {
  s.orbit_view.yaw_deg += -0.42f * dx;
  s.orbit_view.pitch_deg = std::clamp(s.orbit_view.pitch_deg + 0.28f * dy, -14.0f, 28.0f);
  s.base_yaw = s.orbit_view.yaw_deg;
  s.user_moved = true;
}

// Positive v moves closer, and values up to 0.1 either way are ignored. user_moved is left alone,
// so zooming doesn't stop the sway.
void camera_scroll(ShowcaseState& s, float v) {
  if (std::fabs(v) <= 0.1f) return;
  s.orbit_view.distance = std::clamp(s.orbit_view.distance - 0.004f * v, 1.45f, 4.4f);
}

void camera_double_click(ShowcaseState& s) {
  if (!s.studio_hero_model) return;
  reset_showcase_framing(s);
}

// Yaw is computed from base_yaw rather than added to, so the swing can't drift; one full swing
// takes about 18 seconds. The clock stands still while the sway is off.
void sway_builds_camera(ShowcaseState& s, float delta_seconds) {
  if (!s.auto_sway || s.user_moved) return;
  s.sway_clock += delta_seconds;
  s.orbit_view.yaw_deg = s.base_yaw + 5.5f * std::sin(0.35f * s.sway_clock);
}

void apply_hero_pick(BuildsState& vm, uint32_t hero_id, BuildsTabActions& actions) {
  if (vm.selected_hero == hero_id) return;
  select_builds_hero(vm, hero_id);
  actions.emplace_back(builds_actions::SelectHero{hero_id});
}

std::pair<size_t, size_t> hero_build_counts(const BuildsState& vm, uint32_t hero_id) {
  if (!vm.store) return {0, 0};
  size_t local = 0, other = 0;
  // The conditional picks which counter to increment; every section other than Unpublished counts
  // as other.
  for (const HeroBuildRow& r : builds_for_hero(*vm.store, hero_id)) (r.section == BuildSection::Unpublished ? local : other)++;
  return {local, other};
}

std::string hero_counts_text(size_t local, size_t other) {
  return fmt::format("{} local  \u2022  {} favorited / saved", local, other);
}

SaveButton save_button(const BuildsState& vm) {
  SaveButton b;
  b.label = vm.saving ? "Saving..." : "Save Changes";
  b.enabled = !vm.saving && !vm.game_running;
  // The hover text depends on the running game alone, so while a save is in progress the button is
  // disabled but keeps the normal text.
  b.hover = vm.game_running ? "Close Deadlock before saving to cached_hero_builds.kv3"
                            : "Save changes locally to cached_hero_builds.kv3";
  return b;
}

// --- drawing ---

namespace {

void show_workbench_header(const HeroCatalogEntry& hero, size_t local, size_t other) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
  // The group makes the three lines one layout item, so they stand together to the right of the
  // icon after the caller's SameLine.
  ImGui::BeginGroup();
  ui::strong_label("BUILDS WORKBENCH  \u2022  3D HIDEOUT", 9.5f, ui::kGold);
  ui::strong_label(hero.name, 18.0f, kBuildsWhite);
  ui::sized_label(hero_counts_text(local, other), 10.5f, ui::kPaleText);
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

void show_save_bar(BuildsState& vm, BuildsTabActions& actions) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
  const SaveButton b = save_button(vm);
  ui::ButtonStyle s{12.5f, ui::kDarkText, b.enabled ? ui::kGold : ui::kSecondaryFill, Rgba{0, 0, 0, 0}, 0.0f, 7.0f};
  s.strong = true;
  ImGui::BeginDisabled(!b.enabled);
  const bool clicked = ui::styled_button((b.label + "##save_edit").c_str(), s).clicked;
  ImGui::EndDisabled();
  // ImGui reports disabled items as not hovered without this flag, and the tooltip is what
  // explains a blocked save. It tests the last item, so it must come before Cancel is drawn.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", b.hover.c_str());
  if (clicked) save_edit(vm, actions);
  ImGui::SameLine();
  if (ui::secondary_button("Cancel##cancel_edit").clicked) cancel_edit(vm);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Discard unsaved edits in this editor session");
  ImGui::PopStyleVar();
}

void show_edit_panel(BuildsState& vm, const HeroColumnInputs& in, BuildsTabActions& actions) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + in.width, pos.y + in.height), ui::col(Rgba{28, 7, 11}));
  dl->AddRect(pos, ImVec2(pos.x + in.width, pos.y + in.height), ui::col(ui::premul(36, 30, 31, 36)));
  ImGui::SetCursorScreenPos(ImVec2(pos.x + 14, pos.y + 14));
  // The 28 is the 14 pixel inset on both sides. The floor of 1 matters because ImGui reads a zero
  // or negative child size as relative to the remaining space.
  ImGui::BeginChild("##builds_edit_panel", ImVec2(std::max(1.0f, in.width - 28), std::max(1.0f, in.height - 28)), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground);
  const std::string heading = fmt::format("EDIT BUILD  \u2022  {}", in.hero.name);
  const float tw = ui::text_extent(heading, 16.0f, ui::strong_font()).x;
  ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetContentRegionAvail().x - tw) * 0.5f));
  ui::strong_label(heading, 16.0f, Rgba{138, 198, 255});
  ui::space(10);
  // Keeps 48 pixels below the scroll area for the gap and save bar: 600 available gives 552.
  const float scroll_h = std::max(ImGui::GetContentRegionAvail().y - 48.0f, 200.0f);
  ImGui::BeginChild("##builds_description_scroll", ImVec2(0, scroll_h), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  show_build_description(vm, in.hero, in.textures, actions);
  ImGui::Dummy(ImVec2(64, 64));
  ImGui::EndChild();
  ui::space(8);
  show_save_bar(vm, actions);
  ImGui::EndChild();
}

void paint_preview(const ShowcaseState& s, ImVec2 min, ImVec2 max) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, ui::col(kPreviewFill));
  if (s.studio_hero_model || s.showcase_stage_loaded || s.paint_always) ui::studio_paint_callback(dl, min, max, s.viewport);
  // Same RGB as the fill with zero alpha, so the fades change only in opacity and not in hue.
  const Rgba clear{35, 7, 11, 0};
  const Rgba top{35, 7, 11, 220};
  const float h = max.y - min.y;
  // Corner colours run clockwise from the top left. The min and max calls keep each strip inside a
  // preview smaller than the strip.
  ui::paint_gradient_rect(dl, min, ImVec2(max.x, min.y + std::min(84.0f, h)), top, top, clear, clear);
  ui::paint_gradient_rect(dl, ImVec2(min.x, std::max(min.y, max.y - 68)), max, clear, clear, kPreviewFill, kPreviewFill);
  ui::paint_gradient_rect(dl, ImVec2(std::max(min.x, max.x - 42), min.y), max, clear, kPreviewFill, kPreviewFill, clear);
}

}  // namespace

void show_builds_hero_picker(BuildsState& vm, const HeroColumnInputs& in, BuildsTabActions& actions) {
  if (vm.editing) {
    show_edit_panel(vm, in, actions);
    return;
  }
  ShowcaseState& s = in.showcase;
  const float preview_h = hero_preview_height(in.height);
  const float stats_h = hero_stats_height(in.height);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 max(pos.x + in.width, pos.y + preview_h);
  ImGui::InvisibleButton("##builds_preview", ImVec2(in.width, preview_h));
  const ImGuiIO& io = ImGui::GetIO();
  // The zero threshold makes the first pixel of movement count, and testing for the active item
  // keeps the drag going when the pointer leaves the preview.
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f))
    camera_drag(s, io.MouseDelta.x, io.MouseDelta.y);
  // One wheel step becomes 50, which camera_scroll turns into a distance change of 0.2.
  if (ImGui::IsItemHovered()) camera_scroll(s, io.MouseWheel * 50.0f);
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) camera_double_click(s);
  // Set after the input above, so the viewport receives this frame's camera.
  if (s.viewport) set_studio_view(*s.viewport, s.orbit_view, s.light_params);
  paint_preview(s, pos, max);

  // The header over the preview's top edge.
  bool toggled = false;
  ImGui::SetCursorScreenPos(ImVec2(pos.x + 14, pos.y + 10));
  ImGui::BeginChild("##builds_hero_header", ImVec2(std::max(1.0f, in.width - 28), 62), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  const ui::WidgetResponse icon =
      ui::icon_tile(in.textures, fmt::format("hero_{}", in.hero.id), 46, 46, hero_initials(in.hero.name),
                    vm.hero_picker_open ? ui::kGold : kBuildsWhite, false);
  if (icon.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("Click to switch Hero & view their builds");
    if (!vm.hero_picker_open) ImGui::GetWindowDrawList()->AddRect(icon.min, icon.max, ui::col(ui::kGold), 5.0f, 0, 2.0f);
  }
  // Flipped before the grid call below, which therefore sees the new state and the toggle in the
  // same frame.
  if (icon.clicked) {
    vm.hero_picker_open = !vm.hero_picker_open;
    toggled = true;
  }
  ImGui::SameLine(0, 10);
  const auto [local, other] = hero_build_counts(vm, in.hero.id);
  show_workbench_header(in.hero, local, other);
  ImGui::EndChild();

  if (const auto picked = ui::hero_picker_grid(in.textures, in.roster, vm.selected_hero,
                                               ImVec2(pos.x + 14, pos.y + 72), in.height - 120,
                                               "builds_hero_picker_grid", toggled, vm.hero_picker_open))
    apply_hero_pick(vm, *picked, actions);

  // The stats area.
  ImGui::SetCursorScreenPos(ImVec2(pos.x, max.y));
  // The header and grid moved the cursor, so it was set back to the preview's bottom edge before
  // being read here.
  const ImVec2 smin = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(smin, ImVec2(smin.x + in.width, smin.y + stats_h), ui::col(kPreviewFill));
  ImGui::SetCursorScreenPos(ImVec2(smin.x + 10, smin.y + 4));
  // The panel stops growing at 316: a 300 wide column gives 280, a 400 wide one 316.
  const float inner_w = std::min(in.width - 20, 316.0f);
  ImGui::BeginChild("##builds_stats_area", ImVec2(std::max(1.0f, inner_w), std::max(1.0f, stats_h - 10)), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground);
  show_build_stats_panel(vm, in.hero, in.textures, actions, inner_w, stats_h - 10);
  ImGui::EndChild();
}

}  // namespace vv
