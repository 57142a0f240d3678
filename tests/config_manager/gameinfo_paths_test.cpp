#include "src/config_manager/gameinfo_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace vv {
namespace {

constexpr const char* kStock =
    "\t\tSearchPaths\n\t\t{\n\t\t\tGame_LowViolence\tcitadel_lv\n\t\t\tGame\t\t\t\tcitadel\n\t\t\tGame\t\t\t\tcore\n\t\t}\n";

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

TEST(GameinfoPaths, AddInsertsOnceBeforeThePlainCitadelLine) {
  const std::string line = "\t\t\tGame\t\t\t\tcitadel/addons";
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {kStock,
       "\t\tSearchPaths\n\t\t{\n\t\t\tGame_LowViolence\tcitadel_lv\n" + line +
           "\n\t\t\tGame\t\t\t\tcitadel\n\t\t\tGame\t\t\t\tcore\n\t\t}\n"},
      {"\"Game\" \"citadel\"  \r\nGame citadel\r\n", line + "\r\n\"Game\" \"citadel\"  \r\nGame citadel\r\n"},
      {"Game citadel/bin\nGame citadel", "Game citadel/bin\n" + line + "\nGame citadel"},
      {"// see CITADEL/Addons\nGame citadel\r\n\n", "// see CITADEL/Addons\nGame citadel\r\n\n"},
      {"Game core\n", "Game core\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(add_addons_search_path(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vv
