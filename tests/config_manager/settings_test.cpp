/*
 * Checks the life of settings.json: read strictly, rescued field by field when it is damaged, and
 * written back. parse_settings_text takes a text whole or rejects it, while recover_settings_text
 * keeps the fields that still read and lists the others. load_settings joins the two on a folder
 * and notes the outcome in a SettingsFileState; the same state then goes to save_settings and to
 * settings_damage_notice, so that a damaged file is kept aside once and the player is told its
 * name. The tests compare whole texts and exact messages, so a change in layout or wording shows
 * up here. The last test covers the creation of the working folders.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "src/config_manager/mod_manager_paths.h"
#include "src/config_manager/settings.h"
#include "src/core/atomic_file.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The exact text for default settings, compared byte for byte, so key order, the two-space indent
// and the missing final newline all count. Unset optional fields are written as null, except
// community_api_base, which is left out altogether.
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

// Starts from a folder that does not exist yet: loading gives the defaults and leaves opened
// empty, and saving creates the folder as well as the file.
TEST(Settings, DefaultsWriteGoldenFile) {
  TempDir d;
  SettingsFileState state;
  AppSettings s = load_settings(d.path() / "data", &state);
  EXPECT_EQ(s, AppSettings{});
  EXPECT_FALSE(state.opened);
  ASSERT_TRUE(save_settings(d.path() / "data", s, &state));
  EXPECT_EQ(read_file(d.path() / "data" / "settings.json"), kGolden);
  // Only the target is left: no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path() / "data"), fs::directory_iterator{}), 1);
}

// Every text holds the three required fields, and each case adds one thing the strict parser must
// accept. A check looks only at the field its case is about.
TEST(Settings, ValidTextsLoad) {
  const std::string base = R"("custom_steam_id_input": "x", "active_config_mode": "Stats", "launch_extra_args": "-dev")";
  struct Case {
    std::string text;
    std::function<void(const AppSettings&)> check;
  } cases[] = {
      {"{" + base + R"(, "settings_version": 7})", [](const AppSettings& s) { EXPECT_EQ(s.settings_version, 7u); }},
      {R"({"custom_steam_id_input": "", "active_config_mode": "Custom", "launch_extra_args": ""})",
       [](const AppSettings& s) { EXPECT_EQ(s.active_config_mode, ConfigMode::Competitive); }},
      // A folder where no preset was applied.
      {R"({"custom_steam_id_input": "", "active_config_mode": null, "launch_extra_args": ""})",
       [](const AppSettings& s) { EXPECT_EQ(s.active_config_mode, std::nullopt); }},
      {"{" + base + R"(, "selected_steam_id_64": 18446744073709551615})",
       [](const AppSettings& s) { EXPECT_EQ(s.selected_steam_id_64, 18446744073709551615ull); }},
      {"{" + base + R"(, "misspeled": {"deep": [1, 2, {"x": null}]}})",
       [](const AppSettings& s) { EXPECT_EQ(s.launch_extra_args, "-dev"); }},
      {"{" + base + R"(, "server_blocker": {}})",
       [](const AppSettings& s) { EXPECT_EQ(s.server_blocker, ServerBlockerSettings{}); }},
      {"{" + base + R"(, "server_blocker": {"enabled": true, "blocked_pops": ["sgp", " "], "end_minute_local": 65535, "x": 1}})",
       [](const AppSettings& s) {
         // The object is partial on purpose: start_minute_local is absent and keeps 1230, 65535 is
         // the largest value its type holds, the blank entry in the list is kept as it is, and the
         // unknown key x is ignored.
         EXPECT_TRUE(s.server_blocker.enabled);
         EXPECT_EQ(s.server_blocker.blocked_pops, (std::vector<std::string>{"sgp", " "}));
         EXPECT_EQ(s.server_blocker.end_minute_local, 65535);
         EXPECT_EQ(s.server_blocker.start_minute_local, 1230);
       }},
      {" \t\r\n{" + base + R"(, "deadlock_dir": "C:\\Games\\Deadlock"} )" "\n",
       [](const AppSettings& s) { EXPECT_EQ(s.deadlock_dir, "C:\\Games\\Deadlock"); }},
  };
  // The text itself is the trace, so a failure shows which case it came from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_settings_text(c.text);
    ASSERT_TRUE(r) << r.error();
    c.check(*r);
  }
}

// Each text has one fault, and one is enough to reject all of it. The number cases show that the
// written form matters as well as the value: 7.0, 7e0 and -0 are refused, and 4294967296 is one
// more than 32 bits hold. The rest cover a missing or repeated key, an unknown mode, faults inside
// server_blocker, text after the closing brace, a byte order mark, an array and an object left
// open.
TEST(Settings, InvalidTextsRejected) {
  // Reads well once it is closed with a brace, so the rejection comes from what each case adds. It
  // already holds a mode, which makes the case that adds a second "Stats" a duplicate.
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

// What a load and a save do to a file that is valid but not as the program would write it: the
// values stay, the unknown key goes, and the mode "Custom" comes back under the name Competitive.
TEST(Settings, RoundTripKeepsBackslashesAndDropsUnknownKeys) {
  TempDir d;
  write_file(d.path() / "settings.json",
      R"({"custom_steam_id_input": "123", "active_config_mode": "Custom", "launch_extra_args": "-novid",
          "deadlock_dir": "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Deadlock", "bogus": true})");
  SettingsFileState state;
  AppSettings s = load_settings(d.path(), &state);
  // A file that reads whole is not set aside, even if it holds an unknown key or another name for
  // a mode.
  EXPECT_FALSE(state.opened);
  EXPECT_EQ(s.deadlock_dir, R"(C:\Program Files (x86)\Steam\steamapps\common\Deadlock)");
  ASSERT_TRUE(save_settings(d.path(), s, &state));
  std::string text = read_file(d.path() / "settings.json");
  // The loaded path has single backslashes, and the file must have them doubled again as JSON
  // requires.
  EXPECT_NE(text.find(R"("deadlock_dir": "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Deadlock")"),
            std::string::npos);
  EXPECT_NE(text.find(R"("active_config_mode": "Competitive")"), std::string::npos);
  EXPECT_EQ(text.find("bogus"), std::string::npos);
  EXPECT_EQ(load_settings(d.path()), s);
  // No preset applied in the folder: written as Stats, which every release reads.
  s.active_config_mode.reset();
  ASSERT_TRUE(save_settings(d.path(), s, &state));
  EXPECT_NE(read_file(d.path() / "settings.json").find(R"("active_config_mode": "Stats")"), std::string::npos);
  // The one value that does not survive the round trip: an empty mode is saved as Stats and is
  // Stats from then on.
  EXPECT_EQ(load_settings(d.path()).active_config_mode, ConfigMode::Stats);
}

// The rescue happens within load_settings: by the time it returns, the damaged bytes are under
// another name and settings.json holds what could be read. The saves that follow must not set
// anything aside again.
TEST(Settings, InvalidFileIsKeptAsideWhenLoadedAndWhatReadIsWrittenBack) {
  TempDir d;
  // Cut just after the comma, so settings_version is a finished member and its 7 is kept, while
  // every other field is at its default.
  const std::string bad = R"({"settings_version": 7,)";
  write_file(d.path() / "settings.json", bad);
  SettingsFileState state;
  AppSettings s = load_settings(d.path(), &state);
  EXPECT_EQ(s, AppSettings{.settings_version = 7});
  ASSERT_TRUE(state.opened);
  EXPECT_TRUE(state.opened->written_back);
  EXPECT_EQ(read_file(d.path() / "settings.json"), write_settings_text(s)) << "a quit now loses nothing";
  // Saved twice with the same state, because a state that still called the file damaged would
  // produce a second kept copy. The count below expects one.
  ASSERT_TRUE(save_settings(d.path(), s, &state));
  ASSERT_TRUE(save_settings(d.path(), s, &state));
  int kept = 0;
  for (const auto& e : fs::directory_iterator(d.path())) {
    std::string name = e.path().filename().string();
    if (name.starts_with("settings.json.invalid-")) {
      ++kept;
      EXPECT_EQ(read_file(e.path()), bad);
      // 22 is the length of "settings.json.invalid-" (13 for the file name and 9 for the rest), so
      // the check covers what follows the prefix, which may only be digits.
      EXPECT_TRUE(std::all_of(name.begin() + 22, name.end(), ::isdigit)) << name;
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(read_file(d.path() / "settings.json"), write_settings_text(s));
}

// The error must say which step failed, on which path and with which system code. The rename is
// the step that meets the folder, as the new content is written to a temporary file first and then
// moved over the target.
TEST(Settings, ASaveThatCannotWriteSaysWhy) {
  TempDir d;
  fs::create_directories(d.path() / "settings.json");  // a folder where the file belongs
  auto saved = save_settings(d.path(), AppSettings{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().step, StoreStep::Rename);
  EXPECT_EQ(saved.error().path, d.path() / "settings.json");
  EXPECT_EQ(saved.error().os_error, EISDIR);
}

TEST(Settings, BadFileGoneBeforeSaveIsNotAnError) {
  SettingsFileState state;
  TempDir d;
  // The state is set by hand as if a load had found damage and left the file where it was, but
  // there is no file in the folder. The save has nothing to keep aside, and must write the new
  // file instead of refusing.
  state.file.path = d.path() / "settings.json";
  state.file.damaged_in_place = true;
  ASSERT_TRUE(save_settings(d.path(), AppSettings{}, &state));
  EXPECT_FALSE(state.file.blocked);
  EXPECT_EQ(read_file(d.path() / "settings.json"), kGolden);
}

// A player's file with every field away from its default.
AppSettings players_settings() {
  // The damage tests search the written form of these values and quote line and column numbers in
  // it, so changing a value here can break their search strings or move those positions.
  AppSettings s;
  s.settings_version = 3;
  s.selected_steam_id_64 = 76561198000000042ull;
  s.custom_steam_id_input = "76561198000000042";
  s.active_config_mode = ConfigMode::Competitive;
  s.deadlock_dir = "/games/Deadlock";
  s.trimcore_zip_path = "/packs/trimcore.zip";
  s.trimcore_full_zip_path = "/packs/trimcore-full.zip";
  s.launch_extra_args = "-novid -high";
  s.s2v_cli_path = "/tools/s2v/Source2Viewer-CLI";
  s.blender_path = "/tools/blender/blender";
  s.server_blocker.enabled = true;
  s.server_blocker.blocked_pops = {"sgp", "hkg"};
  s.onboarding_dismissed = true;
  s.skipped_update_version = "1.4.0";
  s.community_api_base = "https://api.example.org";
  return s;
}

// Returns the contents of the kept files, not their names. Comparing the result with a list of one
// text therefore checks both that the bytes are unchanged and that there is only one such file.
// The order is whatever the directory gives.
std::vector<std::string> kept_aside_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("settings.json.invalid-")) out.push_back(read_file(e.path()));
  return out;
}

// One field that does not read falls back to its default alone; the file is kept aside whole,
// the rest is written back, and the notice names the field.
TEST(SettingsDamage, OneBadFieldFallsBackAlone) {
  const std::string good = write_settings_text(players_settings());
  // Replaces the first match in a copy of the good text, so each search string must hit the
  // intended field first. The Steam id is searched with its comma: in custom_steam_id_input the
  // same digits are followed by a quote and do not match.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // 100,000 nested arrays, to show that the parser stops at a depth limit and does not use up the
  // stack. The value starts at column 19, so the expected fault at column 146 is its 128th
  // bracket.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const AppSettings defaults;
  // Each case has the damaged text, the key that must be reported as reset, the change that turns
  // the player's settings into the expected result, and the exact fault. A position in a fault is
  // where the bad value starts, or the bad byte inside it; for server_blocker it is the opening
  // brace of the object, although the bad value is a line further down.
  const struct {
    std::string text;
    std::string key;
    std::function<void(AppSettings&)> fall_back;
    std::string fault;
  } cases[] = {
      {with(R"("/games/Deadlock")", "5"), "deadlock_dir", [&](AppSettings& s) { s.deadlock_dir.reset(); },
       "deadlock_dir: invalid type: expected a string or null at line 6 column 19"},
      {with("76561198000000042,", R"("76561198000000042",)"), "selected_steam_id_64",
       [&](AppSettings& s) { s.selected_steam_id_64.reset(); },
       "selected_steam_id_64: invalid value: expected u64 at line 3 column 27"},
      {with(R"("Competitive")", R"("Fancy")"), "active_config_mode",
       [&](AppSettings& s) { s.active_config_mode = defaults.active_config_mode; },
       "active_config_mode: unknown variant `Fancy` at line 5 column 25"},
      {with(R"("enabled": true)", R"("enabled": 1)"), "server_blocker",
       [&](AppSettings& s) { s.server_blocker = defaults.server_blocker; },
       "server_blocker: invalid type: expected a boolean at line 12 column 21"},
      {with(R"("/tools/s2v/Source2Viewer-CLI")", deep), "s2v_cli_path", [&](AppSettings& s) { s.s2v_cli_path.reset(); },
       "s2v_cli_path: recursion limit exceeded at line 10 column 146"},
      {with(R"("-novid -high")", "\"-novid \xFF\""), "launch_extra_args",
       [&](AppSettings& s) { s.launch_extra_args.clear(); },
       "launch_extra_args: invalid unicode code point at line 9 column 32"},
      {with(R"(  "launch_extra_args": "-novid -high",)" "\n", ""), "launch_extra_args",
       [&](AppSettings& s) { s.launch_extra_args.clear(); }, "missing field `launch_extra_args`"},
      // Two values for one field: neither is trusted. blender_path is missing then, as a file
      // may leave an optional field out.
      {with(R"("blender_path")", R"("s2v_cli_path")"), "s2v_cli_path",
       [&](AppSettings& s) { s.s2v_cli_path.reset(), s.blender_path.reset(); }, "duplicate field `s2v_cli_path`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 400));
    TempDir d;
    write_file(d.path() / "settings.json", c.text);
    SettingsFileState state;
    AppSettings loaded = load_settings(d.path(), &state);
    AppSettings expected = players_settings();
    c.fall_back(expected);
    EXPECT_EQ(loaded, expected);
    ASSERT_TRUE(state.damage);
    EXPECT_EQ(state.damage->reset, std::vector<std::string>{c.key});
    EXPECT_EQ(state.damage->faults, std::vector<std::string>{c.fault});
    // The player's file has 14 fields. One that does not read leaves 13. In the duplicate case
    // blender_path was renamed to a second s2v_cli_path, so both fields are gone and 12 are left,
    // yet only the duplicated key is reported as reset.
    EXPECT_EQ(state.damage->kept.size(), c.fault.starts_with("duplicate") ? 12u : 13u);

    // The load has already set the file aside, so after this save there must still be one kept
    // copy, with the damaged bytes unchanged.
    ASSERT_TRUE(save_settings(d.path(), loaded, &state));
    EXPECT_EQ(kept_aside_files(d.path()), std::vector<std::string>{c.text});
    // No preset (a mode that did not read) is written as Stats.
    EXPECT_EQ(write_settings_text(load_settings(d.path())), write_settings_text(expected));
    // Built from the state, which still has to know the kept name after the save. The text gives
    // the file name alone, and the detail gives the full path.
    const auto notice = settings_damage_notice(state);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, fmt::format("settings.json was damaged; it is kept as {}; reset to defaults: {}; every "
                                        "other setting was kept",
                                        state.file.kept_as.filename().string(), c.key));
    EXPECT_TRUE(notice->detail.starts_with("Set aside as " + state.file.kept_as.string() + "\n")) << notice->detail;
  }
}

// Cut at every length, the file keeps each field whose member closed before the cut, and no
// field ever holds a part of its value (a path or a number cut short); nothing is lost silently.
TEST(SettingsDamage, ACutFileKeepsTheFieldsBeforeTheCut) {
  // Calls recover_settings_text directly, without files, for every length from 0 to one less than
  // the whole text. The longest cut lacks only the closing brace, so the strict parser must reject
  // every one of them.
  const AppSettings full = players_settings();
  const std::string text = write_settings_text(full);
  const AppSettings defaults;
  size_t last_kept = 0;
  for (size_t len = 0; len < text.size(); ++len) {
    SCOPED_TRACE(len);
    const std::string cut = text.substr(0, len);
    ASSERT_FALSE(parse_settings_text(cut));
    const SettingsRecovery r = recover_settings_text(cut);
    const AppSettings& s = r.settings;
    // Each field must be in exactly one of the two lists, and its value must agree with the list:
    // the full value when kept, the default when reset. A shortened path would be neither.
    const auto field = [&](const auto& got, const auto& whole, const auto& none, std::string_view key) {
      const bool kept = std::find(r.damage.kept.begin(), r.damage.kept.end(), key) != r.damage.kept.end();
      const bool reset = std::find(r.damage.reset.begin(), r.damage.reset.end(), key) != r.damage.reset.end();
      EXPECT_NE(kept, reset) << key;
      EXPECT_TRUE(kept ? got == whole : got == none) << key;
    };
    field(s.settings_version, full.settings_version, defaults.settings_version, "settings_version");
    field(s.selected_steam_id_64, full.selected_steam_id_64, defaults.selected_steam_id_64, "selected_steam_id_64");
    field(s.custom_steam_id_input, full.custom_steam_id_input, defaults.custom_steam_id_input, "custom_steam_id_input");
    field(s.active_config_mode, full.active_config_mode, defaults.active_config_mode, "active_config_mode");
    field(s.deadlock_dir, full.deadlock_dir, defaults.deadlock_dir, "deadlock_dir");
    field(s.trimcore_zip_path, full.trimcore_zip_path, defaults.trimcore_zip_path, "trimcore_zip_path");
    field(s.trimcore_full_zip_path, full.trimcore_full_zip_path, defaults.trimcore_full_zip_path, "trimcore_full_zip_path");
    field(s.launch_extra_args, full.launch_extra_args, defaults.launch_extra_args, "launch_extra_args");
    field(s.s2v_cli_path, full.s2v_cli_path, defaults.s2v_cli_path, "s2v_cli_path");
    field(s.blender_path, full.blender_path, defaults.blender_path, "blender_path");
    field(s.server_blocker, full.server_blocker, defaults.server_blocker, "server_blocker");
    field(s.onboarding_dismissed, full.onboarding_dismissed, defaults.onboarding_dismissed, "onboarding_dismissed");
    field(s.skipped_update_version, full.skipped_update_version, defaults.skipped_update_version, "skipped_update_version");
    field(s.community_api_base, full.community_api_base, defaults.community_api_base, "community_api_base");
    // A longer cut keeps at least as much; the field's `,` is what makes it kept.
    EXPECT_GE(r.damage.kept.size(), last_kept);
    // Carried over to the next length, which is what makes the check above a comparison between
    // neighbouring cuts.
    last_kept = r.damage.kept.size();
    // The position of the comma that ends the deadlock_dir member; the path itself has none. With
    // the comma at index i, a cut of length i stops just before it and loses the field, and one of
    // length i + 1 keeps it.
    const size_t cut_after_deadlock_dir = text.find(",", text.find("\"deadlock_dir\""));
    EXPECT_EQ(s.deadlock_dir == full.deadlock_dir, len > cut_after_deadlock_dir);
    EXPECT_FALSE(r.damage.faults.empty());
  }
  // 13 of the 14 fields: community_api_base comes last and has no comma after it, so no cut can
  // show that its value is complete.
  EXPECT_EQ(last_kept, 13u) << "only the last member waits for the closing brace";
}

// A file that cannot be read at all keeps nothing and is still set aside, never overwritten.
TEST(SettingsDamage, AnUnreadableFileIsKeptAsideWhole) {
  // Three ways to have nothing to rescue. The huge file starts with good settings and is stretched
  // to one byte over the limit, so its size alone is the reason it fails. The binary case passes
  // its length, as a string built from the literal alone would end at the first zero byte and be
  // empty.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string fault_start;
  } cases[] = {
      {"huge", [](const fs::path& f) {
         write_file(f, write_settings_text(players_settings()));
         fs::resize_file(f, kMaxStoredFileBytes + 1);
       }, "Failed reading "},
      {"no object", [](const fs::path& f) { write_file(f, "[1, 2]"); }, "invalid type: expected a map"},
      {"binary", [](const fs::path& f) { write_file(f, std::string("\0\0\0\0", 4)); }, "invalid type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    c.make(d.path() / "settings.json");
    // Read before the load, since load_settings may move the file away. The kept copy is compared
    // with these bytes.
    const std::string before = read_file(d.path() / "settings.json");
    SettingsFileState state;
    EXPECT_EQ(load_settings(d.path(), &state), AppSettings{});
    ASSERT_TRUE(state.damage);
    EXPECT_TRUE(state.damage->kept.empty());
    ASSERT_FALSE(state.damage->faults.empty());
    EXPECT_TRUE(state.damage->faults.back().starts_with(c.fault_start)) << state.damage->faults.back();
    ASSERT_TRUE(save_settings(d.path(), AppSettings{}, &state));
    EXPECT_EQ(kept_aside_files(d.path()), std::vector<std::string>{before});
    // With nothing kept the notice has a sentence of its own, and does not list every field as
    // reset.
    EXPECT_EQ(settings_damage_notice(state)->text,
              fmt::format("settings.json could not be read; it is kept as {}; every setting is at its default",
                          state.file.kept_as.filename().string()));
  }
  // A file that read whole has nothing to tell.
  SettingsFileState whole;
  // A new folder and a new state, so nothing from the cases above can reach this check.
  TempDir d;
  write_file(d.path() / "settings.json", write_settings_text(players_settings()));
  EXPECT_EQ(load_settings(d.path(), &whole), players_settings());
  EXPECT_FALSE(settings_damage_notice(whole));
}

// A plain file stands where the backups folder belongs. Creation must fail with that path in the
// message and stop there, which the absent packs_dir shows.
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
  // Once the file is gone the same call succeeds, and so does a second one: folders that already
  // exist are not an error.
  EXPECT_TRUE(create_working_dirs(paths));
  EXPECT_TRUE(create_working_dirs(paths));
  EXPECT_TRUE(fs::is_directory(paths.stashed_vpks_dir));
  // mod_manager_paths puts these three records directly in the data folder, not in one of the
  // folders created above.
  EXPECT_EQ(paths.mods_manifest_path, d.path() / "mods_manifest.json");
  EXPECT_EQ(paths.pack_slots_path, d.path() / "active_pack_slots.json");
  EXPECT_EQ(paths.addons_record_path, d.path() / "addons_record.json");
}

}  // namespace
}  // namespace vv
