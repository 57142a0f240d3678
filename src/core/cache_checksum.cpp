/*
 * Guards cache files with a CRC-32 stored in the four bytes after the body. The writers stream
 * body and checksum through one atomic write, and checked_cache_body recomputes the sum and hands
 * back the body without it. file_checksum is separate: it sums a whole file as it lies on disk, a
 * trailing checksum included.
 */
#include "src/core/cache_checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "src/core/crc32.h"

namespace vv {

Result<std::span<const std::byte>> checked_cache_body(std::span<const std::byte> file) {
  // Exactly four bytes pass this test and stand for an empty body.
  if (file.size() < 4) return fail(std::string(kCacheChecksumMismatch));
  const std::span<const std::byte> body = file.first(file.size() - 4);
  uint32_t stored = 0;
  // Copied out because the last four bytes may lie at an unaligned address.
  std::memcpy(&stored, file.data() + body.size(), 4);
  if (stored != crc32_update(0, body.data(), body.size())) return fail(std::string(kCacheChecksumMismatch));
  return body;
}

Result<std::span<const std::byte>> checked_cache_body(std::string_view file) {
  return checked_cache_body(std::span<const std::byte>(reinterpret_cast<const std::byte*>(file.data()), file.size()));
}

void put_checked_body(BufferedSink& sink, const std::function<void(BufferedSink&)>& writer) {
  // The body passes through a sink of its own on its way, for its CRC-32.
  uint32_t crc = 0;
  {
    BufferedSink body([&](std::span<const std::byte> chunk) {
      crc = crc32_update(crc, chunk.data(), chunk.size());
      sink.append(chunk.data(), chunk.size());
      // Success even if the outer append failed: that sink keeps its own first error.
      return Status{};
    });
    writer(body);
    (void)body.flush();
  }
  // Must follow the flush of the inner sink, or the sum would miss the bytes still in its buffer.
  sink.put(crc);
}

std::expected<void, AtomicWriteError> write_checked_file_atomic(const std::filesystem::path& target,
                                                                const std::function<void(BufferedSink&)>& writer) {
  return write_file_atomic_streamed(target, [&](BufferedSink& sink) { put_checked_body(sink, writer); });
}

std::expected<void, AtomicWriteError> write_checked_file_atomic(const std::filesystem::path& target,
                                                                std::span<const std::byte> body) {
  return write_file_atomic_streamed(target, [&](BufferedSink& sink) {
    sink.append(body.data(), body.size());
    sink.put(crc32_update(0, body.data(), body.size()));
  });
}

std::optional<FileChecksum> file_checksum(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  FileChecksum out;
  std::array<std::byte, 64 * 1024> buf;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    // A signal interrupted the read before any data came; it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    // The sum carries over from piece to piece, so the sizes that read() happens to return don't
    // change the result.
    out.crc = crc32_update(out.crc, buf.data(), static_cast<size_t>(n));
    out.length += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return out;
}

}  // namespace vv
