#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>
#include <functional>
#include <map>

#include "src/config_manager/mod_manager_paths.h"
#include "src/config_manager/settings.h"
#include "src/core/atomic_file.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGolden = R"({
  "settings_version": 1,
  "selected_steam_id_64": null,
  "custom_steam_id_input": "",
  "active_config_mode": "Stats",
  "deadlock_dir": null,
  "trimcore_zip_path": null,
  "trimcore_full_zip_path": null,
  "launch_extra_args": "",
  "s2v_cli_path": null,
  "blender_path": null,
  "server_blocker": {
    "enabled": false,
    "blocked_pops": [],
    "schedule_enabled": true,
    "start_minute_local": 1230,
    "end_minute_local": 360
  },
  "onboarding_dismissed": false,
  "skipped_update_version": null
})";

using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

TEST(Settings, DefaultsWriteGoldenFile) {
  TempDir d;
  SettingsFileState state;
  AppSettings s = load_settings(d.path() / "data", &state);
  EXPECT_EQ(s, AppSettings{});
  EXPECT_FALSE(state.invalid_file_present);
  ASSERT_TRUE(save_settings(d.path() / "data", s, &state));
  EXPECT_EQ(read_file(d.path() / "data" / "settings.json"), kGolden);
  // Only the target is left: no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path() / "data"), fs::directory_iterator{}), 1);
}

TEST(Settings, ValidTextsLoad) {
  const std::string base = R"("custom_steam_id_input": "x", "active_config_mode": "Stats", "launch_extra_args": "-dev")";
  struct Case {
    std::string text;
    std::function<void(const AppSettings&)> check;
  } cases[] = {
      {"{" + base + R"(, "settings_version": 7})", [](const AppSettings& s) { EXPECT_EQ(s.settings_version, 7u); }},
      {R"({"custom_steam_id_input": "", "active_config_mode": "Custom", "launch_extra_args": ""})",
       [](const AppSettings& s) { EXPECT_EQ(s.active_config_mode, ConfigMode::Competitive); }},
      {"{" + base + R"(, "selected_steam_id_64": 18446744073709551615})",
       [](const AppSettings& s) { EXPECT_EQ(s.selected_steam_id_64, 18446744073709551615ull); }},
      {"{" + base + R"(, "misspeled": {"deep": [1, 2, {"x": null}]}})",
       [](const AppSettings& s) { EXPECT_EQ(s.launch_extra_args, "-dev"); }},
      {"{" + base + R"(, "server_blocker": {}})",
       [](const AppSettings& s) { EXPECT_EQ(s.server_blocker, ServerBlockerSettings{}); }},
      {"{" + base + R"(, "server_blocker": {"enabled": true, "blocked_pops": ["sgp", " "], "end_minute_local": 65535, "x": 1}})",
       [](const AppSettings& s) {
         EXPECT_TRUE(s.server_blocker.enabled);
         EXPECT_EQ(s.server_blocker.blocked_pops, (std::vector<std::string>{"sgp", " "}));
         EXPECT_EQ(s.server_blocker.end_minute_local, 65535);
         EXPECT_EQ(s.server_blocker.start_minute_local, 1230);
       }},
      {" \t\r\n{" + base + R"(, "deadlock_dir": "C:\\Games\\Deadlock"} )" "\n",
       [](const AppSettings& s) { EXPECT_EQ(s.deadlock_dir, "C:\\Games\\Deadlock"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_settings_text(c.text);
    ASSERT_TRUE(r) << r.error();
    c.check(*r);
  }
}

TEST(Settings, InvalidTextsRejected) {
  const std::string base = R"("custom_steam_id_input": "x", "active_config_mode": "Stats", "launch_extra_args": "")";
  const std::string cases[] = {
      R"({"custom_steam_id_input": "", "active_config_mode": "Stats"})",
      "{" + base + R"(, "selected_steam_id_64": -1})",
      "{" + base + R"(, "selected_steam_id_64": "76561197960265728"})",
      "{" + base + R"(, "settings_version": 7.0})",
      "{" + base + R"(, "settings_version": 7e0})",
      "{" + base + R"(, "settings_version": -0})",
      "{" + base + R"(, "settings_version": 4294967296})",
      "{" + base + R"(, "active_config_mode": "Stats"})",
      R"({"custom_steam_id_input": "", "active_config_mode": "Fancy", "launch_extra_args": ""})",
      "{" + base + R"(, "server_blocker": {"enabled": true, "enabled": false}})",
      "{" + base + R"(, "server_blocker": {"blocked_pops": [null]}})",
      "{" + base + R"(, "server_blocker": {"start_minute_local": 65536}})",
      "{" + base + R"(, "server_blocker": {"start_minute_local": 1.5}})",
      "{" + base + "} {}",
      "{" + base + "} x",
      "\xEF\xBB\xBF{" + base + "}",
      "[\"\", \"Stats\", \"\"]",
      "{" + base,
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(parse_settings_text(c).has_value());
  }
}

TEST(Settings, RoundTripKeepsBackslashesAndDropsUnknownKeys) {
  TempDir d;
  write_file(d.path() / "settings.json",
      R"({"custom_steam_id_input": "123", "active_config_mode": "Custom", "launch_extra_args": "-novid",
          "deadlock_dir": "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Deadlock", "bogus": true})");
  SettingsFileState state;
  AppSettings s = load_settings(d.path(), &state);
  EXPECT_FALSE(state.invalid_file_present);
  EXPECT_EQ(s.deadlock_dir, R"(C:\Program Files (x86)\Steam\steamapps\common\Deadlock)");
  ASSERT_TRUE(save_settings(d.path(), s, &state));
  std::string text = read_file(d.path() / "settings.json");
  EXPECT_NE(text.find(R"("deadlock_dir": "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Deadlock")"),
            std::string::npos);
  EXPECT_NE(text.find(R"("active_config_mode": "Competitive")"), std::string::npos);
  EXPECT_EQ(text.find("bogus"), std::string::npos);
  EXPECT_EQ(load_settings(d.path()), s);
}

TEST(Settings, InvalidFileIsKeptAsideBeforeTheFirstSave) {
  TempDir d;
  const std::string bad = R"({"settings_version": 7,)";
  write_file(d.path() / "settings.json", bad);
  SettingsFileState state;
  AppSettings s = load_settings(d.path(), &state);
  EXPECT_EQ(s, AppSettings{});
  EXPECT_TRUE(state.invalid_file_present);
  ASSERT_TRUE(save_settings(d.path(), s, &state));
  ASSERT_TRUE(save_settings(d.path(), s, &state));
  int kept = 0;
  for (const auto& e : fs::directory_iterator(d.path())) {
    std::string name = e.path().filename().string();
    if (name.starts_with("settings.json.invalid-")) {
      ++kept;
      EXPECT_EQ(read_file(e.path()), bad);
      EXPECT_TRUE(std::all_of(name.begin() + 22, name.end(), ::isdigit)) << name;
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(read_file(d.path() / "settings.json"), kGolden);
}

TEST(Settings, ASaveThatCannotWriteSaysWhy) {
  TempDir d;
  fs::create_directories(d.path() / "settings.json");  // a folder where the file belongs
  auto saved = save_settings(d.path(), AppSettings{});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("settings.json"), std::string::npos) << saved.error();
}

TEST(Settings, BadFileGoneBeforeSaveIsNotAnError) {
  SettingsFileState state{.invalid_file_present = true};
  TempDir d;
  ASSERT_TRUE(save_settings(d.path(), AppSettings{}, &state));
  EXPECT_FALSE(state.saves_disabled);
  EXPECT_EQ(read_file(d.path() / "settings.json"), kGolden);
}

TEST(WorkingDirs, FileNamedBackupsStopsCreation) {
  TempDir d;
  write_file(d.path() / "backups", "not a folder");
  auto paths = mod_manager_paths(d.path());
  auto st = create_working_dirs(paths);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("Failed creating directory " + paths.backups_dir.string() + ": "))
      << st.error();
  EXPECT_FALSE(fs::exists(paths.packs_dir));
  fs::remove(d.path() / "backups");
  EXPECT_TRUE(create_working_dirs(paths));
  EXPECT_TRUE(create_working_dirs(paths));
  EXPECT_TRUE(fs::is_directory(paths.stashed_vpks_dir));
  EXPECT_EQ(paths.mods_manifest_path, d.path() / "mods_manifest.json");
  EXPECT_EQ(paths.pack_slots_path, d.path() / "active_pack_slots.json");
  EXPECT_EQ(paths.addons_record_path, d.path() / "addons_record.json");
}

}  // namespace
}  // namespace vv
