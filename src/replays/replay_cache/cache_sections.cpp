/*
 * Reads a cache file through a small buffer, or a byte span in place, while keeping a running
 * CRC-32 of what it loads. The inline reads in the header serve what is already in memory and fall
 * back to read_slow or take_slow, which refill from the descriptor. Counts found in the data pass
 * check_cache_count before memory is reserved for them, so a damaged count ends in an error text
 * and not in a huge allocation.
 */
#include "src/replays/replay_cache/cache_sections.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "src/core/crc32.h"
#include "src/core/text.h"

namespace vv {

namespace {
constexpr size_t kReadBuffer = 8192;
std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }
}  // namespace

Result<CacheReadCursor> CacheReadCursor::open_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is kept first because close may overwrite it.
    const int err = errno;
    ::close(fd);
    return fail(os_error(err));
  }
  CacheReadCursor cur;
  cur.fd_ = fd;
  cur.total_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  cur.identity_ = CacheFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), cur.total_,
                                    int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                                    int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
  cur.buffer_.resize(kReadBuffer);
  // next_ equal to end_ means nothing is buffered, so the first read goes to the slow path and
  // fills the buffer.
  cur.next_ = cur.end_ = cur.buffer_.data();
  return cur;
}

CacheReadCursor CacheReadCursor::over_bytes(std::span<const std::byte> bytes) {
  CacheReadCursor cur;
  cur.next_ = bytes.data();
  cur.end_ = bytes.data() + bytes.size();
  cur.total_ = bytes.size();
  // No later refill will happen in this mode, so the whole span is checksummed here. The cursor
  // does not own the bytes; they must outlive it.
  cur.checksum(bytes.data(), bytes.size());
  return cur;
}

// The member initializers have already set fd_ to -1, so the assignment finds no descriptor to
// close.
CacheReadCursor::CacheReadCursor(CacheReadCursor&& o) noexcept { *this = std::move(o); }

CacheReadCursor& CacheReadCursor::operator=(CacheReadCursor&& o) noexcept {
  if (this == &o) return *this;
  if (fd_ >= 0) ::close(fd_);
  // A non-empty buffer_ marks file mode. Positions are then carried over as offsets and rebuilt on
  // the moved buffer; in memory mode the pointers refer to outside bytes and are copied as they
  // are.
  const bool owns = !o.buffer_.empty();
  const ptrdiff_t next_off = owns ? o.next_ - o.buffer_.data() : 0;
  const ptrdiff_t end_off = owns ? o.end_ - o.buffer_.data() : 0;
  fd_ = o.fd_;
  buffer_ = std::move(o.buffer_);
  next_ = owns ? buffer_.data() + next_off : o.next_;
  end_ = owns ? buffer_.data() + end_off : o.end_;
  total_ = o.total_;
  consumed_ = o.consumed_;
  checksummed_ = o.checksummed_;
  crc_ = o.crc_;
  identity_ = o.identity_;
  // Without this the source's destructor would close the descriptor now held here.
  o.fd_ = -1;
  o.next_ = o.end_ = nullptr;
  return *this;
}

CacheReadCursor::~CacheReadCursor() {
  if (fd_ >= 0) ::close(fd_);
}

// Drains what is buffered, then refills until n bytes are copied, so a value may straddle two
// refills. On failure the bytes already copied stay consumed.
Status CacheReadCursor::read_slow(std::byte* out, size_t n) {
  while (n > 0) {
    size_t have = static_cast<size_t>(end_ - next_);
    if (have == 0) {
      if (fd_ < 0) return fail(kUnexpectedEndOfFile);
      ssize_t got;
      do {
        got = ::read(fd_, buffer_.data(), buffer_.size());
      } while (got < 0 && errno == EINTR);
      if (got < 0) return fail(os_error(errno));
      if (got == 0) return fail(kUnexpectedEndOfFile);
      checksum(buffer_.data(), static_cast<size_t>(got));
      next_ = buffer_.data();
      end_ = next_ + got;
      have = static_cast<size_t>(got);
    }
    const size_t take = n < have ? n : have;
    std::memcpy(out, next_, take);
    next_ += take;
    out += take;
    n -= take;
    consumed_ += take;
  }
  return {};
}

const std::byte* CacheReadCursor::take_slow(size_t n) {
  size_t filled = static_cast<size_t>(end_ - next_);
  // Bytes in memory cannot be refilled, and a run longer than the buffer could never lie in one
  // piece.
  if (fd_ < 0 || n > buffer_.size() || n > bytes_left()) return nullptr;
  // The bytes held move to the front, and reads fill in behind them.
  std::memmove(buffer_.data(), next_, filled);
  next_ = buffer_.data();
  end_ = next_ + filled;
  while (filled < n) {
    ssize_t got;
    do {
      got = ::read(fd_, buffer_.data() + filled, buffer_.size() - filled);
    } while (got < 0 && errno == EINTR);
    // next_ and consumed_ have not passed any of the wanted bytes, so the value reads start again
    // from the same place.
    if (got <= 0) return nullptr;  // the value reads give the error
    checksum(buffer_.data() + filled, static_cast<size_t>(got));
    filled += static_cast<size_t>(got);
    end_ = next_ + filled;
  }
  const std::byte* at = next_;
  next_ += n;
  consumed_ += n;
  return at;
}

void CacheReadCursor::checksum(const std::byte* bytes, size_t n) {
  // The last four bytes are the trailer and stay out of the CRC. For a 10000-byte file the body is
  // 9996: a first load of 8192 counts whole, and of the next 1808 only 1804 count.
  const uint64_t body = total_ >= 4 ? total_ - 4 : 0;
  if (checksummed_ < body) crc_ = crc32_update(crc_, bytes, static_cast<size_t>(std::min<uint64_t>(n, body - checksummed_)));
  checksummed_ += n;
}

Status check_cache_count(uint64_t count, uint64_t limit, uint64_t min_bytes, uint64_t bytes_left,
                         std::string_view name) {
  if (count > limit) return fail(fmt::format("Corrupt cache {} count {} exceeds limit {}", name, count, limit));
  // count <= limit (at most 5e7) and min_bytes < 1000: no overflow.
  const uint64_t needed = count * min_bytes;
  // With kKills (25 bytes at least), a count of 1000 needs 25000 bytes; with 24999 left it is
  // refused before anything is reserved.
  if (needed > bytes_left)
    return fail(fmt::format("Corrupt cache {} count {} requires >= {} bytes, only {} left", name, count, needed,
                            bytes_left));
  return {};
}

Result<std::vector<uint8_t>> read_cache_byte_run(uint64_t count, uint64_t limit, uint64_t bytes_left,
                                                 std::string_view name) {
  return read_cache_section_count<uint8_t>(CacheSection{name, limit, 1}, count, bytes_left);
}

namespace {
template <class T>
Result<T> read_value(CacheReadCursor& cur) {
  T v;
  if (auto st = cur.read(&v, sizeof v); !st) return std::unexpected(st.error());
  return v;
}
}  // namespace

Result<uint32_t> read_cache_u32(CacheReadCursor& cur) { return read_value<uint32_t>(cur); }

Result<TimelineVec3> read_cache_vec3(CacheReadCursor& cur) {
  float xyz[3];
  if (auto st = cur.read(xyz, sizeof xyz); !st) return std::unexpected(st.error());
  return TimelineVec3{xyz[0], xyz[1], xyz[2]};
}

Result<std::string> read_cache_string(CacheReadCursor& cur) {
  auto n = read_cache_u32(cur);
  if (!n) return std::unexpected(n.error());
  // The length is checked against the bytes left before the string is sized by it.
  if (auto st = check_cache_count(*n, cache_sections::kStrings.limit, 1, cur.bytes_left(), "string"); !st)
    return std::unexpected(st.error());
  std::string raw;
  try {
    raw.resize(*n);
  } catch (const std::bad_alloc& e) {
    return fail(fmt::format("Failed allocating cache {} ({}): {}", "string", *n, e.what()));
  }
  if (auto st = cur.read(raw.data(), raw.size()); !st) return std::unexpected(st.error());
  // Text that is already valid is returned unchanged; repaired text may differ in length from the
  // stored count.
  if (is_valid_utf8(raw)) return raw;
  return utf8_lossy(raw);
}

}  // namespace vv
