#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "src/platform/dirs.h"
#include "src/platform/file_bytes.h"
#include "src/platform/file_window.h"
#include "src/platform/large_pages.h"
#include "src/platform/page_warmer.h"
#include "src/platform/temp_file.h"

namespace vv::platform {
namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = create_temp_dir(fs::temp_directory_path(), "vv-platform-");
    ASSERT_TRUE(d) << d.error();
    dir_ = *d;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string text(const FileBytes& f) {
    return {reinterpret_cast<const char*>(f.bytes().data()), f.size()};
  }
  fs::path dir_;
};

TEST_F(PlatformFiles, FileBytesReadsWholeFile) {
  std::string big(3 * 4096 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const fs::path p = write("big.dem", big);
  auto f = FileBytes::read(p, big.size());
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(text(*f), big);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f->bytes().data()) % 4096, 0u);

  // Truncation after opening cannot touch what was read.
  fs::resize_file(p, 0);
  EXPECT_EQ(text(*f), big);

  FileBytes moved = std::move(*f);
  EXPECT_EQ(f->size(), 0u);
  EXPECT_EQ(text(moved), big);
  moved = FileBytes();
  EXPECT_EQ(moved.size(), 0u);
}

// Big files are read in pieces side by side; every byte lands where it belongs.
TEST_F(PlatformFiles, FileBytesReadsBigFileInPieces) {
  std::string big((size_t(65) << 20) + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i ^ (i >> 8) ^ (i >> 20));
  const fs::path p = write("huge.dem", big);
  auto f = FileBytes::read(p, big.size());
  ASSERT_TRUE(f) << f.error();
  ASSERT_EQ(f->size(), big.size());
  EXPECT_TRUE(text(*f) == big);
}

TEST_F(PlatformFiles, FileBytesEmptyAndErrors) {
  auto empty = FileBytes::read(write("empty.dem", ""), 0);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_TRUE(empty->bytes().empty());

  auto missing = FileBytes::read(dir_ / "missing.dem", 1024);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto folder = FileBytes::read(dir_, 1024);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");

  auto over = FileBytes::read(write("over.dem", std::string(1025, 'x')), 1024);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "file larger than 1 KiB");
}

// A window reads the pieces a range needs, gives them back and reads them again; the bytes are
// private copies, and a file cut short after the opening is a read error with zeros past its end.
TEST_F(PlatformFiles, FileWindowReadsPiecesAsAskedFor) {
  constexpr size_t kPiece = FileWindow::kPieceBytes;
  std::string big(2 * kPiece + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i ^ (i >> 9) ^ (i >> 21));
  const fs::path p = write("window.dem", big);
  auto w = FileWindow::open(p, big.size());
  ASSERT_TRUE(w) << w.error();
  ASSERT_EQ((*w)->size(), big.size());
  const char* data = reinterpret_cast<const char*>((*w)->bytes().data());
  auto same = [&](size_t begin, size_t end) {
    return std::string_view(data + begin, end - begin) == std::string_view(big).substr(begin, end - begin);
  };
  (*w)->need(kPiece - 10, kPiece + 10);  // across the first boundary
  EXPECT_TRUE(same(0, 2 * kPiece));
  (*w)->release_before(kPiece + 1);  // the first piece goes back, the second stays
  EXPECT_TRUE(same(kPiece, 2 * kPiece));
  (*w)->need(0, 1);
  EXPECT_TRUE(same(0, kPiece));
  EXPECT_FALSE((*w)->read_error());

  fs::resize_file(p, 2 * kPiece + 2);
  EXPECT_TRUE(same(0, 2 * kPiece));
  (*w)->need(0, big.size() + 100);  // clamped to the size at the opening
  EXPECT_EQ((*w)->read_error(), std::optional<std::string>("file shortened while reading"));
  EXPECT_EQ(std::string(data + 2 * kPiece, 5), big.substr(2 * kPiece, 2) + std::string(3, '\0'));
}

// Pieces given back lend their memory to the next ones read: each still reads its own bytes.
TEST_F(PlatformFiles, FileWindowReusesPiecesGivenBack) {
  constexpr size_t kPiece = FileWindow::kPieceBytes;
  std::string big(4 * kPiece + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i ^ (i >> 11) ^ (i >> 22));
  auto w = FileWindow::open(write("reuse.dem", big), big.size());
  ASSERT_TRUE(w) << w.error();
  const char* data = reinterpret_cast<const char*>((*w)->bytes().data());
  auto same = [&](size_t begin, size_t end) {
    return std::string_view(data + begin, end - begin) == std::string_view(big).substr(begin, end - begin);
  };
  (*w)->need(0, 2 * kPiece);
  (*w)->release_before(2 * kPiece);
  (*w)->need(2 * kPiece, big.size());  // takes the memory of pieces 0 and 1
  EXPECT_TRUE(same(2 * kPiece, big.size()));
  (*w)->need(0, 2 * kPiece);  // read again
  EXPECT_TRUE(same(0, big.size()));
  (*w)->release_before(3 * kPiece);
  (*w)->need(kPiece, kPiece + 1);  // its own memory, or another's
  (*w)->need(0, 1);
  EXPECT_TRUE(same(0, 2 * kPiece));
  EXPECT_TRUE(same(3 * kPiece, big.size()));
  EXPECT_FALSE((*w)->read_error());
}

TEST_F(PlatformFiles, FileWindowEmptyAndErrors) {
  auto empty = FileWindow::open(write("empty.dem", ""), 0);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE((*empty)->bytes().empty());
  (*empty)->need(0, 16);
  struct Case {
    fs::path path;
    std::string error;
  };
  for (const Case& c : {Case{dir_ / "missing.dem", "No such file or directory"}, Case{dir_, "Is a directory"},
                        Case{write("over.dem", std::string(1025, 'x')), "file larger than 1 KiB"}}) {
    auto w = FileWindow::open(c.path, 1024);
    ASSERT_FALSE(w) << c.path;
    EXPECT_EQ(w.error(), c.error);
  }
}

TEST_F(PlatformFiles, TempFilesAreNewAndPrivate) {
  auto a = create_temp_file(dir_, "dl-", ".part");
  auto b = create_temp_file(dir_, "dl-", ".part");
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), dir_);
  EXPECT_TRUE(a->filename().string().starts_with("dl-"));
  EXPECT_TRUE(a->filename().string().ends_with(".part"));
  EXPECT_GT(a->filename().string().size(), std::string("dl-.part").size());
  struct stat st {};
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  auto d = create_temp_dir(dir_, "work-");
  ASSERT_TRUE(d) << d.error();
  EXPECT_TRUE(fs::is_directory(*d));

  auto bad = create_temp_file(dir_ / "missing", "x", "");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("No such file or directory"), std::string::npos) << bad.error();
}

// A folder still to be made is on the disk of the nearest folder that exists (within what the
// other files of the run change meanwhile).
TEST_F(PlatformFiles, FreeDiskBytesOfAFolderStillToBeMade) {
  const auto here = free_disk_bytes(dir_);
  const auto below = free_disk_bytes(dir_ / "maps" / "dl_midtown_v9");
  ASSERT_TRUE(here && below);
  const uint64_t diff = *here > *below ? *here - *below : *below - *here;
  EXPECT_LT(diff, uint64_t{64} << 20);
}

}  // namespace
}  // namespace vv::platform

// The hint keeps every byte, and ranges too small, unaligned or empty are taken as they come.
TEST(PlatformLargePages, AdviceKeepsTheContents) {
  std::vector<uint32_t> list;
  list.reserve((5u << 20) / sizeof(uint32_t) + 3);
  for (uint32_t i = 0; i < 1000; ++i) list.push_back(i * 2654435761u);
  vv::platform::advise_large_pages(list);
  vv::platform::advise_large_pages(list.data() + 1, 4096);
  vv::platform::advise_large_pages(nullptr, 8u << 20);
  std::vector<uint32_t> empty;
  vv::platform::advise_large_pages(empty);
  while (list.size() < list.capacity()) list.push_back(static_cast<uint32_t>(list.size()) * 2654435761u);
  for (uint32_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i], i * 2654435761u) << i;

  std::vector<uint64_t> rounded;
  vv::platform::reserve_large_pages(rounded, (3u << 20) / sizeof(uint64_t));
  for (uint64_t i = 0; i < rounded.capacity(); ++i) rounded.push_back(i ^ 0x9e3779b97f4a7c15u);
  for (uint64_t i = 0; i < rounded.size(); ++i) ASSERT_EQ(rounded[i], i ^ 0x9e3779b97f4a7c15u) << i;
}

// Blocks are faulted in while they are filled, and one is freed under the warmer: every byte
// written stays, and the freed block's memory is no concern of it.
TEST(PlatformLargePages, TheWarmerKeepsTheContentsOfBlocksBeingFilled) {
  std::vector<uint32_t> list;
  vv::platform::reserve_large_pages(list, (6u << 20) / sizeof(uint32_t), false);
  for (uint32_t i = 0; i < 1000; ++i) list.push_back(i * 2654435761u);
  auto freed = std::make_unique<std::vector<uint64_t>>();
  vv::platform::reserve_large_pages(*freed, (4u << 20) / sizeof(uint64_t), false);
  {
    const vv::platform::PageWarmer warm({{list.data(), list.capacity() * sizeof(uint32_t)},
                                         {freed->data(), freed->capacity() * sizeof(uint64_t)},
                                         {nullptr, 4096},
                                         {list.data(), 0}});
    freed.reset();
    while (list.size() < list.capacity()) list.push_back(static_cast<uint32_t>(list.size()) * 2654435761u);
  }
  for (uint32_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i], i * 2654435761u) << i;
}

TEST(PlatformLargePages, BigListsAreRoundedToWholeLargePagesWithTheHeapHeader) {
  using vv::platform::large_page_count;
  constexpr size_t kPage = size_t{2} << 20;
  struct Case {
    size_t count, size, expected;
  } cases[] = {
      {0, 32, 0},
      {1000, 32, 1000},                              // under a large page: kept
      {(kPage - 32) / 32, 32, (kPage - 32) / 32},    // exactly one page with the header
      {(kPage - 32) / 32 + 1, 32, (2 * kPage - 32) / 32},
      {kPage / 24, 24, (2 * kPage - 32) / 24},       // rounding down to whole elements
      {5 * kPage / 100 + 1, 100, (6 * kPage - 32) / 100},
      {SIZE_MAX / 8, 16, SIZE_MAX / 8},              // the byte count overflows: kept
      {7, 0, 7},
  };
  for (const Case& c : cases) {
    const size_t n = large_page_count(c.count, c.size);
    EXPECT_EQ(n, c.expected) << c.count << " x " << c.size;
    EXPECT_GE(n, c.count);
  }
}
