/*
 * Replaces files whole, so that a reader of the target finds the old content or the new, and reads
 * files under a size limit. The writing calls all end in write_atomic: it fills a temporary beside
 * the target through a BufferedSink, syncs it if asked, and renames it over the target; a failed
 * write or rename removes the temporary. Writers append to the sink, which keeps its first error
 * until the end. Other functions recognise such temporaries by name, move files aside and open
 * regular files. The hook and the fault callback are shared by all threads under one mutex.
 */
#include "src/core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "src/core/text.h"

namespace vv {

namespace {

// Guards both callbacks below; write_atomic reads them on whatever thread is writing.
std::mutex g_hook_mutex;
std::function<Status(const std::filesystem::path&)> g_hook;
std::function<int(const std::filesystem::path&)> g_fault;

// Numbers threads from 1 in the order they first ask. A number is not given out twice in a
// process, so two threads writing the same target get different temporaries. Relaxed order is
// enough, as only the number's uniqueness matters.
uint64_t this_thread_number() {
  static std::atomic<uint64_t> next{1};
  thread_local const uint64_t number = next.fetch_add(1, std::memory_order_relaxed);
  return number;
}

std::string os_error(int err) { return io_error_to_string(std::error_code(err, std::generic_category())); }

// For messages only: a path need not be valid UTF-8, and the lossy text may not name the file any
// more.
std::string display(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

// A failed write keeps its error number in `err`.
Status write_all(int fd, const std::byte* data, size_t size, int& err) {
  while (size > 0) {
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return fail(os_error(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

// Makes a rename in the folder last through a power cut, since the new name is part of the
// folder's data and not of the file's. An empty path means the current folder. Failures are not
// reported.
void sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// For "/a/b.json", process 4321 and thread 2 this gives "/a/.b.json.tmp.4321.ThreadId(2)". It lies
// in the target's own folder because rename() cannot cross file systems. atomic_temp_owner parses
// this form, so the two must change together.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target) {
  std::string name = target.filename().native();
  // A name that is empty, a dot name or not valid UTF-8 is replaced by "out" in the temporary's
  // name; the target itself keeps its name.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) name = "out";
  const std::string temp_name =
      fmt::format(".{}.tmp.{}.ThreadId({})", name, static_cast<long>(::getpid()), this_thread_number());
  return target.parent_path() / temp_name;
}

void set_atomic_write_hook_for_tests(std::function<Status(const std::filesystem::path& temp)> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

void set_atomic_write_fault(std::function<int(const std::filesystem::path& target)> fault) {
  std::lock_guard lock(g_hook_mutex);
  g_fault = std::move(fault);
}

WriteResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return write_file_atomic(target, std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

// Fills the buffer, flushes whenever it is full, and goes on with the rest. With 8 bytes of room
// in all and 6 used, 5 new bytes are split: 2 fill the buffer and 3 start the next one. The result
// of flush() can be dropped here because the sink remembers the error.
void BufferedSink::append_slow(const std::byte* data, size_t size) {
  while (size > 0) {
    const size_t room = buf_.size() - used_;
    const size_t n = size < room ? size : room;
    std::memcpy(buf_.data() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
    if (used_ == buf_.size()) (void)flush();
  }
}

Status BufferedSink::flush() {
  if (used_ > 0) {
    // `error_` tests true while nothing has failed. After the first failure later bytes are
    // dropped without calling flush_, yet still counted and cleared from the buffer, so a writer
    // that ignores errors runs to its end and the first error is what comes back.
    if (error_) {
      if (auto st = flush_(std::span<const std::byte>(buf_.data(), used_)); !st) error_ = st;
    }
    appended_ += used_;
    used_ = 0;
  }
  return error_;
}

std::expected<void, AtomicWriteError> write_file_atomic_streamed(
    const std::filesystem::path& target, const std::function<void(BufferedSink&)>& writer) {
  return write_file_atomic_streamed(target, writer, AtomicWriteOptions{});
}

std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target,
                                                        std::span<const std::byte> bytes,
                                                        const AtomicWriteOptions& options) {
  return write_file_atomic_streamed(
      target, [&](BufferedSink& sink) { sink.append(bytes.data(), bytes.size()); }, options);
}

std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                        const AtomicWriteOptions& options) {
  return write_file_atomic(target, std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()),
                           options);
}

namespace {

// The write with a producer that may fail (its error ends the write as a failed write does).
std::expected<void, AtomicWriteError> write_atomic(const std::filesystem::path& target,
                                                   const std::function<Status(BufferedSink&)>& writer,
                                                   const AtomicWriteOptions& options) {
  using Err = std::unexpected<AtomicWriteError>;
  // A target without a folder part lies in the current folder, so there is nothing to create.
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Err(AtomicWriteError{AtomicWriteStep::CreateDir, ec.message(), {}, ec.value(), target});
  }

  const std::filesystem::path temp = atomic_temp_path(target);
  // One thread gets the same temporary name each time for a target, so O_TRUNC clears what an
  // earlier attempt left. O_NOFOLLOW refuses a symbolic link at that name instead of writing
  // through it. The new file's mode is 0666 less the umask; the mode of the file it replaces is
  // not carried over.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return Err(AtomicWriteError{AtomicWriteStep::CreateTemp, os_error(errno), temp, errno, target});
  int fault = 0;
  {
    std::lock_guard lock(g_hook_mutex);
    // Called with the mutex held, so the callback must not call the setters or start an atomic
    // write itself. A nonzero result is used as the error number of a failed write, and the writer
    // is then not run.
    if (g_fault) fault = g_fault(target);
  }
  Status written;
  int err = fault;
  if (fault != 0) {
    written = fail(os_error(fault));
  } else {
    BufferedSink sink(
        [fd, &err](std::span<const std::byte> chunk) { return write_all(fd, chunk.data(), chunk.size(), err); },
        options.buffer_bytes);
    Status produced = writer(sink);
    // Flushes the last part of the buffer even when the producer failed. A write error takes
    // precedence over the producer's own, since the sink's failure may be what stopped it. When
    // only the producer failed, `err` stays 0.
    written = sink.flush();
    if (written && !produced) written = produced;
  }
  // Must come before the rename: otherwise a crash could leave the target's new name on data that
  // never reached the disk.
  if (written && options.sync && ::fsync(fd) != 0) {
    err = errno;
    written = fail(os_error(errno));
  }
  // close() stands first in the test so that the descriptor is closed on failure too. Its error
  // counts only when nothing failed earlier, which keeps the first cause.
  if (::close(fd) != 0 && written) {
    err = errno;
    written = fail(os_error(errno));
  }
  if (!written) {
    ::unlink(temp.c_str());
    return Err(AtomicWriteError{AtomicWriteStep::Write, written.error(), temp, err, target});
  }

  std::function<Status(const std::filesystem::path&)> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    // Copied out so that the hook runs without the lock, which the retries and pauses below would
    // otherwise hold.
    hook = g_hook;
  }
  std::string rename_error;
  int rename_errno = 0;
  // Values below 1 still give one try. With 3 attempts there are at most two pauses, before the
  // second and the third.
  const int attempts = options.rename_attempts < 1 ? 1 : options.rename_attempts;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(options.retry_pause);
    rename_error.clear();
    rename_errno = 0;
    if (hook) {
      // A failing hook stands for a failed rename: the real one is skipped, the attempt is retried
      // like any other, and the error number stays 0.
      if (auto st = hook(temp); !st) rename_error = st.error();
    }
    if (rename_error.empty() && ::rename(temp.c_str(), target.c_str()) != 0) {
      rename_errno = errno;
      rename_error = os_error(errno);
    }
    if (rename_error.empty()) break;
  }
  if (!rename_error.empty()) {
    ::unlink(temp.c_str());
    return Err(AtomicWriteError{AtomicWriteStep::Rename, rename_error, temp, rename_errno, target});
  }
  // Comes after the rename because it is the rename that has to be made lasting. The target is
  // already replaced by now, so a failure here does not turn the result into an error.
  if (options.sync) sync_folder(parent);
  return {};
}

}  // namespace

std::expected<void, AtomicWriteError> write_file_atomic_streamed(const std::filesystem::path& target,
                                                                 const std::function<void(BufferedSink&)>& writer,
                                                                 const AtomicWriteOptions& options) {
  return write_atomic(
      target,
      [&](BufferedSink& sink) {
        writer(sink);
        // A writer without a result cannot fail by itself; write errors still come back through
        // the sink's flush.
        return Status{};
      },
      options);
}

std::expected<void, AtomicWriteError> write_file_atomic_produced(const std::filesystem::path& target,
                                                                 const std::function<Status(BufferedSink&)>& producer) {
  return write_atomic(target, producer, AtomicWriteOptions{});
}

WriteResult copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to, uint64_t max_bytes) {
  return copy_file_atomic_detailed(from, to, max_bytes, {}, AtomicWriteOptions{});
}

WriteResult copy_file_atomic_detailed(const std::filesystem::path& from, const std::filesystem::path& to,
                                      uint64_t max_bytes, const std::function<void(std::string_view)>& seen,
                                      const AtomicWriteOptions& options) {
  // The source is opened before write_atomic runs, so a missing one creates neither a folder nor a
  // temporary. The error then carries an empty temp path, which text() uses to choose its wording.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(AtomicWriteError{AtomicWriteStep::Write, os_error(errno), {}, errno, to});
  int read_errno = 0;
  auto done = write_atomic(
      to,
      [&](BufferedSink& sink) -> Status {
        // At least 64 KiB are read at a time, even with a smaller write buffer.
        std::vector<char> buf(std::max<size_t>(65536, options.buffer_bytes));
        uint64_t copied = 0;
        for (;;) {
          const ssize_t n = ::read(in, buf.data(), buf.size());
          if (n < 0) {
            if (errno == EINTR) continue;
            read_errno = errno;
            return fail(os_error(errno));
          }
          if (n == 0) return {};
          copied += static_cast<uint64_t>(n);
          // Checked before the chunk is passed on, so `seen` and the sink get no bytes past the
          // limit. The failure makes write_atomic remove the temporary and leave the target as it
          // was.
          if (copied > max_bytes) return fail(file_too_large_text(max_bytes));
          // `seen` gets the bytes in file order as they are read, before they are known to be
          // written; what it gathered counts only if the copy succeeds.
          if (seen) seen(std::string_view(buf.data(), static_cast<size_t>(n)));
          sink.append(buf.data(), static_cast<size_t>(n));
        }
      },
      options);
  ::close(in);
  // write_atomic knows only the errors of its own calls, so the number of a failed read is filled
  // in here. It stays 0 for a file over the limit, which is no system error.
  if (!done && done.error().os_error == 0) done.error().os_error = read_errno;
  return done;
}

// Reads the process id back out of a name made by atomic_temp_path. ".cfg.tmp.42.ThreadId(7)"
// splits into "7" and the head ".cfg.tmp.42", which gives 42. Names of another form give nothing.
std::optional<long> atomic_temp_owner(std::string_view name) {
  // ".{name}.tmp.{pid}.ThreadId({n})"
  constexpr std::string_view kThread = ".ThreadId(";
  if (!name.starts_with('.') || !name.ends_with(')')) return std::nullopt;
  const size_t thread = name.rfind(kThread);
  if (thread == std::string_view::npos) return std::nullopt;
  const std::string_view n = name.substr(thread + kThread.size(), name.size() - 1 - thread - kThread.size());
  if (!parse_unsigned_decimal(n) || n.starts_with('+')) return std::nullopt;
  const std::string_view head = name.substr(0, thread);
  // The last ".tmp." is the one that counts, as the target's own name may hold another:
  // ".a.tmp.5.tmp.42.ThreadId(7)" gives 42. At position 0 there would be no target name before it.
  const size_t tmp = head.rfind(".tmp.");
  if (tmp == std::string_view::npos || tmp == 0) return std::nullopt;
  const std::string_view pid = head.substr(tmp + 5);
  if (pid.starts_with('+')) return std::nullopt;
  const auto value = parse_unsigned_decimal(pid);
  // Keeps the id positive and within a signed 32-bit number, so the cast to long cannot change it.
  if (!value || *value == 0 || *value > 0x7FFFFFFF) return std::nullopt;
  return static_cast<long>(*value);
}

WriteResult write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes) {
  return write_file_atomic_streamed(target, [&](BufferedSink& sink) { sink.append(bytes.data(), bytes.size()); });
}

std::string AtomicWriteError::text() const {
  switch (step) {
    case AtomicWriteStep::CreateDir:
      return fmt::format("Failed creating dir: {}", message);
    case AtomicWriteStep::CreateTemp:
    case AtomicWriteStep::Write:
      // No temporary exists when a copy's source could not be opened, so the message names the
      // target instead.
      if (temp_path.empty()) return fmt::format("Failed writing {}: {}", display(path), message);
      return fmt::format("Failed writing temp {}: {}", display(temp_path), message);
    case AtomicWriteStep::Rename:
      break;
  }
  return fmt::format("Failed renaming temp {} -> {}: {}", display(temp_path), display(path), message);
}

Status write_status(const WriteResult& written) {
  if (written) return {};
  return fail(written.error().text());
}

// Renames the file within its folder: "x.json" at 1700 becomes "x.json.invalid-1700", or
// "x.json.invalid-1700-1" when that name is taken, then "-2" and so on.
std::expected<std::filesystem::path, std::error_code> set_file_aside(const std::filesystem::path& file,
                                                                     uint64_t unix_seconds) {
  std::error_code ec;
  const std::string base = file.filename().native() + fmt::format(".invalid-{}", unix_seconds);
  std::filesystem::path aside = file.parent_path() / base;
  // symlink_status does not follow links, so a link whose target is gone still counts as a taken
  // name. The search matters because rename would replace an existing file.
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n)
    aside = file.parent_path() / fmt::format("{}-{}", base, n);
  std::filesystem::rename(file, aside, ec);
  if (ec) return std::unexpected(ec);
  return aside;
}

Result<std::filesystem::path> keep_file_aside(const std::filesystem::path& file, uint64_t unix_seconds) {
  auto aside = set_file_aside(file, unix_seconds);
  if (!aside) return fail(aside.error().message());
  return std::move(*aside);
}

std::string file_too_large_text(uint64_t max_bytes) {
  static constexpr std::pair<int, const char*> kUnits[] = {{30, "GiB"}, {20, "MiB"}, {10, "KiB"}};
  for (const auto& [shift, unit] : kUnits)
    if (max_bytes != 0 && max_bytes % (uint64_t{1} << shift) == 0)
      return fmt::format("file larger than {} {}", max_bytes >> shift, unit);
  return fmt::format("file larger than {} bytes", max_bytes);
}

// Reads from the descriptor's current position to the end and leaves it open; closing it is the
// caller's part.
Result<std::string> read_open_file_bytes(int fd, uint64_t max_bytes) {
  std::string out;
  struct stat st {};
  // The size is only a first check and a hint for the reserve. The loop below counts again, as the
  // file may grow meanwhile or report a size of 0 and still have content.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return fail(file_too_large_text(max_bytes));
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) break;
    // Written as a subtraction to avoid overflow; it cannot go below zero because `out` never
    // grows past max_bytes.
    if (static_cast<uint64_t>(n) > max_bytes - out.size()) return fail(file_too_large_text(max_bytes));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string FileOpenError::text() const { return err != 0 ? os_error(err) : std::string(kNotRegularFileText); }

std::expected<RegularFile, FileOpenError> open_regular_file(const std::filesystem::path& path) {
  int fd;
  do {
    // O_NONBLOCK keeps the opening of a named pipe without a writer from waiting. The type is
    // tested on the open descriptor, so it holds for the very file that will be read.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(FileOpenError{errno});
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) err = errno;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  if (err == 0 && S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(fd, F_GETFL);
    // The flag was needed only for opening; the caller gets a descriptor in ordinary blocking mode
    // and must close it.
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return RegularFile{fd, st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0, static_cast<int64_t>(st.st_mtime),
                       static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }
  ::close(fd);
  // For a pipe, socket or device `err` is still 0, which text() turns into the "not a regular
  // file" wording; a directory gives EISDIR.
  return std::unexpected(FileOpenError{err});
}

Result<std::string> read_file_bytes(const std::filesystem::path& path, uint64_t max_bytes) {
  auto opened = open_regular_file(path);
  if (!opened) return fail(opened.error().text());
  // The result is held in `out` so that the descriptor is closed after a failed read as well.
  Result<std::string> out = read_open_file_bytes(opened->fd, max_bytes);
  ::close(opened->fd);
  return out;
}

}  // namespace vv
