#pragma once
// The whole backend service with its real tasks and request layer, on a manual clock (its waits
// pass at once), the services at the addresses given, no live or periodic tick.
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/backend/backend_thread.h"
#include "src/backend/backend_link.h"
#include "src/backend/default_services.h"
#include "tests/support/files.h"

namespace vv::test {

using namespace std::chrono_literals;

// `release` lets go of the answers a test server holds, so that the loop can end; `seed` fills
// the data folder before the service starts (a warm install); `tune` changes the services (a
// client with shorter limits).
struct WholeService {
  WholeService(std::function<void()> release, std::vector<std::pair<const char*, std::string>> bases,
               std::optional<BackendAccount> account, std::function<void(const std::filesystem::path&)> seed = {},
               std::function<void(BackendServices&)> tune = {})
      : release(std::move(release)) {
    if (seed) seed(data.path());
    bases.emplace_back("VELTRANE_QA_REPLAY_DOMAIN", "127.0.0.1:1");
    for (const auto& [name, value] : bases) ::setenv(name, value.c_str(), 1);
    BackendChannels ch = create_backend_channels();
    link = std::move(ch.link);
    fill_backend_inputs(ch.inputs,
                        BackendStartArgs{nullptr, data.path(), {}, {}, data.path() / "console.log", std::move(account)});
    BackendServices svc = default_backend_services();
    svc.clock = std::make_shared<ManualServiceClock>();
    svc.live_state_tick = [](ServiceContext&) -> asio::awaitable<void> { co_return; };
    svc.periodic_tick = [](ServiceContext&) -> asio::awaitable<void> { co_return; };
    if (tune) tune(svc);
    backend = std::thread([inputs = std::move(ch.inputs), svc = std::move(svc)]() mutable {
      run_backend_thread(std::move(inputs), std::move(svc));
    });
  }
  ~WholeService() { stop(); }
  // The events in order until `enough` says so, or a minute passed.
  void events_until(const std::function<bool(BackendEvent&)>& enough) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
      while (auto e = link.event_receiver.try_recv())
        if (enough(*e)) return;
      std::this_thread::sleep_for(5ms);
    }
  }
  // Until `done` holds, or a minute passed; the events meanwhile go to `seen`.
  void until(const std::function<bool()>& done, const std::function<void(BackendEvent&)>& seen = {}) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < give_up && !done()) {
      while (auto e = link.event_receiver.try_recv())
        if (seen) seen(*e);
      std::this_thread::sleep_for(5ms);
    }
  }
  void stop() {
    if (!backend.joinable()) return;
    link.command_sender = Sender<BackendCommand>();  // the loop ends at its next wait
    if (release) release();
    backend.join();
  }
  std::function<void()> release;
  testkit::TempDir data;
  BackendLink link;
  std::thread backend;
};

}  // namespace vv::test
