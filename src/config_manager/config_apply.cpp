#include "src/config_manager/config_apply.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/competitive_mode.h"
#include "src/config_manager/game_files.h"
#include "src/config_manager/gameinfo_paths.h"
#include "src/config_manager/install_backups.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/settings.h"
#include "src/config_manager/staged_files.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "src/vpk_builder/bridge_vpk.h"
#include "src/vpk_builder/checksums.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAddonsPrefix = "game/citadel/addons/";
constexpr std::string_view kGameInfo = "game/citadel/gameinfo.gi";
constexpr std::string_view kVideo = "game/citadel/cfg/video.txt";
constexpr std::string_view kAutoexec = "game/citadel/cfg/autoexec.cfg";
// The player's files a pack's may replace: kept just before, never taken for the player's while
// they hold a pack's bytes.
constexpr std::string_view kPackCfgFiles[] = {"cfg/video.txt", "cfg/autoexec.cfg"};

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

fs::path game_config_dir(const fs::path& deadlock_dir) { return deadlock_dir / "game" / "citadel"; }

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

// The file as UTF-8 text; the system's text on failure.
Result<std::string> read_text(const fs::path& p) {
  auto bytes = read_file_bytes(p, kMaxStoredFileBytes);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

// A whole-file copy into the data folder.
Status copy_to_data(const fs::path& from, const fs::path& to) { return copy_file_atomic(from, to, kMaxCopiedFileBytes); }

// The MD5s the pack's own cfg files have had (path below game/citadel -> MD5s): as the pack
// archive shows them, and as any folder's record noted them.
class PackFileBytes {
 public:
  PackFileBytes(const ModManagerPaths& paths, const ConfigModeInput& config, const AddonsRecord& record,
                const platform::Environment& env) {
    for (const GameFolderRecord& f : record.folders)
      for (const RecordedFile& file : f.pack_files) md5s_[file.path].insert(file.md5);
    auto pack = resolve_pack_zip_path(paths.packs_dir, config.trimcore_zip_path, kPackZipName, kPackZipCandidates, env);
    std::error_code ec;
    if (!pack || !fs::is_regular_file(*pack, ec)) return;
    auto zip = ZipReader::open(*pack);
    if (!zip) return;
    for (uint64_t i = 0; i < zip->entry_count() && i < kZipMaxEntries; ++i) {
      auto entry = zip->entry(i);
      if (!entry || entry->is_link || entry->declared_size > kMaxStoredFileBytes) continue;
      std::string name = entry->name;
      std::replace(name.begin(), name.end(), '\\', '/');
      if (!name.starts_with("game/citadel/")) continue;
      const std::string below = name.substr(13);
      if (std::find(std::begin(kPackCfgFiles), std::end(kPackCfgFiles), below) == std::end(kPackCfgFiles)) continue;
      if (auto md5 = zip_entry_md5(*zip, i, entry->declared_size, kMaxStoredFileBytes)) md5s_[below].insert(std::move(*md5));
    }
  }
  // Whether `file` holds the pack's bytes for `below`.
  bool holds(std::string_view below, const fs::path& file) const {
    auto it = md5s_.find(std::string(below));
    if (it == md5s_.end()) return false;
    auto digest = file_digest(file);
    return digest && it->second.count(digest->md5) > 0;
  }

 private:
  std::map<std::string, std::set<std::string>> md5s_;
};

// The pack from Downloads into packs; a bridge adopted from addons. Nothing of the game's files:
// each mode derives what it writes from the install's files as they stand.
void adopt_pack_and_bridge(const fs::path& deadlock_dir, const ModManagerPaths& paths, const platform::Environment& env) {
  if (!path_exists(paths.packs_dir / kPackZipName)) {
    // A convenience copy: a pack that is still missing is reported where it is needed.
    if (auto downloads = platform::downloads_dir(env); downloads && path_exists(*downloads / kPackZipName))
      (void)copy_to_data(*downloads / kPackZipName, paths.packs_dir / kPackZipName);
  }
  (void)adopt_bridge_vpk(addons_dir_of(deadlock_dir), paths.bridge_dir);
}

// The player's own file for `below` ("cfg/video.txt") where the pack's stands: the one kept
// just before a pack's replaced it (none when there was none); without that (a record lost),
// the install's first replaced version, else the data folder's backups of an earlier release
// when this is the only install recorded; never a file holding the pack's bytes.
std::optional<fs::path> players_file(const fs::path& deadlock_dir, const ModManagerPaths& paths, std::string_view below,
                                     const PackFileBytes& pack, bool only_install) {
  const KeptPlayerFile kept = kept_player_file(paths, deadlock_dir, below);
  if (kept.state == KeptPlayerFile::State::Kept) return kept.copy;
  if (kept.state == KeptPlayerFile::State::Absent) return std::nullopt;
  const std::string name = fs::path(below).filename().string();
  std::vector<fs::path> candidates{install_backups_dir(paths, deadlock_dir) / "game" / below};
  if (only_install) {
    candidates.push_back(paths.backups_dir / (name + ".orig"));
    candidates.push_back(paths.backups_dir / "game" / below);
  }
  for (const fs::path& c : candidates)
    if (path_exists(c) && !pack.holds(below, c)) return c;
  return std::nullopt;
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

struct ModeSteps {
  std::string message;
  std::vector<RecordedAddon> addons;                    // what the mode mounts
  std::optional<std::vector<RecordedFile>> pack_files;  // the pack's other files, when it placed the pack
  std::vector<GameinfoEdit> gameinfo_edits;             // the pack's settings put into gameinfo.gi
};

// The install's gameinfo.gi as the game has it now, and the game's own file in it (ours taken out).
struct GameinfoNow {
  std::string current;
  std::string own;
};

// gameinfo.gi staged as `text` unless it holds it already.
StageResult stage_gameinfo(StagedFiles& staged, const GameinfoNow& now, const std::string& text) {
  if (text == now.current) return {};
  return staged.add_bytes(kGameInfo, text);
}

Result<ModeSteps> default_steps(const fs::path& deadlock_dir, const ModManagerPaths& paths, const PackFileBytes& pack,
                                const GameinfoNow& gameinfo, bool only_install, StagedFiles& staged) {
  if (auto r = stage_gameinfo(staged, gameinfo, gameinfo.own); !r)
    return fail(fmt::format("Failed restoring vanilla gameinfo.gi: {}", r.error().text));
  // Where the pack's video.txt or autoexec.cfg stands, the player's own comes back (or the pack's
  // goes, when the player had none); a file of the player's stays as it is.
  for (const auto& [below, error] : {std::pair{kVideo, "Failed restoring vanilla video.txt: {}"},
                                     std::pair{kAutoexec, "Failed restoring autoexec.cfg: {}"}}) {
    const std::string_view cfg = below.substr(std::string_view("game/citadel/").size());
    const fs::path current = deadlock_dir / below;
    if (!path_exists(current) || !pack.holds(cfg, current)) continue;
    if (auto own = players_file(deadlock_dir, paths, cfg, pack, only_install)) {
      if (auto r = stage_copy(staged, deadlock_dir, below, *own); !r)
        return fail(fmt::format(fmt::runtime(error), r.error().text));
    } else {
      staged.add_removal(below);
    }
  }
  return ModeSteps{"Applied Default (Vanilla): restored stock gameinfo.gi & video.txt, cleared active addons.", {}, {}, {}};
}

Result<ModeSteps> stats_steps(const std::optional<fs::path>& bridge,
                              const std::map<std::string, std::string>& present, const GameinfoNow& gameinfo,
                              StagedFiles& staged) {
  auto with_addons = add_addons_search_path(gameinfo.own);
  if (!with_addons) return fail(fmt::format("Left gameinfo.gi unchanged: {}.", with_addons.error()));
  if (auto r = stage_gameinfo(staged, gameinfo, *with_addons); !r)
    return fail(fmt::format("Failed writing STATS gameinfo.gi: {}", r.error().text));
  ModeSteps steps{"Applied STATS: graphics untouched & addons enabled (place bridge VPK to capture live stats).", {}, {}, {}};
  if (bridge) {
    const std::string slot = "pak01_dir.vpk";
    auto digest = file_digest(*bridge);
    if (!digest) return fail(fmt::format("Failed mounting bridge VPK in pak01_dir.vpk: {}", digest.error()));
    if (auto it = present.find(slot); it == present.end() || it->second != digest->md5) {
      if (auto r = staged.add_copy(std::string(kAddonsPrefix) + slot, *bridge, kMaxCopiedFileBytes); !r)
        return fail(fmt::format("Failed mounting bridge VPK in pak01_dir.vpk: {}", r.error().text));
    }
    steps.addons.push_back(RecordedAddon{slot, std::string(kOwnerBridge), {}, digest->md5, digest->size, {}, {}, {}});
    steps.message = "Applied STATS: graphics untouched, mounted live bridge VPK only (pak01_dir.vpk).";
  }
  return steps;
}

// Competitive's gameinfo.gi: the pack's settings over the game's own file, the addons path in.
Result<std::vector<GameinfoEdit>> competitive_gameinfo(const fs::path& deadlock_dir, const ModManagerPaths& paths,
                                                       const TrimcorePack& pack, const GameinfoNow& gameinfo,
                                                       StagedFiles& staged) {
  PackGameinfo over{gameinfo.own, {}};
  if (pack.gameinfo)
    over = overlay_pack_gameinfo(gameinfo.own, *pack.gameinfo, older_seen_gameinfos(paths, deadlock_dir, gameinfo.own));
  auto with_addons = add_addons_search_path(over.text);
  if (!with_addons) return fail(fmt::format("Left gameinfo.gi unchanged: {}.", with_addons.error()));
  if (auto r = stage_gameinfo(staged, gameinfo, *with_addons); !r)
    return fail(stage_error_text(r.error(), deadlock_dir));
  return std::move(over.edits);
}

// "{error}. The game files were put back as they were." (or which could not be).
std::string put_back_text(std::string error, const RollBack& rolled) {
  error += error.ends_with('.') ? " " : ". ";
  if (rolled.done()) return error + "The game files were put back as they were.";
  std::vector<std::string> what = rolled.left;
  if (!rolled.error.empty()) what.push_back(rolled.error);
  return error + fmt::format("Could not put back {}; it is tried again at the next start.", fmt::join(what, "; "));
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

std::optional<std::string> missing_game_refusal(const fs::path& deadlock_dir) {
  std::error_code ec;
  if (fs::is_regular_file(deadlock_dir / kGameInfo, ec)) return std::nullopt;
  if (!fs::is_directory(deadlock_dir, ec))
    return fmt::format(
        "The Deadlock folder {} is not there: Deadlock may have been uninstalled, or the drive it is on is not "
        "mounted. Nothing was changed.",
        display(deadlock_dir));
  if (fs::is_directory(game_config_dir(deadlock_dir), ec))
    return fmt::format(
        "The Deadlock folder {} is missing game/citadel/gameinfo.gi, the file the game reads its search paths from: "
        "verify the game files in Steam (Library, right-click Deadlock, Properties, Installed Files, Verify integrity "
        "of game files) to restore it, then try again. Nothing was changed.",
        display(deadlock_dir));
  return fmt::format(
      "The Deadlock folder {} holds no game files (no game/citadel/gameinfo.gi): Deadlock may not be installed there, "
      "or the drive it is on is not mounted. If it is installed there, verifying the game files in Steam (Properties "
      "\u2192 Installed Files) puts gameinfo.gi back. Nothing was changed.",
      display(deadlock_dir));
}

struct ConfigApply::State {
  ConfigMode mode = ConfigMode::Stats;
  ModManagerPaths paths;
  fs::path deadlock_dir;
  AddonsRecord record;  // as opened; `pending` once journalled
  AddonsRecord applied;  // what commit saves
  std::vector<ManagedMod> mods_before, mods;
  std::vector<JournalCopy> copies;  // the stash copies to make, in order
  std::vector<PresentAddon> present;
  std::optional<TrimcorePack> pack;
  StagedFiles own;
  std::string message;
  bool pack_files_carried = false;  // the pack's files of an earlier apply, kept where they still stand
  bool journalled = false;
  bool finished = false;  // committed, or put back whole

  explicit State(const fs::path& dir) : deadlock_dir(dir), own(dir) {}
  ~State() {
    // A journal that still names the staging folder keeps it for the next start.
    if (journalled && !finished) staged().keep_staging();
  }
  StagedFiles& staged() { return pack ? pack->files : own; }

  // A failure once the journal may be written: what it names put back.
  std::string abandon(std::string error) {
    if (!record.pending) return error;
    const bool moves = !record.pending->places.empty() || !record.pending->removals.empty();
    const RollBack rolled = roll_back_apply(paths, record);
    finished = rolled.done();
    return moves || !rolled.done() ? put_back_text(std::move(error), rolled) : error;
  }
};

ConfigApply::ConfigApply(std::unique_ptr<State> state) : s_(std::move(state)) {}
ConfigApply::ConfigApply(ConfigApply&&) noexcept = default;
ConfigApply& ConfigApply::operator=(ConfigApply&&) noexcept = default;
ConfigApply::~ConfigApply() = default;

const std::optional<PendingApply>& ConfigApply::pending() const { return s_->record.pending; }

Result<ConfigApply> ConfigApply::plan(ConfigMode mode, const ConfigModeInput& config, const ModManagerPaths& paths,
                                      const ModsChange& change, const platform::Environment& env) {
  const fs::path deadlock_dir(config.deadlock_dir);
  if (auto refusal = missing_game_refusal(deadlock_dir)) return fail(std::move(*refusal));
  if (auto r = create_working_dirs(paths); !r) return fail(std::move(r.error()));
  auto opened = open_addons_record(paths, config, env);
  if (!opened) return fail(std::move(opened.error()));
  // A change a killed run left that cannot be put back yet comes first.
  if (opened->record.pending) return fail(std::move(opened->notice));

  auto s = std::make_unique<State>(deadlock_dir);
  s->mode = mode;
  s->paths = paths;
  s->record = std::move(opened->record);
  const PackFileBytes pack_bytes(paths, config, s->record, env);
  adopt_pack_and_bridge(deadlock_dir, paths, env);
  const GameFolderRecord* folder = s->record.folder(deadlock_dir);
  GameinfoNow gameinfo;
  {
    auto text = read_text(game_config_dir(deadlock_dir) / "gameinfo.gi");
    if (!text) return fail(fmt::format("Failed reading current gameinfo.gi: {}", text.error()));
    gameinfo.current = std::move(*text);
    gameinfo.own = game_own_gameinfo(gameinfo.current, folder ? folder->gameinfo_edits : std::vector<GameinfoEdit>{});
    note_seen_gameinfo(paths, deadlock_dir, gameinfo.own);
  }
  const bool only_install = s->record.folders.empty() ||
                            (s->record.folders.size() == 1 && s->record.folders[0].root == folder_key(deadlock_dir));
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
  s->mods_before = opened->mods;
  s->mods = s->mods_before;
  if (change.edit) change.edit(s->mods);
  std::map<std::string, UnstashedMod> unstashed;
  for (const JournalCopy& c : change.copies) {
    s->copies.push_back(c);
    if (!c.part_of.empty()) continue;
    std::error_code ec;
    const uint64_t size = fs::file_size(c.source, ec);
    unstashed[c.file] = UnstashedMod{c.source, FileDigest{c.md5, ec ? 0 : size}};
  }

  // A pack that does not unpack whole fails here, before anything else is touched.
  if (mode == ConfigMode::Competitive) {
    auto prepared = prepare_competitive_pack(deadlock_dir, paths, config.trimcore_zip_path, folder, env);
    if (!prepared) return fail(std::move(prepared.error()));
    s->pack = std::move(*prepared);
    // The player's video.txt and autoexec.cfg as they stand just before the pack's replace them
    // (or that there is none), for Default to give back; a pack's file there is no player's.
    for (std::string_view below : kPackCfgFiles) {
      const std::string target = "game/citadel/" + std::string(below);
      const auto& targets = s->pack->files.targets();
      if (std::none_of(targets.begin(), targets.end(), [&](const StagedTarget& t) { return t.path == target; })) continue;
      const fs::path current = deadlock_dir / target;
      if (path_exists(current) && pack_bytes.holds(below, current)) continue;
      if (auto r = keep_player_file(paths, deadlock_dir, below); !r)
        return fail(fmt::format("Failed backing up {}: {}", fs::path(below).filename().string(), r.error()));
    }
  }

  // Every addon the folder's record does not know as the program's is the player's: listed (by
  // its bytes, once whatever names they sit under) before it may leave the folder.
  s->present = list_present_addons(addons, folder);
  const std::vector<PlacedAddon>& placed = s->record.placed;
  std::map<std::string, std::string> present_md5;
  std::set<std::string> adopted_md5;
  // The addon's data parts beside its stash copy `file`: all of them for a new copy, else those
  // the copy lacks (a listed mod's copy made whole again by the player's whole addon, which
  // is then mounted from where it stands).
  const auto copy_parts = [&](const std::string& file, const PresentAddon& p, bool fresh) {
    const AddonParts kept = fresh ? AddonParts{} : addon_parts(paths.stashed_vpks_dir / file);
    bool added = false;
    for (const AddonPart& part : p.parts.parts) {
      if (!part.present) continue;
      const bool there = std::any_of(kept.parts.begin(), kept.parts.end(),
                                     [&](const AddonPart& k) { return k.index == part.index && k.present; });
      const std::string name = addon_part_name(file, part.index);
      const auto copied = [&](const JournalCopy& c) { return c.file == name; };
      if (there || std::any_of(s->copies.begin(), s->copies.end(), copied)) continue;
      s->copies.push_back(JournalCopy{name, (p.path.parent_path() / part.name).string(), {}, file});
      added = true;
    }
    if (!fresh && added && !kept.whole() && p.parts.whole()) unstashed[file] = UnstashedMod{p.path, *p.digest};
  };
  for (const PresentAddon& p : s->present) {
    if (!p.digest) continue;
    const std::string& md5 = p.digest->md5;
    present_md5[p.name] = md5;
    const RecordedAddon* rec = folder ? folder->addon(p.name) : nullptr;
    bool ours = rec && rec->md5 == md5;
    // A mod's addon leaves only while its stash copy holds the same bytes.
    if (ours && rec->owner == kOwnerMod) ours = stash_md5(s->record, paths, rec->label) == md5;
    if (!ours && bridge_kept && vpk_has_bridge_script(p.path)) ours = true;
    // A pack's or the hit sounds' addon the program placed once (an older pack's too) is never
    // the player's, whatever the record still knows.
    if (!ours) ours = std::any_of(placed.begin(), placed.end(), [&](const PlacedAddon& a) { return a.md5 == md5; });
    if (ours || adopted_md5.count(md5)) continue;
    if (const ManagedMod* listed = mod_with_bytes(s->mods, s->record, paths, md5)) {
      if (!unstashed.count(listed->filename)) copy_parts(listed->filename, p, false);
      continue;
    }
    const std::string file = unused_stash_name("custom_", p.name, s->mods);
    s->mods.push_back(ManagedMod{file, file, p.name, true, false, false, p.digest->size + p.parts.present_bytes()});
    s->copies.push_back(JournalCopy{file, p.path.string(), md5, {}});
    copy_parts(file, p, true);
    unstashed[file] = UnstashedMod{p.path, *p.digest};
    adopted_md5.insert(md5);
  }

  StagedFiles& staged = s->staged();
  Result<ModeSteps> steps = [&]() -> Result<ModeSteps> {
    switch (mode) {
      case ConfigMode::Stats:
        return stats_steps(bridge, present_md5, gameinfo, staged);
      case ConfigMode::Competitive: {
        auto plan = plan_competitive_mode(deadlock_dir, paths, bridge, s->mods, *s->pack, config.trimcore_full_zip_path,
                                          s->record, folder, s->present, unstashed, env);
        if (!plan) return fail(std::move(plan.error()));
        auto edits = competitive_gameinfo(deadlock_dir, paths, *s->pack, gameinfo, staged);
        if (!edits) return fail(std::move(edits.error()));
        return ModeSteps{std::move(plan->message), std::move(plan->addons), std::move(plan->pack_files),
                         std::move(*edits)};
      }
      case ConfigMode::Default:
        break;
    }
    return default_steps(deadlock_dir, paths, pack_bytes, gameinfo, only_install, staged);
  }();
  if (!steps) return fail(std::move(steps.error()));
  // Every addon the mode does not mount at its name leaves, its data parts with it (but those
  // an addon of the mode has at the same names); one that does not read stays, and nothing may
  // land on it.
  std::set<std::string> mounted_names, leaving;
  for (const RecordedAddon& a : steps->addons) {
    mounted_names.insert(a.file);
    mounted_names.insert(a.parts.begin(), a.parts.end());
  }
  for (const PresentAddon& p : s->present) {
    const bool mounted = mounted_names.count(p.name) > 0;
    if (!p.digest) {
      if (mounted) return fail(fmt::format("Failed stashing custom mod {}: {}", p.name, p.error));
      continue;
    }
    if (!mounted) leaving.insert(p.name);
    for (const AddonPart& part : p.parts.parts)
      if (part.present && !mounted_names.count(part.name)) leaving.insert(part.name);
  }
  // And the parts the program placed that no addon names any more (a mod's new version copied
  // over its directory file alone).
  if (folder)
    for (const RecordedAddon& a : folder->addons)
      for (const std::string& part : a.parts)
        if (!mounted_names.count(part) && disk_stamp(addons / part)) leaving.insert(part);
  for (const std::string& name : leaving) staged.add_removal(std::string(kAddonsPrefix) + name);

  s->applied = s->record;
  GameFolderRecord& after = s->applied.folder_for(deadlock_dir);
  after.mode = std::string(config_mode_name(mode));
  after.addons = std::move(steps->addons);
  s->pack_files_carried = !steps->pack_files;
  if (steps->pack_files) after.pack_files = std::move(*steps->pack_files);
  after.gameinfo_edits = std::move(steps->gameinfo_edits);
  s->message = std::move(steps->message);
  return ConfigApply(std::move(s));
}

Status ConfigApply::journal() {
  State& s = *s_;
  StagedFiles& staged = s.staged();
  const std::vector<StagedMove> moves = staged.planned_moves();
  if (moves.empty() && staged.removals().empty() && s.copies.empty()) return {};  // nothing will move
  if (!moves.empty() || !staged.removals().empty()) {
    if (auto open = staged.open(); !open) return fail(stage_error_text(open.error(), s.deadlock_dir));
  }
  s.record.pending = PendingApply{std::string(config_mode_name(s.mode)), s.deadlock_dir.string(), staged.staging().string(),
                                  staged.removals(), moves, s.mods_before, s.copies};
  if (auto saved = save_addons_record(s.paths, s.record); !saved) {
    s.record.pending.reset();
    return saved;
  }
  s.journalled = true;
  return {};
}

Status ConfigApply::move() {
  State& s = *s_;
  if (!s.record.pending) return {};
  for (const JournalCopy& c : s.copies) {
    if (auto r = copy_to_data(fs::path(c.source), s.paths.stashed_vpks_dir / c.file); !r) {
      const bool adopted = c.file.starts_with("custom_");
      const std::string error =
          adopted ? fmt::format("Failed stashing custom mod {}: {}", utf8_lossy(fs::path(c.source).filename().native()), r.error())
                  : fmt::format("Failed copying VPK: {}", r.error());
      return fail(s.abandon(error));
    }
  }
  if (s.record.pending->places.empty() && s.record.pending->removals.empty()) return {};
  auto placed = s.staged().place(
      [&](const fs::path& target) { return keep_first_game_file_version(s.paths, s.deadlock_dir, target); });
  if (!placed) return fail(s.abandon(stage_error_text(placed.error(), s.deadlock_dir)));
  return {};
}

Result<ConfigApplyOutcome> ConfigApply::commit() {
  State& s = *s_;
  const fs::path addons = addons_dir_of(s.deadlock_dir);
  std::set<std::string> placed;
  if (s.record.pending) {
    // The renames on the disk before the journal that could undo them goes.
    StagedFiles::sync_folders(s.deadlock_dir, fs::path(s.record.pending->staging), s.record.pending->removals,
                              s.record.pending->places);
    for (const StagedMove& m : s.record.pending->places) placed.insert(m.path);
  }
  // Each file's stamp, when its bytes are the ones recorded: placed now, found holding the staged
  // bytes, or unchanged since they were read.
  for (const StagedTarget& t : s.staged().targets())
    if (t.unchanged) placed.insert(t.path);
  GameFolderRecord& after = s.applied.folder_for(s.deadlock_dir);
  const auto stamp_of = [&](const std::string& below, const std::optional<DiskStamp>& seen) -> DiskStamp {
    const std::optional<DiskStamp> now = disk_stamp(s.deadlock_dir / below);
    if (now && (placed.count(below) || (seen && *seen == *now))) return *now;
    return {};
  };
  for (RecordedAddon& a : after.addons) {
    std::optional<DiskStamp> seen;
    for (const PresentAddon& p : s.present)
      if (p.name == a.file && p.digest && p.digest->md5 == a.md5) seen = p.stamp;
    a.stamp = stamp_of(std::string(kAddonsPrefix) + a.file, seen);
  }
  if (s.pack_files_carried) {
    // A pack file of an earlier apply is recorded while it stands as that apply left it; one
    // this apply replaced or removed, or one changed since, holds no pack's bytes any more.
    std::set<std::string> moved = placed;
    if (s.record.pending) moved.insert(s.record.pending->removals.begin(), s.record.pending->removals.end());
    std::erase_if(after.pack_files, [&](const RecordedFile& f) {
      const std::string below = "game/citadel/" + f.path;
      const std::optional<DiskStamp> now = disk_stamp(s.deadlock_dir / below);
      return moved.count(below) > 0 || !now || !f.stamp.known() || *now != f.stamp;
    });
  } else {
    for (RecordedFile& f : after.pack_files) f.stamp = stamp_of("game/citadel/" + f.path, std::nullopt);
  }

  // The checksums of the copies made, so that the next open need not read them.
  for (const JournalCopy& c : s.copies)
    if (c.part_of.empty()) (void)stash_md5(s.applied, s.paths, c.file);
  s.applied.mods = s.mods;
  s.applied.pending.reset();
  s.applied.note_placed(after);
  if (auto r = save_addons_record(s.paths, s.applied, s.deadlock_dir); !r) return fail(s.abandon(std::move(r.error())));
  s.finished = true;
  s.record = s.applied;

  auto listed = scan_addon_vpks(s.deadlock_dir, s.applied.folder(s.deadlock_dir), s.mods, s.paths.stashed_vpks_dir);
  if (!listed) return fail(std::move(listed.error()));
  return ConfigApplyOutcome{std::move(*listed), std::move(s.message)};
}

Result<ConfigApplyOutcome> run_config_apply(ConfigMode mode, const ConfigModeInput& config, const ModManagerPaths& paths,
                                            const ModsChange& change, const platform::Environment& env) {
  auto apply = ConfigApply::plan(mode, config, paths, change, env);
  if (!apply) return fail(std::move(apply.error()));
  if (auto r = apply->journal(); !r) return fail(std::move(r.error()));
  if (auto r = apply->move(); !r) return fail(std::move(r.error()));
  return apply->commit();
}

}  // namespace vv
