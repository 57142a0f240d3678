// Where the bytes of the player's mods are kept: once in the data folder (the stash copy, which
// the install's backup of a replaced addon shares), moved there where an addon leaves the addons
// folder, never a file the addons folder shares with the data folder.
#include <sys/stat.h>

#include <map>
#include <set>

#include "src/config_manager/folder_check.h"
#include "src/config_manager/install_backups.h"
#include "tests/config_manager/mods_folder.h"

namespace vv::test {
namespace {

struct Inode {
  uint64_t device = 0, inode = 0;
  auto operator<=>(const Inode&) const = default;
};
std::optional<Inode> inode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return Inode{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The regular files below `dir` by inode, each once.
std::map<Inode, fs::path> files_below(const fs::path& dir) {
  std::map<Inode, fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) out.emplace(*inode_of(it->path()), it->path());
  return out;
}

class ModCopies : public ModsFolder {
 protected:
  // Three of the player's mods where the pack, the hit sounds and a mod of the list go.
  void SetUp() override {
    ModsFolder::SetUp();
    for (const auto& [name, n] : std::vector<std::pair<std::string, int>>{{"pak02_dir.vpk", 2}, {"pak05_dir.vpk", 5},
                                                                         {"pak09_dir.vpk", 9}}) {
      originals_[name] = mod_bytes(n) + std::string(size_t{64} << 10, static_cast<char>('0' + n));
      write_file(addons() / name, originals_[name]);
    }
  }
  fs::path kept_addon(const std::string& name) const {
    return install_backups_dir(paths_, deadlock()) / "game" / "addons" / name;
  }
  // Every original's bytes kept (in the addons folder or the data folder), in one file at most of
  // the data folder (stash copy and backups share it), and that one no file of the addons folder.
  void expect_kept_once(bool in_data_folder = true) const {
    std::map<std::string, std::set<Inode>> holding, shown;  // bytes -> the inodes holding them
    for (const auto& [inode, path] : files_below(paths_.data_dir)) holding[read_file(path)].insert(inode);
    for (const auto& [inode, path] : files_below(addons())) shown[read_file(path)].insert(inode);
    for (const auto& [name, bytes] : originals_) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(holding[bytes].empty() && shown[bytes].empty()) << "lost";
      if (in_data_folder) {
        EXPECT_FALSE(holding[bytes].empty());
      }
      ASSERT_LE(holding[bytes].size(), 1u) << "kept twice in the data folder: " << [&] {
        std::string at;
        for (const auto& [inode, path] : files_below(paths_.data_dir))
          if (read_file(path) == bytes) at += path.string() + " ";
        return at;
      }();
      for (const Inode& i : holding[bytes]) EXPECT_EQ(shown[bytes].count(i), 0u) << "a file the addons folder shares";
    }
  }
  std::vector<std::string> originals() const {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : originals_) out.push_back(bytes);
    return out;
  }
  std::map<std::string, std::string> originals_;
};

// The backups of the addons a pack's replaced hold the stash copies' bytes by being those files;
// Default keeps every original, byte for byte, once.
TEST_F(ModCopies, TheBackupOfAReplacedAddonIsItsStashCopy) {
  apply(ConfigMode::Competitive);
  EXPECT_TRUE(whole(ConfigMode::Competitive, originals(), {}));
  for (const char* name : {"pak02_dir.vpk", "pak05_dir.vpk"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(kept_addon(name)), originals_[name]);
  }
  expect_kept_once();

  apply(ConfigMode::Default);
  EXPECT_TRUE(whole(ConfigMode::Default, originals(), {}));
  for (const char* name : {"pak02_dir.vpk", "pak05_dir.vpk"}) EXPECT_EQ(read_file(kept_addon(name)), originals_[name]);
  expect_kept_once();
}

// An addon that leaves the addons folder is moved into the stash: the same file, no byte copied.
TEST_F(ModCopies, AnAddonThatLeavesTheAddonsFolderMovesIntoTheStash) {
  std::map<std::string, Inode> before;
  for (const auto& [name, bytes] : originals_) before[bytes] = *inode_of(addons() / name);
  apply(ConfigMode::Stats);
  EXPECT_TRUE(whole(ConfigMode::Stats, originals(), {}));
  for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods)
    EXPECT_EQ(inode_of(paths_.stashed_vpks_dir / m.filename), before[stashed(m.filename)]) << m.filename;
  expect_kept_once();
}

// The data folder of an earlier release kept a whole second copy of each replaced addon: the
// check makes it a second name of the stash copy holding the same bytes (one of another mod's
// bytes of the same size stays as it is).
TEST_F(ModCopies, AnEarlierReleasesSecondCopyBecomesTheStashCopy) {
  apply(ConfigMode::Competitive);
  const fs::path kept = kept_addon("pak02_dir.vpk"), other = kept_addon("pak05_dir.vpk");
  for (const fs::path& f : {kept, other}) {
    const std::string bytes = read_file(f);
    fs::remove(f);
    write_file(f, bytes);  // a file of its own, as that release kept it
  }
  std::string other_bytes = read_file(other);
  other_bytes.back() ^= 1;
  write_file(other, other_bytes);

  (void)check_game_folder(paths_, input(ConfigMode::Competitive), env_);
  EXPECT_EQ(read_file(kept), originals_["pak02_dir.vpk"]);
  EXPECT_EQ(read_file(other), other_bytes);
  std::set<Inode> stash;
  for (const auto& [inode, path] : files_below(paths_.stashed_vpks_dir)) stash.insert(inode);
  EXPECT_EQ(stash.count(*inode_of(kept)), 1u) << "a second name of the stash copy";
  EXPECT_EQ(stash.count(*inode_of(other)), 0u);
}

// Killed anywhere in Competitive, then in Default, every original is kept whole and once.
TEST_F(ModCopies, AKilledChangeKeepsEveryOriginalOnce) {
  const auto originals_in_place = [&] {
    for (const auto& [name, bytes] : originals_)
      if (!fs::exists(addons() / name) || read_file(addons() / name) != bytes) return false;
    return listed().empty();
  };
  const auto competitive = kill_loop(
      12, std::chrono::seconds(8), [&] { (void)apply_config_mode(input(ConfigMode::Competitive), paths_, env_); },
      [&] {
        expect_kept_once(false);
        return originals_in_place() ? 0 : whole(ConfigMode::Competitive, originals(), {}) ? 1 : 2;
      });
  EXPECT_EQ(competitive.between, 0) << competitive.runs << " kills";

  apply(ConfigMode::Competitive);
  const auto default_mode = kill_loop(
      12, std::chrono::seconds(8), [&] { (void)apply_config_mode(input(ConfigMode::Default), paths_, env_); },
      [&] {
        expect_kept_once();
        return whole(ConfigMode::Competitive, originals(), {}) ? 0 : whole(ConfigMode::Default, originals(), {}) ? 1 : 2;
      });
  EXPECT_EQ(default_mode.between, 0) << default_mode.runs << " kills";
}

}  // namespace
}  // namespace vv::test
