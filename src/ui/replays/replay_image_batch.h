#pragma once
// The pictures of the replays screen, asked for in one LoadMinimapImages job: the map, then the
// open replay's heroes, items and abilities. The archives answer what they hold; the URLs are
// the fallback. Pure: the caller sends what it returns.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/vpk_assets/image_request.h"
#include "src/ui/replays/model/minimap_picture.h"

namespace vv {

struct ReplayImageSources {
  const ReplayTimeline* timeline = nullptr;  // the open replay; none: the map picture only
  const std::map<uint32_t, HeroAsset>& hero_assets;
  const std::map<uint32_t, ItemAsset>& item_assets;
  const BuildsCatalog* catalog = nullptr;
  // Whether a key already has a texture, is pending or failed; such keys are left out.
  std::function<bool(const std::string&)> tracked;
};

// In order: "minimap_dl_midtown" (without a replay, or for a replay on the map it pictures); per player with a hero (each hero once) "hero_{}",
// "hero_mm_{}", "hero_vert_{}"; per item event (each item once) "item_{}" from the item asset,
// else the catalog's shop item; then "ability_{}" for every ability id of the ability frames,
// rank events and non-item damage sources, ascending, with the catalog's ability picture.
// Every key at most once; tracked keys are left out; a blank URL becomes none.
std::vector<ReplayImageRequest> build_replay_image_batch(const ReplayImageSources& sources);

}  // namespace vv
