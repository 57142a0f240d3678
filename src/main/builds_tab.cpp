#include "src/main/builds_tab.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "src/builds/kv3/build_backups.h"
#include "src/core/text.h"
#include "src/main/view_transitions.h"
#include "src/main/hideout_tab.h"
#include "src/main/texture_cache.h"
#include "src/ui/builds/build_inventory.h"
#include "src/ui/builds/builds_actions.h"
#include "src/ui/builds/builds_editor_panels.h"
#include "src/ui/hideout/hideout_view_model.h"

namespace vv {

namespace {

using namespace builds_actions;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void apply_builds_tab_actions(AppState& state, const BuildsTabActions& actions, const platform::Environment& env) {
  BuildsState& b = state.builds;
  for (const BuildsTabAction& a : actions) {
    std::visit(Overloaded{
                   [&](const SelectHero& s) {
                     select_hero(state, s.hero_id);
                     request_builds_load(state, false);
                   },
                   [&](const SaveStore&) { send_builds_save(b, state.backend.command_sender); },
                   [&](const ReloadStore&) { request_builds_load(state, true); },
                   [&](const ScanBackups&) {
                     send_backups_scan(b, state.tools.s2v_cli_location, state.backend.command_sender);
                   },
                   [&](const RequestImage& r) { request_image_download(state, r.key, r.url, env); },
                   [&](const ShowStatus& s) { state.status_message = StatusLine{uint8_t(s.ok ? 1 : 0), s.text}; },
               },
               a);
  }
}

std::optional<uint32_t> proposed_builds_hero(const AppState& state, const std::vector<ui::HeroPickerEntry>& roster) {
  if (state.hideout.hideout_hero) return state.hideout.hideout_hero;
  if (!roster.empty()) return roster.front().hero_id;
  return std::nullopt;
}

void draw_builds_tab(AppState& state, platform::GuiContext& gui, float delta_seconds) {
  const std::vector<ui::HeroPickerEntry> roster = ui::hero_picker_entries(state.hideout.history_view.hero_list, state.catalog.hero_assets);
  const bool match_view_open = state.live_match.post_match_view.has_value() || !state.live_match.live_state.friendly.empty() ||
                               !state.live_match.live_state.enemy.empty();
  const WorkbenchInputs in{state.images.textures,
                           state.hideout.showcase,
                           roster,
                           proposed_builds_hero(state, roster),
                           state.account_id,
                           match_view_open,
                           delta_seconds,
                           state.data_dir / kBuildBackupsDir,
                           [&] { animate_showcase_hero(state, gui); }};
  const BuildsTabActions actions = show_builds_workbench(state.builds, in);
  apply_builds_tab_actions(state, actions);
}

// --- automated runs ---

void run_builds_qa_hooks(AppState& state, const platform::Environment& env) {
  BuildsState& b = state.builds;
  if (state.active_view != kViewBuilds || state.qa.builds_done || !b.catalog) return;
  const auto text = [&](const char* name) -> std::optional<std::string> {
    auto v = env.get(name);
    if (!v || !is_valid_utf8(*v)) return std::nullopt;
    return std::string(trim_white_space(*v));
  };
  if (const auto hero = text("VELTRANE_QA_HERO")) {
    const std::string wanted = ascii_lower(*hero);
    for (const HeroCatalogEntry& h : b.catalog->heroes)
      if (ascii_lower(h.name) == wanted) {
        select_hero(state, h.id);
        break;
      }
  }
  const std::string mode = text("VELTRANE_QA_BUILDS_MODE").value_or("");
  if (mode == "weapon") b.shop_tab = 1;
  if (mode == "spirit") b.shop_tab = 2;
  if (mode == "vitality") b.shop_tab = 3;
  if (mode == "edit" || mode == "edit_shop" || mode == "ability_order") {
    if (!b.store) return;  // again next frame
    const uint32_t hero_id = b.selected_hero ? *b.selected_hero
                             : !b.catalog->heroes.empty() ? b.catalog->heroes.front().id
                                                          : 65;
    const HeroCatalogEntry* h = catalog_hero(b, hero_id);
    const std::string name = h ? h->name : std::string();
    select_builds_hero(b, hero_id);
    refresh_hero_build_list(b, hero_id);
    const bool preview = env.get("VELTRANE_QA_ALLOW_READONLY_EDIT_PREVIEW").has_value();
    const HeroBuildEntry* selected = selection_entry(b);
    const bool refused = begin_edit_build(b, state.account_id).has_value();
    if (!selected) {
      if (refused && preview) {
        b.edit_buffer = new_custom_build(hero_id, name, 999, state.account_id, builds_unix_now(b));
        b.editing = true;
      } else {
        (void)create_local_build(b, hero_id, name, state.account_id);
      }
    } else if (refused && preview) {
      if (const HeroBuildEntry* again = selection_entry(b)) b.edit_buffer = again->build;
      b.editing = true;
    }
    if (b.edit_buffer) {
      auto& cats = b.edit_buffer->details.categories;
      if (cats.size() == 1) {
        cats[0].optional = true;
      } else if (cats.size() >= 2) {
        cats[1].width = 500.0f;
        cats[1].height = 280.0f;
        cats.back().optional = true;
      }
    }
    if (mode == "edit_shop") b.shop_tab = 1;
    if (mode == "ability_order") b.ability_order_mode = true;
  }
  // After the mode: entering edit mode selects the hero again, which empties the inventory.
  // An item already equipped (a name listed twice) is not toggled out again.
  if (const auto equip = text("VELTRANE_QA_EQUIP")) {
    for (uint32_t id : qa_equip_item_ids(*b.catalog, *equip))
      if (std::find(b.inventory.begin(), b.inventory.end(), id) == b.inventory.end()) (void)add_item_to_build(b, id);
  }
  build_stat_totals(b);
  state.qa.builds_done = true;
}

}  // namespace vv
