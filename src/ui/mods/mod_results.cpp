#include "src/ui/mods/mod_results.h"

#include <algorithm>

#include "src/config_manager/addons_record.h"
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
void follow_bridge(ModsState& mods, const std::optional<std::filesystem::path>& deadlock_dir) {
  mods.bridge_ready = lists_bridge(mods.managed_mods);
  if (!mods.bridge_ready && deadlock_dir)
    mods.bridge_ready = locate_bridge_vpk(mods.paths.bridge_dir, addons_dir_of(*deadlock_dir)).has_value();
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
}

GameFolderMods read_game_folder_mods(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir) {
  auto read = read_addons_record(paths);
  const std::optional<AddonsRecord> record = read ? std::move(*read) : std::nullopt;
  const GameFolderRecord* folder = record ? record->folder(deadlock_dir) : nullptr;
  GameFolderMods out;
  out.folder_mode = folder ? folder->applied_mode() : std::nullopt;
  // The record's list; the copy beside it only where no record holds one yet.
  const std::vector<ManagedMod> stashed =
      record && record->mods ? *record->mods : load_mods_manifest(paths.mods_manifest_path).mods;
  auto listed = scan_addon_vpks(deadlock_dir, folder, stashed, paths.stashed_vpks_dir);
  if (listed) out.managed_mods = std::move(*listed);
  out.bridge_ready = lists_bridge(out.managed_mods);
  if (!out.bridge_ready && !deadlock_dir.empty())
    out.bridge_ready = locate_bridge_vpk(paths.bridge_dir, addons_dir_of(deadlock_dir)).has_value();
  return out;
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
  apply_result(mods, event);
  return {};
}

}  // namespace vv
