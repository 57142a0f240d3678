#pragma once
// A service context without the loop, for running one command handler at a time: the offline
// services (the context refers to `svc`, so tests may change it at any time), a manual clock
// at 1,000,000 s and a fake window that counts repaint requests.
#include <memory>
#include <optional>
#include <vector>

#include "src/backend/backend_service.h"
#include "src/backend/default_services.h"
#include "src/backend/service_loop.h"

namespace vv::test {

// A catalog loader that fails at once, so that no test reaches a name server or an API host.
inline asio::awaitable<AssetCatalogLists> offline_catalog(ApiContext&, AssetListSet lists) {
  AssetCatalogLists out;
  for (AssetList l : {AssetList::Heroes, AssetList::Ranks, AssetList::Items})
    if (lists.has(l)) out.failures.emplace(l, ServiceFailure{.kind = FailureKind::Unreachable, .technical = "asset catalog offline"});
  co_return out;
}

// The default services with the offline catalog loader and no game running.
inline BackendServices offline_backend_services() {
  BackendServices s = default_backend_services();
  s.load_asset_catalog = &offline_catalog;
  // The test machine's processes are not the player's game (other tests run programs under its name).
  if (s.mod_manager) s.mod_manager->game_running = nullptr;
  return s;
}

struct ServiceKit {
  BackendChannels ch = create_backend_channels();
  std::shared_ptr<platform::FakeGuiContext> gui = std::make_shared<platform::FakeGuiContext>();
  BackendRuntime rt;
  BackendServices svc = offline_backend_services();
  ManualServiceClock clock;
  std::optional<ServiceContext> ctx;

  explicit ServiceKit(BackendStartArgs args) {
    clock.clock.set_unix_seconds(1'000'000);
    args.gui_context = gui;
    fill_backend_inputs(ch.inputs, std::move(args));
    ctx.emplace(ServiceContext{ch.inputs, rt, svc, clock, {}, {}});
  }
  ~ServiceKit() { rt.shutdown(); }

  ServiceContext& context() { return *ctx; }
  void command(BackendCommand c) { BackendRuntime::block_on(dispatch_command(*ctx, std::move(c))); }
  std::vector<BackendEvent> events() {
    std::vector<BackendEvent> out;
    while (auto e = ch.link.event_receiver.try_recv()) out.push_back(std::move(*e));
    return out;
  }
  int repaints() const { return gui->repaint_requests.load(); }
};

}  // namespace vv::test
