/*
 * Gathers the pictures the replays screen needs: a hero picture per player of each library entry,
 * and one filtered batch for the open replay or the map, sent as a single job.
 */
#include "src/ui/replays/replay_pictures.h"

#include <utility>

#include "src/protocol/commands.h"
#include "src/ui/replays/replay_image_batch.h"

namespace vv {

std::vector<PictureWant> library_pictures(const ReplayViewState& view) {
  // Nothing is merged here: a hero played in three entries is listed three times.
  std::vector<PictureWant> out;
  for (const auto& entry : view.library_entries)
    for (const auto& p : entry.players) out.push_back(HeroPicture{p.hero_id});
  return out;
}

void request_replay_image_batch(const ReplayViewState& view, const FeaturePorts& ports, bool replays_tab_shown,
                                const BuildsCatalog* catalog, const ReplayAssetSources& sources, bool again) {
  const ReplayTimeline* timeline = view.timeline.get();
  if (!timeline && !replays_tab_shown) return;
  std::vector<ReplayImageRequest> requests = build_replay_image_batch(ReplayImageSources{
      timeline, ports.catalog.hero_assets, ports.catalog.item_assets, catalog, [&ports, again](const std::string& key) {
        return again ? ports.images.pending_images.contains(key) : image_key_tracked(ports.images, key);
      }});
  if (requests.empty()) return;
  // The keys are marked before the send because the list is moved into the job, and so that the
  // next call leaves them out.
  for (const auto& r : requests) ports.images.pending_images.insert(r.key);
  (void)ports.commands.send(
      commands::ReplayAssetJob{replay_jobs::LoadMinimapImages{std::move(requests), sources.game_dir, sources.s2v_cli}});
}

}  // namespace vv
