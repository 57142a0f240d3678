#include "src/config_manager/mods_heal.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/text.h"
#include "src/vpk_builder/bridge_vpk.h"
#include "src/vpk_builder/checksums.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPackLabel = "Trimcore";
constexpr std::string_view kHitSoundsLabel = "Trimcore Vessly Hit Sounds";

// The addon archives of a pack ("game/citadel/addons/*.vpk", separators either way).
void pack_addon_digests(const fs::path& pack, std::vector<ProgramAddon>& out) {
  std::error_code ec;
  if (!fs::is_regular_file(pack, ec)) return;
  auto zip = ZipReader::open(pack);
  if (!zip) return;
  for (uint64_t i = 0; i < zip->entry_count(); ++i) {
    auto entry = zip->entry(i);
    if (!entry || entry->is_link) continue;
    std::string name = entry->name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!name.starts_with("game/citadel/addons/") || !name.ends_with(".vpk")) continue;
    Md5Context ctx;
    uint64_t total = 0;
    bool over = false;
    auto read = zip->stream(i, entry->declared_size, total, kZipMaxTotalBytes, [&](std::string_view chunk) {
      md5_update(ctx, chunk);
      return Status{};
    }, over);
    if (read && !over) out.push_back(ProgramAddon{md5_hex(md5_finalize(ctx)), std::string(kOwnerPack), std::string(kPackLabel)});
  }
}

const ProgramAddon* program_addon(const std::vector<ProgramAddon>& program, const std::string& md5) {
  auto it = std::find_if(program.begin(), program.end(), [&](const ProgramAddon& p) { return p.md5 == md5; });
  return it == program.end() ? nullptr : &*it;
}

std::string_view without_stash_prefix(std::string_view name) {
  for (std::string_view prefix : {"stashed_", "custom_", "user_"})
    if (name.starts_with(prefix) && name.size() > prefix.size()) return name.substr(prefix.size());
  return name;
}

// The MD5 of each listed mod's stash copy (empty: it does not read).
std::vector<std::string> listed_md5(AddonsRecord& record, const ModManagerPaths& paths,
                                    const std::vector<ManagedMod>& mods) {
  std::vector<std::string> out;
  for (const ManagedMod& m : mods) out.push_back(stash_md5(record, paths, m.filename).value_or(""));
  return out;
}

std::optional<size_t> index_of(const std::vector<std::string>& md5s, const std::string& md5) {
  if (md5.empty()) return std::nullopt;
  auto it = std::find(md5s.begin(), md5s.end(), md5);
  if (it == md5s.end()) return std::nullopt;
  return static_cast<size_t>(it - md5s.begin());
}

// Heals `mods` (see the header); the stash copies to delete once the list is saved.
std::vector<fs::path> heal_mods(const ModManagerPaths& paths, const std::vector<ProgramAddon>& program,
                                std::vector<ManagedMod>& mods, AddonsRecord& record) {
  std::vector<fs::path> drop;
  std::vector<ManagedMod> kept;
  std::vector<std::string> kept_md5;  // empty: the copy does not read
  for (ManagedMod& m : mods) {
    const std::optional<std::string> md5 = stash_md5(record, paths, m.filename);
    if (md5 && program_addon(program, *md5)) {
      drop.push_back(paths.stashed_vpks_dir / m.filename);
      continue;
    }
    if (auto same = md5 ? index_of(kept_md5, *md5) : std::nullopt) {
      kept[*same].enabled = kept[*same].enabled || m.enabled;
      if (kept[*same].filename != m.filename) drop.push_back(paths.stashed_vpks_dir / m.filename);
      continue;
    }
    kept.push_back(std::move(m));
    kept_md5.push_back(md5.value_or(""));
  }

  std::vector<std::string> unlisted;
  std::error_code ec;
  for (fs::directory_iterator it(paths.stashed_vpks_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    std::error_code e;
    if (name.starts_with('.') || !is_valid_utf8(name) || !it->is_regular_file(e) || it->is_symlink(e)) continue;
    const bool in_list = std::any_of(kept.begin(), kept.end(), [&](const ManagedMod& m) { return m.filename == name; });
    const bool dropped = std::find(drop.begin(), drop.end(), it->path()) != drop.end();
    if (!in_list && !dropped) unlisted.push_back(name);
  }
  std::sort(unlisted.begin(), unlisted.end());
  for (const std::string& name : unlisted) {
    const std::optional<std::string> md5 = stash_md5(record, paths, name);
    if (!md5 || program_addon(program, *md5) || vpk_has_bridge_script(paths.stashed_vpks_dir / name)) continue;
    if (index_of(kept_md5, *md5)) {
      drop.push_back(paths.stashed_vpks_dir / name);
      continue;
    }
    std::error_code e;
    const uint64_t size = fs::file_size(paths.stashed_vpks_dir / name, e);
    kept.push_back(ManagedMod{name, name, std::string(without_stash_prefix(name)), true, false, false, e ? 0 : size});
    kept_md5.push_back(*md5);
  }
  mods = std::move(kept);
  return drop;
}

// Fills `record.addons` from the addons folder under `deadlock_dir` (see the header).
void record_game_addons(const ModManagerPaths& paths, const fs::path& deadlock_dir,
                        const std::vector<ProgramAddon>& program, const std::vector<ManagedMod>& mods,
                        AddonsRecord& record) {
  record.root = deadlock_dir.lexically_normal().generic_string();
  record.addons.clear();
  const std::vector<std::string> mods_md5 = listed_md5(record, paths, mods);
  const PackSlotMap old_slots = load_pack_slots(paths.pack_slots_path);
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(addons_dir_of(deadlock_dir), ec), end; !ec && it != end; it.increment(ec))
    files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string name = file.filename().native();
    if (!is_valid_utf8(name) || !is_pak_dir_vpk_name(name)) continue;
    auto digest = file_digest(file);
    if (!digest) continue;
    RecordedAddon a{name, {}, {}, digest->md5, digest->size};
    if (vpk_has_bridge_script(file)) {
      a.owner = kOwnerBridge;
    } else if (const ProgramAddon* p = program_addon(program, digest->md5)) {
      a.owner = p->owner;
      a.label = p->label;
    } else if (auto same = index_of(mods_md5, digest->md5)) {
      a.owner = kOwnerMod;
      a.label = mods[*same].filename;
    } else if (auto label = old_slots.find(name); label != old_slots.end()) {
      a.owner = label->second == kHitSoundsLabel ? kOwnerHitSounds : kOwnerPack;
      a.label = label->second;
    } else {
      continue;  // the player's own
    }
    record.addons.push_back(std::move(a));
  }
}

}  // namespace

std::vector<ProgramAddon> program_addons(const ModManagerPaths& paths, const ConfigModeInput& config,
                                         const platform::Environment& env) {
  std::vector<ProgramAddon> out;
  if (auto pack = resolve_pack_zip_path(paths.packs_dir, config.trimcore_zip_path, kPackZipName, kPackZipCandidates, env))
    pack_addon_digests(*pack, out);
  if (auto full = resolve_pack_zip_path(paths.packs_dir, config.trimcore_full_zip_path, kFullPackZipName,
                                        kFullPackCandidates, env)) {
    Md5Context ctx;
    if (install_trimcore_pack(*full, [&](std::string_view chunk) {
          md5_update(ctx, chunk);
          return Status{};
        }))
      out.push_back(ProgramAddon{md5_hex(md5_finalize(ctx)), std::string(kOwnerHitSounds), std::string(kHitSoundsLabel)});
  }
  for (std::string_view name : {kImportedBridgeName, kAdoptedBridgeName})
    if (auto digest = file_digest(paths.bridge_dir / name)) out.push_back(ProgramAddon{digest->md5, std::string(kOwnerBridge), {}});
  return out;
}

AddonsRecord open_addons_record(const ModManagerPaths& paths, const ConfigModeInput& config,
                                const platform::Environment& env) {
  (void)recover_interrupted_apply(paths);
  const fs::path deadlock_dir(config.deadlock_dir);
  std::optional<AddonsRecord> loaded = load_addons_record(paths);
  if (loaded) {
    // A record of another folder (or of none yet) says nothing of this one's addons.
    if (deadlock_dir.empty() || loaded->root == deadlock_dir.lexically_normal().generic_string()) return std::move(*loaded);
    AddonsRecord record = std::move(*loaded);
    record.mode.reset();
    record.pack_files.clear();
    record_game_addons(paths, deadlock_dir, program_addons(paths, config, env), load_stashed_mods(paths).mods, record);
    (void)save_addons_record(paths, record);
    return record;
  }
  AddonsRecord record;
  // Without the game folder its addons cannot be told apart yet: healed once it is known.
  if (deadlock_dir.empty()) return record;
  const std::vector<ProgramAddon> program = program_addons(paths, config, env);
  std::vector<ManagedMod> mods = load_stashed_mods(paths).mods;
  const std::vector<fs::path> drop = heal_mods(paths, program, mods, record);
  record_game_addons(paths, deadlock_dir, program, mods, record);
  // Healed again at the next run when the list cannot be saved.
  if (!save_mods_manifest(paths.mods_manifest_path, mods)) return record;
  std::error_code ec;
  for (const fs::path& f : drop) fs::remove(f, ec);
  (void)save_addons_record(paths, record);
  return record;
}

}  // namespace vv
