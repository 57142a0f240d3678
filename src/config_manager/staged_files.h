#pragma once
// Files written into a folder all or nothing, and the one extractor of outside ZIP archives
// built on it. Files are first staged: written whole into a staging folder inside the
// destination root (named as atomic temporaries are, so a killed run's folder is swept at the
// next start), then place() moves them over their targets in the order they were added,
// creating the folders they need. A failed move undoes the ones made before it (old files
// back, new folders removed), so the destination ends either complete or as it was. The
// staging folder goes with the object.
//
// add_zip() checks every entry before it writes anything: the count (at most 16384), each
// entry's header, entries that share their packed bytes, two chosen entries landing on one
// name (ASCII case ignored) or a file where another needs a folder, and what already stands at
// each target (a folder where a file goes; a link or a file where a folder goes). Then it
// streams the chosen files in 8 KiB pieces: each entry's declared size plus the bytes unpacked
// so far must stay within 2 GiB, and so must the bytes themselves; the reader checks each
// entry's CRC. Memory stays a few KiB whatever the entry sizes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/result.h"

namespace vv {

// One file or folder to place: where it lands below the root ("/"-separated, safe).
struct StagedTarget {
  uint64_t index = 0;  // the archive entry (add_zip)
  std::string path;
  bool is_folder = false;
  uint64_t declared_size = 0;
  // The target holds these bytes already: left as it is (a chooser may say so; add_zip then
  // checks it with the others and unpacks nothing of it).
  bool unchanged = false;
};

// One move of place(), as a journal written before it keeps it: the target below the root, the
// staged file's number in the staging folder, and whether a file stood at the target (kept as
// "old-{index}" in the staging folder while it is replaced).
struct StagedMove {
  std::string path;
  uint64_t index = 0;
  bool is_folder = false;
  bool existed = false;
  // The bytes go through a link that stands at the target (a cfg file kept as a link), not over it;
  // none in a journal of an earlier version (then: any target outside an addons folder).
  std::optional<bool> through = {};
  bool operator==(const StagedMove&) const = default;
};

enum class StageStep {
  TooMany,    // more archive entries than kZipMaxEntries (`count`)
  Entry,      // an entry header did not read
  Overlap,    // archive entries share their packed bytes
  Clash,      // two targets on one name, or a file where a folder is needed (`name`)
  Blocked,    // what stands at `path` (a target or a folder above it) cannot take the target
  TooLarge,   // the declared sizes pass 2 GiB
  Create,     // the staging folder or a staged file could not be made
  Copy,       // reading the entry or the source, or writing the staged file
  OverLimit,  // the unpacked bytes passed 2 GiB
  Prepare,    // before_replace refused (`text` is its error)
  Place,      // moving into place, or a folder it needs (`path`)
};

struct StageError {
  StageStep step = StageStep::Entry;
  std::string name;            // the target's path below the root
  std::filesystem::path path;  // the file or folder concerned
  std::string text;            // the system's or the reader's text
  uint64_t count = 0;          // TooMany: the archive's entries
  bool folder = false;         // the target is a folder
  int os_error = 0;            // the system's error number, when the system gave one
  // A full disk: the bytes the files staged so far and this one need, and the room the disk had
  // for them (free now, and what the staged files hold).
  uint64_t needed = 0;
  std::optional<uint64_t> free = {};
  bool disk_full() const { return is_disk_full_error(os_error); }
};
using StageResult = ResultOf<void, StageError>;

class StagedFiles {
 public:
  // The archive entry's target, or none to leave it out (unsafe names, links, unwanted entries).
  using Chooser = std::function<std::optional<StagedTarget>(uint64_t index, const ZipEntryInfo& entry)>;

  explicit StagedFiles(std::filesystem::path root) : root_(std::move(root)) {}

  // After a failed add_zip the object is only good for dropping; a failed add_bytes or
  // add_copy leaves it as it was.
  StageResult add_zip(const ZipReader& zip, const Chooser& choose);
  StageResult add_bytes(std::string_view path, std::string_view bytes);
  // A streamed copy of `from` (at most `max_bytes`).
  StageResult add_copy(std::string_view path, const std::filesystem::path& from, uint64_t max_bytes);
  // A symbolic link to `target` (a link of the player's, kept as one).
  StageResult add_symlink(std::string_view path, const std::string& target);
  // `from`, a file below the root that place() moves away or leaves, staged as a second name
  // of its bytes (no bytes copied); a copy where the file system takes no link.
  StageResult add_link(std::string_view path, const std::filesystem::path& from, uint64_t max_bytes);
  // Bytes streamed by `producer` (through an 8 KiB buffer); its error fails the add (Copy).
  StageResult add_produced(std::string_view path, const std::function<Status(BufferedSink&)>& producer);

  // `rel` (a folder below the root, "/"-separated) may be a link to a folder on the same disk: the
  // targets are placed through it (the caller checked where it leads).
  void allow_linked_folder(std::string rel) { linked_folders_.insert(std::move(rel)); }
  // A link of the player's at a file target (a cfg file kept in their dotfiles) stays a link: the
  // file it leads to (link_final_target) takes the bytes, written atomically in that file's own
  // folder, its permission bits kept; a link that leads to no such file is refused when the
  // target is added. Below `except_below` ("/"-separated; the addons folder, whose links are mods
  // kept in the player's library) a link is replaced as any file is, its file never written.
  // Without this call every link at a target is replaced.
  void write_through_links(std::string except_below) {
    while (!except_below.empty() && except_below.back() == '/') except_below.pop_back();
    through_except_ = std::move(except_below);
  }

  // A file below the root that place() takes away: moved into the staging folder as
  // "gone-{k}" (k its number among the removals), so it can be put back. Missing then: skipped.
  void add_removal(std::string_view path) { removals_.emplace_back(path); }

  // `before_replace` runs for each file target that exists, all before the first move. Then the
  // removals, then the targets in order. A file that replaces another takes its permission bits
  // (a read-only file stays read-only).
  StageResult place(const std::function<Status(const std::filesystem::path& target)>& before_replace = {});

  // The moves place() will make, for a journal written before it.
  std::vector<StagedMove> planned_moves() const;
  const std::vector<std::string>& removals() const { return removals_; }
  const std::filesystem::path& staging() const { return staging_; }
  // Makes the staging folder now (place() makes it for removals alone otherwise).
  StageResult open() { return open_staging(); }
  // Where target `i` is staged (gone once it is placed or dropped as unchanged).
  std::filesystem::path staged_path(size_t i) const { return staged_file(i); }
  // Leaves the staging folder where it is when the object goes: a journal names it.
  void keep_staging() { staging_.clear(); }

  // Undoes a place() of these moves that may have stopped at any point, as far as the staging
  // folder allows: a replaced file back from "old-{index}" (through the link that stands there,
  // for a file written through one), a new one removed once its staged file has left, each
  // removal back from "gone-{k}". Safe to run again after it was cut off.
  // The moves that could not be undone, each "{path}: {system's text}".
  static std::vector<std::string> roll_back(const std::filesystem::path& root, const std::filesystem::path& staging,
                                            const std::vector<std::string>& removals,
                                            const std::vector<StagedMove>& places);

  // Flushes the folders these moves changed (the targets', the removals' and the staging
  // folder), so that the moves are on the disk before a journal of them is dropped.
  static void sync_folders(const std::filesystem::path& root, const std::filesystem::path& staging,
                           const std::vector<std::string>& removals, const std::vector<StagedMove>& places);

  const std::vector<StagedTarget>& targets() const { return targets_; }
  const std::filesystem::path& root() const { return root_; }

  StagedFiles(StagedFiles&& other) noexcept;
  StagedFiles& operator=(StagedFiles&& other) noexcept;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();

 private:
  StageResult open_staging();
  // Checks a new target against the others and the destination; then it is kept.
  StageResult admit(StagedTarget target);
  // Whether a link at this file target is written through (write_through_links).
  bool writes_through(const std::string& path) const;
  // A link at the target that is written through must lead to a file it may write (Blocked).
  StageResult check_link(const StagedTarget& t) const;
  // The failure of a staged write of `size` bytes at `path`, with the room on a full disk.
  std::unexpected<StageError> write_failed(StageStep step, std::string_view path, const AtomicWriteError& e,
                                           uint64_t size) const;
  std::filesystem::path staged_file(size_t i) const;
  void remove_staging();

  std::filesystem::path root_;
  std::filesystem::path staging_;  // made with the first file; empty once gone
  std::vector<StagedTarget> targets_;
  std::vector<std::string> removals_;
  std::set<std::string> linked_folders_;
  std::optional<std::string> through_except_;
  uint64_t unpacked_ = 0;  // bytes of the archives so far
  uint64_t staged_bytes_ = 0;  // bytes of the staged files
};

// Where the link at `link`, reading `to`, leads: `to` read from the folder the link really stands
// in, its folders followed as the system follows them (through folder links, ".." taken after
// them); the last name as it is (itself perhaps a link). Lexical where the folders do not exist.
std::filesystem::path link_step(const std::filesystem::path& link, const std::filesystem::path& to);
// The file a link leads to, through at most 8 links (each step as link_step takes it):
// a regular file of this user's. Errors: "it is a link to {path}, which does not exist", "…, which
// is no file", "…, which belongs to another user", the system's text.
Result<std::filesystem::path> link_final_target(const std::filesystem::path& link);

// What a full disk is said as: "the disk that holds {folder} is full ({system's text}): {needed}
// {is/are} needed there, {free} {is/are} free" (the free room left out when the system cannot
// tell it).
std::string disk_full_text(const std::filesystem::path& folder, uint64_t needed, std::optional<uint64_t> free,
                           std::string_view system_text);

// A mod's file copied over `to` as copy_file_atomic_detailed copies, in 1 MiB pieces, its progress
// told to the thread's work (work_progress.h) as `doing`, the file shown as `shown`; the copy is
// known to hold the bytes read (known_files.h), and so is `from` while it did not change meanwhile.
std::expected<void, AtomicWriteError> copy_mod_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                                    uint64_t max_bytes, std::string_view doing, std::string_view shown);

// `to` made a second name of the file `from` (a hard link, made as atomic writes make files and
// replacing what stood there), so that taking `from`'s name away afterwards is a move: no byte is
// copied. False where no second name can be made (another disk): nothing changed, copy instead.
bool link_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to);

// A symbolic link to `target` made at `at` as atomic writes make files (a temporary name beside
// it, renamed over it). Error: the system's text.
Status make_symlink_atomic(const std::string& target, const std::filesystem::path& at);

// Creates `rel` (components joined by "/") below `base`, folder by folder, refusing to pass
// through a symbolic link (but at a path of `linked`); each folder it made is added to `created`
// when given. The error is the system's text.
Status create_folders_below(const std::filesystem::path& base, std::string_view rel,
                            std::vector<std::filesystem::path>* created = nullptr,
                            const std::set<std::string>* linked = nullptr);

// How a staging failure reads, for the pack's and the mode's files; a full disk is "The disk that
// holds {Deadlock folder} is full …" (stage_write_words) whatever the step.
std::string stage_error_text(const StageError& e, const std::filesystem::path& deadlock_dir);
// The words of a failed write: on a full disk disk_full_text for the Deadlock folder's disk, then
// "Free room there, then try again."; else the system's text.
std::string stage_write_words(const StageError& e, const std::filesystem::path& deadlock_dir);

}  // namespace vv
