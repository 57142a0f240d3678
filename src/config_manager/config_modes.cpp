#include "src/config_manager/config_modes.h"

#include <algorithm>
#include <functional>
#include <map>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/competitive_mode.h"
#include "src/config_manager/game_files.h"
#include "src/config_manager/gameinfo_paths.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/settings.h"
#include "src/config_manager/staged_files.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAddonsPrefix = "game/citadel/addons/";
constexpr std::string_view kGameInfo = "game/citadel/gameinfo.gi";
constexpr std::string_view kVideo = "game/citadel/cfg/video.txt";
constexpr std::string_view kAutoexec = "game/citadel/cfg/autoexec.cfg";

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

fs::path game_config_dir(const fs::path& deadlock_dir) { return deadlock_dir / "game" / "citadel"; }

// The file as UTF-8 text; the system's text on failure.
Result<std::string> read_text(const fs::path& p) {
  auto bytes = read_file_bytes(p, kMaxStoredFileBytes);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

// A whole-file copy into the data folder.
Status copy_to_data(const fs::path& from, const fs::path& to) { return copy_file_atomic(from, to, kMaxCopiedFileBytes); }

// Whether a file holds the pack's own bytes at `below` (its path below game/citadel).
bool holds_pack_file(const AddonsRecord& record, const fs::path& file, std::string_view below) {
  const RecordedFile* known = record.pack_file(below);
  if (!known) return false;
  auto digest = file_digest(file);
  return digest && digest->md5 == known->md5;
}

// The text without its addons search-path lines, for telling a gameinfo.gi that only has the
// addons line elsewhere.
std::string without_addons_lines(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (ascii_lower(line).find("citadel/addons") == std::string::npos) {
      out += line;
      out += '\n';
    }
    start = end + 1;
  }
  return out;
}

// An addon archive of the addons folder and its bytes.
struct Present {
  std::string name;
  fs::path path;
  std::optional<FileDigest> digest;  // none: it does not read
  std::string error;
};

std::vector<Present> list_addons(const fs::path& addons) {
  std::vector<Present> out;
  std::error_code ec;
  for (fs::directory_iterator it(addons, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name) || !is_pak_dir_vpk_name(name)) continue;
    Present p{name, it->path(), std::nullopt, {}};
    if (auto d = file_digest(p.path)) p.digest = std::move(*d);
    else p.error = std::move(d.error());
    out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(), [](const Present& a, const Present& b) { return a.name < b.name; });
  return out;
}

// "{prefix}{name}", else "{prefix}{n}_{name}" from 2 on: a file name no entry has.
std::string unused_name(std::string_view prefix, const std::string& name, const std::vector<ManagedMod>& mods) {
  const auto taken = [&](const std::string& file) {
    return std::any_of(mods.begin(), mods.end(), [&](const ManagedMod& m) { return m.filename == file || m.id == file; });
  };
  std::string file = std::string(prefix) + name;
  for (int n = 2; taken(file); ++n) file = fmt::format("{}{}_{}", prefix, n, name);
  return file;
}

// The listed mod whose stash copy holds these bytes.
const ManagedMod* mod_with_bytes(const std::vector<ManagedMod>& mods, AddonsRecord& record, const ModManagerPaths& paths,
                                 const std::string& md5) {
  for (const ManagedMod& m : mods)
    if (stash_md5(record, paths, m.filename) == md5) return &m;
  return nullptr;
}

// A copy of `from` staged for `below` unless the target holds its bytes already.
StageResult stage_copy(StagedFiles& staged, const fs::path& deadlock_dir, std::string_view below, const fs::path& from) {
  auto source = file_digest(from);
  auto target = file_digest(deadlock_dir / below);
  if (source && target && source->md5 == target->md5) return {};
  return staged.add_copy(below, from, kMaxCopiedFileBytes);
}

// `text` staged for `below` unless the target holds it already.
StageResult stage_text(StagedFiles& staged, const fs::path& deadlock_dir, std::string_view below, const std::string& text) {
  if (auto current = read_file_bytes(deadlock_dir / below, kMaxStoredFileBytes); current && *current == text) return {};
  return staged.add_bytes(below, text);
}

// The change a mod command makes to the list, saved with the apply it runs.
struct ModsEdit {
  std::function<void(std::vector<ManagedMod>&)> edit;
  std::optional<JournalCopy> copy;  // the stash copy made for it (an import)
};

struct ModeSteps {
  std::string message;
  std::vector<RecordedAddon> addons;                     // what the mode mounts
  std::optional<std::vector<RecordedFile>> pack_files;   // the pack's other files, when it placed the pack
};

Result<ModeSteps> default_steps(const fs::path& deadlock_dir, const ModManagerPaths& paths, const AddonsRecord& record,
                                StagedFiles& staged) {
  const fs::path orig = paths.backups_dir / "gameinfo.gi.orig";
  if (!path_exists(orig)) return fail("Vanilla gameinfo.gi backup not found.");
  if (auto r = stage_copy(staged, deadlock_dir, kGameInfo, orig); !r)
    return fail(fmt::format("Failed restoring vanilla gameinfo.gi: {}", r.error().text));
  if (const fs::path video = paths.backups_dir / "video.txt.orig"; path_exists(video)) {
    if (auto r = stage_copy(staged, deadlock_dir, kVideo, video); !r)
      return fail(fmt::format("Failed restoring vanilla video.txt: {}", r.error().text));
  }
  // The player's own autoexec.cfg back; the pack's taken away when there was none.
  if (const fs::path autoexec = paths.backups_dir / "autoexec.cfg.orig"; path_exists(autoexec)) {
    if (auto r = stage_copy(staged, deadlock_dir, kAutoexec, autoexec); !r)
      return fail(fmt::format("Failed restoring autoexec.cfg: {}", r.error().text));
  } else if (holds_pack_file(record, deadlock_dir / kAutoexec, "cfg/autoexec.cfg")) {
    staged.add_removal(kAutoexec);
  }
  return ModeSteps{"Applied Default (Vanilla): restored stock gameinfo.gi & video.txt, cleared active addons.", {}, {}};
}

Result<ModeSteps> stats_steps(const fs::path& deadlock_dir, const ModManagerPaths& paths,
                              const std::optional<fs::path>& bridge, const std::map<std::string, std::string>& present,
                              StagedFiles& staged) {
  const fs::path orig = paths.backups_dir / "gameinfo.gi.orig";
  const fs::path game = game_config_dir(deadlock_dir);
  std::string base;
  if (path_exists(orig)) {
    auto text = read_text(orig);
    if (!text) return fail(fmt::format("Failed reading vanilla gameinfo.gi: {}", text.error()));
    base = std::move(*text);
  } else {
    auto text = read_text(game / "gameinfo.gi");
    if (!text) return fail(fmt::format("Failed reading current gameinfo.gi: {}", text.error()));
    base = strip_foreign_search_paths(*text);
  }
  auto with_addons = add_addons_search_path(base);
  if (!with_addons) return fail(fmt::format("Left gameinfo.gi unchanged: {}.", with_addons.error()));
  // A file that mounts the addons folder and is otherwise the wanted one is right as it is.
  auto current = read_text(game / "gameinfo.gi");
  bool right = current && *current == *with_addons;
  if (current && !right) {
    auto mounted = add_addons_search_path(*current);
    right = mounted && *mounted == *current && without_addons_lines(*current) == without_addons_lines(*with_addons);
  }
  if (!right) {
    if (auto r = stage_text(staged, deadlock_dir, kGameInfo, *with_addons); !r)
      return fail(fmt::format("Failed writing STATS gameinfo.gi: {}", r.error().text));
  }
  ModeSteps steps{"Applied STATS: graphics untouched & addons enabled (place bridge VPK to capture live stats).", {}, {}};
  if (bridge) {
    const std::string slot = "pak01_dir.vpk";
    auto digest = file_digest(*bridge);
    if (!digest) return fail(fmt::format("Failed mounting bridge VPK in pak01_dir.vpk: {}", digest.error()));
    if (auto it = present.find(slot); it == present.end() || it->second != digest->md5) {
      if (auto r = staged.add_copy(std::string(kAddonsPrefix) + slot, *bridge, kMaxCopiedFileBytes); !r)
        return fail(fmt::format("Failed mounting bridge VPK in pak01_dir.vpk: {}", r.error().text));
    }
    steps.addons.push_back(RecordedAddon{slot, std::string(kOwnerBridge), {}, digest->md5, digest->size});
    steps.message = "Applied STATS: graphics untouched, mounted live bridge VPK only (pak01_dir.vpk).";
  }
  return steps;
}

// "{error}. The game files were put back as they were." (or which could not be).
std::string put_back_text(std::string error, const std::vector<std::string>& left) {
  error += error.ends_with('.') ? " " : ". ";
  if (left.empty()) return error + "The game files were put back as they were.";
  return error + fmt::format("Could not put back {}.", fmt::join(left, "; "));
}

Result<ConfigApplyOutcome> run_apply(ConfigMode mode, const ConfigModeInput& config, const ModManagerPaths& paths,
                                     const ModsEdit& change, const platform::Environment& env) {
  const fs::path deadlock_dir(config.deadlock_dir);
  if (auto r = create_working_dirs(paths); !r) return fail(std::move(r.error()));
  AddonsRecord record = open_addons_record(paths, config, env);
  if (auto r = ensure_config_backups(deadlock_dir, paths, record, env); !r) return fail(std::move(r.error()));
  const fs::path addons = addons_dir_of(deadlock_dir);
  {
    std::error_code ec;
    fs::create_directories(addons, ec);
    if (!ec && !fs::is_directory(addons, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fail(fmt::format("Failed creating addons dir: {}", ec.message()));
  }
  const std::optional<fs::path> bridge = locate_bridge_vpk(paths.bridge_dir, addons);
  std::error_code bridge_ec;
  const bool bridge_kept = bridge && fs::is_regular_file(fs::status(*bridge, bridge_ec));
  const std::vector<ManagedMod> mods_before = load_stashed_mods(paths).mods;
  std::vector<ManagedMod> mods = mods_before;
  if (change.edit) change.edit(mods);
  std::vector<JournalCopy> copies;
  if (change.copy) copies.push_back(*change.copy);

  // A pack that does not unpack whole fails here, before anything else is touched.
  std::optional<TrimcorePack> pack;
  if (mode == ConfigMode::Competitive) {
    auto prepared = prepare_competitive_pack(deadlock_dir, paths, config.trimcore_zip_path, env);
    if (!prepared) return fail(std::move(prepared.error()));
    pack = std::move(*prepared);
  }
  StagedFiles own_files(deadlock_dir);
  StagedFiles& staged = pack ? pack->files : own_files;

  // Every addon the record does not know as the program's own is the player's: listed (by its
  // bytes) before it may leave the folder.
  const std::vector<Present> present = list_addons(addons);
  std::map<std::string, std::string> present_md5;
  std::vector<std::pair<fs::path, std::string>> adopted;  // addon -> its stash copy
  for (const Present& p : present) {
    if (!p.digest) continue;
    present_md5[p.name] = p.digest->md5;
    const RecordedAddon* rec = record.addon(p.name);
    bool ours = rec && rec->md5 == p.digest->md5;
    // A mod's addon leaves only while its stash copy holds the same bytes.
    if (ours && rec->owner == kOwnerMod) ours = stash_md5(record, paths, rec->label) == p.digest->md5;
    if (!ours && bridge_kept && vpk_has_bridge_script(p.path)) ours = true;
    if (ours || mod_with_bytes(mods, record, paths, p.digest->md5)) continue;
    const std::string file = unused_name("custom_", p.name, mods);
    mods.push_back(ManagedMod{file, file, p.name, true, false, false, p.digest->size});
    copies.push_back(JournalCopy{file, p.path.string(), p.digest->md5});
    adopted.emplace_back(p.path, file);
  }

  // Once a journal is written, a failure puts back what it names; before, only the copies go.
  bool moved = false, list_saved = false;
  const auto abort = [&](std::string error) -> std::string {
    if (record.pending) {
      std::vector<std::string> left = roll_back_apply(paths, record);
      return moved ? put_back_text(std::move(error), left) : error;
    }
    if (list_saved) (void)save_mods_manifest(paths.mods_manifest_path, mods_before);
    std::error_code ec;
    for (const JournalCopy& c : copies) fs::remove(paths.stashed_vpks_dir / c.file, ec);
    return error;
  };
  const auto journal = [&](const std::vector<StagedMove>& moves) {
    record.pending = PendingApply{std::string(config_mode_name(mode)), deadlock_dir.string(), staged.staging().string(),
                                  staged.removals(), moves, mods_before, copies};
    auto saved = save_addons_record(paths, record);
    if (!saved) record.pending.reset();
    return saved;
  };
  // The copies are journalled before they are made, so that a killed run's copies go too.
  if (!copies.empty()) {
    if (auto r = journal({}); !r) return fail(abort(std::move(r.error())));
  }
  for (const auto& [addon, file] : adopted) {
    if (auto r = copy_to_data(addon, paths.stashed_vpks_dir / file); !r)
      return fail(abort(fmt::format("Failed stashing custom mod {}: {}", utf8_lossy(addon.filename().native()), r.error())));
  }

  Result<ModeSteps> steps = [&]() -> Result<ModeSteps> {
    switch (mode) {
      case ConfigMode::Stats:
        return stats_steps(deadlock_dir, paths, bridge, present_md5, staged);
      case ConfigMode::Competitive: {
        auto plan = plan_competitive_mode(deadlock_dir, paths, bridge, mods, *pack, config.trimcore_full_zip_path,
                                          record, present_md5, env);
        if (!plan) return fail(std::move(plan.error()));
        return ModeSteps{std::move(plan->message), std::move(plan->addons), std::move(plan->pack_files)};
      }
      case ConfigMode::Default:
        break;
    }
    return default_steps(deadlock_dir, paths, record, staged);
  }();
  if (!steps) return fail(abort(std::move(steps.error())));
  // Every addon the mode does not mount at its name leaves; one that does not read stays, and
  // nothing may land on it.
  for (const Present& p : present) {
    const bool mounted = std::any_of(steps->addons.begin(), steps->addons.end(),
                                     [&](const RecordedAddon& a) { return a.file == p.name; });
    if (!p.digest) {
      if (mounted) return fail(abort(fmt::format("Failed stashing custom mod {}: {}", p.name, p.error)));
      continue;
    }
    if (!mounted) staged.add_removal(std::string(kAddonsPrefix) + p.name);
  }

  AddonsRecord applied = record;
  applied.mode = std::string(config_mode_name(mode));
  applied.addons = steps->addons;
  if (steps->pack_files) applied.pack_files = *steps->pack_files;
  applied.pending.reset();

  const std::vector<StagedMove> moves = staged.planned_moves();
  if (!moves.empty() || !staged.removals().empty()) {
    if (auto open = staged.open(); !open) return fail(abort(stage_error_text(open.error(), deadlock_dir)));
    if (auto r = journal(moves); !r) return fail(abort(std::move(r.error())));
    moved = true;
    auto placed =
        staged.place([&](const fs::path& target) { return keep_first_game_file_version(paths, deadlock_dir, target); });
    if (!placed) return fail(abort(stage_error_text(placed.error(), deadlock_dir)));
  }
  if (mods != mods_before) {
    if (auto r = save_mods_manifest(paths.mods_manifest_path, mods); !r) return fail(abort(std::move(r.error())));
    list_saved = true;
  }
  if (auto r = save_pack_slots(paths.pack_slots_path, pack_slots_of(applied)); !r) return fail(abort(std::move(r.error())));
  if (auto r = save_addons_record(paths, applied); !r) return fail(abort(std::move(r.error())));

  auto listed = scan_addon_vpks(deadlock_dir, applied, mods);
  if (!listed) return fail(std::move(listed.error()));
  return ConfigApplyOutcome{std::move(*listed), std::move(steps->message)};
}

}  // namespace

Status ensure_config_backups(const fs::path& deadlock_dir, const ModManagerPaths& paths, const AddonsRecord& record,
                             const platform::Environment& env) {
  const fs::path game = game_config_dir(deadlock_dir);
  const fs::path orig = paths.backups_dir / "gameinfo.gi.orig";
  if (!path_exists(orig)) {
    if (path_exists(game / "gameinfo.gi.bak")) {
      if (auto r = copy_to_data(game / "gameinfo.gi.bak", orig); !r)
        return fail(fmt::format("Failed backing up vanilla gameinfo.gi.bak: {}", r.error()));
    } else if (path_exists(game / "gameinfo.gi")) {
      auto text = read_text(game / "gameinfo.gi");
      if (!text) return fail(fmt::format("Failed reading gameinfo.gi: {}", text.error()));
      if (auto r = write_file_atomic(orig, strip_foreign_search_paths(*text)); !r)
        return fail(fmt::format("Failed writing vanilla gameinfo backup: {}", r.error()));
    }
  }
  for (const char* name : {"video.txt", "autoexec.cfg"}) {
    const fs::path file = game / "cfg" / name;
    const fs::path backup = paths.backups_dir / (std::string(name) + ".orig");
    if (!path_exists(file) || path_exists(backup)) continue;
    // The pack's own file is no backup of the player's.
    if (holds_pack_file(record, file, std::string("cfg/") + name)) continue;
    if (auto r = copy_to_data(file, backup); !r) return fail(fmt::format("Failed backing up {}: {}", name, r.error()));
  }
  if (!path_exists(paths.packs_dir / kPackZipName)) {
    // A convenience copy: a pack that is still missing is reported where it is needed.
    if (auto downloads = platform::downloads_dir(env); downloads && path_exists(*downloads / kPackZipName))
      (void)copy_to_data(*downloads / kPackZipName, paths.packs_dir / kPackZipName);
  }
  (void)adopt_bridge_vpk(addons_dir_of(deadlock_dir), paths.bridge_dir);
  return {};
}

Result<ConfigApplyOutcome> apply_config_mode(ConfigMode mode, const fs::path& deadlock_dir,
                                             const ModManagerPaths& paths,
                                             const std::optional<std::string>& trimcore_zip_path,
                                             const std::optional<std::string>& trimcore_full_zip_path,
                                             const platform::Environment& env) {
  return run_apply(mode, ConfigModeInput{deadlock_dir.string(), trimcore_zip_path, trimcore_full_zip_path, mode},
                   paths, {}, env);
}

Result<ConfigApplyOutcome> apply_config_mode(const ConfigModeInput& config, const ModManagerPaths& paths,
                                             const platform::Environment& env) {
  return run_apply(config.mode, config, paths, {}, env);
}

ConfigMode active_config_mode(const ModManagerPaths& paths, const ConfigModeInput& config,
                              const platform::Environment& env) {
  return open_addons_record(paths, config, env).applied_mode().value_or(config.mode);
}

Result<std::vector<ManagedMod>> update_mod_enabled(const ModManagerPaths& paths, std::string_view mod_id,
                                                   bool enabled, const ConfigModeInput& config,
                                                   const platform::Environment& env) {
  const AddonsRecord record = open_addons_record(paths, config, env);
  const auto edit = [&](std::vector<ManagedMod>& mods) {
    for (auto& m : mods)
      if (m.id == mod_id) m.enabled = enabled;
  };
  if (record.applied_mode().value_or(config.mode) == ConfigMode::Competitive) {
    auto applied = run_apply(ConfigMode::Competitive, config, paths, ModsEdit{edit, std::nullopt}, env);
    if (!applied) return fail(std::move(applied.error()));
    return std::move(applied->mods);
  }
  ModsManifest manifest = load_stashed_mods(paths);
  edit(manifest.mods);
  if (auto r = save_mods_manifest(paths.mods_manifest_path, manifest.mods); !r) return fail(std::move(r.error()));
  return scan_addon_vpks(fs::path(config.deadlock_dir), record, manifest.mods);
}

Result<std::vector<ManagedMod>> import_vpk(const ModManagerPaths& paths, const fs::path& source,
                                           const ConfigModeInput& config, const platform::Environment& env) {
  if (auto r = create_working_dirs(paths); !r) return fail(std::move(r.error()));
  const std::string name = source.filename().native();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return fail("Invalid VPK filename");
  AddonsRecord record = open_addons_record(paths, config, env);
  const ConfigMode mode = record.applied_mode().value_or(config.mode);
  if (vpk_has_bridge_script(source)) {
    if (auto r = copy_to_data(source, paths.bridge_dir / kImportedBridgeName); !r)
      return fail(fmt::format("Failed importing bridge VPK: {}", r.error()));
    auto applied = run_apply(mode, config, paths, {}, env);
    if (!applied) return fail(std::move(applied.error()));
    return std::move(applied->mods);
  }
  auto digest = file_digest(source);
  if (!digest) return fail(fmt::format("Failed copying VPK: {}", digest.error()));
  ModsManifest manifest = load_stashed_mods(paths);
  // A mod listed with these bytes already is not imported twice; another under this name
  // keeps its bytes, the import taking the next free name.
  std::optional<ManagedMod> added;
  std::optional<JournalCopy> copy;
  if (!mod_with_bytes(manifest.mods, record, paths, digest->md5)) {
    // "user_" keeps an import apart from a stashed addon of the same name ("custom_").
    const std::string stored = unused_name("user_", name, manifest.mods);
    if (auto r = copy_to_data(source, paths.stashed_vpks_dir / stored); !r)
      return fail(fmt::format("Failed copying VPK: {}", r.error()));
    added = ManagedMod{stored, stored, name, true, false, false, digest->size};
    copy = JournalCopy{stored, source.string(), digest->md5};
  }
  if (mode == ConfigMode::Competitive) {
    const auto edit = [&](std::vector<ManagedMod>& mods) {
      if (added) mods.push_back(*added);
    };
    auto applied = run_apply(ConfigMode::Competitive, config, paths, ModsEdit{edit, copy}, env);
    if (!applied) return fail(std::move(applied.error()));
    return std::move(applied->mods);
  }
  if (added) {
    manifest.mods.push_back(*added);
    if (auto r = save_mods_manifest(paths.mods_manifest_path, manifest.mods); !r) return fail(std::move(r.error()));
  }
  return scan_addon_vpks(fs::path(config.deadlock_dir), record, manifest.mods);
}

}  // namespace vv
