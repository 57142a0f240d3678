#include "src/config_manager/settings.h"

#include <array>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/clock.h"
#include "src/records/json/json_reader.h"
#include "src/records/json/json_value.h"
#include "src/records/json/json_writer.h"
#include "src/server_blocker/server_blocker_settings_reader.h"

namespace vv {
namespace {

using json::JsonKind;
using json::JsonValue;

constexpr std::string_view kFileName = "settings.json";

enum Field : size_t {
  kVersion,
  kSelectedSteamId,
  kCustomSteamIdInput,
  kActiveConfigMode,
  kDeadlockDir,
  kTrimcoreZip,
  kTrimcoreFullZip,
  kLaunchExtraArgs,
  kS2vCliPath,
  kBlenderPath,
  kServerBlocker,
  kOnboardingDismissed,
  kSkippedUpdateVersion,
  kCommunityApiBase,
  kFieldCount
};

constexpr std::array<std::string_view, kFieldCount> kKeys = {
    "settings_version",   "selected_steam_id_64", "custom_steam_id_input", "active_config_mode",
    "deadlock_dir",       "trimcore_zip_path",    "trimcore_full_zip_path", "launch_extra_args",
    "s2v_cli_path",       "blender_path",         "server_blocker",         "onboarding_dismissed",
    "skipped_update_version", "community_api_base"};

Status read_optional_text(const JsonValue& v, std::optional<std::string>& dst) {
  if (v.kind == JsonKind::Null) {
    dst.reset();
    return {};
  }
  if (v.kind != JsonKind::String) return fail("invalid type: expected a string or null");
  dst = v.string;
  return {};
}

Status read_text(const JsonValue& v, std::string& dst) {
  if (v.kind != JsonKind::String) return fail("invalid type: expected a string");
  dst = v.string;
  return {};
}

Status read_field(Field f, const JsonValue& v, AppSettings& s) {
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
    case kFieldCount: break;
  }
  return {};
}

void write_optional_text(json::JsonWriter& w, const std::optional<std::string>& v) {
  if (v)
    w.string(*v);
  else
    w.null();
}

}  // namespace

std::optional<ConfigMode> read_config_mode(std::string_view name) {
  if (name == "Default") return ConfigMode::Default;
  if (name == "Competitive" || name == "Custom") return ConfigMode::Competitive;
  if (name == "Stats") return ConfigMode::Stats;
  return std::nullopt;
}

std::string_view config_mode_name(ConfigMode mode) {
  switch (mode) {
    case ConfigMode::Default: return "Default";
    case ConfigMode::Competitive: return "Competitive";
    case ConfigMode::Stats: return "Stats";
  }
  return "Stats";
}

Result<AppSettings> parse_settings_text(std::string_view text) {
  auto doc = json::parse_json_value(text);
  if (!doc) return std::unexpected(doc.error());
  if (doc->kind != JsonKind::Object) return fail("invalid type: expected struct AppSettings");
  AppSettings s;
  std::array<bool, kFieldCount> seen{};
  for (const auto& [key, value] : doc->members) {
    size_t idx = kFieldCount;
    for (size_t i = 0; i < kFieldCount; ++i)
      if (key == kKeys[i]) idx = i;
    if (idx == kFieldCount) continue;
    if (seen[idx]) return fail(fmt::format("duplicate field `{}`", key));
    seen[idx] = true;
    if (auto st = read_field(static_cast<Field>(idx), value, s); !st)
      return fail(fmt::format("{}: {}", key, st.error()));
  }
  for (Field required : {kCustomSteamIdInput, kActiveConfigMode, kLaunchExtraArgs})
    if (!seen[required]) return fail(fmt::format("missing field `{}`", kKeys[required]));
  return s;
}

std::string write_settings_text(const AppSettings& s) {
  json::JsonWriter w(json::JsonLayout::Pretty);
  w.begin_object();
  w.key(kKeys[kVersion]);
  w.u64(s.settings_version);
  w.key(kKeys[kSelectedSteamId]);
  if (s.selected_steam_id_64)
    w.u64(*s.selected_steam_id_64);
  else
    w.null();
  w.key(kKeys[kCustomSteamIdInput]);
  w.string(s.custom_steam_id_input);
  w.key(kKeys[kActiveConfigMode]);
  w.string(config_mode_name(s.active_config_mode));
  w.key(kKeys[kDeadlockDir]);
  write_optional_text(w, s.deadlock_dir);
  w.key(kKeys[kTrimcoreZip]);
  write_optional_text(w, s.trimcore_zip_path);
  w.key(kKeys[kTrimcoreFullZip]);
  write_optional_text(w, s.trimcore_full_zip_path);
  w.key(kKeys[kLaunchExtraArgs]);
  w.string(s.launch_extra_args);
  w.key(kKeys[kS2vCliPath]);
  write_optional_text(w, s.s2v_cli_path);
  w.key(kKeys[kBlenderPath]);
  write_optional_text(w, s.blender_path);
  w.key(kKeys[kServerBlocker]);
  w.begin_object();
  w.key("enabled");
  w.boolean(s.server_blocker.enabled);
  w.key("blocked_pops");
  w.begin_array();
  for (const auto& pop : s.server_blocker.blocked_pops) w.string(pop);
  w.end_array();
  w.key("schedule_enabled");
  w.boolean(s.server_blocker.schedule_enabled);
  w.key("start_minute_local");
  w.u64(s.server_blocker.start_minute_local);
  w.key("end_minute_local");
  w.u64(s.server_blocker.end_minute_local);
  w.end_object();
  w.key(kKeys[kOnboardingDismissed]);
  w.boolean(s.onboarding_dismissed);
  w.key(kKeys[kSkippedUpdateVersion]);
  write_optional_text(w, s.skipped_update_version);
  if (s.community_api_base) {  // written only when the player chose one
    w.key(kKeys[kCommunityApiBase]);
    w.string(*s.community_api_base);
  }
  w.end_object();
  return w.take();
}

AppSettings load_settings(const std::filesystem::path& data_dir, SettingsFileState* state) {
  const auto path = data_dir / kFileName;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return AppSettings{};
  auto bytes = read_file_bytes(path, kMaxStoredFileBytes);
  if (bytes && is_valid_utf8(*bytes)) {
    if (auto parsed = parse_settings_text(*bytes)) return std::move(*parsed);
  }
  if (state) state->invalid_file_present = true;
  return AppSettings{};
}

Status save_settings(const std::filesystem::path& data_dir, const AppSettings& settings, SettingsFileState* state) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);  // a failure shows in the write
  const auto path = data_dir / kFileName;
  if (state) {
    // Keep the user's unreadable file instead of overwriting it with defaults.
    if (auto kept = keep_invalid_file_aside(path, *state, platform::system_clock().unix_seconds()); !kept) return kept;
  }
  return write_file_atomic(path, write_settings_text(settings));
}

}  // namespace vv
