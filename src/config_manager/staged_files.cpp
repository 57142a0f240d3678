/*
 * Changes a folder in two phases, so that a failure midway can be undone. The add methods check
 * each target against the names already taken and against what stands on the disk, then write its
 * content into a staging folder under the target's index. place() then moves removals aside, makes
 * folders and puts the files in, keeping what it replaced in the staging folder. It undoes its own
 * steps on a failure, while roll_back does so later from a list of moves and that folder alone.
 * The staging folder, kept files included, goes when the object does.
 */
#include "src/config_manager/staged_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/known_files.h"
#include "src/config_manager/work_progress.h"
#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using Unexpected = std::unexpected<StageError>;

// The smallest local and central headers of an entry, its name aside.
constexpr uint64_t kLocalHeaderBytes = 30;
constexpr uint64_t kCentralHeaderBytes = 46;

// For failures that come from no system call: the count and the error number stay unset.
Unexpected stage_fail(StageStep step, std::string name = {}, fs::path path = {}, std::string text = {}) {
  return Unexpected(StageError{step, std::move(name), std::move(path), std::move(text), 0, false});
}

// What stands at `p`, links not followed: 0 nothing, else the st_mode.
Result<mode_t> kind_at(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) return st.st_mode;
  // A missing parent folder ends here too. Other errors are passed on, because a place that cannot
  // be looked at is not known to be empty.
  if (errno == ENOENT) return mode_t{0};
  return fail(errno_text(errno));
}

// Whether the target and the folders above it can take the entry as they stand; a folder of
// `linked` may be a link.
StageResult check_target(const fs::path& root, const StagedTarget& t, const std::set<std::string>& linked) {
  // Walks the path one name at a time: for "a/b/c.txt" it looks at a, a/b and a/b/c.txt. Folders
  // must be real ones or permitted links. At the file's own place only a folder is refused, since
  // a file or a link there can be replaced or written through.
  fs::path at = root;
  size_t start = 0;
  while (start < t.path.size()) {
    size_t end = t.path.find('/', start);
    if (end == std::string::npos) end = t.path.size();
    at /= t.path.substr(start, end - start);
    // `linked` holds whole paths from the root: "a/b" permits a link at a/b, not at another folder
    // named b.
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

// The new file of target 3 is staged as "3", the file it replaces as "old-3", while "gone-3"
// belongs to removal 3, a separate count. roll_back finds its files by these names alone, so they
// must stay the same between placing and rolling back.
fs::path gone_file(const fs::path& staging, size_t k) { return staging / ("gone-" + std::to_string(k)); }
fs::path old_file(const fs::path& staging, size_t i) { return staging / ("old-" + std::to_string(i)); }

// Two entries on one name, or a file where a folder is needed; none when the names fit.
std::optional<std::string> name_clash(const std::vector<StagedTarget>& targets) {
  // Names are compared in lower case, so "Cfg/a.txt" and "cfg/A.txt" clash. A folder may be named
  // many times, a file only once.
  std::set<std::string, std::less<>> files, folders;
  for (const StagedTarget& t : targets) {
    const std::string key = ascii_lower(t.path);
    // Collects the folders above the entry: "a/b/c" adds "a" and "a/b".
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
      folders.insert(key.substr(0, slash));
    if (t.is_folder) {
      folders.insert(key);
    } else if (!files.insert(key).second) {
      return t.path;
    }
  }
  // Needs its own pass, since the entry that makes a folder of a name may come later: the file
  // "cfg" followed by "cfg/a.txt" is found only here.
  for (const StagedTarget& t : targets)
    if (!t.is_folder && folders.count(ascii_lower(t.path))) return t.path;
  return std::nullopt;
}

constexpr int kMaxLinkHops = 8;

// The size of a file to copy, 0 when it cannot be told (its copy says why).
uint64_t size_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The permission bits of the regular file at `p` (links not followed).
std::optional<mode_t> file_mode(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 07777;
}

// `from`'s bytes over `to` (the file a link leads to), atomically in its folder, with `mode`.
Status write_through(const fs::path& from, const fs::path& to, std::optional<mode_t> mode) {
  // The atomic copy puts a new file in the old one's place, so the permission bits have to be set
  // again afterwards. A failure to set them does not fail the write.
  if (auto w = copy_file_atomic(from, to, kMaxCopiedFileBytes); !w) return fail(std::move(w.error().message));
  if (mode) (void)::chmod(to.c_str(), *mode);
  return {};
}

}  // namespace

// Follows one link only. The folders on the way are resolved fully, but the last name is left as
// it is, because it may be a link itself and link_final_target has to see and count it.
fs::path link_step(const fs::path& link, const fs::path& to) {
  const fs::path named = to.is_relative() ? link.parent_path() / to : to;
  // The folders on the way are followed as the system follows them: "d/../x" through a folder link
  // d is x beside the folder d leads to, not beside d.
  const fs::path name = named.filename();
  // An empty last part, "." and ".." name folders, not an entry in one, so then the whole path is
  // resolved.
  const bool plain = !name.empty() && name != "." && name != "..";
  const fs::path folders = plain ? named.parent_path() : named;
  // With a null buffer realpath allocates the result, which is freed below. When the folders
  // cannot be resolved the path is only tidied as text, and the caller's next look at it reports
  // what is wrong.
  char* real = ::realpath(folders.empty() ? "." : folders.c_str(), nullptr);
  if (!real) return named.lexically_normal();
  fs::path out(real);
  ::free(real);
  return plain ? out / name : out;
}

// Follows the chain by hand to the regular file at its end, so that each way to fail gets words of
// its own. The file must belong to the user the program runs as; a link to another user's file is
// refused.
Result<fs::path> link_final_target(const fs::path& link) {
  fs::path at = link;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      const int err = errno;
      if (at == link) return fail(errno_text(err));
      if (err == ENOENT) return fail(fmt::format("it is a link to {}, which does not exist", utf8_lossy(at.native())));
      return fail(fmt::format("it is a link to {}, which cannot be read ({})", utf8_lossy(at.native()), errno_text(err)));
    }
    if (!S_ISLNK(st.st_mode)) {
      if (at == link) return fail("it is no link");
      if (!S_ISREG(st.st_mode)) return fail(fmt::format("it is a link to {}, which is no file", utf8_lossy(at.native())));
      if (st.st_uid != ::geteuid())
        return fail(fmt::format("it is a link to {}, which belongs to another user", utf8_lossy(at.native())));
      return at;
    }
    // Eight links in a row are followed; a ninth fails as a loop. This also ends a link that leads
    // to itself.
    if (hops == kMaxLinkHops) return fail(errno_text(ELOOP));
    std::error_code ec;
    fs::path to = fs::read_symlink(at, ec);
    if (ec) return fail(ec.message());
    at = link_step(at, to);
  }
}

// `needed` and `free` must be counted on the same footing, as write_failed does; without a known
// `free` that part is left out.
std::string disk_full_text(const fs::path& folder, uint64_t needed, std::optional<uint64_t> free,
                           std::string_view system_text) {
  std::string out = fmt::format("the disk that holds {} is full ({}): {} {} needed there", utf8_lossy(folder.native()),
                                system_text, format_byte_size(needed), needed == 1 ? "is" : "are");
  if (free) out += fmt::format(", {} {} free", format_byte_size(*free), *free == 1 ? "is" : "are");
  return out;
}

// `created` receives only folders this call made, parents before children, so that undoing can
// remove them in reverse. It is filled even when a later folder fails, and the caller has to clean
// those up.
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
    // A folder that appeared since the look above is accepted but not listed as created, so an
    // undo leaves it alone.
    if (::mkdir(at.c_str(), 0755) != 0) {
      if (errno != EEXIST) return fail(errno_text(errno));
    } else if (created) {
      created->push_back(at);
    }
  }
  return {};
}

std::expected<void, AtomicWriteError> copy_mod_file(const fs::path& from, const fs::path& to, uint64_t max_bytes,
                                                    std::string_view doing, std::string_view shown) {
  // Taken before the first byte is read; comparing it again after the copy shows whether the
  // source changed meanwhile.
  const std::optional<FileVersion> before = file_version(from);
  // Bytes known already are not hashed again.
  const std::optional<std::string> known = before ? known_files().md5(*before) : std::nullopt;
  const int64_t read_at = wall_clock_ns();
  work_begin(std::string(doing), std::string(shown), before ? before->size : 0);
  Md5Context md5;
  AtomicWriteOptions options;
  options.buffer_bytes = size_t{1} << 20;
  auto done = copy_file_atomic_detailed(
      from, to, max_bytes,
      [&](std::string_view piece) {
        if (!known) md5_update(md5, piece);
        work_done(piece.size());
      },
      options);
  work_end();
  if (!done) return done;
  // The copy holds the bytes read (the source's known ones while it did not change meanwhile).
  const bool unchanged = before && file_version(from) == before;
  // A known MD5 belongs to the source as it was before. If the source changed during the copy,
  // that MD5 may not fit the copied bytes and nothing is noted. A freshly computed one still fits
  // the copy, being made from the bytes read, but is noted for the source only when that stayed
  // unchanged.
  if (known && !unchanged) return done;
  const std::string hex = known ? *known : md5_hex(md5_finalize(md5));
  if (auto made = file_version(to, false)) known_files().note_made(*made, hex);
  if (!known && unchanged) known_files().note(*before, hex, read_at);
  return done;
}

// link() cannot replace an existing name, so the link is made under a temporary one and renamed
// over `to`. On false, `to` is as it was, and the caller can copy instead.
bool link_file_atomic(const fs::path& from, const fs::path& to) {
  const fs::path temp = atomic_temp_path(to);
  ::unlink(temp.c_str());
  if (::link(from.c_str(), temp.c_str()) != 0) return false;
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  sync_folder(to.parent_path());
  return true;
}

// The same two steps as link_file_atomic, since symlink() does not replace a name either.
Status make_symlink_atomic(const std::string& target, const fs::path& at) {
  const fs::path temp = atomic_temp_path(at);
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0) return fail(errno_text(errno));
  if (::rename(temp.c_str(), at.c_str()) != 0) {
    // Saved first, because the unlink may overwrite errno.
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(errno_text(err));
  }
  return {};
}

// Made on first need and kept for later calls. The member is set only after mkdir succeeded, so a
// non-empty staging_ means a folder this object made and has to remove.
StageResult StagedFiles::open_staging() {
  if (!staging_.empty()) return {};
  fs::path staging = atomic_temp_path(root_ / "staged");
  std::error_code ec;
  fs::remove_all(staging, ec);  // an earlier run of this thread that could not clean up
  if (::mkdir(staging.c_str(), 0700) != 0) {
    const int err = errno;
    return write_failed(StageStep::Create, {}, AtomicWriteError{AtomicWriteStep::CreateDir, errno_text(err), {}, err, staging}, 0);
  }
  staging_ = std::move(staging);
  return {};
}

// No value: links are never written through. An empty value: all are. Otherwise all but those
// below the named folder: "x/addons" exempts "x/addons/a.vpk" but not "x/addons2/a.vpk", which is
// why the slash is tested.
bool StagedFiles::writes_through(const std::string& path) const {
  if (!through_except_) return false;
  const std::string& except = *through_except_;
  return except.empty() || !(path.size() > except.size() && path.starts_with(except) && path[except.size()] == '/');
}

// Finds out while staging whether the link leads to a file that can be written, so that a bad link
// is reported before place() has changed anything.
StageResult StagedFiles::check_link(const StagedTarget& t) const {
  const fs::path at = root_ / t.path;
  std::error_code ec;
  if (t.is_folder || !writes_through(t.path) || !fs::is_symlink(fs::symlink_status(at, ec))) return {};
  if (auto final = link_final_target(at); !final)
    return Unexpected(StageError{StageStep::Blocked, t.path, at, std::move(final.error()), 0, false});
  return {};
}

std::unexpected<StageError> StagedFiles::write_failed(StageStep step, std::string_view path, const AtomicWriteError& e,
                                                      uint64_t size) const {
  StageError out{step, std::string(path), path.empty() ? root_ : root_ / path, e.message, 0, false, e.os_error};
  if (out.disk_full()) {
    // Both figures are counted as if nothing were staged yet, because the staged bytes are given
    // back when the staging folder goes. With 300 bytes staged, 200 to write and 50 free, this
    // reports 500 needed and 350 free.
    out.needed = add_saturating(staged_bytes_, size);
    if (auto free = platform::free_disk_bytes(root_)) out.free = add_saturating(*free, staged_bytes_);
  }
  return Unexpected(std::move(out));
}

// Runs before a single file is staged. The target joins the list last, so a refusal leaves the
// list as it was. Callers take targets_.size() beforehand as the file's index, and drop the target
// again if writing it fails.
StageResult StagedFiles::admit(StagedTarget target) {
  std::vector<StagedTarget> all = targets_;
  all.push_back(target);
  if (auto clash = name_clash(all)) return stage_fail(StageStep::Clash, *clash);
  if (auto ok = check_target(root_, target, linked_folders_); !ok) return ok;
  if (auto ok = check_link(target); !ok) return ok;
  if (auto ok = open_staging(); !ok) return ok;
  targets_.push_back(std::move(target));
  return {};
}

// Looks at the whole archive first and writes afterwards: limits, overlaps, clashes and blocked
// targets are all found before the first entry is unpacked. After a failure in the writing loop
// the targets added so far stay listed, so place() must not follow.
StageResult StagedFiles::add_zip(const ZipReader& zip, const Chooser& choose) {
  const uint64_t n = zip.entry_count();
  if (n > kZipMaxEntries) return Unexpected(StageError{StageStep::TooMany, {}, {}, {}, n, false});
  std::vector<StagedTarget> chosen;
  // The least room the entries take when none share bytes, counted over all of them, chosen or
  // not. An entry with an 8-byte name and 100 packed bytes counts 30 + 46 + 100 + 16 = 192, its
  // name standing in both headers. A sum above the archive's size means that entries share bytes.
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
  for (const StagedTarget& t : chosen) {
    if (auto ok = check_target(root_, t, linked_folders_); !ok) return ok;
    if (auto ok = check_link(t); !ok) return ok;
  }
  if (chosen.empty()) return {};
  // When all the chosen entries are unchanged, nothing is staged and no folder is made for it.
  const bool writes = std::any_of(chosen.begin(), chosen.end(), [](const StagedTarget& t) { return !t.unchanged; });
  if (writes) {
    if (auto ok = open_staging(); !ok) return ok;
  }
  // What the chosen files need on the disk, for a full disk's words.
  uint64_t to_write = 0;
  for (const StagedTarget& t : chosen)
    if (!t.is_folder && !t.unchanged) to_write = add_saturating(to_write, t.declared_size);
  const uint64_t staged_before = staged_bytes_;

  for (StagedTarget& t : chosen) {
    const size_t i = targets_.size();
    const fs::path target = root_ / t.path;
    // Added before the folder and unchanged cases leave the loop, so that `i` stays the target's
    // index whatever the entry is.
    targets_.push_back(t);
    if (t.is_folder) continue;
    // The declared size is tested before any unpacking. The stream below gets the running total
    // and the same limit, and reports through `over` when the real bytes pass it.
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
    // Looked at before the write's own result, so that a stop at the limit is reported as that and
    // not as a failed write.
    if (over) return stage_fail(StageStep::OverLimit, t.path, target);
    if (!written) {
      const StageStep step = written.error().step == AtomicWriteStep::CreateTemp ? StageStep::Create : StageStep::Copy;
      // What of this archive is still to be written: with 100 bytes to write and 30 of them
      // staged, 70. write_failed adds all staged bytes itself.
      return write_failed(step, t.path, written.error(), to_write - (staged_bytes_ - staged_before));
    }
    staged_bytes_ = add_saturating(staged_bytes_, t.declared_size);
  }
  return {};
}

StageResult StagedFiles::add_bytes(std::string_view path, std::string_view bytes) {
  // Read before admit, which makes the list longer.
  const size_t i = targets_.size();
  if (auto ok = admit(StagedTarget{0, std::string(path), false, bytes.size()}); !ok) return ok;
  if (auto w = write_file_atomic(staged_file(i), bytes, AtomicWriteOptions{}); !w) {
    targets_.pop_back();
    return write_failed(StageStep::Copy, path, w.error(), bytes.size());
  }
  staged_bytes_ = add_saturating(staged_bytes_, bytes.size());
  return {};
}

StageResult StagedFiles::add_copy(std::string_view path, const fs::path& from, uint64_t max_bytes) {
  const size_t i = targets_.size();
  if (auto ok = admit(StagedTarget{0, std::string(path), false, 0}); !ok) return ok;
  const uint64_t size = size_of(from);
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is the name.
  const std::string name(path.substr(path.rfind('/') + 1));
  if (auto w = copy_mod_file(from, staged_file(i), max_bytes, fmt::format("Copying {} into the game", name), name); !w) {
    targets_.pop_back();
    return write_failed(StageStep::Copy, path, w.error(), size);
  }
  staged_bytes_ = add_saturating(staged_bytes_, size);
  return {};
}

// The staged entry is the link itself, with `target` as its text. rename() does not follow links,
// so place() moves it like a file.
StageResult StagedFiles::add_symlink(std::string_view path, const std::string& target) {
  const size_t i = targets_.size();
  if (auto ok = admit(StagedTarget{0, std::string(path), false, 0}); !ok) return ok;
  if (::symlink(target.c_str(), staged_file(i).c_str()) != 0) {
    const int err = errno;
    targets_.pop_back();
    return write_failed(StageStep::Copy, path, AtomicWriteError{AtomicWriteStep::Write, errno_text(err), {}, err, {}}, 0);
  }
  return {};
}

// Prefers a second name for the file, which takes no room and is not added to staged_bytes_. Where
// the system refuses one, as between two filesystems, it copies instead and counts the bytes.
StageResult StagedFiles::add_link(std::string_view path, const fs::path& from, uint64_t max_bytes) {
  const size_t i = targets_.size();
  if (auto ok = admit(StagedTarget{0, std::string(path), false, 0}); !ok) return ok;
  if (::link(from.c_str(), staged_file(i).c_str()) == 0) return {};
  const uint64_t size = size_of(from);
  const std::string name(path.substr(path.rfind('/') + 1));
  if (auto w = copy_mod_file(from, staged_file(i), max_bytes, fmt::format("Copying {} into the game", name), name); !w) {
    targets_.pop_back();
    return write_failed(StageStep::Copy, path, w.error(), size);
  }
  staged_bytes_ = add_saturating(staged_bytes_, size);
  return {};
}

StageResult StagedFiles::add_produced(std::string_view path, const std::function<Status(BufferedSink&)>& producer) {
  const size_t i = targets_.size();
  if (auto ok = admit(StagedTarget{0, std::string(path), false, 0}); !ok) return ok;
  uint64_t produced = 0;
  auto w = write_file_atomic_produced(staged_file(i), [&](BufferedSink& sink) {
    Status r = producer(sink);
    // Noted even when the producer failed, so that a full disk can be reported with the bytes
    // asked for up to then.
    produced = sink.bytes_appended();
    return r;
  });
  if (!w) {
    targets_.pop_back();
    return write_failed(StageStep::Copy, path, w.error(), produced);
  }
  staged_bytes_ = add_saturating(staged_bytes_, produced);
  return {};
}

// Call this before place(): `existed` and `through` describe the disk as it stands now. `index` is
// the position in targets_, gaps included: if target 0 is unchanged, the first move has index 1,
// which matches its staged file's name.
std::vector<StagedMove> StagedFiles::planned_moves() const {
  std::vector<StagedMove> out;
  for (size_t i = 0; i < targets_.size(); ++i) {
    const StagedTarget& t = targets_[i];
    if (t.unchanged) continue;
    auto kind = kind_at(root_ / t.path);
    if (t.is_folder && kind && S_ISDIR(*kind)) continue;  // there already
    const bool through = !t.is_folder && kind && *kind != 0 && S_ISLNK(*kind) && writes_through(t.path);
    out.push_back(StagedMove{t.path, i, t.is_folder, !t.is_folder && kind && *kind != 0, through});
  }
  return out;
}

// Works for a place() that stopped at any point, because it tells from the files in `staging`
// which steps were done. Failures are collected and the rest goes on; folders that were made are
// left standing.
std::vector<std::string> StagedFiles::roll_back(const fs::path& root, const fs::path& staging,
                                                const std::vector<std::string>& removals,
                                                const std::vector<StagedMove>& places) {
  std::vector<std::string> left;
  // Reads errno, so it has to be called right after the step that failed.
  const auto note = [&](const fs::path& p) { left.push_back(utf8_lossy(p.native()) + ": " + errno_text(errno)); };
  for (auto it = places.rbegin(); it != places.rend(); ++it) {
    if (it->is_folder) continue;
    const fs::path target = root / it->path;
    const auto i = static_cast<size_t>(it->index);
    const fs::path old = old_file(staging, i);
    struct stat at {}, kept {};
    // A file written through the link that still stands there: its old bytes back through it. A
    // link placed over a file (a mod kept in the player's library, at its slot) is no such link: the
    // file goes back over it, and the player's file it leads to is never written.
    const fs::path folder = fs::path(it->path).parent_path().filename();
    // Moves that do not say how they were written go by their folder: directly inside one named
    // "addons", in any case, the link is taken as placed over the file; elsewhere as written
    // through.
    const bool through = it->through.value_or(!equals_ignore_ascii_case(folder.native(), "addons"));
    if (through && it->existed && ::lstat(target.c_str(), &at) == 0 && S_ISLNK(at.st_mode) &&
        ::lstat(old.c_str(), &kept) == 0 && S_ISREG(kept.st_mode)) {
      auto final = link_final_target(target);
      if (!final) left.push_back(utf8_lossy(target.native()) + ": " + final.error());
      else if (auto w = write_through(old, *final, kept.st_mode & 07777); !w)
        left.push_back(utf8_lossy(final->native()) + ": " + w.error());
      continue;
    }
    // No old file in staging means that this target was not replaced yet, and it is left alone.
    if (it->existed) {
      if (exists_at(old) && ::rename(old.c_str(), target.c_str()) != 0) note(target);
    } else if (!exists_at(staging / std::to_string(i))) {
      // Reached only when the staged file is gone, which means it was moved to the target; if it
      // is still in staging, whatever stands at the target came from elsewhere. A target already
      // missing is no failure.
      if (::unlink(target.c_str()) != 0 && errno != ENOENT) note(target);
    }
  }
  // Comes last because a new file may have taken a removed file's name; that one must be out of
  // the way first.
  for (size_t k = removals.size(); k-- > 0;) {
    const fs::path gone = gone_file(staging, k);
    if (exists_at(gone) && ::rename(gone.c_str(), (root / removals[k]).c_str()) != 0) note(root / removals[k]);
  }
  return left;
}

// Runs `before_replace` for every file in the way before the first change, so a refusal there
// needs no undoing. The changes follow in the order removals, folders, files, and each finished
// step is noted for `undo`.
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
    std::optional<fs::path> through;  // the file a link at the target leads to, written in its place
    std::optional<mode_t> mode;       // that file's permission bits
  };
  std::vector<Moved> moved;
  std::vector<fs::path> made;
  std::vector<size_t> taken;  // removals moved aside
  // Takes the steps back in reverse: files first, then the folders made, since rmdir removes only
  // empty ones, then the removals, whose names may have been reused. Its own failures are ignored,
  // and the error returned is the one that caused it.
  auto undo = [&](StageError e) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      if (it->through) (void)write_through(*it->old, *it->through, it->mode);
      else if (it->old) ::rename(it->old->c_str(), it->target.c_str());
      else ::unlink(it->target.c_str());
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
      ::rename(gone_file(staging_, *it).c_str(), (root_ / removals_[*it]).c_str());
    return Unexpected(std::move(e));
  };
  const auto place_failed = [&](const StagedTarget& t, const fs::path& at, int err) {
    return undo(StageError{StageStep::Place, t.path, at, errno_text(err), 0, t.is_folder, err});
  };
  if (!removals_.empty()) {
    if (auto ok = open_staging(); !ok) return ok;
  }
  for (size_t k = 0; k < removals_.size(); ++k) {
    const fs::path file = root_ / removals_[k];
    // A removal that is already gone is skipped and not noted, so undo does not look for it.
    if (!exists_at(file)) continue;
    if (::rename(file.c_str(), gone_file(staging_, k).c_str()) != 0) {
      const int err = errno;
      return undo(StageError{StageStep::Place, removals_[k], file, errno_text(err), 0, false, err});
    }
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
    Moved m{target, std::nullopt, std::nullopt, std::nullopt};
    auto kind = kind_at(target);
    if (!kind) return undo(StageError{StageStep::Place, t.path, target, kind.error()});
    const fs::path old = old_file(staging_, i);
    if (*kind != 0 && S_ISLNK(*kind) && writes_through(t.path)) {
      // The link stays; the file it leads to takes the bytes, its old bytes kept to put back.
      auto final = link_final_target(target);
      if (!final) return undo(StageError{StageStep::Place, t.path, target, std::move(final.error())});
      m.mode = file_mode(*final);
      // A second name is enough to keep the old bytes, because the atomic copy below puts a new
      // file at that path and does not write into the old one. Where no such link can be made, the
      // bytes are copied.
      if (::link(final->c_str(), old.c_str()) != 0) {
        if (auto copied = copy_file_atomic_detailed(*final, old, kMaxCopiedFileBytes); !copied)
          return undo(StageError{StageStep::Place, t.path, target, copied.error().message, 0, false, copied.error().os_error});
        // roll_back takes the permission bits from this kept file, so the copy has to carry them
        // too.
        if (m.mode) (void)::chmod(old.c_str(), *m.mode);
      }
      m.old = old;
      // Copied, not renamed: the file a link leads to may lie on another filesystem.
      if (auto w = copy_file_atomic_detailed(staged_file(i), *final, kMaxCopiedFileBytes); !w)
        return undo(StageError{StageStep::Place, t.path, *final, w.error().message, 0, false, w.error().os_error});
      if (m.mode) (void)::chmod(final->c_str(), *m.mode);
      m.through = std::move(*final);
      ::unlink(staged_file(i).c_str());
      moved.push_back(std::move(m));
      continue;
    }
    if (*kind != 0) {
      // A second name for the old file, so that a later failure can put it back.
      if (::link(target.c_str(), old.c_str()) != 0) {
        if (auto copied = copy_file_atomic_detailed(target, old, kMaxCopiedFileBytes); !copied)
          return undo(StageError{StageStep::Place, t.path, target, copied.error().message, 0, false, copied.error().os_error});
      }
      m.old = old;
      // The new file keeps the old one's permission bits.
      if (auto mode = file_mode(target)) (void)::chmod(staged_file(i).c_str(), *mode);
    }
    if (::rename(staged_file(i).c_str(), target.c_str()) != 0) return place_failed(t, target, errno);
    // Noted only once the file stands in its place, so undo touches finished moves only; a target
    // whose rename failed still has its old file.
    moved.push_back(std::move(m));
  }
  return {};
}

// Syncs the folders, not the files, so that the renames themselves last through a crash. The set
// keeps a folder that holds many files from being synced more than once.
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
      through_except_(std::move(other.through_except_)),
      unpacked_(other.unpacked_),
      staged_bytes_(other.staged_bytes_) {
  // A moved-from path need not be empty, and a leftover one would make the other object's
  // destructor delete the folder this one now owns.
  other.staging_.clear();
}

StagedFiles& StagedFiles::operator=(StagedFiles&& other) noexcept {
  if (this != &other) {
    // The folder held so far would have no owner once staging_ is overwritten, so it is removed
    // first.
    remove_staging();
    root_ = std::move(other.root_);
    staging_ = std::move(other.staging_);
    targets_ = std::move(other.targets_);
    removals_ = std::move(other.removals_);
    linked_folders_ = std::move(other.linked_folders_);
    through_except_ = std::move(other.through_except_);
    unpacked_ = other.unpacked_;
    staged_bytes_ = other.staged_bytes_;
    other.staging_.clear();
  }
  return *this;
}

StagedFiles::~StagedFiles() { remove_staging(); }

// Can be called again without effect, as the cleared path shows that there is nothing to remove.
// Errors are ignored; what stays behind is only staged data.
void StagedFiles::remove_staging() {
  if (staging_.empty()) return;
  std::error_code ec;
  fs::remove_all(staging_, ec);
  staging_.clear();
}

std::string stage_write_words(const StageError& e, const std::filesystem::path& deadlock_dir) {
  if (!e.disk_full()) return e.text;
  return disk_full_text(deadlock_dir, e.needed, e.free, e.text) + ". Free room there, then try again.";
}

std::string stage_error_text(const StageError& e, const std::filesystem::path& deadlock_dir) {
  const std::filesystem::path target = deadlock_dir / e.name;
  // A write the disk had no room for names the disk and the room, whatever the step.
  if (e.disk_full()) {
    std::string words = stage_write_words(e, deadlock_dir);
    words[0] = 'T';  // "the disk that holds …" as a sentence of its own
    return words;
  }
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
      // The system's error number is a write's; a failure without one is the reader's.
      if (e.os_error != 0) return fmt::format("Failed writing {}: {}", utf8_lossy(target.native()), e.text);
      return fmt::format("Failed reading zip entry {}: {}", e.name, e.text);
    case StageStep::Prepare:
      // The words come whole from the `before_replace` that refused.
      return e.text;
    case StageStep::Blocked:
    case StageStep::Create:
    case StageStep::Place:
      break;
  }
  // Tells a fault at the file itself from one at a folder: for "a/b.txt" blocked at a, the path
  // differs from the target and the words name the folder. This needs `deadlock_dir` to be the
  // root the files were staged for.
  if (!e.name.empty() && e.path == target) return fmt::format("Failed writing {}: {}", utf8_lossy(target.native()), e.text);
  return fmt::format("Failed creating {}: {}", utf8_lossy(e.path.native()), e.text);
}

}  // namespace vv
