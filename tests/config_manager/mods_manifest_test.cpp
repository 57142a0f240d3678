/*
 * Tests the JSON stores behind the mods list and the pack slots, the start-up step that lists
 * stray stash copies, and the scan that turns an addons folder into rows. The store tests write a
 * file, load it back and compare whole values or exact text, because a refused file shows up as an
 * empty result and not as an error. The stash test opens the record several times over one data
 * folder, so each step relies on what the previous open saved. The scan tests pass the record and
 * the list in directly and check labels and order. Temporary folders keep the cases apart.
 */
#include "src/config_manager/mods_manifest.h"

#include "src/config_manager/addons_record.h"
#include "src/config_manager/mods_heal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "src/core/atomic_file.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

using namespace std::string_literals;

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;
using testkit::read_file;
using testkit::TempDir;

// Builds a list entry whose id is its file name. The display name is what follows the first
// underscore, so "custom_pak03_dir.vpk" shows as "pak03_dir.vpk"; without an underscore, find
// gives npos, adding 1 wraps to 0 and the whole name is kept. The size 42 is arbitrary and need
// not match a file on disk.
ManagedMod stashed(std::string file, bool enabled = true) {
  return ManagedMod{file, file, file.substr(file.find('_') + 1), enabled, false, false, 42};
}

// The smallest valid list. The loading cases derive broken variants from it by replacing one piece
// of text, so its spelling has to keep matching their patterns: with a space after a colon, a
// pattern would match nothing and the case would test the valid text.
constexpr const char* kOneMod =
    R"({"mods":[{"id":"custom_pak08_dir.vpk","filename":"custom_pak08_dir.vpk","display_name":"pak08_dir.vpk",)"
    R"("enabled":false,"is_trimcore":false,"is_bridge":false,"size_bytes":7}]})";

// Loading is all or nothing: one bad field, a repeated key or text after the end empties the whole
// list, while unknown keys are ignored at both levels.
TEST(ModsManifest, LoadsOnlyWholeValidFiles) {
  const ManagedMod expected{"custom_pak08_dir.vpk", "custom_pak08_dir.vpk", "pak08_dir.vpk", false, false, false, 7};
  struct Case {
    const char* name;
    std::string text;
    // False means that the loader returns an empty list, which is also what it returns for a
    // missing file.
    bool loads;
  } cases[] = {
      {"plain", kOneMod, true},
      {"extra keys", R"({"x":1,"mods":[{"id":"custom_pak08_dir.vpk","filename":"custom_pak08_dir.vpk",)"
                     R"("display_name":"pak08_dir.vpk","enabled":false,"is_trimcore":false,"is_bridge":false,)"
                     R"("size_bytes":7,"extra":[1]}],"y":null})"
                     "\n",
       true},
      {"no size", R"({"mods":[{"id":"a","filename":"a","display_name":"a","enabled":true,"is_trimcore":false,"is_bridge":false}]})",
       false},
      {"negative size", std::regex_replace(std::string(kOneMod), std::regex("\"size_bytes\":7"), "\"size_bytes\":-7"), false},
      {"fractional size", std::regex_replace(std::string(kOneMod), std::regex("\"size_bytes\":7"), "\"size_bytes\":7.5"),
       false},
      {"repeated key", std::regex_replace(std::string(kOneMod), std::regex("\"enabled\":false"),
                                          "\"enabled\":false,\"enabled\":true"),
       false},
      {"repeated mods", R"({"mods":[],"mods":[]})", false},
      {"no mods", R"({"other":[]})", false},
      {"mod as array", R"({"mods":[["a","a","a",true,false,false,1]]})", false},
      {"trailing", std::string(kOneMod) + " x", false},
      {"not utf-8", "{\"mods\":[{\"id\":\"\xFF\"}]}", false},
  };
  TempDir dir;
  const fs::path path = dir.path() / "mods_manifest.json";
  for (const auto& c : cases) {
    write_file(path, c.text);
    const ModsManifest m = load_mods_manifest(path);
    if (c.loads)
      EXPECT_EQ(m.mods, std::vector<ManagedMod>{expected}) << c.name;
    else
      EXPECT_TRUE(m.mods.empty()) << c.name;
  }
  // A data folder without a list is a normal first start, so a missing file reads as no mods.
  EXPECT_TRUE(load_mods_manifest(dir.path() / "missing.json").mods.empty());
}

TEST(ModsManifest, SavesPrettyJsonThatLoadsBack) {
  TempDir dir;
  // The folder "sub" does not exist yet, so the save has to create it.
  const fs::path path = dir.path() / "sub" / "mods_manifest.json";
  const std::vector<ManagedMod> mods{stashed("custom_pak03_dir.vpk", false), stashed("user_x.vpk")};
  ASSERT_TRUE(save_mods_manifest(path, mods));
  // Fixes the two-space indent and the key order. Only the first 150 bytes are compared; the load
  // below covers the remaining fields.
  EXPECT_EQ(read_file(path).substr(0, 150),
            "{\n  \"mods\": [\n    {\n      \"id\": \"custom_pak03_dir.vpk\",\n      \"filename\": "
            "\"custom_pak03_dir.vpk\",\n      \"display_name\": \"pak03_dir.vpk\",\n      \"enabled\": false,\n"s
                .substr(0, 150));
  EXPECT_EQ(load_mods_manifest(path).mods, mods);
  ASSERT_TRUE(save_mods_manifest(path, {}));
  // An empty list stays on one line as [], and the file has no newline at its end.
  EXPECT_EQ(read_file(path), "{\n  \"mods\": []\n}");
}

TEST(ModsManifest, KeepsAnUnreadableFileAsideBeforeSaving) {
  TempDir dir;
  const fs::path path = dir.path() / "mods_manifest.json";
  // Well-formed JSON whose entry lacks required keys: the loader refuses it, yet it may still hold
  // something the user wants back.
  const std::string bad = R"({"mods":[{"id":"custom_a.vpk","filename":"custom_a.vpk"}]})";
  write_file(path, bad);
  EXPECT_TRUE(load_mods_manifest(path).mods.empty());
  // The load above left the file in place; it is this save that moves the unreadable text aside
  // before writing the new list.
  ASSERT_TRUE(save_mods_manifest(path, {stashed("custom_b.vpk")}));
  EXPECT_EQ(load_mods_manifest(path).mods, std::vector<ManagedMod>{stashed("custom_b.vpk")});
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename() != "mods_manifest.json") aside.push_back(e.path().filename().string());
  ASSERT_EQ(aside.size(), 1u);
  // The digits after "invalid-" vary from run to run, so the name is matched by pattern and the
  // bytes are compared separately.
  EXPECT_TRUE(std::regex_match(aside[0], std::regex(R"(mods_manifest\.json\.invalid-\d+)"))) << aside[0];
  EXPECT_EQ(read_file(dir.path() / aside[0]), bad);
  // A valid file is simply replaced.
  ASSERT_TRUE(save_mods_manifest(path, {}));
  // Two entries remain, the list and the one file kept aside earlier, so replacing a valid list
  // adds no further copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// The stash copies the list does not name are listed once where the record is opened: on while
// there is no record yet (an earlier version's data folder), later on only when the game folder
// holds their bytes; one whose bytes a listed mod holds goes. Imports ("user_") as well.
TEST(ModsManifest, UnlistedStashCopiesAreListedOnceWhereTheRecordOpens) {
  TempDir dir;
  const ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  const fs::path deadlock = dir.path() / "Deadlock";
  write_file(deadlock / "game/citadel/gameinfo.gi", "SearchPaths\n{\nGame citadel\n}\n");
  // The only listed mod is off and has the recorded size 42, although its file holds five bytes.
  // Both values must survive the opens, which shows that known entries are not rebuilt from the
  // stash.
  ASSERT_TRUE(save_mods_manifest(paths.mods_manifest_path, {stashed("custom_pak03_dir.vpk", false)}));
  write_file(paths.stashed_vpks_dir / "custom_pak03_dir.vpk", "known");
  write_file(paths.stashed_vpks_dir / "custom_pak09_dir.vpk", "orphan");
  // Nothing follows the prefix here, so the display name falls back to the whole file name.
  write_file(paths.stashed_vpks_dir / "custom_", "no name");
  write_file(paths.stashed_vpks_dir / "user_x.vpk", "import");
  // Neither this leftover temporary nor the folder below, despite its matching name, may become a
  // mod.
  write_file(paths.stashed_vpks_dir / ".custom_pak04_dir.vpk.tmp.1.ThreadId(1)", "temporary");
  fs::create_directories(paths.stashed_vpks_dir / "custom_dir.vpk");
  const ConfigModeInput config{deadlock.string(), {}, {}, ConfigMode::Stats};

  // The listed entry stays first and the new ones follow in file name order. Their sizes are
  // counted from the files: "no name" gives 7, "orphan" and "import" give 6 each.
  const std::vector<ManagedMod> want{stashed("custom_pak03_dir.vpk", false),
                                     ManagedMod{"custom_", "custom_", "custom_", true, false, false, 7},
                                     ManagedMod{"custom_pak09_dir.vpk", "custom_pak09_dir.vpk", "pak09_dir.vpk", true,
                                                false, false, 6},
                                     ManagedMod{"user_x.vpk", "user_x.vpk", "x.vpk", true, false, false, 6}};
  auto first = open_addons_record(paths, config);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->mods, want);
  EXPECT_EQ(load_mods_manifest(paths.mods_manifest_path).mods, want) << "saved";
  EXPECT_TRUE(first->notice.empty()) << first->notice;

  // A record exists from here on, so a new copy's switch depends on the game folder: user_y has no
  // match there and comes in off, while user_z has the bytes of pak30_dir.vpk and comes in on.
  write_file(paths.stashed_vpks_dir / "user_y.vpk", "not in the game");
  write_file(paths.stashed_vpks_dir / "user_z.vpk", "in the game");
  write_file(deadlock / "game/citadel/addons/pak30_dir.vpk", "in the game");
  // Has the same bytes as custom_pak09_dir.vpk, which the first open listed, so it is deleted and
  // gets no second entry.
  write_file(paths.stashed_vpks_dir / "custom_again.vpk", "orphan");
  auto second = open_addons_record(paths, config);
  ASSERT_TRUE(second);
  std::vector<ManagedMod> more = want;
  more.push_back(ManagedMod{"user_y.vpk", "user_y.vpk", "y.vpk", false, false, false, 15});
  more.push_back(ManagedMod{"user_z.vpk", "user_z.vpk", "z.vpk", true, false, false, 11});
  EXPECT_EQ(second->mods, more);
  EXPECT_FALSE(fs::exists(paths.stashed_vpks_dir / "custom_again.vpk")) << "its bytes are listed";
  EXPECT_EQ(open_addons_record(paths, config)->mods, more) << "once";
  // This time the duplicate is the only unlisted copy, so the clean-up must happen even when the
  // list itself gains nothing.
  write_file(paths.stashed_vpks_dir / "custom_third.vpk", "orphan");
  EXPECT_EQ(open_addons_record(paths, config)->mods, more);
  EXPECT_FALSE(fs::exists(paths.stashed_vpks_dir / "custom_third.vpk")) << "a copy of listed bytes alone goes too";
}

TEST(PackSlots, SavesByteOrderedPrettyJsonAndLoadsOnlyStringMaps) {
  TempDir dir;
  const fs::path path = dir.path() / "active_pack_slots.json";
  ASSERT_TRUE(save_pack_slots(path, {}));
  EXPECT_EQ(read_file(path), "{}");
  EXPECT_TRUE(load_pack_slots(path).empty());
  // Given out of order on purpose. In byte order the capital P comes before the small p, so
  // "Pak09_dir.vpk" is written first.
  const PackSlotMap slots{{"pak05_dir.vpk", "Trimcore Vessly Hit Sounds"}, {"pak02_dir.vpk", "Trimcore"},
                          {"Pak09_dir.vpk", "X"}};
  ASSERT_TRUE(save_pack_slots(path, slots));
  EXPECT_EQ(read_file(path),
            "{\n  \"Pak09_dir.vpk\": \"X\",\n  \"pak02_dir.vpk\": \"Trimcore\",\n  \"pak05_dir.vpk\": \"Trimcore Vessly Hit "
            "Sounds\"\n}");
  EXPECT_EQ(load_pack_slots(path), slots);
  // A value that is not a string, an array at the top, trailing text, an empty file and a cut-off
  // object each give an empty map.
  for (const char* text : {R"({"a":1})", R"(["a"])", R"({"a":"b"} x)", "", "{"}) {
    write_file(path, text);
    EXPECT_TRUE(load_pack_slots(path).empty()) << text;
  }
}

// The name test and the slot number are separate answers. 4294967295 is the largest 32-bit value
// and still a slot; one more leaves a valid addon name without a slot. Letter case does not
// matter, but at least one digit and nothing else must stand between "pak" and "_dir.vpk".
TEST(AddonNames, PakDirNamesAndSlots) {
  struct Case {
    const char* name;
    bool addon;
    std::optional<uint32_t> slot;
  } cases[] = {
      {"pak1_dir.vpk", true, 1},         {"pak02_dir.vpk", true, 2},  {"pak00_dir.vpk", true, 0},
      {"PAK03_DIR.VPK", true, 3},        {"pak_dir.vpk", false, {}},  {"pak0x_dir.vpk", false, {}},
      {"pak4294967295_dir.vpk", true, 4294967295u},                   {"pak4294967296_dir.vpk", true, {}},
      {"shaders_dir.vpk", false, {}},    {"custom_pak03_dir.vpk", false, {}},
      {"pak03_dir.vpk.bak", false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_pak_dir_vpk_name(c.name), c.addon) << c.name;
    EXPECT_EQ(pak_slot_number(c.name), c.slot) << c.name;
  }
}

// Labels come from what an addon holds (the bridge script) and from the addons record, while
// the file has the size recorded; the slot number alone makes no addon the pack's.
TEST(AddonScan, LabelsAddonsByTheRecordAndJoinsTheStash) {
  TempDir dir;
  const fs::path addons = addons_dir_of(dir.path() / "Deadlock");
  // The last value is the recorded size. The files written below as "12345" have 5 bytes, so the
  // entry with 99 no longer describes its file and pak03_dir.vpk loses the pack's label.
  GameFolderRecord record;
  record.addons = {{"pak01_dir.vpk", "pack", "Trimcore", "", 5},
                   {"pak05_dir.vpk", "pack", "Trimcore", "", 5},
                   {"pak09_dir.vpk", "hit_sounds", "Label", "", 5},
                   {"pak08_dir.vpk", "mod", "user_z.vpk", "", 5},
                   {"pak03_dir.vpk", "pack", "Trimcore", "", 99}};
  // The record calls this one the pack's, but its content is the bridge, and the content decides:
  // the row is tagged B and not T.
  write_file(addons / "pak01_dir.vpk", test::sample_bridge_vpk());
  for (const char* name : {"pak05_dir.vpk", "pak09_dir.vpk", "pak03_dir.vpk", "pak08_dir.vpk", "pak00_dir.vpk",
                           "pak4294967296_dir.vpk", "PAK03_DIR.VPK", "PAK04_dir.vpk", "readme.txt",
                           "custom_pak03_dir.vpk", "shaders_dir.vpk"})
    write_file(addons / name, "12345");
  // A folder with an addon's name gets no row, and neither do readme.txt and PAK03_DIR.VPK.
  fs::create_directories(addons / "pak11_dir.vpk");

  auto mods = scan_addon_vpks(dir.path() / "Deadlock", &record, {stashed("user_z.vpk"), stashed("custom_a.vpk", false)});
  ASSERT_TRUE(mods);
  std::vector<std::string> shown;
  for (const auto& m : *mods) shown.push_back(m.display_name + (m.is_trimcore ? " T" : "") + (m.is_bridge ? " B" : ""));
  // The mods stand in byte order of their file names, not of the text shown: "a.vpk" is
  // custom_a.vpk and so comes between PAK04 and pak00. The mod user_z.vpk appears twice, once as
  // the mounted pak08_dir.vpk and once as its stash entry.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "PAK04_dir.vpk (Active Addon)",
                       "a.vpk",
                       "pak00_dir.vpk (Active Addon)",
                       "pak01_dir.vpk (Vada Stats Bridge) B",
                       "pak03_dir.vpk (Active Addon)",
                       "pak05_dir.vpk (Trimcore) T",
                       "pak08_dir.vpk (z.vpk)",
                       "pak09_dir.vpk (Label) T",
                       "pak4294967296_dir.vpk (Active Addon)",
                       "z.vpk",
                       // What the game never loads, after the mods, named with their folder.
                       "addons/custom_pak03_dir.vpk",
                       "addons/shaders_dir.vpk",
                   }));
  const ManagedMod& eight = (*mods)[6];
  // A mounted file's id gets the prefix "active::", which keeps it apart from stash ids. Five
  // bytes are too few for a VPK, so the row carries that reason while still counting as enabled.
  EXPECT_EQ(eight, (ManagedMod{"active::pak08_dir.vpk", "pak08_dir.vpk", "pak08_dir.vpk (z.vpk)", true, false, false, 5, {},
                               "it is not a VPK (File too small to be a VPK)"}));
  EXPECT_EQ((*mods)[1], stashed("custom_a.vpk", false));
}

TEST(AddonScan, WithoutAnAddonsFolderListsTheStashSorted) {
  TempDir dir;
  // A folder that does not exist and an empty path both succeed with the stash alone, and no
  // record is needed.
  for (const fs::path& deadlock : {dir.path() / "nowhere", fs::path{}}) {
    auto mods = scan_addon_vpks(deadlock, nullptr,
                                {stashed("user_b.vpk"), stashed("custom_c.vpk"), stashed("custom_a.vpk")});
    ASSERT_TRUE(mods);
    ASSERT_EQ(mods->size(), 3u);
    EXPECT_EQ((*mods)[0].filename, "custom_a.vpk");
    EXPECT_EQ((*mods)[1].filename, "custom_c.vpk");
    // Sorting by display name would put "b.vpk" second; it is last because "user_" sorts after
    // "custom_".
    EXPECT_EQ((*mods)[2].filename, "user_b.vpk");
  }
}

// Each save of the mods list: a write that fails at its last step, or a data folder that is a
// file, is reported as "Failed saving {what}: {error}" and the previous file stays whole.
TEST(ModsManifest, AFailedSaveIsReportedAndKeepsThePreviousFile) {
  struct Save {
    // Names the list in the error text, so it has to match the wording of the save function under
    // test.
    const char* what;
    const char* file;
    // The first save writes one entry and the later ones an empty value, so a write that got
    // through would change the bytes compared afterwards.
    std::function<Status(const fs::path&, bool first)> save;
  } saves[] = {
      {"mods manifest", "mods_manifest.json",
       [](const fs::path& p, bool first) {
         return save_mods_manifest(p, first ? std::vector{stashed("custom_a.vpk")} : std::vector<ManagedMod>{});
       }},
      {"pack slots", "active_pack_slots.json",
       [](const fs::path& p, bool first) {
         return save_pack_slots(p, first ? PackSlotMap{{"pak01_dir.vpk", "Trimcore"}} : PackSlotMap{});
       }},
  };
  for (const Save& s : saves) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    const fs::path path = dir.path() / s.file;
    ASSERT_TRUE(s.save(path, true));
    const std::string before = read_file(path);

    set_atomic_write_hook_for_tests([](const fs::path&) -> Status { return fail("No space left on device"); });
    const Status full = s.save(path, false);
    // The hook is global to the process. It is removed before the assertions because a failed
    // ASSERT leaves the test at once and would leave later saves failing.
    set_atomic_write_hook_for_tests(nullptr);
    ASSERT_FALSE(full);
    EXPECT_TRUE(full.error().starts_with(fmt::format("Failed saving {}: ", s.what))) << full.error();
    EXPECT_TRUE(full.error().ends_with("No space left on device")) << full.error();
    EXPECT_EQ(read_file(path), before);

    // A plain file stands where the parent folder would be, so the save fails before there is a
    // place to write to, and that file must keep its content.
    write_file(dir.path() / "blocked", "a file");
    const Status blocked = s.save(dir.path() / "blocked" / s.file, false);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with(fmt::format("Failed saving {}: ", s.what))) << blocked.error();
    EXPECT_EQ(read_file(dir.path() / "blocked"), "a file");
  }
}

}  // namespace
}  // namespace vv
