#include "src/core/store_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// A store of lines: a line "+x" reads, any other line is damage.
using Lines = std::vector<std::string>;
StoreRead<Lines> decode_lines(std::string_view bytes) {
  StoreRead<Lines> out;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = std::min(bytes.find('\n', at), bytes.size());
    const std::string line(bytes.substr(at, end - at));
    if (line.starts_with('+')) out.value.push_back(line);
    else out.faults.push_back("bad line " + line);
    at = end + 1;
  }
  out.whole = out.faults.empty();
  out.kept_any = !out.value.empty();
  return out;
}
std::string encode_lines(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class StoreFileTest : public ::testing::Test {
 protected:
  void TearDown() override { set_atomic_write_fault(nullptr); }
  StoreOpen<Lines> open(StoreKind kind = StoreKind::Kept) {
    return open_store<Lines>(path_, kind, 1700000000, &decode_lines, &encode_lines);
  }
  testkit::TempDir dir_;
  fs::path path_ = dir_ / "store.txt";
};

TEST_F(StoreFileTest, AMissingOrWholeFileIsReadAndLeftAlone) {
  StoreOpen<Lines> missing = open();
  EXPECT_FALSE(missing.present);
  EXPECT_TRUE(missing.value.empty());
  EXPECT_FALSE(fs::exists(path_)) << "an open writes nothing";

  testkit::write_file(path_, "+a\n+b\n");
  StoreOpen<Lines> whole = open();
  EXPECT_TRUE(whole.present);
  EXPECT_FALSE(whole.damage);
  EXPECT_EQ(whole.value, (Lines{"+a", "+b"}));
  EXPECT_EQ(names(dir_.path()), std::set<std::string>{"store.txt"});
}

// What still reads is in the file again at once: the next open reads it whole, and the damaged
// file lies aside once, byte for byte.
TEST_F(StoreFileTest, ADamagedFileIsSetAsideOnceAndWhatReadIsWrittenBack) {
  testkit::write_file(path_, "+a\nbroken\n+b\n");
  StoreOpen<Lines> first = open();
  ASSERT_TRUE(first.damage);
  EXPECT_EQ(first.value, (Lines{"+a", "+b"}));
  EXPECT_EQ(first.damage->faults, Lines{"bad line broken"});
  EXPECT_TRUE(first.damage->written_back);
  EXPECT_FALSE(first.damage->failure);
  EXPECT_EQ(first.damage->kept_as, dir_ / "store.txt.invalid-1700000000");
  EXPECT_EQ(testkit::read_file(first.damage->kept_as), "+a\nbroken\n+b\n");
  EXPECT_EQ(testkit::read_file(path_), "+a\n+b\n");

  StoreOpen<Lines> second = open();
  EXPECT_FALSE(second.damage);
  EXPECT_EQ(second.value, first.value);
  EXPECT_EQ(names(dir_.path()), (std::set<std::string>{"store.txt", "store.txt.invalid-1700000000"}));

  // A later save writes the file as any save does.
  ASSERT_TRUE(save_store(second.file, "+c\n"));
  EXPECT_EQ(testkit::read_file(path_), "+c\n");
}

// Nothing read: the file goes aside and nothing stands in its place (a cache of nothing is no
// answer; an empty record is what a missing file gives anyway).
TEST_F(StoreFileTest, AFileOfWhichNothingReadsIsOnlySetAside) {
  for (std::string_view bytes : {std::string_view("junk\n"), std::string_view("\xFF\xFE")}) {
    testkit::write_file(path_, bytes);
    StoreOpen<Lines> opened = open();
    ASSERT_TRUE(opened.damage);
    EXPECT_FALSE(opened.damage->written_back);
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(testkit::read_file(opened.damage->kept_as), bytes);
    fs::remove(opened.damage->kept_as);
  }
  // A folder at the name cannot be read: it is moved aside whole, never removed.
  fs::create_directories(path_ / "inside");
  StoreOpen<Lines> folder = open();
  ASSERT_TRUE(folder.damage);
  EXPECT_TRUE(fs::is_directory(folder.damage->kept_as / "inside"));
}

// A write-back that fails (a full disk) puts the damaged file back under its name: a quit loses
// nothing, and the next save sets it aside before it writes.
TEST_F(StoreFileTest, AWriteBackThatFailsPutsTheDamagedFileBack) {
  testkit::write_file(path_, "+a\nbroken\n");
  set_atomic_write_fault([](const fs::path&) { return ENOSPC; });
  StoreOpen<Lines> opened = open();
  ASSERT_TRUE(opened.damage && opened.damage->failure);
  EXPECT_EQ(opened.damage->failure->step, StoreStep::Write);
  EXPECT_EQ(opened.damage->failure->path, path_);
  EXPECT_TRUE(opened.damage->failure->disk_full());
  EXPECT_FALSE(opened.damage->written_back);
  EXPECT_TRUE(opened.damage->kept_as.empty());
  EXPECT_EQ(testkit::read_file(path_), "+a\nbroken\n");
  EXPECT_EQ(names(dir_.path()), std::set<std::string>{"store.txt"});

  set_atomic_write_fault(nullptr);
  ASSERT_TRUE(save_store(opened.file, encode_lines(opened.value)));
  EXPECT_EQ(testkit::read_file(path_), "+a\n");
  EXPECT_EQ(testkit::read_file(dir_ / "store.txt.invalid-1700000000"), "+a\nbroken\n");

  // A cache's stays aside: the next answer is written over the name.
  fs::remove(dir_ / "store.txt.invalid-1700000000");
  testkit::write_file(path_, "+a\nbroken\n");
  set_atomic_write_fault([](const fs::path&) { return ENOSPC; });
  StoreOpen<Lines> cache = open(StoreKind::Cache);
  ASSERT_TRUE(cache.damage && cache.damage->failure);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(testkit::read_file(cache.damage->kept_as), "+a\nbroken\n");
}

// A damaged file that cannot be set aside (here its name is too long for the ".invalid-…"
// one) is never written over.
TEST_F(StoreFileTest, ADamagedFileThatCannotBeSetAsideIsNeverWrittenOver) {
  path_ = dir_ / (std::string(240, 's') + ".txt");
  testkit::write_file(path_, "+a\nbroken\n");
  StoreOpen<Lines> opened = open();
  ASSERT_TRUE(opened.damage && opened.damage->failure);
  EXPECT_EQ(opened.value, Lines{"+a"});
  EXPECT_EQ(opened.damage->failure->step, StoreStep::SetAside);
  EXPECT_EQ(opened.damage->failure->os_error, ENAMETOOLONG);
  EXPECT_EQ(opened.file.blocked, opened.damage->failure);
  auto saved = save_store(opened.file, "+b\n");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().step, StoreStep::SetAside);
  EXPECT_EQ(testkit::read_file(path_), "+a\nbroken\n");
}

// A cache's write-back is dated old, so the next start asks for it again.
TEST_F(StoreFileTest, ACachesWriteBackIsDatedOld) {
  testkit::write_file(path_, "+a\nbroken\n");
  StoreOpen<Lines> opened = open(StoreKind::Cache);
  ASSERT_TRUE(opened.damage && opened.damage->written_back);
  EXPECT_EQ(std::chrono::file_clock::to_sys(fs::last_write_time(path_)), std::chrono::system_clock::time_point{});
  ASSERT_TRUE(save_store(opened.file, "+b\n"));
  EXPECT_GT(std::chrono::file_clock::to_sys(fs::last_write_time(path_)), std::chrono::system_clock::time_point{})
      << "a save of an answer is dated now";
}

TEST(StoreFailure, ItsWordsNameTheStepAndTheFile) {
  EXPECT_EQ((StoreFailure{StoreStep::Read, "/d/a.json", EACCES, "Permission denied"}.text()),
            "Failed reading /d/a.json: Permission denied");
  EXPECT_EQ((StoreFailure{StoreStep::SetAside, "/d/a.json", EROFS, "Read-only file system"}.text()),
            "/d/a.json could not be set aside: Read-only file system");
  EXPECT_EQ((StoreFailure{StoreStep::CreateDir, "/d/a.json", ENOTDIR, "Not a directory"}.text()),
            "Failed creating /d: Not a directory");
  EXPECT_EQ((StoreFailure{StoreStep::Rename, "/d/a.json", EBUSY, "busy"}.text()), "Failed writing /d/a.json: busy");
  EXPECT_TRUE((StoreFailure{StoreStep::Write, "/d/a.json", EDQUOT, "x"}.disk_full()));
  EXPECT_FALSE((StoreFailure{StoreStep::Write, "/d/a.json", EIO, "No space left on device"}.disk_full()));
}

}  // namespace
}  // namespace vv
