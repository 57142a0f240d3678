// The shipped builds' gameinfo.gi as the table in the source holds them, and the config modes
// over installs and packs of different builds.
#include "src/config_manager/shipped_gameinfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/gameinfo_paths.h"
#include "tests/config_manager/real_gameinfo.h"
#include "tests/support/records_test_util.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The table gives back the real files byte for byte, every build reads as a game file the modes
// can mount the addons folder in, and the builds stand in the order they shipped.
TEST(ShippedGameinfo, TheTableHoldsTheRealFiles) {
  for (int v : {5576, 5747, 6395}) EXPECT_EQ(test::shipped_text(v), test::real_gameinfo(v)) << v;
  const std::span<const ShippedGameinfo> all = shipped_gameinfos();
  ASSERT_EQ(all.size(), 35u);
  EXPECT_EQ(all.front().client_version, 5044);
  EXPECT_EQ(all.front().commit, "95d5a13670a375c6e545515ae1905fe3839776cc");
  EXPECT_EQ(all.back().client_version, 6395);
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].client_version);
    if (i) {
      EXPECT_LT(all[i - 1].client_version, all[i].client_version);
      EXPECT_LE(all[i - 1].date, all[i].date);
    }
    EXPECT_EQ(all[i].commit.size(), 40u);
    const std::string text = all[i].text();
    EXPECT_EQ(addons_search_path_state(text), AddonsSearchPath::Missing);
    EXPECT_EQ(addons_search_path_state(add_addons_search_path(text).value()), AddonsSearchPath::Mounted);
  }
  EXPECT_EQ(shipped_gameinfo(5045), nullptr);
}

class ShippedBuilds : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("HOME", (dir_.path() / "home").string()); }
  fs::path deadlock() const { return dir_.path() / "Deadlock"; }
  fs::path gameinfo() const { return deadlock() / "game/citadel/gameinfo.gi"; }
  fs::path pack() const { return dir_.path() / "Trimcore-pack.zip"; }
  std::string apply(ConfigMode mode) {
    auto r = apply_config_mode(mode, deadlock(), paths_, pack().string(), std::nullopt, env_);
    EXPECT_TRUE(r) << r.error();
    return r ? r->message : std::string();
  }
  // A pack whose gameinfo.gi is `build`'s file with the three changes and its addons line.
  void write_pack(int build) {
    zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                                 {"game/citadel/gameinfo.gi",
                                  test::with_addons_line(test::with_three_pack_changes(test::shipped_text(build)))}});
  }

  testkit::TempDir dir_;
  ModManagerPaths paths_ = mod_manager_paths(dir_.path() / "data");
  platform::FakeEnvironment env_;
};

// A pack made for another build, on a fresh install and on one that ran an older build before:
// Competitive puts in exactly the pack's three changes (a 5044 pack on 6395 replaced 13 of the
// game's lines with 5044's and added 13 more; a 6395 pack on 5044 added 119), Default gives the
// game's file back.
TEST_F(ShippedBuilds, CompetitiveBringsOnlyThePacksOwnChanges) {
  struct Case {
    int pack, game;
    int before;  // the build the install ran first, 0: fresh
  } cases[] = {{5044, 6395, 0}, {5044, 6395, 5576}, {6395, 5044, 0}, {6395, 5044, 6359}, {5747, 6127, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pack << " on " << c.game << " after " << c.before);
    fs::remove_all(dir_.path());
    write_pack(c.pack);
    testkit::write_file(deadlock() / "game/citadel/cfg/video.txt", "video");
    if (c.before) {
      testkit::write_file(gameinfo(), test::shipped_text(c.before));
      apply(ConfigMode::Competitive);
    }
    const std::string game = test::add_players_line(test::shipped_text(c.game), test::players_line(1));
    testkit::write_file(gameinfo(), game);  // installed, or the update
    apply(ConfigMode::Competitive);
    EXPECT_EQ(testkit::read_file(gameinfo()), test::with_addons_line(test::with_three_pack_changes(game)));
    apply(ConfigMode::Default);
    EXPECT_EQ(testkit::read_file(gameinfo()), game);
  }
}

// With no record of the program's edits: another tool's marked block and its search paths, and
// the values an earlier overlay took from a 5044 pack, give way to the game's file; the player's
// line stays.
TEST_F(ShippedBuilds, DefaultWithNoRecordPutsTheGamesFileBack) {
  const std::string game = test::add_players_line(test::shipped_text(6395), test::players_line(1));
  const std::string plain = "\t\t\tGame\t\t\t\tcitadel\n";
  std::string tool = game;
  tool.insert(tool.find(plain), "\t\t\t// Other Mods Start\n\t\t\tGame\t\t\t\tcitadel/other\n\t\t\t// Other Mods End\n");
  std::string earlier = test::with_addons_line(game);
  for (const auto& [from, to] : {std::pair{"\ttonemapping 0 ", "\ttonemapping 1 "},
                                 std::pair{"Use32BitDepthBuffer 0", "Use32BitDepthBuffer 1"},
                                 std::pair{"\"sv_maxunlag\"\t\"0.500\"", "\"sv_maxunlag\"\t\"0.200\""}})
    earlier.replace(earlier.find(from), std::string_view(from).size(), to);
  earlier.insert(earlier.find("\t\t\tgame Forward\n"), "\t\t\tgame AbsoluteZ\n");
  for (const std::string& current : {tool, earlier}) {
    fs::remove_all(paths_.data_dir);
    testkit::write_file(gameinfo(), current);
    apply(ConfigMode::Default);
    EXPECT_EQ(testkit::read_file(gameinfo()), game);
  }
}

// The record lost after Competitive with the pack still set: Default takes the pack's own lines
// out too, which no shipped build holds.
TEST_F(ShippedBuilds, DefaultWithNoRecordTakesTheSetPacksLinesOut) {
  write_pack(6395);
  const std::string game = test::add_players_line(test::shipped_text(6395), test::players_line(1));
  testkit::write_file(gameinfo(), game);
  apply(ConfigMode::Competitive);
  ASSERT_NE(testkit::read_file(gameinfo()), game);
  fs::remove_all(paths_.data_dir);
  apply(ConfigMode::Default);
  EXPECT_EQ(testkit::read_file(gameinfo()), game);
}

// A pack's gameinfo.gi near no build: its settings are laid over and the status says it may be
// another version's; a pack of a shipped build says nothing of it.
TEST_F(ShippedBuilds, CompetitiveSaysWhenThePacksFileMatchesNoBuild) {
  const std::string note = pack_gameinfo_note(PackGameinfo{{}, {}, GameinfoBase::Unknown}).value();
  testkit::write_file(gameinfo(), test::shipped_text(6395));
  write_pack(5044);
  EXPECT_EQ(apply(ConfigMode::Competitive).find(note), std::string::npos);
  zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                               {"game/citadel/gameinfo.gi",
                                "\"GameInfo\"\n{\n\tConVars\n\t{\n\t\t\"fps_max\"\t\t\"0\"\n\t}\n}\n"}});
  EXPECT_NE(apply(ConfigMode::Competitive).find(note), std::string::npos);
}

}  // namespace
}  // namespace vv
