#include "src/config_manager/config_modes.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The record opened for a mod command: refused for a folder without the game's files, and while
// a change a killed run left cannot be put back yet.
Result<OpenedRecord> open_for_command(const ModManagerPaths& paths, const ConfigModeInput& config,
                                      const platform::Environment& env) {
  if (auto refusal = missing_game_refusal(fs::path(config.deadlock_dir))) return fail(std::move(*refusal));
  if (auto r = create_working_dirs(paths); !r) return fail(std::move(r.error()));
  auto opened = open_addons_record(paths, config, env);
  if (!opened) return fail(std::move(opened.error()));
  if (opened->record.pending) return fail(std::move(opened->notice));
  return opened;
}

std::optional<ConfigMode> mode_of(const OpenedRecord& opened, const ConfigModeInput& config) {
  const GameFolderRecord* folder = opened.record.folder(fs::path(config.deadlock_dir));
  return folder ? folder->applied_mode() : std::nullopt;
}

Result<std::vector<ManagedMod>> listed(const ModManagerPaths& paths, const OpenedRecord& opened,
                                       const ConfigModeInput& config, const std::vector<ManagedMod>& mods) {
  const fs::path deadlock_dir(config.deadlock_dir);
  return scan_addon_vpks(deadlock_dir, opened.record.folder(deadlock_dir), mods, paths.stashed_vpks_dir);
}

}  // namespace

Result<ConfigApplyOutcome> apply_config_mode(ConfigMode mode, const fs::path& deadlock_dir,
                                             const ModManagerPaths& paths,
                                             const std::optional<std::string>& trimcore_zip_path,
                                             const std::optional<std::string>& trimcore_full_zip_path,
                                             const platform::Environment& env) {
  return run_config_apply(mode, ConfigModeInput{deadlock_dir.string(), trimcore_zip_path, trimcore_full_zip_path, mode},
                          paths, {}, env);
}

Result<ConfigApplyOutcome> apply_config_mode(const ConfigModeInput& config, const ModManagerPaths& paths,
                                             const platform::Environment& env) {
  return run_config_apply(config.mode, config, paths, {}, env);
}

std::optional<ConfigMode> folder_config_mode(const ModManagerPaths& paths, const ConfigModeInput& config,
                                             const platform::Environment& env) {
  auto opened = open_addons_record(paths, config, env);
  return opened ? mode_of(*opened, config) : std::nullopt;
}

std::string game_folder_notice(const ModManagerPaths& paths, const ConfigModeInput& config,
                               const platform::Environment& env) {
  ConfigModeInput c = config;
  if (missing_game_refusal(fs::path(c.deadlock_dir))) c.deadlock_dir.clear();
  if (!create_working_dirs(paths)) return {};
  auto opened = open_addons_record(paths, c, env);
  return opened ? std::move(opened->notice) : std::string();
}

Result<std::vector<ManagedMod>> update_mod_enabled(const ModManagerPaths& paths, std::string_view mod_id,
                                                   bool enabled, const ConfigModeInput& config,
                                                   const platform::Environment& env) {
  auto opened = open_for_command(paths, config, env);
  if (!opened) return fail(std::move(opened.error()));
  const auto edit = [&](std::vector<ManagedMod>& mods) {
    for (auto& m : mods)
      if (m.id == mod_id) m.enabled = enabled;
  };
  if (mode_of(*opened, config) == ConfigMode::Competitive) {
    auto applied = run_config_apply(ConfigMode::Competitive, config, paths, ModsChange{edit, {}}, env);
    if (!applied) return fail(std::move(applied.error()));
    return std::move(applied->mods);
  }
  std::vector<ManagedMod> mods = opened->mods;
  edit(mods);
  opened->record.mods = mods;
  if (auto r = save_addons_record(paths, opened->record); !r) return fail(std::move(r.error()));
  return listed(paths, *opened, config, mods);
}

Result<std::vector<ManagedMod>> import_vpk(const ModManagerPaths& paths, const fs::path& source,
                                           const ConfigModeInput& config, const platform::Environment& env) {
  const std::string name = source.filename().native();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return fail("Invalid VPK filename");
  // The game folder's refusal comes first, as for every command.
  if (auto refusal = missing_game_refusal(fs::path(config.deadlock_dir))) return fail(std::move(*refusal));
  const Result<AddonParts> parts = check_addon_archive(source);
  if (!parts) return fail(parts.error());
  auto opened = open_for_command(paths, config, env);
  if (!opened) return fail(std::move(opened.error()));
  const std::optional<ConfigMode> mode = mode_of(*opened, config);
  if (vpk_has_bridge_script(source)) {
    if (auto r = copy_file_atomic(source, paths.bridge_dir / kImportedBridgeName, kMaxCopiedFileBytes); !r)
      return fail(fmt::format("Failed importing bridge VPK: {}", r.error()));
    if (!mode) return listed(paths, *opened, config, opened->mods);
    auto applied = run_config_apply(*mode, config, paths, {}, env);
    if (!applied) return fail(std::move(applied.error()));
    return std::move(applied->mods);
  }
  auto digest = file_digest(source);
  if (!digest) return fail(fmt::format("Failed copying VPK: {}", digest.error()));
  AddonsRecord& record = opened->record;
  const std::vector<ManagedMod> mods_before = opened->mods;
  // A mod listed with these bytes already is not imported twice; another under this name
  // keeps its bytes, the import taking the next free name.
  const bool known = std::any_of(mods_before.begin(), mods_before.end(), [&](const ManagedMod& m) {
    return stash_md5(record, paths, m.filename) == digest->md5;
  });
  if (known) return listed(paths, *opened, config, mods_before);
  // "user_" keeps an import apart from a stashed addon of the same name ("custom_").
  const std::string stored = unused_stash_name("user_", name, mods_before);
  // The directory file's copy first, then its data parts', renamed after it.
  const ManagedMod added{stored, stored, name, true, false, false, digest->size + parts->present_bytes()};
  std::vector<JournalCopy> copies{JournalCopy{stored, source.string(), digest->md5, {}}};
  for (const AddonPart& part : parts->parts)
    copies.push_back(JournalCopy{addon_part_name(stored, part.index), (source.parent_path() / part.name).string(), {}, stored});
  if (mode == ConfigMode::Competitive) {
    const auto edit = [&](std::vector<ManagedMod>& mods) { mods.push_back(added); };
    auto applied = run_config_apply(ConfigMode::Competitive, config, paths, ModsChange{edit, copies}, env);
    if (!applied) return fail(std::move(applied.error()));
    return std::move(applied->mods);
  }
  // The copies are journalled before they are made, so that a run killed or failing on the way
  // leaves no copy the list does not name.
  const PendingApply journal{{}, fs::path(config.deadlock_dir).string(), {}, {}, {}, mods_before, copies};
  record.pending = journal;
  if (auto r = save_addons_record(paths, record); !r) return fail(fmt::format("Failed copying VPK: {}", r.error()));
  const auto undo = [&](std::string error) {
    if (!roll_back_apply(paths, record).done()) error += ". The import is undone at the next start.";
    return fail(std::move(error));
  };
  for (const JournalCopy& c : copies)
    if (auto r = copy_file_atomic(c.source, paths.stashed_vpks_dir / c.file, kMaxCopiedFileBytes); !r)
      return undo(fmt::format("Failed copying VPK: {}", r.error()));
  std::vector<ManagedMod> mods = mods_before;
  mods.push_back(added);
  record.pending.reset();
  record.mods = mods;
  if (auto r = save_addons_record(paths, record); !r) {
    record.pending = journal;
    record.mods = mods_before;
    return undo(std::move(r.error()));
  }
  return listed(paths, *opened, config, mods);
}

}  // namespace vv
