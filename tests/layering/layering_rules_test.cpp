// The layering rules on small fixture trees: each case writes a table page and a few files and
// expects exactly the faults listed.
#include "tests/layering/layering_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace layering_rules_test {

using Files = std::vector<std::pair<std::string, std::string>>;

// One fixture tree with its expected result. The last two members have defaults, so a case without
// a ring table can leave them out.
struct Case {
  const char* name;
  std::string rows;  // table rows below the header
  Files files;
  // Compared as a whole vector, so the order and number of faults matter as well as their text.
  std::vector<std::string> faults;
  std::string rings = {};                 // rows of the table of allowed rings, when there is one
  std::vector<std::string> allowed = {};  // the allowed rings the check reports
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Ends right after the separator row, so that the rows of a case continue the same table.
const std::string kHeader = "# Modules\n\n| module | folders | may include |\n|---|---|---|\n";
// The dash stands for no allowed module; read_table must not take it for a module name.
const std::string kCoreRow = "| core | `src/core` | — |\n";
const std::string kAppRow = "| app | `src/app` | core |\n";
// Has to follow a line without a leading bar, or it would be read as one more row of the module
// table.
const std::string kRingHeader = "| folder | units of the ring |\n|---|---|\n";

// The line end matters: joined calls put each include on a line of its own, and the expected
// places count those lines.
std::string inc(std::string_view target) { return "#include \"" + std::string(target) + "\"\n"; }

// src/core and src/app, the app including the core once.
Files base_files() {
  // The include of core uses the edge listed in kAppRow. Without it, each case with that row would
  // also report an unused edge.
  return {{"src/core/result.h", "#pragma once\n"}, {"src/app/app.h", "#pragma once\n" + inc("src/core/result.h")}};
}

// Adds files to the base tree, so a case spells out just what it is about.
Files with(Files extra) {
  Files f = base_files();
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}

std::vector<Case> cases() {
  return {
      {"OneWayTree", kCoreRow + kAppRow,
       with({{"src/app/a/a.h", inc("src/app/b/b.h") + inc("src/app/c/c.h")},
             {"src/app/b/b.h", inc("src/app/c/c.h")},
             {"src/app/c/c.h", inc("src/core/result.h")}}),
       {}},
      {"UpwardInclude", kCoreRow + kAppRow, with({{"src/core/up.h", "#pragma once\n" + inc("src/app/app.h")}}),
       {"src/core/up.h:2: includes src/app/app.h (core -> app), an edge the table does not list"}},
      {"TwoFoldersBothWays", kCoreRow + kAppRow,
       with({{"src/app/a/a.h", inc("src/app/b/b.h")}, {"src/app/b/b.cpp", "\n" + inc("src/app/a/a.h")}}),
       {"app: its folders include each other around a cycle, src/app/a -> src/app/b -> src/app/a "
        "(src/app/a/a.h:1, src/app/b/b.cpp:2)"}},
      {"LoopOfThreeFolders", kCoreRow + kAppRow,
       with({{"src/app/a/a.h", inc("src/app/b/b.h")},
             {"src/app/b/b.h", inc("src/app/c/c.h")},
             {"src/app/c/c.cpp", inc("src/app/a/a.h")}}),
       {"app: its folders include each other around a cycle, src/app/a -> src/app/b -> src/app/c -> src/app/a "
        "(src/app/a/a.h:1, src/app/b/b.h:1, src/app/c/c.cpp:1)"}},
      {"ParentAndChildFolder", kCoreRow + kAppRow,
       with({{"src/app/app.cpp", inc("src/app/kv3/kv3.h")}, {"src/app/kv3/kv3.cpp", inc("src/app/app.h")}}),
       {"app: its folders include each other around a cycle, src/app -> src/app/kv3 -> src/app "
        "(src/app/app.cpp:1, src/app/kv3/kv3.cpp:1)"}},
      {"ListedEdgeNothingUses", kCoreRow + "| platform | `src/platform` | core |\n| app | `src/app` | core, platform |\n",
       with({{"src/platform/os.h", inc("src/core/result.h")}}),
       {"docs/architecture.md: app may include platform, but no include or library link of app uses it"}},
      {"LibraryLinkUsesEdge", kCoreRow + "| platform | `src/platform` | core |\n| app | `src/app` | core, platform |\n",
       with({{"src/platform/os.h", inc("src/core/result.h")},
             {"src/platform/CMakeLists.txt", "add_library(vv_platform STATIC os.cpp)\n"},
             {"src/app/CMakeLists.txt", "add_library(vv_app STATIC app.cpp)\n"
                                        "target_link_libraries(vv_app PUBLIC vv_platform) # the OS layer\n"}}),
       {}},
      {"LinkNotListed", kCoreRow + kAppRow,
       with({{"src/app/CMakeLists.txt", "add_library(vv_app STATIC app.cpp)\n"},
             {"src/core/CMakeLists.txt", "add_library(vv_core STATIC result.cpp)\n"
                                         "target_link_libraries(vv_core PUBLIC\n  vv_app)\n"}}),
       {"src/core/CMakeLists.txt:2: vv_core links vv_app (core -> app), an edge the table does not list"}},
      {"UnitsOfOneFolderInARing", kCoreRow + kAppRow,
       with({{"src/app/a.h", inc("src/app/b.h")}, {"src/app/b.cpp", inc("src/app/b.h") + inc("src/app/a.h")}}),
       {"src/app: its files include each other around a ring, a -> b -> a "
        "(src/app/a.h:1 includes src/app/b.h, src/app/b.cpp:2 includes src/app/a.h)"}},
      {"HeaderAndSourceAreOneUnit", kCoreRow + kAppRow,
       with({{"src/app/a.h", inc("src/app/b.h")},
             {"src/app/a.cpp", inc("src/app/a.h")},
             {"src/app/b.cpp", inc("src/app/b.h") + inc("src/core/result.h")}}),
       {}},
      {"ARingLargerThanItsShortestLoop", kCoreRow + kAppRow,
       with({{"src/app/a.h", inc("src/app/b.h")},
             {"src/app/b.h", inc("src/app/a.h")},
             {"src/app/b.cpp", inc("src/app/c.h")},
             {"src/app/c.cpp", inc("src/app/a.h")}}),
       {"src/app: its files include each other around a ring, a -> b -> a "
        "(src/app/a.h:1 includes src/app/b.h, src/app/b.h:1 includes src/app/a.h), within the ring a, b, c"}},
      {"AllowedRingIsOnlyReported", kCoreRow + kAppRow,
       with({{"src/app/a.h", inc("src/app/b.h")}, {"src/app/b.cpp", inc("src/app/a.h")}}),
       {},
       "| `src/app` | a, b |\n",
       {"src/app: a -> b -> a (src/app/a.h:1 includes src/app/b.h, src/app/b.cpp:1 includes src/app/a.h)"}},
      {"AllowedRingThatChangedFails", kCoreRow + kAppRow,
       with({{"src/app/a.h", inc("src/app/b.h")},
             {"src/app/b.cpp", inc("src/app/c.h")},
             {"src/app/c.cpp", inc("src/app/a.h")}}),
       {"src/app: its files include each other around a ring, a -> b -> c -> a (src/app/a.h:1 includes "
        "src/app/b.h, src/app/b.cpp:1 includes src/app/c.h, src/app/c.cpp:1 includes src/app/a.h)",
        "docs/architecture.md: the ring a, b of src/app is allowed, but the tree has no such ring; take it from "
        "the list"},
       "| `src/app` | a, b |\n"},
      {"TableCircleAndMissingFolder", "| core | `src/core` | app |\n" + kAppRow + "| gone | `src/gone` | core |\n",
       base_files(),
       {"docs/architecture.md: the allowed edges form a circle: core -> app -> core",
        "docs/architecture.md: gone lists the folder src/gone, which does not exist",
        "docs/architecture.md: core may include app, but no include or library link of core uses it",
        "docs/architecture.md: gone may include core, but no include or library link of gone uses it"}},
  };
}

class LayeringRules : public testing::TestWithParam<Case> {};

// Builds the page and the files in a fresh temporary folder, runs the real check_tree on it and
// compares both outputs.
TEST_P(LayeringRules, ReportsExactlyTheFaults) {
  const Case& c = GetParam();
  vv::testkit::TempDir root("vv_layering_rules_");
  // The ring table is left out entirely when a case has no rows for it, which also covers pages
  // that do not have one.
  const std::string rings = c.rings.empty() ? "" : "\n" + kRingHeader + c.rings;
  // The plain sentence between the tables closes the module table, so the ring header is
  // recognized as a header.
  vv::testkit::write_file(root / std::string(vv::layering::kTablePage),
                          kHeader + c.rows + "\nText after the table.\n" + rings);
  for (const auto& [path, text] : c.files) vv::testkit::write_file(root / path, text);
  std::vector<std::string> allowed;
  // Passing `allowed` checks the split between the two outputs: a ring the table permits must show
  // up there and not among the faults.
  EXPECT_EQ(vv::layering::check_tree(root.path(), &allowed), c.faults);
  // Checked in every case, so a reminder appearing where none is expected fails too.
  EXPECT_EQ(allowed, c.allowed);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Trees, LayeringRules, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Nothing is written to the folder, so reading the page fails. Exactly one fault is expected
// because check_tree stops before it looks at the tree. The call also covers leaving out the
// optional second argument.
TEST(LayeringRulesTable, MissingPageIsAFault) {
  vv::testkit::TempDir root("vv_layering_rules_");
  EXPECT_EQ(vv::layering::check_tree(root.path()), std::vector<std::string>{"docs/architecture.md: cannot be read"});
}

}  // namespace layering_rules_test
