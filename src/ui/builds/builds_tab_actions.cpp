/*
 * Carries out, after drawing, the actions the panels queued, and sets the tab up for automated
 * runs from environment variables. Actions change BuildsState, send backend commands through the
 * ports or set the status line, and what the caller must pass on is returned in FollowUps. The
 * set-up hook uses the tab's own selection and editing functions in a fixed order of hero, mode,
 * equipment and totals, because selecting another hero clears what the later steps fill in.
 */
#include "src/ui/builds/builds_tab_actions.h"

#include <algorithm>
#include <string>

#include "src/core/text.h"
#include "src/ui/builds/build_inventory.h"
#include "src/ui/builds/builds_actions.h"
#include "src/ui/builds/builds_editor_panels.h"

namespace vv {
namespace {

using namespace builds_actions;

// Merges the lambdas into one callable by inheriting each one's call operator, so std::visit picks
// the body by action type; an action that no body accepts fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

FollowUps run_builds_tab_actions(BuildsState& b, const FeaturePorts& ports, uint32_t account_id,
                                 const std::optional<std::filesystem::path>& s2v_cli, const BuildsTabActions& actions) {
  FollowUps out;
  // List order matters: a later action works on the state an earlier one left, and of several
  // ShowStatus the last text stays.
  for (const BuildsTabAction& a : actions) {
    std::visit(Overloaded{
                   [&](const SelectHero& s) {
                     select_builds_hero(b, s.hero_id);
                     out.select_hero = s.hero_id;
                     request_builds_load(b, ports.commands, account_id, s2v_cli, false);
                   },
                   [&](const SaveStore&) { send_builds_save(b, ports.commands); },
                   [&](const ReloadStore&) { request_builds_load(b, ports.commands, account_id, s2v_cli, true); },
                   [&](const ScanBackups&) { send_backups_scan(b, s2v_cli, ports.commands); },
                   [&](const RequestImage& r) { out.image_downloads.emplace_back(r.key, r.url); },
                   [&](const ShowStatus& s) { ports.status = StatusLine{uint8_t(s.ok ? 1 : 0), s.text}; },
               },
               a);
  }
  return out;
}

std::optional<uint32_t> proposed_builds_hero(std::optional<uint32_t> hideout_hero,
                                             const std::vector<ui::HeroPickerEntry>& roster) {
  if (hideout_hero) return hideout_hero;
  if (!roster.empty()) return roster.front().hero_id;
  return std::nullopt;
}

FollowUps run_builds_qa_hooks(BuildsState& b, uint32_t account_id, const platform::Environment& env, bool& done) {
  FollowUps out;
  // Without a catalog neither hero names nor items can be looked up, so done stays false and a
  // later call tries again.
  if (done || !b.catalog) return out;
  // Text that is not valid UTF-8 counts as unset; white space around the value is trimmed.
  const auto text = [&](const char* name) -> std::optional<std::string> {
    auto v = env.get(name);
    if (!v || !is_valid_utf8(*v)) return std::nullopt;
    return std::string(trim_white_space(*v));
  };
  if (const auto hero = text("VELTRANE_QA_HERO")) {
    const std::string wanted = ascii_lower(*hero);
    for (const HeroCatalogEntry& h : b.catalog->heroes)
      if (ascii_lower(h.name) == wanted) {
        select_builds_hero(b, h.id);
        out.select_hero = h.id;
        break;
      }
  }
  const std::string mode = text("VELTRANE_QA_BUILDS_MODE").value_or("");
  if (mode == "weapon") b.shop_tab = 1;
  if (mode == "spirit") b.shop_tab = 2;
  if (mode == "vitality") b.shop_tab = 3;
  if (mode == "edit" || mode == "edit_shop" || mode == "ability_order") {
    // Leaves done false, so the steps above repeat on the next call, which only sets the same hero
    // and tab again.
    if (!b.store) return out;  // again next frame
    const uint32_t hero_id = b.selected_hero ? *b.selected_hero
                             : !b.catalog->heroes.empty() ? b.catalog->heroes.front().id
                                                          : 65;
    const HeroCatalogEntry* h = catalog_hero(b, hero_id);
    const std::string name = h ? h->name : std::string();
    select_builds_hero(b, hero_id);
    // Picks the build that selection_entry returns below; right after a change of hero none is
    // selected.
    refresh_hero_build_list(b, hero_id);
    const bool preview = env.get("VELTRANE_QA_ALLOW_READONLY_EDIT_PREVIEW").has_value();
    const HeroBuildEntry* selected = selection_entry(b);
    const bool refused = begin_edit_build(b, account_id).has_value();
    // With no build selected, begin_edit_build has refused in any case. The choice is then between
    // a buffer that exists only in the editor and a normal new build, which can itself be refused
    // while the game runs.
    if (!selected) {
      if (refused && preview) {
        b.edit_buffer = new_custom_build(hero_id, name, 999, account_id, builds_unix_now(b));
        b.editing = true;
      } else {
        (void)create_local_build(b, hero_id, name, account_id);
      }
    } else if (refused && preview) {
      if (const HeroBuildEntry* again = selection_entry(b)) b.edit_buffer = again->build;
      b.editing = true;
    }
    if (b.edit_buffer) {
      auto& cats = b.edit_buffer->details.categories;
      // A single category becomes optional. With two, the second gets both the 500 by 280 size and
      // the optional flag; with three, the second gets the size and the third the flag.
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
  // Comes after the equipment, so the totals cover the inventory as just filled.
  build_stat_totals(b);
  done = true;
  return out;
}

}  // namespace vv
