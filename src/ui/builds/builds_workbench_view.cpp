// The workbench screen: per-frame duties, the catalog status view, and the three columns.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <functional>

#include "src/core/player_message.h"
#include "src/ui/builds/backups_panel.h"
#include "src/ui/builds/build_list_panel.h"
#include "src/ui/builds/builds_editor_panels.h"
#include "src/ui/builds/builds_workbench.h"
#include "src/ui/builds/hero_column.h"
#include "src/ui/builds/offline_builds.h"
#include "src/ui/components/fonts.h"

namespace vv {
namespace {

// `width` must be the width of what `draw` emits, since the offset is set before anything is
// drawn: 200 px of content in an 800 px region starts at x 300. Wider content starts at 0, not at
// a negative x.
void centred(float width, const std::function<void()>& draw) {
  ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) * 0.5f));
  draw();
}

float text_width(std::string_view text, float size, ImFont* font = nullptr) { return ui::text_extent(text, size, font).x; }

// Without the catalog: what is missing and why, then the player's local builds by hero.
void show_catalog_status(const BuildsState& vm, const WorkbenchInputs& in) {
  const OfflineBuildsView v = offline_builds_view(vm, in.hero_names, static_cast<int64_t>(builds_unix_now(vm)));
  const float wrap = std::min(ImGui::GetContentRegionAvail().x - 48.0f, 760.0f);
  // Centres by the unwrapped width capped at `wrap`: a short line sits in the middle, a longer one
  // fills a centred block and breaks at its right edge. The wrap position is window-local, hence
  // the added cursor x.
  auto wrapped = [&](const std::string& text, float size, ui::Rgba colour) {
    const float w = std::min(ui::text_extent(text, size).x, wrap);
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetContentRegionAvail().x - w) * 0.5f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ui::sized_label(text, size, colour);
    ImGui::PopTextWrapPos();
  };
  ui::space(24);
  if (v.loading) {
    centred(24, [] { ui::busy_spinner(12, ui::kGold); });
    ui::space(6);
  }
  centred(text_width(v.title, 16, ui::strong_font()),
          [&] { ui::strong_label(v.title, 16.0f, v.loading ? ui::kPaleText : ui::kRedText); });
  // The sentence, then the technical text beneath it, smaller.
  if (!v.reason.empty()) wrapped(v.reason, 12.0f, ui::kPaleText);
  if (!v.detail.empty()) wrapped(v.detail, 10.5f, ui::kMutedText);
  ui::space(4);
  wrapped(v.missing, 12.0f, ui::kMutedText);
  ui::space(18);
  const float list_w = std::min(ImGui::GetContentRegionAvail().x - 48.0f, 640.0f);
  // Title, empty text and list share this x, so they line up as one centred block.
  const float left = std::max(0.0f, (ImGui::GetContentRegionAvail().x - list_w) * 0.5f);
  ImGui::SetCursorPosX(left);
  ui::strong_label(v.builds_title, 13.0f, ui::kGold);
  ui::space(4);
  if (v.groups.empty()) {
    ImGui::SetCursorPosX(left);
    ui::sized_label(v.empty_text, 12.0f, ui::kMutedText);
    return;
  }
  ImGui::SetCursorPosX(left);
  // Takes the height left less 12 px and scrolls beyond that. The floor of 60 px also keeps the
  // height positive, as ImGui reads zero and negative sizes as relative to the space left.
  ImGui::BeginChild("##offline_builds", ImVec2(list_w, std::max(ImGui::GetContentRegionAvail().y - 12.0f, 60.0f)),
                    ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  for (const OfflineHeroGroup& g : v.groups) {
    ui::strong_label(g.hero, 13.0f, kBuildsWhite);
    for (const OfflineBuildRow& b : g.builds) {
      ImGui::Indent(14.0f);
      ui::sized_label(b.name, 12.5f, ui::kPaleText);
      ImGui::SameLine(0, 10);
      ui::sized_label(b.detail, 11.0f, ui::kMutedText);
      ImGui::Unindent(14.0f);
    }
    ui::space(6);
  }
  ImGui::EndChild();
}

// ImGui wants EndChild after BeginChild whatever that returned, so the result is ignored and the
// body runs even for a clipped column.
void column(const char* id, float width, float height, const std::function<void()>& body) {
  ImGui::BeginChild(id, ImVec2(width, height), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  body();
  ImGui::EndChild();
}

}  // namespace

BuildsTabActions show_builds_workbench(BuildsState& vm, const WorkbenchInputs& in) {
  BuildsTabActions actions;
  refresh_game_running(vm, actions);
  if (!vm.editing && !in.match_view_open) {
    sway_builds_camera(in.showcase, in.delta_seconds);
    // Calling an empty std::function throws, so the hand-off is tested first.
    if (in.animate_showcase) in.animate_showcase();
  }
  // Comes before the reads of selected_hero below, so that a hero taken by default is drawn in
  // this same frame.
  refresh_hero_build_list(vm, in.proposed_hero);
  build_stat_totals(vm);
  if (!vm.catalog) {
    show_catalog_status(vm, in);
    return actions;
  }
  // Copies, because the panels below may change `vm` while they draw; `found` points into this
  // copy, and `hero` stays the same for the whole frame.
  const BuildsCatalog catalog = *vm.catalog;
  const HeroCatalogEntry* found = nullptr;
  if (vm.selected_hero)
    for (const HeroCatalogEntry& h : catalog.heroes)
      if (h.id == *vm.selected_hero) found = &h;
  if (!found) return actions;
  const HeroCatalogEntry hero = *found;
  append_image_requests(hero, in.textures, actions);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const WorkbenchColumns cols = workbench_columns(avail.x, avail.y);
  // With no item spacing SameLine sets the columns edge to edge, so their widths add up as
  // workbench_columns gave them. The zero spacing also holds inside the columns; the pop comes
  // before the backups panel, which gets the usual spacing.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  column("##builds_hero_column", cols.hero, cols.height, [&] {
    show_builds_hero_picker(vm, HeroColumnInputs{hero, in.textures, in.showcase, in.roster, cols.hero, cols.height},
                            actions);
  });
  ImGui::SameLine();
  column("##builds_shop_strip", cols.strip, cols.height, [&] { show_shop_tabs(vm, cols.height); });
  ImGui::SameLine();
  column("##builds_editor_column", cols.editor, cols.height, [&] {
    show_editor_column(vm, hero, in.textures, actions, in.account_id, in.backups_dir, cols.editor, cols.height);
  });
  ImGui::PopStyleVar();

  // Comes after the columns, so a restore changes the view-model only once they are drawn; its
  // result shows in them next frame.
  if (vm.backups_open) {
    if (const auto restore = show_backups_panel(vm, in.backups_dir, in.textures, actions))
      restore_backup_build(vm, *restore, in.account_id, actions);
  }
  return actions;
}

}  // namespace vv
