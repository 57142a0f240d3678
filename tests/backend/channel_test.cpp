/*
 * Checks the channel and the numbers of the event types using the protocol headers alone, with no
 * runtime. Values go in through copies of a sender and come out through try_recv, whose error says
 * whether senders remain. The repaint helpers are checked against a fake window context that
 * counts the requests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "src/protocol/channel.h"
#include "src/protocol/backend_events.h"
#include "src/protocol/tool_events.h"
#include "src/protocol/asset_events.h"
#include "src/protocol/studio_events.h"
#include "src/protocol/commands.h"

namespace vv {
namespace {

TEST(Channel, ConcurrentSendersLoseNothingAndDisconnectAfterTheLast) {
  auto [tx, rx] = make_channel<int>();
  constexpr int kThreads = 8, kEach = 2000;
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([s = tx, t] {
        // With 2000 values per thread, thread 1 sends 2000 to 3999, so each number from 0 to 15999
        // is sent once.
        for (int i = 0; i < kEach; ++i) ASSERT_TRUE(s.send(t * kEach + i));
      });
    for (auto& th : threads) th.join();
  }
  // Drops the last sender, which lets the loop below end on Disconnected once the queue is
  // drained.
  tx = Sender<int>();
  std::vector<int> got;
  for (;;) {
    auto v = rx.try_recv();
    if (!v) {
      EXPECT_EQ(v.error(), RecvError::Disconnected);
      break;
    }
    got.push_back(*v);
  }
  ASSERT_EQ(got.size(), size_t(kThreads * kEach));
  std::sort(got.begin(), got.end());
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(got[i], i);
}

TEST(Channel, EmptyWhileSendersLiveAndSendToGoneReceiverIsDropped) {
  auto [tx, rx] = make_channel<std::string>();
  auto r = rx.try_recv();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RecvError::Empty);
  { Receiver<std::string> gone = std::move(rx); }
  // A send with no receiver reports false and does not throw.
  EXPECT_FALSE(tx.send("late"));
}

TEST(Channel, RepaintFollowsEverySendEvenWhenTheWindowIsGone) {
  platform::FakeGuiContext gui;
  auto [tx, rx] = make_channel<BackendEvent>();
  send_and_repaint(tx, backend_events::BackendError{"a"}, &gui);
  send_quietly(tx, backend_events::AwaitedMatch{});
  // Two events are queued but one repaint is counted, as send_quietly asks for none.
  EXPECT_EQ(gui.repaint_requests.load(), 1);
  auto first = rx.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind(), 1);
  auto second = rx.try_recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind(), 7);
  EXPECT_FALSE(second->get_if<backend_events::AwaitedMatch>()->match_id.has_value());
  { auto drop = std::move(rx); }
  send_and_repaint(tx, backend_events::ImageReady{}, &gui);
  // The request is made even though the send before it found no receiver.
  EXPECT_EQ(gui.repaint_requests.load(), 2);
}

TEST(EventKinds, FollowTheirNumbersNotTheVariantIndex) {
  EXPECT_EQ(AssetEvent(asset_events::HeroModel{}).kind(), 6);
  EXPECT_EQ(AssetEvent(asset_events::HeroRiggedModel{}).kind(), 8);
  EXPECT_EQ(AssetEvent(asset_events::ImageUnavailable{}).kind(), 22);
  EXPECT_EQ(BackendEvent(backend_events::ServerBlockStatus{}).kind(), 27);
  EXPECT_EQ(ToolEvent(tool_events::UpdateCheck{}).kind(), 4);
  EXPECT_EQ(StudioEvent(studio_events::ShowcaseSceneFailed{}).kind(), 3);
  EXPECT_EQ(BackendCommand(commands::FetchSdrConfig{}).kind(), 30);
  EXPECT_EQ(BackendCommand(commands::ReplayAssetJob{replay_jobs::LoadMinimapImages{}}).kind(), 20);
  EXPECT_EQ(commands::ReplayAssetJob{replay_jobs::LoadMinimapImages{}}.job_kind(), 4);
}

}  // namespace
}  // namespace vv
