// The default command table: one kind per command, a handler for each, and what a kind left
// without one says.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/backend/backend_service.h"
#include "src/core/not_built.h"
#include "src/backend/task_adapters.h"
#include "tests/backend/service_kit.h"

namespace vv {
namespace {

template <size_t... I>
std::vector<BackendCommand> one_of_each_kind(std::index_sequence<I...>) {
  return {BackendCommand(std::variant_alternative_t<I, BackendCommand::Variant>{})...};
}

TEST(CommandTable, EveryKindHasOneCommandAndAHandler) {
  std::set<uint8_t> kinds;
  const BackendServices services = default_backend_services();
  for (const BackendCommand& command :
       one_of_each_kind(std::make_index_sequence<std::variant_size_v<BackendCommand::Variant>>{})) {
    kinds.insert(command.kind());
    EXPECT_TRUE(services.handlers[command.kind()]) << "kind " << int(command.kind());
  }
  EXPECT_EQ(kinds.size(), BackendCommand::kKinds);
  EXPECT_EQ(*kinds.rbegin(), BackendCommand::kKinds - 1);
}

// A kind left without a handler is not dropped in silence: one line, on its first dispatch only.
TEST(CommandTable, AKindWithoutAHandlerSaysSoOnce) {
  BackendChannels channels = create_backend_channels();
  BackendRuntime runtime;
  BackendServices services = default_backend_services();
  services.handlers[commands::ListBuildBackups::kKind] = {};
  ServiceContext ctx{channels.inputs, runtime, services, *services.clock, {}, {}};
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round)
    BackendRuntime::block_on(dispatch_command(ctx, BackendCommand(commands::ListBuildBackups{})));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            fmt::format("The handler of command kind {} is not built yet\n", commands::ListBuildBackups::kKind));
  EXPECT_FALSE(channels.link.event_receiver.try_recv());
}

// The convention itself: one line per name, on its first report only, from any thread.
TEST(CommandTable, NotBuiltSaysSoOncePerName) {
  testing::internal::CaptureStderr();
  std::vector<bool> wrote;
  std::vector<std::thread> threads;
  std::mutex m;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      const bool w = report_not_built("Command table probe");
      std::lock_guard lock(m);
      wrote.push_back(w);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(report_not_built("Command table probe two"));
  EXPECT_FALSE(report_not_built("Command table probe two"));
  EXPECT_TRUE(report_not_built_plural("Command table probes"));
  EXPECT_FALSE(report_not_built_plural("Command table probes"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Command table probe is not built yet\nCommand table probe two is not built yet\n"
            "Command table probes are not built yet\n");
  EXPECT_EQ(std::count(wrote.begin(), wrote.end(), true), 1);
}

}  // namespace
}  // namespace vv
