#pragma once
// What the program learnt of the mods' files (the addon archives of the addons folders, their
// data parts, the stash copies, the install backups' addons), kept with each file's version, so
// that a file that did not change is never read again, in this run or the next: the addons
// record keeps them (addons_record.h, "known_files").
//
// A file's version is what the disk tells of it without a read: its device, inode, size,
// modification and change times to the nanosecond. A write moves the times, a new file or one
// renamed over it has another inode, a rename, a second name or a change of its permission bits
// moves its change time: any of them makes a version not known yet, read again. After the
// program's own moves and links in an apply, the bytes of the files it moved are carried to their
// new versions (carry_own_moves), never for a change the program did not make. A version read
// within kSettleNs of its last change is not trusted later: a change in the same tick of the
// disk's clock would not show in it.
//
// A version is known by its bytes' MD5; what bytes say (a VPK's header and tree, its entries
// against their CRCs) is kept by the MD5, so a copy, a move or a second name of the same bytes is
// never read for them again. One process keeps one registry (known_files()), which the window's
// looks and the backend's jobs share.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/mod_identity.h"
#include "src/vpk_builder/checksums.h"

struct stat;

namespace vv {

struct FileVersion {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  auto operator<=>(const FileVersion&) const = default;
};
FileVersion version_of(const struct stat& st);
// The version of a regular file (links followed when `follow`); none for anything else.
std::optional<FileVersion> file_version(const std::filesystem::path& path, bool follow = true);

// How long after its last change a version's read is trusted at a later look.
inline constexpr int64_t kSettleNs = 50'000'000;
// The wall clock in nanoseconds.
int64_t wall_clock_ns();

// What a check of entries against their CRCs found: how many do not match, the first of them.
struct EntryFaults {
  uint64_t bad = 0;
  std::string first;  // its entry path
  bool operator==(const EntryFaults&) const = default;
};

// A data part a VPK directory file names, and the bytes it must hold.
struct VpkPartNeed {
  uint16_t index = 0;
  uint64_t need = 0;
  bool operator==(const VpkPartNeed&) const = default;
};

// What a VPK directory file's bytes say, as the game would read it (addon_archive.h).
struct VpkFacts {
  // Why the game cannot read it by its own bytes ("the file is empty", "it is a zip archive, not a
  // VPK", "it is not a VPK (…)", "it is cut short (…)"); `parts_read` tells whether its tree named
  // its data parts before it.
  std::optional<std::string> fault;
  bool parts_read = true;
  uint64_t entries = 0;
  std::vector<VpkPartNeed> parts;
  EntryFaults in_file;  // its entries stored in the file itself
  bool bridge = false;  // an entry path holds the bridge script
  std::optional<ModIdentity> identity;  // none: the tree does not read
  std::string holds;                    // describe_entry_paths
  bool operator==(const VpkFacts&) const = default;
};

// Its entries in data part `index` holding the bytes whose MD5 is `md5`, against their CRCs.
struct PartCheck {
  uint16_t index = 0;
  std::string md5;
  EntryFaults faults;
  bool operator==(const PartCheck&) const = default;
};

// A version as the record keeps it: when its bytes were read (or carried to it), when last seen.
struct KnownVersion {
  FileVersion version;
  int64_t read_ns = 0;
  int64_t seen_ns = 0;
  bool operator==(const KnownVersion&) const = default;
};

// One set of bytes: the versions known to hold them, what they say as a VPK, the checks of the
// data parts its tree names.
struct KnownBytes {
  std::string md5;
  std::vector<KnownVersion> versions;
  std::optional<VpkFacts> vpk;
  std::vector<PartCheck> part_checks;
  bool operator==(const KnownBytes&) const = default;
};

const json::RecordDescriptor<FileVersion>& json_descriptor(const FileVersion*);
const json::RecordDescriptor<KnownVersion>& json_descriptor(const KnownVersion*);
const json::RecordDescriptor<EntryFaults>& json_descriptor(const EntryFaults*);
const json::RecordDescriptor<VpkPartNeed>& json_descriptor(const VpkPartNeed*);
const json::RecordDescriptor<VpkFacts>& json_descriptor(const VpkFacts*);
const json::RecordDescriptor<PartCheck>& json_descriptor(const PartCheck*);
const json::RecordDescriptor<KnownBytes>& json_descriptor(const KnownBytes*);

// At most this many versions are kept (the least recently seen go first), one per file (inode).
inline constexpr size_t kMaxKnownVersions = 4096;

class KnownFiles {
 public:
  // The MD5 of a version read (or carried) long enough after its last change; none otherwise.
  std::optional<std::string> md5(const FileVersion& version);
  // `md5` are the bytes of `version`, read starting at `read_ns`.
  void note(const FileVersion& version, const std::string& md5, int64_t read_ns);
  // The same, trusted whatever its change time: the program made the file (a copy it wrote whole).
  void note_made(const FileVersion& version, const std::string& md5);
  std::optional<VpkFacts> vpk(const std::string& md5) const;
  void note_vpk(const std::string& md5, VpkFacts facts);
  std::optional<EntryFaults> part_check(const std::string& dir_md5, uint16_t index, const std::string& part_md5) const;
  void note_part_check(const std::string& dir_md5, PartCheck check);
  // The program itself moved or linked files of a version seen since `since_ns` (its change time
  // moved, nothing else): `now`, when its device, inode, size and modification time are those of
  // such a version, holds its bytes. True when it was carried.
  bool carry_own_move(const FileVersion& now, int64_t since_ns);
  // Every trusted version now known to hold these bytes.
  std::vector<FileVersion> versions_of(const std::string& md5) const;

  // What the record keeps, and what a record read brings (merged: the newer read of a version wins).
  std::vector<KnownBytes> entries() const;
  void take(const std::vector<KnownBytes>& entries);
  // Counts what was learnt: a record save is due when it moved since the last one.
  uint64_t learnt() const;
  // Forgets everything (tests that start a process anew).
  void clear();

  struct Known {
    std::string md5;
    KnownVersion record;
    bool this_run = false;  // read (or carried) by this process, not taken from a record
  };

 private:
  struct Bytes {
    std::optional<VpkFacts> vpk;
    std::vector<PartCheck> part_checks;
  };
  mutable std::mutex mutex_;
  std::map<FileVersion, Known> versions_;
  std::map<std::string, Bytes> bytes_;
  uint64_t learnt_ = 0;
};

// The process's registry.
KnownFiles& known_files();

// Lower-case hex.
std::string md5_hex(const Md5Digest& digest);

// What is known of the file at `path` without reading it: its version and, when that is known,
// its MD5 and what it says as a VPK.
struct KnownFile {
  FileVersion version;
  std::optional<std::string> md5;
  std::optional<VpkFacts> vpk;
};
std::optional<KnownFile> known_file(const std::filesystem::path& path, bool follow = true);

// Carries the bytes of every file of `folders` (regular files, links not followed, no deeper)
// that the program moved or linked itself since `since_ns` to its new version (carry_own_move).
void carry_own_moves(const std::vector<std::filesystem::path>& folders, int64_t since_ns);

}  // namespace vv
