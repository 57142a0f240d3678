/*
 * Checks which commands are queued for the backend at start-up, in which order and with what
 * payloads. Two tests call `startup_commands` directly with a fake environment and look at the
 * list it returns. The last one sends such a list over the real channels to a backend thread whose
 * handler only notes each command's kind. There the order of steps matters: queue, drop the sender
 * so that the loop can end, join, and only then read the notes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/backend/backend_link.h"
#include "src/backend/backend_service.h"
#include "src/backend/backend_thread.h"
#include "tests/support/files.h"
#include "tests/backend/service_kit.h"

namespace vv {
namespace {

std::vector<uint8_t> command_kinds(const std::vector<BackendCommand>& cs) {
  std::vector<uint8_t> out;
  for (const auto& c : cs) out.push_back(c.kind());
  return out;
}

// The numbers `kind()` returns for these commands, so they have to follow any renumbering there.
// They are listed in the order in which the commands are queued, not by value.
constexpr uint8_t kRefresh = 10, kCatalog = 23, kLoadBuilds = 24, kSdr = 30, kBlock = 28, kUpdate = 19;

TEST(StartupCommands, PresenceRulesAndFixedOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> env;
    bool account;
    std::vector<uint8_t> want;
  } cases[] = {
      {"no variables, no account", {}, false, {kCatalog, kSdr, kBlock, kUpdate}},
      {"an account adds the builds load", {}, true, {kCatalog, kLoadBuilds, kSdr, kBlock, kUpdate}},
      {"LOAD_LAST_LOG=0 still counts", {{"VELTRANE_QA_LOAD_LAST_LOG", "0"}}, false, {kRefresh, kCatalog, kSdr, kBlock, kUpdate}},
      {"LOAD_LAST_LOG empty still counts", {{"VELTRANE_QA_LOAD_LAST_LOG", ""}}, false, {kRefresh, kCatalog, kSdr, kBlock, kUpdate}},
      {"an empty SCREENSHOT suppresses the update check", {{"VELTRANE_QA_SCREENSHOT", ""}}, true, {kCatalog, kLoadBuilds, kSdr, kBlock}},
  };
  for (const auto& c : cases) {
    // `in` keeps only a pointer to this environment, so it has to live until `startup_commands`
    // has returned.
    platform::FakeEnvironment env(c.env);
    StartupCommandInputs in;
    in.env = &env;
    in.console_log_path = "/games/deadlock/game/citadel/console.log";
    if (c.account) in.selected_account = BackendAccount{12345, "Player 12345"};
    EXPECT_EQ(command_kinds(startup_commands(in)), c.want) << c.name;
  }
}

TEST(StartupCommands, PayloadsCarryTheirCopies) {
  platform::FakeEnvironment env;
  env.set("VELTRANE_QA_LOAD_LAST_LOG", "1");
  StartupCommandInputs in;
  in.env = &env;
  in.console_log_path = "/g/console.log";
  in.selected_account = BackendAccount{77, "x"};
  in.server_blocker.enabled = true;
  in.server_blocker.blocked_pops = {"fra"};
  // The log variable and the account are both set, so all six commands are present and the fixed
  // indexes below hold: 0 refresh, 2 builds, 4 server block, 5 update check. Without the account
  // those after the catalog would move up by one.
  const auto cs = startup_commands(in);
  EXPECT_EQ(cs[0].get_if<commands::RefreshLiveView>()->console_log_path, "/g/console.log");
  const auto* builds = cs[2].get_if<commands::LoadBuilds>();
  EXPECT_EQ(builds->account_id, 77u);
  EXPECT_FALSE(builds->s2v_cli_path) << "no Source2Viewer-CLI found: the load goes out without a path";
  const auto* block = cs[4].get_if<commands::SetServerBlock>();
  EXPECT_EQ(block->settings, in.server_blocker);
  EXPECT_FALSE(block->interactive);
  EXPECT_FALSE(cs[5].get_if<commands::CheckForUpdate>()->manual);
}

// The commands queued right after the thread starts reach a backend that logs what it reads,
// after its start-up and in their order.
TEST(StartupCommands, ARecordingBackendReadsThemInOrderAfterItsStartUp) {
  BackendChannels ch = create_backend_channels();
  auto clock = std::make_shared<ManualServiceClock>();
  BackendServices svc = test::offline_backend_services();
  svc.clock = clock;
  svc.random = [] { return 2u; };
  auto seen = std::make_shared<std::vector<uint8_t>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The kind is noted as soon as the handler is called. The coroutine it returns comes from a
  // lambda without captures, so it refers to nothing that could be gone when it runs.
  svc.handle_command = [seen](ServiceContext&, BackendCommand c) -> asio::awaitable<void> {
    seen->push_back(c.kind());
    return []() -> asio::awaitable<void> { co_return; }();
  };
  const testkit::TempDir data("vv-backend-rec-");
  fill_backend_inputs(ch.inputs, BackendStartArgs{nullptr, data.path(), {}, {}, {}, {}});
  std::thread backend([inputs = std::move(ch.inputs), svc, done]() mutable {
    run_backend_thread(std::move(inputs), std::move(svc));
    *done = true;
  });
  platform::FakeEnvironment env;
  StartupCommandInputs in;
  in.env = &env;
  queue_commands(ch.link, startup_commands(in));
  ch.link.command_sender = Sender<BackendCommand>();  // the window side closes: the loop ends
  // `seen` is a plain vector filled on the other thread. The join makes reading it here free of a
  // data race.
  backend.join();
  EXPECT_TRUE(*done);
  EXPECT_EQ(*seen, (std::vector<uint8_t>{kCatalog, kSdr, kBlock, kUpdate}));
}

}  // namespace
}  // namespace vv
