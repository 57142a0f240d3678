#pragma once
// The checksum of a cache file: the last four bytes are the CRC-32 (crc32.h) of every byte
// before them, little-endian. A file cut short, with a byte changed or empty fails it, so the
// cache is made again as if it were missing, never decoded.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/core/atomic_file.h"
#include "src/core/result.h"

namespace vv {

inline constexpr std::string_view kCacheChecksumMismatch = "cache file checksum mismatch";

// The bytes before the trailer when it matches; kCacheChecksumMismatch otherwise (also for a
// file shorter than the trailer).
Result<std::span<const std::byte>> checked_cache_body(std::span<const std::byte> file);
Result<std::span<const std::byte>> checked_cache_body(std::string_view file);

// What `writer` writes, passed on to `sink`, then its trailer.
void put_checked_body(BufferedSink& sink, const std::function<void(BufferedSink&)>& writer);

// write_file_atomic_streamed with the trailer after what `writer` wrote.
[[nodiscard]] std::expected<void, AtomicWriteError> write_checked_file_atomic(
    const std::filesystem::path& target, const std::function<void(BufferedSink&)>& writer);
[[nodiscard]] std::expected<void, AtomicWriteError> write_checked_file_atomic(const std::filesystem::path& target,
                                                                              std::span<const std::byte> body);

// The CRC-32 and length of a whole regular file, read in 64 KiB pieces; none when it cannot be
// read. For files whose format has no room for a trailer: the CRC is kept beside them.
struct FileChecksum {
  uint32_t crc = 0;
  uint64_t length = 0;
  bool operator==(const FileChecksum&) const = default;
};
std::optional<FileChecksum> file_checksum(const std::filesystem::path& path);

}  // namespace vv
