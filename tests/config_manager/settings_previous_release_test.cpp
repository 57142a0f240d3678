// A settings.json written now is read whole by the release before the one that wrote the shown
// mode as null. Its reader is frozen here as it was (settings.cpp and the server blocker reader
// of that release): a file it rejects would be set aside by its first save, every setting lost.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/config_manager/settings.h"
#include "src/records/json/json_reader.h"
#include "src/records/json/json_value.h"

namespace vv {
namespace {

namespace previous {

using json::JsonKind;
using json::JsonValue;

// A key missing from the object leaves the value written here in place, so these defaults are part
// of what that release reads. They are spelled out instead of taken from the current struct, so a
// later change of the current defaults cannot change this reader.
struct BlockerSettings {
  bool enabled = false;
  std::vector<std::string> blocked_pops;
  bool schedule_enabled = true;
  uint16_t start_minute_local = 1230;
  uint16_t end_minute_local = 360;
};

// The optional fields are the ones whose null reads as unset. active_config_mode is a plain
// ConfigMode, so this reader has nowhere to put a file that says no preset was applied.
struct Settings {
  uint32_t settings_version = 1;
  std::optional<uint64_t> selected_steam_id_64;
  std::string custom_steam_id_input;
  ConfigMode active_config_mode = ConfigMode::Stats;
  std::optional<std::string> deadlock_dir, trimcore_zip_path, trimcore_full_zip_path;
  std::string launch_extra_args;
  std::optional<std::string> s2v_cli_path, blender_path;
  BlockerSettings server_blocker;
  bool onboarding_dismissed = false;
  std::optional<std::string> skipped_update_version, community_api_base;
};

// No key is required here: an empty object gives the defaults. The first value of a wrong type
// ends the read with an error, which parse_settings_text turns into a failure of the whole file.
Result<BlockerSettings> read_server_blocker_settings(const JsonValue& value) {
  if (value.kind != JsonKind::Object) return fail("invalid type: expected struct ServerBlockerSettings");
  static constexpr std::array<std::string_view, 5> kKeys = {"enabled", "blocked_pops", "schedule_enabled",
                                                            "start_minute_local", "end_minute_local"};
  BlockerSettings out;
  std::array<bool, kKeys.size()> seen{};
  auto read_bool = [](const JsonValue& v, bool& dst) -> Status {
    if (v.kind != JsonKind::Bool) return fail("invalid type: expected a boolean");
    dst = v.boolean;
    return {};
  };
  // The only limit is the width of the type: 65535 is read and 65536 is an error. Nothing checks
  // that the value lies within a day.
  auto read_minute = [](const JsonValue& v, uint16_t& dst) -> Status {
    if (v.kind != JsonKind::Unsigned || v.unsigned_value > std::numeric_limits<uint16_t>::max())
      return fail("invalid value: expected u16");
    dst = static_cast<uint16_t>(v.unsigned_value);
    return {};
  };
  for (const auto& [key, v] : value.members) {
    size_t idx = kKeys.size();
    for (size_t i = 0; i < kKeys.size(); ++i)
      if (key == kKeys[i]) idx = i;
    // Unknown keys are skipped, whatever they hold. This has to come before seen is indexed, since
    // idx is then one past its last entry.
    if (idx == kKeys.size()) continue;
    if (seen[idx]) return fail(fmt::format("duplicate field `{}`", key));
    seen[idx] = true;
    // A default Status is success, so the list case below may leave it alone; that case returns
    // its own errors directly.
    Status st;
    switch (idx) {
      case 0: st = read_bool(v, out.enabled); break;
      case 1:
        if (v.kind != JsonKind::Array) return fail("invalid type: expected a sequence");
        out.blocked_pops.clear();
        for (const auto& item : v.items) {
          if (item.kind != JsonKind::String) return fail("invalid type: expected a string");
          out.blocked_pops.push_back(item.string);
        }
        break;
      case 2: st = read_bool(v, out.schedule_enabled); break;
      case 3: st = read_minute(v, out.start_minute_local); break;
      case 4: st = read_minute(v, out.end_minute_local); break;
    }
    if (!st) return std::unexpected(st.error());
  }
  return out;
}

// The values index both kKeys and the seen flags, so their order must match kKeys. kFieldCount is
// the array size and also the mark of a key that was not found.
enum Field : size_t {
  kVersion, kSelectedSteamId, kCustomSteamIdInput, kActiveConfigMode, kDeadlockDir, kTrimcoreZip, kTrimcoreFullZip,
  kLaunchExtraArgs, kS2vCliPath, kBlenderPath, kServerBlocker, kOnboardingDismissed, kSkippedUpdateVersion,
  kCommunityApiBase, kFieldCount
};

// Entry i is the JSON name of Field i. A name out of place would send its value to another field's
// reader.
constexpr std::array<std::string_view, kFieldCount> kKeys = {
    "settings_version",   "selected_steam_id_64", "custom_steam_id_input", "active_config_mode",
    "deadlock_dir",       "trimcore_zip_path",    "trimcore_full_zip_path", "launch_extra_args",
    "s2v_cli_path",       "blender_path",         "server_blocker",         "onboarding_dismissed",
    "skipped_update_version", "community_api_base"};

// Null clears the value and is no error. A key that is absent never gets here, and its field stays
// empty too.
Status read_optional_text(const JsonValue& v, std::optional<std::string>& dst) {
  if (v.kind == JsonKind::Null) {
    dst.reset();
    return {};
  }
  if (v.kind != JsonKind::String) return fail("invalid type: expected a string or null");
  dst = v.string;
  return {};
}

// Unlike read_optional_text this rejects null, so the writer has to put an empty string where
// there is no text.
Status read_text(const JsonValue& v, std::string& dst) {
  if (v.kind != JsonKind::String) return fail("invalid type: expected a string");
  dst = v.string;
  return {};
}

// Two names lead to Competitive, and the match is exact, case included. An empty result means an
// unknown name, which read_field turns into an error.
std::optional<ConfigMode> read_config_mode(std::string_view name) {
  if (name == "Default") return ConfigMode::Default;
  if (name == "Competitive" || name == "Custom") return ConfigMode::Competitive;
  if (name == "Stats") return ConfigMode::Stats;
  return std::nullopt;
}

// Converts one value by the type its field needs. Errors leave out the key, as parse_settings_text
// puts it in front: a null mode ends up as "active_config_mode: invalid type: expected a string".
Status read_field(Field f, const JsonValue& v, Settings& s) {
  switch (f) {
    case kVersion:
      if (v.kind != JsonKind::Unsigned || v.unsigned_value > std::numeric_limits<uint32_t>::max())
        return fail("invalid value: expected u32");
      s.settings_version = static_cast<uint32_t>(v.unsigned_value);
      return {};
    case kSelectedSteamId:
      if (v.kind == JsonKind::Null) {
        s.selected_steam_id_64.reset();
        return {};
      }
      if (v.kind != JsonKind::Unsigned) return fail("invalid value: expected u64");
      s.selected_steam_id_64 = v.unsigned_value;
      return {};
    case kCustomSteamIdInput: return read_text(v, s.custom_steam_id_input);
    case kActiveConfigMode: {
      // This check is why the mode must always be written as a name: null is not a string, so it
      // fails here and takes every other setting in the file with it.
      if (v.kind != JsonKind::String) return fail("invalid type: expected a string");
      auto mode = read_config_mode(v.string);
      if (!mode) return fail(fmt::format("unknown variant `{}`", v.string));
      s.active_config_mode = *mode;
      return {};
    }
    case kDeadlockDir: return read_optional_text(v, s.deadlock_dir);
    case kTrimcoreZip: return read_optional_text(v, s.trimcore_zip_path);
    case kTrimcoreFullZip: return read_optional_text(v, s.trimcore_full_zip_path);
    case kLaunchExtraArgs: return read_text(v, s.launch_extra_args);
    case kS2vCliPath: return read_optional_text(v, s.s2v_cli_path);
    case kBlenderPath: return read_optional_text(v, s.blender_path);
    case kServerBlocker: {
      // The blocker is read into a value of its own and moved in only when all of it was good.
      auto sb = read_server_blocker_settings(v);
      if (!sb) return std::unexpected(sb.error());
      s.server_blocker = std::move(*sb);
      return {};
    }
    case kOnboardingDismissed:
      if (v.kind != JsonKind::Bool) return fail("invalid type: expected a boolean");
      s.onboarding_dismissed = v.boolean;
      return {};
    case kSkippedUpdateVersion: return read_optional_text(v, s.skipped_update_version);
    case kCommunityApiBase: return read_optional_text(v, s.community_api_base);
    // Not reached from parse_settings_text, which skips unknown keys before the cast to Field; it
    // is listed so that the switch covers the whole enum.
    case kFieldCount: break;
  }
  return {};
}

// The whole file or nothing: an error sends it aside at that release's first save.
Result<Settings> parse_settings_text(std::string_view text) {
  auto doc = json::parse_json_value(text);
  if (!doc) return std::unexpected(doc.error());
  if (doc->kind != JsonKind::Object) return fail("invalid type: expected struct AppSettings");
  Settings s;
  std::array<bool, kFieldCount> seen{};
  for (const auto& [key, value] : doc->members) {
    size_t idx = kFieldCount;
    for (size_t i = 0; i < kFieldCount; ++i)
      if (key == kKeys[i]) idx = i;
    // A field this release does not know is passed over, so adding a key to the file does not
    // break it. Only the known keys are checked for type and for duplicates.
    if (idx == kFieldCount) continue;
    if (seen[idx]) return fail(fmt::format("duplicate field `{}`", key));
    seen[idx] = true;
    if (auto st = read_field(static_cast<Field>(idx), value, s); !st) return fail(fmt::format("{}: {}", key, st.error()));
  }
  // These three must be present even when empty. Any other field may be left out and then keeps
  // the default from Settings.
  for (Field required : {kCustomSteamIdInput, kActiveConfigMode, kLaunchExtraArgs})
    if (!seen[required]) return fail(fmt::format("missing field `{}`", kKeys[required]));
  return s;
}

}  // namespace previous

// The values are picked to show losses in the writing: the Steam id has more digits than a double
// can hold exactly, the launch arguments contain quotes that need escaping, and the start minute
// is 0 where the default is 1230. The mode is left at its default, and the tests below rely on
// that.
AppSettings filled() {
  AppSettings s;
  s.settings_version = 7;
  s.selected_steam_id_64 = 76561198000000001u;
  s.custom_steam_id_input = "12345678";
  s.deadlock_dir = "/home/p/.local/share/Steam/steamapps/common/Deadlock";
  s.trimcore_zip_path = "/home/p/Downloads/Trimcore-pack.zip";
  s.launch_extra_args = "-novid \"-x y\"";
  s.s2v_cli_path = "/opt/s2v/Source2Viewer-CLI";
  s.server_blocker.enabled = true;
  s.server_blocker.blocked_pops = {"fra", "sto"};
  s.server_blocker.start_minute_local = 0;
  s.onboarding_dismissed = true;
  s.skipped_update_version = "0.2.0";
  s.community_api_base = "https://api.example.test";
  return s;
}

// Sends each case through the current writer and then the frozen reader, and compares field by
// field because the two structs are different types. A field added to the frozen struct needs a
// line here, or its loss goes unseen.
TEST(SettingsPreviousRelease, ReadsEveryFileWrittenNowWhole) {
  struct Case {
    const char* name;
    AppSettings settings;
  };
  std::vector<Case> cases{{"defaults", AppSettings{}}, {"filled, no preset in the folder", filled()}};
  // Each mode is also written by name, so a mode whose name that release does not know would fail
  // here.
  for (ConfigMode mode : {ConfigMode::Default, ConfigMode::Competitive, ConfigMode::Stats}) {
    AppSettings s = filled();
    s.active_config_mode = mode;
    cases.push_back({"filled, a preset", s});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AppSettings& now = c.settings;
    auto read = previous::parse_settings_text(write_settings_text(now));
    // Has to be an ASSERT: the lines after it dereference read, which holds no value when the
    // parse failed.
    ASSERT_TRUE(read) << read.error();
    // That release cannot express "no preset", so an empty mode is expected to arrive there as
    // Stats.
    EXPECT_EQ(read->active_config_mode, now.active_config_mode.value_or(ConfigMode::Stats));
    EXPECT_EQ(read->settings_version, now.settings_version);
    EXPECT_EQ(read->selected_steam_id_64, now.selected_steam_id_64);
    EXPECT_EQ(read->custom_steam_id_input, now.custom_steam_id_input);
    EXPECT_EQ(read->deadlock_dir, now.deadlock_dir);
    EXPECT_EQ(read->trimcore_zip_path, now.trimcore_zip_path);
    EXPECT_EQ(read->trimcore_full_zip_path, now.trimcore_full_zip_path);
    EXPECT_EQ(read->launch_extra_args, now.launch_extra_args);
    EXPECT_EQ(read->s2v_cli_path, now.s2v_cli_path);
    EXPECT_EQ(read->blender_path, now.blender_path);
    EXPECT_EQ(read->server_blocker.enabled, now.server_blocker.enabled);
    EXPECT_EQ(read->server_blocker.blocked_pops, now.server_blocker.blocked_pops);
    EXPECT_EQ(read->server_blocker.schedule_enabled, now.server_blocker.schedule_enabled);
    EXPECT_EQ(read->server_blocker.start_minute_local, now.server_blocker.start_minute_local);
    EXPECT_EQ(read->server_blocker.end_minute_local, now.server_blocker.end_minute_local);
    EXPECT_EQ(read->onboarding_dismissed, now.onboarding_dismissed);
    EXPECT_EQ(read->skipped_update_version, now.skipped_update_version);
    EXPECT_EQ(read->community_api_base, now.community_api_base);
  }
}

// The file the previous release reads back is one this release reads too, mode and all.
TEST(SettingsPreviousRelease, TheNullFormStillReadsAsNoPreset) {
  // filled() sets no mode, so the writer must produce the "Stats" form searched for below.
  AppSettings s = filled();
  std::string text = write_settings_text(s);
  const std::string named = R"("active_config_mode": "Stats")";
  // Checked first because replace throws when given npos. It also pins the spacing the writer uses
  // after the colon.
  ASSERT_NE(text.find(named), std::string::npos);
  EXPECT_FALSE(previous::parse_settings_text(std::string(text).replace(text.find(named), named.size(),
                                                                       R"("active_config_mode": null)")))
      << "the fault this form mends";
  // The same edit on a fresh copy of the text, now given to the current parser: it accepts null
  // and keeps it apart from Stats.
  auto now = parse_settings_text(std::string(text).replace(text.find(named), named.size(), R"("active_config_mode": null)"));
  ASSERT_TRUE(now) << now.error();
  EXPECT_EQ(now->active_config_mode, std::nullopt);
}

}  // namespace
}  // namespace vv
