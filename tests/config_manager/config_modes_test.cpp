/*
 * Drives the three config modes (Stats, Competitive, Default) against a throwaway Deadlock folder
 * and data folder, then reads the files back and compares bytes, names and message texts. Tests
 * lay out files, apply a mode through the fixture or the free functions, and check the addons
 * folder, gameinfo.gi, the stash, the mods list and the slots file. Later tests make a write fail
 * through the atomic write hook, which is shared state that outlives the call setting it, so it
 * has to be cleared before the next test. The last test plans a change without carrying it out, to
 * see which pack entries would be unpacked.
 */
#include "src/config_manager/config_modes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/competitive_mode.h"
#include "src/config_manager/folder_view.h"
#include "src/config_manager/mode_plan.h"
#include "src/config_manager/gameinfo_paths.h"
#include "src/config_manager/install_backups.h"
#include "src/config_manager/mods_manifest.h"
#include "src/core/atomic_file.h"
#include "src/vpk_builder/vpk_writer.h"
#include "tests/support/alloc_counter/alloc_counter.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;
using testkit::read_file;
using testkit::TempDir;
using testkit::tree_of;

// Tests compare against this text byte for byte, tabs included. It holds one plain "Game citadel"
// line, ahead of which Stats puts the addons line, and a "Game core" line that a later test uses
// as the place to insert another tool's line.
constexpr const char* kStockGameinfo =
    "\"GameInfo\"\n{\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n\t\t\tGame_LowViolence\tcitadel_lv\n"
    "\t\t\tGame\t\t\t\tcitadel\n\t\t\tGame\t\t\t\tcore\n\t\t}\n\t}\n}\n";

// GoogleTest builds a new fixture object for each test, so every test gets its own temporary
// folder, paths and environment, and nothing written by one test is seen by the next.
class ConfigModes : public ::testing::Test {
 protected:
  // HOME points inside the temporary folder, so a search of the user's Downloads meets just what
  // the test put there and not the packs of the machine running it. The addons folder is made here
  // because addon_files() iterates it and would throw if it were absent.
  void SetUp() override {
    env_.set("HOME", home().string());
    write_file(game() / "gameinfo.gi", kStockGameinfo);
    write_file(game() / "cfg/video.txt", "video");
    fs::create_directories(addons());
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path deadlock() const { return dir_.path() / "Deadlock"; }
  fs::path game() const { return deadlock() / "game" / "citadel"; }
  fs::path addons() const { return game() / "addons"; }
  fs::path stash() const { return paths_.stashed_vpks_dir; }
  // Leaving `zip` empty makes Competitive look for the pack itself, in Downloads under HOME or
  // among the kept copies. `full` is where the optional hit sounds are taken from, either a zip or
  // an unpacked folder.
  Result<ConfigApplyOutcome> apply(ConfigMode mode, std::optional<std::string> zip = {},
                                   std::optional<std::string> full = {}) {
    return apply_config_mode(mode, deadlock(), paths_, zip, full, env_);
  }
  // The braces fill the fields in their declared order: Deadlock folder, pack zip, full pack,
  // mode. Import and toggle take this whole value because they may have to apply the mode again.
  ConfigModeInput input(ConfigMode mode, std::optional<std::string> zip = {}, std::optional<std::string> full = {}) const {
    return ConfigModeInput{deadlock().string(), std::move(zip), std::move(full), mode};
  }
  // A set, since directory iteration has no promised order. It holds names of folders as well as
  // files, and says nothing of their contents, so tests read the bytes separately.
  std::set<std::string> addon_files() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(addons())) out.insert(e.path().filename().string());
    return out;
  }
  // Without this call Stats and Competitive still succeed but mount no bridge, and their messages
  // say so. Numbering shifts too: with no bridge the first mod takes the number the bridge would
  // have had.
  void put_bridge() { write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk()); }

  // Has to stay declared before paths_, whose initializer calls dir_.path(); members are
  // initialized in declaration order.
  TempDir dir_;
  ModManagerPaths paths_ = mod_manager_paths(dir_.path() / "data");
  platform::FakeEnvironment env_;
};

TEST_F(ConfigModes, StatsAddsTheSearchPathAndMountsTheBridge) {
  put_bridge();
  auto r = apply(ConfigMode::Stats);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->message, "Applied STATS: graphics untouched, mounted live bridge VPK only (pak01_dir.vpk).");
  const std::string gi = read_file(game() / "gameinfo.gi");
  // The expected text spans three lines so that the position is checked and not just the presence:
  // the new line has to stand directly ahead of the plain citadel one.
  EXPECT_NE(gi.find("\t\t\tGame_LowViolence\tcitadel_lv\n\t\t\tGame\t\t\t\tcitadel/addons\n\t\t\tGame\t\t\t\tcitadel\n"),
            std::string::npos)
      << gi;
  // Stats mounts nothing from a pack, and the bridge is not counted as a pack slot, so the slots
  // file is an empty object even though pak01_dir.vpk is mounted.
  EXPECT_EQ(read_file(paths_.pack_slots_path), "{}");
  EXPECT_EQ(addon_files(), std::set<std::string>{"pak01_dir.vpk"});
  EXPECT_EQ(read_file(addons() / "pak01_dir.vpk"), read_file(paths_.bridge_dir / "vt_live_bridge.vpk"));
  EXPECT_EQ(read_file(install_backups_dir(paths_, deadlock()) / "game" / "gameinfo.gi"), kStockGameinfo);
  ASSERT_EQ(r->mods.size(), 1u);
  EXPECT_EQ(r->mods[0].display_name, "pak01_dir.vpk (Vada Stats Bridge)");

  // Applying again keeps the first version and mounts the same bridge; video.txt stays the player's.
  write_file(game() / "cfg/video.txt", "changed");
  // By now gameinfo.gi holds the addons line. If this second apply backed the file up again, the
  // stock text kept by the first one would be lost, which the last check of the test would show.
  ASSERT_TRUE(apply(ConfigMode::Stats));
  EXPECT_EQ(read_file(game() / "cfg/video.txt"), "changed");
  EXPECT_EQ(addon_files(), std::set<std::string>{"pak01_dir.vpk"});
  EXPECT_EQ(read_file(install_backups_dir(paths_, deadlock()) / "game" / "gameinfo.gi"), kStockGameinfo);
}

// A missing bridge is no error: the search path is written all the same, and the message tells the
// player what is left to place.
TEST_F(ConfigModes, StatsWithoutABridgeStillWritesGameinfo) {
  auto r = apply(ConfigMode::Stats);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->message, "Applied STATS: graphics untouched & addons enabled (place bridge VPK to capture live stats).");
  EXPECT_NE(read_file(game() / "gameinfo.gi").find("citadel/addons"), std::string::npos);
}

TEST_F(ConfigModes, StatsKeepsAWorkingGameinfoAndRefusesOneItCannotChange) {
  // The addons line already in place and a top-level GameData line: re-applying changes nothing.
  const std::string working =
      "\"GameInfo\"\n{\n\tGameData\t\"citadel.fgd\"\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n"
      "\t\t\tGame\t\t\t\tcitadel/addons\n\t\t\tGame\t\t\t\tcitadel\n\t\t}\n\t}\n}\n";
  // "GameData" begins with the same letters as the "Game" key of a search path and its value
  // begins with "citadel", so a loose text match would take it for the plain citadel line. The
  // file must come through two applies unchanged.
  write_file(game() / "gameinfo.gi", working);
  ASSERT_TRUE(apply(ConfigMode::Stats));
  EXPECT_EQ(read_file(game() / "gameinfo.gi"), working);
  ASSERT_TRUE(apply(ConfigMode::Stats));
  EXPECT_EQ(read_file(game() / "gameinfo.gi"), working);

  // No plain citadel search path: refused with the reason, the game file and the backup as they were.
  TempDir other;
  // A second data folder, so the record and backups of the fixture's own Deadlock folder play no
  // part in this refusal.
  const ModManagerPaths p = mod_manager_paths(other.path() / "data");
  // Neither line qualifies as the place to insert: GameData is another key outside the block, and
  // the one search path inside it names core.
  const std::string odd = "\"GameInfo\"\n{\n\tGameData \"citadel.fgd\"\n\tSearchPaths\n\t{\n\t\tGame core\n\t}\n}\n";
  write_file(other.path() / "D/game/citadel/gameinfo.gi", odd);
  auto r = apply_config_mode(ConfigMode::Stats, other.path() / "D", p, {}, {}, env_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Left gameinfo.gi unchanged: no \"Game citadel\" line in its SearchPaths block.");
  EXPECT_EQ(read_file(other.path() / "D/game/citadel/gameinfo.gi"), odd);
}

// Default after Stats: the game's own gameinfo.gi (the addons line out), the player's video.txt as
// they tuned it (Stats never replaced it), no addon.
TEST_F(ConfigModes, DefaultRestoresTheVanillaFiles) {
  put_bridge();
  ASSERT_TRUE(apply(ConfigMode::Stats));
  // Edited after Stats ran, so a Default that wrote back any earlier copy would leave "video" here
  // in place of "tuned".
  write_file(game() / "cfg/video.txt", "tuned");
  auto r = apply(ConfigMode::Default);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->message, "Applied Default (Vanilla): restored stock gameinfo.gi & video.txt, cleared active addons.");
  EXPECT_EQ(read_file(game() / "gameinfo.gi"), kStockGameinfo);
  EXPECT_EQ(read_file(game() / "cfg/video.txt"), "tuned");
  EXPECT_TRUE(addon_files().empty());
  EXPECT_EQ(read_file(paths_.pack_slots_path), "{}");
}

// Another mod tool's lines are taken out of the game's file; its gameinfo.gi.bak, an older copy,
// is never written over the game's current one.
TEST_F(ConfigModes, AnotherToolsLinesAndBackupAreNotTheGames) {
  // This copy lacks the outer GameInfo block and the core line, so it would fail the comparison
  // with the stock text at once if it were ever restored.
  write_file(game() / "gameinfo.gi.bak", "SearchPaths\n{\nGame citadel/addons\nGame citadel\n}\n");
  std::string tool = kStockGameinfo;
  // Inserted ahead of the core line, inside SearchPaths, where a mod tool would put its own
  // folder. Default has to take out this line alone and leave the text around it byte for byte.
  tool.insert(tool.find("\t\t\tGame\t\t\t\tcore"), "\t\t\tGame\t\t\t\tcitadel/deadworks\n");
  write_file(game() / "gameinfo.gi", tool);
  ASSERT_TRUE(apply(ConfigMode::Default));
  EXPECT_EQ(read_file(game() / "gameinfo.gi"), kStockGameinfo);
  ASSERT_TRUE(apply(ConfigMode::Stats));
  // Running the product's own function on the stock text gives the expected result, so this fails
  // if a trace of the other tool's line is left or if the addons line is added twice.
  EXPECT_EQ(read_file(game() / "gameinfo.gi"), add_addons_search_path(kStockGameinfo).value());
}

TEST_F(ConfigModes, WorkingFoldersThatCannotBeMade) {
  TempDir other;
  // A plain file stands where the data folder should be, so no directory can be created below it,
  // whatever rights the test runs with.
  write_file(other.path() / "data2", "a file");
  auto dirs = apply_config_mode(ConfigMode::Stats, deadlock(), mod_manager_paths(other.path() / "data2"), {}, {}, env_);
  ASSERT_FALSE(dirs);
  EXPECT_TRUE(dirs.error().starts_with("Failed creating directory ")) << dirs.error();
}

// Every addon archive the record does not know is the player's: copied into the stash with a
// list entry before it leaves; a bridge goes (the bridge folder keeps one); other files stay.
TEST_F(ConfigModes, StashKeepsEveryAddonSomewhere) {
  // The files cover each way an addon is told apart. The bridge is known by its contents, since
  // pak09_dir.vpk is an ordinary name; upper case still counts as an addon; pak03_dir.vpk is the
  // player's although packs use such names; pak_dir.vpk has no number and is left alone, like
  // readme.txt.
  put_bridge();
  write_file(addons() / "pak08_dir.vpk", "mine");
  write_file(addons() / "PAK02_DIR.VPK", "upper");
  write_file(addons() / "pak03_dir.vpk", "stock name");
  write_file(addons() / "pak09_dir.vpk", test::sample_bridge_vpk("other"));
  write_file(addons() / "readme.txt", "keep");
  write_file(addons() / "pak_dir.vpk", "keep");

  auto r = apply(ConfigMode::Default);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(addon_files(), (std::set<std::string>{"pak_dir.vpk", "readme.txt"}));
  EXPECT_EQ(read_file(stash() / "custom_pak08_dir.vpk"), "mine");
  EXPECT_EQ(read_file(stash() / "custom_PAK02_DIR.VPK"), "upper");
  EXPECT_EQ(read_file(stash() / "custom_pak03_dir.vpk"), "stock name");
  EXPECT_FALSE(fs::exists(stash() / "custom_pak09_dir.vpk"));
  const auto manifest = load_mods_manifest(paths_.mods_manifest_path).mods;
  std::set<std::string> names;
  // Joins both names into one string, so a single set comparison checks that each stashed file is
  // listed under the name the player knew, in its original case.
  for (const auto& m : manifest) names.insert(m.filename + "=" + m.display_name);
  EXPECT_EQ(names, (std::set<std::string>{"custom_PAK02_DIR.VPK=PAK02_DIR.VPK", "custom_pak03_dir.vpk=pak03_dir.vpk",
                                          "custom_pak08_dir.vpk=pak08_dir.vpk"}));
  for (const auto& m : manifest) {
    if (m.filename == "custom_pak08_dir.vpk") {
      // The id equals the stashed file name, the mod is switched on, and the final 4 is the size
      // in bytes of "mine".
      EXPECT_EQ(m, (ManagedMod{m.filename, m.filename, "pak08_dir.vpk", true, false, false, 4}));
    }
  }

  // A newer file of the same name is another mod: the first keeps its entry and its bytes.
  write_file(addons() / "pak08_dir.vpk", "mine, v2");
  // custom_pak08_dir.vpk is taken by different bytes, so the newcomer gets a number in its name,
  // custom_2_pak08_dir.vpk. Three entries from the first apply plus this one make the four counted
  // below.
  ASSERT_TRUE(apply(ConfigMode::Default));
  EXPECT_EQ(read_file(stash() / "custom_pak08_dir.vpk"), "mine");
  EXPECT_EQ(read_file(stash() / "custom_2_pak08_dir.vpk"), "mine, v2");
  EXPECT_EQ(load_mods_manifest(paths_.mods_manifest_path).mods.size(), 4u);
}

TEST_F(ConfigModes, AFailedStashLeavesTheAddonInPlace) {
  write_file(addons() / "pak08_dir.vpk", "mine");
  // A folder that is not empty sits at the name the stash copy needs, and a file cannot replace
  // it. The addon may leave the game folder only after its copy is made, so it has to be there
  // still.
  fs::create_directories(stash() / "custom_pak08_dir.vpk" / "blocker");
  auto r = apply(ConfigMode::Default);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed stashing custom mod pak08_dir.vpk: ")) << r.error();
  EXPECT_EQ(read_file(addons() / "pak08_dir.vpk"), "mine");
}

TEST_F(ConfigModes, CompetitiveMountsPackHitSoundsBridgeAndMods) {
  put_bridge();
  const fs::path pack = home() / "Downloads" / "Trimcore-pack.zip";
  // The entries with "pak" names are the three VPKs counted in the message; the one written with
  // backslashes must land in the same folder as the others. Those holding "no" lie outside
  // game/citadel, one of them by way of "..", and must not be written into the game.
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2"},
                             {"game\\citadel\\addons\\pak03_dir.vpk", "p3", true},
                             {"game/citadel/addons/pak04_dir.vpk", "p4"},
                             {"game/citadel/cfg/video.txt", "pack video"},
                             {"game/bin/win64/evil.dll", "no"},
                             {"game/citadel/../escape.txt", "no"},
                             {"README.txt", "no"}});
  // Here the hit sounds come from an unpacked Trimcore folder and not a zip. The file is called
  // pak10 at its source but is mounted under the next free number, pak05.
  write_file(home() / "Downloads" / "Trimcore" / "game/citadel/optional-addons/pak10_dir.vpk", "hits");
  write_file(stash() / "user_one.vpk", test::sample_addon_vpk("one"));
  write_file(stash() / "user_two.vpk", test::sample_addon_vpk("two"));
  // List order decides mount order. Of the four, user_off is switched off and so is passed over
  // without a word, while user_gone is on but has no file in the stash, so the message names it.
  ASSERT_TRUE(save_mods_manifest(paths_.mods_manifest_path,
                     {ManagedMod{"user_one.vpk", "user_one.vpk", "one.vpk", true, false, false, 3},
                      ManagedMod{"user_off.vpk", "user_off.vpk", "off.vpk", false, false, false, 3},
                      ManagedMod{"user_gone.vpk", "user_gone.vpk", "gone.vpk", true, false, false, 3},
                      ManagedMod{"user_two.vpk", "user_two.vpk", "two.vpk", true, false, false, 3}}));
  write_file(stash() / "user_off.vpk", test::sample_addon_vpk("off"));

  auto r = apply(ConfigMode::Competitive);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->message,
            "Applied Competitive (Trimcore-pack + 3 VPKs + Vessly Hit Sounds) with live stats bridge. Mods not mounted: "
            "gone.vpk (its stashed copy is missing).");
  // Numbers run on from the pack's highest: 02 to 04 are the pack's, so hit sounds get 05, the
  // bridge 06, user_one 07 and user_two 08. The mods that are off or gone use up no number, hence
  // no pak09. Bridge and mods do not appear in the slots file.
  EXPECT_EQ(read_file(paths_.pack_slots_path),
            "{\n  \"pak02_dir.vpk\": \"Trimcore\",\n  \"pak03_dir.vpk\": \"Trimcore\",\n  \"pak04_dir.vpk\": "
            "\"Trimcore\",\n  \"pak05_dir.vpk\": \"Trimcore Vessly Hit Sounds\"\n}");
  EXPECT_EQ(read_file(addons() / "pak03_dir.vpk"), "p3");
  EXPECT_EQ(read_file(addons() / "pak05_dir.vpk"), "hits");
  EXPECT_EQ(read_file(addons() / "pak06_dir.vpk"), read_file(paths_.bridge_dir / "vt_live_bridge.vpk"));
  EXPECT_EQ(read_file(addons() / "pak07_dir.vpk"), test::sample_addon_vpk("one"));
  EXPECT_EQ(read_file(addons() / "pak08_dir.vpk"), test::sample_addon_vpk("two"));
  EXPECT_FALSE(fs::exists(addons() / "pak09_dir.vpk"));
  EXPECT_EQ(read_file(game() / "cfg/video.txt"), "pack video");
  EXPECT_EQ(read_file(install_backups_dir(paths_, deadlock()) / "game/cfg/video.txt"), "video");
  EXPECT_FALSE(fs::exists(deadlock() / "game/bin"));
  EXPECT_FALSE(fs::exists(game().parent_path() / "escape.txt"));
  EXPECT_TRUE(fs::exists(paths_.packs_dir / "Trimcore-pack.zip"));

  // Again, now from the kept copy and with the pack's own archives stashed first.
  fs::remove(pack);
  // The pack is gone from Downloads, so this succeeds only because the first apply left a copy in
  // packs_dir. The addons it mounted are known from the record and do not come back as mods of the
  // player, so user_one keeps pak07.
  auto again = apply(ConfigMode::Competitive);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(addons() / "pak02_dir.vpk"), "p2");
  EXPECT_EQ(read_file(addons() / "pak07_dir.vpk"), test::sample_addon_vpk("one"));
}

TEST_F(ConfigModes, CompetitiveWithoutPackOrHitSounds) {
  auto none = apply(ConfigMode::Competitive);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Trimcore-pack.zip not found. Choose it with Select Zip... beside Trimcore Pack in Settings \u2192 Paths & Launch.");
  put_bridge();
  const fs::path pack = dir_.path() / "picked.zip";
  // The gap between 02 and 09 shows that numbering follows the highest pack number and not the
  // count: two VPKs, yet the bridge goes to pak10.
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2"}, {"game/citadel/addons/pak09_dir.vpk", "p9"}});
  auto r = apply(ConfigMode::Competitive, pack.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->message,
            "Applied Competitive (Trimcore-pack + 2 VPKs; Trimcore.zip optional hit sounds not found) with live stats "
            "bridge.");
  EXPECT_EQ(read_file(addons() / "pak10_dir.vpk"), read_file(paths_.bridge_dir / "vt_live_bridge.vpk"));
  write_file(dir_.path() / "bad.zip", "not a zip");
  // A picked file that exists but is no archive gives its own error and does not fall back to the
  // pack that was just applied.
  auto bad = apply(ConfigMode::Competitive, (dir_.path() / "bad.zip").string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid Trimcore zip: Not a zip archive");
}

TEST_F(ConfigModes, APackThatFailsChangesNothing) {
  put_bridge();
  // A mod the record does not know. A real apply would stash it, so its staying put, with no
  // custom_ copy made, shows that each pack was refused before the addons folder was cleared.
  write_file(addons() / "pak08_dir.vpk", "mine");
  const fs::path packs = dir_.path() / "packs";
  zip_test::write_overlapping_zip(packs / "overlap.zip",
                                  {"game/citadel/addons/pak02_dir.vpk", "game/citadel/addons/pak03_dir.vpk",
                                   "game/citadel/addons/pak04_dir.vpk"},
                                  "p2");
  // The two addon names differ in case and slashes alone, and count as the same file. The error
  // quotes the later one with its slashes turned forward.
  zip_test::write_zip(packs / "same-name.zip", {{"game/citadel/addons/pak02_dir.vpk", "p2"},
                                                {"game/citadel/cfg/video.txt", "pack video"},
                                                {"game\\citadel\\addons\\PAK02_DIR.VPK", "P2"}});
  // "maps" is a file in one entry and a parent folder in the next, which no file system can hold
  // at once, so the clash is found between the entries themselves.
  zip_test::write_zip(packs / "file-and-folder.zip", {{"game/citadel/addons/pak02_dir.vpk", "p2"},
                                                      {"game/citadel/maps", "a file"},
                                                      {"game/citadel/maps/x.vpk", "in a folder"}});
  // This zip is sound in itself. The clash is with the game folder, where cfg is already a
  // directory holding video.txt.
  zip_test::write_zip(packs / "folder-in-game.zip",
                      {{"game/citadel/addons/pak02_dir.vpk", "p2"}, {"game/citadel/cfg", "where a folder is"}});
  zip_test::write_zip(packs / "bad-crc.zip", {{"game/citadel/addons/pak02_dir.vpk", "p2"},
                                              {"game/citadel/addons/pak03_dir.vpk", "LAST ENTRY BYTES"}});
  {
    std::string b = read_file(packs / "bad-crc.zip");
    // Changes one byte of the stored data, 'L' to 'l', so that it no longer matches the entry's
    // checksum. The search works because the bytes lie in the zip as plain text.
    b[b.find("LAST ENTRY BYTES")] = 'l';
    write_file(packs / "bad-crc.zip", b);
  }
  struct Case {
    const char* zip;
    std::string error;  // its start
  } cases[] = {
      {"overlap.zip", "Zip entries overlap"},
      {"same-name.zip", "Zip entries clash at game/citadel/addons/PAK02_DIR.VPK"},
      {"file-and-folder.zip", "Zip entries clash at game/citadel/maps"},
      {"folder-in-game.zip", "Failed writing " + (game() / "cfg").string() + ": Is a directory"},
      {"bad-crc.zip", "Failed reading zip entry game/citadel/addons/pak03_dir.vpk: "},
  };
  const auto game_before = tree_of(deadlock());
  const auto manifest_before = load_mods_manifest(paths_.mods_manifest_path).mods;
  // The cases share one game folder with no reset between them, which holds because each has to
  // leave it exactly as the snapshot shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zip);
    auto r = apply(ConfigMode::Competitive, (packs / c.zip).string());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    EXPECT_EQ(tree_of(deadlock()), game_before);
    EXPECT_EQ(load_mods_manifest(paths_.mods_manifest_path).mods, manifest_before);
    EXPECT_FALSE(fs::exists(stash() / "custom_pak08_dir.vpk"));
  }

  // A failure after the addons folder was cleared puts the user's addons back.
  zip_test::write_zip(packs / "good.zip", {{"game/citadel/addons/pak02_dir.vpk", "p2"}});
  // The pack's top number is 2 and there are no hit sounds, so the bridge would be pak03, the name
  // in the expected error. By then pak08_dir.vpk has been moved away, and the unchanged tree and
  // list show that it was brought back.
  fs::remove(paths_.bridge_dir / "vt_live_bridge.vpk");
  fs::create_directories(paths_.bridge_dir / "vt_live_bridge.vpk");  // found, but does not read
  auto mount = apply(ConfigMode::Competitive, (packs / "good.zip").string());
  ASSERT_FALSE(mount);
  EXPECT_TRUE(mount.error().starts_with("Failed mounting bridge VPK as pak03_dir.vpk: ")) << mount.error();
  EXPECT_EQ(tree_of(deadlock()), game_before);
  EXPECT_EQ(load_mods_manifest(paths_.mods_manifest_path).mods, manifest_before);
}

// The text names what was mounted; a mod that cannot be staged is named and leaves no gap.
TEST_F(ConfigModes, CompetitiveNamesWhatItMounted) {
  const fs::path pack = dir_.path() / "pack.zip";
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2"}});
  // A folder in place of the stashed file: it exists, so it is not reported as missing, but it
  // cannot be copied as an archive.
  fs::create_directories(stash() / "user_one.vpk" / "a folder");
  write_file(stash() / "user_two.vpk", test::sample_addon_vpk("two"));
  ASSERT_TRUE(save_mods_manifest(paths_.mods_manifest_path,
                                 {ManagedMod{"user_one.vpk", "user_one.vpk", "one.vpk", true, false, false, 3},
                                  ManagedMod{"user_gone.vpk", "user_gone.vpk", "gone.vpk", true, false, false, 3},
                                  ManagedMod{"user_two.vpk", "user_two.vpk", "two.vpk", true, false, false, 3}}));
  auto r = apply(ConfigMode::Competitive, pack.string());
  ASSERT_TRUE(r) << r.error();
  // The reason for one.vpk comes from the file system and is not spelled out here. The message is
  // therefore checked from its start up to the bracket, and from the closing bracket to its end.
  EXPECT_TRUE(r->message.starts_with("Applied Competitive (Trimcore-pack + 1 VPKs; Trimcore.zip optional hit sounds "
                                     "not found); no live stats bridge VPK found. Mods not mounted: one.vpk ("))
      << r->message;
  EXPECT_TRUE(r->message.ends_with("), gone.vpk (its stashed copy is missing).")) << r->message;
  EXPECT_EQ(addon_files(), (std::set<std::string>{"pak02_dir.vpk", "pak03_dir.vpk"}));
  // Two mods ahead of this one failed, and there are no hit sounds and no bridge, so it follows
  // the pack's pak02 directly.
  EXPECT_EQ(read_file(addons() / "pak03_dir.vpk"), test::sample_addon_vpk("two"));
}

// A full pack's hit sounds go to their staged file a piece at a time, never whole in memory
// (the bridge check of each mounted addon reads at most 16 MiB of it, whatever its size).
TEST_F(ConfigModes, HitSoundsAreStreamed) {
  const fs::path pack = dir_.path() / "pack.zip";
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2"}});
  // 48 MiB sits well above the 32 MiB limit checked at the end, so one buffer holding the whole
  // file would fail the test, while the bridge check's 16 MiB stays under it.
  const std::string hits(size_t{48} << 20, 'h');
  zip_test::write_zip(dir_.path() / "Trimcore.zip", {{"game/citadel/optional-addons/pak10_dir.vpk", hits}});
  testkit::AllocationCount used;
  {
    // Counting ends with this scope. The total is copied out first, because the comparison below
    // reads the mounted file whole and would itself make a 48 MiB allocation.
    testkit::CountAllocations count;
    auto r = apply(ConfigMode::Competitive, pack.string(), (dir_.path() / "Trimcore.zip").string());
    used = count.so_far();
    ASSERT_TRUE(r) << r.error();
  }
  EXPECT_EQ(read_file(addons() / "pak03_dir.vpk"), hits);
  EXPECT_LT(used.largest, uint64_t{32} << 20);
}

TEST_F(ConfigModes, ImportAndToggle) {
  const std::string bytes = test::sample_addon_vpk("imported");
  write_file(dir_.path() / "picked" / "pak08_dir.vpk", bytes);
  auto imported = import_vpk(paths_, dir_.path() / "picked" / "pak08_dir.vpk", input(ConfigMode::Stats), env_);
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_EQ(imported->mods.size(), 1u);
  EXPECT_TRUE(imported->failure.empty()) << imported->failure;
  ManagedMod row{"user_pak08_dir.vpk", "user_pak08_dir.vpk", "pak08_dir.vpk", true, false, false, bytes.size()};
  // Filled in from the archive's own file listing, which for the sample addon is a single file
  // under scripts/.
  row.holds = "scripts/, 1 file";
  EXPECT_EQ(imported->mods[0], row);
  EXPECT_EQ(read_file(stash() / "user_pak08_dir.vpk"), bytes);
  // Importing it again adds no second entry.
  ASSERT_TRUE(import_vpk(paths_, dir_.path() / "picked" / "pak08_dir.vpk", input(ConfigMode::Stats), env_));
  EXPECT_EQ(load_mods_manifest(paths_.mods_manifest_path).mods.size(), 1u);

  // The id is the stashed name, "user_" plus the imported file's name. The change has to show both
  // in the returned rows and in the list read again from disk.
  auto toggled = update_mod_enabled(paths_, "user_pak08_dir.vpk", false, input(ConfigMode::Stats), env_);
  ASSERT_TRUE(toggled);
  EXPECT_FALSE(toggled->mods[0].enabled);
  EXPECT_FALSE(load_mods_manifest(paths_.mods_manifest_path).mods[0].enabled);

  // A bridge lands in the bridge folder; no mode was applied in this folder, so none is now.
  write_file(dir_.path() / "picked" / "hud.vpk", test::sample_bridge_vpk());
  // Recognised by its contents, since the name hud.vpk says nothing of a bridge, and stored under
  // the fixed name the modes look for. It is not added to the mods list.
  auto bridge = import_vpk(paths_, dir_.path() / "picked" / "hud.vpk", input(ConfigMode::Stats), env_);
  ASSERT_TRUE(bridge) << bridge.error();
  EXPECT_TRUE(fs::exists(paths_.bridge_dir / "vt_live_bridge.vpk"));
  EXPECT_FALSE(fs::exists(addons() / "pak01_dir.vpk"));
  EXPECT_EQ(read_file(game() / "gameinfo.gi"), kStockGameinfo);
  ASSERT_TRUE(apply(ConfigMode::Stats));
  ASSERT_TRUE(import_vpk(paths_, dir_.path() / "picked" / "hud.vpk", input(ConfigMode::Default), env_));
  EXPECT_TRUE(fs::exists(addons() / "pak01_dir.vpk")) << "the folder's own mode, Stats, applied again";

  // The byte FF cannot occur in valid UTF-8, so the name is refused for itself; a missing file
  // with a good name gets the copy error checked next.
  auto invalid = import_vpk(paths_, fs::path("/tmp/\xFF.vpk"), input(ConfigMode::Stats), env_);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Invalid VPK filename");
  auto missing = import_vpk(paths_, dir_.path() / "missing.vpk", input(ConfigMode::Stats), env_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed copying VPK: No such file or directory");
}

// An import and a toggle in Competitive apply it again with the packs the apply had, here a
// full pack from a folder of the player's own that no search would find.
TEST_F(ConfigModes, ImportAndToggleInCompetitiveKeepThePacks) {
  const fs::path pack = dir_.path() / "mine" / "pack.zip";
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2"}});
  const fs::path full = dir_.path() / "mine" / "Hit sounds";
  write_file(full / "game/citadel/optional-addons/pak10_dir.vpk", "hits");
  const ConfigModeInput competitive = input(ConfigMode::Competitive, pack.string(), full.string());
  // Pack at 02 and hit sounds at 03. Mods and the bridge are numbered after these and are not
  // listed, so the same text is expected after every import and toggle below. If the full pack
  // were forgotten on a re-apply, the pak03 entry would vanish.
  const std::string slots =
      "{\n  \"pak02_dir.vpk\": \"Trimcore\",\n  \"pak03_dir.vpk\": \"Trimcore Vessly Hit Sounds\"\n}";
  ASSERT_TRUE(apply_config_mode(competitive, paths_, env_));
  ASSERT_EQ(read_file(addons() / "pak03_dir.vpk"), "hits");

  const std::string mod = test::sample_addon_vpk("mod");
  write_file(dir_.path() / "picked" / "mod.vpk", mod);
  auto imported = import_vpk(paths_, dir_.path() / "picked" / "mod.vpk", competitive, env_);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(read_file(addons() / "pak03_dir.vpk"), "hits");
  // First free number after the pack and hit sounds, as no bridge has been imported yet.
  EXPECT_EQ(read_file(addons() / "pak04_dir.vpk"), mod);
  EXPECT_EQ(read_file(paths_.pack_slots_path), slots);

  write_file(dir_.path() / "picked" / "hud.vpk", test::sample_bridge_vpk());
  ASSERT_TRUE(import_vpk(paths_, dir_.path() / "picked" / "hud.vpk", competitive, env_));
  EXPECT_EQ(read_file(addons() / "pak03_dir.vpk"), "hits");
  EXPECT_EQ(read_file(paths_.pack_slots_path), slots);

  auto toggled = update_mod_enabled(paths_, "user_mod.vpk", false, competitive, env_);
  ASSERT_TRUE(toggled) << toggled.error();
  EXPECT_EQ(read_file(addons() / "pak03_dir.vpk"), "hits");
  EXPECT_EQ(read_file(paths_.pack_slots_path), slots);
}

// Fails every atomic write whose temporary file names one of `files`; the others go through.
void fail_writes_of(std::vector<std::string> files) {
  // The list is moved into the hook because the hook goes on living after this function returns.
  // It stays in force until replaced, so a caller keeps a WriteHookReset in scope. Names are
  // matched as substrings, since the temporary file's name contains the target's but need not
  // equal it.
  set_atomic_write_hook_for_tests([files = std::move(files)](const fs::path& temp) -> Status {
    for (const std::string& file : files)
      if (temp.filename().string().find(file) != std::string::npos) return fail("No space left on device");
    return {};
  });
}

// Clears the hook on every way out of a scope, including the early return of a failed ASSERT.
// Without it later tests would have their writes fail, or call a lambda whose captured locals are
// gone.
struct WriteHookReset {
  ~WriteHookReset() { set_atomic_write_hook_for_tests(nullptr); }
};

// The player's video.txt or autoexec.cfg that cannot be kept stops Competitive before the game
// folder is touched.
TEST_F(ConfigModes, AFailedBackupStopsTheChangeBeforeTheGameFolder) {
  write_file(game() / "cfg/autoexec.cfg", "exec");
  write_file(addons() / "pak05_dir.vpk", "user's own");
  put_bridge();
  const fs::path pack = dir_.path() / "pack.zip";
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2"},
                             {"game/citadel/cfg/video.txt", "pack video"},
                             {"game/citadel/cfg/autoexec.cfg", "pack exec"}});
  // A predicate and not a name, because the two failures are told apart differently: the record by
  // its file name, the player's copies by the folder they are written to.
  struct Case {
    const char* name;
    std::function<bool(const fs::path& temp)> fails;
    const char* error;  // its start
  } cases[] = {
      {"the record naming it",
       [](const fs::path& t) { return t.filename().string().find("addons_record.json") != std::string::npos; },
       "Failed saving addons record: "},
      {"its copy", [](const fs::path& t) { return t.parent_path().filename() == "player"; }, "Failed backing up "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies kept by the previous case could make a new backup needless, and then the write meant
    // to fail would not happen.
    fs::remove_all(install_backups_dir(paths_, deadlock()));
    const auto before = tree_of(deadlock());
    WriteHookReset reset;
    // Captures the loop's case by reference. That holds because `reset`, declared in the same
    // iteration, removes the hook before the case goes out of scope.
    set_atomic_write_hook_for_tests([&](const fs::path& temp) -> Status {
      return c.fails(temp) ? fail("No space left on device") : Status{};
    });
    auto r = apply(ConfigMode::Competitive, pack.string());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    EXPECT_TRUE(r.error().ends_with(": No space left on device")) << r.error();
    EXPECT_EQ(tree_of(deadlock()), before);
  }
}

// A step that fails once the game folder changed puts back every file the apply moved and the
// mods list as it was, so the game mounts what it mounted before, and the text says so.
TEST_F(ConfigModes, AFailedLateStepPutsTheGameFilesBack) {
  const fs::path pack = dir_.path() / "pack.zip";
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2"}, {"game/citadel/cfg/video.txt", "pack video"}});
  zip_test::write_zip(home() / "Downloads" / "Trimcore.zip", {{"game/citadel/optional-addons/pak10_dir.vpk", "hits"}});
  struct Case {
    const char* name;
    std::optional<ConfigMode> before;  // applied first
    ConfigMode mode;
    const char* failing;  // the store whose save fails
    const char* error;    // the text's start
  } cases[] = {
      {"Stats on vanilla, record", std::nullopt, ConfigMode::Stats, "addons_record.json", "Failed saving addons record: "},
      {"Default after Competitive, record", ConfigMode::Competitive, ConfigMode::Default, "addons_record.json",
       "Failed saving addons record: "},
      {"Competitive after Stats, record", ConfigMode::Stats, ConfigMode::Competitive, "addons_record.json",
       "Failed saving addons record: "},
      {"Stats after Competitive, record", ConfigMode::Competitive, ConfigMode::Stats, "addons_record.json",
       "Failed saving addons record: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are built anew for each case, so a record or stash from the previous one cannot
    // influence the mode being left. The bridge is put back afterwards for the same reason.
    fs::remove_all(paths_.data_dir);
    fs::remove_all(game());
    write_file(game() / "gameinfo.gi", kStockGameinfo);
    write_file(game() / "cfg/video.txt", "video");
    write_file(addons() / "pak09_dir.vpk", "mine");
    put_bridge();
    if (c.before) {
      ASSERT_TRUE(apply(*c.before, pack.string()));
    } else {
      // The data folder healed already, so that only the apply saves.
      ASSERT_TRUE(create_working_dirs(paths_));
      (void)game_folder_notice(paths_, input(ConfigMode::Stats), env_);
    }
    // Taken after the earlier mode was applied, so the rollback is measured against that state and
    // not against a vanilla game.
    const auto game_before = tree_of(deadlock());
    const PackSlotMap slots_before = load_pack_slots(paths_.pack_slots_path);
    const std::string list_before = read_file(paths_.mods_manifest_path);
    const auto stash_before = tree_of(stash());
    WriteHookReset reset;
    // The journal goes through; the first save of the new state fails.
    auto failed = std::make_shared<bool>(false);
    // `failed` is shared through a pointer, so the flag is the same one even if the hook is
    // copied.
    set_atomic_write_hook_for_tests([file = std::string(c.failing), failed](const fs::path& temp) -> Status {
      // Once one save has failed, all others pass. Putting the files back has to save the record
      // too, and that save must not be hit by the same failure.
      if (*failed || temp.filename().string().find(file) == std::string::npos) return {};
      // The record is saved first with a pending change in it, before the game folder is touched.
      // Letting that one through makes the failure land on the save that follows the changes,
      // which is the late step this test is about.
      if (read_file(temp).find("\"pending\": {") != std::string::npos) return {};
      *failed = true;
      return fail("No space left on device");
    });
    auto r = apply(c.mode, pack.string());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    EXPECT_TRUE(r.error().ends_with("No space left on device. The game files were put back as they were."))
        << r.error();
    set_atomic_write_hook_for_tests(nullptr);
    EXPECT_EQ(tree_of(deadlock()), game_before);
    EXPECT_EQ(load_pack_slots(paths_.pack_slots_path), slots_before);
    EXPECT_EQ(read_file(paths_.mods_manifest_path), list_before);
    EXPECT_EQ(tree_of(stash()), stash_before);
    auto record = read_addons_record(paths_);
    // Two levels: the read itself succeeded, and a record was there. With `pending` empty, no
    // half-done change is left for a later run to deal with.
    ASSERT_TRUE(record && *record);
    EXPECT_FALSE((*record)->pending);
  }
}

// The copies made from the record are for other readers alone (active_pack_slots.json for other
// tools, mods_manifest.json for an earlier release, program_addons.json for a record lost): a
// save of them that fails changes nothing of the apply, and the next save writes them.
TEST_F(ConfigModes, ACopyOfTheRecordThatCannotBeWrittenFailsNoApply) {
  const fs::path pack = dir_.path() / "pack.zip";
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2"}});
  write_file(addons() / "pak09_dir.vpk", "mine");
  put_bridge();
  WriteHookReset reset;
  fail_writes_of({"active_pack_slots.json", "mods_manifest.json", "program_addons.json"});
  for (ConfigMode mode : {ConfigMode::Competitive, ConfigMode::Stats, ConfigMode::Default, ConfigMode::Competitive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto r = apply(mode, pack.string());
    ASSERT_TRUE(r) << r.error();
    // The mode has to be told correctly although none of the three copies reached the disk, so it
    // cannot depend on them.
    EXPECT_EQ(folder_config_mode(paths_, input(mode), env_), mode);
  }
  EXPECT_EQ(read_file(addons() / "pak02_dir.vpk"), "p2");
  EXPECT_FALSE(fs::exists(paths_.mods_manifest_path));
  set_atomic_write_hook_for_tests(nullptr);
  // With writes allowed again, one ordinary apply is enough to bring the list file into being,
  // holding the mod that was stashed while its writes were failing.
  ASSERT_TRUE(apply(ConfigMode::Stats, pack.string()));
  ASSERT_EQ(load_mods_manifest(paths_.mods_manifest_path).mods.size(), 1u);
  EXPECT_EQ(load_mods_manifest(paths_.mods_manifest_path).mods[0].display_name, "pak09_dir.vpk");
}

// An apply or a mod command into a Deadlock folder without the game's files (uninstalled, or a
// drive not mounted, its mount point empty on the system disk) is refused with the folder and the
// likely cause, and writes nothing there.
TEST_F(ConfigModes, AFolderWithoutTheGameIsRefusedAndNothingIsWritten) {
  const fs::path pack = dir_.path() / "pack.zip";
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2"}, {"game/citadel/cfg/video.txt", "v"}});
  put_bridge();
  write_file(stash() / "user_one.vpk", "one");
  ASSERT_TRUE(save_mods_manifest(paths_.mods_manifest_path, {ManagedMod{"user_one.vpk", "user_one.vpk", "one.vpk", true,
                                                                         false, false, 3}}));
  write_file(dir_.path() / "picked.vpk", "picked");
  struct Folder {
    const char* name;
    fs::path path;
    std::string refusal;
  } folders[] = {
      {"gone", dir_.path() / "Gone",
       "The Deadlock folder " + (dir_.path() / "Gone").string() +
           " is not there: Deadlock may have been uninstalled, or the drive it is on is not mounted. Nothing was "
           "changed."},
      {"empty mount point", dir_.path() / "mnt/games",
       "The Deadlock folder " + (dir_.path() / "mnt/games").string() +
           " holds no game files (no game/citadel/gameinfo.gi): Deadlock may not be installed there, or the drive it "
           "is on is not mounted. If it is installed there, verifying the game files in Steam (Properties \u2192 "
           "Installed Files) puts gameinfo.gi back. Nothing was changed."},
  };
  // Just the second folder is made, and left empty; the first stays absent, which is what sets the
  // two refusals apart.
  fs::create_directories(dir_.path() / "mnt/games");
  const std::string list_before = read_file(paths_.mods_manifest_path);
  for (const Folder& f : folders) {
    SCOPED_TRACE(f.name);
    const auto in = [&](ConfigMode mode) { return ConfigModeInput{f.path.string(), pack.string(), {}, mode}; };
    std::vector<std::string> errors;
    for (ConfigMode mode : {ConfigMode::Default, ConfigMode::Competitive, ConfigMode::Stats}) {
      auto r = apply_config_mode(in(mode), paths_, env_);
      // A success is recorded as a word, so a command that wrongly went through shows up in the
      // list comparison beside the refusals instead of ending the test early.
      errors.push_back(r ? "applied" : r.error());
    }
    auto switched = update_mod_enabled(paths_, "user_one.vpk", false, in(ConfigMode::Competitive), env_);
    errors.push_back(switched ? "switched" : switched.error());
    auto imported = import_vpk(paths_, dir_.path() / "picked.vpk", in(ConfigMode::Competitive), env_);
    errors.push_back(imported ? "imported" : imported.error());
    // Three modes, one switch and one import make five commands, and all must give the same text
    // for the folder.
    EXPECT_EQ(errors, std::vector<std::string>(5, f.refusal));
    // A refusal must not create the missing folder on its way: the path may exist afterwards only
    // in the mount point case.
    EXPECT_EQ(fs::exists(f.path), f.path == dir_.path() / "mnt/games");
    if (fs::exists(f.path)) {
      EXPECT_TRUE(fs::is_empty(f.path));
    }
    // The list lies in the data folder, which is writable throughout, so the refused switch and
    // import could have changed it. They have to stop before that.
    EXPECT_EQ(read_file(paths_.mods_manifest_path), list_before);
  }
}

// A Competitive apply again with the pack unchanged unpacks none of it: every entry is in place
// as the record left it, and its bytes are taken from the record. A file of the game changed
// since is placed again; of a new pack, only the entries whose bytes the folder does not hold.
TEST_F(ConfigModes, AnUnchangedPackIsNotUnpackedAgain) {
  const fs::path pack = dir_.path() / "pack.zip";
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2"},
                             {"game/citadel/addons/pak03_dir.vpk", "p3"},
                             {"game/citadel/cfg/video.txt", "pack video"}});
  ASSERT_TRUE(apply(ConfigMode::Competitive, pack.string()));
  // Does the reading and planning half of an apply and stops there, so it can be called at any
  // point without changing the folder. The result is the set of paths whose bytes would have to
  // come out of the zip; files taken from elsewhere are left out.
  const auto unpacked = [&] {
    const AddonsRecord record = read_addons_record(paths_).value().value();
    const auto mods = record.mods.value_or(std::vector<ManagedMod>{});
    auto view = read_folder_view(ConfigMode::Competitive, input(ConfigMode::Competitive, pack.string()), paths_, record,
                                 mods, {}, env_);
    EXPECT_TRUE(view) << view.error();
    auto plan = plan_change(record, *view, ConfigMode::Competitive, mods, {});
    EXPECT_TRUE(plan) << plan.error();
    std::set<std::string> out;
    for (const PlannedFile& f : plan->files)
      if (f.from == PlannedFile::From::PackEntry) out.insert(f.path);
    return out;
  };
  EXPECT_EQ(unpacked(), std::set<std::string>{});
  // The bytes on disk no longer match what the record says was placed, so this one entry is needed
  // from the pack again while both addons are still left alone.
  write_file(game() / "cfg/video.txt", "the player's tweak");
  EXPECT_EQ(unpacked(), std::set<std::string>{"game/citadel/cfg/video.txt"});
  ASSERT_TRUE(apply(ConfigMode::Competitive, pack.string()));
  EXPECT_EQ(unpacked(), std::set<std::string>{});
  // Same path and same entry names, with new bytes for pak02 alone. The change therefore has to be
  // noticed from the contents, and the plan should name that entry and neither of the other two.
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "p2 v2"},
                             {"game/citadel/addons/pak03_dir.vpk", "p3"},
                             {"game/citadel/cfg/video.txt", "pack video"}});
  EXPECT_EQ(unpacked(), std::set<std::string>{"game/citadel/addons/pak02_dir.vpk"});
  ASSERT_TRUE(apply(ConfigMode::Competitive, pack.string()));
  EXPECT_EQ(read_file(addons() / "pak02_dir.vpk"), "p2 v2");
}

}  // namespace
}  // namespace vv
