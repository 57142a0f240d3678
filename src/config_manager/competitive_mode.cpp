#include "src/config_manager/competitive_mode.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAddonsPrefix = "game/citadel/addons/";
constexpr std::string_view kPackGameinfo = "game/citadel/gameinfo.gi";

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

}  // namespace

std::string stage_error_text(const StageError& e, const fs::path& deadlock_dir) {
  const fs::path target = deadlock_dir / e.name;
  switch (e.step) {
    case StageStep::TooMany:
      return fmt::format("Zip archive has too many entries ({} > {})", e.count, kZipMaxEntries);
    case StageStep::Entry:
      return fmt::format("Zip entry error: {}", e.text);
    case StageStep::Overlap:
      return "Zip entries overlap";
    case StageStep::Clash:
      return fmt::format("Zip entries clash at {}", e.name);
    case StageStep::TooLarge:
      return "Archive exceeds maximum safe uncompressed size limit (2 GiB).";
    case StageStep::OverLimit:
      return "Archive exceeded 2 GiB safety limit during extraction.";
    case StageStep::Copy:
      return fmt::format("Failed reading zip entry {}: {}", e.name, e.text);
    case StageStep::Prepare:
      return e.text;
    case StageStep::Blocked:
    case StageStep::Create:
    case StageStep::Place:
      break;
  }
  if (!e.name.empty() && e.path == target) return fmt::format("Failed writing {}: {}", display(target), e.text);
  return fmt::format("Failed creating {}: {}", display(e.path), e.text);
}

std::string slot_file_name(uint64_t slot) { return fmt::format("pak{:02}_dir.vpk", slot); }

Result<TrimcorePack> extract_trimcore_pack(const fs::path& deadlock_dir, const fs::path& pack,
                                           const GameFolderRecord* folder) {
  auto zip = ZipReader::open(pack);
  if (!zip) {
    if (zip.error().kind == ZipReader::OpenFailure::Open)
      return fail(fmt::format("Failed opening {}: {}", display(pack), zip.error().text));
    return fail(fmt::format("Invalid Trimcore zip: {}", zip.error().text));
  }
  TrimcorePack out{StagedFiles(deadlock_dir), {}, {}, {}, {}};
  std::optional<std::pair<uint64_t, uint64_t>> gameinfo_entry;  // index, declared size
  // What the folder's record knows of a target placed from `source`, while the target is as it was left.
  const auto known = [&](const std::string& name, const std::string& source) -> std::optional<RecordedFile> {
    if (!folder) return std::nullopt;
    std::optional<RecordedFile> rec;
    const std::string last = name.substr(name.rfind('/') + 1);
    if (name == std::string(kAddonsPrefix) + last) {
      if (const RecordedAddon* a = folder->addon(last); a && a->owner == kOwnerPack)
        rec = RecordedFile{name, a->md5, a->size, a->stamp, a->source};
    } else if (const RecordedFile* f = folder->pack_file(std::string_view(name).substr(13))) {
      rec = *f;
    }
    if (!rec || rec->source != source || !rec->stamp.known() || disk_stamp(deadlock_dir / name) != rec->stamp)
      return std::nullopt;
    return rec;
  };
  auto choose = [&](uint64_t index, const ZipEntryInfo& entry) -> std::optional<StagedTarget> {
    const std::string& raw = entry.name;
    if (raw.empty() || raw.back() == '/' || raw.back() == '\\' || entry.is_link) return std::nullopt;
    std::string name = raw;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.size() < 13 || !name.starts_with("game/citadel/") || name.find("..") != std::string::npos)
      return std::nullopt;
    auto safe = safe_zip_entry_name(name);
    if (!safe || safe->path != name) return std::nullopt;
    if (name == kPackGameinfo) {
      gameinfo_entry = {index, entry.declared_size};
      return std::nullopt;
    }
    StagedTarget target{index, name, false, entry.declared_size};
    if (auto source = entry.crc ? zip_entry_source(pack, index, *entry.crc, entry.declared_size) : std::nullopt) {
      out.sources[name] = *source;
      if (auto rec = known(name, *source)) {
        target.unchanged = true;
        out.kept[name] = std::move(*rec);
      }
    }
    return target;
  };
  if (auto staged = out.files.add_zip(*zip, choose); !staged) return fail(stage_error_text(staged.error(), deadlock_dir));
  if (gameinfo_entry) {
    std::string text;
    uint64_t total = 0;
    bool over = false;
    auto read = zip->stream(gameinfo_entry->first, gameinfo_entry->second, total, kMaxStoredFileBytes,
                            [&](std::string_view chunk) {
                              text.append(chunk);
                              return Status{};
                            }, over);
    if (over) return fail(fmt::format("Failed reading zip entry {}: larger than 64 MiB", kPackGameinfo));
    if (!read) return fail(fmt::format("Failed reading zip entry {}: {}", kPackGameinfo, read.error()));
    out.gameinfo = std::move(text);
  }
  for (const StagedTarget& t : out.files.targets()) {
    const std::string& name = t.path;
    if (name.size() >= 20 && name.starts_with(kAddonsPrefix) && name.ends_with(".vpk")) {
      std::string last = name.substr(name.rfind('/') + 1);
      if (is_valid_utf8(last)) out.addons.push_back(std::move(last));
    }
  }
  return out;
}

namespace {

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

}  // namespace

Result<TrimcorePack> prepare_competitive_pack(const fs::path& deadlock_dir, const ModManagerPaths& paths,
                                              const std::optional<std::string>& trimcore_zip_path,
                                              const GameFolderRecord* folder, const platform::Environment& env) {
  auto pack = resolve_pack_zip_path(paths.packs_dir, trimcore_zip_path, kPackZipName, kPackZipCandidates, env);
  if (!pack) return fail("Trimcore-pack.zip not found. Choose it with Select Zip... beside Trimcore Pack in Settings \u2192 Paths & Launch.");
  const fs::path kept = paths.packs_dir / kPackZipName;
  if (pack->lexically_normal() != kept.lexically_normal() && !same_archive(*pack, kept))
    (void)copy_file_atomic(*pack, kept, kMaxCopiedFileBytes);
  return extract_trimcore_pack(deadlock_dir, *pack, folder);
}

std::vector<PresentAddon> list_present_addons(const fs::path& addons, const GameFolderRecord* folder) {
  std::vector<PresentAddon> out;
  std::error_code ec;
  for (fs::directory_iterator it(addons, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name) || !is_pak_dir_vpk_name(name)) continue;
    PresentAddon p{name, it->path(), std::nullopt, disk_stamp(it->path()), {}, addon_parts(it->path())};
    const RecordedAddon* rec = folder ? folder->addon(name) : nullptr;
    if (rec && rec->stamp.known() && p.stamp == rec->stamp) {
      p.digest = FileDigest{rec->md5, rec->size};
    } else if (auto d = file_digest(p.path)) {
      p.digest = std::move(*d);
    } else {
      p.error = std::move(d.error());
    }
    out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(), [](const PresentAddon& a, const PresentAddon& b) { return a.name < b.name; });
  return out;
}

Result<CompetitivePlan> plan_competitive_mode(const fs::path& deadlock_dir, const ModManagerPaths& paths,
                                              const std::optional<fs::path>& bridge, const std::vector<ManagedMod>& mods,
                                              TrimcorePack& pack, const std::optional<std::string>& trimcore_full_zip_path,
                                              AddonsRecord& record, const GameFolderRecord* folder,
                                              const std::vector<PresentAddon>& present,
                                              const std::map<std::string, UnstashedMod>& unstashed,
                                              const platform::Environment& env) {
  const std::string addons = std::string(kAddonsPrefix);
  CompetitivePlan plan;
  // The bytes of a staged target, read before anything is dropped as unchanged.
  const auto staged_digest = [&](size_t i) { return file_digest(pack.files.staged_path(i)); };
  const auto mounted = [&](const std::string& md5) {
    return std::any_of(plan.addons.begin(), plan.addons.end(), [&](const RecordedAddon& a) { return a.md5 == md5; });
  };
  // The addon of the addons folder at `slot` when it holds these bytes.
  const auto at_slot = [&](const std::string& slot, const std::string& md5) -> const PresentAddon* {
    auto it = std::find_if(present.begin(), present.end(), [&](const PresentAddon& p) { return p.name == slot; });
    return it != present.end() && it->digest && it->digest->md5 == md5 ? &*it : nullptr;
  };
  const auto in_place = [&](const std::string& slot, const std::string& md5) { return at_slot(slot, md5) != nullptr; };

  uint64_t next = 1;
  const std::vector<StagedTarget> targets = pack.files.targets();
  for (size_t i = 0; i < targets.size(); ++i) {
    const StagedTarget& t = targets[i];
    if (t.is_folder) continue;
    std::optional<FileDigest> digest;
    if (auto kept = pack.kept.find(t.path); t.unchanged && kept != pack.kept.end())
      digest = FileDigest{kept->second.md5, kept->second.size};
    else if (auto staged = staged_digest(i))
      digest = std::move(*staged);
    if (!digest) continue;
    const auto source = pack.sources.find(t.path);
    const std::string from = source == pack.sources.end() ? std::string() : source->second;
    const std::string below = t.path.substr(std::string_view("game/citadel/").size());
    const std::string name = t.path.substr(t.path.rfind('/') + 1);
    const bool addon = std::find(pack.addons.begin(), pack.addons.end(), name) != pack.addons.end() &&
                       t.path == addons + name;
    if (!addon) {
      plan.pack_files.push_back(RecordedFile{below, digest->md5, digest->size, {}, from});
      continue;
    }
    if (!plan.addons.empty() && std::any_of(plan.addons.begin(), plan.addons.end(),
                                            [&](const RecordedAddon& a) { return a.file == name; }))
      continue;
    plan.addons.push_back(RecordedAddon{name, std::string(kOwnerPack), "Trimcore", digest->md5, digest->size, {}, from, {}});
  }
  // A file named as a data part of one of the pack's addon archives is that archive's part.
  std::set<std::string> pack_parts;
  for (const RecordedAddon& part : plan.addons) {
    const std::optional<std::string> stem = part_name_stem(part.file);
    if (!stem) continue;
    auto dir = std::find_if(plan.addons.begin(), plan.addons.end(), [&](const RecordedAddon& a) {
      return is_pak_dir_vpk_name(a.file) && addon_stem(a.file) == *stem;
    });
    if (dir == plan.addons.end()) continue;
    dir->parts.push_back(part.file);
    pack_parts.insert(part.file);
  }
  std::erase_if(plan.addons, [&](const RecordedAddon& a) { return pack_parts.count(a.file) > 0; });
  for (const auto& name : pack.addons)
    if (auto n = pak_slot_number(name)) next = std::max<uint64_t>(next, uint64_t{*n} + 1);

  bool hit_sounds = false;
  std::optional<fs::path> full =
      resolve_pack_zip_path(paths.packs_dir, trimcore_full_zip_path, kFullPackZipName, kFullPackCandidates, env);
  if (full) {
    const std::string slot = slot_file_name(next);
    const std::optional<std::string> from = trimcore_hit_sounds_source(*full);
    const RecordedAddon* placed = folder ? folder->addon(slot) : nullptr;
    if (from && placed && placed->owner == kOwnerHitSounds && placed->source == *from && placed->stamp.known() &&
        disk_stamp(deadlock_dir / addons / slot) == placed->stamp) {
      // Streamed there from the same bytes and untouched since.
      plan.addons.push_back(RecordedAddon{slot, std::string(kOwnerHitSounds), "Trimcore Vessly Hit Sounds", placed->md5,
                                          placed->size, {}, *from});
      ++next;
      hit_sounds = true;
      full.reset();
    }
  }
  if (full) {
    const std::string slot = slot_file_name(next);
    const std::string from = trimcore_hit_sounds_source(*full).value_or("");
    // Streamed into its staged file; a pack without a readable addon leaves nothing staged.
    bool found = false;
    const size_t index = pack.files.targets().size();
    auto staged = pack.files.add_produced(addons + slot, [&](BufferedSink& sink) -> Status {
      found = install_trimcore_pack(*full, [&](std::string_view chunk) {
        sink.append(chunk.data(), chunk.size());
        return Status{};
      });
      if (!found) return fail("no hit sounds");
      return {};
    });
    if (found && !staged)
      return fail(fmt::format("Failed mounting Trimcore hit sounds as {}: {}", slot, staged.error().text));
    if (found) {
      auto digest = staged_digest(index);
      if (!digest) return fail(fmt::format("Failed mounting Trimcore hit sounds as {}: {}", slot, digest.error()));
      plan.addons.push_back(RecordedAddon{slot, std::string(kOwnerHitSounds), "Trimcore Vessly Hit Sounds", digest->md5,
                                          digest->size, {}, from});
      ++next;
      hit_sounds = true;
    }
  }

  if (bridge) {
    const std::string slot = slot_file_name(next);
    auto digest = file_digest(*bridge);
    if (!digest) return fail(fmt::format("Failed mounting bridge VPK as {}: {}", slot, digest.error()));
    if (!in_place(slot, digest->md5)) {
      if (auto staged = pack.files.add_copy(addons + slot, *bridge, kMaxCopiedFileBytes); !staged)
        return fail(fmt::format("Failed mounting bridge VPK as {}: {}", slot, staged.error().text));
    }
    plan.addons.push_back(RecordedAddon{slot, std::string(kOwnerBridge), {}, digest->md5, digest->size, {}, {}, {}});
    ++next;
  }

  // A mod that cannot be staged is named and takes no slot, so the slots have no gap.
  std::vector<std::string> skipped;
  for (const auto& mod : mods) {
    if (!mod.enabled || mod.is_trimcore || mod.is_bridge) continue;
    const auto elsewhere = unstashed.find(mod.filename);
    const fs::path from = elsewhere != unstashed.end() ? elsewhere->second.from : paths.stashed_vpks_dir / mod.filename;
    if (!path_exists(from)) {
      skipped.push_back(fmt::format("{} (its stashed copy is missing)", mod.display_name));
      continue;
    }
    const std::optional<std::string> md5 =
        elsewhere != unstashed.end() ? elsewhere->second.digest.md5 : stash_md5(record, paths, mod.filename);
    if (!md5) {
      skipped.push_back(fmt::format("{} (its stashed copy does not read)", mod.display_name));
      continue;
    }
    if (mounted(*md5)) continue;  // these bytes are on a slot already
    // An addon the game cannot load whole is not mounted as if it were.
    const AddonParts parts = addon_parts(from);
    if (!parts.whole()) {
      const std::vector<std::string> missing = parts.missing_named_after(mod.display_name);
      skipped.push_back(fmt::format("{} (not whole: {} {} missing)", mod.display_name, fmt::join(missing, ", "),
                                    missing.size() == 1 ? "is" : "are"));
      continue;
    }
    const std::string slot = slot_file_name(next);
    // A mod that moves to another slot keeps its bytes: the addon that holds them is linked, its
    // data parts with it.
    const PresentAddon* holder = at_slot(slot, *md5);
    if (!holder) {
      auto it = std::find_if(present.begin(), present.end(),
                             [&](const PresentAddon& p) { return p.digest && p.digest->md5 == *md5; });
      if (it != present.end()) holder = &*it;
    }
    const size_t staged_before = pack.files.targets().size();
    std::optional<std::string> failed;
    if (!in_place(slot, *md5)) {
      auto staged = holder ? pack.files.add_link(addons + slot, holder->path, kMaxCopiedFileBytes)
                           : pack.files.add_copy(addons + slot, from, kMaxCopiedFileBytes);
      if (!staged) failed = staged.error().text;
    }
    RecordedAddon placed{slot, std::string(kOwnerMod), mod.filename, *md5, 0, {}, {}, {}};
    for (const AddonPart& part : parts.parts) {
      if (failed) break;
      const std::string target = addon_part_name(slot, part.index);
      const AddonPart* held = nullptr;
      if (holder)
        for (const AddonPart& h : holder->parts.parts)
          if (h.index == part.index && h.present) held = &h;
      auto staged = held ? pack.files.add_link(addons + target, holder->path.parent_path() / held->name, kMaxCopiedFileBytes)
                         : pack.files.add_copy(addons + target, from.parent_path() / part.name, kMaxCopiedFileBytes);
      if (!staged) failed = staged.error().text;
      placed.parts.push_back(target);
    }
    if (failed) {
      pack.files.drop_targets_from(staged_before);
      skipped.push_back(fmt::format("{} ({})", mod.display_name, *failed));
      continue;
    }
    std::error_code ec;
    const uint64_t size = fs::file_size(from, ec);
    placed.size = ec ? 0 : size;
    plan.addons.push_back(std::move(placed));
    ++next;
  }
  pack.files.drop_unchanged();

  const size_t pack_vpks = pack.addons.size() - pack_parts.size();
  plan.message =
      hit_sounds ? fmt::format("Applied Competitive (Trimcore-pack + {} VPKs + Vessly Hit Sounds)", pack_vpks)
                 : fmt::format("Applied Competitive (Trimcore-pack + {} VPKs; Trimcore.zip optional hit sounds not found)",
                               pack_vpks);
  plan.message += bridge ? " with live stats bridge." : "; no live stats bridge VPK found.";
  if (!skipped.empty()) plan.message += fmt::format(" Mods not mounted: {}.", fmt::join(skipped, ", "));
  return plan;
}

}  // namespace vv
