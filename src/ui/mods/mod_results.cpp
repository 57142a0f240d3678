#include "src/ui/mods/mod_results.h"

#include <algorithm>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

// One game-config command has answered.
void answered(ModsState& mods) { mods.commands_outstanding = std::max(0, mods.commands_outstanding - 1); }

bool lists_bridge(const std::vector<ManagedMod>& mods) {
  return std::any_of(mods.begin(), mods.end(), [](const ManagedMod& m) { return m.is_bridge; });
}

// The bridge flag: a listed mod carries the bridge, else one is located for the game folder.
bool bridge_found(const ModManagerPaths& paths, const std::vector<ManagedMod>& listed,
                  const std::optional<std::filesystem::path>& deadlock_dir) {
  if (lists_bridge(listed)) return true;
  return deadlock_dir && locate_bridge_vpk(paths.bridge_dir, addons_dir_of(*deadlock_dir)).has_value();
}
void follow_bridge(ModsState& mods, const std::optional<std::filesystem::path>& deadlock_dir) {
  mods.bridge_ready = bridge_found(mods.paths, mods.managed_mods, deadlock_dir);
}

void take_notice(ModsState& mods, std::string& notice) {
  if (!notice.empty()) mods.notice = std::move(notice);
}

}  // namespace

void apply_result(ModsState& mods, AppSettings& settings, StatusLine& settings_message,
                  backend_events::ConfigApplied& event) {
  mods.folder_mode = event.mode;
  settings.active_config_mode = event.mode;
  mods.managed_mods = std::move(event.mods);
  follow_bridge(mods, settings.deadlock_dir ? std::optional(std::filesystem::path(*settings.deadlock_dir)) : std::nullopt);
  take_notice(mods, event.notice);
  settings_message = {1, std::move(event.message)};
}

void apply_result(StatusLine& settings_message, backend_events::ActionFailed& event) {
  settings_message = {0, std::move(event.message)};
}

void apply_result(ModsState& mods, backend_events::ModsChanged& event) {
  mods.managed_mods = std::move(event.mods);
  mods.bridge_ready = lists_bridge(mods.managed_mods);
  take_notice(mods, event.notice);
  if (!event.no_trash.empty()) mods.delete_for_good = ui::DeleteForGood{std::move(event.no_trash_mod), std::move(event.no_trash)};
}

namespace {

// A game folder's mods as the record holds them and the folder has them.
GameFolderMods read_folder_of(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                              const AddonsRecord* record, const std::vector<ManagedMod>& stashed) {
  const GameFolderRecord* folder = record ? record->folder(deadlock_dir) : nullptr;
  GameFolderMods out;
  out.folder_mode = folder ? folder->applied_mode() : std::nullopt;
  auto listed = scan_addon_vpks(deadlock_dir, folder, stashed, paths.stashed_vpks_dir);
  if (listed) out.managed_mods = std::move(*listed);
  out.bridge_ready = bridge_found(paths, out.managed_mods, deadlock_dir.empty() ? std::nullopt : std::optional(deadlock_dir));
  return out;
}

}  // namespace

GameFolderMods read_game_folder_mods(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir) {
  auto read = read_addons_record(paths);
  const std::optional<AddonsRecord> record = read ? std::move(*read) : std::nullopt;
  // The record's list; the copy beside it only where no record holds one yet.
  const std::vector<ManagedMod> stashed =
      record && record->mods ? *record->mods : load_mods_manifest(paths.mods_manifest_path).mods;
  return read_folder_of(paths, deadlock_dir, record ? &*record : nullptr, stashed);
}

void show_game_folder(ModsState& mods, AppSettings& settings, GameFolderMods read) {
  mods.folder_mode = read.folder_mode;
  settings.active_config_mode = mods.folder_mode;
  mods.managed_mods = std::move(read.managed_mods);
  mods.bridge_ready = read.bridge_ready;
}

void show_game_folder(ModsState& mods, AppSettings& settings, const std::filesystem::path& deadlock_dir) {
  show_game_folder(mods, settings, read_game_folder_mods(mods.paths, deadlock_dir));
}

void show_game_folder(ModsState& mods, AppSettings& settings, const std::filesystem::path& deadlock_dir,
                      const OpenedRecord& opened) {
  show_game_folder(mods, settings, read_folder_of(mods.paths, deadlock_dir, &opened.record, opened.mods));
}

FollowUps handle(ModsState& mods, FeaturePorts&, AppSettings& settings, StatusLine& settings_message,
                 backend_events::ConfigApplied& event) {
  answered(mods);
  apply_result(mods, settings, settings_message, event);
  return FollowUps{.save_settings = true};
}

// A game-config command that failed (only they send ActionFailed).
FollowUps handle(ModsState& mods, FeaturePorts&, AppSettings&, StatusLine& settings_message,
                 backend_events::ActionFailed& event) {
  answered(mods);
  take_notice(mods, event.notice);
  apply_result(settings_message, event);
  return {};
}

FollowUps handle(ModsState& mods, FeaturePorts&, AppSettings&, StatusLine& settings_message,
                 backend_events::ModsChanged& event) {
  answered(mods);
  if (!event.failure.empty()) settings_message = {0, std::move(event.failure)};
  else if (!event.message.empty()) settings_message = {1, std::move(event.message)};
  apply_result(mods, event);
  return {};
}

}  // namespace vv
