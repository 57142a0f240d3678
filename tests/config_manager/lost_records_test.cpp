// After a lost or damaged record the game folder is read back as it stands: the program's own
// files by their bytes, the player's as the player's; Default gives the player's files back, and a
// mod switched off is not mounted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_apply.h"
#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/startup_recovery.h"
#include "src/records/json/json_value.h"
#include "tests/config_manager/mods_folder.h"
#include "tests/config_manager/real_gameinfo.h"
#include "tests/support/records_test_util.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::mod_bytes;
using test::ModsFolder;
using testkit::read_file;
using testkit::write_file;

// The record keeps the versions a new one replaced when the copy beside it is gone (a write of it
// that failed, a player who deleted it), though no program addon is placed yet.
TEST_F(ModsFolder, ALostCopyEmptiesNoListOfTheRecord) {
  AddonsRecord record;
  record.superseded = {"0123456789abcdef0123456789abcdef"};
  ASSERT_TRUE(save_addons_record(paths_, record, {}));
  fs::remove(paths_.data_dir / "program_addons.json");
  auto read = read_addons_record(paths_);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->superseded, record.superseded);
}

// Competitive with two mods, one switched off, then what the data folder kept damaged or lost:
// each mode after it mounts exactly the mod that is on, and Default gives the player's own cfg
// files back; the list keeps both with their switches where the stash stands.
TEST_F(ModsFolder, ALostOrDamagedRecordReadsTheFolderBackAsItStands) {
  struct Case {
    const char* name;
    std::function<void(const ModManagerPaths&)> damage;
    bool stash_kept;
  } cases[] = {
      {"record deleted", [](const ModManagerPaths& p) { fs::remove(p.addons_record_path); }, true},
      {"record cut", [](const ModManagerPaths& p) { write_file(p.addons_record_path, read_file(p.addons_record_path).substr(0, 90)); }, true},
      {"record and list lost", [](const ModManagerPaths& p) {
         fs::remove(p.addons_record_path);
         fs::remove(p.mods_manifest_path);
       }, true},
      {"data folder lost", [](const ModManagerPaths& p) { fs::remove_all(p.data_dir); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.data_dir);
    fs::remove_all(deadlock());
    write_file(game() / "gameinfo.gi", test::kGameinfo);
    write_file(game() / "cfg/video.txt", "video");
    write_file(game() / "cfg/autoexec.cfg", "bind f1 +use");
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(addons() / "pak40_dir.vpk", mod_bytes(1));
    write_file(addons() / "pak41_dir.vpk", mod_bytes(2));
    apply(ConfigMode::Competitive);
    toggle(id_of(mod_bytes(2)), false);
    c.damage(paths_);
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());

    // The switched-off mod is not in the game, so it is known off (or, without its stash copy,
    // not known at all).
    const std::vector<std::string> off = c.stash_kept ? std::vector<std::string>{mod_bytes(2)} : std::vector<std::string>{};
    expect_state(ConfigMode::Competitive, {mod_bytes(1)}, off, apply(ConfigMode::Competitive));
    std::vector<std::string> both = off;
    both.push_back(mod_bytes(1));
    expect_state(ConfigMode::Competitive, {}, both, toggle(id_of(mod_bytes(1)), false));
    toggle(id_of(mod_bytes(1)), true);
    expect_state(ConfigMode::Default, {mod_bytes(1)}, off, apply(ConfigMode::Default));
    // Without the data folder no copy of the player's is known: the pack's goes, never kept as theirs.
    if (c.stash_kept) {
      EXPECT_EQ(read_file(game() / "cfg/video.txt"), "video");
      EXPECT_EQ(read_file(game() / "cfg/autoexec.cfg"), "bind f1 +use");
    } else {
      EXPECT_FALSE(fs::exists(game() / "cfg/video.txt"));
      EXPECT_FALSE(fs::exists(game() / "cfg/autoexec.cfg"));
    }
  }
}

// The game folder gone (a drive not mounted) while the record is cut and the list damaged: the
// start decides nothing of it, and once it is back its mods are read as they stand, the one in
// the game switched on, the other off.
TEST_F(ModsFolder, AGameFolderThatIsBackFindsItsModsAsTheyWere) {
  write_file(addons() / "pak40_dir.vpk", mod_bytes(1));
  write_file(addons() / "pak41_dir.vpk", mod_bytes(2));
  apply(ConfigMode::Competitive);
  toggle(id_of(mod_bytes(2)), false);
  const fs::path away = root() / "unplugged";
  fs::rename(deadlock(), away);
  write_file(paths_.addons_record_path, read_file(paths_.addons_record_path).substr(0, 120));
  write_file(paths_.mods_manifest_path, read_file(paths_.mods_manifest_path).substr(0, 30));
  ASSERT_TRUE(open_addons_record(paths_, input(ConfigMode::Stats), env_));
  fs::rename(away, deadlock());
  ASSERT_TRUE(open_addons_record(paths_, input(ConfigMode::Stats), env_));
  expect_state(ConfigMode::Competitive, {mod_bytes(1)}, {mod_bytes(2)}, apply(ConfigMode::Competitive));
}

// Several damages at once: a mod dropped in and kept aside by STATS (or mounted by Competitive, a
// second switched off; or an update taken, its earlier version kept), the folder setting moved to a
// second install, that install gone, then the record and the list both damaged. The start lists
// every stash copy again, switched as the game folders show it (the first install in Competitive
// mounts what was on; where no folder shows a switch each is on but the earlier version, and a file
// that waited for a choice waits again), and says what it read back.
TEST_F(ModsFolder, SeveralDamagesAtOnceListEveryModAgain) {
  const fs::path second = root() / "Library B/Deadlock";
  const std::string x = mod_bytes(1), y = mod_bytes(2), v1 = test::mod_version(3, 1), v2 = test::mod_version(3, 2);
  const std::string hud = test::real_vpk(test::entry_paths("panorama/layout/hud", 0, 20), "hud"),
                    rework = test::real_vpk(test::entry_paths("panorama/layout/hud", 11, 20), "rework");
  using Listed = std::multiset<std::pair<std::string, bool>>;
  struct Case {
    const char* name;
    std::function<void()> before;
    Listed want;
    const char* told;
  } cases[] = {
      {"a mod kept aside by STATS",
       [&] {
         write_file(addons() / "pak40_dir.vpk", x);
         apply(ConfigMode::Stats);
       },
       {{x, true}}, "no game folder in Competitive shows which were switched on"},
      {"two mods under Competitive, one switched off",
       [&] {
         write_file(addons() / "pak40_dir.vpk", x);
         write_file(addons() / "pak41_dir.vpk", y);
         apply(ConfigMode::Competitive);
         toggle(id_of(y), false);
       },
       {{x, true}, {y, false}}, "in Competitive mounts it, else off"},
      {"an update taken under STATS",
       [&] {
         write_file(addons() / "pak40_dir.vpk", v1);
         apply(ConfigMode::Stats);
         write_file(addons() / "pak40_dir.vpk", v2);
         apply(ConfigMode::Stats);
       },
       {{v2, true}, {v1, false}}, "each is on but a mod's earlier versions"},
      {"a rework waiting for a choice",
       [&] {
         write_file(addons() / "pak40_dir.vpk", hud);
         apply(ConfigMode::Stats);
         write_file(addons() / "pak40_dir.vpk", rework);
         apply(ConfigMode::Stats);
       },
       {{hud, true}, {rework, false}}, "each is on but a mod's earlier versions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.data_dir);
    fs::remove_all(addons());
    fs::remove_all(second);
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(second / "game/citadel/gameinfo.gi", test::kGameinfo);
    c.before();
    ConfigModeInput there = input(ConfigMode::Stats);
    there.deadlock_dir = second.string();
    ASSERT_TRUE(open_addons_record(paths_, there, env_));  // the folder setting moved
    fs::remove_all(second);                                  // and that install gone
    write_file(paths_.addons_record_path, read_file(paths_.addons_record_path).substr(0, 150));
    write_file(paths_.mods_manifest_path, "{\"mods\": [{\"id\"");

    (void)recover_and_sweep(paths_, paths_.data_dir, second, {}, env_);
    auto opened = open_addons_record(paths_, there, env_);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(listed(), c.want);
    EXPECT_TRUE(stash_is_listed());
    EXPECT_NE(opened->notice.find(c.told), std::string::npos) << opened->notice;
    EXPECT_NE(opened->notice.find(second.string() + " is not there"), std::string::npos) << opened->notice;
    for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods) {
      if (stashed(m.filename) == v1) {
        EXPECT_FALSE(m.replaced_by.empty()) << "still the earlier version";
      }
      if (stashed(m.filename) == rework) {
        EXPECT_TRUE(m.overlap) << "still waiting for the choice";
      }
    }
  }
}

// Competitive with two mods and a pack whose gameinfo.gi has a setting of its own, then the record
// lost and the program started: a switch-off under Competitive takes the mod out of the game, and
// another pack chosen leaves no line of the first; Default gives the game's own file back.
TEST_F(ModsFolder, WithTheRecordLostASwitchOffAndAPackChangeStillHold) {
  const std::string base = test::real_gameinfo(5747);
  const std::string pack_one =
      "\"GameInfo\"\n{\n\tConVars\n\t{\n\t\t\"fps_max\"\t\t\"0\"\n\t\t\"r_pack_one_only\" \"1\"\n\t}\n}\n";
  const fs::path second = root() / "packs/second.zip";
  zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                               {"game/citadel/addons/pak03_dir.vpk", "pack three"},
                               {"game/citadel/addons/pak04_dir.vpk", "pack four"},
                               {"game/citadel/gameinfo.gi", pack_one}});
  zip_test::write_zip(second, {{"game/citadel/addons/pak02_dir.vpk", "second two"},
                               {"game/citadel/gameinfo.gi", test::pack_gameinfo("2")}});
  for (const bool cut : {false, true})
    for (const bool switching : {true, false}) {
      SCOPED_TRACE(fmt::format("record {}, then {}", cut ? "cut" : "deleted", switching ? "a switch" : "another pack"));
      fs::remove_all(paths_.data_dir);
      fs::remove_all(addons());
      write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
      write_file(game() / "gameinfo.gi", base);
      write_file(addons() / "pak40_dir.vpk", mod_bytes(1));
      write_file(addons() / "pak41_dir.vpk", mod_bytes(2));
      apply(ConfigMode::Competitive);
      ASSERT_NE(read_file(game() / "gameinfo.gi").find("r_pack_one_only"), std::string::npos);
      if (cut) write_file(paths_.addons_record_path, read_file(paths_.addons_record_path).substr(0, 200));
      else fs::remove(paths_.addons_record_path);
      ASSERT_TRUE(open_addons_record(paths_, input(ConfigMode::Competitive), env_));

      if (switching) {
        toggle(id_of(mod_bytes(2)), false);
        EXPECT_FALSE(test::in_addons(addons(), mod_bytes(2))) << "switched off, out of the game";
        EXPECT_TRUE(test::in_addons(addons(), mod_bytes(1)));
        EXPECT_EQ(recorded_mode(deadlock()), ConfigMode::Competitive);
        continue;
      }
      ConfigModeInput other = input(ConfigMode::Competitive);
      other.trimcore_zip_path = second.string();
      auto changed = apply_config_mode(other, paths_, env_);
      ASSERT_TRUE(changed) << changed.error();
      EXPECT_EQ(read_file(game() / "gameinfo.gi"), test::with_addons_line(test::with_pack_settings(base, "2")));
      ASSERT_TRUE(apply_config_mode(input(ConfigMode::Default), paths_, env_));
      EXPECT_EQ(read_file(game() / "gameinfo.gi"), base);
    }
}

// A record (or its list's copy) that names a stash copy, a pack addon's part, a kept file or a
// staging folder outside its folder is no record: at the start and at the next change nothing
// outside the data and game folders is read, moved or deleted for it, and it is set aside, said.
TEST_F(ModsFolder, ARecordNamingAFileOutsideItsFolderIsSetAside) {
  const fs::path victim = root() / "elsewhere/victim.txt";
  struct Case {
    const char* name;
    std::function<void(json::JsonValue&)> damage;
  };
  const std::string up = "../../elsewhere/victim.txt";
  const std::string whole = victim.string();
  const auto member = [](json::JsonValue& v, const char* key) -> json::JsonValue& {
    for (auto& [k, m] : v.members)
      if (k == key) return m;
    v.members.emplace_back(key, json::JsonValue{});
    return v.members.back().second;
  };
  const auto text = [](const std::string& s) {
    json::JsonValue v;
    v.kind = json::JsonKind::String;
    v.string = s;
    return v;
  };
  const auto list_of = [&](const std::string& s) {
    json::JsonValue v;
    v.kind = json::JsonKind::Array;
    v.items.push_back(text(s));
    return v;
  };
  const Case cases[] = {
      {"dropped copy ../", [&](json::JsonValue& r) { member(r, "dropped_copies") = list_of(up); }},
      {"dropped copy absolute", [&](json::JsonValue& r) { member(r, "dropped_copies") = list_of(whole); }},
      {"pack addon's part ../", [&](json::JsonValue& r) {
         member(member(r, "folders").items.at(0), "addons").items.at(0).members.emplace_back(
             "parts", list_of("../../../../elsewhere/victim.txt"));
       }},
      {"a kept file's name ../", [&](json::JsonValue& r) {
         json::JsonValue file = json::JsonValue::object(
             {{"path", text("cfg/video.txt")}, {"md5", text("../../../../../elsewhere/victim.txt")}});
         member(member(r, "folders").items.at(0), "player_files") = json::JsonValue::array({file});
       }},
      {"a mod's file ../", [&](json::JsonValue& r) { member(member(r, "mods").items.at(0), "filename") = text(up); }},
      {"a folder absolute", [&](json::JsonValue& r) { member(member(r, "folders").items.at(0), "root") = text("elsewhere"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.data_dir);
    fs::remove_all(addons());
    write_file(victim, "the player's");
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(addons() / "pak40_dir.vpk", mod_bytes(1));
    apply(ConfigMode::Competitive);
    auto record = json::read_json<json::JsonValue>(read_file(paths_.addons_record_path));
    ASSERT_TRUE(record);
    // The pack's addon first, so that its parts are a pack addon's.
    auto& folder_addons = member(member(*record, "folders").items.at(0), "addons").items;
    std::stable_partition(folder_addons.begin(), folder_addons.end(), [&](json::JsonValue& a) {
      return member(a, "owner").string == "pack";
    });
    for (auto& a : folder_addons)
      std::erase_if(a.members, [](const auto& m) { return m.first == "parts"; });
    c.damage(*record);
    write_file(paths_.addons_record_path, json::write_json(*record, json::JsonLayout::Pretty));

    const StartupRecovery started = recover_and_sweep(paths_, paths_.data_dir, deadlock(), {}, env_);
    EXPECT_FALSE(started.notice.empty());
    auto opened = open_addons_record(paths_, input(ConfigMode::Stats), env_);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_NE(opened->notice.find("It was set aside as addons_record.json.invalid-"), std::string::npos)
        << opened->notice;
    for (ConfigMode mode : {ConfigMode::Default, ConfigMode::Competitive, ConfigMode::Default}) apply(mode);
    EXPECT_EQ(read_file(victim), "the player's");
    bool kept = false;
    for (const auto& e : fs::directory_iterator(paths_.data_dir))
      kept = kept || e.path().filename().string().starts_with("addons_record.json.invalid-");
    EXPECT_TRUE(kept);
  }
}

// A journal or a deleted copy that names what is not the record's own: a journal of a folder of
// the player's that no record holds, a staging folder that is one of the player's or stands in
// another folder, a move outside the game's files, a new copy that is a listed mod's, a deleted
// copy that is a listed mod's file or one of its data parts. The start sets the record aside and
// says so; nothing it names is touched, at the start or by the applies after.
TEST_F(ModsFolder, AJournalOrADeletedCopyNamingWhatIsNotItsOwnIsSetAside) {
  const fs::path mine = root() / "My Documents";
  const TwoPart two = two_part(90);
  struct Case {
    const char* name;
    std::function<void(AddonsRecord&)> damage;
  };
  const auto journal = [&](const fs::path& where, const fs::path& staging) {
    return PendingApply{"Competitive", where.string(), staging.string(), {}, {}, {}, {}};
  };
  const std::string staging_name = atomic_temp_path(fs::path("staged")).filename().string();
  const Case cases[] = {
      {"a journal of a folder no record holds", [&](AddonsRecord& r) {
         r.pending = journal(mine, mine / staging_name);
         r.pending->places = {StagedMove{"game/citadel/notes.txt", 0, false, false}};
       }},
      {"a staging folder of the player's", [&](AddonsRecord& r) { r.pending = journal(deadlock(), deadlock() / "maps"); }},
      {"a staging folder outside the Deadlock folder", [&](AddonsRecord& r) {
         r.pending = journal(deadlock(), mine / staging_name);
       }},
      {"a move outside the game's files", [&](AddonsRecord& r) {
         r.pending = journal(deadlock(), deadlock() / staging_name);
         r.pending->places = {StagedMove{"notes.txt", 0, false, false}};
       }},
      {"a new copy that is a listed mod's", [&](AddonsRecord& r) {
         r.pending = journal(deadlock(), deadlock() / staging_name);
         r.pending->mods_before = *r.mods;
         for (const ManagedMod& m : *r.mods)
           if (stashed(m.filename) == mod_bytes(1))
             r.pending->copies = {JournalCopy{m.filename, (root() / "copy of mod 1.vpk").string(), {}, {}, {}}};
       }},
      {"a deleted copy that is a listed mod's data part", [&](AddonsRecord& r) {
         for (const auto& e : fs::directory_iterator(paths_.stashed_vpks_dir))
           if (e.path().filename().string().ends_with("_000.vpk")) r.dropped_copies = {e.path().filename().string()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.data_dir);
    fs::remove_all(addons());
    fs::remove_all(mine);
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(addons() / "pak40_dir.vpk", mod_bytes(1));
    put(addons(), "pak41_dir.vpk", two);
    apply(ConfigMode::Competitive);
    write_file(root() / "copy of mod 1.vpk", mod_bytes(1));
    write_file(mine / "game/citadel/notes.txt", "the player's notes");
    write_file(mine / staging_name / "letter.txt", "the player's letter");
    write_file(deadlock() / "maps/map.txt", "the player's map");
    write_file(deadlock() / "notes.txt", "the player's notes");
    AddonsRecord record = read_addons_record(paths_).value().value();
    c.damage(record);
    ASSERT_TRUE(save_addons_record(paths_, record));
    const auto stash = testkit::tree_of(paths_.stashed_vpks_dir);

    (void)recover_and_sweep(paths_, paths_.data_dir, deadlock(), {}, env_);
    EXPECT_EQ(testkit::tree_of(paths_.stashed_vpks_dir), stash);
    auto opened = open_addons_record(paths_, input(ConfigMode::Stats), env_);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_NE(opened->notice.find("It was set aside as addons_record.json.invalid-"), std::string::npos)
        << opened->notice;
    for (ConfigMode mode : {ConfigMode::Competitive, ConfigMode::Default}) apply(mode);
    EXPECT_EQ(read_file(mine / "game/citadel/notes.txt"), "the player's notes");
    EXPECT_EQ(read_file(mine / staging_name / "letter.txt"), "the player's letter");
    EXPECT_EQ(read_file(deadlock() / "maps/map.txt"), "the player's map");
    EXPECT_EQ(read_file(deadlock() / "notes.txt"), "the player's notes");
    EXPECT_EQ(listed(), (std::multiset<std::pair<std::string, bool>>{{mod_bytes(1), true}, {two.content(), true}}));
  }
}

// Planning reads and writes nothing: with a record cut, a list that was the only one damaged, a
// stash copy doubled and a mod's file deleted by hand, a plan leaves every file of the data and
// game folders as it was; what the open found is written by the apply (the files set aside, the
// double copy gone). A journal a killed run left is refused by the plan, never put back by it.
TEST_F(ModsFolder, APlanWritesNothing) {
  write_file(addons() / "pak40_dir.vpk", mod_bytes(1));
  write_file(addons() / "pak41_dir.vpk", mod_bytes(2));
  apply(ConfigMode::Competitive);
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "record cut" : "list damaged");
    if (cut) {
      write_file(paths_.addons_record_path, read_file(paths_.addons_record_path).substr(0, 100));
    } else {
      AddonsRecord record = read_addons_record(paths_).value().value();
      record.mods.reset();
      ASSERT_TRUE(save_addons_record(paths_, record));
      write_file(paths_.mods_manifest_path, "{\"mods\": [");
    }
    write_file(paths_.stashed_vpks_dir / (cut ? "custom_again2.vpk" : "custom_again.vpk"), mod_bytes(1));
    for (const auto& e : fs::directory_iterator(addons()))
      if (read_file(e.path()) == mod_bytes(2)) fs::remove(e.path());
    const auto before = testkit::tree_of(root());
    auto plan = ConfigApply::plan(ConfigMode::Competitive, input(ConfigMode::Competitive), paths_, {}, env_);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(testkit::tree_of(root()), before);
    ASSERT_TRUE(plan->journal());
    ASSERT_TRUE(plan->move());
    ASSERT_TRUE(plan->commit());
    EXPECT_NE(plan->notice().find("It was set aside as"), std::string::npos) << plan->notice();
    size_t copies_of_one = 0;
    for (const auto& e : fs::directory_iterator(paths_.stashed_vpks_dir)) copies_of_one += read_file(e.path()) == mod_bytes(1);
    EXPECT_EQ(copies_of_one, 1u) << "the double copy gone";
    EXPECT_TRUE(stash_is_listed());
  }

  // A journal left behind: refused, the game folder and the record left for the start.
  AddonsRecord record = read_addons_record(paths_).value().value();
  record.pending = PendingApply{"Competitive", deadlock().string(), atomic_temp_path(deadlock() / "staged").string(), {}, {}, {}, {}};
  ASSERT_TRUE(save_addons_record(paths_, record));
  const auto before = testkit::tree_of(root());
  EXPECT_FALSE(ConfigApply::plan(ConfigMode::Default, input(ConfigMode::Default), paths_, {}, env_));
  EXPECT_EQ(testkit::tree_of(root()), before);
}

}  // namespace
}  // namespace vv
