#include "src/config_manager/known_files.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

constexpr int64_t kMs = 1'000'000;

FileVersion version(uint64_t inode, int64_t ctime_ns, int64_t mtime_ns = 1000 * kMs, uint64_t size = 10) {
  return FileVersion{1, inode, size, mtime_ns, ctime_ns};
}

// A version read within kSettleNs of its last change is known to the process that read it alone:
// a later run takes only those read once they had settled.
TEST(KnownFiles, ALaterRunTrustsOnlyWhatWasReadOnceItHadSettled) {
  const struct Case {
    const char* name;
    int64_t read_after;  // how long after the change the bytes were read
    bool trusted_later;
  } cases[] = {{"read in the same tick", 0, false},
               {"read 10 ms after", 10 * kMs, false},
               {"read a while after", kSettleNs + kMs, true},
               {"read long after", 3600'000 * kMs, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileVersion v = version(7, 5000 * kMs);
    KnownFiles run;
    run.note(v, "md5", v.ctime_ns + c.read_after);
    EXPECT_EQ(run.md5(v), "md5") << "the run that read it";
    KnownFiles later;
    later.take(run.entries());
    EXPECT_EQ(later.md5(v).has_value(), c.trusted_later);
  }
}

// The program's own moves carry what it knew of a file to its new version (the change time moved
// alone), only for versions it saw since the change began; anything else of the file moved is
// another version, read again.
TEST(KnownFiles, OwnMovesCarryTheBytesOnlyWhereNothingButTheChangeTimeMoved) {
  const FileVersion was = version(7, 5000 * kMs);
  const struct Case {
    const char* name;
    FileVersion now;
    int64_t since_ns;
    bool carried;
  } cases[] = {{"renamed", version(7, 9000 * kMs), 0, true},
               {"renamed, seen before the change began", version(7, 9000 * kMs), INT64_MAX, false},
               {"written, its time moved", version(7, 9000 * kMs, 1001 * kMs), 0, false},
               {"written, its size moved", version(7, 9000 * kMs, 1000 * kMs, 11), 0, false},
               {"another file", version(8, 9000 * kMs), 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnownFiles known;
    known.note_made(was, "md5");
    EXPECT_EQ(known.carry_own_move(c.now, c.since_ns), c.carried);
    EXPECT_EQ(known.md5(c.now).has_value(), c.carried);
  }
}

// The record keeps the newest version of each file only.
TEST(KnownFiles, TheRecordKeepsOneVersionOfEachFile) {
  KnownFiles known;
  known.note_made(version(7, 5000 * kMs), "old");
  known.note_made(version(7, 6000 * kMs), "new");
  known.note_made(version(8, 5000 * kMs), "other");
  std::vector<std::pair<std::string, uint64_t>> kept;
  for (const KnownBytes& b : known.entries())
    for (const KnownVersion& v : b.versions) kept.emplace_back(b.md5, v.version.inode);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, uint64_t>>{{"new", 7}, {"other", 8}}));
}

}  // namespace
}  // namespace vv
