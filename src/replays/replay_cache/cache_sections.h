#pragma once
// Reading side of the replay cache file: a cursor over the file (8 KiB buffer) or over bytes
// in memory, the read primitives, and the count checks that bound every reservation by the
// bytes left in the file.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "src/core/result.h"
#include "src/platform/large_pages.h"
#include "src/replays/analytics/replay_timeline.h"

namespace vv {

static_assert(std::endian::native == std::endian::little, "the cache file is read and written in host order");

inline constexpr char kUnexpectedEndOfFile[] = "unexpected end of file";

// The file a cursor reads as it was when opened; a file written again (always by a rename,
// sometimes in place) differs in one of these.
struct CacheFileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  auto operator<=>(const CacheFileIdentity&) const = default;
};

class CacheReadCursor {
 public:
  // Opens the file; its length is taken from fstat at open. Errors are the system's text.
  static Result<CacheReadCursor> open_file(const std::filesystem::path& path);
  static CacheReadCursor over_bytes(std::span<const std::byte> bytes);

  CacheReadCursor(CacheReadCursor&& other) noexcept;
  CacheReadCursor& operator=(CacheReadCursor&& other) noexcept;
  CacheReadCursor(const CacheReadCursor&) = delete;
  CacheReadCursor& operator=(const CacheReadCursor&) = delete;
  ~CacheReadCursor();

  // Copies exactly n bytes or fails ("unexpected end of file", or the system's text).
  Status read(void* out, size_t n) {
    if (n <= static_cast<size_t>(end_ - next_)) {
      if (n > 0) std::memcpy(out, next_, n);
      next_ += n;
      consumed_ += n;
      return {};
    }
    return read_slow(static_cast<std::byte*>(out), n);
  }
  // The fast half of read for n > 0: copies the bytes when the buffer holds them all, else
  // returns false and leaves the cursor as it was.
  [[gnu::always_inline]] bool read_buffered(void* out, size_t n) {
    if (n > static_cast<size_t>(end_ - next_)) return false;
    std::memcpy(out, next_, n);
    next_ += n;
    consumed_ += n;
    return true;
  }
  // The next n bytes as one run in memory (n at most kMaxRun), the cursor moved past them; none,
  // with the cursor as it was, when the file does not hold them (or a read fails), so that the
  // value reads then give the error.
  static constexpr size_t kMaxRun = 8192;
  [[gnu::always_inline]] const std::byte* take(size_t n) {
    if (n <= static_cast<size_t>(end_ - next_)) {
      const std::byte* at = next_;
      next_ += n;
      consumed_ += n;
      return at;
    }
    return take_slow(n);
  }
  uint64_t bytes_left() const { return consumed_ >= total_ ? 0 : total_ - consumed_; }
  // The CRC-32 of the bytes before the last four, once every byte has been read.
  uint32_t body_crc() const { return crc_; }
  uint64_t consumed() const { return consumed_; }
  // All zero over bytes in memory.
  const CacheFileIdentity& file_identity() const { return identity_; }

 private:
  CacheReadCursor() = default;
  Status read_slow(std::byte* out, size_t n);
  const std::byte* take_slow(size_t n);
  // Counts the next n bytes of the file, just read into memory, into the CRC.
  void checksum(const std::byte* bytes, size_t n);
  int fd_ = -1;
  std::vector<std::byte> buffer_;  // file mode only
  const std::byte* next_ = nullptr;
  const std::byte* end_ = nullptr;
  uint64_t total_ = 0;
  uint64_t consumed_ = 0;
  uint64_t checksummed_ = 0;  // file bytes counted into crc_ (or past the body)
  uint32_t crc_ = 0;
  CacheFileIdentity identity_;
};

// A list section of the file: its name in messages, the largest count read, and the fewest
// file bytes one element takes.
struct CacheSection {
  std::string_view name;
  uint64_t limit = 0;
  uint64_t min_bytes = 0;
};

namespace cache_sections {
inline constexpr CacheSection kPlayers{"players", 64, 32};
inline constexpr CacheSection kKills{"kills", 100000, 25};
inline constexpr CacheSection kFrames{"frames", 10000000, 984};
inline constexpr CacheSection kUnitFrames{"unit_frames", 10000000, 8};
inline constexpr CacheSection kUnits{"units", 100000, 32};
inline constexpr CacheSection kUnitClassNames{"unit_class_names", 64, 4};  // kMaxUnitClassNames
inline constexpr CacheSection kTracers{"tracers", 10000000, 31};
inline constexpr CacheSection kAbilityCasts{"ability_casts", 10000000, 55};
inline constexpr CacheSection kObjectives{"objectives", 1024, 26};
inline constexpr CacheSection kObjectiveFrames{"objective_frames", 10000000, 12};
inline constexpr CacheSection kObjectiveSamples{"objective_samples", 1024, 7};
inline constexpr CacheSection kCamps{"camps", 1024, 13};
inline constexpr CacheSection kCampFrames{"camp_frames", 10000000, 15};
inline constexpr CacheSection kCampStateSamples{"camp_state_samples", 1024, 5};
inline constexpr CacheSection kDamageRecords{"damage_records", 50000000, 23};
inline constexpr CacheSection kDamageSeries{"damage_series", 1000000, 248};
inline constexpr CacheSection kItemEvents{"item_events", 1000000, 15};
inline constexpr CacheSection kAbilityFrames{"ability_frames", 10000000, 584};
inline constexpr CacheSection kAbilityRankEvents{"ability_rank_events", 100000, 15};
inline constexpr CacheSection kWorldPropBreaks{"world_prop_breaks", 50000, 17};
inline constexpr CacheSection kOrbFrames{"orb_frames", 10000000, 8};
inline constexpr CacheSection kOrbs{"orbs", 50000, 28};
inline constexpr CacheSection kDeployableFrames{"deployable_frames", 10000000, 8};
inline constexpr CacheSection kDeployables{"deployables", 50000, 30};
inline constexpr CacheSection kAssisterSlots{"assister_slots", 64, 1};  // a byte run
inline constexpr CacheSection kStrings{"string", 1048576, 1};         // a byte run
}  // namespace cache_sections

// The two checks, in order: the limit, then count x min bytes against the bytes left.
Status check_cache_count(uint64_t count, uint64_t limit, uint64_t min_bytes, uint64_t bytes_left,
                         std::string_view name);

// Reserves `count` elements (a list of 2 MiB or more rounded up to whole large pages); a
// failed allocation becomes "Failed allocating cache {} ({}): {}".
template <class T>
Status reserve_cache_list(std::vector<T>& out, uint64_t count, std::string_view name) {
  if (count == 0) return {};
  try {
    platform::reserve_large_pages(out, static_cast<size_t>(count));
  } catch (const std::bad_alloc& e) {
    return fail(fmt::format("Failed allocating cache {} ({}): {}", name, count, e.what()));
  } catch (const std::length_error& e) {
    return fail(fmt::format("Failed allocating cache {} ({}): {}", name, count, e.what()));
  }
  return {};
}

// An empty list with room for `count` elements, or the section's error text.
template <class T>
Result<std::vector<T>> read_cache_section_count(const CacheSection& section, uint64_t count, uint64_t bytes_left) {
  if (auto st = check_cache_count(count, section.limit, section.min_bytes, bytes_left, section.name); !st)
    return std::unexpected(st.error());
  std::vector<T> out;
  if (auto st = reserve_cache_list(out, count, section.name); !st) return std::unexpected(st.error());
  return out;
}

// The byte-run twin (1 byte per element): "string" texts and a kill's "assister_slots".
Result<std::vector<uint8_t>> read_cache_byte_run(uint64_t count, uint64_t limit, uint64_t bytes_left,
                                                 std::string_view name);

Result<uint32_t> read_cache_u32(CacheReadCursor& cur);
Result<TimelineVec3> read_cache_vec3(CacheReadCursor& cur);
// u32 byte count (a "string" run, at most 1,048,576), then UTF-8 with U+FFFD for bad sequences.
Result<std::string> read_cache_string(CacheReadCursor& cur);

}  // namespace vv
