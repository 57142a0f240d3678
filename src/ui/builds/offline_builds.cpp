/*
 * Composes the texts shown while there is no catalog. offline_builds_view sets the heading from
 * the catalog's state and then turns to the local builds on their own, so they are listed whether
 * the catalog is loading or has failed. Without a store it returns early, with a reason in
 * empty_text and no groups.
 */
#include "src/ui/builds/offline_builds.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/ui/components/rank_labels.h"

namespace vv {

namespace {

// Sums over the categories, so an item placed in two of them counts twice. A timestamp of 0 leaves
// the age out.
std::string build_detail(const HeroBuild& b, int64_t now) {
  size_t items = 0;
  for (const HeroBuildCategory& c : b.details.categories) items += c.items.size();
  const size_t cats = b.details.categories.size();
  std::string out = fmt::format("{} item{} in {} categor{}", items, items == 1 ? "" : "s", cats, cats == 1 ? "y" : "ies");
  if (b.last_updated_timestamp != 0) out += " \u00b7 updated " + ui::format_time_ago(b.last_updated_timestamp, now);
  return out;
}

}  // namespace

OfflineBuildsView offline_builds_view(const BuildsState& vm, const std::map<uint32_t, std::string>& hero_names,
                                      int64_t now) {
  OfflineBuildsView v;
  v.missing = "Item names, prices, pictures and hero stats are missing until the catalog arrives, and builds "
              "cannot be edited meanwhile.";
  if (vm.catalog_error) {
    const PlayerMessage said = split_player_message(*vm.catalog_error);
    v.title = "The builds catalog is missing";
    v.reason = std::string(said.sentence);
    v.detail = std::string(said.detail);
  } else {
    v.title = "Loading the builds catalog\u2026";
    v.loading = true;
  }
  v.builds_title = "Your local builds";
  if (!vm.store) {
    if (vm.load_error) v.empty_text = std::string(split_player_message(*vm.load_error).sentence);
    else v.empty_text = "Your local builds are loading\u2026";
    return v;
  }
  // The pointers lead into vm.store and are used only within this call. The map orders heroes by
  // id, and the later stable sort keeps that order for equal names.
  std::map<uint32_t, std::vector<const HeroBuild*>> by_hero;
  for (const HeroBuildEntry& e : vm.store->unpublished) by_hero[e.build.hero_id].push_back(&e.build);
  for (auto& [hero_id, builds] : by_hero) {
    OfflineHeroGroup g;
    g.hero_id = hero_id;
    const auto name = hero_names.find(hero_id);
    g.hero = name != hero_names.end() && !name->second.empty() ? name->second : fmt::format("Hero #{}", hero_id);
    // Builds with equal timestamps keep the store's order.
    std::stable_sort(builds.begin(), builds.end(), [](const HeroBuild* a, const HeroBuild* b) {
      return a->last_updated_timestamp > b->last_updated_timestamp;
    });
    for (const HeroBuild* b : builds)
      g.builds.push_back({b->name.empty() ? std::string("Unnamed build") : single_line_name(b->name), build_detail(*b, now)});
    v.groups.push_back(std::move(g));
  }
  std::stable_sort(v.groups.begin(), v.groups.end(),
                   [](const OfflineHeroGroup& a, const OfflineHeroGroup& b) { return a.hero < b.hero; });
  if (v.groups.empty())
    v.empty_text = vm.store->source_path ? "The game's build file holds no local build of yours."
                                         : "No Steam folder was found, so the game's build file cannot be read.";
  return v;
}

}  // namespace vv
