#pragma once
// An AppState wired to in-memory backend channels; commands are recorded.
#include <chrono>
#include <vector>

#include "src/main/app_state.h"
#include "src/backend/backend_link.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "tests/support/files.h"
#include "tests/support/recording_launcher.h"

namespace vv::test {

struct ShellFixture {
  ShellFixture() {
    auto ch = create_backend_channels();
    state.backend = std::move(ch.link);
    inputs = std::move(ch.inputs);
    state.data_dir = data.path();
  }
  // Every command sent since the last call.
  std::vector<BackendCommand> commands() {
    std::vector<BackendCommand> out;
    while (auto c = inputs.command_receiver.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  template <class C>
  std::vector<C> commands_of() {
    std::vector<C> out;
    for (auto& c : commands())
      if (auto* p = c.get_if<C>()) out.push_back(std::move(*p));
    return out;
  }

  // What the state writes (bookmarks, labels, notes) lands here, never in the working folder.
  testkit::TempDir data{"vv_shell_"};
  AppState state;
  BackendInputs inputs;
  platform::FakeGuiContext gui;
  platform::FakeEnvironment env;
};

// The same with a selected account and a fake clock (not at its zero) as the state's clock.
struct ClockedShellFixture : ShellFixture {
  ClockedShellFixture() {
    clock.advance(std::chrono::seconds(1000));
    state.clock = &clock;
    state.account_id = 77;
  }
  platform::FakeClock clock;
};

inline DecodedImage image(std::string key, uint32_t w, uint32_t h, size_t bytes) {
  return DecodedImage{std::move(key), w, h, std::vector<uint8_t>(bytes, 7)};
}

}  // namespace vv::test
