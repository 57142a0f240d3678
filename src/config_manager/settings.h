#pragma once
// The user's configuration, kept in settings.json in the data directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/config_mode.h"
#include "src/core/result.h"
#include "src/core/store_file.h"
#include "src/server_blocker/server_blocker_settings.h"

namespace vv {

// "Default", "Competitive", "Stats"; "Custom" reads as Competitive.
std::optional<ConfigMode> read_config_mode(std::string_view name);
std::string_view config_mode_name(ConfigMode mode);

struct AppSettings {
  uint32_t settings_version = 1;
  std::optional<uint64_t> selected_steam_id_64;
  std::string custom_steam_id_input;
  // The mode the window shows: the Deadlock folder's own (none: no preset was applied there),
  // never what a command applies. Written as "Stats" when none (what earlier releases read); a
  // null, as one release wrote, reads as none.
  std::optional<ConfigMode> active_config_mode;
  std::optional<std::string> deadlock_dir;
  std::optional<std::string> trimcore_zip_path;
  std::optional<std::string> trimcore_full_zip_path;
  std::string launch_extra_args;
  std::optional<std::string> s2v_cli_path;
  std::optional<std::string> blender_path;
  ServerBlockerSettings server_blocker;
  bool onboarding_dismissed = false;
  std::optional<std::string> skipped_update_version;
  // The community API's base address the player chose (Settings, About); none: the default.
  std::optional<std::string> community_api_base;

  bool operator==(const AppSettings&) const = default;
};

// Parses settings text; an error text when the file must be rejected as a whole.
Result<AppSettings> parse_settings_text(std::string_view text);
// The file form: pretty JSON, two-space indent, no line break after the last brace.
std::string write_settings_text(const AppSettings& settings);

// What a settings text that does not read whole still holds. Each field is read on its own: one
// of the wrong form, too deeply nested, duplicated or missing while required falls back to its
// default alone; a text cut short or broken keeps the fields that closed before the fault.
struct SettingsDamage {
  std::vector<std::string> kept;    // keys read from the text, in file-form order
  std::vector<std::string> reset;   // keys at their defaults because of the damage, in file-form order
  std::vector<std::string> faults;  // what did not read: "{key}: {error}", then the text's own fault
  bool operator==(const SettingsDamage&) const = default;
};
struct SettingsRecovery {
  AppSettings settings;
  SettingsDamage damage;
};
SettingsRecovery recover_settings_text(std::string_view text);

// settings.json through the store (open_store): a present file that did not read whole is set
// aside as settings.json.invalid-{unix seconds} when it is loaded and what of it was kept is
// written back at once; `damage` says what of it was kept.
struct SettingsFileState {
  StoreFile file;
  std::optional<SettingsDamage> damage;
  std::optional<StoreDamage> opened;  // where the damaged file went, or the failure that kept it in place
};

// Never fails: a missing file gives the defaults, a damaged one what can be read of it
// (recover_settings_text), an unreadable one the defaults. With `state`, a damaged or unreadable
// file is set aside and marked there; without it, the file is only read.
AppSettings load_settings(const std::filesystem::path& data_dir, SettingsFileState* state = nullptr);
// Writes the whole record through the store; the failure is the store's (a write, or the
// setting aside of a damaged file that could not be moved).
[[nodiscard]] std::expected<void, StoreFailure> save_settings(const std::filesystem::path& data_dir,
                                                              const AppSettings& settings,
                                                              SettingsFileState* state = nullptr);

// What the player is told once about a damaged settings.json: where the
// file was set aside and which settings were kept; none when the file read whole.
struct SettingsNotice {
  std::string text;
  std::string detail;  // what did not read, a line each
};
std::optional<SettingsNotice> settings_damage_notice(const SettingsFileState& state);

}  // namespace vv
