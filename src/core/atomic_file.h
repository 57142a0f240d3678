#pragma once
// Whole-file writes that a reader never sees half done.
#include <array>
#include <vector>
#include <chrono>
#include <system_error>
#include <cstring>
#include <expected>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/core/io_error.h"
#include "src/core/result.h"

namespace vv {

// Flushes a folder's entries (the renames and removals made in it) to stable storage; best effort.
void sync_folder(const std::filesystem::path& dir);

// The temporary name for `target`: ".{name}.tmp.{pid}.ThreadId({n})" in the target's folder.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);
// The process id in a file name of that form; none for any other name.
std::optional<long> atomic_temp_owner(std::string_view file_name);

// Test seam: called after the temporary file is written and flushed, before the rename.
// Returning an error aborts the write as a failed rename would.
void set_atomic_write_hook_for_tests(std::function<Status(const std::filesystem::path& temp)> hook);

// Seam for tests and automated runs: the system error number that a write of `target` meets at
// its Write step, as the system would give it (ENOSPC: a full disk); 0 lets the write go on.
// None set: every write goes on.
void set_atomic_write_fault(std::function<int(const std::filesystem::path& target)> fault);

// Moves an unreadable store out of the way: renames `file` to "{name}.invalid-{unix_seconds}"
// in its folder ("-{n}" added while that name is taken). The new path, or the rename's error.
std::expected<std::filesystem::path, std::error_code> set_file_aside(const std::filesystem::path& file,
                                                                     uint64_t unix_seconds);
// The same with the error's text.
Result<std::filesystem::path> keep_file_aside(const std::filesystem::path& file, uint64_t unix_seconds);

// An 8 KiB buffer in front of an output; the first failed flush is kept and later
// appends are dropped.
class BufferedSink {
 public:
  using FlushFn = std::function<Status(std::span<const std::byte>)>;
  explicit BufferedSink(FlushFn flush, size_t capacity = 8192)
      : flush_(std::move(flush)), buf_(capacity < 1 ? 1 : capacity) {}
  BufferedSink(const BufferedSink&) = delete;
  BufferedSink& operator=(const BufferedSink&) = delete;

  void append(const void* data, size_t size) {
    if (size == 0) return;  // data may be null
    if (size <= buf_.size() - used_) {
      std::memcpy(buf_.data() + used_, data, size);
      used_ += size;
      return;
    }
    append_slow(static_cast<const std::byte*>(data), size);
  }
  template <class T>
  void put(const T& value) {  // a trivially copyable value in host (little-endian) order
    append(&value, sizeof value);
  }
  // Writes out what is buffered; the first error of any flush.
  Status flush();
  uint64_t bytes_appended() const { return appended_ + used_; }

 private:
  void append_slow(const std::byte* data, size_t size);
  FlushFn flush_;
  std::vector<std::byte> buf_;
  size_t used_ = 0;
  uint64_t appended_ = 0;
  Status error_;
};

// Why a write failed, as a value: the step, the file, the system's error number. Callers
// decide by the step and the number; text() gives the words to show.
enum class AtomicWriteStep { CreateDir, CreateTemp, Write, Rename };
struct AtomicWriteError {
  AtomicWriteStep step = AtomicWriteStep::Write;
  std::string message;              // the system's text (or the producer's)
  std::filesystem::path temp_path;  // the temporary file (empty for CreateDir)
  int os_error = 0;                 // the system's error number; 0 when the error came from elsewhere
  std::filesystem::path path;       // the file written
  // The disk, or the user's quota on it, had no room (ENOSPC, EDQUOT).
  bool disk_full() const { return is_disk_full_error(os_error); }
  // "Failed creating dir: {}", "Failed writing temp {}: {}", "Failed renaming temp {} -> {}: {}".
  std::string text() const;
};
using WriteResult = std::expected<void, AtomicWriteError>;
// The failure's words as a Status, for a caller that only passes words on.
Status write_status(const WriteResult& written);

// Writes `bytes` to a unique temporary file beside `target`, flushes it to stable
// storage and renames it over the target. The target is never deleted first.
[[nodiscard]] WriteResult write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes);
[[nodiscard]] WriteResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

struct AtomicWriteOptions {
  int rename_attempts = 1;  // the test hook runs before each attempt
  std::chrono::milliseconds retry_pause{0};
  size_t buffer_bytes = 8192;  // what the streamed writer gathers per write
  // The file and its folder flushed to the disk before and after the rename; a file that can
  // be made again and is checked when read (a cache) may leave that to the system.
  bool sync = true;
};

// write_file_atomic with retried renames; the error names its step, the temporary file and the
// system's text. On failure the temporary file is removed and the target is untouched.
[[nodiscard]] std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target,
                                                        std::span<const std::byte> bytes,
                                                        const AtomicWriteOptions& options);
[[nodiscard]] std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                        const AtomicWriteOptions& options);

// Like write_file_atomic, with the content produced by `writer` through an 8 KiB buffered
// sink. A failure names its step; the temporary file is removed and the target untouched.
[[nodiscard]] std::expected<void, AtomicWriteError> write_file_atomic_streamed(
    const std::filesystem::path& target, const std::function<void(BufferedSink&)>& writer);
[[nodiscard]] std::expected<void, AtomicWriteError> write_file_atomic_streamed(const std::filesystem::path& target,
                                                                 const std::function<void(BufferedSink&)>& writer,
                                                                 const AtomicWriteOptions& options);

// The same with a producer that can fail: its error fails the write at the Write step, the
// temporary file removed and the target untouched.
[[nodiscard]] std::expected<void, AtomicWriteError> write_file_atomic_produced(const std::filesystem::path& target,
                                                                 const std::function<Status(BufferedSink&)>& producer);

// A streamed copy of `from` (at most `max_bytes`) written over `to` as write_file_atomic
// writes; the copy never holds more than 64 KiB. A source that does not open or read fails at
// the Write step with its own error number; `message` is the system's text or file_too_large_text.
[[nodiscard]] WriteResult copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to,
                                           uint64_t max_bytes);
[[nodiscard]] inline WriteResult copy_file_atomic_detailed(const std::filesystem::path& from,
                                                           const std::filesystem::path& to, uint64_t max_bytes) {
  return copy_file_atomic(from, to, max_bytes);
}
// The same with the write's options (pieces of options.buffer_bytes, at least 64 KiB), each piece
// shown to `seen` as it is copied.
[[nodiscard]] WriteResult copy_file_atomic_detailed(const std::filesystem::path& from, const std::filesystem::path& to,
                                                    uint64_t max_bytes,
                                                    const std::function<void(std::string_view)>& seen,
                                                    const AtomicWriteOptions& options);

// Caps for read_file_bytes, by the kind of file read.
inline constexpr uint64_t kMaxStoredFileBytes = uint64_t{64} << 20;  // settings, stores, caches, small text files
inline constexpr uint64_t kMaxCopiedFileBytes = uint64_t{2} << 30;   // whole-file copies of mods, packs, game files

// "file larger than {cap}", the cap in GiB, MiB or KiB when it is a whole number of them, else in bytes.
std::string file_too_large_text(uint64_t max_bytes);

// A file opened for reading only when it is a regular file. The open does not wait: a FIFO or a
// device that nobody writes would hold a plain open (and its thread) forever, so it is opened
// without blocking and refused after a look at what it is. A network drive that does not answer
// can still hold any call on its files: the window's thread leaves such reads to the backend.
struct FileOpenError {
  int err = 0;  // the system's errno; 0: it opened, but is no regular file (a FIFO, a device, a socket)
  std::string text() const;  // the system's text, or kNotRegularFileText
};
inline constexpr std::string_view kNotRegularFileText = "not a regular file";
// What the open saw: the descriptor (close-on-exec, blocking again for its reads; the caller
// closes it) and the file's size, modification time and identity then.
struct RegularFile {
  int fd = -1;
  uint64_t size = 0;
  int64_t modified_s = 0;  // Unix seconds
  uint64_t device = 0, inode = 0;
};
// A folder is EISDIR.
std::expected<RegularFile, FileOpenError> open_regular_file(const std::filesystem::path& path);

// Reads a whole file of at most `max_bytes` (a file that grows past the cap while it is read
// fails too), a regular file only; "{os error}" text on failure, kNotRegularFileText for a FIFO
// or a device, file_too_large_text above the cap.
Result<std::string> read_file_bytes(const std::filesystem::path& path, uint64_t max_bytes);
// The same from an open descriptor, read from its current offset to the end; it stays open.
Result<std::string> read_open_file_bytes(int fd, uint64_t max_bytes);

}  // namespace vv
