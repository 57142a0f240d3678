/*
 * Checks a holder that runs one slow read off the caller's thread. A started read counts as out
 * until take() collects its answer, and no second read may start before that. The tests hold a
 * read behind a promise, so the stuck state lasts exactly as long as they want. Start times are
 * passed in, so the overdue checks need no real waiting.
 */
#include "src/core/background_read.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace vv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A read held until the test lets it answer, as a folder that stopped answering holds it.
struct HeldRead {
  // Shared, so that answer() can be const and copies open the same gate. A promise can be set only
  // once, so answer() may be called once per HeldRead.
  std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  // The callable keeps its own copy of the future and the answer and nothing of this object, so a
  // read still waiting does not depend on the HeldRead staying alive.
  std::function<std::string()> read(std::string answer) const {
    return [opened = opened, answer = std::move(answer)] {
      opened.wait();
      return answer;
    };
  }
  void answer() const { gate->set_value(); }
};

TEST(BackgroundRead, AReadThatHangsLeavesTheCallerFreeAndItsAnswerLandsOnceItComes) {
  BackgroundRead<std::string> read;
  const HeldRead held;
  const auto t0 = Clock::now();
  ASSERT_TRUE(read.start(held.read("first"), t0));
  EXPECT_TRUE(read.out());
  EXPECT_EQ(read.out_since(), t0);
  EXPECT_FALSE(read.take()) << "nothing while the read is out";
  EXPECT_FALSE(read.wait_for(1ms));
  EXPECT_FALSE(read.wait_from_start(1ms));
  EXPECT_FALSE(read.start(held.read("second"), t0 + 2s)) << "no second read while one is out";
  EXPECT_EQ(read.out_since(), t0);
  // The limit is inclusive and reported once: 4 s is under 5 s, exactly 5 s is overdue, and 9 s
  // stays quiet because it was already said.
  EXPECT_FALSE(read.overdue_once(t0 + 4s, 5s));
  EXPECT_TRUE(read.overdue_once(t0 + 5s, 5s));
  EXPECT_FALSE(read.overdue_once(t0 + 9s, 5s)) << "said once";

  held.answer();
  // A generous limit that only a real hang would use up, so a slow machine does not fail the test.
  ASSERT_TRUE(read.wait_for(std::chrono::minutes(1)));
  EXPECT_EQ(read.take(), "first");
  EXPECT_FALSE(read.out());
  EXPECT_FALSE(read.out_since());
  EXPECT_FALSE(read.take()) << "an answer is taken once";

  ASSERT_TRUE(read.start([] { return std::string("next"); }, t0 + 4s)) << "the next read once the last answered";
  ASSERT_TRUE(read.wait_for(std::chrono::minutes(1)));
  EXPECT_EQ(read.take(), "next");
}

TEST(BackgroundRead, AReadThatThrowsEndsWithNoAnswer) {
  BackgroundRead<int> read;
  ASSERT_TRUE(read.start([]() -> int { throw std::runtime_error("gone"); }, Clock::now()));
  // A throw also ends the wait. take() then gives nothing but still frees the holder for the next
  // start.
  ASSERT_TRUE(read.wait_for(std::chrono::minutes(1)));
  EXPECT_FALSE(read.take());
  EXPECT_FALSE(read.out()) << "the next read may start";
  EXPECT_TRUE(read.start([] { return 1; }, Clock::now()));
}

TEST(BackgroundRead, ItsHolderGoesWhileAReadIsStillStuck) {
  const HeldRead held;
  auto read = std::make_unique<BackgroundRead<std::string>>();
  ASSERT_TRUE(read->start(held.read("late"), Clock::now()));
  BackgroundRead<std::string> moved = std::move(*read);
  // The moved-from holder must read as idle; otherwise two holders would claim the same read.
  EXPECT_FALSE(read->out());
  EXPECT_TRUE(moved.out()) << "a move takes the read that is out along";
  read.reset();
  { BackgroundRead<std::string> gone = std::move(moved); }  // returns with the read still held
  held.answer();  // the let-go thread ends on its own, into a box nobody reads
}

}  // namespace
}  // namespace vv
