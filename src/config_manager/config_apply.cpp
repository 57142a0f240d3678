#include "src/config_manager/config_apply.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/competitive_mode.h"
#include "src/config_manager/folder_view.h"
#include "src/config_manager/game_files.h"
#include "src/config_manager/install_backups.h"
#include "src/config_manager/known_files.h"
#include "src/config_manager/work_progress.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/settings.h"
#include "src/config_manager/staged_files.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "src/vpk_builder/checksums.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCitadel = "game/citadel/";
constexpr std::string_view kGameInfo = "game/citadel/gameinfo.gi";

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

fs::path game_config_dir(const fs::path& deadlock_dir) { return deadlock_dir / "game" / "citadel"; }

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

// A whole-file copy into the data folder.
Status copy_to_data(const fs::path& from, const fs::path& to) {
  if (auto copied = copy_file_atomic(from, to, kMaxCopiedFileBytes); !copied) return fail(std::move(copied.error().message));
  return {};
}

// The pack from Downloads into packs, a convenience copy: a pack that is still missing is
// reported where it is needed.
void keep_pack_from_downloads(const ModManagerPaths& paths, const platform::Environment& env) {
  if (path_exists(paths.packs_dir / kPackZipName)) return;
  if (auto downloads = platform::downloads_dir(env); downloads && path_exists(*downloads / kPackZipName))
    (void)copy_to_data(*downloads / kPackZipName, paths.packs_dir / kPackZipName);
}

// "{error}. The game files were put back as they were." (or which could not be).
std::string put_back_text(std::string error, const RollBack& rolled) {
  error += error.ends_with('.') ? " " : ". ";
  if (rolled.done()) return error + "The game files were put back as they were.";
  std::vector<std::string> what = rolled.left;
  if (!rolled.error.empty()) what.push_back(rolled.error);
  return error + fmt::format("Could not put back {}; it is tried again at the next start.", fmt::join(what, "; "));
}

// The hit sounds streamed into their staged file, checked against the bytes planned.
StageResult stage_hit_sounds(StagedFiles& staged, const PlannedFile& f) {
  Md5Context ctx;
  auto r = staged.add_produced(f.path, [&](BufferedSink& sink) -> Status {
    const bool found = install_trimcore_pack(f.source, [&](std::string_view chunk) {
      md5_update(ctx, chunk);
      sink.append(chunk.data(), chunk.size());
      return Status{};
    });
    if (!found) return fail("the full pack holds no hit sounds that read");
    return {};
  });
  if (r && md5_hex(md5_finalize(ctx)) != f.md5)
    return std::unexpected(StageError{StageStep::Copy, f.path, {}, "the full pack changed while it was read", 0, false});
  return r;
}

// Why a mod's files could not be placed at `folder`: a full disk (the error number says so, or
// the disk has less room than the files need) named with the room needed and the room free, else
// the system's words.
struct Unplaced {
  bool disk_full = false;
  std::string text;
};
Unplaced unplaced(const fs::path& folder, uint64_t needed, const std::string& system_text, int os_error) {
  const std::optional<uint64_t> free = platform::free_disk_bytes(folder);
  if (!is_disk_full_error(os_error) && !(free && *free < needed)) return {false, system_text};
  return {true, disk_full_text(folder, needed, free, system_text)};
}

// Whether the file at `source`, of the addons folder, has no name there once the plan is made:
// no planned file is a second name of it and it does not stay where it is.
bool leaves_addons(const ModePlan& plan, const FolderView& view, const fs::path& source) {
  if (!plan.mode || source.parent_path() != addons_dir_of(view.deadlock_dir)) return false;
  const std::string name = source.filename().native();
  if (plan.in_place.count(view.addons_prefix + name)) return false;
  if (std::find(plan.removals.begin(), plan.removals.end(), view.addons_prefix + name) == plan.removals.end() &&
      std::none_of(plan.files.begin(), plan.files.end(), [&](const PlannedFile& f) { return f.path == view.addons_prefix + name; }))
    return false;  // it stays at its name
  return std::none_of(plan.files.begin(), plan.files.end(), [&](const PlannedFile& f) {
    return (f.from == PlannedFile::From::Link || f.from == PlannedFile::From::File) && f.source == source;
  });
}

uint64_t size_of_file(const fs::path& file) {
  std::error_code ec;
  const uint64_t size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// The bytes of a mod's planned files.
uint64_t planned_bytes(const ModePlan& plan, const std::string& mod) {
  uint64_t total = 0;
  for (const PlannedFile& f : plan.files) {
    std::error_code ec;
    if (f.mod == mod) total += fs::file_size(f.source, ec);
  }
  return total;
}

// What staging met: its text; for a mod's file, the mod and the system's words.
struct StageFailure {
  std::string text;
  std::string mod = {};
  std::string why = {};
  int os_error = 0;
};

// Stages the plan's files in their order, the pack's entries in one pass over its archive.
std::optional<StageFailure> stage_files(StagedFiles& staged, const ModePlan& plan, const FolderView& view) {
  std::set<uint64_t> entries;
  for (const PlannedFile& f : plan.files)
    if (f.from == PlannedFile::From::PackEntry) entries.insert(f.index);
  if (!entries.empty()) {
    if (auto r = stage_pack_entries(staged, *view.pack, entries); !r)
      return StageFailure{r.error().step == StageStep::Prepare ? r.error().text : stage_error_text(r.error(), view.deadlock_dir)};
  }
  for (const PlannedFile& f : plan.files) {
    StageResult r;
    switch (f.from) {
      case PlannedFile::From::PackEntry: continue;
      case PlannedFile::From::Bytes: r = staged.add_bytes(f.path, f.bytes); break;
      case PlannedFile::From::File: r = staged.add_copy(f.path, f.source, kMaxCopiedFileBytes); break;
      case PlannedFile::From::Link: r = staged.add_link(f.path, f.source, kMaxCopiedFileBytes); break;
      case PlannedFile::From::Symlink: {
        std::error_code ec;
        fs::path to = fs::read_symlink(f.source, ec);
        // From the link's own folder, which the slot need not share.
        if (!ec && to.is_relative()) to = link_step(f.source, to);
        r = ec ? staged.add_copy(f.path, f.source, kMaxCopiedFileBytes) : staged.add_symlink(f.path, to.string());
        break;
      }
      case PlannedFile::From::HitSounds: r = stage_hit_sounds(staged, f); break;
    }
    if (r && f.mode) (void)::chmod(staged.staged_path(staged.targets().size() - 1).c_str(), static_cast<mode_t>(*f.mode));
    if (r) continue;
    if (!f.mod.empty()) return StageFailure{r.error().text, f.mod, r.error().text, r.error().os_error};
    return StageFailure{f.failure.empty() ? stage_error_text(r.error(), view.deadlock_dir)
                                          : f.failure + stage_write_words(r.error(), view.deadlock_dir)};
  }
  return std::nullopt;
}

}  // namespace

StageResult stage_pack_entries(StagedFiles& staged, const PackView& pack, const std::optional<std::set<uint64_t>>& entries) {
  auto zip = ZipReader::open(pack.archive);
  if (!zip)
    return std::unexpected(StageError{StageStep::Prepare, {}, pack.archive,
                                      fmt::format("Failed opening {}: {}", display(pack.archive), zip.error().text)});
  std::map<uint64_t, const PackFile*> chosen;
  for (const PackFile& f : pack.files)
    if (!entries || entries->count(f.index)) chosen[f.index] = &f;
  const auto choose = [&](uint64_t index, const ZipEntryInfo&) -> std::optional<StagedTarget> {
    auto it = chosen.find(index);
    if (it == chosen.end()) return std::nullopt;
    return StagedTarget{index, it->second->path, false, it->second->size};
  };
  return staged.add_zip(*zip, choose);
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

std::optional<std::string> read_only_drive_refusal(const fs::path& deadlock_dir) {
  struct statvfs fs_info {};
  if (::statvfs(deadlock_dir.c_str(), &fs_info) != 0 || !(fs_info.f_flag & ST_RDONLY)) return std::nullopt;
  return fmt::format(
      "The drive that holds the Deadlock folder {} is mounted read-only, so the program cannot change the game's files "
      "there (the game cannot update them either). Mount it read-write again (a drive the system found errors on is "
      "often mounted read-only until it is checked), then try again. Nothing was changed.",
      display(deadlock_dir));
}

struct ConfigApply::State {
  std::optional<ConfigMode> mode;
  ModManagerPaths paths;
  fs::path deadlock_dir;
  AddonsRecord record;   // as opened; `pending` once journalled
  AddonsRecord applied;  // what commit saves
  std::vector<ManagedMod> mods_before;
  std::vector<ManagedMod> mods;      // as the command leaves them
  std::vector<JournalCopy> copies;   // the command's stash copies
  std::vector<VersionChoice> choices;  // the player's about files that wait
  FolderView view;
  ModePlan plan;
  std::map<std::string, NotInGame> left_out;  // the mods whose files could not be staged, and why
  OpenedRecord opened;                        // what opening the record found, to write with the journal
  bool mods_command = false;                    // a mod command's change (plan_mods_change)
  std::vector<std::string> drop;                // the stash copies the command lets go
  bool drop_for_good = false;                   // removed where their disk has no trash
  const platform::Environment* env = nullptr;   // the plan's, for the trash
  StagedFiles staged;
  bool journalled = false;
  bool finished = false;  // committed, or put back whole
  int64_t started_ns = wall_clock_ns();  // what the change read since then is carried past its own moves

  explicit State(const fs::path& dir) : deadlock_dir(dir), staged(dir) {}
  ~State() {
    // A journal that still names the staging folder keeps it for the next start.
    if (journalled && !finished) staged.keep_staging();
  }

  // A failure once the journal may be written: what it names put back.
  std::string abandon(std::string error) {
    if (!record.pending) return error;
    const bool moves = !record.pending->places.empty() || !record.pending->removals.empty();
    const RollBack rolled = roll_back_apply(paths, record, started_ns);
    finished = rolled.done();
    if (finished) {
      // Its staging folder goes, with the second names it held (carried past as the commit does).
      staged = StagedFiles(deadlock_dir);
      carry_own_moves({addons_dir_of(deadlock_dir), paths.stashed_vpks_dir}, started_ns);
    }
    return moves || !rolled.done() ? put_back_text(std::move(error), rolled) : error;
  }

  // The plan's files staged; a mod whose file cannot be staged is left out, the change planned
  // again without it.
  Status stage() {
    for (;;) {
      StagedFiles files(deadlock_dir);
      if (auto linked = linked_addons_folder(deadlock_dir)) files.allow_linked_folder(*linked);
      files.write_through_links(view.addons_prefix);  // a cfg file kept as a link stays one
      const std::optional<StageFailure> failed = stage_files(files, plan, view);
      if (!failed) {
        staged = std::move(files);
        return {};
      }
      if (failed->mod.empty() || left_out.count(failed->mod)) return fail(failed->text);
      Unplaced why = unplaced(addons_dir_of(deadlock_dir), planned_bytes(plan, failed->mod), failed->why, failed->os_error);
      left_out[failed->mod] = NotInGame{why.disk_full ? NotInGameKind::DiskFull : NotInGameKind::Other, std::move(why.text)};
      auto again = plan_change(record, view, mode, mods, copies, left_out, mods_command, choices);
      if (!again) return fail(std::move(again.error()));
      plan = std::move(*again);
      let_go();
    }
  }

  // The stash copies the command lets go: deleted once the record is saved without them, their
  // bytes then no mod's (an addon another install's record placed with them leaves it).
  void let_go() {
    for (const std::string& file : drop) {
      plan.after.dropped_copies.push_back(file);
      if (auto md5 = stash_md5(plan.after, paths, file)) plan.after.superseded.push_back(*md5);
    }
  }

  // The player's cfg files kept where the pack's will replace them, named in both records.
  Status keep_players_files() {
    for (const std::string& below : plan.keep_player) {
      GameFolderRecord& now = record.folder_for(deadlock_dir);
      if (auto r = keep_player_file(paths, deadlock_dir, below, now); !r)
        return fail(fmt::format("Failed backing up {}: {}", fs::path(below).filename().string(), r.error()));
      applied.folder_for(deadlock_dir).player_files = now.player_files;
    }
    return {};
  }
};

ConfigApply::ConfigApply(std::unique_ptr<State> state) : s_(std::move(state)) {}
ConfigApply::ConfigApply(ConfigApply&&) noexcept = default;
ConfigApply& ConfigApply::operator=(ConfigApply&&) noexcept = default;
ConfigApply::~ConfigApply() = default;

const std::optional<PendingApply>& ConfigApply::pending() const { return s_->record.pending; }

const std::string& ConfigApply::notice() const { return s_->opened.notice; }

Result<ConfigApply> ConfigApply::plan(std::optional<ConfigMode> mode, const ConfigModeInput& config,
                                      const ModManagerPaths& paths, const ModsChange& change,
                                      const platform::Environment& env, std::string* notice) {
  return plan_in(config, paths, change, env, [&](const AddonsRecord&) { return mode; }, false, notice);
}

namespace {

// The mode the folder's own record says its last apply left (none: none was applied there).
std::optional<ConfigMode> recorded_folder_mode(const AddonsRecord& record, const ConfigModeInput& config) {
  const GameFolderRecord* folder = record.folder(fs::path(config.deadlock_dir));
  return folder ? folder->applied_mode() : std::nullopt;
}

}  // namespace

Result<ConfigApply> ConfigApply::plan_mods_change(const ConfigModeInput& config, const ModManagerPaths& paths,
                                                  const ModsChange& change, const platform::Environment& env,
                                                  std::string* notice) {
  const auto competitive_again = [&](const AddonsRecord& record) -> std::optional<ConfigMode> {
    if (recorded_folder_mode(record, config) == ConfigMode::Competitive) return ConfigMode::Competitive;
    return std::nullopt;
  };
  return plan_in(config, paths, change, env, competitive_again, true, notice);
}

Result<ConfigApply> ConfigApply::plan_folder_mode(const ConfigModeInput& config, const ModManagerPaths& paths,
                                                  const ModsChange& change, const platform::Environment& env,
                                                  std::string* notice) {
  const auto again = [&](const AddonsRecord& record) { return recorded_folder_mode(record, config); };
  return plan_in(config, paths, change, env, again, false, notice);
}

Result<ConfigApply> ConfigApply::plan_in(const ConfigModeInput& config, const ModManagerPaths& paths,
                                         const ModsChange& change, const platform::Environment& env,
                                         const std::function<std::optional<ConfigMode>(const AddonsRecord&)>& mode_of,
                                         bool mods_command, std::string* notice) {
  const fs::path deadlock_dir(config.deadlock_dir);
  if (auto refusal = missing_game_refusal(deadlock_dir)) return fail(std::move(*refusal));
  if (auto r = create_working_dirs(paths); !r) return fail(std::move(r.error()));
  auto opened = read_opened_record(paths, config, env);
  if (!opened) return fail(std::move(opened.error()));
  if (notice) *notice = opened->notice;
  // A change a killed run left is put back first, by the start.
  if (opened->record.pending) return fail(pending_journal_notice(opened->record));
  const std::optional<ConfigMode> mode = mode_of(opened->record);
  if (auto refusal = mode ? read_only_drive_refusal(deadlock_dir) : std::nullopt) return fail(std::move(*refusal));
  if (auto refusal = mode ? linked_addons_refusal(deadlock_dir) : std::nullopt) return fail(std::move(*refusal));
  if (mode) {
    keep_pack_from_downloads(paths, env);
    std::error_code ec;
    const fs::path addons = addons_dir_of(deadlock_dir);
    fs::create_directories(addons, ec);
    if (!ec && !fs::is_directory(addons, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fail(fmt::format("Failed creating addons dir: {}", ec.message()));
  }

  auto s = std::make_unique<State>(deadlock_dir);
  s->mode = mode;
  s->mods_command = mods_command;
  s->paths = paths;
  s->record = std::move(opened->record);
  s->mods_before = std::move(opened->mods);
  s->opened.notice = std::move(opened->notice);
  s->opened.settle = std::move(opened->settle);
  s->mods = s->mods_before;
  if (change.edit) change.edit(s->mods);
  s->copies = change.copies;
  if (change.add) {
    std::vector<JournalCopy> more = change.add(s->mods);
    s->copies.insert(s->copies.end(), more.begin(), more.end());
  }
  auto view = read_folder_view(mode, config, paths, s->record, s->mods, s->copies, env);
  if (!view) return fail(std::move(view.error()));
  s->view = std::move(*view);
  // An import of bytes a listed mod has changes nothing: the folder is left as it is.
  const auto known = [&](const JournalCopy& c) {
    return !c.part_of.empty() || std::any_of(s->mods_before.begin(), s->mods_before.end(), [&](const ManagedMod& m) {
      auto b = s->view.mods.find(m.filename);
      return b != s->view.mods.end() && b->second.md5 == c.md5;
    });
  };
  if (change.add && !change.edit && !s->copies.empty() && std::all_of(s->copies.begin(), s->copies.end(), known))
    s->mode = std::nullopt;
  s->choices = change.choices;
  auto planned = plan_change(s->record, s->view, s->mode, s->mods, s->copies, {}, mods_command, s->choices);
  if (!planned) return fail(std::move(planned.error()));
  s->plan = std::move(*planned);
  s->drop = change.drop;
  s->drop_for_good = change.drop_for_good;
  s->env = &env;
  s->let_go();
  return ConfigApply(std::move(s));
}

Status ConfigApply::journal() {
  State& s = *s_;
  // What the open found is written first: the files that do not read set aside before the record
  // is saved over them.
  if (auto r = settle_opened_record(s.paths, s.opened, true); !r) return r;
  // The mods' bytes it copies, told to the work's progress ahead of them.
  for (const PlannedFile& f : s.plan.files)
    if (f.from == PlannedFile::From::File && !f.mod.empty()) work_expect(size_of_file(f.source));
  for (const JournalCopy& c : s.plan.copies)
    if (c.link.empty() && !leaves_addons(s.plan, s.view, fs::path(c.source)) && !kept_mod_file(s.paths, s.deadlock_dir, c.md5))
      work_expect(size_of_file(fs::path(c.source)));
  if (auto r = s.stage(); !r) return r;
  s.applied = s.plan.after;
  if (auto r = s.keep_players_files(); !r) return r;
  if (s.mode) note_seen_gameinfo(s.paths, s.deadlock_dir, s.view.gameinfo_own);
  if (s.view.pack && s.view.pack->gameinfo) note_pack_gameinfo(s.paths, s.deadlock_dir, *s.view.pack->gameinfo);
  StagedFiles& staged = s.staged;
  const std::vector<StagedMove> moves = staged.planned_moves();
  for (const std::string& r : s.plan.removals) staged.add_removal(r);
  if (moves.empty() && staged.removals().empty() && s.plan.copies.empty()) return {};  // nothing will move
  if (!moves.empty() || !staged.removals().empty()) {
    if (auto open = staged.open(); !open) return fail(stage_error_text(open.error(), s.deadlock_dir));
  }
  const std::string mode = s.mode ? std::string(config_mode_name(*s.mode)) : std::string();
  s.record.pending = PendingApply{mode, s.deadlock_dir.string(), staged.staging().string(), staged.removals(), moves,
                                  s.mods_before, s.plan.copies};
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
  for (const JournalCopy& c : s.plan.copies) {
    const fs::path to = s.paths.stashed_vpks_dir / c.file;
    int err = 0;  // a copy's error number
    Status r;
    if (c.link.empty()) {
      // An addon that leaves the addons folder moves into the stash (a second name, the first
      // taken away by the change); one the game keeps loading, or a file picked to import, is copied.
      if (leaves_addons(s.plan, s.view, fs::path(c.source)) && link_file_atomic(fs::path(c.source), to)) continue;
      // Bytes the data folder keeps already (a kept first version) are not kept twice.
      if (auto kept = kept_mod_file(s.paths, s.deadlock_dir, c.md5); kept && link_file_atomic(*kept, to)) continue;
      auto copied = copy_mod_file(fs::path(c.source), to, kMaxCopiedFileBytes,
                                  fmt::format("Copying {} into the program's folder", c.file), c.file);
      if (!copied) {
        r = fail(copied.error().message);
        err = copied.error().os_error;
      }
    } else {
      r = make_symlink_atomic(c.link, to);
    }
    if (!r) {
      const bool adopted = c.file.starts_with("custom_");
      std::error_code ec;
      const std::string why = unplaced(s.paths.stashed_vpks_dir, fs::file_size(c.source, ec), r.error(), err).text;
      const std::string error =
          adopted ? fmt::format("Failed stashing custom mod {}: {}", utf8_lossy(fs::path(c.source).filename().native()), why)
                  : fmt::format("Failed copying VPK: {}", why);
      return fail(s.abandon(error));
    }
  }
  if (s.record.pending->places.empty() && s.record.pending->removals.empty()) return {};
  auto placed = s.staged.place(
      [&](const fs::path& target) { return keep_first_game_file_version(s.paths, s.deadlock_dir, target); });
  if (!placed) return fail(s.abandon(stage_error_text(placed.error(), s.deadlock_dir)));
  return {};
}

Result<ConfigApplyOutcome> ConfigApply::commit() {
  State& s = *s_;
  std::set<std::string> placed = s.plan.in_place;
  if (s.record.pending) {
    // The renames on the disk before the journal that could undo them goes.
    StagedFiles::sync_folders(s.deadlock_dir, fs::path(s.record.pending->staging), s.record.pending->removals,
                              s.record.pending->places);
    for (const StagedMove& m : s.record.pending->places) placed.insert(m.path);
    // What the change read of the files it moved is known of them where they now stand.
    carry_own_moves({addons_dir_of(s.deadlock_dir), s.paths.stashed_vpks_dir}, s.started_ns);
  }
  if (s.mode) {
    // Each file's stamp, when its bytes are the ones recorded: placed now, found holding them,
    // or unchanged since they were read.
    GameFolderRecord& after = s.applied.folder_for(s.deadlock_dir);
    const auto stamp_of = [&](const std::string& below, const std::optional<DiskStamp>& seen) -> DiskStamp {
      const std::optional<DiskStamp> now = disk_stamp(s.deadlock_dir / below);
      if (now && (placed.count(below) || (seen && *seen == *now))) return *now;
      return {};
    };
    for (RecordedAddon& a : after.addons) {
      std::optional<DiskStamp> seen;
      for (const PresentAddon& p : s.view.present)
        if (p.name == a.file && p.digest && p.digest->md5 == a.md5) seen = p.stamp;
      a.stamp = stamp_of(s.view.addons_prefix + a.file, seen);
      // A file the change wrote itself holds the bytes it planned (a pack's entry, checked by its CRC).
      if (const auto v = file_version(addons_dir_of(s.deadlock_dir) / a.file, false);
          v && placed.count(s.view.addons_prefix + a.file) && !known_files().md5(*v))
        known_files().note_made(*v, a.md5);
    }
    if (s.plan.pack_files_carried) {
      // A pack file of an earlier apply is recorded while it stands as that apply left it; one
      // this apply replaced or removed, or one changed since, holds no pack's bytes any more.
      std::set<std::string> moved = placed;
      moved.insert(s.plan.removals.begin(), s.plan.removals.end());
      std::erase_if(after.pack_files, [&](const RecordedFile& f) {
        const std::string below = std::string(kCitadel) + f.path;
        const std::optional<DiskStamp> now = disk_stamp(s.deadlock_dir / below);
        return moved.count(below) > 0 || !now || !f.stamp.known() || *now != f.stamp;
      });
    } else {
      for (RecordedFile& f : after.pack_files) f.stamp = stamp_of(std::string(kCitadel) + f.path, std::nullopt);
    }
    s.applied.note_placed(after);
  }
  // The checksums of the copies made, so that the next open need not read them.
  for (const JournalCopy& c : s.plan.copies)
    if (c.part_of.empty()) (void)stash_md5(s.applied, s.paths, c.file);
  s.applied.pending.reset();
  if (auto r = save_addons_record(s.paths, s.applied, s.mode ? s.deadlock_dir : fs::path()); !r)
    return fail(s.abandon(std::move(r.error())));
  s.finished = true;
  // The stash copies the opened list let go (their bytes kept by another entry or the pack's).
  s.opened.settle.save = false;
  (void)settle_opened_record(s.paths, s.opened);
  if (const GameFolderRecord* folder = s.applied.folder(s.deadlock_dir))
    drop_unnamed_player_copies(s.paths, s.deadlock_dir, *folder);
  // The mods deleted go to the trash once the record without them is saved; the next start ends it
  // if cut off.
  std::vector<std::string> not_dropped;
  if (!s.applied.dropped_copies.empty()) {
    not_dropped = drop_replaced_copies(s.paths, s.applied, *s.env, s.drop_for_good);
    // Saved without them, so that a copy the player puts back from the trash is not taken again
    // at the next start.
    (void)save_addons_record(s.paths, s.applied, s.mode ? s.deadlock_dir : fs::path());
  }
  // And the folders the pack's files were all that was in (below game/citadel; the addons folder
  // stays).
  const fs::path citadel = game_config_dir(s.deadlock_dir), addons = addons_dir_of(s.deadlock_dir);
  for (const std::string& left : s.plan.pack_leftovers)
    for (fs::path dir = (s.deadlock_dir / left).parent_path();
         dir != citadel && dir != addons && dir.string().starts_with(citadel.string()); dir = dir.parent_path())
      if (::rmdir(dir.c_str()) != 0) break;
  s.record = s.applied;
  // The staging folder goes now that the record no longer names it, and so do the second names it
  // held: what the change knew of those files is carried past that too, and kept.
  s.staged = StagedFiles(s.deadlock_dir);
  carry_own_moves({addons_dir_of(s.deadlock_dir), s.paths.stashed_vpks_dir}, s.started_ns);
  if (known_files_unsaved()) (void)save_addons_record(s.paths, s.applied, s.mode ? s.deadlock_dir : fs::path());

  auto listed = scan_addon_vpks(s.deadlock_dir, s.applied.folder(s.deadlock_dir), s.plan.mods, s.paths.stashed_vpks_dir);
  if (!listed) return fail(std::move(listed.error()));
  return ConfigApplyOutcome{std::move(*listed), std::move(s.plan.message), s.plan.not_mounted, s.plan.new_versions,
                            std::move(not_dropped)};
}

namespace {

Result<ConfigApplyOutcome> run_steps(Result<ConfigApply> apply, std::string* notice) {
  if (!apply) return fail(std::move(apply.error()));
  const auto told = [&] {
    if (notice) *notice = apply->notice();
  };
  if (auto r = apply->journal(); !r) return told(), fail(std::move(r.error()));
  told();
  if (auto r = apply->move(); !r) return fail(std::move(r.error()));
  auto out = apply->commit();
  told();
  return out;
}

}  // namespace

Result<ConfigApplyOutcome> run_config_apply(std::optional<ConfigMode> mode, const ConfigModeInput& config,
                                            const ModManagerPaths& paths, const ModsChange& change,
                                            const platform::Environment& env, std::string* notice) {
  return run_steps(ConfigApply::plan(mode, config, paths, change, env, notice), notice);
}

Result<ConfigApplyOutcome> run_mods_change(const ConfigModeInput& config, const ModManagerPaths& paths,
                                           const ModsChange& change, const platform::Environment& env,
                                           std::string* notice) {
  return run_steps(ConfigApply::plan_mods_change(config, paths, change, env, notice), notice);
}

Result<ConfigApplyOutcome> run_folder_mode_again(const ConfigModeInput& config, const ModManagerPaths& paths,
                                                 const ModsChange& change, const platform::Environment& env,
                                                 std::string* notice) {
  return run_steps(ConfigApply::plan_folder_mode(config, paths, change, env, notice), notice);
}

}  // namespace vv
