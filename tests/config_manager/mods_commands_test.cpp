// A mod command answers "done" only when the game folder is as it says: an import or a switch
// whose file could not be placed (a full disk), or whose stash copy is gone, says why and what to
// do, and the list shows the mod off.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_manifest.h"
#include "src/platform/dirs.h"
#include "tests/config_manager/mods_folder.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::in_addons;
using test::mod_bytes;
using test::ModsFolder;
using testkit::read_file;
using testkit::write_file;

const ManagedMod* listed_as(const std::vector<ManagedMod>& mods, std::string_view display_name) {
  for (const ManagedMod& m : mods)
    if (m.display_name == display_name && !m.id.starts_with("active::")) return &m;
  return nullptr;
}

// A small disk of its own for the game folder, unmounted when done; none where it cannot be made
// (not root, no tmpfs).
class SmallDisk {
 public:
  explicit SmallDisk(fs::path at, const char* size) : at_(std::move(at)) {
    fs::create_directories(at_);
    const std::string options = fmt::format("size={}", size);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
    else why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // Fills the disk to `leave` bytes free.
  void fill(uint64_t leave) const {
    const auto free = platform::free_disk_bytes(at_);
    ASSERT_TRUE(free);
    ASSERT_GT(*free, leave);
    write_file(at_ / "filler.bin", std::string(*free - leave, 'f'));
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

// The game folder on a disk with a few KiB left: an import under Competitive and a switch-on of a
// mod whose file does not fit are answered with the folder and the room, listed off and not in
// the game; the rest of the folder stays in Competitive. With room made, the switch goes through.
TEST_F(ModsFolder, AModThatDoesNotFitOnTheDiskIsSaidAndShownOff) {
  const fs::path disk_root = root() / "Deadlock";
  const fs::path kept = root() / "kept";
  fs::rename(disk_root, kept);
  SmallDisk disk(disk_root, "4m");
  if (!disk.mounted()) GTEST_SKIP() << "no small disk can be made here (mounting a tmpfs: " << disk.why() << ")";
  fs::copy(kept, disk_root, fs::copy_options::recursive);
  apply(ConfigMode::Competitive);
  test::VpkFixture large;
  large.entries.push_back(test::vpk_file("sounds/big.vsnd_c", ""));
  large.entries.back().remainder = std::string(size_t{600} << 10, 'b');
  const std::string big = test::write_vpk_fixture(large);
  write_file(root() / "picked/big.vpk", big);
  disk.fill(64 << 10);

  auto imported = import_vpk(paths_, root() / "picked/big.vpk", input(ConfigMode::Competitive), env_);
  ASSERT_TRUE(imported) << imported.error();
  const std::string addons_folder = addons().string();
  EXPECT_TRUE(imported->failure.starts_with("big.vpk could not be put into the game: the disk that holds " +
                                            addons_folder + " is full ("))
      << imported->failure;
  EXPECT_NE(imported->failure.find(" free. Free room there, then switch it on again."), std::string::npos)
      << imported->failure;
  const ManagedMod* row = listed_as(imported->mods, "big.vpk");
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->enabled);
  EXPECT_FALSE(in_addons(addons(), big));
  EXPECT_TRUE(in_addons(addons(), "pack two"));

  auto on = update_mod_enabled(paths_, row->id, true, input(ConfigMode::Competitive), env_);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->failure.starts_with("big.vpk could not be switched on: the disk that holds ")) << on->failure;
  ASSERT_TRUE(listed_as(on->mods, "big.vpk"));
  EXPECT_FALSE(listed_as(on->mods, "big.vpk")->enabled);
  EXPECT_FALSE(in_addons(addons(), big));

  fs::remove(disk_root / "filler.bin");
  auto room = update_mod_enabled(paths_, row->id, true, input(ConfigMode::Competitive), env_);
  ASSERT_TRUE(room) << room.error();
  EXPECT_TRUE(room->failure.empty()) << room->failure;
  EXPECT_TRUE(listed_as(room->mods, "big.vpk")->enabled);
  EXPECT_TRUE(in_addons(addons(), big));
}

// A mod switched on whose stash copy is gone: under each mode the answer says so and what to do,
// and the list shows it off; an apply says it and shows it off too.
TEST_F(ModsFolder, ASwitchOnOfAModWhoseCopyIsGoneSaysSo) {
  write_file(addons() / "pak40_dir.vpk", mod_bytes(40));
  for (ConfigMode mode : {ConfigMode::Competitive, ConfigMode::Stats, ConfigMode::Default}) {
    SCOPED_TRACE(static_cast<int>(mode));
    apply(mode);
    const auto listed = load_mods_manifest(paths_.mods_manifest_path).mods;
    const ManagedMod* mod = listed_as(listed, "pak40_dir.vpk");
    ASSERT_TRUE(mod);
    const std::string id = mod->id;
    toggle(id, false);
    const fs::path copy = paths_.stashed_vpks_dir / mod->filename;
    const std::string bytes = read_file(copy);
    fs::remove(copy);
    auto on = update_mod_enabled(paths_, id, true, input(mode), env_);
    ASSERT_TRUE(on) << on.error();
    EXPECT_EQ(on->failure, "pak40_dir.vpk could not be switched on: its stashed copy is missing. Import the mod again "
                           "(+ Import .vpk) to use it.");
    ASSERT_TRUE(listed_as(on->mods, "pak40_dir.vpk"));
    EXPECT_FALSE(listed_as(on->mods, "pak40_dir.vpk")->enabled);
    const auto after = load_mods_manifest(paths_.mods_manifest_path).mods;
    EXPECT_FALSE(listed_as(after, "pak40_dir.vpk")->enabled);
    write_file(copy, bytes);
    toggle(id, true);
  }
  // Switched on, its copy gone, then an apply: named, and shown off.
  const auto listed = load_mods_manifest(paths_.mods_manifest_path).mods;
  const std::string file = listed_as(listed, "pak40_dir.vpk")->filename;
  fs::remove(paths_.stashed_vpks_dir / file);
  auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(r->message.find("Mods not mounted: pak40_dir.vpk (its stashed copy is missing)."), std::string::npos)
      << r->message;
  EXPECT_FALSE(listed_as(r->mods, "pak40_dir.vpk")->enabled);
}

}  // namespace
}  // namespace vv
