// An upgrade from the previous release keeps every file of the player's. The data folders here
// were written by that release (commit c8523bd9, its own apply_config_mode): two installs A and B
// with the player's own video.txt and autoexec.cfg, a pack with both files and a mod in A; in
// "one" Competitive was applied in A alone, in "two" in A and then in B. That release kept the
// player's files in backups/{name}.orig and backups/game/cfg, once for the whole data folder.
// "name_rule" was written by the release before mods were known by what they hold (commit
// 615510a8): two mods of the player's in A, Competitive in A and in B, Stats in A, then two other
// authors' mods copied into A under the first two's names, which that release took as their new
// versions: it dropped the first two from its list, deleted their copies and noted their bytes as
// replaced, while B still held them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

class PreviousRelease : public ::testing::Test {
 protected:
  // The frozen data folder and game folders of `which`, at a place of their own.
  void unpack(const char* which) {
    fs::copy(fs::path(VV_SOURCE_DIR) / "tests/config_manager/data/previous_release" / which, root(),
             fs::copy_options::recursive);
    for (const char* x : {"A", "B"}) fs::create_directories(game(x) / "addons");
    fs::create_directories(root() / "data/stashed_vpks");
    const fs::path record = root() / "data/addons_record.json";
    std::string text = read_file(record);
    for (size_t at; (at = text.find("@ROOT@")) != std::string::npos;) text.replace(at, 6, root().string());
    write_file(record, text);
    env_.set("HOME", (root() / "home").string());
  }
  fs::path root() const { return dir_.path() / "w"; }
  fs::path deadlock(const char* x) const { return root() / x / "Deadlock"; }
  fs::path game(const char* x) const { return deadlock(x) / "game/citadel"; }
  ConfigModeInput input(const char* x, ConfigMode mode) const {
    return ConfigModeInput{deadlock(x).string(), std::nullopt, std::nullopt, mode};
  }
  // The program's start with the folder setting at `x`.
  void start(const char* x) { ASSERT_TRUE(open_addons_record(paths_, input(x, ConfigMode::Stats), env_)); }
  void apply(const char* x, ConfigMode mode) {
    auto r = apply_config_mode(input(x, mode), paths_, env_);
    ASSERT_TRUE(r) << r.error();
  }
  std::string cfg(const char* x, const char* file) const {
    const fs::path p = game(x) / "cfg" / file;
    return fs::exists(p) ? read_file(p) : "(none)";
  }

  TempDir dir_;
  ModManagerPaths paths_ = mod_manager_paths(root() / "data");
  platform::FakeEnvironment env_;
};

// Two installs recorded: each Default gives the player's files back (as that release gave its
// backups to both), none is deleted, and the mod of A is still the player's, mounted once.
TEST_F(PreviousRelease, TwoInstallsRecordedKeepThePlayersFiles) {
  unpack("two");
  ASSERT_EQ(cfg("A", "autoexec.cfg"), "pack autoexec");
  start("A");
  apply("A", ConfigMode::Default);
  EXPECT_EQ(cfg("A", "video.txt"), "video of A");
  EXPECT_EQ(cfg("A", "autoexec.cfg"), "exec of A");
  apply("B", ConfigMode::Default);
  EXPECT_EQ(cfg("B", "video.txt"), "video of A");
  EXPECT_EQ(cfg("B", "autoexec.cfg"), "exec of A");
  // The player's own since: kept just before the pack's replaces them, and given back.
  write_file(game("B") / "cfg/autoexec.cfg", "exec of B, set again");
  apply("B", ConfigMode::Competitive);
  apply("B", ConfigMode::Default);
  EXPECT_EQ(cfg("B", "autoexec.cfg"), "exec of B, set again");

  apply("A", ConfigMode::Competitive);
  const auto mods = load_mods_manifest(paths_.mods_manifest_path).mods;
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].display_name, "pak40_dir.vpk");
  size_t mounted = 0;
  for (const auto& e : fs::directory_iterator(game("A") / "addons"))
    mounted += read_file(e.path()) == test::sample_addon_vpk("a mod of A") ? 1 : 0;
  EXPECT_EQ(mounted, 1u);
}

// One install recorded, a second set after the upgrade: A's Default still gives A's files back,
// and B's own files, which that release never touched, stay as they are.
TEST_F(PreviousRelease, OneInstallThenASecondShownAfterTheUpgrade) {
  unpack("one");
  start("A");
  start("B");
  apply("B", ConfigMode::Stats);
  apply("A", ConfigMode::Default);
  EXPECT_EQ(cfg("A", "video.txt"), "video of A");
  EXPECT_EQ(cfg("A", "autoexec.cfg"), "exec of A");
  apply("B", ConfigMode::Default);
  EXPECT_EQ(cfg("B", "video.txt"), "video of B");
  EXPECT_EQ(cfg("B", "autoexec.cfg"), "exec of B");
}

// The previous release's record lists the player's mods in B as replaced: they are the player's
// last copies, so the first apply there keeps them in the game (listed, on), beside the two mods
// that release listed in their place.
TEST_F(PreviousRelease, ModsItsNameRuleDroppedStayInTheGame) {
  unpack("name_rule");
  const std::string kept[] = {read_file(game("B") / "addons/pak04_dir.vpk"), read_file(game("B") / "addons/pak05_dir.vpk")};
  start("B");
  apply("B", ConfigMode::Competitive);
  std::multiset<std::string> listed, mounted;
  for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods) {
    EXPECT_TRUE(m.enabled) << m.display_name;
    EXPECT_TRUE(m.replaced_by.empty() && !m.overlap) << m.display_name;
    listed.insert(read_file(paths_.stashed_vpks_dir / m.filename));
  }
  for (const auto& e : fs::directory_iterator(game("B") / "addons")) mounted.insert(read_file(e.path()));
  const std::multiset<std::string> theirs = {read_file(paths_.stashed_vpks_dir / "custom_2_pak40_dir.vpk"),
                                             read_file(paths_.stashed_vpks_dir / "custom_2_pak41_dir.vpk"), kept[0],
                                             kept[1]};
  EXPECT_EQ(listed, theirs);
  for (const std::string& b : theirs) EXPECT_EQ(mounted.count(b), 1u);
}

}  // namespace
}  // namespace vv
