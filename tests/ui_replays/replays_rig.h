#pragma once
// A replays state beside the ports kit's in-memory command channel, for the replays handlers'
// tests; commands are recorded.
#include <map>
#include <utility>

#include "src/records/assets.h"
#include "src/ui/replays/replays_state.h"
#include "tests/support/ports_kit.h"
#include "tests/ui_replays/view_fixtures.h"

namespace vv::test {

struct ReplaysRig : PortsKit {
  // Puts a view state over `timeline` in place, as an opened replay.
  void open(ReplayTimeline timeline) { replays.view = view_of(std::move(timeline)); }

  ReplaysState replays;
  std::map<uint32_t, HeroAsset> hero_assets;
};

}  // namespace vv::test
