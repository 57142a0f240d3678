// Addons as players leave them in the game folder: files the game cannot read dropped in, mods kept
// aside by STATS and Default, each told as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_manifest.h"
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

// A cut, an empty, a text, a zip and a two-part addon with its part cut, dropped in as pak05: never
// mounted in any mode or switch, listed with why, named in each apply's text; the other mod of
// the folder goes on as it was.
TEST_F(ModsFolder, AnAddonTheGameCannotReadIsNeverMounted) {
  const std::string whole = mod_bytes(5);
  const TwoPart split = two_part(9, 64);
  struct Case {
    const char* name;
    std::string bytes;
    std::string part;  // the data part 0 written beside it, when not empty
    const char* why;   // the start of the reason
  } cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2), {}, "it is cut short ("},
      {"empty", "", {}, "the file is empty"},
      {"not a VPK", "a readme renamed to .vpk\n", {}, "it is not a VPK (Invalid VPK signature"},
      {"a zip", "PK\x03\x04 zipped", {}, "it is a zip archive, not a VPK"},
      {"a part cut", split.dir, split.zero.substr(0, 20), "pak05_000.vpk is cut short ("},
  };
  const std::string other = mod_bytes(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.data_dir);
    fs::remove_all(addons());
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(addons() / "pak05_dir.vpk", c.bytes);
    if (!c.part.empty()) {
      write_file(addons() / "pak05_000.vpk", c.part);
      write_file(addons() / "pak05_001.vpk", split.one);
    }
    write_file(addons() / "pak06_dir.vpk", other);
    // Before any apply the window's row says it.
    auto rows = scan_addon_vpks(deadlock(), nullptr, {});
    ASSERT_TRUE(rows);
    ASSERT_FALSE(rows->empty());
    EXPECT_TRUE((*rows)[0].unreadable.starts_with(c.why)) << (*rows)[0].unreadable;

    for (ConfigMode mode : {ConfigMode::Competitive, ConfigMode::Stats, ConfigMode::Default, ConfigMode::Competitive}) {
      SCOPED_TRACE(static_cast<int>(mode));
      auto r = apply_config_mode(input(mode), paths_, env_);
      ASSERT_TRUE(r) << r.error();
      EXPECT_FALSE(in_addons(addons(), c.bytes)) << "mounted";
      EXPECT_EQ(in_addons(addons(), other), mode == ConfigMode::Competitive);
      const std::string named = mode == ConfigMode::Competitive
                                    ? fmt::format("pak05_dir.vpk (not readable: {}", c.why)
                                    : fmt::format("The game cannot read pak05_dir.vpk ({}", c.why);
      EXPECT_NE(r->message.find(named), std::string::npos) << r->message;
      const auto row = std::find_if(r->mods.begin(), r->mods.end(),
                                    [](const ManagedMod& m) { return m.display_name == "pak05_dir.vpk"; });
      ASSERT_NE(row, r->mods.end());
      EXPECT_TRUE(row->unreadable.starts_with(c.why)) << row->unreadable;
      EXPECT_TRUE(row->enabled);
    }
    // Switched off and on again under Competitive: still never mounted.
    for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods) {
      if (m.display_name != "pak05_dir.vpk") continue;
      toggle(m.id, false);
      toggle(m.id, true);
      EXPECT_FALSE(in_addons(addons(), c.bytes));
      EXPECT_TRUE(in_addons(addons(), other));
    }
  }
}

// An import the game could not read is refused with the reason, as a dropped-in one is listed with it.
TEST(AddonCheck, TellsWhatTheGameCannotRead) {
  testkit::TempDir dir;
  const std::string whole = test::sample_addon_vpk("some bytes of a mod");
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> why;
  } cases[] = {
      {"whole", whole, std::nullopt},
      {"bridge", test::sample_bridge_vpk(), std::nullopt},
      {"one byte short", whole.substr(0, whole.size() - 1),
       fmt::format("it is cut short ({} of its {} bytes are there)", whole.size() - 1, whole.size())},
      {"the tree cut", whole.substr(0, 30), "it is cut short ("},
      {"empty", "", "the file is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.path() / "pak05_dir.vpk", c.bytes);
    const AddonCheck check = check_addon(dir.path() / "pak05_dir.vpk");
    if (!c.why) {
      EXPECT_FALSE(check.unreadable) << *check.unreadable;
      continue;
    }
    ASSERT_TRUE(check.unreadable);
    EXPECT_TRUE(check.unreadable->starts_with(*c.why)) << *check.unreadable;
    auto refused = check_addon_archive(dir.path() / "pak05_dir.vpk");
    if (!c.bytes.empty()) {
      ASSERT_FALSE(refused);
      EXPECT_TRUE(refused.error().starts_with("pak05_dir.vpk ")) << refused.error();
      EXPECT_TRUE(refused.error().ends_with(" Nothing was imported.")) << refused.error();
    }
  }
}

// STATS and Default take the player's mods out of the game: the text says so after the mode's
// own words, and how many are kept aside until Competitive; the list keeps their switches.
TEST_F(ModsFolder, StatsAndDefaultSayTheModsAreOutOfTheGame) {
  write_file(addons() / "pak20_dir.vpk", mod_bytes(1));
  write_file(addons() / "pak21_dir.vpk", mod_bytes(2));
  apply(ConfigMode::Competitive);
  EXPECT_TRUE(in_addons(addons(), mod_bytes(1)));
  struct Step {
    ConfigMode mode;
    const char* starts;
    const char* said;
  } steps[] = {
      {ConfigMode::Stats, "Applied STATS: graphics untouched, mounted live bridge VPK only (pak01_dir.vpk).",
       " Your 2 mods switched on are kept aside and out of the game until you apply Competitive."},
      {ConfigMode::Default, "Applied Default (Vanilla): restored stock gameinfo.gi & video.txt, cleared active addons.",
       " Your 2 mods switched on are kept aside and out of the game until you apply Competitive."},
  };
  for (const Step& s : steps) {
    auto r = apply_config_mode(input(s.mode), paths_, env_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->message, std::string(s.starts) + s.said);
    EXPECT_FALSE(in_addons(addons(), mod_bytes(1)));
    size_t on = 0;
    for (const ManagedMod& m : r->mods) on += !m.id.starts_with("active::") && m.enabled ? 1 : 0;
    EXPECT_EQ(on, 2u);
  }
  toggle(id_of(mod_bytes(2)), false, ConfigMode::Default);
  auto one = apply_config_mode(input(ConfigMode::Stats), paths_, env_);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->message.ends_with(" Your 1 mod switched on is kept aside and out of the game until you apply "
                                     "Competitive."))
      << one->message;
  toggle(id_of(mod_bytes(1)), false, ConfigMode::Default);
  auto none = apply_config_mode(input(ConfigMode::Stats), paths_, env_);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->message, "Applied STATS: graphics untouched, mounted live bridge VPK only (pak01_dir.vpk).");
}

// Default after the pack was changed for one that ships no video.txt or autoexec.cfg: the player's
// own come back (Competitive with the new pack already gives them back), never the old pack's.
TEST_F(ModsFolder, DefaultAfterAPackChangeGivesBackThePlayersCfgFiles) {
  write_file(game() / "cfg/autoexec.cfg", "bind mouse4 +zoom");
  const fs::path bare = root() / "packs/bare.zip";
  zip_test::write_zip(bare, {{"game/citadel/addons/pak02_dir.vpk", "bare two"}});
  for (const bool competitive_between : {false, true}) {
    SCOPED_TRACE(competitive_between);
    apply(ConfigMode::Competitive);
    ASSERT_EQ(read_file(game() / "cfg/video.txt"), "pack video");
    ASSERT_EQ(read_file(game() / "cfg/autoexec.cfg"), "pack autoexec");
    ConfigModeInput changed = input(ConfigMode::Competitive);
    changed.trimcore_zip_path = bare.string();
    if (competitive_between) {
      ASSERT_TRUE(apply_config_mode(changed, paths_, env_));
      EXPECT_EQ(read_file(game() / "cfg/video.txt"), "video");
      EXPECT_EQ(read_file(game() / "cfg/autoexec.cfg"), "bind mouse4 +zoom");
    }
    changed.mode = ConfigMode::Default;
    ASSERT_TRUE(apply_config_mode(changed, paths_, env_));
    EXPECT_EQ(read_file(game() / "cfg/video.txt"), "video");
    EXPECT_EQ(read_file(game() / "cfg/autoexec.cfg"), "bind mouse4 +zoom");
  }
}

}  // namespace
}  // namespace vv
