/*
 * Builds the list of pictures a replay view needs: the minimap, then hero, item and ability icons.
 * The queue functions each walk part of the timeline, look up a source URL in the assets or the
 * catalog, and pass a texture key to one shared Batch. The Batch drops keys that are already
 * queued or tracked, so the result holds each key once.
 */
#include "src/ui/replays/replay_image_batch.h"

#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "src/core/text.h"
#include "src/records/asset_records.h"
#include "src/replays/analytics/minimap_frame.h"

namespace vv {
namespace {

using Tag = ReplayImageKind::Tag;

// Collects the requests in queue order. It keeps a reference to the sources, which must outlive
// it.
class Batch {
 public:
  explicit Batch(const ReplayImageSources& sources) : sources_(sources) {}

  void queue(Tag tag, uint32_t id, std::string key, const std::optional<std::string>& url) {
    // `tracked` may be unset, in which case only the keys of this batch are checked.
    if (queued_.contains(key) || (sources_.tracked && sources_.tracked(key))) return;
    // Copies the key, which must happen before it is moved into the request below.
    queued_.insert(key);
    std::optional<std::string> kept;
    // A missing or blank URL doesn't drop the request; it goes out without one.
    if (url && !is_blank(*url)) kept = *url;
    requests_.push_back(ReplayImageRequest{std::move(key), std::move(kept), ReplayImageKind{tag, int32_t(id)}});
  }
  std::vector<ReplayImageRequest> take() { return std::move(requests_); }

 private:
  const ReplayImageSources& sources_;
  std::unordered_set<std::string> queued_;
  std::vector<ReplayImageRequest> requests_;
};

// Goes from id to index to item. Gives null without a catalog, for an unknown id and for an index
// beyond the list.
const ShopItem* catalog_item(const BuildsCatalog* catalog, uint32_t id) {
  if (!catalog) return nullptr;
  const auto it = catalog->items_by_id.find(id);
  if (it == catalog->items_by_id.end() || it->second >= catalog->items.size()) return nullptr;
  return &catalog->items[it->second];
}

void queue_heroes(Batch& batch, const ReplayImageSources& in) {
  std::unordered_set<uint32_t> seen;
  for (const ReplayPlayer& p : in.timeline->players) {
    // Hero id 0 is skipped, and players sharing a hero are handled once.
    if (p.hero_id == 0 || !seen.insert(p.hero_id).second) continue;
    const auto hero = in.hero_assets.find(p.hero_id);
    const HeroImages* images = hero == in.hero_assets.end() ? nullptr : &hero->second.images;
    batch.queue(Tag::HeroIcon, p.hero_id, hero_texture_key(p.hero_id),
                images ? hero_icon_source(*images) : std::nullopt);
    batch.queue(Tag::HeroMinimap, p.hero_id, hero_minimap_texture_key(p.hero_id),
                images ? hero_minimap_source(*images) : std::nullopt);
    batch.queue(Tag::HeroVertical, p.hero_id, hero_vertical_texture_key(p.hero_id),
                images ? hero_vertical_source(*images) : std::nullopt);
  }
}

void queue_items(Batch& batch, const ReplayImageSources& in) {
  std::unordered_set<uint32_t> seen;
  for (const ItemEvent& e : in.timeline->item_events) {
    if (e.item_id == 0 || !seen.insert(e.item_id).second) continue;
    std::optional<std::string> url;
    if (const auto asset = in.item_assets.find(e.item_id); asset != in.item_assets.end())
      url = item_icon_source(asset->second);
    // The catalog is asked only when the item assets give no URL.
    if (!url)
      if (const ShopItem* shop = catalog_item(in.catalog, e.item_id); shop && !is_blank(shop->image_url))
        url = shop->image_url;
    batch.queue(Tag::ItemIcon, e.item_id, item_texture_key(e.item_id), url);
  }
}

void queue_abilities(Batch& batch, const ReplayImageSources& in) {
  // Points at strings inside the catalog instead of copying them. If an ability id occurs twice,
  // the later non-blank URL wins.
  std::unordered_map<uint32_t, const std::string*> pictures;
  if (in.catalog)
    for (const HeroCatalogEntry& hero : in.catalog->heroes)
      for (const HeroAbility& a : hero.abilities)
        if (!is_blank(a.image_url)) pictures[a.id] = &a.image_url;

  const ReplayTimeline& t = *in.timeline;
  // An ordered set, so requests come out by ascending id whatever the order of events.
  std::set<uint32_t> ids;
  // Frames repeat the same abilities; only a change from the frame before can add an id.
  const AbilityFrame* previous = nullptr;
  for (const AbilityFrame& frame : t.ability_frames) {
    for (size_t i = 0; i < frame.abilities.size(); ++i) {
      const uint32_t id = frame.abilities[i].ability_id;
      // If a slot holds 5, 5, 9 over three frames, only the first 5 and the 9 reach the set. The
      // first frame has no predecessor, so all its nonzero ids do.
      if (id != 0 && (!previous || previous->abilities[i].ability_id != id)) ids.insert(id);
    }
    previous = &frame;
  }
  for (const AbilityRankEvent& e : t.ability_rank_events)
    if (e.ability_id != 0) ids.insert(e.ability_id);
  // A damage record's ability id can also name an item; ids known as items in either source are
  // left out here.
  for (const DamageRecord& d : t.damage_records)
    if (d.ability_id != 0 && !in.item_assets.contains(d.ability_id) && !catalog_item(in.catalog, d.ability_id))
      ids.insert(d.ability_id);

  for (uint32_t id : ids) {
    const auto picture = pictures.find(id);
    batch.queue(Tag::AbilityIcon, id, ability_texture_key(id),
                picture == pictures.end() ? std::nullopt : std::optional<std::string>(*picture->second));
  }
}

}  // namespace

// Without a timeline the minimap request is the only one that can result.
std::vector<ReplayImageRequest> build_replay_image_batch(const ReplayImageSources& sources) {
  Batch batch(sources);
  // The picture of the one map that has one; a replay on another map is drawn without it.
  if (!sources.timeline || map_has_minimap_picture(sources.timeline->map_name))
    batch.queue(Tag::MapMinimap, 0, kMapMinimapTextureKey, std::nullopt);
  if (sources.timeline) {
    queue_heroes(batch, sources);
    queue_items(batch, sources);
    queue_abilities(batch, sources);
  }
  return batch.take();
}

}  // namespace vv
