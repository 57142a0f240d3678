#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "src/platform/file_bytes.h"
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

}  // namespace
}  // namespace vv::platform
