#include "src/config_manager/folder_check.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/addons_record.h"
#include "src/config_manager/game_files.h"
#include "src/config_manager/install_backups.h"
#include "src/config_manager/known_files.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/staged_files.h"
#include "src/config_manager/work_progress.h"
#include "src/core/text.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

bool lists_bridge(const std::vector<ManagedMod>& mods) {
  return std::any_of(mods.begin(), mods.end(), [](const ManagedMod& m) { return m.is_bridge; });
}

// A copy of the bridge the bridge folder keeps.
bool bridge_kept(const ModManagerPaths& paths) {
  for (std::string_view name : {kImportedBridgeName, kAdoptedBridgeName}) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(paths.bridge_dir / name, ec))) return true;
  }
  return false;
}

// The addon files of a folder (".vpk" in any letter case, no data part of another's), by name.
std::vector<fs::path> vpk_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    std::error_code e;
    if (name.starts_with('.') || !ends_with_ignore_ascii_case(name, ".vpk") || part_name_stem(name) ||
        !it->is_regular_file(e))
      continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

void share_kept_first_versions(const ModManagerPaths& paths, const fs::path& deadlock_dir) {
  // Only those of a stash copy's size are read, once each (their versions are known after).
  std::map<uint64_t, std::vector<fs::path>> copies;
  std::error_code ec;
  for (const fs::path& c : vpk_files(paths.stashed_vpks_dir))
    if (auto v = file_version(c, false)) copies[v->size].push_back(c);
  const int64_t since = wall_clock_ns();
  bool linked = false;
  for (fs::directory_iterator it(install_backups_dir(paths, deadlock_dir) / "game" / "addons", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::optional<FileVersion> kept = file_version(it->path(), false);
    if (!kept || !copies.count(kept->size)) continue;
    auto kept_md5 = learn_file(it->path(), false);
    for (const fs::path& c : copies[kept->size]) {
      const std::optional<FileVersion> copy = file_version(c, false);
      if (!kept_md5 || !copy || (copy->device == kept->device && copy->inode == kept->inode)) continue;
      auto copy_md5 = learn_file(c, false);
      if (copy_md5 && copy_md5->md5 == kept_md5->md5 && link_file_atomic(c, it->path())) {
        linked = true;
        break;
      }
    }
  }
  if (linked) carry_own_moves({paths.stashed_vpks_dir}, since);
}

bool any_being_checked(const std::vector<ManagedMod>& mods) {
  return std::any_of(mods.begin(), mods.end(), [](const ManagedMod& m) { return m.checking.has_value(); });
}

GameFolderMods look_at_game_folder(const ModManagerPaths& paths, const fs::path& deadlock_dir) {
  auto read = read_addons_record(paths);
  const std::optional<AddonsRecord> record = read ? std::move(*read) : std::nullopt;
  // The record's list; the copy beside it only where no record holds one yet.
  const std::vector<ManagedMod> stashed =
      record && record->mods ? *record->mods : load_mods_manifest(paths.mods_manifest_path).mods;
  const GameFolderRecord* folder = record ? record->folder(deadlock_dir) : nullptr;
  GameFolderMods out;
  out.folder_mode = folder ? folder->applied_mode() : std::nullopt;
  if (auto listed = scan_addon_vpks(deadlock_dir, folder, stashed, paths.stashed_vpks_dir, ScanReads::Known))
    out.managed_mods = std::move(*listed);
  out.bridge_ready = lists_bridge(out.managed_mods) || bridge_kept(paths);
  return out;
}

GameFolderMods check_game_folder(const ModManagerPaths& paths, const ConfigModeInput& config,
                                 const platform::Environment& env) {
  // Its addons are read whatever else the folder holds; the record's open asks for its game files.
  const fs::path dir(config.deadlock_dir);
  const fs::path addons = dir.empty() ? fs::path() : addons_dir_of(dir);
  // What is not known yet, read once; a file still being written is left for a later check.
  std::vector<fs::path> files = addons.empty() ? std::vector<fs::path>{} : vpk_files(addons);
  for (fs::path& f : vpk_files(paths.stashed_vpks_dir)) files.push_back(std::move(f));
  const int64_t settled_before = wall_clock_ns() - std::chrono::nanoseconds(kStillWritten).count();
  std::erase_if(files, [&](const fs::path& f) {
    const std::optional<FileVersion> v = file_version(f);
    return !v || (v->size >= kStillWrittenBytes && v->ctime_ns > settled_before) || unknown_addon_bytes(f) == 0;
  });
  for (const fs::path& f : files) work_expect(unknown_addon_bytes(f));
  std::map<fs::path, std::string> unread;  // the files that could not be read, and why
  for (const fs::path& f : files)
    if (auto learnt = learn_addon(f, utf8_lossy(f.filename().native())); !learnt) unread[f] = learnt.error();
  if (!dir.empty()) share_kept_first_versions(paths, dir);

  // The bridges of the addons folder carry the current script (the start refreshed those known),
  // and are read again once they do.
  bool bridge_there = false;
  if (!addons.empty()) {
    const FileWriter into_game = [&](const fs::path& target, std::string_view bytes) {
      return write_game_file(paths, dir, target, bytes);
    };
    for (const fs::path& f : vpk_files(addons)) {
      if (!known_bridge(f).value_or(false)) continue;
      bridge_there = true;
      const auto ext = file_name_extension(f.filename().native());
      if (ext && *ext == "vpk") rebuild_bridge_vpk_file(f, into_game);
    }
    if (bridge_there)
      for (const fs::path& f : vpk_files(addons)) (void)learn_addon(f, utf8_lossy(f.filename().native()));
  }
  // The bridge kept, or adopted from the addons folder when one there is known to be one.
  bool bridge = bridge_kept(paths) || bridge_there;
  if (bridge) bridge = locate_bridge_vpk(paths.bridge_dir, addons, addon_has_bridge).has_value();

  auto opened = open_addons_record(paths, config, env);
  if (!opened) {
    GameFolderMods out = look_at_game_folder(paths, dir);
    out.notice = std::move(opened.error());
    return out;
  }
  // What was learnt is kept for the next start.
  if (known_files_unsaved()) (void)save_addons_record(paths, opened->record);
  const GameFolderRecord* folder = opened->record.folder(dir);
  GameFolderMods out;
  out.folder_mode = folder ? folder->applied_mode() : std::nullopt;
  if (auto listed = scan_addon_vpks(dir, folder, opened->mods, paths.stashed_vpks_dir, ScanReads::Known))
    out.managed_mods = std::move(*listed);
  // A file that could not be read is not being checked any more: it is not readable, and why.
  for (ManagedMod& m : out.managed_mods) {
    const auto it = unread.find(m.id.starts_with("active::") ? addons / m.filename : paths.stashed_vpks_dir / m.filename);
    if (!m.checking || it == unread.end()) continue;
    m.checking.reset();
    m.unreadable = it->second;
  }
  out.bridge_ready = bridge || lists_bridge(out.managed_mods);
  out.notice = std::move(opened->notice);
  return out;
}

}  // namespace vv
