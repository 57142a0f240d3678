/*
 * Connects the Builds tab's view model to the panels that draw it. Each show function packs the
 * fields a panel needs into a state object, lets the panel draw, then passes on the images and
 * status lines it collected as tab actions. Changes to the inventory clear the key of the stat
 * totals, which build_stat_totals passes along with them when refreshing. The editor and the
 * ability bar agree on which build to show through one shared helper.
 */
#include "src/ui/builds/builds_editor_panels.h"

#include <algorithm>

#include "src/core/text.h"
#include "src/platform/environment.h"
#include "src/ui/builds/ability_order.h"
#include "src/ui/builds/build_description.h"
#include "src/ui/builds/build_inventory.h"
#include "src/ui/builds/builds_notice.h"
#include "src/ui/builds/builds_workbench.h"
#include "src/ui/builds/category_editor.h"
#include "src/ui/builds/item_shop.h"
#include "src/ui/builds/stats_panel.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/panel_widgets.h"

namespace vv {
namespace {

// Moves the strings out, so `out` is spent afterwards; call it once the panel has finished
// drawing.
void hand_over(BuildsEditOutputs& out, BuildsTabActions& actions) {
  for (auto& image : out.images) actions.emplace_back(builds_actions::RequestImage{std::move(image.key), std::move(image.url)});
  for (auto& status : out.statuses) actions.emplace_back(builds_actions::ShowStatus{std::move(status.text), status.ok});
}

// The build the editor and the ability bar show: the edit buffer while editing, else the selection.
const HeroBuild* shown_build(const BuildsState& vm) {
  // While editing, a missing buffer gives null rather than falling back to the selected build.
  if (vm.editing) return vm.edit_buffer ? &*vm.edit_buffer : nullptr;
  const HeroBuildEntry* e = selection_entry(vm);
  return e ? &e->build : nullptr;
}

// The centre without a build to show, centred in width x height: why, and what to do.
void show_centre_notice(const BuildsCentreNotice& n, float width, float height, BuildsTabActions& actions) {
  // The wrap width is the panel's less 48, held between 120 and 640: a width of 500 gives 452.
  const float wrap = std::max(std::min(width - 48.0f, 640.0f), 120.0f);
  const float title_size = n.failed ? 15.0f : 14.0f;
  const ImVec2 title = ui::sized_text_extent(n.title, title_size, wrap, n.failed ? ui::strong_font() : nullptr);
  const auto extent = [&](const std::string& t, float size) { return t.empty() ? 0.0f : ui::sized_text_extent(t, size, wrap).y + 6; };
  const ImVec2 button = ui::styled_button_size(kReadAgainLabel, ui::secondary_button_style());
  // Must mirror the drawing below. Each text after the title adds one 6 pixel gap, which leaves
  // out the gap trailing the last line; the button's 10 is that gap plus the 4 added when it is
  // placed.
  const float total = (n.reading ? 30.0f : 0.0f) + title.y + extent(n.body, 12) + extent(n.detail, 10.5f) +
                      extent(n.note, 11) + (n.read_again ? 10 + button.y : 0.0f);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // A notice taller than the panel starts at its top instead of above it.
  float y = o.y + std::max((height - total) / 2, 0.0f);
  const auto line = [&](const std::string& t, float size, ui::Rgba colour, ImFont* font = nullptr) {
    if (t.empty()) return;
    const ImVec2 e = ui::sized_text_extent(t, size, wrap, font);
    ImGui::SetCursorScreenPos(ImVec2(o.x + std::max((width - e.x) / 2, 0.0f), y));
    ui::sized_text(t, size, colour, wrap, font);
    y += e.y + 6;
  };
  if (n.reading) {
    ImGui::SetCursorScreenPos(ImVec2(o.x + width / 2 - 12, y));
    ui::busy_spinner(12, ui::kGold);
    y += 30;
  }
  line(n.title, title_size, n.failed ? ui::kRedText : ui::Rgba{244, 214, 218}, n.failed ? ui::strong_font() : nullptr);
  line(n.body, 12, n.failed ? ui::kPaleText : ui::Rgba{199, 153, 161});
  line(n.detail, 10.5f, ui::kMutedText);
  line(n.note, 11, ui::kMutedText);
  if (n.read_again) {
    ImGui::SetCursorScreenPos(ImVec2(o.x + std::max((width - button.x) / 2, 0.0f), y + 4));
    if (ui::secondary_button(kReadAgainLabel).clicked) actions.emplace_back(builds_actions::ReloadStore{});
  }
}

}  // namespace

// Returns the refusal's message, or nothing on success. A refusal leaves the totals key as it was.
std::optional<std::string> add_item_to_build(BuildsState& vm, uint32_t item_id) {
  const auto r = toggle_inventory_item(vm.catalog ? &*vm.catalog : nullptr, vm.inventory, item_id);
  if (!r) return r.error();
  vm.stat_totals_key.reset();
  return std::nullopt;
}

// Picks the overload that takes the edit buffer, so this is no recursion; the selected build is
// not touched.
std::optional<std::string> add_ability_point(BuildsState& vm, uint32_t ability_id) {
  return add_ability_point(vm.edit_buffer, ability_id);
}

void build_stat_totals(BuildsState& vm) {
  refresh_build_stat_totals(vm.catalog ? &*vm.catalog : nullptr, vm.selected_hero, vm.boon_level, vm.inventory,
                            vm.stat_totals, vm.stat_totals_key);
}

void show_build_editor(BuildsState& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures,
                       BuildsTabActions& actions, const std::filesystem::path& backups_dir, float width, float height) {
  // Done before the early returns, so a drag cannot outlive edit mode even when nothing is drawn.
  if (!vm.editing) vm.item_drag = {};
  if (!vm.catalog) return;
  // Only the build tab needs a build; the shop tabs can be browsed without one.
  if (vm.shop_tab == 0 && !shown_build(vm)) {
    show_centre_notice(builds_centre_notice(vm, hero.name, backups_dir, builds_unix_now(vm)), width, height, actions);
    return;
  }
  BuildsEditOutputs out;
  bool inventory_changed = false;
  // Tabs 1 to 3 stand for item slots 0 to 2, hence the subtraction; other values show the
  // categories.
  if (vm.shop_tab >= 1 && vm.shop_tab <= 3) {
    ShopPageState page{vm.shop_search, vm.inventory, vm.editing, vm.edit_buffer, vm.target_category, vm.stat_totals,
                       inventory_changed};
    show_shop_grid(page, *vm.catalog, static_cast<ItemSlot>(vm.shop_tab - 1), textures, height - 20, out);
  } else {
    // The third member is null while editing, so the panel works from the edit buffer and never
    // from a second build.
    BuildEditorState state{vm.editing,   vm.edit_buffer, vm.editing ? nullptr : shown_build(vm),
                           vm.target_category, vm.inventory, vm.item_drag, vm.stat_totals, inventory_changed};
    show_build_categories_area(state, *vm.catalog, textures, width, height, out);
  }
  // Acted on after drawing, so the totals passed to the panel stay the same throughout the frame.
  if (inventory_changed) vm.stat_totals_key.reset();
  hand_over(out, actions);
}

void show_ability_bar(BuildsState& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures,
                      BuildsTabActions& actions, float, float) {
  const HeroBuild* shown = shown_build(vm);
  // The bar draws from a copy of the build, separate from the buffer that a click changes.
  const std::optional<HeroBuild> copy = shown ? std::optional<HeroBuild>(*shown) : std::nullopt;
  const auto highlighted = highlighted_ability(hero, copy ? &*copy : nullptr, vm.editing, vm.ability_order_mode);
  const auto qa = platform::process_environment().get("VELTRANE_QA_BUILDS_HOVER_SKILL");
  const auto preview = qa_hover_skill_card(qa ? std::optional<std::string_view>(*qa) : std::nullopt);
  std::optional<uint32_t> clicked;
  show_ability_bar(hero, copy ? &*copy : nullptr, highlighted, vm.ability_order_mode, textures, clicked,
                   vm.stat_totals, preview);
  if (clicked) {
    // The click is applied once the bar is drawn, so a new point shows in the next frame. A
    // refusal becomes a failed status line.
    if (auto message = add_ability_point(vm, *clicked))
      actions.emplace_back(builds_actions::ShowStatus{std::move(*message), false});
  }
}

void show_shop_tabs(BuildsState& vm, float) { show_shop_tabs(vm.shop_tab); }

void show_build_description(BuildsState& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures,
                            BuildsTabActions& actions) {
  if (!vm.catalog) return;
  BuildsEditOutputs out;
  DescriptionPanelState state{vm.edit_buffer, vm.target_category, vm.ability_order_mode, vm.tag_picker,
                              vm.stat_totals};
  show_build_description(state, *vm.catalog, hero, textures, out);
  hand_over(out, actions);
}

void show_build_stats_panel(BuildsState& vm, const HeroCatalogEntry&, const ui::TextureStore& textures,
                            BuildsTabActions& actions, float, float) {
  if (!vm.catalog) return;
  BuildsEditOutputs out;
  bool dropped = false;
  StatsPanelState state{vm.inventory, vm.boon_level, vm.stat_totals, dropped};
  show_build_stats_panel(state, *vm.catalog, textures, out);
  // An item dropped from the inventory makes the totals stale, just as an added one does.
  if (dropped) vm.stat_totals_key.reset();
  hand_over(out, actions);
}

}  // namespace vv
