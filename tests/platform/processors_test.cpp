/*
 * Checks that the processor count follows the affinity mask, before, during and after a scoped pin
 * to one processor.
 */
#include "src/platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "tests/support/one_processor.h"

namespace vv::platform {
namespace {

TEST(AllowedProcessors, CountsTheAffinityMaskNotTheMachine) {
  cpu_set_t mine;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  const unsigned all = allowed_processors();
  EXPECT_EQ(all, static_cast<unsigned>(CPU_COUNT(&mine)));
  {
    testkit::OneProcessor one;
    ASSERT_TRUE(one.pinned());
    EXPECT_EQ(allowed_processors(), 1u);
    // A thread started here inherits the one processor.
    unsigned seen = 0;
    std::thread([&] { seen = allowed_processors(); }).join();
    EXPECT_EQ(seen, 1u);
  }
  // The pin ended with the block, so a count remembered from inside it would fail here.
  EXPECT_EQ(allowed_processors(), all);
}

}  // namespace
}  // namespace vv::platform
