#pragma once
// The one guarded reader of outside ZIP archives (config packs, tool downloads). Names are
// read as Windows paths: split at "/" and "\", and refused when empty, holding NUL or a
// control character (has_control_character), starting with a separator, beginning like "C:",
// climbing out with "..", or with a part named like the program's temporaries (".{name}.tmp.…").
// Links (S_IFLNK in the Unix external attributes) are reported so callers skip them. Entry
// bytes are streamed in 8192-byte chunks and counted as they come: an entry that inflates past
// its declared size, or a running total past the cap, stops at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"

struct zip;

namespace vv {

inline constexpr uint64_t kZipMaxEntries = 16384;
inline constexpr uint64_t kZipMaxTotalBytes = 2147483648;  // 2 GiB
inline constexpr size_t kZipCopyChunk = 8192;

// A safe relative name: components joined by "/", "." dropped, ".." resolved within the name.
struct SafeZipName {
  std::string path;
  bool is_folder = false;  // the name ended with a separator
};
std::optional<SafeZipName> safe_zip_entry_name(std::string_view name);

// Whether a name holds a control character: C0 (NUL to U+001F), DEL, or C1 (U+0080 to U+009F,
// as UTF-8). No file of the game's has one; a name with one cannot be typed or shown.
bool has_control_character(std::string_view name);
// The name with each control character written as "\x{2 hex digits}" (C0, DEL) or
// "\u{4 hex digits}" (C1), for a text that names it.
std::string shown_name(std::string_view name);

struct ZipEntryInfo {
  std::string name;        // as stored
  uint64_t declared_size = 0;
  uint64_t packed_size = 0;      // compressed
  uint64_t raw_name_bytes = 0;  // the name's length in the archive
  std::optional<uint32_t> crc;  // the CRC-32 the archive gives for its bytes
  bool is_link = false;
};

// Saturating sum.
uint64_t add_saturating(uint64_t a, uint64_t b);

// An entry that unpacks to far more than any file a pack or a tool carries packs into: at least
// 16 MiB, and more than 100 times its packed bytes (a zip made to fill the disk). Addon archives
// and textures pack a few times smaller at the most.
inline constexpr uint64_t kZipBombMinBytes = uint64_t{16} << 20;
inline constexpr uint64_t kZipBombRatio = 100;
bool zip_entry_is_bomb(const ZipEntryInfo& entry);
// "{name} unpacks to {size} from {packed}: far more than any file packs into, so it is left out".
std::string zip_bomb_text(const ZipEntryInfo& entry);

class ZipReader {
 public:
  enum class OpenFailure { Open, Invalid };
  struct OpenError {
    OpenFailure kind;
    std::string text;  // the system's or the reader's text
  };
  static std::expected<ZipReader, OpenError> open(const std::filesystem::path& archive);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  uint64_t entry_count() const;
  // The archive file's size when opened.
  uint64_t archive_bytes() const { return archive_bytes_; }
  // The reader's text on failure.
  Result<ZipEntryInfo> entry(uint64_t index) const;

  // Streams the entry's unpacked bytes to `sink`, adding each chunk to `total`.
  // Errors: the reader's text (CRC included) or the sink's; "entry is larger than its declared
  // size"; a total past `cap` sets `over_cap` and stops.
  Status stream(uint64_t index, uint64_t declared_size, uint64_t& total, uint64_t cap,
                const std::function<Status(std::string_view)>& sink, bool& over_cap) const;

 private:
  ZipReader(::zip* archive, uint64_t bytes) : archive_(archive), archive_bytes_(bytes) {}
  ::zip* archive_ = nullptr;
  uint64_t archive_bytes_ = 0;
};

}  // namespace vv
