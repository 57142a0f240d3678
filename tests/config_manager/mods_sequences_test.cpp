// The player's mods through sequences of applies, switches and imports, checked by content: the
// mods list holds each mod once with its own bytes, Competitive mounts each enabled mod once
// beside the pack, Stats and Default mount none; a damaged data folder heals; a run killed at
// any moment is put back whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_apply.h"
#include "src/config_manager/config_modes.h"
#include "src/config_manager/gameinfo_paths.h"
#include "src/config_manager/install_backups.h"
#include "src/config_manager/startup_recovery.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mode_in_place.h"
#include "src/config_manager/mods_manifest.h"
#include "src/core/atomic_file.h"
#include "tests/config_manager/mods_folder.h"
#include "tests/config_manager/real_gameinfo.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;
using test::kGameinfo;
using test::mod_bytes;
using test::ModsFolder;


TEST_F(ModsFolder, SixModsAtHighSlotsThroughReappliesAndRoundTrips) {
  std::vector<std::string> six;
  for (int i = 0; i < 6; ++i) {
    six.push_back(mod_bytes(8 + i));
    write_file(addons() / fmt::format("pak{:02}_dir.vpk", 8 + i), six.back());
  }
  expect_state(ConfigMode::Stats, six, {}, apply(ConfigMode::Stats));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(fmt::format("Competitive #{}", i + 1));
    expect_state(ConfigMode::Competitive, six, {}, apply(ConfigMode::Competitive));
  }
  for (ConfigMode back : {ConfigMode::Stats, ConfigMode::Default}) {
    SCOPED_TRACE(static_cast<int>(back));
    expect_state(back, six, {}, apply(back));
    expect_state(ConfigMode::Competitive, six, {}, apply(ConfigMode::Competitive));
  }
}

TEST_F(ModsFolder, FirstModsAtStockNamesStayThePlayers) {
  const std::vector<std::string> three{mod_bytes(1), mod_bytes(2), mod_bytes(3)};
  for (int i = 0; i < 3; ++i) write_file(addons() / fmt::format("pak{:02}_dir.vpk", i + 1), three[i]);
  for (ConfigMode mode : {ConfigMode::Stats, ConfigMode::Competitive, ConfigMode::Stats}) {
    SCOPED_TRACE(static_cast<int>(mode));
    expect_state(mode, three, {}, apply(mode));
  }
  for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods)
    EXPECT_FALSE(m.is_trimcore) << m.filename;
}

TEST_F(ModsFolder, ASwitchAndAnImportUnderCompetitive) {
  const std::vector<std::string> mods{mod_bytes(1), mod_bytes(2), mod_bytes(3)};
  for (int i = 0; i < 3; ++i) write_file(addons() / fmt::format("pak{:02}_dir.vpk", 20 + i), mods[i]);
  expect_state(ConfigMode::Competitive, mods, {}, apply(ConfigMode::Competitive));

  expect_state(ConfigMode::Competitive, {mods[0], mods[2]}, {mods[1]}, toggle(id_of(mods[1]), false));
  write_file(root() / "picked/new.vpk", mod_bytes(4));
  expect_state(ConfigMode::Competitive, {mods[0], mods[2], mod_bytes(4)}, {mods[1]}, import(root() / "picked/new.vpk"));
  // The same bytes again, under another name: still one mod.
  write_file(root() / "picked/again.vpk", mod_bytes(4));
  expect_state(ConfigMode::Competitive, {mods[0], mods[2], mod_bytes(4)}, {mods[1]}, import(root() / "picked/again.vpk"));
  expect_state(ConfigMode::Competitive, {mods[0], mods[2], mod_bytes(4)}, {mods[1]}, apply(ConfigMode::Competitive));
  expect_state(ConfigMode::Competitive, {mods[0], mods[1], mods[2], mod_bytes(4)}, {}, toggle(id_of(mods[1]), true));
}

// A switch sent while the window still showed Competitive, run after a Default apply that was
// ahead of it: it runs with Default, the mode that apply left.
TEST_F(ModsFolder, ASwitchQueuedBehindADefaultApplyRunsWithDefault) {
  write_file(addons() / "pak30_dir.vpk", mod_bytes(1));
  apply(ConfigMode::Competitive);
  expect_state(ConfigMode::Default, {mod_bytes(1)}, {}, apply(ConfigMode::Default));
  expect_state(ConfigMode::Default, {}, {mod_bytes(1)}, toggle(id_of(mod_bytes(1)), false, ConfigMode::Competitive));
  write_file(root() / "picked/x.vpk", mod_bytes(2));
  expect_state(ConfigMode::Default, {mod_bytes(2)}, {mod_bytes(1)}, import(root() / "picked/x.vpk", ConfigMode::Competitive));
  EXPECT_EQ(folder_config_mode(paths_, input(ConfigMode::Competitive), env_), ConfigMode::Default);
}

// The author's update the player puts over a slot the record names for a mod is that mod's new
// version (the earlier one kept, switched off); another mod at another slot is theirs, adopted under
// a name that replaces no entry.
TEST_F(ModsFolder, AnUpdateOverARecordedSlotIsThatModsNewVersion) {
  write_file(addons() / "pak08_dir.vpk", test::mod_version(1, 1));
  apply(ConfigMode::Competitive);  // mod 1 now at pak07
  write_file(addons() / "pak07_dir.vpk", test::mod_version(1, 2));
  write_file(addons() / "pak08_dir.vpk", mod_bytes(3));
  expect_state(ConfigMode::Stats, {test::mod_version(1, 2), mod_bytes(3)}, {test::mod_version(1, 1)},
               apply(ConfigMode::Stats));
  std::set<std::string> files;
  for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods) files.insert(m.filename);
  EXPECT_EQ(files, (std::set<std::string>{"custom_pak08_dir.vpk", "custom_pak07_dir.vpk", "custom_2_pak08_dir.vpk"}));
}

// Every order of the three modes, a switch off and on again between each two applies: after each
// apply the game folder is as that mode asks, whatever came before (Competitive after Default
// among them): its gameinfo.gi the game's own file with the player's line (the addons path in
// for Stats and Competitive, the pack's settings for Competitive), the pack's video.txt and
// autoexec.cfg from Competitive on until Default gives the player's back, the addons of the mode.
TEST_F(ModsFolder, RoundTripsInEveryOrderEndAsTheLastModeAsks) {
  const std::string own = test::add_players_line(test::real_gameinfo(5747), test::players_line(1));
  write_file(game() / "gameinfo.gi", own);
  write_file(game() / "cfg/autoexec.cfg", "bind x jump");
  zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                               {"game/citadel/addons/pak03_dir.vpk", "pack three"},
                               {"game/citadel/addons/pak04_dir.vpk", "pack four"},
                               {"game/citadel/cfg/video.txt", "pack video"},
                               {"game/citadel/cfg/autoexec.cfg", "pack autoexec"},
                               {"game/citadel/gameinfo.gi", test::pack_gameinfo("1")}});
  write_file(addons() / "pak30_dir.vpk", mod_bytes(1));
  write_file(root() / "picked/two.vpk", mod_bytes(2));
  bool pack_cfg = false;  // the pack's video.txt and autoexec.cfg stand
  const auto check = [&](ConfigMode mode, const std::vector<ManagedMod>& rows) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string gameinfo = read_file(game() / "gameinfo.gi");
    const std::string want = mode == ConfigMode::Default ? own
                             : mode == ConfigMode::Stats ? test::with_addons_line(own)
                                                         : test::with_addons_line(test::with_pack_settings(own, "1"));
    EXPECT_EQ(gameinfo, want);
    if (mode != ConfigMode::Stats) pack_cfg = mode == ConfigMode::Competitive;
    EXPECT_EQ(read_file(game() / "cfg/video.txt"), pack_cfg ? "pack video" : "video");
    EXPECT_EQ(read_file(game() / "cfg/autoexec.cfg"), pack_cfg ? "pack autoexec" : "bind x jump");
    expect_state(mode, {mod_bytes(1), mod_bytes(2)}, {}, rows);
  };
  import(root() / "picked/two.vpk", ConfigMode::Stats);
  check(ConfigMode::Stats, apply(ConfigMode::Stats));
  const std::vector<ConfigMode> modes{ConfigMode::Default, ConfigMode::Competitive, ConfigMode::Stats};
  for (ConfigMode a : modes) {
    for (ConfigMode b : modes) {
      check(a, apply(a));
      toggle(id_of(mod_bytes(1)), false);
      toggle(id_of(mod_bytes(1)), true);
      check(b, apply(b));
    }
  }
}

// A game update, then a Steam verify, under each mode: each puts the game's own gameinfo.gi of
// the new version in place (the player's line goes with the file Steam replaced), and the next
// apply derives its file from that one: nothing of the older game comes back, not even from a
// pack made for the older version (its file holds the older game's shadow sizes, render modes
// and an environment-map line, besides its own settings).
TEST_F(ModsFolder, AGameUpdateAndAVerifyUnderEachModeAreTheNewStock) {
  const std::string older = test::real_gameinfo(5576), newer = test::real_gameinfo(5747);
  const auto want = [](ConfigMode mode, const std::string& game) {
    return mode == ConfigMode::Default ? game
           : mode == ConfigMode::Stats ? test::with_addons_line(game)
                                       : test::with_addons_line(test::with_pack_settings(game, "1"));
  };
  for (ConfigMode mode : {ConfigMode::Default, ConfigMode::Stats, ConfigMode::Competitive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::remove_all(paths_.data_dir);
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                                 {"game/citadel/addons/pak03_dir.vpk", "pack three"},
                                 {"game/citadel/addons/pak04_dir.vpk", "pack four"},
                                 {"game/citadel/gameinfo.gi", test::with_addons_line(test::with_pack_settings(older, "1"))}});
    const std::string own = test::add_players_line(older, test::players_line(1));
    write_file(game() / "gameinfo.gi", own);
    apply(mode);
    EXPECT_EQ(read_file(game() / "gameinfo.gi"), want(mode, own));

    write_file(game() / "gameinfo.gi", newer);  // the update
    apply(mode);
    EXPECT_EQ(read_file(game() / "gameinfo.gi"), want(mode, newer));
    apply(ConfigMode::Default);
    EXPECT_EQ(read_file(game() / "gameinfo.gi"), newer);
    apply(mode);
    write_file(game() / "gameinfo.gi", newer);  // the verify
    apply(mode);
    EXPECT_EQ(read_file(game() / "gameinfo.gi"), want(mode, newer));
  }
}

// Two installs of different game versions (the folder setting moved from one library to the
// other and back): each mode there derives from that install's own gameinfo.gi and gives back
// that install's own video.txt and autoexec.cfg; nothing of one lands in the other.
TEST_F(ModsFolder, TwoInstallsOfDifferentVersionsKeepTheirOwnFiles) {
  zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                               {"game/citadel/cfg/video.txt", "pack video"},
                               {"game/citadel/cfg/autoexec.cfg", "pack autoexec"},
                               {"game/citadel/gameinfo.gi", test::pack_gameinfo("1")}});
  const fs::path b = root() / "Other Library/Deadlock";
  struct Install {
    fs::path dir;
    std::string gameinfo, video;
    std::optional<std::string> autoexec;
  } installs[] = {{deadlock(), test::real_gameinfo(5576), "video of A", "exec of A"},
                  {b, test::real_gameinfo(6395), "video of B", std::nullopt}};
  for (const Install& i : installs) {
    write_file(i.dir / "game/citadel/gameinfo.gi", i.gameinfo);
    write_file(i.dir / "game/citadel/cfg/video.txt", i.video);
    fs::remove(i.dir / "game/citadel/cfg/autoexec.cfg");
    if (i.autoexec) write_file(i.dir / "game/citadel/cfg/autoexec.cfg", *i.autoexec);
  }
  const auto in = [&](const Install& i, ConfigMode mode) {
    return ConfigModeInput{i.dir.string(), pack().string(), std::nullopt, mode};
  };
  const auto cfg = [](const Install& i, const char* name) {
    const fs::path f = i.dir / "game/citadel/cfg" / name;
    return fs::exists(f) ? std::optional(read_file(f)) : std::nullopt;
  };
  for (ConfigMode mode : {ConfigMode::Competitive, ConfigMode::Stats, ConfigMode::Default}) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const Install& i : installs) {
      ASSERT_TRUE(apply_config_mode(in(i, ConfigMode::Competitive), paths_, env_));
      EXPECT_EQ(read_file(i.dir / "game/citadel/gameinfo.gi"),
                test::with_addons_line(test::with_pack_settings(i.gameinfo, "1")));
    }
    for (const Install& i : installs) {
      ASSERT_TRUE(apply_config_mode(in(i, mode), paths_, env_));
      const std::string want = mode == ConfigMode::Default ? i.gameinfo
                               : mode == ConfigMode::Stats ? test::with_addons_line(i.gameinfo)
                                                           : test::with_addons_line(test::with_pack_settings(i.gameinfo, "1"));
      EXPECT_EQ(read_file(i.dir / "game/citadel/gameinfo.gi"), want);
      const bool packs = mode != ConfigMode::Default;
      EXPECT_EQ(cfg(i, "video.txt"), packs ? "pack video" : i.video);
      EXPECT_EQ(cfg(i, "autoexec.cfg"), packs ? std::optional<std::string>("pack autoexec") : i.autoexec);
    }
  }
}

// The record lost or damaged after the pack changed and the hit sounds' folder was removed: the
// older pack's addons and the hit sounds still in the game folder are the program's, never
// adopted as the player's mods; the player's own mod is listed as before.
TEST_F(ModsFolder, ALostRecordAdoptsNoneOfTheProgramsFiles) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& record)> lose;
  } cases[] = {
      {"lost", [](const fs::path& record) { fs::remove(record); }},
      {"damaged", [](const fs::path& record) { write_file(record, "{\"version\": 2, \"fold"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.data_dir);
    fs::remove_all(addons());
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(root() / "home/Downloads/Trimcore/game/citadel/optional-addons/pak10_dir.vpk", "hit sounds");
    SetUp();
    write_file(addons() / "pak30_dir.vpk", mod_bytes(1));
    apply(ConfigMode::Competitive);
    zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two, v2"}});
    fs::remove_all(root() / "home/Downloads/Trimcore");
    c.lose(paths_.addons_record_path);
    apply(ConfigMode::Stats);
    using Listed = std::multiset<std::pair<std::string, bool>>;
    EXPECT_EQ(listed(), (Listed{{mod_bytes(1), true}}));
    EXPECT_TRUE(stash_is_listed());
    EXPECT_EQ(mounted(), std::multiset<std::string>{bridge()});
  }
}

// What the window is told after the game folder changed under a mode: a Steam verify (the game's
// own gameinfo.gi back), an addons line moved after the game's own by hand, an addon of the mode
// deleted, an addons line put into a Default folder by another tool. Applying the mode again puts
// it back in place.
TEST_F(ModsFolder, TheCheckSaysWhenTheGameFolderNoLongerHoldsItsMode) {
  const auto check = [&] {
    auto record = read_addons_record(paths_);
    EXPECT_TRUE(record && *record);
    return check_mode_in_place((*record)->folder(deadlock()), deadlock());
  };
  const std::string with_addons = add_addons_search_path(kGameinfo).value();
  std::string after_game = kGameinfo;
  after_game.insert(after_game.find("\t\t}"), "\t\t\tGame\t\t\t\tcitadel/addons\n");
  struct Case {
    const char* name;
    ConfigMode mode;
    std::function<void()> change;
    bool in_place, loaded;
    const char* why;  // its start
  } cases[] = {
      {"Competitive, verified", ConfigMode::Competitive, [&] { write_file(game() / "gameinfo.gi", kGameinfo); }, false,
       false, "The game loads none of the mods: gameinfo.gi no longer mounts the addons folder (a game update or a "
              "Steam file check put the game's own file back). Apply Competitive again to put the preset back."},
      {"STATS, verified", ConfigMode::Stats, [&] { write_file(game() / "gameinfo.gi", kGameinfo); }, false, false,
       "The game loads none of the mods: gameinfo.gi no longer mounts the addons folder"},
      {"Default, verified", ConfigMode::Default, [&] { write_file(game() / "gameinfo.gi", kGameinfo); }, true, false, ""},
      {"STATS, line moved by hand", ConfigMode::Stats, [&] { write_file(game() / "gameinfo.gi", after_game); }, false,
       false, "The game's own files win over the mods: the addons search path in gameinfo.gi stands after the game's "
              "own (a hand edit). Apply STATS again to move it before."},
      {"Competitive, an addon deleted", ConfigMode::Competitive, [&] { fs::remove(addons() / "pak03_dir.vpk"); }, false,
       true, "pak03_dir.vpk of the Competitive preset is no longer in the addons folder as it was placed. Apply "
             "Competitive again to put it back."},
      {"Default, another tool's line", ConfigMode::Default, [&] { write_file(game() / "gameinfo.gi", with_addons); },
       false, true, "gameinfo.gi mounts the addons folder again (another mod tool or a hand edit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apply(c.mode);
    // Default mounts no addon: none of the addons folder is loaded.
    EXPECT_EQ(check(), (ModeInPlace{c.mode, true, c.mode != ConfigMode::Default, ""}));
    c.change();
    const ModeInPlace now = check();
    EXPECT_EQ(now.mode, c.mode);
    EXPECT_EQ(now.in_place, c.in_place);
    EXPECT_EQ(now.addons_loaded, c.loaded);
    EXPECT_TRUE(now.why.starts_with(c.why)) << now.why;
    apply(c.mode);
    EXPECT_TRUE(check().in_place) << check().why;
  }
}

// Default gives back the player's video.txt and autoexec.cfg as they stood just before a pack's
// replaced them, round after round: the latest, or none when the player had none, never a
// pack's (not the first pack's after the pack changed), and a file the player changed under
// Competitive is theirs.
TEST_F(ModsFolder, DefaultGivesBackThePlayersLatestCfgFiles) {
  const auto cfg = [&](const char* name) {
    const fs::path f = game() / "cfg" / name;
    return fs::exists(f) ? std::optional(read_file(f)) : std::nullopt;
  };
  write_file(game() / "cfg/autoexec.cfg", "bind x jump");
  apply(ConfigMode::Competitive);
  EXPECT_EQ(cfg("autoexec.cfg"), "pack autoexec");
  EXPECT_EQ(cfg("video.txt"), "pack video");
  apply(ConfigMode::Default);
  EXPECT_EQ(cfg("autoexec.cfg"), "bind x jump");
  EXPECT_EQ(cfg("video.txt"), "video");

  write_file(game() / "cfg/video.txt", "video v2");
  write_file(game() / "cfg/autoexec.cfg", "bind y");
  for (ConfigMode mode : {ConfigMode::Stats, ConfigMode::Competitive, ConfigMode::Stats, ConfigMode::Default}) apply(mode);
  EXPECT_EQ(cfg("autoexec.cfg"), "bind y");
  EXPECT_EQ(cfg("video.txt"), "video v2");

  fs::remove(game() / "cfg/autoexec.cfg");
  apply(ConfigMode::Competitive);
  apply(ConfigMode::Default);
  EXPECT_EQ(cfg("autoexec.cfg"), std::nullopt);

  // A new pack between two Competitive applies: the first pack's files are no player's.
  apply(ConfigMode::Competitive);
  zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                               {"game/citadel/addons/pak03_dir.vpk", "pack three"},
                               {"game/citadel/addons/pak04_dir.vpk", "pack four"},
                               {"game/citadel/cfg/video.txt", "pack video 2"},
                               {"game/citadel/cfg/autoexec.cfg", "pack autoexec 2"}});
  apply(ConfigMode::Competitive);
  EXPECT_EQ(cfg("video.txt"), "pack video 2");
  apply(ConfigMode::Default);
  EXPECT_EQ(cfg("video.txt"), "video v2");
  EXPECT_EQ(cfg("autoexec.cfg"), std::nullopt);

  // Graphics set in the game under Competitive: the player's now.
  apply(ConfigMode::Competitive);
  write_file(game() / "cfg/video.txt", "video v3, set in the game");
  apply(ConfigMode::Default);
  EXPECT_EQ(cfg("video.txt"), "video v3, set in the game");
}

// Every file of the game folder with its inode and modification time.
std::map<std::string, std::pair<ino_t, int64_t>> stamps_of(const fs::path& dir) {
  std::map<std::string, std::pair<ino_t, int64_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out[fs::relative(e.path(), dir).string()] = {st.st_ino, int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return out;
}

TEST_F(ModsFolder, ApplyingAModeAgainChangesNoFile) {
  write_file(addons() / "pak08_dir.vpk", mod_bytes(1));
  for (ConfigMode mode : {ConfigMode::Stats, ConfigMode::Competitive, ConfigMode::Default}) {
    SCOPED_TRACE(static_cast<int>(mode));
    apply(mode);
    const auto before = stamps_of(deadlock());
    apply(mode);
    EXPECT_EQ(stamps_of(deadlock()), before);
  }
  // An addons line moved by hand after the game's own loses to the game's files: put back before it.
  const std::string moved =
      "\"GameInfo\"\n{\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n\t\t\tGame\t\t\t\tcitadel\n"
      "\t\t\tGame\t\t\t\tcitadel/addons\n\t\t}\n\t}\n}\n";
  write_file(game() / "gameinfo.gi", moved);
  apply(ConfigMode::Stats);
  EXPECT_EQ(read_file(game() / "gameinfo.gi"), add_addons_search_path(kGameinfo).value());
}

// A data folder as earlier versions left it: the player's first mods only in "stashed_" copies,
// the pack's addons listed as mods, one mod listed twice, the game in Competitive with the mods
// mounted as unrecorded copies.
TEST_F(ModsFolder, ADamagedDataFolderHealsOnce) {
  const fs::path stash = paths_.stashed_vpks_dir;
  write_file(stash / "stashed_pak01_dir.vpk", mod_bytes(1));   // the player's, never listed
  write_file(stash / "stashed_pak02_dir.vpk", "pack two");     // the pack's
  write_file(stash / "stashed_pak03_dir.vpk", mod_bytes(3));   // the player's, never listed
  write_file(stash / "custom_pak02_dir.vpk", "pack two");      // the pack's, listed as a mod
  write_file(stash / "custom_pak08_dir.vpk", mod_bytes(8));
  write_file(stash / "custom_pak09_dir.vpk", mod_bytes(8));    // the same mod again, switched on
  write_file(stash / "custom_pak10_dir.vpk", mod_bytes(10));
  const auto entry = [](const char* file, bool on) {
    return ManagedMod{file, file, std::string(file).substr(7), on, false, false, 70};
  };
  ASSERT_TRUE(save_mods_manifest(paths_.mods_manifest_path,
                                 {entry("custom_pak02_dir.vpk", true), entry("custom_pak08_dir.vpk", false),
                                  entry("custom_pak09_dir.vpk", true), entry("custom_pak10_dir.vpk", false)}));
  fs::create_directories(paths_.packs_dir);
  fs::copy_file(pack(), paths_.packs_dir / "Trimcore-pack.zip");
  write_file(addons() / "pak02_dir.vpk", "pack two");
  write_file(addons() / "pak03_dir.vpk", "pack three");
  write_file(addons() / "pak04_dir.vpk", "pack four");
  write_file(addons() / "pak05_dir.vpk", "hit sounds");
  write_file(addons() / "pak07_dir.vpk", mod_bytes(8));    // a mounted copy of a listed mod
  write_file(addons() / "pak08_dir.vpk", mod_bytes(30));   // the player's own, dropped in later
  ASSERT_TRUE(save_pack_slots(paths_.pack_slots_path, {{"pak02_dir.vpk", "Trimcore"}, {"pak05_dir.vpk", "Trimcore Vessly Hit Sounds"}}));

  auto opened = open_addons_record(paths_, input(ConfigMode::Competitive), env_);
  ASSERT_TRUE(opened) << opened.error();
  const AddonsRecord record = opened->record;
  ASSERT_TRUE(record.folder(deadlock()));
  std::map<std::string, std::string> owners;
  for (const RecordedAddon& a : record.folder(deadlock())->addons) owners[a.file] = a.owner;
  EXPECT_EQ(owners, (std::map<std::string, std::string>{{"pak02_dir.vpk", "pack"}, {"pak03_dir.vpk", "pack"},
                                                        {"pak04_dir.vpk", "pack"}, {"pak05_dir.vpk", "hit_sounds"},
                                                        {"pak07_dir.vpk", "mod"}}));
  // Only copies whose bytes are kept elsewhere went (the pack's in the pack archive).
  EXPECT_FALSE(fs::exists(stash / "custom_pak09_dir.vpk"));
  EXPECT_FALSE(fs::exists(stash / "custom_pak02_dir.vpk"));
  EXPECT_FALSE(fs::exists(stash / "stashed_pak02_dir.vpk"));
  for (const char* kept : {"stashed_pak01_dir.vpk", "stashed_pak03_dir.vpk", "custom_pak08_dir.vpk",
                           "custom_pak10_dir.vpk"})
    EXPECT_TRUE(fs::exists(stash / kept)) << kept;
  // Once: a second open changes nothing.
  const std::string manifest = read_file(paths_.mods_manifest_path);
  EXPECT_EQ(open_addons_record(paths_, input(ConfigMode::Competitive), env_)->record, record);
  EXPECT_EQ(read_file(paths_.mods_manifest_path), manifest);

  // Merged on (one of the two was), the never listed ones on, the off one off, the dropped-in
  // one adopted; Competitive mounts exactly the enabled ones.
  const std::vector<std::string> on{mod_bytes(1), mod_bytes(3), mod_bytes(8), mod_bytes(30)};
  expect_state(ConfigMode::Competitive, on, {mod_bytes(10)}, apply(ConfigMode::Competitive));
  expect_state(ConfigMode::Stats, on, {mod_bytes(10)}, apply(ConfigMode::Stats));
}

// The first start made its record while the folder setting named a folder without the game; the
// game folder set later holds the pack's bytes at one name and, at a name an old pack-slot map
// gives the pack, bytes of the player's: only bytes decide, so the second is the player's and
// is adopted (the slot map is never read).
TEST_F(ModsFolder, ARecordOfAnotherFolderGoesByBytesNotNames) {
  ConfigModeInput elsewhere = input(ConfigMode::Stats);
  elsewhere.deadlock_dir = (root() / "no-game-here").string();
  auto first = open_addons_record(paths_, elsewhere, env_);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->record.folder(deadlock()));
  write_file(addons() / "pak02_dir.vpk", "pack two");
  write_file(addons() / "pak05_dir.vpk", "an older pack's");
  write_file(addons() / "pak09_dir.vpk", mod_bytes(9));
  ASSERT_TRUE(save_pack_slots(paths_.pack_slots_path, {{"pak05_dir.vpk", "Trimcore"}}));

  auto opened = open_addons_record(paths_, input(ConfigMode::Stats), env_);
  ASSERT_TRUE(opened);
  const GameFolderRecord* folder = opened->record.folder(deadlock());
  ASSERT_TRUE(folder);
  std::map<std::string, std::string> owners;
  for (const RecordedAddon& a : folder->addons) owners[a.file] = a.owner;
  EXPECT_EQ(owners, (std::map<std::string, std::string>{{"pak02_dir.vpk", "pack"}}));
  EXPECT_FALSE(folder->mode);
  apply(ConfigMode::Stats);
  std::multiset<std::string> listed;
  for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods)
    listed.insert(read_file(paths_.stashed_vpks_dir / m.filename));
  EXPECT_EQ(listed, (std::multiset<std::string>{mod_bytes(9), "an older pack's"}));
}

// Six mods under Competitive, one switched off by a run that is killed: the next start finds
// the game in the mode before the switch or after it, the list agreeing.
class KilledSwitch : public ModsFolder {
 protected:
  void SetUp() override {
    ModsFolder::SetUp();
    for (int i = 0; i < 6; ++i) mods_.push_back(mod_bytes(i) + std::string(size_t{512} << 10, 'm'));
    for (int i = 0; i < 6; ++i) write_file(addons() / fmt::format("pak{:02}_dir.vpk", 40 + i), mods_[i]);
    apply(ConfigMode::Competitive);
    switched_ = id_of(mods_[0]);
  }
  KillCounts kill(int runs, std::chrono::seconds budget) {
    const std::vector<std::string> rest(mods_.begin() + 1, mods_.end());
    return kill_loop(
        runs, budget, [&] { (void)update_mod_enabled(paths_, switched_, false, input(ConfigMode::Competitive), env_); },
        [&] {
          if (whole(ConfigMode::Competitive, mods_, {})) return 0;
          if (whole(ConfigMode::Competitive, rest, {mods_[0]})) return 1;
          return 2;
        });
  }
  std::vector<std::string> mods_;
  std::string switched_;
};

TEST_F(KilledSwitch, AKilledModSwitchIsPutBackWhole) {
  const KillCounts counts = kill(12, std::chrono::seconds(6));
  EXPECT_EQ(counts.between, 0) << counts.runs << " kills: " << counts.before << " before, " << counts.after << " after";
}

// Killed at each save that follows the moves: at the record's (the game folder changed whole, its
// record not yet), the next start puts the switch back; at the copies made from it once it is
// saved (the list for an earlier release, the slots for other tools), the switch is made.
TEST_F(KilledSwitch, AKillAfterTheMovesIsPutBack) {
  const std::vector<std::string> rest(mods_.begin() + 1, mods_.end());
  struct Case {
    const char* store;
    bool put_back;
  } cases[] = {{"addons_record.json", true}, {"mods_manifest.json", false}, {"active_pack_slots.json", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    const std::string store = c.store;
    const pid_t pid = ::fork();
    if (pid == 0) {
      set_atomic_write_hook_for_tests([store](const fs::path& temp) -> Status {
        if (temp.filename().string().find(store) != std::string::npos &&
            read_file(temp).find("\"pending\": {") == std::string::npos)
          ::_exit(9);
        return {};
      });
      (void)update_mod_enabled(paths_, switched_, false, input(ConfigMode::Competitive), env_);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    EXPECT_EQ(start_up(), c.put_back);
    if (c.put_back) {
      EXPECT_TRUE(whole(ConfigMode::Competitive, mods_, {}));
    } else {
      EXPECT_TRUE(whole(ConfigMode::Competitive, rest, {mods_[0]}));
      // Back to where it was for the next case.
      ASSERT_TRUE(update_mod_enabled(paths_, switched_, true, input(ConfigMode::Competitive), env_));
    }
  }
}

// The switch as its four steps, the run stopped (the process ends) after each: the start-up step
// finds it before the switch until the commit, after it once committed.
TEST_F(KilledSwitch, AnApplyStoppedAfterEachStepIsWholeAfterTheStart) {
  const std::vector<std::string> rest(mods_.begin() + 1, mods_.end());
  const fs::path saved = dir_.path() / "steps";
  fs::copy(root(), saved, fs::copy_options::recursive);
  for (int steps = 1; steps <= 4; ++steps) {
    SCOPED_TRACE(steps);
    fs::remove_all(root());
    fs::copy(saved, root(), fs::copy_options::recursive);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const auto off = [&](std::vector<ManagedMod>& mods) {
        for (ManagedMod& m : mods)
          if (m.id == switched_) m.enabled = false;
      };
      auto run = ConfigApply::plan(ConfigMode::Competitive, input(ConfigMode::Competitive), paths_, {off, {}}, env_);
      if (!run) ::_exit(3);
      if (steps >= 2 && !run->journal()) ::_exit(3);
      if (steps >= 3 && !run->move()) ::_exit(3);
      if (steps >= 4 && !run->commit()) ::_exit(3);
      ::_exit(0);  // no clean-up: as a killed run
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(start_up(), steps == 2 || steps == 3) << "a journal to put back";
    const bool before = whole(ConfigMode::Competitive, mods_, {});
    EXPECT_EQ(before, steps < 4);
    EXPECT_EQ(whole(ConfigMode::Competitive, rest, {mods_[0]}), !before);
  }
}

// The loop run by hand: --gtest_also_run_disabled_tests --gtest_filter='*KillLoopByHand*'
// (VV_KILLS kills, 30 unless set).
TEST_F(KilledSwitch, DISABLED_KillLoopByHand) {
  const char* n = std::getenv("VV_KILLS");
  const KillCounts counts = kill(n ? std::atoi(n) : 30, std::chrono::seconds(600));
  std::printf(
      "%d kills during a mod switch under Competitive: %d whole before it, %d whole after it, %d between; %d starts "
      "put a half-done switch back\n",
      counts.runs, counts.before, counts.after, counts.between, counts.put_back);
  EXPECT_EQ(counts.between, 0);
}

// Sixteen mods kept aside by STATS, then their new versions (every fourth of two parts) copied in
// under their names, and a Default apply killed at random: after the start either all new
// versions are in the game folder and the old ones listed, or the new ones listed and none left
// there, and the stash holds no copy the list does not name.
TEST_F(ModsFolder, AKilledApplyLosesNoAddon) {
  std::vector<std::string> old_mods, new_mods;
  for (int i = 0; i < 16; ++i) {
    old_mods.push_back(mod_bytes(i) + std::string(size_t{64} << 10, 'x'));
    write_file(addons() / fmt::format("pak{:02}_dir.vpk", 10 + i), old_mods.back());
  }
  apply(ConfigMode::Stats);
  for (int i = 0; i < 16; ++i) {
    const std::string name = fmt::format("pak{:02}_dir.vpk", 10 + i);
    if (i % 4 == 0) {
      const TwoPart addon = two_part(200 + i, size_t{64} << 10);
      put(addons(), name, addon);
      new_mods.push_back(addon.content());
    } else {
      new_mods.push_back(old_mods[i] + " v2");
      write_file(addons() / name, new_mods.back());
    }
  }
  const auto counts = kill_loop(
      12, std::chrono::seconds(6), [&] { (void)apply_config_mode(input(ConfigMode::Default), paths_, env_); },
      [&] {
        std::multiset<std::string> in_game(new_mods.begin(), new_mods.end());
        in_game.insert(bridge());
        if (!stash_is_listed()) return 2;
        std::multiset<std::string> listed;
        for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods) listed.insert(stashed(m.filename));
        const bool recorded = recorded_mode(deadlock()) == ConfigMode::Stats;
        if (recorded && mounted() == in_game && listed == std::multiset<std::string>(old_mods.begin(), old_mods.end()))
          return 0;
        // An update of a mod (its bytes and " v2" after: the same entries) is its new version, the
        // earlier one kept off; a two-part addon of other entries is a mod of its own.
        std::vector<std::string> on = new_mods, off;
        for (int i = 0; i < 16; ++i) (i % 4 == 0 ? on : off).push_back(old_mods[i]);
        return whole(ConfigMode::Default, on, off) ? 1 : 2;
      });
  EXPECT_EQ(counts.between, 0) << counts.runs << " kills: " << counts.before << " before, " << counts.after << " after";
}

// Competitive in one install; the folder setting moved to a second that holds the player's own
// mods at the first pack's addon names (pak02, pak03) and its hit-sound slot: nothing of the second
// is deleted or hidden, no mode is applied there by a mod command, Stats and Competitive there list
// and mount them, and the first install keeps its record and its mode as they were.
TEST_F(ModsFolder, ASecondInstallKeepsItsModsAndTheFirstItsRecord) {
  write_file(addons() / "pak30_dir.vpk", mod_bytes(1));
  expect_state(ConfigMode::Competitive, {mod_bytes(1)}, {}, apply(ConfigMode::Competitive));
  const auto first_record = [&] { return *read_addons_record(paths_).value()->folder(deadlock()); };
  const GameFolderRecord a = first_record();
  const std::multiset<std::string> a_mounted = mounted();

  const fs::path b = root() / "Second Deadlock";
  write_file(b / "game/citadel/gameinfo.gi", kGameinfo);
  const std::vector<std::string> own{mod_bytes(2), mod_bytes(3), mod_bytes(5)};
  write_file(addons_dir_of(b) / "pak02_dir.vpk", own[0]);
  write_file(addons_dir_of(b) / "pak03_dir.vpk", own[1]);
  write_file(addons_dir_of(b) / "pak05_dir.vpk", own[2]);
  const auto in_b = [&](ConfigMode mode) { return ConfigModeInput{b.string(), pack().string(), std::nullopt, mode}; };

  // No mode there yet, whatever the window sends: a switch changes the list only.
  EXPECT_EQ(folder_config_mode(paths_, in_b(ConfigMode::Competitive), env_), std::nullopt);
  ASSERT_TRUE(update_mod_enabled(paths_, id_of(mod_bytes(1)), false, in_b(ConfigMode::Competitive), env_));
  EXPECT_EQ(mounted_in(b), std::multiset<std::string>(own.begin(), own.end()));
  EXPECT_EQ(read_file(b / "game/citadel/gameinfo.gi"), kGameinfo);
  EXPECT_EQ(mounted(), a_mounted) << "the first install is not touched";
  ASSERT_TRUE(update_mod_enabled(paths_, id_of(mod_bytes(1)), true, in_b(ConfigMode::Competitive), env_));

  // Stats there: its mods are listed, on, and leave the addons folder for the list.
  ASSERT_TRUE(apply_config_mode(in_b(ConfigMode::Stats), paths_, env_));
  using Listed = std::multiset<std::pair<std::string, bool>>;
  EXPECT_EQ(listed(), (Listed{{mod_bytes(1), true}, {own[0], true}, {own[1], true}, {own[2], true}}));
  EXPECT_EQ(mounted_in(b), std::multiset<std::string>{bridge()});
  // Competitive there mounts the pack and every mod; a switch there unmounts one.
  ASSERT_TRUE(apply_config_mode(in_b(ConfigMode::Competitive), paths_, env_));
  std::multiset<std::string> want = program_addons();
  want.insert({mod_bytes(1), own[0], own[1], own[2]});
  EXPECT_EQ(mounted_in(b), want);
  ASSERT_TRUE(update_mod_enabled(paths_, id_of(own[1]), false, in_b(ConfigMode::Stats), env_));
  want.erase(want.find(own[1]));
  EXPECT_EQ(mounted_in(b), want);
  EXPECT_EQ(folder_config_mode(paths_, in_b(ConfigMode::Stats), env_), ConfigMode::Competitive);

  // Back to the first install: its record and its game folder as they were.
  EXPECT_EQ(first_record(), a);
  EXPECT_EQ(mounted(), a_mounted);
  EXPECT_EQ(folder_config_mode(paths_, input(ConfigMode::Stats), env_), ConfigMode::Competitive);
  EXPECT_TRUE(stash_is_listed());
}

// A player who copied a mod under a second name has one mod: listed once, and off unmounts it.
TEST_F(ModsFolder, OneModUnderTwoNamesIsOneEntry) {
  write_file(addons() / "pak20_dir.vpk", mod_bytes(1));
  write_file(addons() / "pak21_dir.vpk", mod_bytes(1));
  write_file(addons() / "pak22_dir.vpk", mod_bytes(2));
  expect_state(ConfigMode::Competitive, {mod_bytes(1), mod_bytes(2)}, {}, apply(ConfigMode::Competitive));
  expect_state(ConfigMode::Competitive, {mod_bytes(2)}, {mod_bytes(1)}, toggle(id_of(mod_bytes(1)), false));
  expect_state(ConfigMode::Stats, {mod_bytes(2)}, {mod_bytes(1)}, apply(ConfigMode::Stats));
}

// A two-part addon of the player's (a directory file, its data parts 000 and 001) is one addon
// throughout: adopted with its parts, mounted with them renamed after its slot, moved down a slot
// with them when the mod before it is switched off, taken out whole by a switch, Stats and
// Default, put back whole; no part is left behind. A part deleted by hand under Competitive
// leaves the mode not in place until the next apply puts it back; a new version copied over it,
// parts and all or its directory file alone, is that mod's new version.
TEST_F(ModsFolder, ATwoPartAddonMovesWhole) {
  const std::string single = mod_bytes(1);
  const TwoPart skin = two_part(2);
  write_file(addons() / "pak40_dir.vpk", single);
  put(addons(), "pak41_dir.vpk", skin);
  const std::string both = skin.content();
  expect_state(ConfigMode::Competitive, {single, both}, {}, apply(ConfigMode::Competitive));
  EXPECT_EQ(addon_content(addons() / "pak08_dir.vpk"), both);
  EXPECT_EQ(stashed("custom_pak41_dir.vpk"), both);
  expect_state(ConfigMode::Competitive, {both}, {single}, toggle(id_of(single), false));
  EXPECT_EQ(addon_content(addons() / "pak07_dir.vpk"), both) << "moved down a slot with its parts";
  expect_state(ConfigMode::Competitive, {single, both}, {}, toggle(id_of(single), true));
  EXPECT_EQ(addon_content(addons() / "pak08_dir.vpk"), both);
  expect_state(ConfigMode::Competitive, {single}, {both}, toggle(id_of(both), false));
  expect_state(ConfigMode::Competitive, {single, both}, {}, toggle(id_of(both), true));
  for (ConfigMode mode : {ConfigMode::Default, ConfigMode::Competitive, ConfigMode::Stats, ConfigMode::Competitive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    expect_state(mode, {single, both}, {}, apply(mode));
  }
  const auto rows = scan_addon_vpks(deadlock(), read_addons_record(paths_).value()->folder(deadlock()), {});
  ASSERT_TRUE(rows);
  const auto row = std::find_if(rows->begin(), rows->end(), [](const ManagedMod& m) { return m.filename == "pak08_dir.vpk"; });
  ASSERT_NE(row, rows->end());
  EXPECT_EQ(row->size_bytes, both.size() - 2);
  EXPECT_TRUE(row->missing_parts.empty());

  fs::remove(addons() / "pak08_001.vpk");
  const auto check = [&] { return check_mode_in_place(read_addons_record(paths_).value()->folder(deadlock()), deadlock()); };
  EXPECT_FALSE(check().in_place);
  EXPECT_TRUE(check().why.starts_with("pak08_001.vpk of the Competitive preset is no longer in the addons folder"))
      << check().why;
  EXPECT_EQ(scan_addon_vpks(deadlock(), nullptr, {})->back().missing_parts, std::vector<std::string>{"pak08_001.vpk"});
  expect_state(ConfigMode::Competitive, {single, both}, {}, apply(ConfigMode::Competitive));
  EXPECT_TRUE(check().in_place) << check().why;

  // The author's update (the same entries, larger) copied over it: its new version, the earlier
  // one kept, switched off.
  const TwoPart v2 = two_part(2, 48);
  put(addons(), "pak08_dir.vpk", v2);
  expect_state(ConfigMode::Competitive, {single, v2.content()}, {both}, apply(ConfigMode::Competitive));
  // A version in one file copied over its directory file alone: the old parts go.
  const std::string v3 = test::addon_with({"models/mod2_0.vmdl_c", "models/mod2_1.vmdl_c"}, "in one file");
  write_file(addons() / "pak08_dir.vpk", v3);
  expect_state(ConfigMode::Competitive, {single, v3}, {both, v2.content()}, apply(ConfigMode::Competitive));
  EXPECT_TRUE(stash_is_listed());
}

// A two-part addon whose part 001 the player did not copy is not whole: listed with what there is
// of it, shown as not whole, never mounted, and the apply says so. Once the player puts the whole
// addon into the folder again, the listed copy is made whole from it and mounted.
TEST_F(ModsFolder, AnAddonWithAPartMissingIsNeverMounted) {
  const TwoPart skin = two_part(3);
  put(addons(), "pak42_dir.vpk", skin, {0});
  auto before = scan_addon_vpks(deadlock(), nullptr, {});
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 1u);
  EXPECT_EQ((*before)[0].missing_parts, std::vector<std::string>{"pak42_001.vpk"});

  auto applied = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_NE(applied->message.find("Mods not mounted: pak42_dir.vpk (not whole: pak42_001.vpk is missing)."),
            std::string::npos)
      << applied->message;
  EXPECT_EQ(mounted(), program_addons());
  using Listed = std::multiset<std::pair<std::string, bool>>;
  EXPECT_EQ(listed(), (Listed{{skin.dir + "+" + skin.zero, true}}));
  const auto row = std::find_if(applied->mods.begin(), applied->mods.end(),
                                [](const ManagedMod& m) { return m.filename == "custom_pak42_dir.vpk"; });
  ASSERT_NE(row, applied->mods.end());
  EXPECT_EQ(row->missing_parts, std::vector<std::string>{"pak42_001.vpk"});
  expect_state(ConfigMode::Stats, {skin.dir + "+" + skin.zero}, {}, apply(ConfigMode::Stats));

  put(addons(), "pak50_dir.vpk", skin);
  expect_state(ConfigMode::Competitive, {skin.content()}, {}, apply(ConfigMode::Competitive));
  expect_state(ConfigMode::Default, {skin.content()}, {}, apply(ConfigMode::Default));
  EXPECT_TRUE(stash_is_listed());
}

// A pack whose addon keeps its files in data parts: they are that addon's, placed and taken out
// with it, and the pack counts its archives, not their parts.
TEST_F(ModsFolder, APacksTwoPartAddonIsOneAddon) {
  const TwoPart packed = two_part(9);
  zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", packed.dir},
                               {"game/citadel/addons/pak02_000.vpk", packed.zero},
                               {"game/citadel/addons/pak02_001.vpk", packed.one},
                               {"game/citadel/addons/pak03_dir.vpk", "pack three"}});
  auto applied = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_TRUE(applied->message.starts_with("Applied Competitive (Trimcore-pack + 2 VPKs")) << applied->message;
  EXPECT_EQ(mounted(), (std::multiset<std::string>{packed.content(), "pack three", "hit sounds", bridge()}));
  const AddonsRecord record = read_addons_record(paths_).value().value();
  const GameFolderRecord* folder = record.folder(deadlock());
  ASSERT_TRUE(folder);
  ASSERT_TRUE(folder->addon("pak02_dir.vpk"));
  EXPECT_EQ(folder->addon("pak02_dir.vpk")->parts, (std::vector<std::string>{"pak02_000.vpk", "pak02_001.vpk"}));
  EXPECT_FALSE(folder->addon("pak02_000.vpk"));
  expect_state(ConfigMode::Default, {}, {}, apply(ConfigMode::Default));
}

// The two-part mod moved down a slot by a switch of the mod before it, killed at random moments:
// the next start finds the state before or after, the parts beside their directory file. And an
// apply that adopts a two-part addon stopped after its moves: the start puts the addon back whole
// and leaves no copy of it, nor of a part, in the stash.
TEST_F(ModsFolder, AKilledMoveOfATwoPartAddonIsPutBackWhole) {
  {
    const TwoPart dropped = two_part(6);
    put(addons(), "pak30_dir.vpk", dropped);
    const pid_t pid = ::fork();
    if (pid == 0) {
      auto run = ConfigApply::plan(ConfigMode::Stats, input(ConfigMode::Stats), paths_, {}, env_);
      if (!run || !run->journal() || !run->move()) ::_exit(3);
      ::_exit(0);  // no commit: as a run killed after its moves
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(start_up());
    EXPECT_EQ(mounted(), std::multiset<std::string>{dropped.content()});
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(fs::is_empty(paths_.stashed_vpks_dir));
    fs::remove_all(addons());
    fs::create_directories(addons());
  }

  const std::string single = mod_bytes(1) + std::string(size_t{256} << 10, 's');
  const TwoPart skin = two_part(5, size_t{512} << 10);
  write_file(addons() / "pak40_dir.vpk", single);
  put(addons(), "pak41_dir.vpk", skin);
  apply(ConfigMode::Competitive);
  const std::string id = id_of(single);
  const auto counts = kill_loop(
      12, std::chrono::seconds(6), [&] { (void)update_mod_enabled(paths_, id, false, input(ConfigMode::Competitive), env_); },
      [&] {
        if (whole(ConfigMode::Competitive, {single, skin.content()}, {})) return 0;
        if (whole(ConfigMode::Competitive, {skin.content()}, {single})) return 1;
        return 2;
      });
  EXPECT_EQ(counts.between, 0) << counts.runs << " kills: " << counts.before << " before, " << counts.after << " after";
}

// The list is the record's: a copy of it (mods_manifest.json) that does not read is set aside and
// written again, and nothing is lost. Where the record holds no list (lost, or written by an
// earlier release), the damaged copy is set aside and the list rebuilt from the stash, each mod
// switched as the game folder shows it, and the player is told once.
TEST_F(ModsFolder, ADamagedModsListLosesNoModAndNoSwitch) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& list)> damage;
    ConfigMode mode;     // the game folder's
    bool record_copy;    // the record still holds the list
    const char* reason;  // in the notice
  } cases[] = {
      {"cut short", [](const std::string& l) { return l.substr(0, l.size() / 2); }, ConfigMode::Stats, true, "EOF"},
      {"wrong type", [](const std::string&) { return std::string(R"({"mods": 5})"); }, ConfigMode::Stats, true,
       "no \"mods\" list"},
      {"deep nesting", [](const std::string&) { return std::string(300, '[') + std::string(300, ']'); },
       ConfigMode::Stats, true, "recursion limit"},
      {"30 MB", [](const std::string&) { return std::string(size_t{30} << 20, ' '); }, ConfigMode::Stats, true,
       "larger than 8 MiB"},
      {"no list in the record", [](const std::string& l) { return l.substr(0, 10); }, ConfigMode::Competitive, false,
       "EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.data_dir);
    fs::remove_all(addons());
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(addons() / "pak20_dir.vpk", mod_bytes(1));
    write_file(addons() / "pak21_dir.vpk", mod_bytes(2));
    write_file(root() / "picked/three.vpk", mod_bytes(3));
    apply(ConfigMode::Competitive);
    import(root() / "picked/three.vpk");
    toggle(id_of(mod_bytes(2)), false);
    apply(c.mode);
    if (!c.record_copy) {
      AddonsRecord record = read_addons_record(paths_).value().value();
      record.mods.reset();
      ASSERT_TRUE(save_addons_record(paths_, record));
    }
    const std::string damaged = c.damage(read_file(paths_.mods_manifest_path));
    write_file(paths_.mods_manifest_path, damaged);

    auto opened = open_addons_record(paths_, input(c.mode), env_);
    ASSERT_TRUE(opened) << opened.error();
    using Listed = std::multiset<std::pair<std::string, bool>>;
    EXPECT_EQ(listed(), (Listed{{mod_bytes(1), true}, {mod_bytes(2), false}, {mod_bytes(3), true}}));
    EXPECT_TRUE(stash_is_listed());
    if (c.record_copy) {
      EXPECT_TRUE(opened->notice.empty()) << opened->notice;
    } else {
      EXPECT_TRUE(opened->notice.starts_with("The mods list (mods_manifest.json) could not be read: "))
          << opened->notice;
      EXPECT_NE(opened->notice.find(c.reason), std::string::npos) << opened->notice;
      EXPECT_NE(opened->notice.find("It was set aside as mods_manifest.json.invalid-"), std::string::npos);
      EXPECT_NE(opened->notice.find("pak21_dir.vpk off"), std::string::npos) << opened->notice;
      EXPECT_NE(opened->notice.find("three.vpk on"), std::string::npos) << opened->notice;
    }
    // A copy of the record's list is not read while the record holds it: the next save writes it
    // whole again. A list that was the only one is kept aside.
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(paths_.data_dir))
      if (e.path().filename().string().starts_with("mods_manifest.json.invalid-")) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), c.record_copy ? 0u : 1u);
    for (const fs::path& kept : aside) EXPECT_EQ(read_file(kept), damaged);
    EXPECT_TRUE(open_addons_record(paths_, input(c.mode), env_)->notice.empty()) << "told once";
    expect_state(c.mode, {mod_bytes(1), mod_bytes(3)}, {mod_bytes(2)}, apply(c.mode));
  }
  // A list that is gone altogether comes back from the record.
  fs::remove(paths_.mods_manifest_path);
  ASSERT_TRUE(open_addons_record(paths_, input(ConfigMode::Stats), env_));
  EXPECT_EQ(listed(), (std::multiset<std::pair<std::string, bool>>{{mod_bytes(1), true}, {mod_bytes(2), false},
                                                                  {mod_bytes(3), true}}));
}

// Default after Competitive with what the program kept lost: the player's own autoexec.cfg comes
// back from what is left (the kept file, else the install's first replaced version), never a
// backup holding the pack's bytes (as an earlier release could leave one); with no file of the
// player's known, the pack's goes.
TEST_F(ModsFolder, DefaultNeverRestoresThePacksAutoexecAsThePlayers) {
  struct Case {
    const char* name;
    std::optional<std::string> own;  // the player's file before the first apply
    std::function<void(const ModManagerPaths&, const fs::path& install)> damage;
  } cases[] = {
      {"record lost", "bind x jump", [](const ModManagerPaths& p, const fs::path&) { fs::remove(p.addons_record_path); }},
      {"record and kept files lost", "bind x jump",
       [](const ModManagerPaths& p, const fs::path& install) {
         fs::remove(p.addons_record_path);
         fs::remove(install / "player_files.json");
       }},
      {"an earlier release's backup of the pack's bytes", std::nullopt,
       [](const ModManagerPaths& p, const fs::path& install) {
         fs::remove(p.addons_record_path);
         fs::remove(install / "player_files.json");
         write_file(p.backups_dir / "autoexec.cfg.orig", "pack autoexec");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.data_dir);
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    fs::remove(game() / "cfg/autoexec.cfg");
    if (c.own) write_file(game() / "cfg/autoexec.cfg", *c.own);
    apply(ConfigMode::Competitive);
    ASSERT_EQ(read_file(game() / "cfg/autoexec.cfg"), "pack autoexec");
    c.damage(paths_, install_backups_dir(paths_, deadlock()));
    apply(ConfigMode::Default);
    if (c.own) {
      EXPECT_EQ(read_file(game() / "cfg/autoexec.cfg"), *c.own);
    } else {
      EXPECT_FALSE(fs::exists(game() / "cfg/autoexec.cfg"));
    }
  }
}

// Fails the atomic writes whose temporary file names `file` (the journal's own save too when
// `journal`); the others go through.
struct FailingWrites {
  FailingWrites(std::string file, bool journal) {
    set_atomic_write_hook_for_tests([file = std::move(file), journal](const fs::path& temp) -> Status {
      if (temp.filename().string().find(file) == std::string::npos) return {};
      if (!journal && read_file(temp).find("\"pending\": {") != std::string::npos) return {};
      return fail("No space left on device");
    });
  }
  ~FailingWrites() { set_atomic_write_hook_for_tests(nullptr); }
};

// An import that fails at any step, on a full disk, leaves no stash copy the list does not name,
// the list and the game folder as they were: at once, or (when the disk stays full while it is
// put back) after the next start.
TEST_F(ModsFolder, AFailedImportLeavesNoCopy) {
  struct Case {
    const char* name;
    ConfigMode mode;
    const char* failing;
    bool journal;
  } cases[] = {
      {"its copy", ConfigMode::Stats, "user_new.vpk", false},
      {"its journal", ConfigMode::Stats, "addons_record.json", true},
      {"the record", ConfigMode::Stats, "addons_record.json", false},
      {"its copy under Competitive", ConfigMode::Competitive, "user_new.vpk", false},
      {"the record under Competitive", ConfigMode::Competitive, "addons_record.json", false},
  };
  write_file(addons() / "pak20_dir.vpk", mod_bytes(1));
  write_file(root() / "picked/new.vpk", mod_bytes(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apply(c.mode);
    const auto list_before = listed();
    const auto mounted_before = mounted();
    {
      FailingWrites full(c.failing, c.journal);
      auto r = import_vpk(paths_, root() / "picked/new.vpk", input(c.mode), env_);
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find("No space left on device"), std::string::npos) << r.error();
    }
    (void)start_up();
    EXPECT_TRUE(stash_is_listed());
    EXPECT_EQ(listed(), list_before);
    EXPECT_EQ(mounted(), mounted_before);
    EXPECT_EQ(recorded_mode(deadlock()), c.mode) << "no journal left";
  }
}

// An import killed at any moment: after the start-up step the stash holds no copy the list does
// not name, and the import is there whole or not at all.
TEST_F(ModsFolder, AKilledImportLeavesNoCopy) {
  for (ConfigMode mode : {ConfigMode::Stats, ConfigMode::Competitive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Bytes of their own for each mode: the last kill of the first loop may have left its import.
    const fs::path picked = root() / fmt::format("picked/new{}.vpk", static_cast<int>(mode));
    write_file(picked, mod_bytes(2 + static_cast<int>(mode)) + std::string(size_t{4} << 20, 'n'));
    apply(mode);
    const auto before = listed();
    const auto counts = kill_loop(
        10, std::chrono::seconds(6), [&] { (void)import_vpk(paths_, picked, input(mode), env_); },
        [&] {
          if (!stash_is_listed()) return 2;
          const auto now = listed();
          if (now == before) return 0;
          auto with = before;
          with.emplace(read_file(picked), true);
          return now == with ? 1 : 2;
        });
    EXPECT_EQ(counts.between, 0) << counts.runs << " kills: " << counts.before << " before, " << counts.after << " after";
  }
}

// An apply killed after its moves whose putting back fails (an addon's name is taken by a
// folder): the journal and its staging folder stay, the start-up sweep leaves them, the notice
// names the file; once the way is free the next start puts the apply back whole. A record that
// does not read keeps the sweep off the Deadlock folder too.
TEST_F(ModsFolder, ARecoveryStepThatFailsKeepsTheJournal) {
  write_file(addons() / "pak30_dir.vpk", mod_bytes(1));
  apply(ConfigMode::Stats);
  write_file(addons() / "pak31_dir.vpk", mod_bytes(2));
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto run = ConfigApply::plan(ConfigMode::Default, input(ConfigMode::Default), paths_, {}, env_);
    if (!run || !run->journal() || !run->move()) ::_exit(3);
    ::_exit(0);  // killed before the commit: the staging folder and the journal stay
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto journal = read_addons_record(paths_).value()->pending;
  ASSERT_TRUE(journal);
  const fs::path staging(journal->staging);
  ASSERT_TRUE(fs::is_directory(staging));
  fs::create_directories(addons() / "pak01_dir.vpk" / "in the way");  // where the bridge goes back

  const StartupRecovery failed = recover_and_sweep(paths_, paths_.data_dir, deadlock(), {}, env_);
  EXPECT_FALSE(failed.put_back);
  EXPECT_FALSE(failed.game_swept);
  EXPECT_TRUE(failed.notice.starts_with("A config change that was cut off could not be put back whole: ")) << failed.notice;
  EXPECT_NE(failed.notice.find((addons() / "pak01_dir.vpk").string()), std::string::npos) << failed.notice;
  EXPECT_TRUE(fs::is_directory(staging)) << "not swept";
  EXPECT_EQ(read_addons_record(paths_).value()->pending, journal) << "the journal stays";
  EXPECT_FALSE(update_mod_enabled(paths_, id_of(mod_bytes(1)), false, input(ConfigMode::Stats), env_))
      << "no new change over it";

  // A record that does not read: the Deadlock folder's temporaries stay as well.
  const std::string record = read_file(paths_.addons_record_path);
  write_file(paths_.addons_record_path, record.substr(0, 40));
  const StartupRecovery unreadable = recover_and_sweep(paths_, paths_.data_dir, deadlock(), {}, env_);
  EXPECT_FALSE(unreadable.game_swept);
  EXPECT_TRUE(fs::is_directory(staging));
  EXPECT_NE(unreadable.notice.find("could not be read"), std::string::npos) << unreadable.notice;
  write_file(paths_.addons_record_path, record);

  fs::remove_all(addons() / "pak01_dir.vpk");
  const StartupRecovery mended = recover_and_sweep(paths_, paths_.data_dir, deadlock(), {}, env_);
  EXPECT_TRUE(mended.put_back);
  EXPECT_TRUE(mended.notice.empty()) << mended.notice;
  EXPECT_FALSE(fs::exists(staging));
  // As before the cut-off Default: Stats, the new addon back in place and not listed yet.
  EXPECT_EQ(recorded_mode(deadlock()), ConfigMode::Stats);
  EXPECT_EQ(mounted(), (std::multiset<std::string>{bridge(), mod_bytes(2)}));
  EXPECT_EQ(listed(), (std::multiset<std::pair<std::string, bool>>{{mod_bytes(1), true}}));
  EXPECT_TRUE(stash_is_listed());
}

// The record the previous release wrote (version 1, one folder at the top level) is that
// folder's record: its mode and its addons stand, nothing is adopted again.
TEST_F(ModsFolder, APreviousReleasesRecordReadsAsItsFoldersRecord) {
  write_file(addons() / "pak30_dir.vpk", mod_bytes(1));
  apply(ConfigMode::Competitive);
  const AddonsRecord now = read_addons_record(paths_).value().value();
  const GameFolderRecord& folder = *now.folder(deadlock());
  std::string addons_json;
  for (const RecordedAddon& a : folder.addons)
    addons_json += fmt::format(R"({}{{"file": "{}", "owner": "{}", "label": "{}", "md5": "{}", "size": {}}})",
                               addons_json.empty() ? "" : ", ", a.file, a.owner, a.label, a.md5, a.size);
  write_file(paths_.addons_record_path,
             fmt::format(R"({{"version": 1, "mode": "Competitive", "root": "{}", "addons": [{}], "pack_files": []}})",
                         deadlock().string(), addons_json));
  const auto stash_before = listed();
  EXPECT_EQ(folder_config_mode(paths_, input(ConfigMode::Stats), env_), ConfigMode::Competitive);
  const AddonsRecord migrated = read_addons_record(paths_).value().value();
  const GameFolderRecord* read = migrated.folder(deadlock());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->addons.size(), folder.addons.size());
  expect_state(ConfigMode::Competitive, {mod_bytes(1)}, {}, toggle(id_of(mod_bytes(1)), true, ConfigMode::Stats));
  EXPECT_EQ(listed(), stash_before);
}

// ---- the model ----

// Random sequences over three installs of three real game versions: applies of every mode, the
// folder setting moved between installs, mod switches (an earlier version's among them), imports
// (of new mods, of mods listed already, of a listed mod's new version), addons dropped in by the
// player under fresh names and under names reused (every author's pak01_dir.vpk, the slots the
// program gives mods, an imported mod's name, which the game never loads), some the game cannot
// read, some links to the player's library, a mod's update copied in under any of those names,
// earlier versions deleted, game updates and Steam verifies of gameinfo.gi, the player's own
// gameinfo.gi lines and new video.txt and autoexec.cfg, a pack changed, the list's copy damaged,
// the record lost (an install in Competitive is read back in it), and applies or switches killed at
// random moments (the next start then finds the state before or after, never one between). After
// each step the mods list and the stash agree with the model: no mod lost, none doubled, at most
// one version of a mod switched on, nothing of the program's listed; the record and its copy of
// the list agree, no library file changed and what the game never loads stays where it was put;
// after each apply the install's game folder is exactly as the mode asks (no unreadable addon
// mounted, never two versions of one mod) and no other install changed; after an update or a
// verify the window's check says a mode with addons is no longer in place.
class ModsModel : public ModsFolder {
 protected:
  static constexpr int kVersions[] = {5576, 5747, 6395};
  static constexpr const char* kCfg[] = {"video.txt", "autoexec.cfg"};

  struct Install {
    fs::path dir;
    size_t version = 0;  // into kVersions
    std::vector<std::string> players_lines;
    std::optional<ConfigMode> mode;
    std::map<std::string, std::optional<std::string>> player_cfg;  // the player's latest
    std::map<std::string, int> pack_cfg;  // the pack (1, 2) whose file stands; absent: the player's
    std::vector<std::string> dropped;     // the player's addons there, not listed yet
    // A mod's new version (its author's update: the same entries, other bytes) copied in under
    // some name (name, new bytes), taken at the next apply as that mod's new version.
    std::vector<std::pair<std::string, std::string>> renewals;
    // Mods of their own dropped in under a name the game never loads (an imported mod's): left
    // there, never listed (name -> bytes).
    std::map<std::string, std::string> never_loaded;
    // Files that share some of a listed mod's entries (a rework, an add-on): listed at the next
    // apply, waiting out of the game for the player's choice (bytes -> the mod they overlap).
    std::map<std::string, int> waits;
    // Of `renewals`, the reworks written over the mod's own slot file: plain new versions only
    // while the record remembers the program placed that file (a record lost makes them wait).
    std::set<std::string> over_slot;
    bool gone = false;    // the install's folder is not there (moved away)
    bool opened = false;  // the program has looked at it (its folder is in the record)
  };
  struct Model {
    std::vector<Install> installs;
    size_t current = 0;
    std::map<std::string, bool> mods;  // bytes -> switch
    int pack = 1;
    std::map<std::string, TwoPart> two_parts;  // the two-part addons made, by content
    std::set<std::string> unreadable;          // bytes the game cannot read: never mounted
    std::map<std::string, std::string> names;  // bytes -> the name a dropped mod came in by
    std::map<fs::path, std::string> library;   // the player's files linked into an addons folder
    // Each mod's versions: bytes -> the mod (its number), the mod -> its newest version's bytes and
    // the last version made. Versions of one mod hold the same entry paths, two mods none in common.
    std::map<std::string, int> lineage;
    std::map<int, std::string> newest;
    std::map<int, int> version_made;
    // The entry paths of the mods of many entries (and their versions), by bytes: their updates
    // keep most of them, their reworks and add-ons some.
    std::map<std::string, std::vector<std::string>> paths_of;
    std::map<std::string, int> waiting;   // listed files waiting for a choice -> the mod they overlap
    std::set<std::string> trashed;        // the copies Delete moved to the trash (directory files' bytes)
    std::set<size_t> switches_unread;     // installs gone when the list was rebuilt with no folder to show switches
    std::multiset<std::string> mounted_before;  // what the current install mounted when the step began
  };
  struct Counts {
    int sequences = 0, steps = 0, applies = 0, switches = 0, imports = 0, drops = 0, two_part_drops = 0, moves = 0,
        updates = 0, verifies = 0, player_edits = 0, pack_changes = 0, kills = 0, kills_before = 0, kills_after = 0,
        unreadable_drops = 0, link_drops = 0, new_versions = 0, damaged_lists = 0, lost_records = 0,
        reused_names = 0, version_imports = 0, deletes = 0, unloaded_drops = 0, big_drops = 0, big_updates = 0,
        reworks = 0, addons = 0, over_slot = 0, choices_new = 0, choices_both = 0, refused_switches = 0, gone = 0,
        back = 0, damaged_records = 0, lists_lost = 0, killed_choices = 0, killed_deletes = 0;
  };

  // A mod of its own, number `n`, listed (or about to be) with these bytes.
  static void new_mod(Model& m, int n, const std::string& bytes) {
    m.lineage[bytes] = n;
    m.newest[n] = bytes;
  }
  // `bytes`, a new version of mod `n`, takes its place: the mod's switch (on when a version is), its
  // other versions kept off.
  static void take_place(Model& m, int n, const std::string& bytes) {
    bool on = false;
    for (auto& [b, switched] : m.mods)
      if (m.lineage.count(b) && m.lineage.at(b) == n) {
        on = on || switched;
        switched = false;
      }
    m.mods[bytes] = on;
    new_mod(m, n, bytes);
  }
  // A switch: on, the mod's other versions go off.
  static void switched(Model& m, const std::string& bytes, bool on) {
    m.mods[bytes] = on;
    if (!on || !m.lineage.count(bytes)) return;
    for (auto& [b, other] : m.mods)
      if (b != bytes && m.lineage.count(b) && m.lineage.at(b) == m.lineage.at(bytes)) other = false;
  }
  // Whether a new version of mod `n`, or a file that overlaps it, is on its way already (copied
  // into an addons folder), or waits listed.
  static bool renewing(const Model& m, int n) {
    for (const Install& i : m.installs) {
      for (const auto& [name, b] : i.renewals)
        if (m.lineage.at(b) == n) return true;
      for (const auto& [b, of] : i.waits)
        if (of == n) return true;
    }
    for (const auto& [b, of] : m.waiting)
      if (of == n) return true;
    return false;
  }
  // The record lost or damaged, then a start: an install in Competitive is read back in it, the
  // others' modes are forgotten; a rework written over its mod's slot file is no longer known as
  // written over it, so it waits for a choice like any other.
  static void lose_record(Model& m) {
    for (Install& i : m.installs) {
      if (i.mode != ConfigMode::Competitive) i.mode.reset();
      for (const std::string& b : i.over_slot) {
        std::erase_if(i.renewals, [&](const auto& r) { return r.second == b; });
        i.waits[b] = m.lineage.at(b);
        m.lineage.erase(b);
      }
      i.over_slot.clear();
    }
    m.switches_unread.clear();
  }
  // The record and the list lost together, then a start: every listed mod back, switched as the
  // installs in Competitive that are there mount it, or, where none is, on but a mod's earlier
  // versions; one version of a mod on at most (the newest where several were); a file that waited
  // still waits. The installs gone then switch the mods as they mount them once they are back.
  void list_lost(Model& m) {
    lose_record(m);
    // The versions the record noted as replaced.
    std::set<std::string> replaced;
    for (const auto& [b, on] : m.mods)
      if (m.lineage.count(b) && m.newest.at(m.lineage.at(b)) != b) replaced.insert(b);
    for (auto& [b, on] : m.mods)
      if (m.lineage.count(b) && m.newest.at(m.lineage.at(b)) != b) (void)relink(m, b);
    std::set<std::string> mounted;
    bool shown = false;
    for (const Install& i : m.installs)
      if (!i.gone && i.mode == ConfigMode::Competitive) {
        shown = true;
        for (const std::string& b : mounted_in(i.dir)) mounted.insert(b);
      }
    for (auto& [b, on] : m.mods) on = !m.waiting.count(b) && (shown ? mounted.count(b) > 0 : !replaced.count(b));
    for (const auto& [n, newest] : m.newest) {
      int versions_on = 0;
      for (const auto& [b, on] : m.mods) versions_on += on && m.lineage.count(b) && m.lineage.at(b) == n ? 1 : 0;
      if (versions_on > 1) switched(m, newest, true);
    }
    if (!shown)
      for (size_t k = 0; k < m.installs.size(); ++k)
        if (m.installs[k].gone && (m.installs[k].opened || k == m.current)) m.switches_unread.insert(k);
  }
  // An earlier version of a mod of many entries as the stash alone tells it (its newer versions'
  // links lost): it belongs to the mod whose newest version it shares the most entries with (a mod
  // whose chosen versions drifted far from it may share none: then it is a mod of its own).
  // True when it belongs to one.
  static bool relink(Model& m, const std::string& b) {
    if (!m.paths_of.count(b)) return true;
    const std::vector<std::string>& mine = m.paths_of.at(b);
    double best = 0;
    std::optional<int> to;
    for (const auto& [c, c_on] : m.mods) {
      const auto k = m.lineage.find(c);
      if (c == b || k == m.lineage.end() || m.newest.at(k->second) != c || !m.paths_of.count(c)) continue;
      const std::vector<std::string>& theirs = m.paths_of.at(c);
      size_t shared = 0;
      for (const std::string& p : mine) shared += std::find(theirs.begin(), theirs.end(), p) != theirs.end();
      const double alike = static_cast<double>(shared) / static_cast<double>(std::max(mine.size(), theirs.size()));
      if (shared == 0 || alike <= best) continue;
      best = alike;
      to = k->second;
    }
    if (to) {
      m.lineage[b] = *to;
      return true;
    }
    m.lineage[b] = 1000 + static_cast<int>(m.newest.size());
    m.newest[m.lineage[b]] = b;
    return false;
  }
  // An install back, then a start: where the list was rebuilt without it, it switches the mods as
  // it mounts them (when it is in Competitive).
  void back_again(Model& m, size_t k) {
    if (!m.switches_unread.count(k)) return;
    bool shown = false;
    std::set<std::string> mounted;
    bool still_gone = false;
    for (size_t i : m.switches_unread) {
      if (m.installs[i].gone) still_gone = true;
      else if (m.installs[i].mode == ConfigMode::Competitive) {
        shown = true;
        for (const std::string& b : mounted_in(m.installs[i].dir)) mounted.insert(b);
      }
    }
    if (shown)
      for (auto& [b, on] : m.mods)
        if (!m.waiting.count(b)) on = mounted.count(b) > 0;
    if (shown || !still_gone) m.switches_unread.clear();
  }
  // Whether mod `n` is one of many entries (its versions made from its paths).
  static bool big(const Model& m, int n) { return m.paths_of.count(m.newest.at(n)) > 0; }
  // A mod of many entries: `paths`, each holding `tag` (a real VPK v2 of the program's own writer).
  static std::string big_vpk(Model& m, const std::vector<std::string>& paths, const std::string& tag) {
    const std::string b = test::real_vpk(paths, tag);
    m.paths_of[b] = paths;
    return b;
  }

  fs::path trash() const { return root() / "home/.local/share/Trash"; }
  fs::path pack_path(int n) const { return root() / fmt::format("packs/pack{}.zip", n); }
  ConfigModeInput in(const Model& m, ConfigMode mode) const {
    return ConfigModeInput{m.installs[m.current].dir.string(), pack_path(m.pack).string(), std::nullopt, mode};
  }
  static std::string pack_bytes(int pack, const std::string& what) { return fmt::format("p{} {}", pack, what); }
  std::multiset<std::string> pack_addons(int pack) const {
    if (pack == 1) return {pack_bytes(1, "two"), pack_bytes(1, "three"), pack_bytes(1, "four")};
    return {pack_bytes(2, "two"), pack_bytes(2, "three")};
  }

  Model fresh_model() {
    fs::remove_all(root());
    write_file(root() / "home/Downloads/Trimcore/game/citadel/optional-addons/pak10_dir.vpk", "hit sounds");
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    for (int p : {1, 2}) {
      std::vector<zip_test::Entry> entries;
      const char* names[] = {"two", "three", "four"};
      for (int i = 0; i < (p == 1 ? 3 : 2); ++i)
        entries.push_back({fmt::format("game/citadel/addons/pak{:02}_dir.vpk", i + 2), pack_bytes(p, names[i])});
      entries.push_back({"game/citadel/cfg/video.txt", pack_bytes(p, "video")});
      entries.push_back({"game/citadel/cfg/autoexec.cfg", pack_bytes(p, "autoexec")});
      entries.push_back({"game/citadel/gameinfo.gi", test::pack_gameinfo(std::to_string(p))});
      zip_test::write_zip(pack_path(p), entries);
    }
    Model m;
    const fs::path dirs[] = {root() / "Deadlock", root() / "Library B/Deadlock", root() / "Library C/Deadlock"};
    for (size_t i = 0; i < 3; ++i) {
      Install x;
      x.dir = dirs[i];
      x.version = i;
      const fs::path game = x.dir / "game/citadel";
      write_file(game / "gameinfo.gi", test::real_gameinfo(kVersions[i]));
      fs::create_directories(game / "addons");
      x.player_cfg["video.txt"] = fmt::format("video of {}", i);
      write_file(game / "cfg/video.txt", *x.player_cfg["video.txt"]);
      x.player_cfg["autoexec.cfg"] = std::nullopt;
      if (i != 1) {
        x.player_cfg["autoexec.cfg"] = fmt::format("exec of {}", i);
        write_file(game / "cfg/autoexec.cfg", *x.player_cfg["autoexec.cfg"]);
      }
      m.installs.push_back(std::move(x));
    }
    // The first start: the working folders and the record of the folder set.
    EXPECT_TRUE(create_working_dirs(paths_));
    EXPECT_TRUE(open_addons_record(paths_, in(m, ConfigMode::Stats), env_));
    return m;
  }

  // Every file below the install's game/citadel with its bytes.
  static std::map<std::string, std::string> files_of(const fs::path& dir) {
    std::map<std::string, std::string> out;
    const fs::path game = dir / "game/citadel";
    if (!fs::exists(game)) return out;  // an install gone
    for (const auto& e : fs::recursive_directory_iterator(game))
      if (e.is_regular_file()) out[fs::relative(e.path(), game).generic_string()] = read_file(e.path());
    return out;
  }
  std::multiset<std::pair<std::string, bool>> model_list(const Model& m) const {
    return {m.mods.begin(), m.mods.end()};
  }

  // What an apply of `mode` in the current install does to the model.
  // A mod command's Competitive (`mods_command`) leaves the player's own cfg files as they stand.
  void applied(Model& m, ConfigMode mode, bool mods_command = false) {
    Install& x = m.installs[m.current];
    if (!x.dropped.empty() || !x.renewals.empty() || !x.waits.empty()) m.switches_unread.clear();  // the list changed
    for (const std::string& b : x.dropped) m.mods.emplace(b, true);
    x.dropped.clear();
    // A version deleted from the list that this install still mounted (placed before, never
    // applied here since) is the last copy there: listed again, an earlier version switched off of
    // the mod it shares entries with, else a mod of its own, switched on.
    for (const std::string& b : m.mounted_before)
      if (!m.mods.count(b) && m.lineage.count(b)) {
        m.mods[b] = !relink(m, b);
        m.switches_unread.clear();
      }
    for (const auto& [name, now] : x.renewals) take_place(m, m.lineage.at(now), now);
    x.renewals.clear();
    x.over_slot.clear();
    for (const auto& [b, of] : x.waits) {
      m.mods[b] = false;
      m.waiting[b] = of;
    }
    x.waits.clear();
    x.mode = mode;
    for (const char* f : kCfg) {
      const bool players_stands = !x.pack_cfg.count(f) && x.player_cfg.at(f);
      if (mode == ConfigMode::Competitive && !(mods_command && players_stands)) x.pack_cfg[f] = m.pack;
      if (mode == ConfigMode::Default) x.pack_cfg.erase(f);
    }
  }

  // Where two texts part: the first line that differs, with its number, in each.
  static std::string first_difference(const std::string& got, const std::string& want) {
    size_t line = 1, at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) line += got[at++] == '\n';
    const auto line_at = [&](const std::string& s) {
      const size_t start = s.rfind('\n', at == 0 ? 0 : at - 1);
      const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
      return s.substr(from, s.find('\n', at) - from);
    };
    return fmt::format("line {}: got \"{}\", want \"{}\"", line, line_at(got), line_at(want));
  }

  // The current install's folder as `m` says its last apply left it.
  void expect_install(const Model& m, const char* what) {
    SCOPED_TRACE(what);
    const Install& x = m.installs[m.current];
    ASSERT_TRUE(x.mode);
    std::string base = test::real_gameinfo(kVersions[x.version]);
    for (const std::string& line : x.players_lines) base = test::add_players_line(base, line);
    const std::string gameinfo = *x.mode == ConfigMode::Default ? base
                                 : *x.mode == ConfigMode::Stats
                                     ? test::with_addons_line(base)
                                     : test::with_addons_line(test::with_pack_settings(base, std::to_string(m.pack)));
    const std::string got = read_file(x.dir / "game/citadel/gameinfo.gi");
    EXPECT_TRUE(got == gameinfo) << "gameinfo.gi at " << first_difference(got, gameinfo);
    for (const char* f : kCfg) {
      const fs::path file = x.dir / "game/citadel/cfg" / f;
      const auto pack = x.pack_cfg.find(f);
      const std::optional<std::string> want = pack != x.pack_cfg.end()
                                                  ? std::optional(pack_bytes(pack->second, fs::path(f).stem().string() ==
                                                                                                   "video"
                                                                                               ? "video"
                                                                                               : "autoexec"))
                                                  : x.player_cfg.at(f);
      EXPECT_EQ(fs::exists(file) ? std::optional(read_file(file)) : std::nullopt, want) << f;
    }
    std::multiset<std::string> want_mounted(x.dropped.begin(), x.dropped.end());
    for (const auto& r : x.renewals) want_mounted.insert(r.second);
    for (const auto& [b, of] : x.waits) want_mounted.insert(b);
    if (*x.mode == ConfigMode::Stats) want_mounted.insert(bridge());
    if (*x.mode == ConfigMode::Competitive) {
      const auto addons = pack_addons(m.pack);
      want_mounted.insert(addons.begin(), addons.end());
      want_mounted.insert({"hit sounds", bridge()});
      for (const auto& [bytes, on] : m.mods)
        if (on && !m.unreadable.count(bytes)) want_mounted.insert(bytes);
    }
    EXPECT_EQ(mounted_in(x.dir), want_mounted) << "mounted:" << described(m, mounted_in(x.dir))
                                               << "\nwanted: " << described(m, want_mounted);
    EXPECT_EQ(recorded_mode(x.dir), x.mode);
    // Never two versions of one mod in the game.
    std::map<int, int> versions_in_game;
    for (const std::string& b : mounted_in(x.dir))
      if (m.lineage.count(b)) ++versions_in_game[m.lineage.at(b)];
    for (const auto& [n, count] : versions_in_game) EXPECT_LE(count, 1) << "versions of mod " << n << " mounted";
  }

  // Mounted or listed bytes by the mod they are ("#12", "#12(earlier)", "waits", "other").
  static std::string described(const Model& m, const std::multiset<std::string>& all) {
    std::string out;
    for (const std::string& b : all) {
      const auto n = m.lineage.find(b);
      if (n != m.lineage.end())
        out += fmt::format(" #{}{}", n->second, m.newest.at(n->second) == b ? "" : "(earlier)");
      else
        out += m.waiting.count(b) ? " waits" : b.size() < 40 ? " '" + b + "'" : " other";
    }
    return out;
  }

  // What holds after every step.
  void expect_always(const Model& m) {
    for (const auto& [file, bytes] : m.library) EXPECT_EQ(read_file(file), bytes) << "the player's library file " << file;
    if (auto rec = read_addons_record(paths_); rec && *rec && (*rec)->mods) {
      EXPECT_EQ(*(*rec)->mods, load_mods_manifest(paths_.mods_manifest_path).mods) << "the record and its copy";
    }
    EXPECT_TRUE(stash_is_listed());
    // No mod lost, none doubled: each listed once with its switch, one version of each on at most.
    const auto named = [&](const std::multiset<std::pair<std::string, bool>>& list) {
      std::string out;
      for (const auto& [b, on] : list) out += described(m, {b}) + (on ? "+" : "-");
      return out;
    };
    EXPECT_EQ(listed(), model_list(m)) << "listed:" << named(listed()) << "\nmodel: " << named(model_list(m));
    std::map<int, int> versions_on;
    for (const auto& [b, on] : listed())
      if (on && m.lineage.count(b)) ++versions_on[m.lineage.at(b)];
    for (const auto& [n, count] : versions_on) EXPECT_LE(count, 1) << "versions of mod " << n << " switched on";
    // What the game never loads stays where the player put it (while its install is there).
    for (const Install& i : m.installs)
      for (const auto& [name, b] : i.never_loaded)
        if (!i.gone) {
          EXPECT_EQ(read_file(addons_dir_of(i.dir) / name), b) << name;
        }
    // The files that wait for a choice are the list's, switched off; no mod's last copy is lost:
    // what Delete took is in the trash.
    std::set<std::string> waiting;
    for (const ManagedMod& mod : load_mods_manifest(paths_.mods_manifest_path).mods)
      if (mod.overlap) waiting.insert(stashed(mod.filename));
    std::set<std::string> want_waiting;
    for (const auto& [b, of] : m.waiting) want_waiting.insert(b);
    EXPECT_EQ(waiting, want_waiting);
    // Each earlier version names the mod's newest as the one that took its place.
    const auto mods = load_mods_manifest(paths_.mods_manifest_path).mods;
    for (const ManagedMod& mod : mods) {
      const std::string b = stashed(mod.filename);
      const auto n = m.lineage.find(b);
      if (n == m.lineage.end()) continue;
      const bool earlier = m.newest.at(n->second) != b;
      std::string by;
      for (const ManagedMod& newer : mods)
        if (newer.filename == mod.replaced_by) by = stashed(newer.filename);
      if (earlier) EXPECT_EQ(described(m, {by}), described(m, {m.newest.at(n->second)})) << described(m, {b}) << " replaced by " << mod.filename;
      else EXPECT_TRUE(mod.replaced_by.empty()) << described(m, {b}) << " is the newest, replaced by" << described(m, {by});
    }
    std::set<std::string> in_trash;
    if (fs::exists(trash() / "files"))
      for (const auto& e : fs::directory_iterator(trash() / "files")) in_trash.insert(read_file(e.path()));
    for (const std::string& b : m.trashed) EXPECT_TRUE(in_trash.count(b)) << "a deleted copy in the trash";
    auto record = read_addons_record(paths_);
    if (m.installs[m.current].gone && !(record && *record)) return;  // lost while its folder is away: made once it is back
    ASSERT_TRUE(record && *record);
    EXPECT_FALSE((*record)->pending);
  }

  // One random sequence, stopped at its first failed check (its seed is in the trace).
  void run_sequence(uint32_t seed, int steps, Counts& counts) {
    SCOPED_TRACE(fmt::format("seed {} (VV_MODEL_SEED={} reruns it)", seed, seed));
    std::mt19937 random(seed);
    const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    Model m = fresh_model();
    int made = 0;  // bytes made so far
    double apply_us = 20000;  // the last whole apply's length
    ++counts.sequences;
    for (int step = 0; step < steps && !HasFailure(); ++step) {
      SCOPED_TRACE(fmt::format("step {}", step));
      ++counts.steps;
      Install& x = m.installs[m.current];
      std::vector<std::map<std::string, std::string>> others_before;
      for (size_t i = 0; i < m.installs.size(); ++i)
        if (i != m.current) others_before.push_back(files_of(m.installs[i].dir));
      const auto others_unchanged = [&] {
        size_t k = 0;
        for (size_t i = 0; i < m.installs.size(); ++i) {
          if (i == m.current) continue;
          EXPECT_EQ(files_of(m.installs[i].dir), others_before[k++]) << m.installs[i].dir;
        }
      };
      const auto listed_bytes = [&] {
        std::vector<std::string> out;
        for (const auto& [b, on] : m.mods) out.push_back(b);
        return out;
      };
      size_t kind = pick(137);
      // With the current install gone only what needs no game folder: a move, its coming back, the
      // damages to the data folder.
      const auto needs_no_folder = [](size_t k) {
        return (k >= 30 && k < 38) || (k >= 108 && k < 112) || (k >= 131 && k < 137);
      };
      if (x.gone && !needs_no_folder(kind)) kind = 132;
      if (!x.gone) x.opened = true;
      SCOPED_TRACE(fmt::format("kind {} in install {}", kind, m.current));
      m.mounted_before = x.gone ? std::multiset<std::string>{} : mounted_in(x.dir);
      // A name the player may copy a file in under: a fresh one, pak01_dir.vpk (every author's
      // first), a slot the program gives mods, or an imported mod's name (which the game never
      // loads); one that holds nothing, or a listed mod's single file placed there (never a file of
      // the program's, one of the player's not listed yet, or a link).
      const auto reused_name = [&](bool unloaded_too) -> std::optional<std::string> {
        std::vector<std::string> names{fmt::format("pak{}_dir.vpk", 41 + made), "pak01_dir.vpk",
                                       fmt::format("pak{:02}_dir.vpk", 7 + pick(6))};
        if (unloaded_too)
          for (const auto& [b, n] : m.lineage)
            if (m.mods.count(b) && m.names.count(b) && !m.names.at(b).ends_with("_dir.vpk")) names.push_back(m.names.at(b));
        const std::string name = names[pick(names.size())];
        const fs::path at = addons_dir_of(x.dir) / name;
        const fs::file_status st = fs::symlink_status(at);
        if (!fs::exists(st)) return name;
        if (!fs::is_regular_file(st)) return std::nullopt;
        const std::string there = read_file(at);
        if (!m.mods.count(there) || m.two_parts.count(there) || m.unreadable.count(there)) return std::nullopt;
        return name;
      };
      if (kind >= 100 && kind < 103) {  // an addon the game cannot read dropped in: cut short, or no VPK
        const std::string whole = mod_bytes(100 + made);
        const std::string b = pick(2) == 0 ? whole.substr(0, whole.size() / 2) : fmt::format("readme #{}\n", made);
        new_mod(m, 100 + made, b);
        write_file(addons_dir_of(x.dir) / fmt::format("pak{}_dir.vpk", 41 + made++), b);
        x.dropped.push_back(b);
        m.unreadable.insert(b);
        ++counts.unreadable_drops;
      } else if (kind >= 103 && kind < 106) {  // a mod's update copied in under some name
        std::vector<int> out;
        for (const auto& [n, b] : m.newest)
          if (m.mods.count(b) && !m.unreadable.count(b) && !m.two_parts.count(b) && !renewing(m, n) && !big(m, n))
            out.push_back(n);
        if (!out.empty()) {
          const int n = out[pick(out.size())];
          std::optional<std::string> name = reused_name(true);
          if (name) {
            const std::string b = test::mod_version(n, ++m.version_made[n] + 1);
            m.lineage[b] = n;
            write_file(addons_dir_of(x.dir) / *name, b);
            x.renewals.emplace_back(*name, b);
            ++made;  // its fresh name is taken
            ++counts.new_versions;
          }
        }
      } else if (kind >= 106 && kind < 108) {  // a link to a file of the player's library dropped in
        const std::string b = mod_bytes(100 + made);
        new_mod(m, 100 + made, b);
        const fs::path file = root() / fmt::format("library/skin{}_dir.vpk", made);
        write_file(file, b);
        m.library[file] = b;
        const std::string name = fmt::format("pak{}_dir.vpk", 41 + made++);
        fs::create_symlink(file, addons_dir_of(x.dir) / name);
        x.dropped.push_back(b);
        m.names[b] = name;
        ++counts.link_drops;
      } else if (kind >= 108 && kind < 110) {  // the list's copy damaged, then the program starts
        // With no record there (lost while the install was away) the list is lost with it.
        auto record = read_addons_record(paths_);
        if (!record || !*record) list_lost(m);
        write_file(paths_.mods_manifest_path, "{\"mods\": [{\"id\"");
        ASSERT_TRUE(open_addons_record(paths_, in(m, ConfigMode::Stats), env_));
        ++counts.damaged_lists;
      } else if ((kind >= 110 && kind < 112) || kind == 135) {  // the record lost or damaged, then a start
        if (kind == 135) {
          write_file(paths_.addons_record_path, read_file(paths_.addons_record_path).substr(0, 200));
          ++counts.damaged_records;
        } else {
          fs::remove(paths_.addons_record_path);
          ++counts.lost_records;
        }
        // Read back from the folders: an install that holds the pack's addons is in Competitive.
        lose_record(m);
        ASSERT_TRUE(open_addons_record(paths_, in(m, ConfigMode::Stats), env_));
      } else if (kind >= 133 && kind < 135) {  // the record and the list damaged together, then a start
        write_file(paths_.addons_record_path, read_file(paths_.addons_record_path).substr(0, 150));
        write_file(paths_.mods_manifest_path, "{\"mods\": [{\"id\"");
        list_lost(m);
        ASSERT_TRUE(open_addons_record(paths_, in(m, ConfigMode::Stats), env_));
        ++counts.lists_lost;
      } else if (kind == 131) {  // an install's folder gone (a drive unplugged)
        const size_t k = pick(m.installs.size());
        Install& i = m.installs[k];
        if (!i.gone) {
          fs::rename(i.dir, i.dir.string() + " (away)");
          i.gone = true;
          ++counts.gone;
        }
      } else if (kind == 132) {  // an install's folder back, then a start
        std::vector<size_t> away;
        for (size_t k = 0; k < m.installs.size(); ++k)
          if (m.installs[k].gone) away.push_back(k);
        if (!away.empty()) {
          const size_t k = away[pick(away.size())];
          fs::rename(m.installs[k].dir.string() + " (away)", m.installs[k].dir);
          m.installs[k].gone = false;
          back_again(m, k);
          ASSERT_TRUE(open_addons_record(paths_, in(m, ConfigMode::Stats), env_));
          ++counts.back;
        }
      } else if (kind >= 116 && kind < 120) {  // a mod of many entries dropped in
        const int n = 100 + made;
        const std::vector<std::string> paths =
            test::entry_paths(fmt::format("big{}/core", n), 0, static_cast<int>(8 + pick(33)));
        const std::string b = big_vpk(m, paths, fmt::format("big {}", n));
        const std::string name = fmt::format("pak{}_dir.vpk", 41 + made++);
        write_file(addons_dir_of(x.dir) / name, b);
        new_mod(m, n, b);
        x.dropped.push_back(b);
        m.names[b] = name;
        ++counts.big_drops;
      } else if (kind >= 120 && kind < 128) {  // its update, a rework or an add-on copied in
        std::vector<int> out;
        for (const auto& [n, b] : m.newest)
          if (m.mods.count(b) && big(m, n) && !renewing(m, n)) out.push_back(n);
        if (!out.empty()) {
          const int n = out[pick(out.size())];
          const std::vector<std::string>& now = m.paths_of.at(m.newest.at(n));
          const size_t l = now.size();
          const int v = ++m.version_made[n] + 1;
          const std::string fresh = fmt::format("pak{}_dir.vpk", 41 + made++);
          // The slot the program placed the mod's newest version at here, under Competitive.
          std::optional<std::string> slot;
          if (x.mode == ConfigMode::Competitive)
            for (const auto& e : fs::directory_iterator(addons_dir_of(x.dir)))
              if (fs::is_regular_file(fs::symlink_status(e.path())) && read_file(e.path()) == m.newest.at(n))
                slot = e.path().filename().string();
          std::vector<std::string> paths;
          const std::string extra = fmt::format("big{}/v{}", n, v);
          enum { Update, Rework, Addon } what = kind < 122 ? Update : kind < 125 ? Rework : Addon;
          if (what == Addon && l < 8) what = Update;
          if (what == Update) {  // most of the paths kept: a new version under any name
            paths.assign(now.begin(), now.begin() + static_cast<long>((l * 4 + 4) / 5));
            for (const std::string& p : test::entry_paths(extra, 0, 2)) paths.push_back(p);
          } else if (what == Rework) {  // fewer than half kept: it waits, but written over the slot file
            paths.assign(now.end() - static_cast<long>((l - 1) / 2), now.end());
            for (const std::string& p : test::entry_paths(extra, 0, static_cast<int>(l - paths.size()))) paths.push_back(p);
          } else {  // an add-on: three of the mod's paths and four of its own (so two add-ons share few)
            paths.assign(now.begin(), now.begin() + 3);
            for (const std::string& p : test::entry_paths(extra, 0, 4)) paths.push_back(p);
          }
          const std::string b = big_vpk(m, paths, fmt::format("big {} {} {}", n, v, static_cast<int>(what)));
          const bool over = slot && what != Addon && pick(2) == 0;
          const std::string name = over ? *slot : fresh;
          write_file(addons_dir_of(x.dir) / name, b);
          if (what == Update || over) {
            m.lineage[b] = n;
            x.renewals.emplace_back(name, b);
            if (what == Rework) x.over_slot.insert(b);
          } else {
            x.waits[b] = n;
          }
          counts.over_slot += over ? 1 : 0;
          ++(what == Update ? counts.big_updates : what == Rework ? counts.reworks : counts.addons);
        }
      } else if (kind >= 128 && kind < 131) {  // the player's choice about a file that waits
        if (!m.waiting.empty()) {
          auto w = m.waiting.begin();
          std::advance(w, static_cast<long>(pick(m.waiting.size())));
          const std::string b = w->first;
          const bool as_new = pick(2) == 0;
          // The mod the program asks about: one whose paths it shares.
          std::string id, of;
          const auto mods = load_mods_manifest(paths_.mods_manifest_path).mods;
          for (const ManagedMod& mod : mods)
            if (stashed(mod.filename) == b && mod.overlap) id = mod.id, of = mod.overlap->mod;
          ASSERT_FALSE(id.empty());
          std::string target;
          for (const ManagedMod& mod : mods)
            if (mod.filename == of) target = stashed(mod.filename);
          ASSERT_TRUE(m.lineage.count(target)) << "it waits about a listed mod";
          // About a mod one of whose listed versions it shares entries with.
          const std::vector<std::string>& mine = m.paths_of.at(b);
          bool shares = false;
          for (const auto& [v, on] : m.mods)
            if (m.lineage.count(v) && m.lineage.at(v) == m.lineage.at(target) && m.paths_of.count(v))
              for (const std::string& p : m.paths_of.at(v))
                shares = shares || std::find(mine.begin(), mine.end(), p) != mine.end();
          EXPECT_TRUE(shares) << "about a mod it shares entries with";
          auto r = choose_mod_version(paths_, id, as_new, in(m, ConfigMode::Stats), env_);
          ASSERT_TRUE(r) << r.error();
          m.waiting.erase(b);
          m.switches_unread.clear();
          if (as_new) {
            take_place(m, m.lineage.at(target), b);
            ++counts.choices_new;
          } else {
            new_mod(m, 100 + made++, b);
            m.mods[b] = true;
            ++counts.choices_both;
          }
          if (x.mode == ConfigMode::Competitive) {
            applied(m, ConfigMode::Competitive, true);
            expect_install(m, "choice under Competitive");
          }
          others_unchanged();
        }
      } else if (kind >= 112 && kind < 116) {  // an earlier version deleted by the player
        std::vector<std::string> earlier;
        for (const auto& [b, on] : m.mods)
          if (!on && m.lineage.count(b) && m.newest.at(m.lineage.at(b)) != b) earlier.push_back(b);
        if (!earlier.empty()) {
          const std::string b = earlier[pick(earlier.size())];
          const auto before = files_of(x.dir);
          auto r = delete_mod(paths_, id_of(b), in(m, ConfigMode::Stats), env_);
          ASSERT_TRUE(r) << r.error();
          EXPECT_TRUE(r->failure.empty() && r->no_trash.empty()) << r->failure << r->no_trash;
          m.mods.erase(b);
          m.trashed.insert(m.two_parts.count(b) ? m.two_parts.at(b).dir : b);
          m.switches_unread.clear();
          ++counts.deletes;
          EXPECT_EQ(files_of(x.dir), before) << "the game folder untouched";
          others_unchanged();
        }
      } else if (kind < 30) {  // an apply
        const ConfigMode mode = static_cast<ConfigMode>(pick(3));
        const auto start = std::chrono::steady_clock::now();
        auto r = apply_config_mode(in(m, mode), paths_, env_);
        apply_us = static_cast<double>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
        ASSERT_TRUE(r) << r.error();
        ++counts.applies;
        applied(m, mode);
        expect_install(m, "apply");
        others_unchanged();
      } else if (kind < 38) {  // the folder setting moved
        m.current = (m.current + 1 + pick(m.installs.size() - 1)) % m.installs.size();
        ++counts.moves;
      } else if (kind < 50 && !m.mods.empty()) {  // a switch
        const std::vector<std::string> all = listed_bytes();
        const std::string b = all[pick(all.size())];
        std::string id;
        for (const ManagedMod& mod : load_mods_manifest(paths_.mods_manifest_path).mods)
          if (stashed(mod.filename) == b) id = mod.id;
        const auto before = files_of(x.dir);
        auto r = update_mod_enabled(paths_, id, !m.mods[b], in(m, ConfigMode::Competitive), env_);
        if (m.waiting.count(b)) {  // a file that waits is not switched on
          EXPECT_FALSE(r);
          EXPECT_EQ(files_of(x.dir), before);
          ++counts.refused_switches;
          others_unchanged();
          expect_always(m);
          continue;
        }
        ASSERT_TRUE(r) << r.error();
        ++counts.switches;
        m.switches_unread.clear();
        switched(m, b, !m.mods[b]);
        if (x.mode == ConfigMode::Competitive) {
          applied(m, ConfigMode::Competitive, true);
          expect_install(m, "switch under Competitive");
        }
        others_unchanged();
      } else if (kind < 56) {  // an import: new bytes (a single file or two parts), or those of a listed mod
        std::vector<std::string> all = listed_bytes();
        // Refused (the game cannot read them), or listed without a mod of their own yet (waiting).
        std::erase_if(all, [&](const std::string& b) { return m.unreadable.count(b) > 0 || m.waiting.count(b) > 0; });
        std::string b;
        std::optional<int> update_of;  // a new version of that mod
        std::vector<int> versioned;
        for (const auto& [n, newest] : m.newest)
          if (m.mods.count(newest) && !m.unreadable.count(newest) && !m.two_parts.count(newest) && !renewing(m, n) &&
              !big(m, n))
            versioned.push_back(n);
        if (!all.empty() && pick(4) == 0) {
          b = all[pick(all.size())];
        } else if (!versioned.empty() && pick(3) == 0) {
          update_of = versioned[pick(versioned.size())];
          b = test::mod_version(*update_of, ++m.version_made[*update_of] + 1);
          m.lineage[b] = *update_of;
          ++counts.version_imports;
        } else if (pick(3) == 0) {
          const TwoPart addon = two_part(100 + made);
          b = addon.content();
          new_mod(m, 100 + made++, b);
          m.two_parts.emplace(b, addon);
        } else {
          b = mod_bytes(100 + made);
          new_mod(m, 100 + made++, b);
        }
        // Imported under the mod's own name, a name the game never loads ("Mod {n}.vpk").
        const int lineage = m.lineage.at(b);
        const fs::path picked = m.two_parts.count(b) ? root() / fmt::format("picked/{}_dir.vpk", made)
                                                     : root() / fmt::format("picked/{}/Mod {}.vpk", made, lineage);
        if (auto two = m.two_parts.find(b); two != m.two_parts.end())
          put(picked.parent_path(), picked.filename().string(), two->second);
        else
          write_file(picked, b);
        auto r = import_vpk(paths_, picked, in(m, ConfigMode::Stats), env_);

        ASSERT_TRUE(r) << r.error();
        ++counts.imports;
        if (!m.mods.count(b)) {
          if (update_of) {
            take_place(m, *update_of, b);
            EXPECT_NE(r->message.find("is taken as the new version of"), std::string::npos) << r->message;
          } else {
            m.mods[b] = true;
            if (!m.two_parts.count(b)) m.names[b] = picked.filename().string();
          }
          if (x.mode == ConfigMode::Competitive) {
            applied(m, ConfigMode::Competitive, true);
            expect_install(m, "import under Competitive");
          }
        }
        others_unchanged();
      } else if (kind < 62) {  // another author's addon dropped in, a single file or two parts
        if (pick(3) == 0) {
          const std::string name = fmt::format("pak{}_dir.vpk", 41 + made);
          const TwoPart addon = two_part(100 + made);
          new_mod(m, 100 + made++, addon.content());
          put(addons_dir_of(x.dir), name, addon);
          x.dropped.push_back(addon.content());
          m.two_parts.emplace(addon.content(), addon);
          ++counts.two_part_drops;
          ++counts.drops;
        } else if (std::optional<std::string> name = reused_name(true)) {
          const std::string b = mod_bytes(100 + made);
          new_mod(m, 100 + made++, b);
          write_file(addons_dir_of(x.dir) / *name, b);
          if (!is_pak_dir_vpk_name(*name)) {
            // Another mod under an imported mod's name: the game never loads it, so it stays, named.
            x.never_loaded[*name] = b;
            m.lineage.erase(b);
            ++counts.unloaded_drops;
          } else {
            x.dropped.push_back(b);
            m.names[b] = *name;
            counts.reused_names += *name != fmt::format("pak{}_dir.vpk", 41 + made - 1);
          }
          ++counts.drops;
        }
      } else if (kind < 72) {  // a game update, else a Steam verify
        const bool update = x.version + 1 < std::size(kVersions) && pick(2) == 0;
        if (update) ++x.version;
        write_file(x.dir / "game/citadel/gameinfo.gi", test::real_gameinfo(kVersions[x.version]));
        x.players_lines.clear();
        ++(update ? counts.updates : counts.verifies);
        auto record = read_addons_record(paths_);
        ASSERT_TRUE(record && *record);
        // (After a lost record an install not opened since has no record of its own yet.)
        if (x.mode && (*record)->folder(x.dir)) {
          const ModeInPlace check = check_mode_in_place((*record)->folder(x.dir), x.dir);
          EXPECT_EQ(check.in_place, x.mode == ConfigMode::Default) << check.why;
        }
      } else if (kind < 84) {  // the player's own: a gameinfo.gi line, a new video.txt or autoexec.cfg
        ++counts.player_edits;
        const size_t what = pick(3);
        if (what == 0) {
          const std::string line = test::players_line(made++);
          const fs::path gi = x.dir / "game/citadel/gameinfo.gi";
          write_file(gi, test::add_players_line(read_file(gi), line));
          x.players_lines.push_back(line);
        } else {
          const char* f = kCfg[what - 1];
          const fs::path file = x.dir / "game/citadel/cfg" / f;
          std::optional<std::string> now = fmt::format("{} set by the player #{}", f, made++);
          if (what == 2 && pick(3) == 0) now.reset();
          if (now) write_file(file, *now);
          else fs::remove(file);
          x.player_cfg[f] = now;
          x.pack_cfg.erase(f);
        }
      } else if (kind < 88) {  // another pack chosen
        m.pack = 3 - m.pack;
        ++counts.pack_changes;
      } else {  // an apply or a switch killed at a random moment, then the next start
        const std::map<std::string, std::string> before = files_of(x.dir);
        const auto list_before = load_mods_manifest(paths_.mods_manifest_path).mods;
        // What the stash and the addons folder hold, links named: said when the kill is found after.
        const auto folders_now = [&] {
          std::string out;
          for (const fs::path& dir : {paths_.stashed_vpks_dir, addons_dir_of(x.dir)}) {
            out += " |";
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir)) {
              const fs::file_status st = fs::symlink_status(e.path());
              std::string name = e.path().filename().string();
              if (fs::is_symlink(st)) name += "->" + fs::read_symlink(e.path()).string();
              else if (fs::is_regular_file(st)) name += "=" + described(m, {read_file(e.path())});
              names.push_back(name);
            }
            std::sort(names.begin(), names.end());
            for (const std::string& n : names) out += " " + n;
          }
          return out;
        };
        const std::string folders_before = folders_now();
        // An install not opened since the record was lost has no record of its own yet: the mode the
        // folder is read back in is its mode.
        const auto mode_seen = [&] { return recorded_mode(x.dir) ? recorded_mode(x.dir) : x.mode; };
        const std::optional<ConfigMode> mode_before = mode_seen();
        // What is killed: an apply, a switch, a choice about a file that waits, or a delete.
        enum { Apply, Switch, Choice, Delete } what = Apply;
        std::vector<std::string> switchable, earlier;
        for (const auto& [b, on] : m.mods) {
          if (!m.waiting.count(b)) switchable.push_back(b);
          if (!on && m.lineage.count(b) && m.newest.at(m.lineage.at(b)) != b) earlier.push_back(b);
        }
        const size_t which = pick(6);
        if (which == 0 && !switchable.empty()) what = Switch;
        if (which == 1 && !m.waiting.empty()) what = Choice;
        if (which == 2 && !earlier.empty()) what = Delete;
        const bool switching = what == Switch;
        const ConfigMode mode = static_cast<ConfigMode>(pick(3));
        std::string id, bytes, target;
        const bool as_new = pick(2) == 0;
        if (what == Switch) bytes = switchable[pick(switchable.size())];
        if (what == Delete) bytes = earlier[pick(earlier.size())];
        if (what == Choice) {
          auto w = m.waiting.begin();
          std::advance(w, static_cast<long>(pick(m.waiting.size())));
          bytes = w->first;
        }
        const auto mods_now = load_mods_manifest(paths_.mods_manifest_path).mods;
        for (const ManagedMod& mod : mods_now)
          if (stashed(mod.filename) == bytes) {
            id = mod.id;
            if (mod.overlap)
              for (const ManagedMod& o : mods_now)
                if (o.filename == mod.overlap->mod) target = stashed(o.filename);
          }
        const ConfigModeInput input = in(m, mode);
        const bool on = switching && !m.mods[bytes];
        const pid_t pid = ::fork();
        if (pid == 0) {
          if (what == Switch) (void)update_mod_enabled(paths_, id, on, input, env_);
          else if (what == Choice) (void)choose_mod_version(paths_, id, as_new, input, env_);
          else if (what == Delete) (void)delete_mod(paths_, id, input, env_);
          else (void)apply_config_mode(input, paths_, env_);
          ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<int64_t>(0, static_cast<int64_t>(apply_us * 1.25))(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The journal the killed run left, for the trace.
        std::string journal = "none";
        if (auto rec = read_addons_record(paths_); rec && *rec && (*rec)->pending) {
          const PendingApply& p = *(*rec)->pending;
          journal = fmt::format("removals {}; places", fmt::join(p.removals, ", "));
          for (const StagedMove& mv : p.places) journal += fmt::format(" {}#{}{}", mv.path, mv.index, mv.existed ? "(existed)" : "");
          journal += "; copies";
          for (const JournalCopy& c : p.copies) journal += " " + c.file + "<-" + c.source;
          if (fs::exists(p.staging))
            for (const auto& e : fs::directory_iterator(p.staging)) journal += " [" + e.path().filename().string() + "]";
        }
        // The start: what the killed run left put back, then the record opened as the window opens it.
        const StartupRecovery recovered = recover_and_sweep(paths_, paths_.data_dir, x.dir, {}, env_);
        journal += fmt::format("; put back {}, notice {}", recovered.put_back, recovered.notice);
        ASSERT_TRUE(open_addons_record(paths_, in(m, ConfigMode::Stats), env_));
        ++counts.kills;
        if (files_of(x.dir) == before && load_mods_manifest(paths_.mods_manifest_path).mods == list_before &&
            mode_seen() == mode_before) {
          ++counts.kills_before;
        } else {
          ++counts.kills_after;
          std::string changed;
          const auto now = files_of(x.dir);
          for (const auto& [path, bytes] : now)
            if (!before.count(path) || before.at(path) != bytes) changed += " " + path;
          for (const auto& [path, bytes] : before)
            if (!now.count(path)) changed += " -" + path;
          std::string lists;
          for (const ManagedMod& mod : list_before) lists += fmt::format(" {}{}", mod.filename, mod.enabled ? "+" : "-");
          lists += " ->";
          for (const ManagedMod& mod : load_mods_manifest(paths_.mods_manifest_path).mods)
            lists += fmt::format(" {}{}", mod.filename, mod.enabled ? "+" : "-");
          SCOPED_TRACE("folders before:" + folders_before + "\nfolders after: " + folders_now() + "\njournal: " + journal);
          SCOPED_TRACE(fmt::format("killed {} ({}), changed:{}; list {}{}; recorded before {}, model {}, now {}",
                                   static_cast<int>(what), static_cast<int>(mode), changed,
                                   load_mods_manifest(paths_.mods_manifest_path).mods == list_before ? "same" : "changed", lists,
                                   mode_before ? static_cast<int>(*mode_before) : -1,
                                   x.mode ? static_cast<int>(*x.mode) : -1,
                                   recorded_mode(x.dir) ? static_cast<int>(*recorded_mode(x.dir)) : -1));
          const bool command = what != Apply;  // a mod command: Competitive again where the folder is in it
          const bool reapplied = !command || (what != Delete && x.mode == ConfigMode::Competitive);
          if (command) m.switches_unread.clear();
          if (what == Switch) switched(m, bytes, on);
          if (what == Delete) {
            m.mods.erase(bytes);
            m.trashed.insert(m.two_parts.count(bytes) ? m.two_parts.at(bytes).dir : bytes);
            ++counts.killed_deletes;
          }
          if (what == Choice) {
            m.waiting.erase(bytes);
            if (as_new) take_place(m, m.lineage.at(target), bytes);
            else new_mod(m, 100 + made++, bytes), m.mods[bytes] = true;
            ++counts.killed_choices;
          }
          if (reapplied) {
            applied(m, command ? ConfigMode::Competitive : mode, command);
            expect_install(m, "killed, found after");
          } else {
            EXPECT_EQ(files_of(x.dir), before) << "a mod command outside Competitive changes the list alone";
          }
        }
        others_unchanged();
      }
      expect_always(m);
    }
  }
};

TEST_F(ModsModel, RandomSequencesOverInstallsUpdatesAndKills) {
  const char* n = std::getenv("VV_MODEL_SEQUENCES");
  const char* len = std::getenv("VV_MODEL_STEPS");
  const char* seed = std::getenv("VV_MODEL_SEED");
  const int sequences = seed ? 1 : n ? std::atoi(n) : 3;
  const int steps = len ? std::atoi(len) : 50;
  Counts c;
  for (int i = 0; i < sequences && !HasFailure(); ++i)
    run_sequence(seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 2600 + i, steps, c);
  std::printf(
      "model: %d sequences, %d steps over 3 installs: %d applies, %d switches, %d imports, %d dropped addons (%d of two "
      "parts), %d folder moves, %d game updates, %d verifies, %d player edits, %d pack changes, %d kills (%d found "
      "before, %d after), %d unreadable addons dropped, %d linked addons dropped, %d new versions copied in, %d "
      "damaged list copies, %d lost records; %d drops under a name reused, %d under a name the game never loads, %d "
      "new versions imported, %d earlier versions deleted\n",
      c.sequences, c.steps, c.applies, c.switches, c.imports, c.drops, c.two_part_drops, c.moves, c.updates, c.verifies,
      c.player_edits, c.pack_changes, c.kills, c.kills_before, c.kills_after, c.unreadable_drops, c.link_drops,
      c.new_versions, c.damaged_lists, c.lost_records, c.reused_names, c.unloaded_drops, c.version_imports, c.deletes);
  std::printf(
      "model, mods of many entries: %d dropped, %d updates, %d reworks, %d add-ons (%d written over the slot file); "
      "choices %d as the new version, %d as two mods; %d switches of a waiting file refused; installs gone %d, back %d; "
      "%d damaged records, %d lists lost with the record; killed %d choices and %d deletes\n",
      c.big_drops, c.big_updates, c.reworks, c.addons, c.over_slot, c.choices_new, c.choices_both, c.refused_switches,
      c.gone, c.back, c.damaged_records, c.lists_lost, c.killed_choices, c.killed_deletes);
}

}  // namespace
}  // namespace vv
