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
#include "src/ui/components/fonts.h"

namespace vv {
namespace {

void centred(float width, const std::function<void()>& draw) {
  ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) * 0.5f));
  draw();
}

float text_width(std::string_view text, float size, ImFont* font = nullptr) { return ui::text_extent(text, size, font).x; }

void show_catalog_status(const BuildsState& vm) {
  ui::space(24);
  if (!vm.catalog_error) {
    centred(24, [] { ui::busy_spinner(12, ui::kGold); });
    ui::space(6);
    const char* text = "Loading Deadlock items, hero scaling & build cache...";
    centred(text_width(text, 13), [&] { ui::sized_label(text, 13.0f, ui::kPaleText); });
    return;
  }
  const char* title = "Failed Loading Builds Catalog";
  centred(text_width(title, 16, ui::strong_font()), [&] { ui::strong_label(title, 16.0f, ui::kRedText); });
  // The sentence, then the technical text beneath it, smaller.
  const PlayerMessage said = split_player_message(*vm.catalog_error);
  centred(text_width(said.sentence, 12), [&] { ui::sized_label(said.sentence, 12.0f, ui::kPaleText); });
  if (!said.detail.empty())
    centred(text_width(said.detail, 10.5f), [&] { ui::sized_label(said.detail, 10.5f, ui::kMutedText); });
}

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
    if (in.animate_showcase) in.animate_showcase();
  }
  refresh_hero_build_list(vm, in.proposed_hero);
  build_stat_totals(vm);
  if (!vm.catalog) {
    show_catalog_status(vm);
    return actions;
  }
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
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  column("##builds_hero_column", cols.hero, cols.height, [&] {
    show_builds_hero_picker(vm, HeroColumnInputs{hero, in.textures, in.showcase, in.roster, cols.hero, cols.height},
                            actions);
  });
  ImGui::SameLine();
  column("##builds_shop_strip", cols.strip, cols.height, [&] { show_shop_tabs(vm, cols.height); });
  ImGui::SameLine();
  column("##builds_editor_column", cols.editor, cols.height, [&] {
    show_editor_column(vm, hero, in.textures, actions, in.account_id, cols.editor, cols.height);
  });
  ImGui::PopStyleVar();

  if (vm.backups_open) {
    if (const auto restore = show_backups_panel(vm, in.backups_dir, in.textures, actions))
      restore_backup_build(vm, *restore, in.account_id, actions);
  }
  return actions;
}

}  // namespace vv
