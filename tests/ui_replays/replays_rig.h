#pragma once
// A replays state wired to an in-memory command channel for the replays handlers' tests;
// commands are recorded.
#include <map>
#include <utility>
#include <vector>

#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/records/assets.h"
#include "src/ui/replays/replays_state.h"
#include "tests/ui_replays/view_fixtures.h"

namespace vv::test {

struct ReplaysRig {
  ReplaysRig() {
    auto [tx, rx] = make_channel<BackendCommand>();
    sender = std::move(tx);
    receiver = std::move(rx);
  }
  // Puts a view state over `timeline` in place, as an opened replay.
  void open(ReplayTimeline timeline) { replays.view = view_of(std::move(timeline)); }
  // The commands of kind C sent since the last call; the others sent meanwhile are dropped.
  template <class C>
  std::vector<C> commands_of() {
    std::vector<C> out;
    while (auto c = receiver.try_recv())
      if (auto* p = c->get_if<C>()) out.push_back(std::move(*p));
    return out;
  }

  ReplaysState replays;
  std::map<uint32_t, HeroAsset> hero_assets;
  Sender<BackendCommand> sender;
  Receiver<BackendCommand> receiver;
};

}  // namespace vv::test
