#pragma once
// The one store of every file that holds what the player made or what the program keeps for
// them (notes, bookmarks, labels, settings, the saved history, profile and lists):
//  - open_store reads what it can. A file that does not read whole is set aside once, renamed to
//    "{name}.invalid-{unix seconds}" in its folder, and what still read is written back at once,
//    so that the next open reads it whole and a quit loses nothing. When that write fails, the
//    damaged file goes back to its name (a cache's stays aside, as its answers come again): the
//    next save (or the next open) tries again. The open says what happened (StoreDamage); the
//    caller tells the player once (store_damage_notice).
//  - save_store writes the whole file through write_file_atomic. A damaged file still at the
//    name is set aside first; one that could not be set aside is never written over in the run.
//  - every failure is a value (StoreFailure: the step, the file, the system's error number); the
//    screen turns it into words with text() and asks disk_full() for its kind.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/io_error.h"

namespace vv {

enum class StoreStep { Read, SetAside, CreateDir, CreateTemp, Write, Rename };

struct StoreFailure {
  StoreStep step = StoreStep::Write;
  std::filesystem::path path;  // the store's file
  int os_error = 0;            // the system's error number; 0 when the failure came from elsewhere
  std::string message;         // the system's text
  // The disk, or the user's quota on it, had no room (ENOSPC, EDQUOT).
  bool disk_full() const { return is_disk_full_error(os_error); }
  // "Failed reading {path}: {message}", "{path} could not be set aside: {message}",
  // "Failed creating {folder}: {message}", "Failed writing {path}: {message}".
  std::string text() const;
  bool operator==(const StoreFailure&) const = default;
};
StoreFailure store_failure(const AtomicWriteError& e);

enum class StoreKind {
  Kept,   // the player's own (notes, labels, settings): kept as long as the player keeps it
  Cache,  // a copy of answers: what is written back of a damaged one is dated old, so it is asked again
};

// A store's file across a run.
struct StoreFile {
  std::filesystem::path path;
  StoreKind kind = StoreKind::Kept;
  uint64_t opened_at = 0;  // Unix seconds of the open: the set-aside name's
  // A damaged file is still at `path` (its write-back failed): the next save sets it aside first.
  bool damaged_in_place = false;
  // It could not be set aside: nothing is written over it in this run.
  std::optional<StoreFailure> blocked;
  std::filesystem::path kept_as;  // where the damaged file went
  bool operator==(const StoreFile&) const = default;
};

// What a store's reader made of a file's bytes: the value, and whether the file read whole.
template <class T>
struct StoreRead {
  T value{};
  bool whole = true;
  bool kept_any = true;  // of a damaged file: something still read and is written back
  std::vector<std::string> faults;  // of a damaged file: what did not read, a line each
};

// What the open of a damaged file did, for the player to be told once.
struct StoreDamage {
  std::vector<std::string> faults;      // what did not read (or why the file could not be read)
  std::filesystem::path kept_as;        // its new name; empty when it was not set aside
  bool written_back = false;            // what still read is in the file again
  std::optional<StoreFailure> failure;  // the set-aside or the write-back that failed
  bool operator==(const StoreDamage&) const = default;
};

template <class T>
struct StoreOpen {
  T value{};
  StoreFile file;
  bool present = false;
  std::optional<StoreDamage> damage;
};

// The non-template open: `decode` is called once with the file's bytes (not for a missing or
// unreadable file), `encode` gives what is written back.
struct StoreVerdict {
  bool whole = true;
  bool kept_any = true;
  std::vector<std::string> faults;
};
struct StoreOpenReport {
  bool present = false;
  std::optional<StoreDamage> damage;
};
StoreOpenReport open_store_file(StoreFile& file, uint64_t max_bytes,
                                const std::function<StoreVerdict(std::string_view)>& decode,
                                const std::function<std::string()>& encode);

// Opens the store at `path`: a missing file gives T{}, one that cannot be read T{} too (set
// aside, nothing written back). `decode` maps the bytes to a StoreRead<T>, `encode` the value to
// the bytes written back.
template <class T, class Decode, class Encode>
StoreOpen<T> open_store(const std::filesystem::path& path, StoreKind kind, uint64_t unix_seconds, Decode&& decode,
                        Encode&& encode, uint64_t max_bytes = kMaxStoredFileBytes) {
  StoreOpen<T> out;
  out.file.path = path;
  out.file.kind = kind;
  out.file.opened_at = unix_seconds;
  std::optional<StoreRead<T>> read;
  StoreOpenReport report = open_store_file(
      out.file, max_bytes,
      [&](std::string_view bytes) {
        read.emplace(decode(bytes));
        return StoreVerdict{read->whole, read->kept_any, std::move(read->faults)};
      },
      [&] { return std::string(encode(std::as_const(read->value))); });
  if (read) out.value = std::move(read->value);
  out.present = report.present;
  out.damage = std::move(report.damage);
  return out;
}

// Writes the whole file (its folder made). A damaged file still at its name is set aside first;
// one that could not be set aside stops every write of it (the set-aside failure each time).
[[nodiscard]] std::expected<void, StoreFailure> save_store(StoreFile& file, std::string_view bytes);

// save_store for the file at `path`: `file` is its state when it names that file, else it
// starts afresh there (a store never opened in this run, or one whose folder changed).
[[nodiscard]] std::expected<void, StoreFailure> save_store(StoreFile& file, const std::filesystem::path& path,
                                                           std::string_view bytes);

// save_store for a store whose state is not kept between its saves: a present file that does not
// read (`reads` false, or it cannot be read) is set aside first, as open_store sets one aside;
// one that cannot be set aside is not written over.
[[nodiscard]] std::expected<void, StoreFailure> save_store_checked(const std::filesystem::path& path,
                                                                   std::string_view bytes, uint64_t unix_seconds,
                                                                   const std::function<bool(std::string_view)>& reads);

// What the player is told once of a damaged store: "{Subject} was damaged: {kept}." ("nothing
// of it could be read" for an empty `kept`), then where the file is now or why nothing is saved,
// then `then`. The detail: where it was set aside, the failure's words, the faults, a line each.
struct StoreNotice {
  std::string text;
  std::string detail;
};
StoreNotice store_damage_notice(std::string_view subject, std::string_view kept, const StoreFile& file,
                                const StoreDamage& damage, std::string_view then = {});
// "1 label still read and was kept", "3 labels still read and were kept"; empty for none.
std::string kept_words(size_t count, std::string_view one, std::string_view many);

}  // namespace vv
