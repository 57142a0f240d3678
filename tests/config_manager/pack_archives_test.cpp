/*
 * Exercises, on real files in temporary folders, how entry names are made safe, how archives are
 * unpacked under limits, and how a pack is located and its hit sounds read out. Archives are
 * written on the spot or taken from the test data folder, then handed to the code under test, and
 * the results are compared with what landed on disk or was streamed. Expected error texts are
 * compared whole, so rewording a message in the extractor breaks these tests. The lookup tests add
 * files step by step without removing earlier ones, so the order of their steps is what proves
 * precedence.
 */
#include "src/config_manager/pack_archives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "src/config_manager/zip_guard.h"
#include "src/platform/dirs.h"
#include "tests/support/records_test_util.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;
using testkit::read_file;
using testkit::TempDir;
using zip_test::write_zip;

// The hit sounds install_trimcore_pack streams, none when it returns false; no piece is over 64 KiB.
std::optional<std::string> hit_sounds_of(const fs::path& pack) {
  // The callback returns a success Status for each piece, so the stream runs to its end. Anything
  // collected before a failure is dropped, which keeps "failed" (nullopt) distinct from "succeeded
  // with no bytes" (an empty string).
  std::string out;
  size_t largest = 0;
  if (!install_trimcore_pack(pack, [&](std::string_view chunk) {
        out.append(chunk);
        largest = std::max(largest, chunk.size());
        return Status{};
      }))
    return std::nullopt;
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. An oversized piece
  // therefore fails the test, but the caller still gets the bytes.
  EXPECT_LE(largest, size_t{64} << 10);
  return out;
}

fs::path data_file(const char* name) { return fs::path(VV_SOURCE_DIR) / "tests/config_manager/data" / name; }

// Every file below `dir`, relative, with "/".
std::set<std::string> files_below(const fs::path& dir) {
  std::set<std::string> out;
  // The directory iterator throws on a missing folder, so a folder that was never created counts
  // as having no files.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.insert(fs::relative(e.path(), dir).generic_string());
  return out;
}

// Backslashes count as separators, and ".." may cancel an earlier part but not climb above the
// root: "a/../b.txt" becomes "b.txt", while "a\..\..\c.txt" goes one level too high and is
// refused.
TEST(ZipGuard, SafeNames) {
  struct Case {
    const char* name;
    const char* safe;  // null: refused
  } cases[] = {
      {"ok.txt", "ok.txt"},         {"a/../b.txt", "b.txt"},      {"a\\b\\c.txt", "a/b/c.txt"},
      {"./x/./y", "x/y"},           {"dir/", "dir"},              {"../outside.txt", nullptr},
      {"/abs.txt", nullptr},        {"\\abs.txt", nullptr},       {"C:/x.txt", nullptr},
      {"a\\..\\..\\c.txt", nullptr}, {"", nullptr},               {"a/\x01.txt", nullptr},
      {"..", nullptr},              {".", nullptr},
      // Named like the program's temporaries: swept as a killed run's leftover at the next start.
      {"cfg/.staged.tmp.k", nullptr}, {".held.tmp.1/x.vpk", nullptr}, {"a/.tmp.b/c", "a/.tmp.b/c"},
      {"notes.tmp.txt", "notes.tmp.txt"},
  };
  for (const auto& c : cases) {
    auto safe = safe_zip_entry_name(c.name);
    if (c.safe) {
      ASSERT_TRUE(safe) << c.name;
      EXPECT_EQ(safe->path, c.safe) << c.name;
    } else {
      EXPECT_FALSE(safe) << c.name;
    }
  }
  // The length is passed explicitly because a plain C string would end at the NUL and test just
  // "a".
  EXPECT_FALSE(safe_zip_entry_name(std::string("a\0b", 3)));
  // The cleaned path loses its trailing slash, so this flag is what still tells a folder entry
  // from a file.
  EXPECT_TRUE(safe_zip_entry_name("dir/")->is_folder);
}

TEST(LimitedExtract, WritesOnlySafeNamesInside) {
  TempDir dir;
  const fs::path dest = dir.path() / "tool";
  ASSERT_TRUE(extract_zip_limited_task(data_file("unsafe.zip"), dest));
  // Lists the parent of the destination, so a file that escaped by one level would show up too.
  // Extraction as a whole still succeeds.
  EXPECT_EQ(files_below(dir.path()), (std::set<std::string>{"tool/b.txt", "tool/ok.txt"}));
  EXPECT_EQ(read_file(dest / "b.txt"), "b");
}

TEST(LimitedExtract, AnEntryPastItsDeclaredSizeFailsAndLeavesNothing) {
  TempDir dir;
  const fs::path dest = dir.path() / "out";
  auto r = extract_zip_limited_task(data_file("inflate.zip"), dest);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed writing " + (dest / "big.bin").string() + ": entry is larger than its declared size");
  EXPECT_EQ(files_below(dest), std::set<std::string>{}) << "small.txt came before it, and does not land either";
}

TEST(LimitedExtract, XzEntriesWhenTheReaderHasThem) {
  // XZ is an optional part of libzip. The second argument, 0, asks about decompression rather than
  // compression.
  if (!zip_compression_method_supported(ZIP_CM_XZ, 0)) GTEST_SKIP() << "libzip without XZ";
  TempDir dir;
  write_zip(dir.path() / "xz.zip", {{"game/citadel/optional-addons/pak10_dir.vpk", std::string(5000, 'h'), false, true}});
  ASSERT_TRUE(extract_zip_limited_task(dir.path() / "xz.zip", dir.path() / "out"));
  EXPECT_EQ(read_file(dir.path() / "out/game/citadel/optional-addons/pak10_dir.vpk"), std::string(5000, 'h'));
  EXPECT_EQ(hit_sounds_of(dir.path() / "xz.zip"), std::string(5000, 'h'));
}

TEST(LimitedExtract, TooManyEntriesWritesNothing) {
  TempDir dir;
  std::vector<zip_test::Entry> entries;
  // One entry more than the limit of 16384, so the check is pinned at its exact edge.
  for (int i = 0; i < 16385; ++i) entries.push_back({"f" + std::to_string(i), ""});
  write_zip(dir.path() / "many.zip", entries);
  auto r = extract_zip_limited_task(dir.path() / "many.zip", dir.path() / "out");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Zip archive has too many entries (16385 > 16384)");
  EXPECT_TRUE(files_below(dir.path() / "out").empty());
}

TEST(LimitedExtract, DeclaredSizesUpToTwoGiB) {
  TempDir dir;
  // 0x80000000 is exactly 2 GiB and must pass; one byte more must fail. With a.bin the declared
  // sizes come to 2 GiB + 4 in the passing round, so the limit is not applied to their plain sum.
  // That round also shows that an entry holding fewer bytes than it declares, here one, is
  // accepted.
  for (uint32_t extra : {0u, 1u}) {
    const fs::path zip = dir.path() / ("sizes" + std::to_string(extra) + ".zip");
    write_zip(zip, {{"b.bin", "b", true}, {"a.bin", "aaaa", true}});
    zip_test::declare_size(zip, "b.bin", 0x80000000u + extra);
    // A separate destination per round; otherwise b.bin from the passing round would still be
    // there when the failing round checks that it is absent.
    const fs::path dest = dir.path() / ("out" + std::to_string(extra));
    auto r = extract_zip_limited_task(zip, dest);
    if (extra == 0) {
      EXPECT_TRUE(r) << r.error();
      EXPECT_EQ(read_file(dest / "b.bin"), "b");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "Archive exceeds maximum safe uncompressed size limit (2 GiB).");
      EXPECT_FALSE(fs::exists(dest / "b.bin"));
    }
  }
}

TEST(LimitedExtract, FoldersOverwritesAndOpenErrors) {
  TempDir dir;
  write_zip(dir.path() / "t.zip", {{"deep/er/x.txt", "new"}, {"empty/", ""}});
  write_file(dir.path() / "out/deep/er/x.txt", "old");
  ASSERT_TRUE(extract_zip_limited_task(dir.path() / "t.zip", dir.path() / "out"));
  EXPECT_EQ(read_file(dir.path() / "out/deep/er/x.txt"), "new");
  // Checked directly because files_below skips folders and could not show an empty one.
  EXPECT_TRUE(fs::is_directory(dir.path() / "out/empty"));

  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directories(dir.path() / "linked");
  // Entry deep/er/x.txt would pass through this link and land in "elsewhere". The emptiness check
  // below also catches a stray "er" folder created there.
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "linked/deep");
  auto through_link = extract_zip_limited_task(dir.path() / "t.zip", dir.path() / "linked");
  ASSERT_FALSE(through_link);
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));

  auto missing = extract_zip_limited_task(dir.path() / "none.zip", dir.path() / "o");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot open " + (dir.path() / "none.zip").string() + ": No such file or directory");
  write_file(dir.path() / "text.zip", "not a zip");
  auto invalid = extract_zip_limited_task(dir.path() / "text.zip", dir.path() / "o");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Invalid zip archive: Not a zip archive");
}

// Points HOME at a temporary folder through a fake environment, so results do not depend on the
// machine's own settings. downloads() is just a path: it becomes the downloads folder only once a
// test writes a user-dirs.dirs naming it.
class PackLookup : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("HOME", (dir_.path() / "home").string()); }
  fs::path downloads() const { return dir_.path() / "home" / "Dl"; }
  TempDir dir_;
  platform::FakeEnvironment env_;
};

TEST_F(PackLookup, DownloadsFolderFromUserDirs) {
  // With no user-dirs.dirs the answer falls back to Downloads under HOME, even though that folder
  // does not exist.
  EXPECT_EQ(platform::downloads_dir(env_), dir_.path() / "home" / "Downloads");
  write_file(dir_.path() / "home/.config/user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n");
  EXPECT_EQ(platform::downloads_dir(env_), downloads());
  // XDG_CONFIG_HOME takes over from HOME/.config, whose file is still present and still names Dl.
  env_.set("XDG_CONFIG_HOME", (dir_.path() / "cfg").string());
  write_file(dir_.path() / "cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  EXPECT_EQ(platform::downloads_dir(env_), fs::path("/srv/dl"));
  platform::FakeEnvironment no_home;
  EXPECT_EQ(platform::downloads_dir(no_home), std::nullopt);
}

// Works from lowest to highest precedence, each step adding a better match while the weaker ones
// stay: folder in downloads, zip in downloads, zip in the packs folder, configured path. A
// configured path that does not exist is passed over rather than treated as an error.
TEST_F(PackLookup, ConfiguredThenPacksThenDownloads) {
  write_file(dir_.path() / "home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n");
  const fs::path packs = dir_.path() / "packs";
  const std::optional<std::string> gone = (dir_.path() / "gone.zip").string();
  EXPECT_EQ(resolve_pack_zip_path(packs, gone, kFullPackZipName, kFullPackCandidates, env_), std::nullopt);
  fs::create_directories(downloads() / "Trimcore");
  EXPECT_EQ(resolve_pack_zip_path(packs, gone, kFullPackZipName, kFullPackCandidates, env_), downloads() / "Trimcore");
  write_file(downloads() / "Trimcore.zip", "z");
  EXPECT_EQ(resolve_pack_zip_path(packs, gone, kFullPackZipName, kFullPackCandidates, env_),
            downloads() / "Trimcore.zip");
  write_file(packs / "Trimcore.zip", "z");
  EXPECT_EQ(resolve_pack_zip_path(packs, gone, kFullPackZipName, kFullPackCandidates, env_), packs / "Trimcore.zip");
  write_file(dir_.path() / "gone.zip", "z");
  EXPECT_EQ(resolve_pack_zip_path(packs, gone, kFullPackZipName, kFullPackCandidates, env_), dir_.path() / "gone.zip");
}

TEST_F(PackLookup, OptionalAddonFromFoldersAndZips) {
  const fs::path folder = dir_.path() / "Trimcore";
  fs::create_directories(folder);
  EXPECT_EQ(hit_sounds_of(folder), std::nullopt);
  // The three layouts are added from least to most preferred, so each new file must win over those
  // already there.
  write_file(folder / "game - Copy/citadel/optional-addons/pak10_dir.vpk", "copy");
  EXPECT_EQ(hit_sounds_of(folder), "copy");
  write_file(folder / "citadel/optional-addons/pak10_dir.vpk", "short");
  EXPECT_EQ(hit_sounds_of(folder), "short");
  write_file(folder / "game/citadel/optional-addons/pak10_dir.vpk", "full");
  EXPECT_EQ(hit_sounds_of(folder), "full");
  // 300 KiB needs at least five pieces of at most 64 KiB, so this checks that they arrive complete
  // and in order.
  const std::string big(300 << 10, 'b');  // several pieces
  write_file(folder / "game/citadel/optional-addons/pak10_dir.vpk", big);
  EXPECT_EQ(hit_sounds_of(folder), big);

  struct Case {
    const char* entry;
    std::optional<std::string> bytes;
  } cases[] = {
      {"GAME\\Citadel\\Optional-Addons\\PAK10_DIR.VPK", "hits"},
      {"game/citadel/optional-addons/pak10_dir.vpk", "hits"},
      {"Trimcore/game/citadel/optional-addons/pak10_dir.vpk", std::nullopt},
      {"citadel/optional-addons/pak10_dir.vpk", std::nullopt},
  };
  // Inside a zip the match ignores case and accepts backslashes, but the path must start at
  // "game". The shorter "citadel/..." layout, accepted in a folder above, is refused here, as is
  // an extra leading folder.
  for (const auto& c : cases) {
    const fs::path zip = dir_.path() / "full.zip";
    write_zip(zip, {{"readme.txt", "r"}, {c.entry, "hits", true}});
    EXPECT_EQ(hit_sounds_of(zip), c.bytes) << c.entry;
  }
  EXPECT_EQ(hit_sounds_of(dir_.path() / "missing.zip"), std::nullopt);
}

}  // namespace
}  // namespace vv
