#pragma once
// The ports a feature's result handlers reach the window through, over an in-memory command
// channel whose commands the test reads back.
#include <utility>
#include <vector>

#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/components/status_line.h"

namespace vv::test {

struct PortsKit {
  PortsKit() {
    auto [tx, rx] = make_channel<BackendCommand>();
    sender = std::move(tx);
    receiver = std::move(rx);
  }
  FeaturePorts ports() { return FeaturePorts{sender, status, images, catalog}; }

  // Every command sent since the last call.
  std::vector<BackendCommand> commands() {
    std::vector<BackendCommand> out;
    while (auto c = receiver.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  template <class C>
  std::vector<C> commands_of() {
    std::vector<C> out;
    for (auto& c : commands())
      if (auto* p = c.template get_if<C>()) out.push_back(std::move(*p));
    return out;
  }

  Sender<BackendCommand> sender;
  Receiver<BackendCommand> receiver;
  StatusLine status;
  TextureCache images;
  AssetCatalog catalog;
};

}  // namespace vv::test
