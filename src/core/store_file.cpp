/*
 * Opens and saves stored files so that a damaged one is moved aside before anything is written
 * over its name. open_store_file reads and decodes; if the content is not whole it marks the
 * StoreFile, then either writes back what was kept or just sets the file aside. save_store acts on
 * the same mark, so the two work together through damaged_in_place, kept_as and blocked. Once
 * blocked is set, later saves with that StoreFile return the stored failure without touching the
 * disk.
 */
#include "src/core/store_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "src/core/text.h"

namespace vv {
namespace {

using Unexpected = std::unexpected<StoreFailure>;

// Present unless the system says there is nothing at the name: a file that cannot even be
// looked at is never taken for a missing one (and so never written over).
bool present(const std::filesystem::path& path) {
  // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
  // present.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::expected<std::string, StoreFailure> read_store_bytes(const std::filesystem::path& path, uint64_t max_bytes) {
  auto opened = open_regular_file(path);
  if (!opened) return Unexpected(StoreFailure{StoreStep::Read, path, opened.error().err, opened.error().text()});
  // Cleared so that the value picked up after the read does not come from an earlier call; it is
  // copied before close, which may change it.
  errno = 0;
  Result<std::string> bytes = opened->size > max_bytes ? Result<std::string>(fail(file_too_large_text(max_bytes)))
                                                       : read_open_file_bytes(opened->fd, max_bytes);
  const int err = errno;
  ::close(opened->fd);
  // A failure without a system error, such as the size check above, is reported as EFBIG.
  if (!bytes) return Unexpected(StoreFailure{StoreStep::Read, path, err != 0 ? err : EFBIG, std::move(bytes.error())});
  return std::move(*bytes);
}

// A damaged file still at its name goes aside: true when it moved. A failure while it is still
// there blocks the store for the run.
std::expected<bool, StoreFailure> set_damaged_aside(StoreFile& file) {
  if (!file.damaged_in_place) return false;
  // Cleared before the move, so that a later save does not set aside the good file written in the
  // meantime; put_back raises it again.
  file.damaged_in_place = false;
  auto aside = set_file_aside(file.path, file.opened_at);
  if (aside) {
    file.kept_as = std::move(*aside);
    return true;
  }
  if (!present(file.path)) return false;  // gone meanwhile: nothing left to keep
  // Kept in the StoreFile as well as returned, because save_store looks at it first on later
  // calls.
  file.blocked = StoreFailure{StoreStep::SetAside, file.path, aside.error().value(), aside.error().message()};
  return Unexpected(*file.blocked);
}

// A write-back that failed: the damaged file takes its name again, so nothing is lost. (A
// cache's stays aside: its answers are asked again and written over the name.)
void put_back(StoreFile& file) {
  std::error_code ec;
  std::filesystem::rename(file.kept_as, file.path, ec);
  // The file is still aside under kept_as, so that name must stay for the report.
  if (ec) return;
  file.kept_as.clear();
  // The damaged file is back at its name, so the next save has to move it away again.
  file.damaged_in_place = true;
}

// Dated at the Unix epoch: older than any cache's age limit.
void date_old(const std::filesystem::path& path) {
  // The error is ignored: the content is already saved, and only its date stays recent.
  std::error_code ec;
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{}), ec);
}

}  // namespace

std::string StoreFailure::text() const {
  const std::string file = utf8_lossy(path.native());
  switch (step) {
    case StoreStep::Read:
      return fmt::format("Failed reading {}: {}", file, message);
    case StoreStep::SetAside:
      return fmt::format("{} could not be set aside: {}", file, message);
    case StoreStep::CreateDir:
      // The path is that of the store file, while the step that failed concerns its directory.
      return fmt::format("Failed creating {}: {}", utf8_lossy(path.parent_path().native()), message);
    case StoreStep::CreateTemp:
    case StoreStep::Write:
    case StoreStep::Rename:
      break;
  }
  return fmt::format("Failed writing {}: {}", file, message);
}

StoreFailure store_failure(const AtomicWriteError& e) {
  StoreStep step = StoreStep::Write;
  switch (e.step) {
    case AtomicWriteStep::CreateDir: step = StoreStep::CreateDir; break;
    case AtomicWriteStep::CreateTemp: step = StoreStep::CreateTemp; break;
    case AtomicWriteStep::Write: step = StoreStep::Write; break;
    case AtomicWriteStep::Rename: step = StoreStep::Rename; break;
  }
  return StoreFailure{step, e.path, e.os_error, e.message};
}

std::expected<void, StoreFailure> save_store(StoreFile& file, std::string_view bytes) {
  if (file.blocked) return Unexpected(*file.blocked);
  auto moved = set_damaged_aside(file);
  if (!moved) return Unexpected(std::move(moved.error()));
  auto written = write_file_atomic(file.path, bytes);
  if (written) return {};
  // True only when this very call moved the file; one set aside by an earlier save stays where it
  // is.
  if (*moved && file.kind == StoreKind::Kept) put_back(file);
  return Unexpected(store_failure(written.error()));
}

std::expected<void, StoreFailure> save_store(StoreFile& file, const std::filesystem::path& path,
                                             std::string_view bytes) {
  // A new path starts from a fresh StoreFile, so a block, damage mark or kept name from the old
  // path cannot affect it. The kind and opened_at return to their defaults too.
  if (file.path != path) {
    file = StoreFile{};
    file.path = path;
  }
  return save_store(file, bytes);
}

std::expected<void, StoreFailure> save_store_checked(const std::filesystem::path& path, std::string_view bytes,
                                                     uint64_t unix_seconds,
                                                     const std::function<bool(std::string_view)>& reads) {
  // The old file is opened only to learn whether `reads` accepts it. Nothing of it is written
  // back, hence the empty encoder, and a rejected file is set aside during the open. The report
  // can be dropped because a failed move leaves `blocked` set, which save_store then returns.
  StoreFile file;
  file.path = path;
  file.opened_at = unix_seconds;
  (void)open_store_file(
      file, kMaxStoredFileBytes, [&](std::string_view old) { return StoreVerdict{reads(old), false, {}}; },
      [] { return std::string(); });
  return save_store(file, bytes);
}

StoreNotice store_damage_notice(std::string_view subject, std::string_view kept, const StoreFile& file,
                                const StoreDamage& damage, std::string_view then) {
  StoreNotice out;
  out.text = fmt::format("{} was damaged: {}.", subject, kept.empty() ? std::string_view("nothing of it could be read") : kept);
  // Tested before damage.failure, since a failed move during the open sets both and this sentence
  // is the one that fits.
  if (file.blocked)
    out.text += fmt::format(" It could not be set aside ({}), so it is not saved in this run.", file.blocked->message);
  else if (damage.failure)
    out.text += fmt::format(" What was kept could not be saved again ({}); the file stays as it was until the next save.",
                            damage.failure->message);
  else if (!damage.kept_as.empty())
    out.text += fmt::format(" The damaged file is kept as {}.", utf8_lossy(damage.kept_as.filename().native()));
  if (!then.empty()) out.text += fmt::format(" {}", then);
  std::vector<std::string> lines;
  if (!damage.kept_as.empty()) lines.push_back(fmt::format("Set aside as {}", utf8_lossy(damage.kept_as.native())));
  if (damage.failure) lines.push_back(damage.failure->text());
  lines.insert(lines.end(), damage.faults.begin(), damage.faults.end());
  for (const std::string& line : lines) out.detail += (out.detail.empty() ? "" : "\n") + line;
  return out;
}

// Zero gives an empty text, which store_damage_notice replaces with its own words. With "entry"
// and "entries", 1 gives "1 entry still read and was kept" and 3 gives "3 entries still read and
// were kept".
std::string kept_words(size_t count, std::string_view one, std::string_view many) {
  if (count == 0) return {};
  return fmt::format("{} {} still read and {} kept", count, count == 1 ? one : many, count == 1 ? "was" : "were");
}

StoreOpenReport open_store_file(StoreFile& file, uint64_t max_bytes,
                                const std::function<StoreVerdict(std::string_view)>& decode,
                                const std::function<std::string()>& encode) {
  StoreOpenReport out;
  // A missing file is a normal first run, not damage.
  if (!present(file.path)) return out;
  out.present = true;
  StoreDamage damage;
  bool write_back = false;
  auto bytes = read_store_bytes(file.path, max_bytes);
  if (bytes) {
    StoreVerdict verdict = decode(*bytes);
    if (verdict.whole) return out;
    damage.faults = std::move(verdict.faults);
    write_back = verdict.kept_any;
  } else {
    // A file that cannot be read counts as damaged with nothing kept, so it takes the set-aside
    // branch below.
    damage.faults.push_back(bytes.error().text());
  }
  // Must come before both branches: without the mark, save_store would write straight over the
  // damaged file and set_damaged_aside would do nothing.
  file.damaged_in_place = true;
  if (write_back) {
    if (auto saved = save_store(file, encode()); !saved) {
      damage.failure = std::move(saved.error());
    } else {
      damage.written_back = true;
      if (file.kind == StoreKind::Cache) date_old(file.path);
    }
  } else if (auto aside = set_damaged_aside(file); !aside) {
    damage.failure = std::move(aside.error());
  }
  // Taken after the branches, which both change it; it is empty again when a failed write-back
  // returned the file to its name.
  damage.kept_as = file.kept_as;
  out.damage = std::move(damage);
  return out;
}

}  // namespace vv
