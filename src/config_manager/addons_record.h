#pragma once
// The record of the game's addons folders, addons_record.json in the data folder: for each
// Deadlock folder the program changed, which addon there is whose (the pack's, the hit sounds',
// the bridge's, or one of the player's mods), at which file name, with the MD5 of its bytes,
// like a package manager's list of installed files; and the mode its last completed apply left.
// Every addon the program puts into a folder is in that folder's record; any other addon there
// is the player's own, whatever its name. A folder the record does not hold yet has no mode and
// no addon of the program's until the record of it is made (mods_heal.h). Beside the folders:
// the mods list as last saved (so that a damaged mods_manifest.json loses no switch), the
// checksums of the stash copies, and, while an apply is under way, its journal: what it is about
// to move, written before anything moves, so that a run killed half way is put back.
//
// It is the one record of the mods room: the list, the program's own addons and the slots are read
// from it alone. This module alone writes it, and with it the copies other readers take
// (save_addons_record). An apply goes: open (or heal), journal the change (save with `pending`),
// move, then save the new state without `pending`.
// Version 1 (one folder, its fields at the top level) still reads: as the record of that folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/config_mode.h"
#include "src/config_manager/gameinfo_paths.h"
#include "src/config_manager/known_files.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_identity.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/staged_files.h"
#include "src/core/result.h"
#include "src/platform/environment.h"
#include "src/records/json/record_descriptor.h"
#include "src/vpk_builder/checksums.h"

namespace vv {

// Owners of a recorded addon.
inline constexpr std::string_view kOwnerPack = "pack";
inline constexpr std::string_view kOwnerHitSounds = "hit_sounds";
inline constexpr std::string_view kOwnerBridge = "bridge";
inline constexpr std::string_view kOwnerMod = "mod";

// What stands at a path as lstat shows it; all zero: unknown. A recorded MD5 is trusted while
// the file shows the stamp recorded with it: its size, its modification time and its inode (a
// file written anew, or another file renamed over it, shows another; renames and links of the
// same file do not change it).
struct DiskStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t inode = 0;
  bool operator==(const DiskStamp&) const = default;
  bool known() const { return mtime_ns != 0 || inode != 0; }
};
// The stamp of a regular file (links not followed, unless `follow`); none for anything else.
std::optional<DiskStamp> disk_stamp(const std::filesystem::path& path, bool follow = false);

struct RecordedAddon {
  std::string file;   // its name in the addons folder
  std::string owner;  // kOwnerPack, kOwnerHitSounds, kOwnerBridge or kOwnerMod
  std::string label;  // the pack's label ("Trimcore", "Trimcore Vessly Hit Sounds"); a mod's manifest file name
  std::string md5;    // lower-case hex of its bytes
  uint64_t size = 0;
  DiskStamp stamp;     // the file's stamp when its bytes were last known
  std::string source;  // where its bytes came from (a pack entry), so that it is not unpacked again
  // The data parts its directory file names, beside it (addon_archive.h): they go where it goes.
  std::vector<std::string> parts = {};
  bool operator==(const RecordedAddon&) const = default;
};

// The name a mod's addon had in a folder when a mode took it out: a file the player puts there
// under that name, and that holds the mod's entries, is taken for its new version more readily
// (mod_identity.h), never for its name alone.
struct ModName {
  std::string file;  // in the addons folder
  std::string mod;   // the listed mod's file name
  // The player wrote another file over the one the program placed there for the mod: that file,
  // where it shares the mod's entries, is its new version (until the next apply there).
  bool written_over = false;
  bool operator==(const ModName&) const = default;
};
// At most this many are kept per folder, the oldest going first.
inline constexpr size_t kMaxModNames = 1024;

// A file of the game folder (path below game/citadel, "/"-separated) with its bytes' MD5.
struct RecordedFile {
  std::string path;
  std::string md5;
  uint64_t size = 0;
  DiskStamp stamp;
  std::string source;
  bool operator==(const RecordedFile&) const = default;
};

// The MD5 of a stash copy as last read, and what it holds (its entry paths, once asked for),
// trusted while its size and modification time stay.
struct StashChecksum {
  std::string file;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  std::string md5;
  std::optional<ModIdentity> identity = {};
  bool operator==(const StashChecksum&) const = default;
};

// A stash copy an apply or an import makes (an adopted addon, an import, or a data part of one)
// and where its bytes come from; journalled before it is made.
struct JournalCopy {
  std::string file;    // in the stash folder
  std::string source;  // the addon or the picked file
  std::string md5;     // empty for a data part
  // A data part's: the copy of the directory file it belongs to; it stays or goes with that one.
  std::string part_of = {};
  // A link of the player's (to a file of their library): kept as a link to the same file, never
  // a copy of its bytes.
  std::string link = {};
  bool operator==(const JournalCopy&) const = default;
};

// An apply under way: the moves of its StagedFiles (removals, then places; undone in the
// reverse order), the manifest to put back and the stash copies it made.
struct PendingApply {
  std::string mode;
  std::string root;     // the Deadlock folder
  std::string staging;  // the staging folder below it
  std::vector<std::string> removals;
  std::vector<StagedMove> places;
  std::vector<ManagedMod> mods_before;  // the manifest as it stood
  std::vector<JournalCopy> copies;
  bool operator==(const PendingApply&) const = default;
};

// An addon of a pack's or of the hit sounds the program placed, in any folder, by its bytes' MD5:
// after a lost or damaged record it is still the program's, never adopted as the player's mod
// (an older pack's among them, whose archive is gone).
struct PlacedAddon {
  std::string md5;
  std::string owner;  // kOwnerPack or kOwnerHitSounds
  std::string label;
  bool operator==(const PlacedAddon&) const = default;
};
// At most this many are kept, the oldest going first.
inline constexpr size_t kMaxPlacedAddons = 4096;

// A pack's cfg file (video.txt, autoexec.cfg) the program placed, in any folder, by its path
// below game/citadel and its bytes' MD5: never taken for the player's, whichever pack is chosen now.
struct PlacedFile {
  std::string path;
  std::string md5;
  bool operator==(const PlacedFile&) const = default;
};

// The player's own file at `path` (below game/citadel, "cfg/video.txt") as it stood just before a
// pack's replaced it: its bytes' MD5 (the bytes kept in the install's backups, install_backups.h),
// none when the player had no file there.
struct PlayerFile {
  std::string path;
  std::optional<std::string> md5;
  bool operator==(const PlayerFile&) const = default;
};

// The record of one Deadlock folder.
struct GameFolderRecord {
  std::string root;                 // folder_key of the Deadlock folder
  std::optional<std::string> mode;  // the last completed apply's ConfigMode name there
  std::vector<RecordedAddon> addons;
  std::vector<RecordedFile> pack_files;  // the pack's other files there
  // The pack's settings the last apply put into gameinfo.gi there, taken out again by the next.
  std::vector<GameinfoEdit> gameinfo_edits;
  std::vector<PlayerFile> player_files;
  std::vector<ModName> mod_names;
  // Made from what the folder held, the record of it lost (mods_heal.h): its mode read back, no
  // edit of a pack's known, so that its gameinfo.gi is read back until an apply there.
  bool read_back = false;
  bool operator==(const GameFolderRecord&) const = default;

  const RecordedAddon* addon(std::string_view file) const;
  const RecordedFile* pack_file(std::string_view path) const;
  std::optional<ConfigMode> applied_mode() const;
};

struct AddonsRecord {
  uint32_t version = 2;
  std::vector<GameFolderRecord> folders;
  // The mods list as the program last saved it; none from a version-1 record.
  std::optional<std::vector<ManagedMod>> mods;
  std::vector<StashChecksum> checksums;
  std::optional<PendingApply> pending;
  std::vector<PlacedAddon> placed;
  std::vector<PlacedFile> placed_files;
  // Stash copies of mods the player deleted from the list (earlier versions), deleted with their
  // data parts once the record without them in the list is saved (and at the next start where a
  // run was cut off before).
  std::vector<std::string> dropped_copies;
  // The MD5s of mods' versions a newer one replaced, and of those deleted: an addon another
  // folder's record placed with such bytes leaves it, never adopted (at most kMaxPlacedAddons,
  // the oldest going first).
  std::vector<std::string> superseded;
  // The player's cfg files an earlier release kept in the data folder's backups were carried into
  // the kept files of the installs it recorded (mods_heal.h).
  bool backups_carried = false;
  // The copies beside the record were read into it (an earlier release kept some lists there
  // only); they are read again only where the record is lost.
  bool copies_read = false;
  // What the program learnt of the mods' files by their versions (known_files.h): taken into the
  // process's registry when the record is read, written from it when the record is saved; empty
  // in between.
  std::vector<KnownBytes> known = {};
  // The Deadlock folders (folder_key) that were not there when the list, lost with the record,
  // was rebuilt with no folder to show its switches: the first of them back in Competitive
  // switches the mods as it mounts them (mods_heal.h); a change of the list ends it.
  std::vector<std::string> switches_unread;
  bool operator==(const AddonsRecord&) const = default;

  // Notes the pack's and the hit sounds' addons of `folder` among `placed`, its cfg files among
  // `placed_files`.
  void note_placed(const GameFolderRecord& folder);

  // The record of this Deadlock folder; null when none is made yet.
  const GameFolderRecord* folder(const std::filesystem::path& deadlock_dir) const;
  GameFolderRecord* folder(const std::filesystem::path& deadlock_dir);
  // The folder's record, a new one (no mode, no addons) when there is none.
  GameFolderRecord& folder_for(const std::filesystem::path& deadlock_dir);
};

// How a Deadlock folder is named in the record: lexically normal, "/"-separated, no trailing "/".
std::string folder_key(const std::filesystem::path& deadlock_dir);

const json::RecordDescriptor<DiskStamp>& json_descriptor(const DiskStamp*);
const json::RecordDescriptor<RecordedAddon>& json_descriptor(const RecordedAddon*);
const json::RecordDescriptor<RecordedFile>& json_descriptor(const RecordedFile*);
const json::RecordDescriptor<StashChecksum>& json_descriptor(const StashChecksum*);
const json::RecordDescriptor<StagedMove>& json_descriptor(const StagedMove*);
const json::RecordDescriptor<JournalCopy>& json_descriptor(const JournalCopy*);
const json::RecordDescriptor<PendingApply>& json_descriptor(const PendingApply*);
const json::RecordDescriptor<GameFolderRecord>& json_descriptor(const GameFolderRecord*);
const json::RecordDescriptor<PlacedAddon>& json_descriptor(const PlacedAddon*);
const json::RecordDescriptor<PlayerFile>& json_descriptor(const PlayerFile*);
const json::RecordDescriptor<PlacedFile>& json_descriptor(const PlacedFile*);
const json::RecordDescriptor<ModName>& json_descriptor(const ModName*);
const json::RecordDescriptor<AddonsRecord>& json_descriptor(const AddonsRecord*);

// Why a present record does not read.
struct RecordReadError {
  std::string text;      // the reader's or the system's text
  bool damaged = false;  // its bytes are no record (else the system could not read them)
};
// The file as it reads: none when it is missing. Nothing is written.
ResultOf<std::optional<AddonsRecord>, RecordReadError> read_addons_record(const ModManagerPaths& paths);
// "The addons record {path} cannot be read ({error}), …: give your user access to it again …, or
// move it out of the data folder …. Nothing was changed."
std::string unreadable_record_text(const ModManagerPaths& paths, const std::string& error);
// None when the file is missing; a file whose bytes are no record is kept aside
// ("addons_record.json.invalid-{unix seconds}", the new name in `aside`) and counts as missing.
// A file the system cannot read is an error that names it, why and what to do ("The addons record
// {path} cannot be read ({error}), …: give your user access to it again …, or move it out of the
// data folder …. Nothing was changed.").
Result<std::optional<AddonsRecord>> load_addons_record(const ModManagerPaths& paths,
                                                       std::optional<std::filesystem::path>* aside = nullptr);
// The one writer of the record: pretty JSON, with what the process's registry knows of the mods'
// files (known_files.h), written atomically ("Failed saving addons record: {error}"); then,
// without `pending`, the copies made from it for other readers (save_record_copies).
Status save_addons_record(const ModManagerPaths& paths, const AddonsRecord& record,
                          const std::filesystem::path& shown = {});
// Whether the registry learnt something since the record was last saved.
bool known_files_unsaved();
// The copies nothing of the program reads while the record reads, written where they read
// otherwise, their failures ignored: mods_manifest.json (the list, for an earlier release and
// for a record lost), program_addons.json (`placed`), each install's player_files.json (its
// player files, for a record lost) and active_pack_slots.json (the addons of `shown`'s record,
// when given, for other tools).
void save_record_copies(const ModManagerPaths& paths, const AddonsRecord& record,
                        const std::filesystem::path& shown = {});

// Writes one of those copies, unless the file still stands as this process last wrote it with
// the same bytes (nothing is read). Error: the write's.
Status write_record_copy(const std::filesystem::path& path, const std::string& bytes);

// The program's own addons and cfg files and the mods' superseded versions as the copy beside the
// record lists them, into `record`
// (read where the record is lost, or was written by a release that kept them only there).
void read_placed_copy(const ModManagerPaths& paths, AddonsRecord& record);
// The Deadlock folders the record held as that copy names them (whole paths only): where the
// switches of a list lost with the record are read back from.
std::vector<std::string> copied_folder_roots(const ModManagerPaths& paths);
// The MD5s of the listed copies that waited for the player's choice, as that copy names them: a list
// lost with the record asks again about them.
std::vector<std::string> copied_held_md5s(const ModManagerPaths& paths);

struct FileDigest {
  std::string md5;  // lower-case hex
  uint64_t size = 0;
};
// The MD5 of a regular file's bytes (links not followed, unless `follow`); the system's text on
// failure.
Result<FileDigest> file_digest(const std::filesystem::path& path, bool follow = false);
// The MD5 of a stash copy, from `record.checksums` while the file's size and time match, else
// read (and noted there). None when it cannot be read.
std::optional<std::string> stash_md5(AddonsRecord& record, const ModManagerPaths& paths, const std::string& file);
// What a stash copy holds, kept beside its checksum in the same way; none when its tree does not read.
std::optional<ModIdentity> stash_identity(AddonsRecord& record, const ModManagerPaths& paths, const std::string& file);

// Whether `file` (a stash file name) is a listed mod's copy or one of its data parts, or has the
// data parts of one.
bool names_listed_copy(const std::vector<ManagedMod>& mods, const std::string& file);

// Moves the stash copies `record.dropped_copies` names, with their data parts, to the user's trash
// (platform/trash.h), but those naming a listed mod's copy or its data parts (names_listed_copy),
// and empties it. Where the disk has no trash they are removed when `for_good` (the player said
// so), else kept (the next open lists them again). What could not go, "{file}: {why}".
std::vector<std::string> drop_replaced_copies(const ModManagerPaths& paths, AddonsRecord& record,
                                              const platform::Environment& env, bool for_good = false);


class ZipReader;
// The MD5 of a zip entry's unpacked bytes; none when it does not read whole within `cap`.
std::optional<std::string> zip_entry_md5(const ZipReader& zip, uint64_t index, uint64_t declared_size, uint64_t cap);

// The pack's and the hit sounds' addons of a folder's record (file -> label): what
// active_pack_slots.json shows. Nothing reads that file back.
PackSlotMap pack_slots_of(const GameFolderRecord* folder);

// The addons of game/citadel/addons under `deadlock_dir` (names "pak{digits}_dir.vpk" ending in
// a lower-case ".vpk"), then the stashed mods; all sorted by file name bytes (stable). An addon
// is labelled by what it holds (the bridge script) or by the folder's record, when it names it
// at the size it has: the pack's and the hit sounds' with their label (is_trimcore), a mod
// with the mod's name; any other is an active addon of the player's. An addon's size counts its
// data parts; the parts it names that are not there are its `missing_parts`, and why the game
// cannot read a mod of the player's its `unreadable` (a stashed mod's, the parts named after its
// display name, when `stash_dir` is given and its copy is there). Then a row of each file the game
// never loads there (unloaded_files: id "unloaded::" + its path below game/citadel, switched off,
// `never_loaded` saying why). An empty `deadlock_dir` lists the stashed mods only; a null `folder`
// labels by content alone. With ScanReads::Known nothing of a mod's files is read: what is not
// known of them yet (known_files.h) leaves the row `checking`, its other facts unsaid.
enum class ScanReads { All, Known };
Result<std::vector<ManagedMod>> scan_addon_vpks(const std::filesystem::path& deadlock_dir, const GameFolderRecord* folder,
                                                const std::vector<ManagedMod>& stashed,
                                                const std::filesystem::path& stash_dir = {},
                                                ScanReads reads = ScanReads::All);
// A row's check state for the addon at `dir_file`: the bytes of its files not known yet.
CheckState being_checked(const std::filesystem::path& dir_file);

// What putting back a journalled run left undone: the files that could not be put back
// ("{path}: {why}"), and the store that could not be saved; the journal then stays, with the
// staging folder it names, for the next start.
struct RollBack {
  std::vector<std::string> left;
  std::string error;  // a save that failed
  bool done() const { return left.empty() && error.empty(); }
};

// Puts back a journalled run (a killed one, or an apply whose step failed): every file it moved
// goes back (the staging folder holds the old ones), the game folder synced, the manifest as it
// stood, the stash copies it made removed where their bytes are still at their source (else
// kept, listed off; a data part's copy goes or stays with its directory file's); then the
// journal is dropped and saved. When a step fails the journal stays
// in `record` (and on disk) for the next try. `since_ns`, for a change of this process that read
// its files since then: what it knew of the files it put back is known of them where they stand
// again (carry_own_moves); 0 (a killed run's): they are read again.
RollBack roll_back_apply(const ModManagerPaths& paths, AddonsRecord& record, int64_t since_ns = 0);

// After a change was put back: the install's kept first versions of addons that are second names
// of the addons folder's files go (unshare_addon_backups, install_backups.h).
void unshare_put_back_addons(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir);

struct Recovery {
  bool journal = false;  // a run was found half done
  std::optional<RecordReadError> unreadable;  // the record is there and does not read
  RollBack rolled;                            // what putting it back left
  std::string staging;  // the staging folder the journal names (kept while the journal stays)
};
// Puts back a run that was killed with its journal written (roll_back_apply), then removes its
// staging folder once the journal is gone; the record's copies are written where a run cut off
// before them left them behind, and the copies of mods deleted moved to the trash. An unreadable
// record is left as it is. Runs before the start-up sweep, which would take the staging folder.
Recovery recover_interrupted_apply(const ModManagerPaths& paths,
                                   const platform::Environment& env = platform::process_environment());

}  // namespace vv
