#include "src/config_manager/gameinfo_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace vv {
namespace {

TEST(GameinfoPaths, StripRemovesForeignLinesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\n\t\t\tGame\tcitadel/addons\nb\n\t\t\tGame citadel/deadworks\n// HLX Mod Manager was here\nc\n", "a\nb\nc\n"},
      {"x\r\n\t\t\tGame\tCITADEL/ADDONS_extra\r\ny", "x\r\ny"},
      {"one\r\ntwo\nthree\n", "one\r\ntwo\r\nthree\r\n"},
      {"keep\rme\n", "keep\rme\n"},
      {"\n", "\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_foreign_search_paths(c.in), c.out) << c.in;
}

// gameinfo.gi as shipped, with the search paths given and a top-level GameData line.
std::string gameinfo(const std::string& paths, const std::string& nl = "\n") {
  return "\"GameInfo\"" + nl + "{" + nl + "\tGameData\t\"citadel.fgd\"" + nl + "\tFileSystem" + nl + "\t{" + nl +
         "\t\tSearchPaths" + nl + "\t\t{" + nl + paths + "\t\t}" + nl + "\t}" + nl + "\tGameBin\tcitadel/bin" + nl +
         "}" + nl;
}

TEST(GameinfoPaths, AddFindsTheGameKeyInsideSearchPathsOnly) {
  const std::string add = "\t\t\tGame\t\t\t\tcitadel/addons\n";
  const std::string lv = "\t\t\tGame_LowViolence\tcitadel_lv\n";
  const std::string plain = "\t\t\tGame\t\t\t\tcitadel\n";
  const std::string core = "\t\t\tGame\t\t\t\tcore\n";
  struct Case {
    std::string in;
    std::string out;  // empty: refused
    std::string error;
  } cases[] = {
      {gameinfo(lv + plain + core), gameinfo(lv + add + plain + core), ""},
      // Already there (quoted, other spacing): left byte for byte.
      {gameinfo(lv + "\t\t\t\"Game\"  \"citadel/addons\"\n" + plain), gameinfo(lv + "\t\t\t\"Game\"  \"citadel/addons\"\n" + plain), ""},
      {gameinfo(lv + add + plain + core), gameinfo(lv + add + plain + core), ""},
      // A commented addons line does not count; a comment after the value is kept.
      {gameinfo("\t\t\t// Game citadel/addons\n\t\t\tGame citadel // main\n"),
       gameinfo("\t\t\t// Game citadel/addons\n" + add + "\t\t\tGame citadel // main\n"), ""},
      {gameinfo("\t\t\tMod citadel\n\t\t\tGame\tcitadel\n"), gameinfo("\t\t\tMod citadel\n" + add + "\t\t\tGame\tcitadel\n"), ""},
      {gameinfo("\t\t\tGame\tcitadel\r\n", "\r\n"), gameinfo("\t\t\tGame\t\t\t\tcitadel/addons\r\n\t\t\tGame\tcitadel\r\n", "\r\n"),
       ""},
      {gameinfo(lv + core), "", "no \"Game citadel\" line in its SearchPaths block"},
      {gameinfo("\t\t\t// Game citadel\n"), "", "no \"Game citadel\" line in its SearchPaths block"},
      {"\"GameInfo\"\n{\n\tGameData \"citadel.fgd\"\n\tGame citadel\n}\n", "", "no SearchPaths block found"},
      {"", "", "no SearchPaths block found"},
  };
  for (const auto& c : cases) {
    auto r = add_addons_search_path(c.in);
    if (c.out.empty()) {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << c.in << r.error();
      EXPECT_EQ(*r, c.out) << c.in;
    }
  }
}

}  // namespace
}  // namespace vv
