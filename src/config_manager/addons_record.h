#pragma once
// The record of the game's addons folder, addons_record.json in the data folder: which addon
// there is whose (the pack's, the hit sounds', the bridge's, or one of the player's mods), at
// which file name, with the MD5 of its bytes, like a package manager's list of installed files.
// Every addon the program puts into the folder is in it; any other addon there is the player's
// own, whatever its name. It also holds the mode the last completed apply left, the other game
// files the pack wrote (so that its video.txt or autoexec.cfg is never taken for the player's),
// the checksums of the stash copies, and, while an apply is under way, its journal: what it is
// about to move, written before anything moves, so that a run killed half way is put back.
//
// This module alone reads and writes the file. An apply goes: load (or heal), journal the
// change (save with `pending`), move, then save the new state without `pending`.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/config_mode.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/staged_files.h"
#include "src/core/result.h"
#include "src/records/json/record_descriptor.h"
#include "src/vpk_builder/checksums.h"

namespace vv {

// Owners of a recorded addon.
inline constexpr std::string_view kOwnerPack = "pack";
inline constexpr std::string_view kOwnerHitSounds = "hit_sounds";
inline constexpr std::string_view kOwnerBridge = "bridge";
inline constexpr std::string_view kOwnerMod = "mod";

struct RecordedAddon {
  std::string file;   // its name in the addons folder
  std::string owner;  // kOwnerPack, kOwnerHitSounds, kOwnerBridge or kOwnerMod
  std::string label;  // the pack's label ("Trimcore", "Trimcore Vessly Hit Sounds"); a mod's manifest file name
  std::string md5;    // lower-case hex of its bytes
  uint64_t size = 0;
  bool operator==(const RecordedAddon&) const = default;
};

// A file of the game folder (path below game/citadel, "/"-separated) with its bytes' MD5.
struct RecordedFile {
  std::string path;
  std::string md5;
  uint64_t size = 0;
  bool operator==(const RecordedFile&) const = default;
};

// The MD5 of a stash copy as last read, trusted while its size and modification time stay.
struct StashChecksum {
  std::string file;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  std::string md5;
  bool operator==(const StashChecksum&) const = default;
};

// A stash copy an apply made (an adopted addon, an import) and where its bytes came from.
struct JournalCopy {
  std::string file;    // in the stash folder
  std::string source;  // the addon or the picked file
  std::string md5;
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

struct AddonsRecord {
  uint32_t version = 1;
  std::optional<std::string> mode;  // the last completed apply's ConfigMode name
  std::string root;                 // the Deadlock folder `addons` and `mode` describe
  std::vector<RecordedAddon> addons;
  std::vector<RecordedFile> pack_files;
  std::vector<StashChecksum> checksums;
  std::optional<PendingApply> pending;
  bool operator==(const AddonsRecord&) const = default;

  const RecordedAddon* addon(std::string_view file) const;
  const RecordedFile* pack_file(std::string_view path) const;
  std::optional<ConfigMode> applied_mode() const;
};

const json::RecordDescriptor<RecordedAddon>& json_descriptor(const RecordedAddon*);
const json::RecordDescriptor<RecordedFile>& json_descriptor(const RecordedFile*);
const json::RecordDescriptor<StashChecksum>& json_descriptor(const StashChecksum*);
const json::RecordDescriptor<StagedMove>& json_descriptor(const StagedMove*);
const json::RecordDescriptor<JournalCopy>& json_descriptor(const JournalCopy*);
const json::RecordDescriptor<PendingApply>& json_descriptor(const PendingApply*);
const json::RecordDescriptor<AddonsRecord>& json_descriptor(const AddonsRecord*);

// None when the file is missing; a file that does not read is kept aside
// ("addons_record.json.invalid-{unix seconds}") and counts as missing.
std::optional<AddonsRecord> load_addons_record(const ModManagerPaths& paths);
// Pretty JSON, written atomically. On failure: "Failed saving addons record: {error}".
Status save_addons_record(const ModManagerPaths& paths, const AddonsRecord& record);

struct FileDigest {
  std::string md5;  // lower-case hex
  uint64_t size = 0;
};
// The MD5 of a regular file's bytes (links not followed); the system's text on failure.
Result<FileDigest> file_digest(const std::filesystem::path& path);
// The MD5 of a stash copy, from `record.checksums` while the file's size and time match, else
// read (and noted there). None when it cannot be read.
std::optional<std::string> stash_md5(AddonsRecord& record, const ModManagerPaths& paths, const std::string& file);

// Lower-case hex.
std::string md5_hex(const Md5Digest& digest);

// The pack's and the hit sounds' addons as the pack-slot map names them (file -> label).
PackSlotMap pack_slots_of(const AddonsRecord& record);

// The addons of game/citadel/addons under `deadlock_dir` (names "pak{digits}_dir.vpk" ending in
// a lower-case ".vpk"), then the stashed mods; all sorted by file name bytes (stable). An addon
// is labelled by what it holds (the bridge script) or by the record, when the record names it
// at the size it has: the pack's and the hit sounds' with their label (is_trimcore), a mod
// with the mod's name; any other is an active addon of the player's. An empty `deadlock_dir`
// lists the stashed mods only.
Result<std::vector<ManagedMod>> scan_addon_vpks(const std::filesystem::path& deadlock_dir, const AddonsRecord& record,
                                                const std::vector<ManagedMod>& stashed);

// Puts back a run that was killed or failed with its journal written: every file it moved
// goes back (the staging folder holds the old ones), the manifest as it stood, the stash copies
// it made removed where their bytes are still at their source (else kept, listed off); then
// the journal is dropped. Runs before the start-up sweep, which would take the staging folder.
// True when there was a journal. Failures of single steps are skipped (the next run tries again).
bool recover_interrupted_apply(const ModManagerPaths& paths);
// The same for a journal in hand (an apply whose step failed); the record saved without it.
// The files that could not be put back ("{path}: {why}").
std::vector<std::string> roll_back_apply(const ModManagerPaths& paths, AddonsRecord& record);

}  // namespace vv
