#include "src/config_manager/mode_plan.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/competitive_mode.h"
#include "src/config_manager/gameinfo_paths.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/settings.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCitadel = "game/citadel/";
constexpr std::string_view kGameInfo = "game/citadel/gameinfo.gi";

// What a mode puts in place beyond the game folder's files.
struct ModeSteps {
  std::string message;
  std::vector<RecordedAddon> addons;                    // what the mode mounts
  std::optional<std::vector<RecordedFile>> pack_files;  // the pack's other files, when it placed the pack
  std::vector<GameinfoEdit> gameinfo_edits;             // the pack's settings put into gameinfo.gi
};

// The plan being made: the view, the list and where each mod's bytes are.
struct Making {
  const AddonsRecord& record;
  const FolderView& view;
  const GameFolderRecord* folder;
  ModePlan plan;
  std::map<std::string, ModBytes> bytes;  // by the listed mod's file name
  std::vector<std::string> told = {};     // the new versions taken
  std::vector<std::string> superseded = {};       // the old versions' MD5s
  std::map<std::string, std::string> renamed = {};  // an old version's stash copy -> the new one's
  std::vector<PresentAddon> taken_unloaded = {};    // files the game never loads, taken as new versions

  // In the encoding the file was saved in.
  void add_gameinfo(const std::string& text, std::string failure) {
    if (text == view.gameinfo) return;
    plan.files.push_back(PlannedFile{PlannedFile::From::Bytes, std::string(kGameInfo),
                                     encode_gameinfo(text, view.gameinfo_encoding), {}, 0, 0, {}, {},
                                     std::move(failure), view.gameinfo_read_only});
  }
  // Whether the file at `path` holds these bytes.
  bool holds(const std::string& path, const std::string& md5) const {
    if (path.starts_with(view.addons_prefix)) {
      const std::string_view name = std::string_view(path).substr(view.addons_prefix.size());
      return std::any_of(view.present.begin(), view.present.end(),
                         [&](const PresentAddon& p) { return p.name == name && p.digest && p.digest->md5 == md5; });
    }
    auto now = view.targets.find(path);
    return now != view.targets.end() && now->second.digest && now->second.digest->md5 == md5;
  }
  // `from` copied to `path` unless the target holds its bytes already.
  void add_copy(const std::string& path, const SourceFile& from, std::string failure) {
    if (holds(path, from.digest.md5)) return;
    plan.files.push_back(PlannedFile{PlannedFile::From::File, path, {}, from.path, 0, 0, {}, {}, std::move(failure)});
  }
};

// The listed mod whose bytes these are.
const ManagedMod* mod_with_bytes(const Making& m, const std::string& md5) {
  for (const ManagedMod& mod : m.plan.mods) {
    auto b = m.bytes.find(mod.filename);
    if (b != m.bytes.end() && b->second.md5 == md5) return &mod;
  }
  return nullptr;
}

// Whether the addon is the program's: recorded with these bytes (a mod's while its stash copy
// holds them), a bridge while the bridge folder keeps one, or one the program once placed. A
// version the record says was replaced is not the program's by that alone: its bytes may be the
// last copy the player has (adopt_players_addons).
bool programs_addon(const Making& m, const PresentAddon& p) {
  const std::string& md5 = p.digest->md5;
  const RecordedAddon* rec = m.folder ? m.folder->addon(p.name) : nullptr;
  if (rec && rec->md5 == md5) {
    if (rec->owner != kOwnerMod) return true;
    auto b = m.bytes.find(rec->label);
    if (b != m.bytes.end() && b->second.md5 == md5) return true;
  }
  if (m.view.bridge_kept && p.bridge) return true;
  return std::any_of(m.record.placed.begin(), m.record.placed.end(), [&](const PlacedAddon& a) { return a.md5 == md5; });
}

// The addon's data parts beside its stash copy `file`: all of them for a new copy, else those the
// copy lacks (a listed mod's copy made whole again by the player's whole addon, which is then
// mounted from where it stands).
void copy_parts(Making& m, const std::string& file, const PresentAddon& p, bool fresh) {
  const AddonParts kept = fresh ? AddonParts{} : m.bytes[file].parts;
  bool added = false;
  for (const AddonPart& part : p.parts.parts) {
    if (!part.present) continue;
    const bool there = std::any_of(kept.parts.begin(), kept.parts.end(),
                                   [&](const AddonPart& k) { return k.index == part.index && k.present; });
    const std::string name = addon_part_name(file, part.index);
    const auto copied = [&](const JournalCopy& c) { return c.file == name; };
    if (there || std::any_of(m.plan.copies.begin(), m.plan.copies.end(), copied)) continue;
    const auto link = p.part_links.find(part.index);
    m.plan.copies.push_back(JournalCopy{name, (p.path.parent_path() / part.name).string(), {}, file,
                                        link == p.part_links.end() ? std::string() : link->second});
    added = true;
  }
  if (!fresh && added && !kept.whole() && p.parts.whole())
    m.bytes[file] = ModBytes{p.path, p.digest->md5, p.digest->size, p.parts, true, p.unreadable, p.link.has_value(),
                             p.identity ? p.identity : m.bytes[file].identity};
}

// The newest version of the listed mod `mod` is (itself unless an earlier one).
const ManagedMod* newest_version(const std::vector<ManagedMod>& mods, const ManagedMod& mod) {
  if (mod.replaced_by.empty()) return &mod;
  auto it = std::find_if(mods.begin(), mods.end(), [&](const ManagedMod& x) { return x.filename == mod.replaced_by; });
  return it == mods.end() ? &mod : &*it;
}

// What a file holding `identity` is to the mods listed (mod_identity.h), never by its name alone:
// of every version listed (none waiting for a choice), the nearest one the file is plainly a new
// version of, else the nearest one it overlaps; the file's `name` counts where it is the name
// that mod's addon had in the folder when a mode took it out (`over_slot` where the player wrote
// it over the file the program had placed there) or the mod's own name; the newest version of
// that mod is the one named. None for a mod of its own. `except`: the entry being added for the
// file (an import's). `earlier`: the file holds an earlier version, which replaces nothing, so a
// mod whose copy this change makes may be named too.
struct VersionMatch {
  const ManagedMod* mod = nullptr;  // the newest version of the listed mod
  VersionVerdict verdict = VersionVerdict::OtherMod;
  ModOverlap overlap = {};  // where they overlap
};
VersionMatch version_match(const Making& m, const std::string& name, const ModIdentity& identity,
                           const std::string& except = {}, bool earlier = false) {
  VersionMatch found;
  double best = 0;
  if (!trusted_identity(identity)) return found;
  for (const ManagedMod& mod : m.plan.mods) {
    if (mod.is_trimcore || mod.is_bridge || mod.overlap || mod.filename == except) continue;
    const auto b = m.bytes.find(mod.filename);
    if (b == m.bytes.end() || !b->second.identity || !trusted_identity(*b->second.identity)) continue;
    VersionFacts facts{mod.display_name == name, false};
    if (m.folder)
      for (const ModName& n : m.folder->mod_names)
        if (n.file == name && n.mod == mod.filename) {
          facts.same_name = true;
          facts.over_slot = facts.over_slot || n.written_over;
        }
    const VersionVerdict verdict = version_verdict(identity, *b->second.identity, facts);
    if (verdict == VersionVerdict::OtherMod) continue;
    const double alike = likeness(identity, *b->second.identity);
    const bool plainer = verdict == VersionVerdict::NewVersion && found.verdict != VersionVerdict::NewVersion;
    if (found.mod && !plainer && (verdict != found.verdict || alike <= best)) continue;
    const ManagedMod* newest = newest_version(m.plan.mods, mod);
    if (newest->filename == except) continue;
    const ModIdentity& listed = *b->second.identity;
    found = VersionMatch{newest, verdict, overlap_of(identity, listed, newest->filename)};
    best = alike;
  }
  if (!found.mod || earlier) return found;
  // One whose copy this change makes (an import's) is not replaced in the same change.
  const bool copying = std::any_of(m.plan.copies.begin(), m.plan.copies.end(),
                                   [&](const JournalCopy& c) { return c.file == found.mod->filename; });
  return copying ? VersionMatch{} : found;
}

// `newer` (the entry of a new version's stash copy, in the list) takes the place of `old`, the
// newest version before it: its place in the list (so its slot under Competitive) and the switch
// of the mod (on when a version of it is: the player may have switched an earlier one on); `old`
// and its earlier versions stay listed, switched off, as earlier versions of it, their copies
// kept until the player deletes them. The names are taken by value: they are often a listed
// entry's, and the list moves.
void take_place(Making& m, const std::string old_file, const std::string newer_file) {
  std::vector<ManagedMod>& mods = m.plan.mods;
  const auto at = [&](const std::string& file) {
    return std::find_if(mods.begin(), mods.end(), [&](const ManagedMod& x) { return x.filename == file; });
  };
  auto newer = at(newer_file);
  if (newer == mods.end() || at(old_file) == mods.end()) return;
  ManagedMod entry = std::move(*newer);
  mods.erase(newer);
  auto old = at(old_file);
  entry.enabled = false;
  entry.replaced_by.clear();
  for (ManagedMod& mod : mods)
    if (mod.filename == old_file || mod.replaced_by == old_file) {
      entry.enabled = entry.enabled || mod.enabled;
      mod.enabled = false;
      mod.replaced_by = newer_file;
    }
  mods.insert(old, std::move(entry));
  // A file waiting for a choice about the old one waits for one about the newer one.
  for (ManagedMod& mod : mods)
    if (mod.overlap && mod.overlap->mod == old_file) mod.overlap->mod = newer_file;
  if (const auto b = m.bytes.find(old_file); b != m.bytes.end() && b->second.md5) m.superseded.push_back(*b->second.md5);
  m.renamed[old_file] = newer_file;
}

// The file is the new version of `old`: copied into a stash copy of its own under the mod's name,
// taking the old one's place (take_place).
void renew(Making& m, const ManagedMod& old, const PresentAddon& p) {
  const std::string prefix = old.filename.starts_with("user_") ? "user_" : "custom_";
  const std::string file = unused_stash_name(prefix, p.name, m.plan.mods);
  const std::string before = old.filename, name = old.display_name;
  m.plan.mods.push_back(ManagedMod{file, file, name, true, false, false, p.digest->size + p.parts.present_bytes()});
  m.plan.copies.push_back(JournalCopy{file, p.path.string(), p.digest->md5, {}, p.link.value_or("")});
  copy_parts(m, file, p, true);
  m.bytes[file] = ModBytes{p.path, p.digest->md5, p.digest->size, p.parts, true, p.unreadable, p.link.has_value(), p.identity};
  take_place(m, before, file);
  m.told.push_back(fmt::format("{} in the addons folder is taken as the new version of {}: the earlier version stays in "
                               "the list, switched off.",
                               p.name, name));
}

// Whether the game can read the file whole, so that it may be a version of a mod.
bool readable_whole(const PresentAddon& p) { return p.digest && p.identity && !p.unreadable && p.parts.whole(); }

// The mod's name as the player knows it.
std::string known_as(const Making& m, const std::string& file) {
  for (const ManagedMod& mod : m.plan.mods)
    if (mod.filename == file) return mod.display_name;
  return file;
}

// "{what} shares {3 of its 5 files} with {mod}: it waits out of the game until you choose …".
std::string waits_text(const Making& m, std::string_view what, const ModOverlap& overlap) {
  const std::string mod = known_as(m, overlap.mod);
  return fmt::format("{} shares {} with {}: it waits out of the game until you choose on the mods page whether it is "
                     "the new version of {} or a mod of its own.",
                     what, shared_files_text(overlap), mod, mod);
}

// Whether these bytes are of a mod's version that a newer one replaced (or the player deleted).
bool replaced_before(const Making& m, const std::string& md5) {
  return std::find(m.record.superseded.begin(), m.record.superseded.end(), md5) != m.record.superseded.end();
}

// Every addon the folder's record does not know as the program's is the player's: listed (by its
// bytes, once whatever names they sit under) before it may leave the folder: as a mod's new
// version where it plainly is one (version_match), as an earlier version of the mod it shares
// entries with where its bytes are of a version replaced before, waiting for the player's choice
// where it overlaps a mod, else as a mod of its own. An addon file the game never loads (its name
// is no addon name) that plainly holds a listed mod's new version is taken so too, and leaves the
// folder.
void adopt_players_addons(Making& m) {
  std::set<std::string> adopted;
  for (const PresentAddon& p : m.view.present) {
    if (!p.digest || programs_addon(m, p) || adopted.count(p.digest->md5)) continue;
    if (const ManagedMod* listed = mod_with_bytes(m, p.digest->md5)) {
      const bool unstashed = std::any_of(m.plan.copies.begin(), m.plan.copies.end(),
                                         [&](const JournalCopy& c) { return c.file == listed->filename; });
      if (!unstashed) copy_parts(m, listed->filename, p, false);
      continue;
    }
    adopted.insert(p.digest->md5);
    // An earlier version belongs with its mod even where that mod's new version is copied in by
    // this change.
    const bool earlier = replaced_before(m, p.digest->md5);
    const VersionMatch match = readable_whole(p) ? version_match(m, p.name, *p.identity, {}, earlier) : VersionMatch{};
    if (match.verdict == VersionVerdict::NewVersion && !earlier) {
      renew(m, *match.mod, p);
      continue;
    }
    const std::string file = unused_stash_name("custom_", p.name, m.plan.mods);
    ManagedMod mod{file, file, p.name, true, false, false, p.digest->size + p.parts.present_bytes()};
    if (earlier && match.mod) {
      // A version the record says was replaced: an earlier one of the mod it shares entries with.
      mod.enabled = false;
      mod.replaced_by = match.mod->filename;
      m.told.push_back(fmt::format("{} in the addons folder holds an earlier version of {}: it is listed with it, "
                                   "switched off.",
                                   p.name, match.mod->display_name));
    } else if (match.verdict == VersionVerdict::Overlap) {
      mod.enabled = false;
      mod.overlap = match.overlap;
      m.told.push_back(waits_text(m, fmt::format("{} in the addons folder", p.name), match.overlap));
    }
    m.plan.mods.push_back(std::move(mod));
    m.plan.copies.push_back(JournalCopy{file, p.path.string(), p.digest->md5, {}, p.link.value_or("")});
    copy_parts(m, file, p, true);
    m.bytes[file] = ModBytes{p.path, p.digest->md5, p.digest->size, p.parts, true, p.unreadable, p.link.has_value(), p.identity};
  }
  for (const PresentAddon& p : m.view.unloaded_addons) {
    if (!readable_whole(p) || mod_with_bytes(m, p.digest->md5) || adopted.count(p.digest->md5) ||
        replaced_before(m, p.digest->md5))
      continue;
    const VersionMatch match = version_match(m, p.name, *p.identity);
    if (match.verdict != VersionVerdict::NewVersion) continue;
    adopted.insert(p.digest->md5);
    renew(m, *match.mod, p);
    m.taken_unloaded.push_back(p);
  }
}

// An import that plainly holds a listed mod's new version takes that mod's place (take_place);
// one that overlaps a mod waits, switched off, for the player's choice.
void place_imports(Making& m) {
  for (const JournalCopy& c : std::vector<JournalCopy>(m.plan.copies)) {
    if (!c.part_of.empty()) continue;
    const auto b = m.bytes.find(c.file);
    const auto entry = std::find_if(m.plan.mods.begin(), m.plan.mods.end(), [&](const ManagedMod& x) { return x.filename == c.file; });
    if (b == m.bytes.end() || !b->second.identity || b->second.unreadable || !b->second.parts.whole() ||
        entry == m.plan.mods.end())
      continue;
    const std::string name = entry->display_name;
    const VersionMatch match = version_match(m, name, *b->second.identity, c.file);
    if (match.verdict == VersionVerdict::Overlap) {
      entry->enabled = false;
      entry->overlap = match.overlap;
      m.told.push_back(waits_text(m, name, match.overlap));
      continue;
    }
    if (match.verdict != VersionVerdict::NewVersion) continue;
    const std::string before = match.mod->display_name;
    take_place(m, match.mod->filename, c.file);
    m.told.push_back(
        fmt::format("{} is taken as the new version of {}: the earlier version stays in the list, switched off.", name, before));
  }
}

// The player's choices about files that wait (ModOverlap): the new version of the mod they overlap
// (take_place), or a mod of their own, switched on. A file whose mod is no longer listed is a mod of
// its own.
void take_choices(Making& m, const std::vector<VersionChoice>& choices) {
  for (const VersionChoice& choice : choices) {
    auto entry = std::find_if(m.plan.mods.begin(), m.plan.mods.end(),
                              [&](const ManagedMod& x) { return x.filename == choice.file && x.overlap; });
    if (entry == m.plan.mods.end()) continue;
    const std::string mod = entry->overlap->mod, name = entry->display_name;
    entry->overlap.reset();
    const bool listed = std::any_of(m.plan.mods.begin(), m.plan.mods.end(), [&](const ManagedMod& x) { return x.filename == mod; });
    if (!choice.new_version || !listed) {
      entry->enabled = true;
      continue;
    }
    const std::string before = known_as(m, mod);
    take_place(m, mod, choice.file);
    m.told.push_back(fmt::format("{} is taken as the new version of {}, as you chose: the earlier version stays in the "
                                 "list, switched off.",
                                 name, before));
  }
  // A file whose mod left the list (deleted) waits about the nearest one it overlaps still; one that
  // overlaps none any more is a mod of its own, switched on as it came in.
  for (size_t i = 0; i < m.plan.mods.size(); ++i) {
    ManagedMod& mod = m.plan.mods[i];
    if (!mod.overlap) continue;
    const std::string of = mod.overlap->mod, file = mod.filename;
    if (std::any_of(m.plan.mods.begin(), m.plan.mods.end(), [&](const ManagedMod& x) { return x.filename == of; }))
      continue;
    const auto b = m.bytes.find(file);
    const VersionMatch match =
        b != m.bytes.end() && b->second.identity ? version_match(m, mod.display_name, *b->second.identity, file) : VersionMatch{};
    ManagedMod& again = m.plan.mods[i];  // version_match reads the list
    if (match.mod) {
      again.overlap = match.overlap;
    } else {
      again.overlap.reset();
      again.enabled = true;
    }
  }
}

Result<ModeSteps> stats_steps(Making& m) {
  auto with_addons = add_addons_search_path(m.view.gameinfo_own);
  if (!with_addons) return fail(fmt::format("Left gameinfo.gi unchanged: {}.", with_addons.error()));
  m.add_gameinfo(*with_addons, "Failed writing STATS gameinfo.gi: ");
  ModeSteps steps{"Applied STATS: graphics untouched & addons enabled (place bridge VPK to capture live stats).", {}, {}, {}};
  if (!m.view.bridge && m.view.bridge_error.empty()) return steps;
  const std::string slot = "pak01_dir.vpk";
  if (!m.view.bridge) return fail(fmt::format("Failed mounting bridge VPK in {}: {}", slot, m.view.bridge_error));
  const SourceFile& bridge = *m.view.bridge;
  m.add_copy(m.view.addons_prefix + slot, bridge, fmt::format("Failed mounting bridge VPK in {}: ", slot));
  steps.addons.push_back(RecordedAddon{slot, std::string(kOwnerBridge), {}, bridge.digest.md5, bridge.digest.size, {}, {}, {}});
  steps.message = "Applied STATS: graphics untouched, mounted live bridge VPK only (pak01_dir.vpk).";
  return steps;
}

// Where a pack's video.txt or autoexec.cfg stands (of any pack the program placed), the player's
// own comes back (or the pack's goes, when the player had none); a file of the player's stays as
// it is. `shipped`: the files the mode's pack places itself, left to it.
void give_back_players_cfg(Making& m, const std::set<std::string>& shipped = {}) {
  for (const auto& [below, failure] : {std::pair{"cfg/video.txt", "Failed restoring vanilla video.txt: "},
                                       std::pair{"cfg/autoexec.cfg", "Failed restoring autoexec.cfg: "}}) {
    const std::string path = std::string(kCitadel) + below;
    const TargetNow& now = m.view.targets.at(path);
    if (shipped.count(path) || !now.exists || !m.view.pack_holds(below, now.digest)) continue;
    const auto own = m.view.players_cfg.find(below);
    if (own != m.view.players_cfg.end() && own->second) m.add_copy(path, *own->second, failure);
    else m.plan.removals.push_back(path);
  }
}

// The pack's other files that still hold its bytes go; one that replaced a file of the game's
// gives it back.
void take_out_pack_files(Making& m) {
  if (!m.folder) return;
  for (const RecordedFile& f : m.folder->pack_files) {
    if (std::find(std::begin(kPackCfgFiles), std::end(kPackCfgFiles), f.path) != std::end(kPackCfgFiles)) continue;
    const std::string path = std::string(kCitadel) + f.path;
    const auto now = m.view.targets.find(path);
    if (now == m.view.targets.end() || !now->second.digest || now->second.digest->md5 != f.md5) continue;
    const auto first = m.view.first_versions.find(path);
    if (first != m.view.first_versions.end() && first->second.digest.md5 != f.md5) {
      m.add_copy(path, first->second, fmt::format("Failed restoring {}: ", f.path));
    } else {
      m.plan.removals.push_back(path);
      m.plan.pack_leftovers.push_back(path);
    }
  }
}

ModeSteps default_steps(Making& m) {
  m.add_gameinfo(m.view.gameinfo_own, "Failed restoring vanilla gameinfo.gi: ");
  give_back_players_cfg(m);
  take_out_pack_files(m);
  return ModeSteps{"Applied Default (Vanilla): restored stock gameinfo.gi & video.txt, cleared active addons.", {}, {}, {}};
}

// The kind of why a switched-on mod is not mounted, from what its bytes are.
NotInGameKind not_mounted_kind(const Making& m, const std::string& file) {
  const auto b = m.bytes.find(file);
  if (b == m.bytes.end() || !b->second.present) return NotInGameKind::StashCopyMissing;
  if (b->second.unreadable) return NotInGameKind::NotReadable;
  if (!b->second.parts.whole()) return NotInGameKind::NotWhole;
  return NotInGameKind::Other;
}

Result<ModeSteps> competitive_steps(Making& m, const std::map<std::string, NotInGame>& left_out, bool mods_command) {
  std::map<std::string, std::string> left_out_words;
  for (const auto& [file, why] : left_out) left_out_words[file] = why.why;
  auto mounted = plan_competitive_mode(m.view, m.plan.mods, m.bytes, left_out_words);
  if (!mounted) return fail(std::move(mounted.error()));
  // A mod command leaves the player's cfg files as they stand: their graphics set in the game.
  if (mods_command)
    std::erase_if(mounted->files, [&](const PlannedFile& f) {
      const std::string below = f.path.substr(kCitadel.size());
      const auto now = m.view.targets.find(f.path);
      return f.from == PlannedFile::From::PackEntry &&
             std::find(std::begin(kPackCfgFiles), std::end(kPackCfgFiles), below) != std::end(kPackCfgFiles) &&
             now != m.view.targets.end() && now->second.exists && !m.view.pack_holds(below, now->second.digest);
    });
  m.plan.files = std::move(mounted->files);
  m.plan.in_place = std::move(mounted->in_place);
  for (const auto& [file, why] : mounted->not_mounted) {
    const auto out = left_out.find(file);
    m.plan.not_mounted[file] = out != left_out.end() ? out->second : NotInGame{not_mounted_kind(m, file), why};
  }
  // The player's video.txt and autoexec.cfg as they stand just before the pack's replace them (or
  // that there is none), for Default to give back; a pack's file there is no player's. Where this
  // pack ships none, an earlier pack's gives way to the player's.
  std::set<std::string> shipped;
  for (std::string_view below : kPackCfgFiles) {
    const std::string path = std::string(kCitadel) + std::string(below);
    const auto& pack = m.view.pack->files;
    if (std::none_of(pack.begin(), pack.end(), [&](const PackFile& f) { return f.path == path; })) continue;
    shipped.insert(path);
    const TargetNow& now = m.view.targets.at(path);
    const bool placed = std::any_of(m.plan.files.begin(), m.plan.files.end(), [&](const PlannedFile& f) { return f.path == path; });
    if (placed && (!now.exists || !m.view.pack_holds(std::string(below), now.digest))) m.plan.keep_player.emplace_back(below);
  }
  give_back_players_cfg(m, shipped);
  // The pack's settings over the game's own file, the addons path in.
  PackGameinfo over{m.view.gameinfo_own, {}};
  if (m.view.pack->gameinfo) over = overlay_pack_gameinfo(m.view.gameinfo_own, *m.view.pack->gameinfo, m.view.older_gameinfos);
  auto with_addons = add_addons_search_path(over.text);
  if (!with_addons) return fail(fmt::format("Left gameinfo.gi unchanged: {}.", with_addons.error()));
  m.add_gameinfo(*with_addons, {});
  if (auto note = pack_gameinfo_note(over)) mounted->message += " " + *note;
  return ModeSteps{std::move(mounted->message), std::move(mounted->addons), std::move(mounted->pack_files),
                   std::move(over.edits)};
}

// Every addon the mode does not mount at its name leaves, its data parts with it (but those an
// addon of the mode has at the same names); one that does not read stays, and nothing may land on
// it. And the parts the program placed that no addon names any more (a mod's new version copied
// over its directory file alone).
Status plan_removals(Making& m, const ModeSteps& steps) {
  std::set<std::string> mounted, leaving;
  for (const RecordedAddon& a : steps.addons) {
    mounted.insert(a.file);
    mounted.insert(a.parts.begin(), a.parts.end());
  }
  for (const PresentAddon& p : m.view.present) {
    const bool stays = mounted.count(p.name) > 0;
    if (!p.digest && stays && p.link)
      return fail(fmt::format("{} in the addons folder is a link to {}, which cannot be read ({}): connect the drive "
                              "it is on, or delete the link, then apply again. Nothing was changed.",
                              p.name, *p.link, p.error));
    if (!p.digest) {
      if (stays) return fail(fmt::format("Failed stashing custom mod {}: {}", p.name, p.error));
      continue;
    }
    if (!stays) leaving.insert(p.name);
    for (const AddonPart& part : p.parts.parts)
      if (part.present && !mounted.count(part.name)) leaving.insert(part.name);
  }
  // A file the game never loads taken as a mod's new version leaves with its parts.
  for (const PresentAddon& p : m.taken_unloaded) {
    leaving.insert(p.name);
    for (const AddonPart& part : p.parts.parts)
      if (part.present) leaving.insert(part.name);
  }
  if (m.folder)
    for (const RecordedAddon& a : m.folder->addons)
      for (const std::string& part : a.parts)
        if (!mounted.count(part) && disk_stamp(addons_dir_of(m.view.deadlock_dir) / part)) leaving.insert(part);
  for (const std::string& name : leaving) m.plan.removals.push_back(m.view.addons_prefix + name);
  return {};
}

// The names the mods that leave the folder had there, beside those remembered before; a name
// an addon of the mode takes now names no mod that left.
std::vector<ModName> names_after(const GameFolderRecord& before, const std::vector<RecordedAddon>& mounted) {
  std::vector<ModName> names = before.mod_names;
  const auto taken = [&](const std::string& file) {
    return std::any_of(mounted.begin(), mounted.end(), [&](const RecordedAddon& a) { return a.file == file; });
  };
  std::erase_if(names, [&](const ModName& n) { return taken(n.file); });
  for (const RecordedAddon& a : before.addons) {
    if (a.owner != kOwnerMod || a.label.empty() || taken(a.file)) continue;
    std::erase_if(names, [&](const ModName& n) { return n.mod == a.label || n.file == a.file; });
    names.push_back(ModName{a.file, a.label});
  }
  if (names.size() > kMaxModNames) names.erase(names.begin(), names.end() - kMaxModNames);
  return names;
}

// What STATS and Default leave out of the game, said after their own words: the player's
// switched-on mods, kept aside until Competitive, and those the game could not read anyway.
std::string kept_out_text(const Making& m) {
  size_t on = 0;
  std::vector<std::string> unreadable;
  for (const ManagedMod& mod : m.plan.mods) {
    if (mod.is_trimcore || mod.is_bridge) continue;
    if (mod.enabled) ++on;
    auto b = m.bytes.find(mod.filename);
    if (b != m.bytes.end() && b->second.unreadable)
      unreadable.push_back(fmt::format("{} ({})", mod.display_name, *b->second.unreadable));
  }
  std::string text;
  if (on)
    text += fmt::format(" Your {} mod{} switched on {} kept aside and out of the game until you apply Competitive.", on,
                        on == 1 ? "" : "s", on == 1 ? "is" : "are");
  if (!unreadable.empty())
    text += fmt::format(" The game cannot read {}, so {} never mounted.", fmt::join(unreadable, ", "),
                        unreadable.size() == 1 ? "it is" : "they are");
  return text;
}

}  // namespace

std::string unused_stash_name(std::string_view prefix, const std::string& name, const std::vector<ManagedMod>& mods) {
  // A name is taken by an entry's, and by one that would share a data part name with it.
  const auto taken = [&](const std::string& file) {
    const std::optional<std::string> as_part = part_name_stem(file);
    return std::any_of(mods.begin(), mods.end(), [&](const ManagedMod& m) {
      return m.filename == file || m.id == file || as_part == addon_stem(m.filename) ||
             part_name_stem(m.filename) == addon_stem(file);
    });
  };
  std::string file = std::string(prefix) + name;
  for (int n = 2; taken(file); ++n) file = fmt::format("{}{}_{}", prefix, n, name);
  return file;
}

Result<ModePlan> plan_change(const AddonsRecord& record, const FolderView& view, std::optional<ConfigMode> mode,
                             const std::vector<ManagedMod>& mods, const std::vector<JournalCopy>& copies,
                             const std::map<std::string, NotInGame>& left_out, bool mods_command,
                             const std::vector<VersionChoice>& choices) {
  Making m{record, view, record.folder(view.deadlock_dir), {}, view.mods};
  m.plan.mode = mode;
  m.plan.mods = mods;
  m.plan.copies = copies;
  // A mod listed with the bytes of an import already is not imported twice.
  for (const JournalCopy& c : copies) {
    if (!c.part_of.empty()) continue;
    const bool listed = std::any_of(mods.begin(), mods.end(), [&](const ManagedMod& mod) {
      auto b = view.mods.find(mod.filename);
      return mod.filename != c.file && b != view.mods.end() && b->second.md5 == c.md5;
    });
    if (!listed) continue;
    std::erase_if(m.plan.copies, [&](const JournalCopy& x) { return x.file == c.file || x.part_of == c.file; });
    std::erase_if(m.plan.mods, [&](const ManagedMod& mod) { return mod.filename == c.file; });
    m.bytes.erase(c.file);
  }
  place_imports(m);
  take_choices(m, choices);
  m.plan.after = record;
  m.plan.after.checksums = view.checksums;
  // A mod whose stash copy is gone cannot be on: said, and shown off.
  for (const ManagedMod& mod : m.plan.mods) {
    if (!mod.enabled || mod.is_trimcore || mod.is_bridge) continue;
    const auto b = m.bytes.find(mod.filename);
    if (b == m.bytes.end() || !b->second.present)
      m.plan.not_mounted[mod.filename] = NotInGame{NotInGameKind::StashCopyMissing, std::string(kStashCopyMissing)};
  }
  if (mode) {
    adopt_players_addons(m);
    Result<ModeSteps> steps = *mode == ConfigMode::Stats         ? stats_steps(m)
                              : *mode == ConfigMode::Competitive ? competitive_steps(m, left_out, mods_command)
                                                                 : Result<ModeSteps>(default_steps(m));
    if (!steps) return fail(std::move(steps.error()));
    if (auto r = plan_removals(m, *steps); !r) return fail(std::move(r.error()));
    GameFolderRecord& after = m.plan.after.folder_for(view.deadlock_dir);
    after.mode = std::string(config_mode_name(*mode));
    after.read_back = false;
    after.mod_names = names_after(after, steps->addons);
    for (ModName& n : after.mod_names) {
      if (auto it = m.renamed.find(n.mod); it != m.renamed.end()) n.mod = it->second;
      n.written_over = false;  // the file written over is listed now
    }
    after.addons = std::move(steps->addons);
    m.plan.pack_files_carried = !steps->pack_files;
    if (steps->pack_files) after.pack_files = std::move(*steps->pack_files);
    after.gameinfo_edits = std::move(steps->gameinfo_edits);
    m.plan.message = std::move(steps->message);
    if (*mode != ConfigMode::Competitive) m.plan.message += kept_out_text(m);
    for (const std::string& text : m.told) m.plan.message += " " + text;
    const bool gameinfo_written = std::any_of(m.plan.files.begin(), m.plan.files.end(),
                                              [](const PlannedFile& f) { return f.path == kGameInfo; });
    if (gameinfo_written && view.gameinfo_read_only)
      m.plan.message += " gameinfo.gi was read-only: it was changed all the same and is kept read-only.";
  }
  m.plan.new_versions = m.told;
  std::vector<std::string>& superseded = m.plan.after.superseded;
  superseded.insert(superseded.end(), m.superseded.begin(), m.superseded.end());
  if (superseded.size() > kMaxPlacedAddons) superseded.erase(superseded.begin(), superseded.end() - kMaxPlacedAddons);
  // A mod that cannot be placed, or whose copy is gone, is not shown on.
  for (const auto& [file, why] : left_out) m.plan.not_mounted[file] = why;
  for (ManagedMod& mod : m.plan.mods) {
    auto out = m.plan.not_mounted.find(mod.filename);
    if (out != m.plan.not_mounted.end() &&
        (left_out.count(mod.filename) || out->second.kind == NotInGameKind::StashCopyMissing))
      mod.enabled = false;
  }
  // A change of the list is the player's: the switches of a list rebuilt are read back no more.
  if (record.mods != m.plan.mods) m.plan.after.switches_unread.clear();
  m.plan.after.mods = m.plan.mods;
  return std::move(m.plan);
}

}  // namespace vv
