#include "src/config_manager/staged_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/text.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using Unexpected = std::unexpected<StageError>;

// The smallest local and central headers of an entry, its name aside.
constexpr uint64_t kLocalHeaderBytes = 30;
constexpr uint64_t kCentralHeaderBytes = 46;

Unexpected stage_fail(StageStep step, std::string name = {}, fs::path path = {}, std::string text = {}) {
  return Unexpected(StageError{step, std::move(name), std::move(path), std::move(text), 0, false});
}

// What stands at `p`, links not followed: 0 nothing, else the st_mode.
Result<mode_t> kind_at(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) return st.st_mode;
  if (errno == ENOENT) return mode_t{0};
  return fail(errno_text(errno));
}

// Whether the target and the folders above it can take the entry as they stand; a folder of
// `linked` may be a link.
StageResult check_target(const fs::path& root, const StagedTarget& t, const std::set<std::string>& linked) {
  fs::path at = root;
  size_t start = 0;
  while (start < t.path.size()) {
    size_t end = t.path.find('/', start);
    if (end == std::string::npos) end = t.path.size();
    at /= t.path.substr(start, end - start);
    const bool may_link = linked.count(t.path.substr(0, end)) > 0;
    const bool last = end == t.path.size();
    start = end + 1;
    auto kind = kind_at(at);
    if (!kind) return Unexpected(StageError{StageStep::Blocked, t.path, at, kind.error(), 0, t.is_folder});
    if (*kind == 0) return {};  // the rest is made when the entry lands
    if (last && !t.is_folder) {
      if (S_ISDIR(*kind)) return Unexpected(StageError{StageStep::Blocked, t.path, at, errno_text(EISDIR), 0, t.is_folder});
      return {};
    }
    if (S_ISLNK(*kind) && may_link) continue;
    if (S_ISLNK(*kind))
      return Unexpected(StageError{StageStep::Blocked, t.path, at, "refusing to follow a symbolic link", 0, t.is_folder});
    if (!S_ISDIR(*kind)) return Unexpected(StageError{StageStep::Blocked, t.path, at, errno_text(ENOTDIR), 0, t.is_folder});
  }
  return {};
}

bool exists_at(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

fs::path gone_file(const fs::path& staging, size_t k) { return staging / ("gone-" + std::to_string(k)); }
fs::path old_file(const fs::path& staging, size_t i) { return staging / ("old-" + std::to_string(i)); }

// Two entries on one name, or a file where a folder is needed; none when the names fit.
std::optional<std::string> name_clash(const std::vector<StagedTarget>& targets) {
  std::set<std::string, std::less<>> files, folders;
  for (const StagedTarget& t : targets) {
    const std::string key = ascii_lower(t.path);
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
      folders.insert(key.substr(0, slash));
    if (t.is_folder) {
      folders.insert(key);
    } else if (!files.insert(key).second) {
      return t.path;
    }
  }
  for (const StagedTarget& t : targets)
    if (!t.is_folder && folders.count(ascii_lower(t.path))) return t.path;
  return std::nullopt;
}

}  // namespace

Status create_folders_below(const fs::path& base, std::string_view rel, std::vector<fs::path>* created,
                            const std::set<std::string>* linked) {
  fs::path at = base;
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    at /= std::string(rel.substr(start, end - start));
    const bool may_link = linked && linked->count(std::string(rel.substr(0, end))) > 0;
    start = end + 1;
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode) && may_link) continue;
      if (S_ISLNK(st.st_mode)) return fail("refusing to follow a symbolic link");
      if (!S_ISDIR(st.st_mode)) return fail(errno_text(ENOTDIR));
      continue;
    }
    if (errno != ENOENT) return fail(errno_text(errno));
    if (::mkdir(at.c_str(), 0755) != 0) {
      if (errno != EEXIST) return fail(errno_text(errno));
    } else if (created) {
      created->push_back(at);
    }
  }
  return {};
}

Status make_symlink_atomic(const std::string& target, const fs::path& at) {
  const fs::path temp = atomic_temp_path(at);
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0) return fail(errno_text(errno));
  if (::rename(temp.c_str(), at.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(errno_text(err));
  }
  return {};
}

StageResult StagedFiles::open_staging() {
  if (!staging_.empty()) return {};
  fs::path staging = atomic_temp_path(root_ / "staged");
  std::error_code ec;
  fs::remove_all(staging, ec);  // an earlier run of this thread that could not clean up
  if (::mkdir(staging.c_str(), 0700) != 0) return Unexpected(StageError{StageStep::Create, {}, staging, errno_text(errno)});
  staging_ = std::move(staging);
  return {};
}

StageResult StagedFiles::admit(StagedTarget target) {
  std::vector<StagedTarget> all = targets_;
  all.push_back(target);
  if (auto clash = name_clash(all)) return stage_fail(StageStep::Clash, *clash);
  if (auto ok = check_target(root_, target, linked_folders_); !ok) return ok;
  if (auto ok = open_staging(); !ok) return ok;
  targets_.push_back(std::move(target));
  return {};
}

StageResult StagedFiles::add_zip(const ZipReader& zip, const Chooser& choose) {
  const uint64_t n = zip.entry_count();
  if (n > kZipMaxEntries) return Unexpected(StageError{StageStep::TooMany, {}, {}, {}, n, false});
  std::vector<StagedTarget> chosen;
  uint64_t extents = 0;
  for (uint64_t i = 0; i < n; ++i) {
    auto entry = zip.entry(i);
    if (!entry) return stage_fail(StageStep::Entry, {}, {}, std::move(entry.error()));
    extents = add_saturating(extents, kLocalHeaderBytes + kCentralHeaderBytes);
    extents = add_saturating(extents, add_saturating(entry->packed_size, 2 * entry->raw_name_bytes));
    if (auto target = choose(i, *entry)) chosen.push_back(std::move(*target));
  }
  // Entries laid out one after another cannot need more bytes than the archive has.
  if (extents > zip.archive_bytes()) return stage_fail(StageStep::Overlap);
  std::vector<StagedTarget> all = targets_;
  all.insert(all.end(), chosen.begin(), chosen.end());
  if (auto clash = name_clash(all)) return stage_fail(StageStep::Clash, *clash);
  for (const StagedTarget& t : chosen)
    if (auto ok = check_target(root_, t, linked_folders_); !ok) return ok;
  if (chosen.empty()) return {};
  const bool writes = std::any_of(chosen.begin(), chosen.end(), [](const StagedTarget& t) { return !t.unchanged; });
  if (writes) {
    if (auto ok = open_staging(); !ok) return ok;
  }

  for (StagedTarget& t : chosen) {
    const size_t i = targets_.size();
    const fs::path target = root_ / t.path;
    targets_.push_back(t);
    if (t.is_folder) continue;
    if (add_saturating(unpacked_, t.declared_size) > kZipMaxTotalBytes)
      return stage_fail(StageStep::TooLarge, t.path, target);
    if (t.unchanged) {
      unpacked_ = add_saturating(unpacked_, t.declared_size);  // counted as if unpacked
      continue;
    }
    bool over = false;
    auto written = write_file_atomic_produced(staged_file(i), [&](BufferedSink& sink) {
      return zip.stream(t.index, t.declared_size, unpacked_, kZipMaxTotalBytes, [&](std::string_view chunk) {
        sink.append(chunk.data(), chunk.size());
        return Status{};
      }, over);
    });
    if (over) return stage_fail(StageStep::OverLimit, t.path, target);
    if (!written) {
      const StageStep step = written.error().step == AtomicWriteStep::CreateTemp ? StageStep::Create : StageStep::Copy;
      return stage_fail(step, t.path, target, std::move(written.error().message));
    }
  }
  return {};
}

StageResult StagedFiles::add_bytes(std::string_view path, std::string_view bytes) {
  const size_t i = targets_.size();
  if (auto ok = admit(StagedTarget{0, std::string(path), false, bytes.size()}); !ok) return ok;
  if (auto w = write_file_atomic(staged_file(i), bytes); !w) {
    targets_.pop_back();
    return Unexpected(StageError{StageStep::Copy, std::string(path), root_ / path, std::move(w.error())});
  }
  return {};
}

StageResult StagedFiles::add_copy(std::string_view path, const fs::path& from, uint64_t max_bytes) {
  const size_t i = targets_.size();
  if (auto ok = admit(StagedTarget{0, std::string(path), false, 0}); !ok) return ok;
  if (auto w = copy_file_atomic(from, staged_file(i), max_bytes); !w) {
    targets_.pop_back();
    return Unexpected(StageError{StageStep::Copy, std::string(path), root_ / path, std::move(w.error())});
  }
  return {};
}

StageResult StagedFiles::add_symlink(std::string_view path, const std::string& target) {
  const size_t i = targets_.size();
  if (auto ok = admit(StagedTarget{0, std::string(path), false, 0}); !ok) return ok;
  if (::symlink(target.c_str(), staged_file(i).c_str()) != 0) {
    targets_.pop_back();
    return Unexpected(StageError{StageStep::Copy, std::string(path), root_ / path, errno_text(errno)});
  }
  return {};
}

StageResult StagedFiles::add_link(std::string_view path, const fs::path& from, uint64_t max_bytes) {
  const size_t i = targets_.size();
  if (auto ok = admit(StagedTarget{0, std::string(path), false, 0}); !ok) return ok;
  if (::link(from.c_str(), staged_file(i).c_str()) == 0) return {};
  if (auto w = copy_file_atomic(from, staged_file(i), max_bytes); !w) {
    targets_.pop_back();
    return Unexpected(StageError{StageStep::Copy, std::string(path), root_ / path, std::move(w.error())});
  }
  return {};
}

StageResult StagedFiles::add_produced(std::string_view path, const std::function<Status(BufferedSink&)>& producer) {
  const size_t i = targets_.size();
  if (auto ok = admit(StagedTarget{0, std::string(path), false, 0}); !ok) return ok;
  if (auto w = write_file_atomic_produced(staged_file(i), producer); !w) {
    targets_.pop_back();
    return Unexpected(StageError{StageStep::Copy, std::string(path), root_ / path, std::move(w.error().message)});
  }
  return {};
}

std::vector<StagedMove> StagedFiles::planned_moves() const {
  std::vector<StagedMove> out;
  for (size_t i = 0; i < targets_.size(); ++i) {
    const StagedTarget& t = targets_[i];
    if (t.unchanged) continue;
    auto kind = kind_at(root_ / t.path);
    if (t.is_folder && kind && S_ISDIR(*kind)) continue;  // there already
    out.push_back(StagedMove{t.path, i, t.is_folder, !t.is_folder && kind && *kind != 0});
  }
  return out;
}

std::vector<std::string> StagedFiles::roll_back(const fs::path& root, const fs::path& staging,
                                                const std::vector<std::string>& removals,
                                                const std::vector<StagedMove>& places) {
  std::vector<std::string> left;
  const auto note = [&](const fs::path& p) { left.push_back(utf8_lossy(p.native()) + ": " + errno_text(errno)); };
  for (auto it = places.rbegin(); it != places.rend(); ++it) {
    if (it->is_folder) continue;
    const fs::path target = root / it->path;
    const auto i = static_cast<size_t>(it->index);
    if (it->existed) {
      if (exists_at(old_file(staging, i)) && ::rename(old_file(staging, i).c_str(), target.c_str()) != 0) note(target);
    } else if (!exists_at(staging / std::to_string(i))) {
      if (::unlink(target.c_str()) != 0 && errno != ENOENT) note(target);
    }
  }
  for (size_t k = removals.size(); k-- > 0;) {
    const fs::path gone = gone_file(staging, k);
    if (exists_at(gone) && ::rename(gone.c_str(), (root / removals[k]).c_str()) != 0) note(root / removals[k]);
  }
  return left;
}

StageResult StagedFiles::place(const std::function<Status(const fs::path&)>& before_replace) {
  for (const StagedTarget& t : targets_) {
    if (t.is_folder || t.unchanged || !before_replace) continue;
    const fs::path target = root_ / t.path;
    auto kind = kind_at(target);
    if (!kind) return Unexpected(StageError{StageStep::Place, t.path, target, std::move(kind.error())});
    if (*kind == 0) continue;
    if (auto kept = before_replace(target); !kept)
      return Unexpected(StageError{StageStep::Prepare, t.path, target, std::move(kept.error())});
  }

  struct Moved {
    fs::path target;
    std::optional<fs::path> old;  // the file it replaced, kept in the staging folder
  };
  std::vector<Moved> moved;
  std::vector<fs::path> made;
  std::vector<size_t> taken;  // removals moved aside
  auto undo = [&](StageError e) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      if (it->old) ::rename(it->old->c_str(), it->target.c_str());
      else ::unlink(it->target.c_str());
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
      ::rename(gone_file(staging_, *it).c_str(), (root_ / removals_[*it]).c_str());
    return Unexpected(std::move(e));
  };
  if (!removals_.empty()) {
    if (auto ok = open_staging(); !ok) return ok;
  }
  for (size_t k = 0; k < removals_.size(); ++k) {
    const fs::path file = root_ / removals_[k];
    if (!exists_at(file)) continue;
    if (::rename(file.c_str(), gone_file(staging_, k).c_str()) != 0)
      return undo(StageError{StageStep::Place, removals_[k], file, errno_text(errno)});
    taken.push_back(k);
  }
  for (size_t i = 0; i < targets_.size(); ++i) {
    const StagedTarget& t = targets_[i];
    if (t.unchanged) continue;
    const fs::path target = root_ / t.path;
    const size_t slash = t.path.rfind('/');
    const std::string folder = t.is_folder ? t.path : slash == std::string::npos ? std::string() : t.path.substr(0, slash);
    if (auto r = create_folders_below(root_, folder, &made, &linked_folders_); !r)
      return undo(StageError{StageStep::Place, t.path, t.is_folder ? target : target.parent_path(), r.error(), 0, t.is_folder});
    if (t.is_folder) continue;
    Moved m{target, std::nullopt};
    auto kind = kind_at(target);
    if (!kind) return undo(StageError{StageStep::Place, t.path, target, kind.error()});
    if (*kind != 0) {
      // A second name for the old file, so that a later failure can put it back.
      const fs::path old = old_file(staging_, i);
      if (::link(target.c_str(), old.c_str()) != 0) {
        if (auto copied = copy_file_atomic(target, old, kMaxCopiedFileBytes); !copied)
          return undo(StageError{StageStep::Place, t.path, target, copied.error()});
      }
      m.old = old;
    }
    if (::rename(staged_file(i).c_str(), target.c_str()) != 0)
      return undo(StageError{StageStep::Place, t.path, target, errno_text(errno)});
    moved.push_back(std::move(m));
  }
  return {};
}

void StagedFiles::sync_folders(const fs::path& root, const fs::path& staging, const std::vector<std::string>& removals,
                               const std::vector<StagedMove>& places) {
  std::set<fs::path> folders;
  if (!staging.empty()) folders.insert(staging);
  for (const std::string& r : removals) folders.insert((root / r).parent_path());
  for (const StagedMove& m : places) folders.insert((root / m.path).parent_path());
  for (const fs::path& f : folders) sync_folder(f);
}

fs::path StagedFiles::staged_file(size_t i) const { return staging_ / std::to_string(i); }

StagedFiles::StagedFiles(StagedFiles&& other) noexcept
    : root_(std::move(other.root_)),
      staging_(std::move(other.staging_)),
      targets_(std::move(other.targets_)),
      removals_(std::move(other.removals_)),
      linked_folders_(std::move(other.linked_folders_)),
      unpacked_(other.unpacked_) {
  other.staging_.clear();
}

StagedFiles& StagedFiles::operator=(StagedFiles&& other) noexcept {
  if (this != &other) {
    remove_staging();
    root_ = std::move(other.root_);
    staging_ = std::move(other.staging_);
    targets_ = std::move(other.targets_);
    removals_ = std::move(other.removals_);
    linked_folders_ = std::move(other.linked_folders_);
    unpacked_ = other.unpacked_;
    other.staging_.clear();
  }
  return *this;
}

StagedFiles::~StagedFiles() { remove_staging(); }

void StagedFiles::remove_staging() {
  if (staging_.empty()) return;
  std::error_code ec;
  fs::remove_all(staging_, ec);
  staging_.clear();
}

std::string stage_error_text(const StageError& e, const std::filesystem::path& deadlock_dir) {
  const std::filesystem::path target = deadlock_dir / e.name;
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
  if (!e.name.empty() && e.path == target) return fmt::format("Failed writing {}: {}", utf8_lossy(target.native()), e.text);
  return fmt::format("Failed creating {}: {}", utf8_lossy(e.path.native()), e.text);
}

}  // namespace vv
