/*
 * Reads settings.json into an AppSettings and writes it back. The text first gets a strict parse
 * that gives up at the first fault; if that fails, a second reading takes each known key on its
 * own and lists which were kept and which fell back. Both readings use one key table and one field
 * reader, so they agree on what a value may be. A state filled by loading carries the store's
 * marks and the damage, and the later saves and the player's notice work from it, so the same
 * state has to be passed along.
 */
#include "src/config_manager/settings.h"

#include <array>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "src/core/atomic_file.h"
#include "src/core/store_file.h"
#include "src/core/text.h"
#include "src/platform/clock.h"
#include "src/records/json/array_entries.h"
#include "src/records/json/json_reader.h"
#include "src/records/json/json_value.h"
#include "src/records/json/json_writer.h"
#include "src/server_blocker/server_blocker_settings_reader.h"

namespace vv {
namespace {

using json::JsonKind;
using json::JsonValue;

constexpr std::string_view kFileName = "settings.json";

// The position of a field here is also its index in kKeys and in the seen and found arrays, and
// the order in which recovery lists keys. A new field goes before kFieldCount and needs a key at
// the same position, a case in read_field and its lines in write_settings_text.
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

// Indexed by Field, so kKeys[kDeadlockDir] is "deadlock_dir". The size is fixed by kFieldCount: a
// key left out at the end still compiles, as an empty name, so the two lists have to be kept in
// step by hand.
constexpr std::array<std::string_view, kFieldCount> kKeys = {
    "settings_version",   "selected_steam_id_64", "custom_steam_id_input", "active_config_mode",
    "deadlock_dir",       "trimcore_zip_path",    "trimcore_full_zip_path", "launch_extra_args",
    "s2v_cli_path",       "blender_path",         "server_blocker",         "onboarding_dismissed",
    "skipped_update_version", "community_api_base"};

// A null clears the value, which in a fresh AppSettings equals an absent key. Another kind fails
// and leaves `dst` as it was.
Status read_optional_text(const JsonValue& v, std::optional<std::string>& dst) {
  if (v.kind == JsonKind::Null) {
    dst.reset();
    return {};
  }
  if (v.kind != JsonKind::String) return fail("invalid type: expected a string or null");
  dst = v.string;
  return {};
}

// For fields without an empty state of their own: a null is refused here, where read_optional_text
// takes it.
Status read_text(const JsonValue& v, std::string& dst) {
  if (v.kind != JsonKind::String) return fail("invalid type: expected a string");
  dst = v.string;
  return {};
}

// Assigns the field only after the value has passed its checks, so a failure leaves that field of
// `s` untouched. recover_settings_text relies on this: it goes on filling the same settings after
// a bad value, and the bad field stays at its default. The error does not name the key; the
// callers put it in front.
Status read_field(Field f, const JsonValue& v, AppSettings& s) {
  switch (f) {
    case kVersion:
      // The range is tested before the cast, since 4294967296 would otherwise wrap to version 0.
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
      if (v.kind == JsonKind::Null) {
        s.active_config_mode.reset();
        return {};
      }
      if (v.kind != JsonKind::String) return fail("invalid type: expected a string or null");
      // "Custom" passes and becomes Competitive, so the next save writes "Competitive". An unknown
      // name fails the field instead of falling back to a mode.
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
      // The object stands or falls as one: an error inside it costs the whole server_blocker
      // field, not only the part that did not read.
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

// Names the same three keys as the last loop of parse_settings_text; change both together, or the
// strict and the recovering reading disagree on what is missing.
bool is_required(size_t field) {
  return field == kCustomSteamIdInput || field == kActiveConfigMode || field == kLaunchExtraArgs;
}

// The separator is added only once `out` holds text: "a" and "b" with ", " give "a, b", and no
// items give an empty string.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

void write_optional_text(json::JsonWriter& w, const std::optional<std::string>& v) {
  if (v)
    w.string(*v);
  else
    w.null();
}

}  // namespace

// The match is exact, case included: "stats" gives none.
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
  // Reached only by a value that is none of the enumerators.
  return "Stats";
}

// All or nothing: one bad known field rejects the text. Unknown keys are skipped without an error,
// and since they are not stored, a later save drops them.
Result<AppSettings> parse_settings_text(std::string_view text) {
  auto doc = json::parse_json_value(text);
  if (!doc) return std::unexpected(doc.error());
  if (doc->kind != JsonKind::Object) return fail("invalid type: expected struct AppSettings");
  AppSettings s;
  std::array<bool, kFieldCount> seen{};
  for (const auto& [key, value] : doc->members) {
    // kFieldCount stands for "no such key" until the loop finds a match.
    size_t idx = kFieldCount;
    for (size_t i = 0; i < kFieldCount; ++i)
      if (key == kKeys[i]) idx = i;
    if (idx == kFieldCount) continue;
    // Tested before the value is read, so a repeated key is refused even when both values are
    // equal.
    if (seen[idx]) return fail(fmt::format("duplicate field `{}`", key));
    seen[idx] = true;
    if (auto st = read_field(static_cast<Field>(idx), value, s); !st)
      return fail(fmt::format("{}: {}", key, st.error()));
  }
  // The key has to be present, though active_config_mode may hold a null: absent and null are
  // different here.
  for (Field required : {kCustomSteamIdInput, kActiveConfigMode, kLaunchExtraArgs})
    if (!seen[required]) return fail(fmt::format("missing field `{}`", kKeys[required]));
  return s;
}

SettingsRecovery recover_settings_text(std::string_view text) {
  SettingsRecovery out;
  SettingsDamage& damage = out.damage;
  // The split gives the place of each member, and its value is read later on its own, so one bad
  // value does not cost its neighbours.
  const json::JsonObjectMembers scan = json::split_json_object(text);
  std::array<std::vector<const json::JsonMemberRange*>, kFieldCount> found;
  for (const json::JsonMemberRange& member : scan.members)
    for (size_t i = 0; i < kFieldCount; ++i)
      if (member.key == kKeys[i]) found[i].push_back(&member);
  const bool whole = scan.fault.empty();
  for (size_t i = 0; i < kFieldCount; ++i) {
    const std::string key(kKeys[i]);
    // An empty `why` marks the key as reset without a fault line. It serves the keys lost past a
    // cut, which the one scan fault added at the end explains together.
    const auto bad = [&](std::string why) {
      damage.reset.push_back(key);
      if (!why.empty()) damage.faults.push_back(std::move(why));
    };
    // An optional key absent from a whole text goes into neither list: nothing was lost. With a
    // broken scan the same absence counts as a reset, since the key may have stood behind the
    // fault.
    if (found[i].empty()) {
      // Past a cut every field is lost; in a whole text only a required one is missed.
      if (!whole) bad("");
      else if (is_required(i)) bad(fmt::format("missing field `{}`", key));
      continue;
    }
    // Neither of the two values is preferred; the field stays at its default.
    if (found[i].size() > 1) {
      bad(fmt::format("duplicate field `{}`", key));
      continue;
    }
    const json::JsonMemberRange& member = *found[i].front();
    auto value = json::read_member_value(text, member);
    if (!value) {
      bad(fmt::format("{}: {}", key, value.error()));
      continue;
    }
    if (auto read = read_field(static_cast<Field>(i), *value, out.settings); !read) {
      const auto [line, column] = json::line_and_column(text, member.value_begin + 1);
      bad(fmt::format("{}: {} at line {} column {}", key, read.error(), line, column));
      continue;
    }
    damage.kept.push_back(key);
  }
  if (!whole) damage.faults.push_back(scan.fault);
  return out;
}

// The keys go out in a fixed order, so equal settings give equal text. Each optional field but the
// last is written as null when unset.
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
  // Always a name: releases before the null form take a null here for a damaged file and set it
  // aside. The folder's own record, not this key, says whether a preset was applied there.
  w.string(config_mode_name(s.active_config_mode.value_or(ConfigMode::Stats)));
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

namespace {

// The file's bytes as settings: whole, or what of them still reads (`damage` says what).
StoreRead<AppSettings> decode_settings(std::string_view bytes, std::optional<SettingsDamage>& damage) {
  StoreRead<AppSettings> out;
  // Text that is not UTF-8 never reaches the strict parse, but recovery still goes through its
  // bytes for the fields that read.
  const std::optional<std::string> not_utf8 = utf8_fault_text(bytes);
  Result<AppSettings> parsed =
      not_utf8 ? Result<AppSettings>(fail(fmt::format("not valid UTF-8: {}", *not_utf8))) : parse_settings_text(bytes);
  if (parsed) {
    out.value = std::move(*parsed);
    return out;
  }
  SettingsRecovery recovered = recover_settings_text(bytes);
  // Recovery can end without a fault of its own, for instance when the trouble lies outside the
  // known keys. The first reading's error then stands as the reason, so a damaged file always has
  // one.
  if (recovered.damage.faults.empty()) recovered.damage.faults.push_back(std::move(parsed.error()));
  out.value = std::move(recovered.settings);
  out.whole = false;
  out.kept_any = !recovered.damage.kept.empty();
  out.faults = recovered.damage.faults;
  damage = std::move(recovered.damage);
  return out;
}

}  // namespace

AppSettings load_settings(const std::filesystem::path& data_dir, SettingsFileState* state) {
  const auto path = data_dir / kFileName;
  std::optional<SettingsDamage> damage;
  if (!state) {
    auto bytes = read_file_bytes(path, kMaxStoredFileBytes);
    return bytes ? decode_settings(*bytes, damage).value : AppSettings{};
  }
  // The decoder runs inside open_store and fills `damage` on the side, so `damage` means something
  // only after this call. The writer goes along so that the store can write the recovered settings
  // back.
  StoreOpen<AppSettings> opened = open_store<AppSettings>(
      path, StoreKind::Kept, platform::system_clock().unix_seconds(),
      [&](std::string_view bytes) { return decode_settings(bytes, damage); }, &write_settings_text);
  state->file = std::move(opened.file);
  state->opened = std::move(opened.damage);
  // A file that could not be read at all keeps nothing: the read's failure says why.
  if (state->opened && !damage) damage = SettingsDamage{{}, {}, state->opened->faults};
  state->damage = std::move(damage);
  return std::move(opened.value);
}

// Without a state the store starts from a blank StoreFile, so nothing learned at load, such as a
// file that could not be set aside, reaches this save.
std::expected<void, StoreFailure> save_settings(const std::filesystem::path& data_dir, const AppSettings& settings,
                                                SettingsFileState* state) {
  StoreFile plain;
  return save_store(state ? state->file : plain, data_dir / kFileName, write_settings_text(settings));
}

// Names the shorter of the two lists: with 2 keys reset and 10 kept it names the 2, with 9 reset
// and 3 kept it names the 3.
std::optional<SettingsNotice> settings_damage_notice(const SettingsFileState& state) {
  if (!state.damage) return std::nullopt;
  const SettingsDamage& d = *state.damage;
  const std::filesystem::path& kept_as = state.file.kept_as;
  std::string where;
  if (state.file.blocked)
    where = fmt::format("; it could not be set aside ({}), so no setting is saved in this run",
                        state.file.blocked->message);
  else if (!kept_as.empty())
    where = fmt::format("; it is kept as {}", kept_as.filename().string());
  SettingsNotice notice;
  // Tested first because an unreadable file leaves both lists empty; the next branch would
  // otherwise report that every setting was kept.
  if (d.kept.empty())
    notice.text = fmt::format("settings.json could not be read{}; every setting is at its default", where);
  else if (d.reset.empty())
    notice.text = fmt::format("settings.json was damaged{}; every setting in it was kept", where);
  else if (d.reset.size() <= d.kept.size())
    notice.text = fmt::format("settings.json was damaged{}; reset to defaults: {}; every other setting was kept", where,
                              joined(d.reset, ", "));
  else
    notice.text = fmt::format("settings.json was damaged{}; kept: {}; every other setting is at its default", where,
                              joined(d.kept, ", "));
  std::vector<std::string> lines;
  if (!kept_as.empty()) lines.push_back(fmt::format("Set aside as {}", kept_as.string()));
  if (state.opened && state.opened->failure) lines.push_back(state.opened->failure->text());
  lines.insert(lines.end(), d.faults.begin(), d.faults.end());
  notice.detail = joined(lines, "\n");
  return notice;
}

}  // namespace vv
