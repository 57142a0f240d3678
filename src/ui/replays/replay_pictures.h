#pragma once
// The pictures the replays feature draws: the library's heroes as a list the window asks for, and
// the open replay's batch, sent as one job.
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/components/texture_requests.h"
#include "src/ui/replays/map_results.h"
#include "src/ui/replays/model/view_state.h"

namespace vv {

// The library entries' players' heroes.
std::vector<PictureWant> library_pictures(const ReplayViewState& view);

// Built while a replay is open or the Replays tab shows; every key sent is pending until its
// answer. A closed channel drops the job and its keys stay pending. `again`: the keys that have
// a picture or failed are asked for too (only pending ones are left out); an answer replaces
// the picture drawn, a failure keeps it. The map's own picture is a drawn stand-in when the
// archive gave none, so this is how it is ever asked for again.
void request_replay_image_batch(const ReplayViewState& view, const FeaturePorts& ports, bool replays_tab_shown,
                                const BuildsCatalog* catalog, const ReplayAssetSources& sources, bool again = false);

}  // namespace vv
