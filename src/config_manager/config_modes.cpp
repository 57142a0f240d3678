/*
 * Turns the player's commands on modes and mods into one planned change each, and hands it to
 * run_config_apply, run_mods_change or run_folder_mode_again, which act on the folder and the
 * list. The commands that switch on, delete or choose first refuse what they can from the record
 * read as it stands, then describe the change in a ModsChange. Its callbacks capture locals by
 * reference, so a name they set is read only after the run returns. answer_for then makes the
 * player's answer from the outcome. An error from fail carries no list; a ModsAnswer with
 * `failure` or `no_trash` set still does.
 */
#include "src/config_manager/config_modes.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/trash.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// A folder the record has no entry for and one whose entry has no applied mode both give none, so
// callers cannot tell them apart.
std::optional<ConfigMode> mode_of(const OpenedRecord& opened, const ConfigModeInput& config) {
  const GameFolderRecord* folder = opened.record.folder(fs::path(config.deadlock_dir));
  return folder ? folder->applied_mode() : std::nullopt;
}

}  // namespace

Result<ConfigApplyOutcome> apply_config_mode(ConfigMode mode, const fs::path& deadlock_dir,
                                             const ModManagerPaths& paths,
                                             const std::optional<std::string>& trimcore_zip_path,
                                             const std::optional<std::string>& trimcore_full_zip_path,
                                             const platform::Environment& env) {
  // The mode goes in twice, as the argument and inside the input, and the two must agree. The
  // empty braces are a ModsChange that asks for no edit of the list.
  return run_config_apply(mode, ConfigModeInput{deadlock_dir.string(), trimcore_zip_path, trimcore_full_zip_path, mode},
                          paths, {}, env);
}

Result<ConfigApplyOutcome> apply_config_mode(const ConfigModeInput& config, const ModManagerPaths& paths,
                                             const platform::Environment& env, std::string* notice) {
  return run_config_apply(config.mode, config, paths, {}, env, notice);
}

std::optional<ConfigMode> folder_config_mode(const ModManagerPaths& paths, const ConfigModeInput& config,
                                             const platform::Environment& env) {
  // A record that cannot be read is not reported here: none does not prove that no mode was
  // applied.
  auto opened = read_opened_record(paths, config, env);
  return opened ? mode_of(*opened, config) : std::nullopt;
}

std::string game_folder_notice(const ModManagerPaths& paths, const ConfigModeInput& config,
                               const platform::Environment& env) {
  ConfigModeInput c = config;
  // With the folder cleared the record is still opened, but for no folder, so what concerns the
  // list and the stash can reach the player while the missing folder gets no entry.
  if (missing_game_refusal(fs::path(c.deadlock_dir))) c.deadlock_dir.clear();
  if (!create_working_dirs(paths)) return {};
  // Unlike read_opened_record, this open may write, which is why the working folders are made
  // before it. If it fails the text is empty, as when there is nothing to tell.
  auto opened = open_addons_record(paths, c, env);
  return opened ? std::move(opened->notice) : std::string();
}

std::string_view not_in_game_advice(NotInGameKind kind) {
  switch (kind) {
    case NotInGameKind::StashCopyMissing: return "Import the mod again (+ Import .vpk) to use it.";
    case NotInGameKind::DiskFull: return "Free room there, then switch it on again.";
    case NotInGameKind::NotReadable:
    case NotInGameKind::NotWhole:
      return "Put a whole copy of it in place (download it again and import it), then switch it on again.";
    // Leaves the switch for the general sentence below it. With no default label, a compiler that
    // checks switches can point out a kind added later without advice.
    case NotInGameKind::Other: break;
  }
  return "Switch it on again once that is mended.";
}

namespace {

// The answer: the failure of the mod `file` (by its file name in the list) when it is not in the
// game as the change left it, and the new versions taken.
ModsAnswer answer_for(ConfigApplyOutcome outcome, const std::string& file, std::string_view doing) {
  // Only the `mods` member is moved from, so `not_mounted` and `new_versions` can still be read
  // afterwards. With no new versions the joined message is empty.
  ModsAnswer out{std::move(outcome.mods), {}, fmt::format("{}", fmt::join(outcome.new_versions, " "))};
  // Only the mod the command was about is reported. Callers with no such mod pass an empty `file`.
  auto why = outcome.not_mounted.find(file);
  if (why == outcome.not_mounted.end()) return out;
  // The file name stands in when the list has no entry for it any more.
  std::string name = file;
  for (const ManagedMod& m : out.mods)
    if (m.filename == file) name = m.display_name;
  // For a mod shown as Skin, switched on with a full disk: "Skin could not be switched on: {why}.
  // Free room there, then switch it on again."
  out.failure = fmt::format("{} could not be {}: {}. {}", name, doing, why->second.why, not_in_game_advice(why->second.kind));
  return out;
}

// The versions of the mod `file` is one of: the newest and its earlier ones.
bool same_lineage(const std::vector<ManagedMod>& mods, const ManagedMod& a, const ManagedMod& b) {
  // Gives the file name that stands for the whole lineage. If a.vpk and b.vpk both have
  // `replaced_by` c.vpk and c.vpk is listed, all three give c.vpk and match. Only one step is
  // followed, so `replaced_by` has to name the newest version directly, not the next one in a
  // chain.
  const auto newest = [&](const ManagedMod& m) {
    if (m.replaced_by.empty()) return m.filename;
    // A `replaced_by` that names no listed mod is ignored and the mod stands for itself, so two
    // earlier versions whose newest has left the list count as separate mods.
    const bool listed = std::any_of(mods.begin(), mods.end(), [&](const ManagedMod& x) { return x.filename == m.replaced_by; });
    return listed ? m.replaced_by : m.filename;
  };
  return newest(a) == newest(b);
}

}  // namespace

namespace {

// "{name} waits for your choice: …" for a mod that waits for one (ManagedMod::overlap).
std::string waiting_refusal(const std::vector<ManagedMod>& mods, const ManagedMod& mod) {
  // `overlap` is read unchecked: call this only for a mod that has one.
  std::string of = mod.overlap->mod;
  for (const ManagedMod& m : mods)
    if (m.filename == of) of = m.display_name;
  return fmt::format("{} waits for your choice: use it as the new version of {}, or keep both as two mods, on its "
                     "row. Nothing was changed.",
                     mod.display_name, of);
}

}  // namespace

Result<ModsAnswer> update_mod_enabled(const ModManagerPaths& paths, std::string_view mod_id, bool enabled,
                                      const ConfigModeInput& config, const platform::Environment& env,
                                      std::string* notice) {
  // Only switching on can be refused for a waiting choice; switching off goes straight to the
  // change.
  if (enabled) {
    auto opened = read_opened_record(paths, config, env);
    if (!opened) return fail(std::move(opened.error()));
    for (const ManagedMod& m : opened->mods)
      if (m.id == mod_id && m.overlap) return fail(waiting_refusal(opened->mods, m));
  }
  std::string file;
  // Works on the list the change hands it, not on the one read above, and finds the mod by its id
  // again.
  const auto edit = [&](std::vector<ManagedMod>& mods) {
    for (auto& m : mods)
      if (m.id == mod_id) {
        m.enabled = enabled;
        file = m.filename;
      }
    // One version of a mod in the game at a time.
    const auto chosen = std::find_if(mods.begin(), mods.end(), [&](const ManagedMod& m) { return m.id == mod_id; });
    if (!enabled || chosen == mods.end()) return;
    const ManagedMod on = *chosen;
    // If b.vpk replaced a.vpk and is on, switching a.vpk on switches b.vpk off in the same edit,
    // so the list is never saved with both on.
    for (auto& m : mods)
      if (m.id != mod_id && m.enabled && same_lineage(mods, m, on)) m.enabled = false;
  };
  auto changed = run_mods_change(config, paths, ModsChange{edit, {}}, env, notice);
  if (!changed) return fail(std::move(changed.error()));
  // A mod switched off is not expected in the game, and an id no entry has leaves `file` empty:
  // neither has a placement failure to report.
  if (!enabled || file.empty()) return answer_for(std::move(*changed), {}, {});
  return answer_for(std::move(*changed), file, "switched on");
}

Result<ModsAnswer> delete_mod(const ModManagerPaths& paths, std::string_view mod_id, const ConfigModeInput& config,
                              const platform::Environment& env, std::string* notice, bool for_good) {
  // The list as the record holds it, to say what cannot be deleted before anything is planned.
  auto opened = read_opened_record(paths, config, env);
  if (!opened) return fail(std::move(opened.error()));
  const auto it = std::find_if(opened->mods.begin(), opened->mods.end(), [&](const ManagedMod& m) { return m.id == mod_id; });
  if (it == opened->mods.end()) return fail(fmt::format("No mod {} is listed. Nothing was changed.", mod_id));
  if (it->enabled)
    return fail(fmt::format("{} is switched on: switch it off before deleting it. Nothing was changed.", it->display_name));
  // Copied out because `it` points into `opened->mods`, which is moved into the answer below while
  // `name` is still needed.
  const std::string file = it->filename, name = it->display_name;
  // Where the copy's disk has no trash, the player is asked before it is removed for good.
  const fs::path copy = paths.stashed_vpks_dir / file;
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as a copy to
  // be removed. Where there is no copy, the question is skipped and only the entry goes.
  if (!for_good && fs::exists(fs::symlink_status(copy, ec))) {
    auto trash = platform::trash_for(copy, env);
    // Only a disk without a trash leads to the question; other trash errors do not stop the
    // command here.
    if (!trash && trash.error().kind == platform::TrashError::Kind::NoTrash) {
      ModsAnswer asked{std::move(opened->mods), {}};
      asked.no_trash = fmt::format(
          "There is no trash on the disk that holds {}, so {} cannot be moved to one. The program's folder holds the "
          "only copy of it: delete it for good?",
          utf8_lossy(trash.error().folder.native()), name);
      // No change is run on this path, so the notice from the read above is handed over here.
      if (notice) *notice = std::move(opened->notice);
      return asked;
    }
  }
  ModsChange change;
  change.edit = [&](std::vector<ManagedMod>& mods) {
    // The switch is tested again, because this list is the one the change hands over: an entry
    // found switched on there is kept.
    std::erase_if(mods, [&](const ManagedMod& m) { return m.id == mod_id && !m.enabled; });
  };
  change.drop = {file};
  change.drop_for_good = for_good;
  // No mode is passed, so none is applied: only the list and the dropped copy are concerned.
  auto changed = run_config_apply(std::nullopt, config, paths, change, env, notice);
  if (!changed) return fail(std::move(changed.error()));
  // Taken out before `*changed` is moved into answer_for.
  std::vector<std::string> left = std::move(changed->not_dropped);
  ModsAnswer out = answer_for(std::move(*changed), {}, {});
  // By now the list is saved without the mod, so a copy left behind is told in the answer's
  // `failure` rather than returned as an error. The text set here replaces the message answer_for
  // made.
  if (left.empty())
    out.message = for_good ? fmt::format("{} was deleted for good.", name)
                           : fmt::format("{} was moved to your trash, from where your file manager can put it back.", name);
  else
    out.failure = fmt::format("{} could not be moved to the trash ({}): it stays in the program's folder and is listed "
                              "again at the next start.",
                              name, fmt::join(left, "; "));
  return out;
}

Result<ModsAnswer> choose_mod_version(const ModManagerPaths& paths, std::string_view mod_id, bool new_version,
                                      const ConfigModeInput& config, const platform::Environment& env,
                                      std::string* notice) {
  auto opened = read_opened_record(paths, config, env);
  if (!opened) return fail(std::move(opened.error()));
  const auto it = std::find_if(opened->mods.begin(), opened->mods.end(), [&](const ManagedMod& m) { return m.id == mod_id; });
  // The end test must come first, as `it` cannot be read when nothing was found.
  if (it == opened->mods.end() || !it->overlap)
    return fail(fmt::format("No mod {} waits for a choice. Nothing was changed.", mod_id));
  const std::string file = it->filename;
  ModsChange change;
  // The choice names the mod by file name, which is also the key its placement failure is looked
  // up by below.
  change.choices = {VersionChoice{file, new_version}};
  auto changed = run_mods_change(config, paths, change, env, notice);
  if (!changed) return fail(std::move(changed.error()));
  return answer_for(std::move(*changed), file, "put into the game");
}

Result<ModsAnswer> import_vpk(const ModManagerPaths& paths, const fs::path& source, const ConfigModeInput& config,
                              const platform::Environment& env, std::string* notice) {
  const std::string name = source.filename().native();
  // A path ending in a slash has an empty file name, and `mods/..` has `..`; neither names a file.
  // The name goes into the list entry and the stash name, hence the UTF-8 test.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return fail("Invalid VPK filename");
  // The game folder's refusal comes first, as for every command.
  if (auto refusal = missing_game_refusal(fs::path(config.deadlock_dir))) return fail(std::move(*refusal));
  // Checked before anything is written, so a refused archive leaves no copy. The data parts found
  // here are used again when the copies are planned.
  const Result<AddonParts> parts = check_addon_archive(source);
  if (!parts) return fail(parts.error());
  if (vpk_has_bridge_script(source)) {
    if (auto r = create_working_dirs(paths); !r) return fail(std::move(r.error()));
    // The target name is fixed, so a newly imported bridge replaces the one imported before. It is
    // copied ahead of the apply, which then runs with the new one in place.
    if (auto r = copy_file_atomic(source, paths.bridge_dir / kImportedBridgeName, kMaxCopiedFileBytes); !r)
      return fail(fmt::format("Failed importing bridge VPK: {}", r.error().message));
    auto applied = run_folder_mode_again(config, paths, {}, env, notice);
    if (!applied) return fail(std::move(applied.error()));
    return ModsAnswer{std::move(applied->mods), {}};
  }
  // A link to the player's library: the file it points to is imported.
  auto digest = file_digest(source, true);
  // Gives both the md5 that goes with the journalled copy and the size for the list entry.
  if (!digest) return fail(fmt::format("Failed copying VPK: {}", digest.error()));
  // "user_" keeps an import apart from a stashed addon of the same name ("custom_"); a mod listed
  // with these bytes already is not imported twice (mode_plan.h).
  ModsChange change;
  std::string stored;
  change.add = [&](std::vector<ManagedMod>& mods) {
    // Chosen against the list the change hands over, so that it clashes with no entry there:
    // skin.vpk becomes user_skin.vpk, or user_{n}_skin.vpk when that is taken.
    stored = unused_stash_name("user_", name, mods);
    // The size counts the whole mod: a directory file of 10 MB with two parts of 200 MB is listed
    // as 410 MB.
    mods.push_back(ManagedMod{stored, stored, name, true, false, false, digest->size + parts->present_bytes()});
    // The directory file's copy first, then its data parts', renamed after it; journalled before
    // they are made, so that a run killed or failing on the way leaves no copy the list does not
    // name.
    std::vector<JournalCopy> copies{JournalCopy{stored, source.string(), digest->md5, {}}};
    // Parts are looked for beside `source` and renamed by index, so part 0 ends in _000.vpk. They
    // carry no digest, as only the directory file was digested, and name `stored` as the file they
    // belong to.
    for (const AddonPart& part : parts->parts)
      copies.push_back(JournalCopy{addon_part_name(stored, part.index), (source.parent_path() / part.name).string(), {}, stored});
    return copies;
  };
  auto changed = run_mods_change(config, paths, change, env, notice);
  if (!changed) return fail(std::move(changed.error()));
  return answer_for(std::move(*changed), stored, "put into the game");
}

}  // namespace vv
