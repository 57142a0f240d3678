// The command table: one kind per command, each command handled by the handler of its own type
// (a missing or misplaced handler does not compile: command_dispatch.cpp), and what a seam not
// built yet says.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/backend/command_dispatch.h"
#include "src/core/not_built.h"
#include "tests/backend/service_kit.h"
#include "tests/support/files.h"

namespace vv {
namespace {

template <size_t... I>
std::vector<BackendCommand> one_of_each_kind(std::index_sequence<I...>) {
  return {BackendCommand(std::variant_alternative_t<I, BackendCommand::Variant>{})...};
}

TEST(CommandTable, EveryKindHasOneCommand) {
  std::set<uint8_t> kinds;
  for (const BackendCommand& command :
       one_of_each_kind(std::make_index_sequence<std::variant_size_v<BackendCommand::Variant>>{}))
    kinds.insert(command.kind());
  EXPECT_EQ(kinds.size(), BackendCommand::kKinds);
  EXPECT_EQ(*kinds.rbegin(), BackendCommand::kKinds - 1);
}

// Three commands of three features, each answered by its own handler; the default services go
// through the same table.
TEST(CommandTable, EachCommandReachesTheHandlerOfItsType) {
  testkit::TempDir dir;
  test::ServiceKit k(BackendStartArgs{nullptr, dir.path(), {}, {}, {}, {}});
  WatchedMatchRecord seven;
  seven.match_id = 7;
  k.ctx->shared.watched_matches = std::make_shared<WatchedMatchList>(std::vector<WatchedMatchRecord>{seven});
  k.ctx->shared.watched_matches_path = dir.path() / "watched_matches_v1.json";
  ASSERT_TRUE(k.svc.handle_command);
  k.command(commands::DetectTools{});
  k.command(commands::ResetLiveView{});
  BackendRuntime::block_on(handle_command(k.context(), commands::RemoveWatchedMatch{7}));
  auto tools = k.ch.link.tool_event_receiver.try_recv();
  ASSERT_TRUE(tools);
  EXPECT_TRUE(tools->get_if<tool_events::ToolsDetected>());
  const std::vector<BackendEvent> events = k.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].get_if<backend_events::LiveSnapshot>());
  ASSERT_TRUE(events[1].get_if<backend_events::WatchedMatches>());
  EXPECT_TRUE(events[1].get_if<backend_events::WatchedMatches>()->matches.empty());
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
