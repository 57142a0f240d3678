#include "src/config_manager/folder_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/gameinfo_paths.h"
#include "src/config_manager/install_backups.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/staged_files.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCitadel = "game/citadel/";
constexpr std::string_view kAddonsPrefix = "game/citadel/addons/";  // as packs write it
constexpr std::string_view kPackGameinfo = "game/citadel/gameinfo.gi";

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

TargetNow target_now(const fs::path& file) {
  TargetNow out;
  std::error_code ec;
  out.exists = fs::exists(fs::symlink_status(file, ec));
  out.stamp = disk_stamp(file, true);  // a link's bytes are those it leads to (written through it)
  if (out.stamp) {
    if (auto d = file_digest(file, true)) out.digest = std::move(*d);
  }
  return out;
}

// What the folder's record knows of the bytes of a pack target placed from `source`, while the
// target stands as that apply left it.
const RecordedFile* known_pack_target(const GameFolderRecord* folder, const fs::path& deadlock_dir,
                                      const std::string& path, const std::string& source,
                                      std::optional<RecordedFile>& scratch) {
  if (!folder || source.empty()) return nullptr;
  const std::string last = path.substr(path.rfind('/') + 1);
  const RecordedFile* rec = nullptr;
  if (path == addons_prefix_of(deadlock_dir) + last) {
    if (const RecordedAddon* a = folder->addon(last); a && a->owner == kOwnerPack) {
      scratch = RecordedFile{path, a->md5, a->size, a->stamp, a->source};
      rec = &*scratch;
    }
  } else {
    rec = folder->pack_file(std::string_view(path).substr(kCitadel.size()));
  }
  if (!rec || rec->source != source || !rec->stamp.known() || disk_stamp(deadlock_dir / path) != rec->stamp)
    return nullptr;
  return rec;
}

// Whether two archives list the same entries (names, CRCs, sizes) at the same size.
bool same_archive(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  if (fs::file_size(a, ea) != fs::file_size(b, eb) || ea || eb) return false;
  auto za = ZipReader::open(a);
  auto zb = ZipReader::open(b);
  if (!za || !zb || za->entry_count() != zb->entry_count()) return false;
  for (uint64_t i = 0; i < za->entry_count(); ++i) {
    auto x = za->entry(i);
    auto y = zb->entry(i);
    if (!x || !y || !x->crc || x->name != y->name || x->crc != y->crc || x->declared_size != y->declared_size)
      return false;
  }
  return true;
}

// The MD5 of an entry's unpacked bytes, counted against the pack's total.
Result<std::string> entry_md5(const ZipReader& zip, const PackFile& f, uint64_t& total, bool& over) {
  Md5Context ctx;
  auto read = zip.stream(f.index, f.size, total, kZipMaxTotalBytes, [&](std::string_view chunk) {
    md5_update(ctx, chunk);
    return Status{};
  }, over);
  if (!read) return fail(std::move(read.error()));
  return md5_hex(md5_finalize(ctx));
}

// The player's own file for `below` where the pack's stands: the one the folder's record names
// (none when it names none); without that (a record lost), the install's first replaced
// version, else the data folder's backups of an earlier release; never a file holding the pack's
// bytes. A file of the player's kept anywhere there is given back rather than the pack's deleted.
std::optional<SourceFile> players_cfg_file(const FolderView& view, const ModManagerPaths& paths,
                                           const GameFolderRecord* folder, std::string_view below) {
  const KeptPlayerFile kept = kept_player_file(paths, view.deadlock_dir, folder, below);
  const auto with_digest = [](const fs::path& p) -> std::optional<SourceFile> {
    auto d = file_digest(p);
    if (!d) return std::nullopt;
    return SourceFile{p, std::move(*d), {}};
  };
  if (kept.state == KeptPlayerFile::State::Kept) return with_digest(kept.copy);
  if (kept.state == KeptPlayerFile::State::Absent) return std::nullopt;
  const std::string name = fs::path(below).filename().string();
  const std::vector<fs::path> candidates{install_backups_dir(paths, view.deadlock_dir) / "game" / below,
                                         paths.backups_dir / (name + ".orig"), paths.backups_dir / "game" / below};
  for (const fs::path& c : candidates) {
    if (!path_exists(c)) continue;
    auto file = with_digest(c);
    if (file && !view.pack_holds(std::string(below), file->digest)) return file;
  }
  return std::nullopt;
}

// The hit sounds of the full pack at `full`: their MD5 as the folder's record noted it for the
// same source, else streamed; none when the pack has none that reads.
std::optional<SourceFile> hit_sounds_file(const fs::path& full, const std::string& source,
                                          const GameFolderRecord* folder) {
  if (folder)
    for (const RecordedAddon& a : folder->addons)
      if (a.owner == kOwnerHitSounds && a.source == source) return SourceFile{full, FileDigest{a.md5, a.size}, source};
  Md5Context ctx;
  uint64_t size = 0;
  if (!install_trimcore_pack(full, [&](std::string_view chunk) {
        md5_update(ctx, chunk);
        size += chunk.size();
        return Status{};
      }))
    return std::nullopt;
  return SourceFile{full, FileDigest{md5_hex(md5_finalize(ctx)), size}, source};
}

// The MD5s of the pack archive's own cfg files (kPackCfgFiles).
// An entry's bytes, at most 64 MiB of them.
Result<std::string> zip_entry_text(ZipReader& zip, uint64_t index, uint64_t declared_size) {
  std::string text;
  uint64_t read_total = 0;
  bool over = false;
  auto read = zip.stream(index, declared_size, read_total, kMaxStoredFileBytes, [&](std::string_view chunk) {
    text.append(chunk);
    return Status{};
  }, over);
  if (over) return fail("larger than 64 MiB");
  if (!read) return fail(std::move(read.error()));
  return text;
}

std::vector<std::pair<std::string, std::string>> pack_cfg_md5s(const fs::path& archive) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  if (!fs::is_regular_file(archive, ec)) return out;
  auto zip = ZipReader::open(archive);
  if (!zip) return out;
  for (uint64_t i = 0; i < zip->entry_count() && i < kZipMaxEntries; ++i) {
    auto entry = zip->entry(i);
    if (!entry || entry->is_link || entry->declared_size > kMaxStoredFileBytes) continue;
    std::string name = entry->name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!name.starts_with(kCitadel)) continue;
    const std::string below = name.substr(kCitadel.size());
    if (std::find(std::begin(kPackCfgFiles), std::end(kPackCfgFiles), below) == std::end(kPackCfgFiles)) continue;
    if (auto md5 = zip_entry_md5(*zip, i, entry->declared_size, kMaxStoredFileBytes)) out.emplace_back(below, *md5);
  }
  return out;
}

ModBytes mod_bytes_at(const fs::path& from, std::optional<std::string> md5, std::string_view named_after = {}) {
  ModBytes out;
  out.from = from;
  out.present = path_exists(from);
  std::error_code ec;
  out.link = fs::is_symlink(fs::symlink_status(from, ec));
  if (!out.present) return out;
  const uint64_t size = fs::file_size(from, ec);
  out.size = ec ? 0 : size;
  out.md5 = std::move(md5);
  AddonCheck check = check_addon(from, named_after);
  out.parts = std::move(check.parts);
  out.unreadable = std::move(check.unreadable);
  return out;
}

}  // namespace

std::optional<std::string> linked_addons_folder(const fs::path& deadlock_dir) {
  const fs::path addons = addons_dir_of(deadlock_dir);
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(addons, ec))) return std::nullopt;
  struct stat root {}, target {};
  if (::stat(deadlock_dir.c_str(), &root) != 0 || ::stat(addons.c_str(), &target) != 0 || !S_ISDIR(target.st_mode) ||
      root.st_dev != target.st_dev)
    return std::nullopt;
  std::string prefix = addons_prefix_of(deadlock_dir);
  prefix.pop_back();
  return prefix;
}

std::optional<std::string> linked_addons_refusal(const fs::path& deadlock_dir) {
  const fs::path addons = addons_dir_of(deadlock_dir);
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(addons, ec)) || linked_addons_folder(deadlock_dir)) return std::nullopt;
  const std::string target = utf8_lossy(fs::read_symlink(addons, ec).native());
  struct stat st {};
  if (::stat(addons.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fmt::format("The addons folder {} is a link to {}, which is no folder that can be opened: connect the drive "
                       "it is on, or make the addons folder a real folder, then try again. Nothing was changed.",
                       display(addons), target);
  return fmt::format("The addons folder {} is a link to {}, on another disk than the Deadlock folder, so the program "
                     "cannot move the mods' files into it all at once. Make it a real folder (move what it holds into "
                     "{}), then try again. Nothing was changed.",
                     display(addons), target, display(addons));
}

bool FolderView::pack_holds(const std::string& below, const std::optional<FileDigest>& digest) const {
  auto it = pack_cfg_md5.find(below);
  return digest && it != pack_cfg_md5.end() && it->second.count(digest->md5) > 0;
}

namespace {

// Where a link points, made whole from its folder when it is written relative to it, so that a
// link made elsewhere (the stash, a slot) points at the same file; none for a file that is no link.
std::optional<std::string> link_target(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return std::nullopt;
  fs::path to = fs::read_symlink(path, ec);
  if (ec) return std::nullopt;
  if (to.is_relative()) to = link_step(path, to);
  return to.string();
}

}  // namespace

namespace {

// An addon file as it stands, read once per version of its files (known_files.h).
PresentAddon present_addon(const fs::path& file) {
  AddonCheck check = check_addon(file);
  PresentAddon p{file.filename().native(), file, std::nullopt, disk_stamp(file), {}, std::move(check.parts)};
  p.unreadable = std::move(check.unreadable);
  if (auto to = link_target(p.path)) p.link = std::move(*to);
  for (const AddonPart& part : p.parts.parts)
    if (auto to = link_target(file.parent_path() / part.name)) p.part_links[part.index] = std::move(*to);
  if (auto d = file_digest(p.path, true)) {
    p.digest = std::move(*d);
    p.identity = addon_identity(p.path);
  } else {
    p.error = std::move(d.error());
  }
  p.bridge = p.digest && addon_has_bridge(p.path);
  return p;
}

}  // namespace

PresentAddon read_present_addon(const fs::path& file) { return present_addon(file); }

std::vector<PresentAddon> list_present_addons(const fs::path& addons, const GameFolderRecord*) {
  std::vector<PresentAddon> out;
  std::error_code ec;
  for (fs::directory_iterator it(addons, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name) || !is_pak_dir_vpk_name(name)) continue;
    out.push_back(present_addon(it->path()));
  }
  std::sort(out.begin(), out.end(), [](const PresentAddon& a, const PresentAddon& b) { return a.name < b.name; });
  return out;
}

Result<PackView> read_pack_view(const ModManagerPaths& paths, const std::optional<std::string>& trimcore_zip_path,
                                const GameFolderRecord* folder, const fs::path& deadlock_dir,
                                const platform::Environment& env) {
  auto archive = resolve_pack_zip_path(paths.packs_dir, trimcore_zip_path, kPackZipName, kPackZipCandidates, env);
  if (!archive)
    return fail("Trimcore-pack.zip not found. Choose it with Select Zip... beside Trimcore Pack in Settings \u2192 Paths & Launch.");
  const fs::path kept = paths.packs_dir / kPackZipName;
  if (archive->lexically_normal() != kept.lexically_normal() && !same_archive(*archive, kept))
    (void)copy_file_atomic(*archive, kept, kMaxCopiedFileBytes);
  return read_pack_archive(*archive, folder, deadlock_dir);
}

Result<PackView> read_pack_archive(const fs::path& archive_path, const GameFolderRecord* folder,
                                   const fs::path& deadlock_dir) {
  const std::optional<fs::path> archive = archive_path;
  const std::string addons_prefix = addons_prefix_of(deadlock_dir);
  auto zip = ZipReader::open(*archive);
  if (!zip) {
    if (zip.error().kind == ZipReader::OpenFailure::Open)
      return fail(fmt::format("Failed opening {}: {}", display(*archive), zip.error().text));
    return fail(fmt::format("Invalid Trimcore zip: {}", zip.error().text));
  }
  PackView out{*archive, {}, {}};
  std::optional<std::pair<uint64_t, uint64_t>> gameinfo_entry;  // index, declared size
  std::optional<std::string> bomb, control;  // why the pack is refused: an entry's size, a name
  auto choose = [&](uint64_t index, const ZipEntryInfo& entry) -> std::optional<StagedTarget> {
    const std::string& raw = entry.name;
    if (raw.empty() || entry.is_link) return std::nullopt;
    if (zip_entry_is_bomb(entry)) {
      if (!bomb) bomb = zip_bomb_text(entry);
      return std::nullopt;
    }
    std::string name = raw;
    std::replace(name.begin(), name.end(), '\\', '/');
    const bool folder_entry = name.back() == '/';
    if (folder_entry) name.pop_back();
    if (name.size() < 13 || !name.starts_with(kCitadel) || name.find("..") != std::string::npos) return std::nullopt;
    if (has_control_character(name)) {
      if (!control) control = shown_name(name);
      return std::nullopt;
    }
    auto safe = safe_zip_entry_name(name);
    if (!safe || safe->path != name) return std::nullopt;
    // Into the addons folder as the game folder names it.
    if (ascii_lower(name).starts_with(kAddonsPrefix)) name = addons_prefix + name.substr(kAddonsPrefix.size());
    if (folder_entry) return std::nullopt;  // the folders a file needs are made as it lands
    if (name == kPackGameinfo) {
      gameinfo_entry = {index, entry.declared_size};
      return std::nullopt;
    }
    const std::string source = entry.crc ? zip_entry_source(*archive, index, *entry.crc, entry.declared_size).value_or("")
                                         : std::string();
    out.files.push_back(PackFile{index, name, false, entry.declared_size, source, {}});
    // Checked with the others, nothing written.
    StagedTarget target{index, name, false, entry.declared_size};
    target.unchanged = true;
    return target;
  };
  StagedFiles checks(deadlock_dir);
  if (auto linked = linked_addons_folder(deadlock_dir)) checks.allow_linked_folder(*linked);
  if (auto checked = checks.add_zip(*zip, choose); !checked) return fail(stage_error_text(checked.error(), deadlock_dir));
  if (bomb)
    return fail(fmt::format("{} is no pack the program unpacks: {}. Nothing was changed.", display(*archive), *bomb));
  if (control)
    return fail(fmt::format("{} is no pack the program unpacks: {} has a control character in its name, which no "
                            "game file has. Nothing was changed.",
                            display(*archive), *control));
  uint64_t total = 0;
  for (PackFile& f : out.files) {
    std::optional<RecordedFile> scratch;
    if (const RecordedFile* rec = known_pack_target(folder, deadlock_dir, f.path, f.source, scratch)) {
      f.md5 = rec->md5;
      total = add_saturating(total, f.size);
      continue;
    }
    bool over = false;
    auto md5 = entry_md5(*zip, f, total, over);
    if (over) return fail("Archive exceeded 2 GiB safety limit during extraction.");
    if (!md5) return fail(fmt::format("Failed reading zip entry {}: {}", f.path, md5.error()));
    f.md5 = std::move(*md5);
  }
  if (gameinfo_entry) {
    auto text = zip_entry_text(*zip, gameinfo_entry->first, gameinfo_entry->second);
    if (!text) return fail(fmt::format("Failed reading zip entry {}: {}", kPackGameinfo, text.error()));
    out.gameinfo = std::move(*text);
  }
  return out;
}

// The pack's gameinfo.gi, none where the archive or its entry does not read.
std::optional<std::string> pack_gameinfo_text(const fs::path& archive) {
  auto zip = ZipReader::open(archive);
  if (!zip) return std::nullopt;
  for (uint64_t i = 0; i < zip->entry_count() && i < kZipMaxEntries; ++i) {
    auto entry = zip->entry(i);
    if (!entry || entry->is_link) continue;
    std::string name = entry->name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name != kPackGameinfo) continue;
    auto text = zip_entry_text(*zip, i, entry->declared_size);
    return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
  }
  return std::nullopt;
}

Result<FolderView> read_folder_view(std::optional<ConfigMode> mode, const ConfigModeInput& config,
                                    const ModManagerPaths& paths, const AddonsRecord& record,
                                    const std::vector<ManagedMod>& mods, const std::vector<JournalCopy>& copies,
                                    const platform::Environment& env) {
  FolderView view;
  view.deadlock_dir = fs::path(config.deadlock_dir);
  view.addons_prefix = addons_prefix_of(view.deadlock_dir);
  view.checksums = record.checksums;
  const GameFolderRecord* folder = record.folder(view.deadlock_dir);
  // The mods' bytes: a change's copies at their sources, the others in the stash.
  AddonsRecord sums;
  sums.checksums = record.checksums;
  for (const JournalCopy& c : copies)
    if (c.part_of.empty()) {
      view.mods[c.file] = mod_bytes_at(fs::path(c.source), c.md5);
      view.mods[c.file].identity = addon_identity(fs::path(c.source));
    }
  // The listed mods' (their parts named as the player knows them), and those of the mods the
  // folder's record placed there.
  std::vector<std::pair<std::string, std::string>> files;
  for (const ManagedMod& m : mods) files.emplace_back(m.filename, m.display_name);
  if (folder)
    for (const RecordedAddon& a : folder->addons)
      if (a.owner == kOwnerMod && !a.label.empty()) files.emplace_back(a.label, std::string());
  for (const auto& [file, name] : files) {
    if (view.mods.count(file)) continue;
    view.mods[file] = mod_bytes_at(paths.stashed_vpks_dir / file, stash_md5(sums, paths, file), name);
    view.mods[file].identity = stash_identity(sums, paths, file);
  }
  view.checksums = std::move(sums.checksums);
  if (!mode) return view;

  auto bytes = read_file_bytes(view.deadlock_dir / kPackGameinfo, kMaxStoredFileBytes);
  // An editor's UTF-16 is read as text, and written back as it was.
  auto text = bytes ? decode_gameinfo(*bytes) : Result<GameinfoText>(fail(std::move(bytes.error())));
  if (!text) return fail(fmt::format("Failed reading current gameinfo.gi: {}", text.error()));
  view.gameinfo = std::move(text->text);
  view.gameinfo_encoding = text->encoding;
  struct stat gi {};
  if (::stat((view.deadlock_dir / kPackGameinfo).c_str(), &gi) == 0 && (gi.st_mode & 0222) == 0)
    view.gameinfo_read_only = static_cast<uint32_t>(gi.st_mode & 07777);
  const fs::path addons = addons_dir_of(view.deadlock_dir);
  view.present = list_present_addons(addons, folder);
  view.unloaded = unloaded_files(view.deadlock_dir);
  for (const UnloadedFile& f : view.unloaded)
    if (f.why == NeverLoaded::NotAnAddonName || f.why == NeverLoaded::SecondDownload)
      if (PresentAddon p = read_present_addon(f.path); p.digest && p.identity) view.unloaded_addons.push_back(std::move(p));
  if (auto bridge = locate_bridge_vpk(paths.bridge_dir, addons, addon_has_bridge)) {
    std::error_code ec;
    view.bridge_kept = fs::is_regular_file(fs::status(*bridge, ec));
    if (auto digest = file_digest(*bridge)) view.bridge = SourceFile{*bridge, std::move(*digest), {}};
    else view.bridge_error = std::move(digest.error());
  }

  // The pack's cfg files, as its archive and any folder's record know them.
  for (const GameFolderRecord& f : record.folders)
    for (const RecordedFile& file : f.pack_files) view.pack_cfg_md5[file.path].insert(file.md5);
  for (const PlacedFile& file : record.placed_files) view.pack_cfg_md5[file.path].insert(file.md5);
  // With no edits of a pack's recorded, the game's own file is read back against every pack known:
  // the one kept in packs (the last one used, before the chosen one takes its place there) and
  // those laid over this install before.
  const bool read_back = !folder || !folder->mode || folder->read_back;
  std::vector<std::string> packs;
  if (read_back) {
    packs = seen_pack_gameinfos(paths, view.deadlock_dir);
    if (auto kept = pack_gameinfo_text(paths.packs_dir / kPackZipName)) packs.push_back(std::move(*kept));
  }
  if (mode == ConfigMode::Competitive) {
    auto pack = read_pack_view(paths, config.trimcore_zip_path, folder, view.deadlock_dir, env);
    if (!pack) return fail(std::move(pack.error()));
    view.pack = std::move(*pack);
    for (const PackFile& f : view.pack->files) {
      const std::string below = f.path.substr(kCitadel.size());
      if (std::find(std::begin(kPackCfgFiles), std::end(kPackCfgFiles), below) != std::end(kPackCfgFiles))
        view.pack_cfg_md5[below].insert(f.md5);
      view.targets[f.path] = target_now(view.deadlock_dir / f.path);
    }
    if (auto full = resolve_pack_zip_path(paths.packs_dir, config.trimcore_full_zip_path, kFullPackZipName,
                                          kFullPackCandidates, env)) {
      if (auto refused = trimcore_hit_sounds_refusal(*full)) view.hit_sounds_refused = std::move(*refused);
      else if (auto source = trimcore_hit_sounds_source(*full)) view.hit_sounds = hit_sounds_file(*full, *source, folder);
    }
  } else if (auto archive = resolve_pack_zip_path(paths.packs_dir, config.trimcore_zip_path, kPackZipName,
                                                  kPackZipCandidates, env)) {
    // Default tells the pack's cfg files by their bytes.
    for (const auto& [below, md5] : pack_cfg_md5s(*archive)) view.pack_cfg_md5[below].insert(md5);
  }
  for (std::string_view below : kPackCfgFiles) {
    const std::string path = std::string(kCitadel) + std::string(below);
    if (!view.targets.count(path)) view.targets[path] = target_now(view.deadlock_dir / path);
  }

  // The game's own gameinfo.gi in the current one, and the files this install had before it.
  const auto others = [](std::vector<std::string> texts, const std::string& current) {
    std::erase(texts, current);
    return texts;
  };
  const std::vector<std::string> seen = older_seen_gameinfos(paths, view.deadlock_dir, {});
  if (!read_back) {
    view.gameinfo_own = game_own_gameinfo(view.gameinfo, folder->gameinfo_edits);
  } else {
    // No mode of ours recorded (a record lost, or another tool's file): read back against the
    // game's own builds, the packs known and the pack the player set.
    if (view.pack) {
      if (view.pack->gameinfo) packs.push_back(*view.pack->gameinfo);
    } else if (auto archive = resolve_pack_zip_path(paths.packs_dir, config.trimcore_zip_path, kPackZipName,
                                                    kPackZipCandidates, env)) {
      if (auto pack = pack_gameinfo_text(*archive)) packs.push_back(std::move(*pack));
    }
    view.gameinfo_own = read_back_game_gameinfo(view.gameinfo, packs, others(seen, view.gameinfo)).text;
  }
  view.older_gameinfos = others(seen, view.gameinfo_own);
  for (std::string_view below : kPackCfgFiles)
    view.players_cfg[std::string(below)] = players_cfg_file(view, paths, folder, below);
  // The pack's other files, for Default to take out.
  if (mode == ConfigMode::Default && folder)
    for (const RecordedFile& f : folder->pack_files) {
      const std::string path = std::string(kCitadel) + f.path;
      if (view.targets.count(path)) continue;
      view.targets[path] = target_now(view.deadlock_dir / path);
      const fs::path first = install_backups_dir(paths, view.deadlock_dir) / "game" / f.path;
      if (auto digest = file_digest(first)) view.first_versions[path] = SourceFile{first, std::move(*digest), {}};
    }
  return view;
}

}  // namespace vv
