#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/runtime/guarded.h"

namespace vv {
namespace {

TEST(Guarded, AStoreFileNeverGoesBackToAnOlderChange) {
  Guarded<std::vector<int>> store;
  std::vector<int> file;
  auto save = [&](const std::vector<int>& rows) { file = rows; };

  auto first = store.change([](std::vector<int>& rows) { rows.push_back(1); });
  auto second = store.change([](std::vector<int>& rows) { rows.push_back(2); });
  EXPECT_LT(first.revision, second.revision);
  EXPECT_EQ(second.value, (std::vector<int>{1, 2}));

  // The later change's writer got there first; the earlier one must not undo it.
  EXPECT_TRUE(store.write_in_order(second, save));
  EXPECT_FALSE(store.write_in_order(first, save));
  EXPECT_EQ(file, (std::vector<int>{1, 2}));
  EXPECT_FALSE(store.write_in_order(second, save)) << "a snapshot is written once";
}

TEST(Guarded, TheWriteRunsWithTheValueUnlocked) {
  Guarded<std::string> store("a");
  auto snapshot = store.change([](std::string& s) { s += "b"; });
  size_t seen_during_write = 0;
  // Locking the value inside the writer would deadlock if the write held the value's mutex.
  EXPECT_TRUE(store.write_in_order(snapshot, [&](const std::string&) {
    seen_during_write = store.with_lock([](std::string& s) {
      s += "c";
      return s.size();
    });
  }));
  EXPECT_EQ(seen_during_write, 3u);
  EXPECT_EQ(store.copy(), "abc");
}

}  // namespace
}  // namespace vv
