/*
 * Applies the backend's answers to the mods list, the settings and the status lines. For a
 * finished job, handle first lowers the matching outstanding counter and clears the shown
 * progress, then moves the event's contents into the state, so the event is used up afterwards.
 * The counters decide what may be shown: a folder check that answers while a command is still out
 * is dropped. The returned FollowUps tells the caller whether the settings need saving.
 */
#include "src/ui/mods/mod_results.h"

#include <algorithm>
#include <chrono>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/addons_record.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

// One game-config command has answered.
void answered(ModsState& mods) {
  // Never below zero: at -1, the next command would only bring the count to 0 and would not be
  // seen as under way.
  mods.commands_outstanding = std::max(0, mods.commands_outstanding - 1);
  mods.work.reset();
}

bool lists_bridge(const std::vector<ManagedMod>& mods) {
  return std::any_of(mods.begin(), mods.end(), [](const ManagedMod& m) { return m.is_bridge; });
}

// The bridge flag: a listed mod carries the bridge, else one is located for the game folder.
bool bridge_found(const ModManagerPaths& paths, const std::vector<ManagedMod>& listed,
                  const std::optional<std::filesystem::path>& deadlock_dir) {
  // The list is asked first, which spares the search of the folders.
  if (lists_bridge(listed)) return true;
  // Known to be one (nothing of a mod is read here: the backend's check reads what is new).
  const auto known = [](const std::filesystem::path& f) { return known_bridge(f).value_or(false); };
  // Without a game folder the flag is false. A file about which nothing is known yet does not
  // count as a bridge.
  return deadlock_dir && locate_bridge_vpk(paths.bridge_dir, addons_dir_of(*deadlock_dir), known).has_value();
}
void follow_bridge(ModsState& mods, const std::optional<std::filesystem::path>& deadlock_dir) {
  mods.bridge_ready = bridge_found(mods.paths, mods.managed_mods, deadlock_dir);
}

// An empty notice leaves the one on show, so a later answer with nothing to say does not wipe it.
void take_notice(ModsState& mods, std::string& notice) {
  if (!notice.empty()) mods.notice = std::move(notice);
}

}  // namespace

void apply_result(ModsState& mods, AppSettings& settings, StatusLine& settings_message,
                  backend_events::ConfigApplied& event) {
  mods.folder_mode = event.mode;
  settings.active_config_mode = event.mode;
  mods.managed_mods = std::move(event.mods);
  // Must come after the list is replaced, because the flag is worked out from mods.managed_mods.
  follow_bridge(mods, settings.deadlock_dir ? std::optional(std::filesystem::path(*settings.deadlock_dir)) : std::nullopt);
  take_notice(mods, event.notice);
  // The 1 marks a success; the failure lines below use 0.
  settings_message = {1, std::move(event.message)};
}

void apply_result(StatusLine& settings_message, backend_events::ActionFailed& event) {
  settings_message = {0, std::move(event.message)};
}

void apply_result(ModsState& mods, backend_events::ModsChanged& event) {
  mods.managed_mods = std::move(event.mods);
  // Goes by the new list alone; no folder is searched here, unlike for an applied config.
  mods.bridge_ready = lists_bridge(mods.managed_mods);
  take_notice(mods, event.notice);
  // The question is raised only when there are files that found no trash; otherwise one already
  // waiting stays.
  if (!event.no_trash.empty()) mods.delete_for_good = ui::DeleteForGood{std::move(event.no_trash_mod), std::move(event.no_trash)};
}

GameFolderMods read_game_folder_mods(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir) {
  return look_at_game_folder(paths, deadlock_dir);
}

void show_game_folder(ModsState& mods, AppSettings& settings, GameFolderMods read) {
  mods.folder_mode = read.folder_mode;
  settings.active_config_mode = mods.folder_mode;
  mods.managed_mods = std::move(read.managed_mods);
  mods.bridge_ready = read.bridge_ready;
  // A look's text holds at least its "--" line, so it cannot equal the cleared one.
  mods.folder_seen.clear();  // the next look makes the rows again from what it finds
}

void show_game_folder(ModsState& mods, AppSettings& settings, const std::filesystem::path& deadlock_dir) {
  show_game_folder(mods, settings, read_game_folder_mods(mods.paths, deadlock_dir));
}

void apply_result(ModsState& mods, backend_events::ModsWorkProgress& event) {
  // Stored before the loop, which reads the file name and the figures from mods.work.
  mods.work = std::move(event.progress);
  for (ManagedMod& m : mods.managed_mods)
    if (m.checking && m.filename == mods.work->file) {
      m.checking->done = mods.work->file_done;
      // The total can grow but not shrink: a row at 100 stays at 100 when the report says 80.
      m.checking->total = std::max(m.checking->total, mods.work->file_total);
    }
}

FollowUps handle(ModsState& mods, FeaturePorts& ports, AppSettings& settings, StatusLine&,
                 backend_events::GameFolderChecked& event) {
  mods.checks_outstanding = std::max(0, mods.checks_outstanding - 1);
  // Noted even for an answer that is dropped below, so that the wait before the next check runs
  // from here.
  mods.checked_at = std::chrono::steady_clock::now();
  mods.work.reset();
  // Of another folder (the setting moved since), or older than an answer on its way: left.
  const bool current = !settings.deadlock_dir || std::filesystem::path(*settings.deadlock_dir) == event.deadlock_dir;
  if (!current || mods.commands_outstanding > 0) return {};
  // Kept from before the rows are shown, which overwrites the setting, so that the last line can
  // tell whether the mode changed.
  const std::optional<ConfigMode> shown = settings.active_config_mode;
  // Taken out first, because event.mods is moved away on the next line.
  std::string notice = std::move(event.mods.notice);
  show_game_folder(mods, settings, std::move(event.mods));
  // The notice itself is on the mods page; the status line says where.
  if (!notice.empty() && ports.status.text.empty())
    ports.status = {0, "Your mods need a look: see the notice in Settings \u2192 Mods & Bridge."};
  // After the status test above, since this moves the text out of `notice`.
  take_notice(mods, notice);
  return FollowUps{.save_settings = settings.active_config_mode != shown};
}

FollowUps handle(ModsState& mods, FeaturePorts&, AppSettings& settings, StatusLine&,
                 backend_events::ModsWorkProgress& event) {
  apply_result(mods, event);
  // A row read whole is shown as it reads (what the check learnt is known to this process too);
  // the check's answer lists them all.
  for (ManagedMod& m : mods.managed_mods) {
    // A row counts as read only when its figures are complete and the progress has gone on to
    // another file; the file named in this event may still be in work.
    if (!m.checking || m.checking->done < m.checking->total || m.filename == mods.work->file) continue;
    // The id's prefix tells where the file lies: "active::" in the addons folder, else in the
    // stash.
    const bool addon = m.id.starts_with("active::");
    if (addon && !settings.deadlock_dir) continue;
    const std::filesystem::path file = addon ? addons_dir_of(*settings.deadlock_dir) / m.filename
                                             : mods.paths.stashed_vpks_dir / m.filename;
    const AddonCheck check = addon ? check_known_addon(file) : check_known_addon(file, m.display_name);
    // Nothing known of the file yet: the row stays as being checked until the whole check answers.
    if (check.unknown) continue;
    m.checking.reset();
    std::error_code ec;
    if (addon) m.size_bytes = std::filesystem::file_size(file, ec) + check.parts.present_bytes();
    m.unreadable = check.unreadable.value_or("");
    // For a stashed file the missing parts are named after the display name, not after the file in
    // the stash.
    m.missing_parts = addon ? check.parts.missing() : check.parts.missing_named_after(m.display_name);
  }
  return {};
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
  // A failure wins over a message; when both are empty the line keeps its text.
  if (!event.failure.empty()) settings_message = {0, std::move(event.failure)};
  else if (!event.message.empty()) settings_message = {1, std::move(event.message)};
  apply_result(mods, event);
  return {};
}

}  // namespace vv
