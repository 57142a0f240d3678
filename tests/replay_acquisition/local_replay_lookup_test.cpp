/*
 * Checks which file on disk is taken as the replay of a match. Each case lays out files in a
 * temporary tree, runs the lookup and compares the full path, spelling included. Two rules are at
 * work: the folder order (game, addons, downloads) comes first, and within a folder the exact name
 * goes before a name with a suffix. Links are checked on the search of a single folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/replays/acquisition/local_lookup.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The table also uses 1434149381, this id with one more digit, to show that a shared beginning is
// not enough to match.
constexpr uint64_t kMatch = 143414938;

// Three folders: the game's replays (G), its addons replays (A), the download folder (D).
struct Folders {
  testkit::TempDir dir{"vv-lookup-"};
  // The lookup is given the path of the log and finds the replay folders beside it. The log itself
  // is not created here, so only its path counts.
  fs::path game_log() const { return dir / "game" / "citadel" / "console.log"; }
  fs::path data() const { return dir / "data"; }
  // Letters other than 'G' and 'A' fall to the download folder, which lies under the data folder
  // and needs no game path.
  fs::path folder(char which) const {
    switch (which) {
      case 'G': return dir / "game" / "citadel" / "replays";
      case 'A': return dir / "game" / "citadel" / "addons" / "replays";
      default: return data() / "downloaded_replays";
    }
  }
};

TEST(LocalReplayLookup, FolderAndNameTable) {
  struct Entry {
    char folder;
    const char* name;
    // Makes a directory that bears a replay's name; the lookup must pass it over and go on
    // searching.
    bool is_folder = false;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    // When false, no game path is given: a replay in 'G' is on disk but must not be found.
    bool with_game = true;
    // The folder and name of the expected file; empty when no name fits, as for a ".part" file or
    // an id without an underscore after it.
    std::optional<Entry> want;
  } cases[] = {
      {"game replays win over downloads", {{'G', "143414938.dem"}, {'D', "143414938_7.dem"}}, true, Entry{'G', "143414938.dem"}},
      {"addons before downloads", {{'A', "143414938_1.dem"}, {'D', "143414938.dem"}}, true, Entry{'A', "143414938_1.dem"}},
      {"patterned name in any case", {{'D', "143414938_x.DEM"}}, true, Entry{'D', "143414938_x.DEM"}},
      {"exact name in another case", {{'D', "143414938.DEM"}}, true, Entry{'D', "143414938.DEM"}},
      {"exact name before a patterned one", {{'D', "143414938_a.dem"}, {'D', "143414938.Dem"}}, true, Entry{'D', "143414938.Dem"}},
      {"longer id is another match", {{'D', "1434149381_2.dem"}}, true, std::nullopt},
      {"partial download", {{'D', "143414938.dem.part"}}, true, std::nullopt},
      {"no underscore", {{'D', "143414938x.dem"}}, true, std::nullopt},
      {"folder of the exact name, listing still searched",
       {{'G', "143414938.dem", true}, {'G', "143414938_3.dem"}}, true, Entry{'G', "143414938_3.dem"}},
      {"patterned folder skipped", {{'G', "143414938_9.dem", true}, {'D', "143414938_4.dem"}}, true,
       Entry{'D', "143414938_4.dem"}},
      {"without a game path only downloads", {{'G', "143414938.dem"}, {'D', "143414938_5.dem"}}, false,
       Entry{'D', "143414938_5.dem"}},
      {"nothing", {}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new tree for each case, so files of one row can't satisfy another. Folders without an
    // entry are not created, so the lookup also has to cope with missing ones.
    Folders f;
    for (const auto& e : c.entries) {
      if (e.is_folder) fs::create_directories(f.folder(e.folder) / e.name);
      else testkit::write_file(f.folder(e.folder) / e.name, "demo");
    }
    const std::optional<fs::path> game = c.with_game ? std::optional(f.game_log()) : std::nullopt;
    const auto got = find_local_replay(kMatch, game, f.data());
    // Built with the same folder() as the files, and compared as a path: "143414938.DEM" has to
    // come back as it is spelled on disk, not as the name that was searched for.
    const std::optional<fs::path> want =
        c.want ? std::optional(f.folder(c.want->folder) / c.want->name) : std::nullopt;
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(LocalReplayLookup, LinksAreFollowed) {
  Folders f;
  testkit::write_file(f.dir / "elsewhere.dem", "demo");
  // A link can only be made in a folder that exists, so both are created first.
  fs::create_directories(f.folder('D'));
  fs::create_directories(f.folder('G'));
  fs::create_symlink(f.dir / "elsewhere.dem", f.folder('D') / "143414938_l.dem");
  // The path of the link is returned, not that of its target, whose name says nothing of the
  // match.
  EXPECT_EQ(find_demo_in_folder(f.folder('D'), kMatch), f.folder('D') / "143414938_l.dem");
  // The exact name is there, but its target is not; the search has to look through the link before
  // it takes the name.
  fs::create_symlink(f.dir / "missing.dem", f.folder('G') / "143414938.dem");
  EXPECT_FALSE(find_demo_in_folder(f.folder('G'), kMatch)) << "a dangling link is no file";
}

}  // namespace
}  // namespace vv
