/*
 * Writes the answers about the catalog and the backend's notices into the catalog, the profile and
 * the hideout, and returns as FollowUps the work that goes beyond them. The catalog answer has an
 * order to keep: the old item list is tested before it is replaced, and the profile is named only
 * once the new heroes and ranks are in. A BackendError sets catalog_answered as well, so that flag
 * says an answer came, not that the lists have entries.
 */
#include "src/ui/hideout/catalog_results.h"

#include <map>
#include <utility>

#include "src/core/text.h"
#include "src/records/rank_display.h"
#include "src/ui/hideout/history_results.h"
#include "src/ui/hideout/history_rows.h"

namespace vv {

FollowUps handle(AssetCatalog& catalog, HistoryState& history, HideoutState& hideout, FeaturePorts& ports,
                 uint32_t account_id, backend_events::AssetCatalog& event) {
  catalog.catalog_answered = true;
  // The first item list: the rows answered without one got no end items; they are asked again.
  // Rows still under way are not: they are asked again when they come without items.
  if (catalog.item_assets.empty() && !event.items.empty())
    std::erase_if(hideout.requested_history_rows, [&](uint64_t id) {
      // With rows 7 and 9 requested, extras held for 7 only and items for neither, 7 leaves the
      // set and 9 stays.
      return hideout.match_row_extras.contains(id) && !hideout.match_items.contains(id);
    });
  std::map<uint32_t, HeroAsset> heroes;
  for (auto& h : event.heroes) heroes.insert_or_assign(h.id, std::move(h));
  catalog.hero_assets = std::move(heroes);
  // A tier missing from this answer keeps the asset an earlier one brought.
  for (auto& r : event.ranks) catalog.rank_assets.insert_or_assign(r.tier, std::move(r));
  std::map<uint32_t, ItemAsset> items;
  for (auto& i : event.items) items.insert_or_assign(i.id, std::move(i));
  // An answer without items empties the list, so the next one with items counts as the first
  // again.
  catalog.item_assets = std::move(items);

  auto& profile = history.profile;
  if (profile.favorite_hero_id) {
    auto it = catalog.hero_assets.find(*profile.favorite_hero_id);
    if (it != catalog.hero_assets.end()) profile.favorite_hero_name = it->second.name;
  }
  if (profile.rank_tier != 0) {
    auto d = resolve_rank_display(profile.rank_tier, profile.rank_subrank, catalog.rank_assets);
    profile.rank_name = std::move(d.name);
    profile.rank_color = std::move(d.color);
  }
  bump_history(hideout);
  // Comes after the erase above, so that the rows dropped there can be asked for in this refresh.
  request_history_rows_refresh(hideout, history, account_id, ports);
  ports.images.failed_images.clear();
  return FollowUps{.request_images = true, .scan_replay_library = true, .load_hideout_scene = true,
                   .run_catalog_hooks = true, .bump_live_revision = true};
}

FollowUps handle(AssetCatalog& catalog, HistoryState&, HideoutState&, FeaturePorts& ports, uint32_t,
                 backend_events::BackendError& event) {
  catalog.catalog_answered = true;
  // The 0 is the same value a failed SyncNotice gets below.
  ports.status = StatusLine{0, event.message};
  return {};
}

FollowUps handle(AssetCatalog& catalog, HistoryState&, HideoutState& hideout, FeaturePorts&, uint32_t,
                 backend_events::ListsUpdating& event) {
  // Both sets are replaced whole, so an id absent from this event no longer counts as updating.
  catalog.heroes_updating = std::set<uint32_t>(event.heroes.begin(), event.heroes.end());
  catalog.items_updating = std::set<uint32_t>(event.items.begin(), event.items.end());
  bump_history(hideout);
  return FollowUps{.bump_live_revision = true};
}

FollowUps handle(AssetCatalog&, HistoryState& history, HideoutState&, FeaturePorts& ports, uint32_t,
                 backend_events::SyncNotice& event) {
  if (event.text.empty()) return {};
  if (event.ok && event.count == 0) return {};
  ports.status = StatusLine{static_cast<uint8_t>(event.ok ? 1 : 0), event.text};
  if (event.about_profile) history.sync_failure_said = event.ok ? std::string() : event.text;
  return {};
}

}  // namespace vv
