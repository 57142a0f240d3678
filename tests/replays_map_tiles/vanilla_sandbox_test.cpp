// The vanilla game sandbox (gameinfo.gi and the maps link) and the entity lump export through a
// fake Source2Viewer-CLI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "src/replays/map_tiles/map_entities.h"
#include "src/replays/map_tiles/vanilla_sandbox.h"
#include "src/replays/vpk_assets/game_build.h"
#include "tests/support/damage_kit.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"

namespace vv {
namespace vanilla_sandbox_test {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

// Tests, on real files in a temporary folder, the building of a sandbox folder for one game
// install and the entity text export that runs a command line tool through that sandbox. Sandbox
// lays out a data folder and a small install, and Entities adds a fake tool that logs its runs, so
// a test can tell from the log whether work was repeated or skipped. Stamp holds a path's inode
// and modification time, and equal stamps before and after a call show that the file was neither
// replaced nor rewritten. The tool has to be in place before extract is called, except where its
// absence is the point.
struct Stamp {
  ino_t inode = 0;
  long mtime_ns = 0;
  bool operator==(const Stamp&) const = default;
};
// Uses lstat, not stat, so a symlink is stamped itself and not the folder it points to: remaking
// the link then shows up. A path that cannot be read gives the zero Stamp, so two missing files
// compare equal, and a test should first know that the file exists. The time is in nanoseconds: 2
// s and 5 ns give 2000000005.
Stamp stamp(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec};
}

// A data folder and a game folder with game/citadel/maps holding "{map}.vpk" files.
struct Sandbox {
  // Has to stay the first member: members are initialised in the order they are declared, and each
  // path below is built from the ones above it.
  testkit::TempDir tmp;
  fs::path data = tmp / "data";
  // The spaces, &, % and ^ are characters that a shell may split on or treat specially, so the
  // link, the record and the tool's arguments are all tried with them.
  fs::path game = tmp / "Dead lock & 100% ^x";
  fs::path sandbox = vanilla_game_dir(data, game);
  fs::path maps_link = sandbox / "maps";
  // Only the game side is created. The data folder must not exist yet, because one export case
  // checks that it was never made.
  Sandbox() { write_file(game / "game/citadel/maps/m1.vpk", "vpk"); }
};

TEST(VanillaSandbox, GameinfoText) {
  EXPECT_EQ(vanilla_gameinfo_text("/games/Deadlock"),
            "\"GameInfo\"\n"
            "{\n"
            "    game \"citadel\"\n"
            "    FileSystem\n"
            "    {\n"
            "        SearchPaths\n"
            "        {\n"
            "            Game \"/games/Deadlock/game/citadel\"\n"
            "            Game \"/games/Deadlock/game/core\"\n"
            "        }\n"
            "    }\n"
            "}\n");
}

TEST(VanillaSandbox, LinksTheGameMapsAndLeavesACurrentSandboxAlone) {
  Sandbox s;
  auto maps = ensure_vanilla_game_dir(s.data, s.game);
  ASSERT_TRUE(maps) << maps.error().detail;
  EXPECT_EQ(*maps, s.maps_link);
  EXPECT_TRUE(fs::is_symlink(s.maps_link));
  EXPECT_EQ(fs::read_symlink(s.maps_link), s.game / "game/citadel/maps");
  EXPECT_TRUE(fs::exists(s.maps_link / "m1.vpk"));
  const fs::path& sandbox = s.sandbox;
  // The sandbox lies two levels below vanilla_game. The test pins the depth but not the names of
  // those two levels.
  EXPECT_EQ(sandbox.parent_path().parent_path(), s.data / "studio/vanilla_game");
  EXPECT_EQ(read_file(sandbox / "maps_target.txt"), (s.game / "game/citadel/maps").string());
  EXPECT_EQ(read_file(sandbox / "gameinfo.gi"), vanilla_gameinfo_text(s.game));

  // A record with a trailing line feed and spaces still counts as current: nothing is rewritten.
  write_file(sandbox / "maps_target.txt", (s.game / "game/citadel/maps").string() + "\n  ");
  // Taken after the test's own write to the record, so that any later difference comes from the
  // second call.
  const Stamp gameinfo = stamp(sandbox / "gameinfo.gi"), link = stamp(s.maps_link),
              record = stamp(sandbox / "maps_target.txt");
  ASSERT_TRUE(ensure_vanilla_game_dir(s.data, s.game));
  EXPECT_EQ(stamp(sandbox / "gameinfo.gi"), gameinfo);
  EXPECT_EQ(stamp(s.maps_link), link);
  EXPECT_EQ(stamp(sandbox / "maps_target.txt"), record);
}

// A job on the new install (the game folder changed while a bake of the old one runs) makes its
// own sandbox: the old job's link, game info and record stay on the old install, so what it
// reads next is still the old install's. With one shared sandbox the second job remade the link
// under the first.
TEST(VanillaSandbox, EachInstallHasItsOwnSandbox) {
  Sandbox s;
  ASSERT_TRUE(ensure_vanilla_game_dir(s.data, s.game));
  const fs::path other = s.tmp / "other";
  // The archive's content differs from the "vpk" of the first install, so reading through a link
  // shows which install it leads to.
  write_file(other / "game/citadel/maps/m1.vpk", "new install");
  auto other_maps = ensure_vanilla_game_dir(s.data, other);
  ASSERT_TRUE(other_maps) << other_maps.error().detail;
  EXPECT_EQ(*other_maps, vanilla_game_dir(s.data, other) / "maps");
  EXPECT_NE(vanilla_game_dir(s.data, other), s.sandbox);
  EXPECT_EQ(fs::read_symlink(*other_maps), other / "game/citadel/maps");
  EXPECT_EQ(read_file(vanilla_game_dir(s.data, other) / "gameinfo.gi"), vanilla_gameinfo_text(other));

  EXPECT_EQ(fs::read_symlink(s.maps_link), s.game / "game/citadel/maps");
  EXPECT_EQ(read_file(s.sandbox / "maps_target.txt"), (s.game / "game/citadel/maps").string());
  EXPECT_EQ(read_file(s.sandbox / "gameinfo.gi"), vanilla_gameinfo_text(s.game));
  EXPECT_EQ(read_file(s.maps_link / "m1.vpk"), "vpk");
  // Going back to the first install must not turn the second one's link round.
  ASSERT_TRUE(ensure_vanilla_game_dir(s.data, s.game));
  EXPECT_EQ(read_file(*other_maps / "m1.vpk"), "new install");

  // Where the record names another target, the link is made again: an empty folder in its place
  // is replaced; a folder with files stays and counts.
  const auto record_another = [&] { write_file(s.sandbox / "maps_target.txt", (other / "game/citadel/maps").string()); };
  // The record alone now names the other install, while the sandbox is still asked for with the
  // first one.
  record_another();
  // Removing a symlink leaves its target alone, so the install's maps folder survives and a real,
  // empty folder can take the link's place.
  fs::remove(s.maps_link);
  fs::create_directories(s.maps_link);
  ASSERT_TRUE(ensure_vanilla_game_dir(s.data, s.game));
  EXPECT_TRUE(fs::is_symlink(s.maps_link));
  EXPECT_EQ(read_file(s.sandbox / "maps_target.txt"), (s.game / "game/citadel/maps").string());
  record_another();
  // The link has to go before keep.txt is written: through it, the file would land in the
  // install's own maps folder.
  fs::remove(s.maps_link);
  write_file(s.maps_link / "keep.txt", "mine");
  ASSERT_TRUE(ensure_vanilla_game_dir(s.data, s.game));
  EXPECT_EQ(read_file(s.maps_link / "keep.txt"), "mine");
}

TEST(VanillaSandbox, Errors) {
  Sandbox s;
  const fs::path missing = s.tmp / "nothing";
  auto no_maps = ensure_vanilla_game_dir(s.data, missing);
  ASSERT_FALSE(no_maps);
  EXPECT_EQ(no_maps.error(), (AssetFailure{AssetFailureCause::MapMissing,
                                           "Deadlock maps directory not found: " + (missing / "game/citadel/maps").string()}));

  // The maps folder exists here, so the call gets past the missing maps check. What stops it is
  // the double quote, which would end the quoted path in gameinfo.gi too early.
  const fs::path quoted = s.tmp / "a\"b";
  write_file(quoted / "game/citadel/maps/m1.vpk", "vpk");
  auto bad = ensure_vanilla_game_dir(s.data, quoted);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().cause, AssetFailureCause::Other) << "the tool never ran";
  EXPECT_TRUE(bad.error().detail.starts_with("Failed writing vanilla gameinfo.gi: ")) << bad.error().detail;

  // A plain file stands where the data folder should be, so no folder can be made below it. Unlike
  // a permission bit, this fails for the root user too.
  write_file(s.tmp / "file", "x");
  auto no_dir = ensure_vanilla_game_dir(s.tmp / "file", s.game);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().cause, AssetFailureCause::Other);
  EXPECT_TRUE(no_dir.error().detail.starts_with("Failed creating vanilla sandbox dir: ")) << no_dir.error().detail;
}

// The entity export: the fake tool's log shows which runs happened.
struct Entities : Sandbox {
  fs::path log = tmp / "s2v.log";
  fs::path tool = tmp / "s2v";
  fs::path text = data / "studio/maps/m1/vents/default_ents.vents.txt";
  std::string entry = "maps/m1/entities/default_ents.vents_c";
  // Takes the script by value, so filling in the log path leaves the caller's copy, such as a
  // const row of a case table, as it was.
  void script(testkit::FakeToolScript s) {
    s.log = log;
    testkit::write_fake_tool(tool, s);
  }
  // Counts line feeds, as the fake tool logs one line for each run.
  size_t runs() const {
    const std::string l = read_file(log);
    return static_cast<size_t>(std::count(l.begin(), l.end(), '\n'));
  }
  // There are three outcomes to tell apart: an error, success with a path, and success with an
  // empty optional, which means there is no entity text to be had.
  Result<std::optional<fs::path>> extract(std::string_view map = "m1") {
    return extract_map_entities(map, data, game, tool);
  }
};

TEST(VanillaSandbox, EntityTextIsExportedOnce) {
  Entities e;
  // The rule answers only the extraction run for this entry (listing = false) and supplies the
  // text that the tool writes.
  e.script({.rules = {{.f_pattern = e.entry, .listing = false, .output_text = std::string(testkit::kFakeEntityText)}}});
  auto got = e.extract();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, e.text);
  EXPECT_EQ(read_file(e.text), testkit::kFakeEntityText);
  EXPECT_EQ(read_file(e.text.parent_path() / ".vents_v2_ok"), "m1\n" + game_map_build(e.game, "m1").value() + "\n");
  // The tool is told to write to default_ents.s2v.txt and not to the final name. That file has to
  // be gone once the export has succeeded.
  EXPECT_EQ(read_file(e.log), "-i " + (e.maps_link / "m1.vpk").string() + " --game " +
                                  (e.sandbox / "gameinfo.gi").string() + " -f " + e.entry +
                                  " -d -o " + (e.text.parent_path() / "default_ents.s2v.txt").string() + "\n");
  EXPECT_FALSE(fs::exists(e.text.parent_path() / "default_ents.s2v.txt"));
  // The text and its marker are both there now, so this call must answer without a run and the
  // count stays at 1.
  ASSERT_TRUE(e.extract());
  EXPECT_EQ(e.runs(), 1u);

  // A text cut short, changed or empty beside its marker fails its checksum and runs again.
  size_t runs = 1;
  // The marker stays in place during each round, so it cannot be enough on its own. Each round
  // also restores the text, which gives the next kind of damage a good file to start from.
  for (testkit::Damage damage : testkit::kDamages) {
    SCOPED_TRACE(testkit::damage_name(damage));
    testkit::damage_file(e.text, damage);
    ASSERT_TRUE(e.extract());
    // The increment comes first, so exactly one more run is expected for each kind of damage.
    EXPECT_EQ(e.runs(), ++runs);
    EXPECT_EQ(read_file(e.text), testkit::kFakeEntityText);
  }
  // So does one whose checksum is gone, once.
  fs::remove(build_stamp_beside(e.text));
  ASSERT_TRUE(e.extract());
  // The call before this one exports again and has to leave a new checksum. Without it this call
  // would run the tool too, and the count would rise by 2.
  ASSERT_TRUE(e.extract());
  EXPECT_EQ(e.runs(), runs + 1);
}

TEST(VanillaSandbox, AMapWithoutEntityLumpIsRemembered) {
  Entities e;
  // Exit 0 without the text is no success: the listing, which prints nothing for no match, decides.
  e.script({});
  auto got = e.extract();
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(*got);
  // One run is the extraction and the other the listing.
  EXPECT_EQ(e.runs(), 2u);
  EXPECT_NE(read_file(e.log).find(" -l -f " + e.entry), std::string::npos);
  EXPECT_EQ(read_file(e.text.parent_path() / ".vents_none_v2"), "m1\n" + game_map_build(e.game, "m1").value() + "\n");
  // With the tool gone, a call that still needed it would fail, so success here shows that the
  // marker alone gives the answer.
  fs::remove(e.tool);
  got = e.extract();
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(*got);
  EXPECT_EQ(e.runs(), 2u);
}

TEST(VanillaSandbox, EntityExportCases) {
  struct Case {
    const char* name;
    std::string map;
    testkit::FakeToolScript script;
    std::string error;  // empty: no path and no error
    bool tool_missing = false;
  };
  const std::string entry = "maps/m1/entities/default_ents.vents_c";
  // The first two rows end before the tool starts. In "both runs fail" the listing also exits with
  // 1, so it cannot show that the entry is absent, and the result is an error. In the row after it
  // the extraction exits with 0 but leaves no text, while the listing prints the entry: the entry
  // exists, so the missing text is a failure with status 0.
  const Case cases[] = {
      {"empty name", "", {}, ""},
      {"no map archive", "m2", {}, ""},
      {"invalid name", "../m1", {}, "Invalid map name: ../m1"},
      {"both runs fail", "m1", {.exit_code = 1, .stderr_text = "boom"},
       "Source2Viewer-CLI failed decompiling " + entry + " (status Some(1))"},
      {"the listing names the entry", "m1",
       {.rules = {{.f_pattern = "*", .listing = true, .stdout_text = entry + "\n"}}},
       "Source2Viewer-CLI failed decompiling " + entry + " (status Some(0))"},
      {"no tool", "m1", {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row, so no marker, log or sandbox carries over from the row before.
    Entities e;
    e.script(c.script);
    if (c.tool_missing) fs::remove(e.tool);
    auto got = e.extract(c.map);
    if (c.tool_missing) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "Source2Viewer-CLI is not at " + e.tool.string());
      continue;
    }
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_FALSE(*got);
    EXPECT_EQ(e.runs(), 0u);
    // An empty name has to be turned away before anything is written, even the data folder.
    if (c.map.empty()) {
      EXPECT_FALSE(fs::exists(e.data));
    }
  }
}

TEST(VanillaSandbox, AKilledExtractionHasNoStatus) {
  Entities e;
  // The script answers --version without logging it, logs the arguments of other runs, exits with
  // 1 if one of them is -l, and otherwise kills itself. The loop has to come before the kill, or
  // the listing would die as well.
  write_file(e.tool, "#!/bin/sh\n[ \"$1\" = --version ] && echo 'Version: 20.0.0' && exit 0\necho \"$@\" >>" +
                         testkit::shell_quoted(e.log.string()) +
                         "\nfor a in \"$@\"; do [ \"$a\" = -l ] && exit 1; done\nkill -9 $$\n");
  ::chmod(e.tool.c_str(), 0755);
  auto got = e.extract();
  ASSERT_FALSE(got);
  // A process ended by a signal has no exit code, hence None. The listing's exit code of 1 would
  // read Some(1), so the status in the message is that of the extraction.
  EXPECT_EQ(got.error(), "Source2Viewer-CLI failed decompiling " + e.entry + " (status None)");
}

}  // namespace vanilla_sandbox_test
}  // namespace vv
