#include "src/config_manager/mods_heal.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/install_backups.h"
#include "src/config_manager/mod_identity.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/settings.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/vpk_builder/bridge_vpk.h"
#include "src/vpk_builder/checksums.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPackLabel = "Trimcore";
constexpr std::string_view kHitSoundsLabel = "Trimcore Vessly Hit Sounds";
// The most mods a notice names; the others are counted.
constexpr size_t kNamedInNotice = 12;

uint64_t seconds_since_epoch() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
}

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
    if (auto md5 = zip_entry_md5(*zip, i, entry->declared_size, kZipMaxTotalBytes))
      out.push_back(ProgramAddon{std::move(*md5), std::string(kOwnerPack), std::string(kPackLabel)});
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

std::optional<size_t> index_of(const std::vector<std::string>& md5s, const std::string& md5) {
  if (md5.empty()) return std::nullopt;
  auto it = std::find(md5s.begin(), md5s.end(), md5);
  if (it == md5s.end()) return std::nullopt;
  return static_cast<size_t>(it - md5s.begin());
}

// The program's own addons, hashed from the packs only when first asked for.
class ProgramBytes {
 public:
  ProgramBytes(const ModManagerPaths& paths, const ConfigModeInput& config, const std::vector<PlacedAddon>& placed,
               const platform::Environment& env)
      : paths_(paths), config_(config), placed_(placed), env_(env) {}
  const std::vector<ProgramAddon>& get() {
    if (!known_) known_ = program_addons(paths_, config_, placed_, env_);
    return *known_;
  }

 private:
  const ModManagerPaths& paths_;
  const ConfigModeInput& config_;
  const std::vector<PlacedAddon>& placed_;
  const platform::Environment& env_;
  std::optional<std::vector<ProgramAddon>> known_;
};

// The MD5 of an addon of the game folder: the folder's record's while the file shows the stamp
// recorded with it, else read. Empty when it does not read.
std::string addon_md5(const GameFolderRecord* folder, const fs::path& file) {
  if (folder) {
    if (const RecordedAddon* a = folder->addon(file.filename().native());
        a && a->stamp.known() && disk_stamp(file) == a->stamp)
      return a->md5;
  }
  auto digest = file_digest(file, true);
  return digest ? digest->md5 : std::string();
}

// The addon archives of the addons folder, sorted by name.
std::vector<fs::path> addon_files(const fs::path& deadlock_dir) {
  std::vector<fs::path> files;
  if (deadlock_dir.empty()) return files;
  std::error_code ec;
  for (fs::directory_iterator it(addons_dir_of(deadlock_dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (is_valid_utf8(name) && is_pak_dir_vpk_name(name)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The stash copies (regular files, or links to them, no temporaries), sorted by name, but the data parts of
// another copy there (named after it: "custom_pak05_000.vpk" beside "custom_pak05_dir.vpk").
std::vector<std::string> stash_files(const ModManagerPaths& paths) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(paths.stashed_vpks_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    std::error_code e;
    // A link there is one the program made for a mod the player keeps as a link.
    if (name.starts_with('.') || !is_valid_utf8(name) || !it->is_regular_file(e)) continue;
    names.push_back(name);
  }
  std::set<std::string> stems;
  for (const std::string& name : names)
    if (!part_name_stem(name)) stems.insert(addon_stem(name));
  std::erase_if(names, [&](const std::string& name) {
    const std::optional<std::string> stem = part_name_stem(name);
    return stem && stems.count(*stem) > 0;
  });
  std::sort(names.begin(), names.end());
  return names;
}

// A stash copy and its data parts beside it, to delete together.
void drop_copy(const ModManagerPaths& paths, const std::string& file, std::vector<fs::path>& drop) {
  const fs::path copy = paths.stashed_vpks_dir / file;
  for (const AddonPart& part : addon_parts(copy).parts)
    if (part.present) drop.push_back(paths.stashed_vpks_dir / part.name);
  drop.push_back(copy);
}

// The MD5 of each listed mod's stash copy (empty: it does not read).
std::vector<std::string> listed_md5(AddonsRecord& record, const ModManagerPaths& paths,
                                    const std::vector<ManagedMod>& mods) {
  std::vector<std::string> out;
  for (const ManagedMod& m : mods) out.push_back(stash_md5(record, paths, m.filename).value_or(""));
  return out;
}

// The list with the stash made whole against it:
// - entries whose copies hold the same bytes become one (switched on when any was), the other
//   copies going; entries of the program's bytes go with their copies (when `drop_program`);
// - every stash copy the list lacks, and no journal names, comes in once, switched as
//   `switched_on` says, unless a listed copy or the program holds its bytes (then it goes).
// The copies to delete once the list is saved.
struct Healed {
  std::vector<ManagedMod> mods;
  std::vector<fs::path> drop;
  std::vector<ManagedMod> added;  // the copies that came in
};
Healed heal_mods(const ModManagerPaths& paths, ProgramBytes& program, std::vector<ManagedMod> mods, AddonsRecord& record,
                 bool drop_program, const std::function<bool(const std::string& md5)>& switched_on) {
  Healed out;
  std::vector<std::string> kept_md5;  // empty: the copy does not read
  for (ManagedMod& m : mods) {
    const std::optional<std::string> md5 = stash_md5(record, paths, m.filename);
    if (drop_program && md5 && program_addon(program.get(), *md5)) {
      drop_copy(paths, m.filename, out.drop);
      continue;
    }
    if (auto same = md5 ? index_of(kept_md5, *md5) : std::nullopt) {
      out.mods[*same].enabled = out.mods[*same].enabled || m.enabled;
      if (out.mods[*same].filename != m.filename) drop_copy(paths, m.filename, out.drop);
      continue;
    }
    out.mods.push_back(std::move(m));
    kept_md5.push_back(md5.value_or(""));
  }

  std::set<std::string> journalled;
  if (record.pending)
    for (const JournalCopy& c : record.pending->copies) journalled.insert(c.file);
  for (const std::string& name : stash_files(paths)) {
    const fs::path copy = paths.stashed_vpks_dir / name;
    const bool listed = std::any_of(out.mods.begin(), out.mods.end(), [&](const ManagedMod& m) { return m.filename == name; });
    const bool dropped = std::find(out.drop.begin(), out.drop.end(), copy) != out.drop.end();
    if (listed || dropped || journalled.count(name)) continue;
    const std::optional<std::string> md5 = stash_md5(record, paths, name);
    if (!md5 || addon_has_bridge(copy)) continue;
    if (index_of(kept_md5, *md5) || program_addon(program.get(), *md5)) {
      drop_copy(paths, name, out.drop);
      continue;
    }
    std::error_code e;
    const uint64_t size = fs::file_size(copy, e);
    ManagedMod mod{name, name, std::string(without_stash_prefix(name)), switched_on(*md5), false, false,
                   (e ? 0 : size) + addon_parts(copy).present_bytes()};
    out.added.push_back(mod);
    out.mods.push_back(std::move(mod));
    kept_md5.push_back(*md5);
  }
  return out;
}

// The record of `deadlock_dir`, made from its addons folder (see the header).
void record_game_addons(const ModManagerPaths& paths, const fs::path& deadlock_dir, ProgramBytes& program,
                        const std::vector<ManagedMod>& mods, AddonsRecord& record) {
  const std::vector<std::string> mods_md5 = listed_md5(record, paths, mods);
  GameFolderRecord& folder = record.folder_for(deadlock_dir);
  folder.mode.reset();
  folder.addons.clear();
  folder.pack_files.clear();
  for (const fs::path& file : addon_files(deadlock_dir)) {
    // A link (a mod the player keeps in their library, placed as a link) is read through; it has no
    // stamp of its own, so its bytes are read again at each look.
    auto digest = file_digest(file, true);
    if (!digest) continue;
    RecordedAddon a{file.filename().native(), {}, {}, digest->md5, digest->size, disk_stamp(file).value_or(DiskStamp{}),
                    {}, addon_parts(file).names()};
    if (addon_has_bridge(file)) {
      a.owner = kOwnerBridge;
    } else if (const ProgramAddon* p = program_addon(program.get(), digest->md5)) {
      a.owner = p->owner;
      a.label = p->label;
    } else if (auto same = index_of(mods_md5, digest->md5)) {
      a.owner = kOwnerMod;
      a.label = mods[*same].filename;
    } else {
      // The player's own; bytes noted as a replaced version's too (a version kept by hand, the
      // last copy the player may have): no digest makes a file of a folder the program never
      // wrote the program's.
      continue;
    }
    folder.addons.push_back(std::move(a));
  }
  // The mode read back from what the folder holds: an addon of a pack's the program placed (as
  // the copy of a lost record names it) is Competitive's alone.
  const bool placed_pack = std::any_of(folder.addons.begin(), folder.addons.end(), [&](const RecordedAddon& a) {
    return (a.owner == kOwnerPack || a.owner == kOwnerHitSounds) &&
           std::any_of(record.placed.begin(), record.placed.end(), [&](const PlacedAddon& p) { return p.md5 == a.md5; });
  });
  if (placed_pack) folder.mode = std::string(config_mode_name(ConfigMode::Competitive));
  folder.read_back = true;
}

// "a.vpk on, b.vpk off" for at most kNamedInNotice mods, then "and {n} more".
std::string switches_text(const std::vector<ManagedMod>& mods) {
  std::vector<std::string> named;
  for (size_t i = 0; i < mods.size() && i < kNamedInNotice; ++i)
    named.push_back(fmt::format("{} {}", mods[i].display_name, mods[i].enabled ? "on" : "off"));
  std::string text = fmt::format("{}", fmt::join(named, ", "));
  if (mods.size() > kNamedInNotice) text += fmt::format(" and {} more", mods.size() - kNamedInNotice);
  return text;
}

// What the player did by hand to the mods the program placed in a game folder since it last
// looked: a mod's file deleted is the player's no to it (switched off, never put back); a mod's
// file replaced by other bytes is no longer that mod's: the record names it no mod's (remembering
// the name it had), so that the next apply reads it as the player's own, that mod's new version
// where it holds that mod (mode_plan.h), else a mod of its own beside it, the mod keeping its
// switch. Nothing is written.
struct HandEdits {
  std::set<std::string> deleted;  // stash files
  std::vector<std::string> told;
};
HandEdits take_hand_edits(const fs::path& deadlock_dir, AddonsRecord& record, const std::vector<ManagedMod>& listed) {
  HandEdits out;
  // As the player knows the mod.
  const auto name_of = [&](const std::string& label) {
    for (const ManagedMod& m : listed)
      if (m.filename == label) return m.display_name;
    return label;
  };
  GameFolderRecord* folder = deadlock_dir.empty() || record.pending ? nullptr : record.folder(deadlock_dir);
  std::error_code ec;
  if (!folder || !fs::is_directory(addons_dir_of(deadlock_dir), ec)) return out;
  std::vector<RecordedAddon> kept;
  for (RecordedAddon& a : folder->addons) {
    const fs::path file = addons_dir_of(deadlock_dir) / a.file;
    if (a.owner != kOwnerMod || a.label.empty()) {
      kept.push_back(std::move(a));
      continue;
    }
    std::error_code e;
    const fs::file_status st = fs::symlink_status(file, e);
    if (st.type() == fs::file_type::not_found) {
      out.deleted.insert(a.label);
      out.told.push_back(fmt::format("{} ({}) was deleted from the addons folder, so it is switched off.",
                                     name_of(a.label), a.file));
      continue;
    }
    const std::optional<DiskStamp> now = disk_stamp(file);
    if (now && a.stamp.known() && *now != a.stamp) {
      auto digest = file_digest(file);
      if (digest && digest->md5 != a.md5) {
        std::erase_if(folder->mod_names, [&](const ModName& n) { return n.file == a.file || n.mod == a.label; });
        folder->mod_names.push_back(ModName{a.file, a.label, true});
        out.told.push_back(fmt::format("{} ({}) was replaced in the addons folder: the next apply takes the file there "
                                       "as that mod's new version where the two share files, else as a mod of its own.",
                                       name_of(a.label), a.file));
        // Kept as no mod's, so that the data parts of the version it replaced leave with the next
        // apply; the file there, of other bytes, is read as the player's.
        a.label.clear();
      }
    }
    kept.push_back(std::move(a));
  }
  folder->addons = std::move(kept);
  return out;
}

// The player's video.txt and autoexec.cfg an earlier release kept in the data folder's backups
// (backups/{name}.orig, else the first version it replaced, backups/game/cfg/{name}; never one
// holding a pack's bytes as any record notes them), carried once into the kept files of every
// install its record holds that keeps none of its own: that release gave them back to each.
void carry_earlier_backups(const ModManagerPaths& paths, AddonsRecord& record, std::vector<CopyToKeep>& copies) {
  if (record.backups_carried) return;
  record.backups_carried = true;
  std::set<std::string> pack_md5;
  for (const GameFolderRecord& f : record.folders)
    for (const RecordedFile& file : f.pack_files) pack_md5.insert(file.md5);
  for (const PlacedFile& file : record.placed_files) pack_md5.insert(file.md5);
  for (GameFolderRecord& folder : record.folders) {
    for (const char* below : {"cfg/video.txt", "cfg/autoexec.cfg"}) {
      if (std::any_of(folder.player_files.begin(), folder.player_files.end(),
                      [&](const PlayerFile& p) { return p.path == below; }))
        continue;
      const std::string name = fs::path(below).filename().string();
      for (const fs::path& kept : {paths.backups_dir / (name + ".orig"), paths.backups_dir / "game" / below}) {
        auto digest = file_digest(kept);
        if (!digest || pack_md5.count(digest->md5)) continue;
        copies.push_back(CopyToKeep{kept, player_copy_path(paths, fs::path(folder.root), digest->md5)});
        folder.player_files.push_back(PlayerFile{below, digest->md5});
        break;
      }
    }
  }
}

// What the game folders the program knows show of the mods' switches where the list was lost
// with the record: those in Competitive (by their own record, else by an addon of a pack's the
// program placed there) and the bytes they mount; the folders named that are not there.
struct FoldersShow {
  std::vector<fs::path> competitive;
  std::set<std::string> mounted;
  std::vector<fs::path> gone;
};
FoldersShow folders_show(const AddonsRecord& record, const std::vector<fs::path>& roots) {
  FoldersShow out;
  std::set<std::string> seen;
  for (const fs::path& root : roots) {
    if (root.empty() || !seen.insert(folder_key(root)).second) continue;
    std::error_code ec;
    if (!fs::is_regular_file(root / "game/citadel/gameinfo.gi", ec)) {
      out.gone.push_back(root);
      continue;
    }
    const GameFolderRecord* folder = record.folder(root);
    std::set<std::string> md5s;
    for (const fs::path& file : addon_files(root))
      if (std::string m = addon_md5(folder, file); !m.empty()) md5s.insert(std::move(m));
    const bool competitive =
        folder && folder->mode ? folder->applied_mode() == ConfigMode::Competitive
                               : std::any_of(record.placed.begin(), record.placed.end(),
                                             [&](const PlacedAddon& p) { return md5s.count(p.md5) > 0; });
    if (!competitive) continue;
    out.competitive.push_back(root);
    out.mounted.insert(md5s.begin(), md5s.end());
  }
  return out;
}

// How a list rebuilt from the stash was switched, for the notice.
std::string switched_how(const FoldersShow& shown) {
  std::vector<std::string> names, gone;
  for (const fs::path& f : shown.competitive) names.push_back(utf8_lossy(f.native()));
  for (const fs::path& f : shown.gone) gone.push_back(utf8_lossy(f.native()));
  std::string how = names.empty()
                        ? std::string("no game folder in Competitive shows which were switched on, so each is on but a "
                                      "mod's earlier versions")
                        : fmt::format("each switched on where {} in Competitive mounts it, else off", fmt::join(names, " or "));
  if (!gone.empty()) how += fmt::format(" ({} {} not there)", fmt::join(gone, ", "), gone.size() == 1 ? "is" : "are");
  return how;
}

// Of the listed copies `candidate` takes, the one `mine` (the copy `file` holds) shares the most
// entries with, and what they share; none where it shares none with any.
struct Nearest {
  const ManagedMod* mod = nullptr;
  ModOverlap overlap = {};
};
Nearest nearest_sharing(const ModManagerPaths& paths, AddonsRecord& record, const std::vector<ManagedMod>& mods,
                        const ModIdentity& mine, const std::function<bool(const ManagedMod&)>& candidate) {
  Nearest out;
  double best = 0;
  for (const ManagedMod& o : mods) {
    if (!candidate(o)) continue;
    const std::optional<ModIdentity> theirs = stash_identity(record, paths, o.filename);
    if (!theirs || version_verdict(mine, *theirs) == VersionVerdict::OtherMod) continue;
    const double alike = likeness(mine, *theirs);
    if (out.mod && alike <= best) continue;
    out = Nearest{&o, overlap_of(mine, *theirs, o.filename)};
    best = alike;
  }
  return out;
}

// In a list rebuilt from the stash, a copy of a version the record noted as replaced is an earlier
// version of the listed copy not replaced that it shares the most entries with (mod_identity.h: a
// plain new version, or one the player chose as it), and never on beside another version of it.
void link_earlier_versions(const ModManagerPaths& paths, AddonsRecord& record, std::vector<ManagedMod>& mods) {
  const auto replaced = [&](const ManagedMod& m) {
    const std::optional<std::string> md5 = stash_md5(record, paths, m.filename);
    return md5 && std::find(record.superseded.begin(), record.superseded.end(), *md5) != record.superseded.end();
  };
  for (ManagedMod& earlier : mods) {
    if (!earlier.replaced_by.empty() || !replaced(earlier)) continue;
    const std::optional<ModIdentity> mine = stash_identity(record, paths, earlier.filename);
    if (!mine) continue;
    const Nearest newer = nearest_sharing(paths, record, mods, *mine, [&](const ManagedMod& o) {
      return &o != &earlier && !replaced(o);
    });
    if (newer.mod) earlier.replaced_by = newer.mod->filename;
  }
  // One version of a mod on: an earlier one only where it alone is (a folder shows the player chose
  // it), else the newest.
  for (ManagedMod& newer : mods) {
    if (!newer.replaced_by.empty()) continue;
    size_t on = newer.enabled ? 1 : 0;
    for (const ManagedMod& m : mods) on += m.replaced_by == newer.filename && m.enabled ? 1 : 0;
    if (on <= 1) continue;
    newer.enabled = true;
    for (ManagedMod& m : mods)
      if (m.replaced_by == newer.filename) m.enabled = false;
  }
}

// In a list rebuilt from the stash, a copy that waited for the player's choice (its MD5 among
// `held`) waits again, switched off, about the listed copy it overlaps nearest (the newest version
// of that mod); one that overlaps none is a mod of its own.
void wait_again(const ModManagerPaths& paths, AddonsRecord& record, std::vector<ManagedMod>& mods,
                const std::vector<std::string>& held) {
  const auto waited = [&](const ManagedMod& m) {
    const std::optional<std::string> md5 = stash_md5(record, paths, m.filename);
    return md5 && std::find(held.begin(), held.end(), *md5) != held.end();
  };
  for (ManagedMod& w : mods) {
    if (!waited(w)) continue;
    const std::optional<ModIdentity> mine = stash_identity(record, paths, w.filename);
    if (!mine) continue;
    Nearest nearest = nearest_sharing(paths, record, mods, *mine, [&](const ManagedMod& o) { return &o != &w && !waited(o); });
    if (!nearest.mod) continue;
    if (!nearest.mod->replaced_by.empty()) nearest.overlap.mod = nearest.mod->replaced_by;
    w.overlap = nearest.overlap;
    w.enabled = false;
    w.replaced_by.clear();
  }
}

}  // namespace

std::vector<ProgramAddon> program_addons(const ModManagerPaths& paths, const ConfigModeInput& config,
                                         const std::vector<PlacedAddon>& placed, const platform::Environment& env) {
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
  for (const PlacedAddon& a : placed) out.push_back(ProgramAddon{a.md5, a.owner, a.label});
  for (std::string_view name : {kImportedBridgeName, kAdoptedBridgeName})
    if (auto digest = file_digest(paths.bridge_dir / name)) out.push_back(ProgramAddon{digest->md5, std::string(kOwnerBridge), {}});
  return out;
}

std::string roll_back_notice(const RollBack& rolled) {
  if (rolled.done()) return {};
  std::vector<std::string> what = rolled.left;
  if (!rolled.error.empty()) what.push_back(rolled.error);
  return fmt::format(
      "A config change that was cut off could not be put back whole: {}. The game folder was left as it is; the "
      "change is put back at the next start.",
      fmt::join(what, "; "));
}

std::string pending_journal_notice(const AddonsRecord& record) {
  if (!record.pending) return {};
  return fmt::format(
      "A config change that was cut off in {} is not put back yet: the game folder was left as it is, and the change "
      "is put back at the next start. Nothing was changed.",
      utf8_lossy(record.pending->root));
}

Result<OpenedRecord> read_opened_record(const ModManagerPaths& paths, const ConfigModeInput& config,
                                        const platform::Environment& env) {
  OpenedRecord out;
  const auto tell = [&](const std::string& text) {
    if (!text.empty()) out.notice += (out.notice.empty() ? "" : " ") + text;
  };
  // A game folder that is not there (a drive not mounted) tells nothing of its addons.
  std::error_code there_ec;
  const bool folder_known = !config.deadlock_dir.empty() &&
                            fs::is_regular_file(fs::path(config.deadlock_dir) / "game/citadel/gameinfo.gi", there_ec);
  const fs::path deadlock_dir = folder_known ? fs::path(config.deadlock_dir) : fs::path();
  auto read = read_addons_record(paths);
  std::optional<AddonsRecord> loaded;
  if (read) {
    loaded = std::move(*read);
  } else if (!read.error().damaged) {
    return fail(unreadable_record_text(paths, read.error().text));
  } else {
    // Kept for a look; the folder is healed again from what it holds.
    out.settle.set_aside.push_back(FileToSetAside{
        paths.addons_record_path,
        [why = read.error().text, folder_known, dir = config.deadlock_dir](const std::string& where) {
          if (!folder_known && !dir.empty())
            return fmt::format("The addons record could not be read ({}). {}; the Deadlock folder {} is not there, so "
                               "its addons are recorded anew from their bytes once it is.",
                               why, where, utf8_lossy(dir));
          return fmt::format("The addons record could not be read ({}). {}; the addons of the game folder were "
                             "recorded anew from their bytes.",
                             why, where);
        },
        true});
  }
  const bool fresh = !loaded;
  AddonsRecord& record = out.record;
  if (loaded) record = std::move(*loaded);
  // The copies beside the record are read where it is lost, or where an earlier release wrote it.
  const bool copies = fresh || !record.copies_read;
  if (copies) read_placed_copy(paths, record);
  record.copies_read = true;
  if (record.pending) {
    out.mods = record.mods.value_or(std::vector<ManagedMod>{});
    tell(pending_journal_notice(record));
    return out;
  }
  ProgramBytes program(paths, config, record.placed, env);
  ModsManifestRead list;
  std::error_code list_ec;
  if (!record.mods) list = read_mods_manifest(paths.mods_manifest_path);
  const bool list_read =
      !record.mods && fs::exists(fs::symlink_status(paths.mods_manifest_path, list_ec)) && !list.damage;
  // The list is lost where the record holds none and its copy does not read (or is gone): it is
  // rebuilt from the stash, each mod switched as the game folders show it.
  const bool list_lost = !record.mods && !list_read;
  // Without the game folder its addons cannot be told apart yet: its record is made once it is
  // known. A list that reads is kept as it is meanwhile.
  if (fresh && !list_lost && !folder_known) {
    out.mods = list.manifest.mods;
    return out;
  }
  std::optional<FoldersShow> shown;
  if (list_lost) {
    std::vector<fs::path> roots{fs::path(config.deadlock_dir)};
    for (const GameFolderRecord& f : record.folders) roots.emplace_back(f.root);
    for (const std::string& r : copied_folder_roots(paths)) roots.emplace_back(r);
    shown = folders_show(record, roots);
  }
  const std::optional<AddonsRecord> on_disk = loaded;
  const std::vector<ManagedMod> list_before = record.mods ? *record.mods : list.manifest.mods;
  const HandEdits hand = take_hand_edits(deadlock_dir, record, list_before);
  for (const std::string& text : hand.told) tell(text);

  // On when the game folder holds its bytes, under any addon name.
  std::optional<std::set<std::string>> mounted;
  const auto in_game = [&](const std::string& md5) {
    if (!mounted) {
      mounted.emplace();
      for (const fs::path& file : addon_files(deadlock_dir))
        if (std::string m = addon_md5(record.folder(deadlock_dir), file); !m.empty()) mounted->insert(m);
    }
    return mounted->count(md5) > 0;
  };

  // The record's list is the list; the copy beside it is read only where the record has none (a
  // record lost, or one of an earlier release). A copy that does not read is set aside and told.
  // A stash copy the list lacks comes in on when the game folder holds its bytes, or, on a first
  // run from a list that reads (an earlier release's, which listed the player's first mods in none),
  // always. A list lost with the record: on where a game folder in Competitive mounts it; where none
  // shows a switch, on but for the versions the record notes as replaced (the player's mods come in
  // on).
  const auto on = [&](const std::string& md5) {
    if (shown && shown->competitive.empty())
      return std::find(record.superseded.begin(), record.superseded.end(), md5) == record.superseded.end();
    if (shown) return shown->mounted.count(md5) > 0;
    return (fresh && list_read) || in_game(md5);
  };
  std::vector<ManagedMod> base = record.mods ? *record.mods : list.damage ? std::vector<ManagedMod>{} : list.manifest.mods;
  Healed healed = heal_mods(paths, program, std::move(base), record, fresh, on);
  out.mods = healed.mods;
  if (list_lost) {
    link_earlier_versions(paths, record, out.mods);
    wait_again(paths, record, out.mods, copied_held_md5s(paths));
  }
  if (shown && shown->competitive.empty()) {
    // No folder showed the switches: one that is not there may, once it is back.
    for (const fs::path& gone : shown->gone) record.switches_unread.push_back(folder_key(gone));
  } else if (!shown && !record.switches_unread.empty()) {
    const std::vector<fs::path> roots(record.switches_unread.begin(), record.switches_unread.end());
    const FoldersShow back = folders_show(record, roots);
    if (!back.competitive.empty()) {
      for (ManagedMod& m : out.mods) {
        if (m.is_trimcore || m.is_bridge || m.overlap) continue;
        const std::optional<std::string> md5 = stash_md5(record, paths, m.filename);
        m.enabled = md5 && back.mounted.count(*md5) > 0;
      }
      tell(fmt::format("The mods were switched as {}, which is back, mounts them: {}.",
                       utf8_lossy(back.competitive.front().native()), switches_text(out.mods)));
    }
    if (!back.competitive.empty() || back.gone.empty()) record.switches_unread.clear();
  }
  for (ManagedMod& m : out.mods)
    if (hand.deleted.count(m.filename)) m.enabled = false;

  const bool made_now = !deadlock_dir.empty() && (fresh || !record.folder(deadlock_dir));
  if (made_now) record_game_addons(paths, deadlock_dir, program, out.mods, record);
  // The player's files the install's player_files.json names (a copy of what a lost record named,
  // or an earlier release's only list of them), then those it kept in the data folder's backups.
  if (GameFolderRecord* folder = deadlock_dir.empty() ? nullptr : record.folder(deadlock_dir);
      (copies || made_now) && folder && folder->player_files.empty())
    folder->player_files = read_player_files_list(paths, deadlock_dir);
  // A record made now: no earlier release's to carry (a lost record reads them where needed).
  if (fresh) record.backups_carried = true;
  carry_earlier_backups(paths, record, out.settle.copies);

  const std::string kept =
      out.mods.empty() ? std::string("no stashed mod was found") : "kept: " + switches_text(out.mods);
  if (list.damage) {
    out.settle.set_aside.push_back(FileToSetAside{
        paths.mods_manifest_path,
        [damage = *list.damage, kept, n = out.mods.size(), how = switched_how(*shown)](const std::string& where) {
          return fmt::format("The mods list (mods_manifest.json) could not be read: {}. {}, and the list was rebuilt "
                             "from the {} stashed mod{}, {}; {}.",
                             damage, where, n, n == 1 ? "" : "s", how, kept);
        },
        false});
  } else if (fresh && list_lost && !out.mods.empty()) {
    tell(fmt::format("The mods list was rebuilt from the {} stashed mod{}, {}; {}.", out.mods.size(),
                     out.mods.size() == 1 ? "" : "s", switched_how(*shown), kept));
  }

  record.mods = out.mods;
  out.settle.save = fresh || list.damage || out.mods != list_before || !on_disk || record != *on_disk;
  // Their bytes are listed (or the pack's) in the list as saved.
  out.settle.drop = std::move(healed.drop);
  return out;
}

Status settle_opened_record(const ModManagerPaths& paths, OpenedRecord& opened, bool until_save) {
  RecordSettlement& settle = opened.settle;
  const auto tell = [&](const std::string& text) {
    if (!text.empty()) opened.notice += (opened.notice.empty() ? "" : " ") + text;
  };
  for (const FileToSetAside& f : settle.set_aside) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(f.path, ec))) continue;
    auto kept = keep_file_aside(f.path, seconds_since_epoch());
    if (!kept && f.required) return fail(fmt::format("Failed setting aside the unreadable addons record: {}", kept.error()));
    tell(f.told(kept ? fmt::format("It was set aside as {}", utf8_lossy(kept->filename().native()))
                     : fmt::format("It could not be set aside ({})", kept.error())));
  }
  settle.set_aside.clear();
  for (const CopyToKeep& c : settle.copies) {
    std::error_code ec;
    fs::create_directories(c.to.parent_path(), ec);
    if (auto kept = file_digest(c.to); !kept) (void)copy_file_atomic(c.from, c.to, kMaxCopiedFileBytes);
  }
  settle.copies.clear();
  if (until_save) return {};
  if (settle.save) {
    if (auto saved = save_addons_record(paths, opened.record); !saved) return saved;
    settle.save = false;
  }
  std::error_code ec;
  for (const fs::path& f : settle.drop) fs::remove(f, ec);
  settle.drop.clear();
  return {};
}

Result<OpenedRecord> open_addons_record(const ModManagerPaths& paths, const ConfigModeInput& config,
                                        const platform::Environment& env) {
  auto opened = read_opened_record(paths, config, env);
  if (!opened) return opened;
  // Made whole again at the next open when it cannot be written; a record that does not read
  // stays where it is when it cannot be set aside.
  if (auto settled = settle_opened_record(paths, *opened); !settled && !opened->settle.set_aside.empty())
    return fail(std::move(settled.error()));
  return opened;
}

}  // namespace vv
