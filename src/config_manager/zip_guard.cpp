/*
 * Opens an outside ZIP through libzip and hands out its entries' details and bytes, with checks
 * for names and sizes beside it. ZipReader owns the archive handle: entry() reads what the archive
 * says of an entry, and stream() unpacks it in chunks to a sink. The name and bomb checks are free
 * functions that stream() does not call, so a caller runs them itself on what entry() returned.
 * The running total belongs to the caller, which lets one cap span several entries.
 */
#include "src/config_manager/zip_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv {
namespace {

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  // The text belongs to the error object, so it is copied before zip_error_fini frees it.
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

std::string archive_error_text(::zip* za) { return zip_error_strerror(zip_get_error(za)); }

}  // namespace

uint64_t add_saturating(uint64_t a, uint64_t b) {
  // Compares with max - b because a + b itself could wrap round to a small number and pass a cap.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

bool zip_entry_is_bomb(const ZipEntryInfo& entry) {
  // Whole-number division: 20 MiB from 200 KiB gives 102 and counts, 20 MiB from 205 KiB gives 99
  // and does not. A packed size of 0 is taken as 1, which avoids dividing by zero.
  return entry.declared_size >= kZipBombMinBytes && entry.declared_size / std::max<uint64_t>(entry.packed_size, 1) > kZipBombRatio;
}

std::string zip_bomb_text(const ZipEntryInfo& entry) {
  return fmt::format("{} unpacks to {} from {}: far more than any file packs into, so it is left out", entry.name,
                     format_byte_size(entry.declared_size), format_byte_size(entry.packed_size));
}

namespace {

// The length of the control character at `i` (1 for C0 and DEL, 2 for C1 in UTF-8), 0 for none.
size_t control_at(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  // In UTF-8 the C1 characters are 0xC2 followed by 0x80 to 0x9F. A 0xC2 at the end of the name,
  // or before another byte, is not counted.
  if (c == 0xC2 && i + 1 < s.size()) {
    const auto next = static_cast<unsigned char>(s[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

}  // namespace

bool has_control_character(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (control_at(name, i)) return true;
  return false;
}

std::string shown_name(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const size_t n = control_at(name, i);
    if (n == 1) out += fmt::format("\\x{:02X}", static_cast<unsigned char>(name[i]));
    else if (n == 2) out += fmt::format("\\u{:04X}", static_cast<unsigned char>(name[++i]));
    else out += name[i];
  }
  return out;
}

std::optional<SafeZipName> safe_zip_entry_name(std::string_view name) {
  if (name.empty() || has_control_character(name)) return std::nullopt;  // NUL and control characters
  if (name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // drive prefix
  SafeZipName out;
  out.is_folder = name.back() == '/' || name.back() == '\\';
  std::vector<std::string_view> parts;
  size_t start = 0;
  // `<=` lets a trailing separator yield one last empty part, which is skipped. "a/../b//c/" puts
  // a on the list, takes it off, then keeps b and c: the path is "b/c" and is_folder is true.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // "a/../../b" ends here: the second ".." has nothing left to take off, so the name would
      // leave its folder.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    // A name shaped like the program's own temporaries (".{name}.tmp.…") would be taken for
    // a killed run's leftover and swept, or for a staging folder.
    if (part.front() == '.' && part.find(".tmp.", 1) != std::string_view::npos) return std::nullopt;
    parts.push_back(part);
  }
  // Names such as "." or "a/.." leave no component to write to.
  if (parts.empty()) return std::nullopt;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.path += '/';
    out.path += parts[i];
  }
  return out;
}

std::expected<ZipReader, ZipReader::OpenError> ZipReader::open(const std::filesystem::path& archive) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OpenError{OpenFailure::Open, std::error_code(errno, std::generic_category()).message()});
  struct stat st {};
  // A failed fstat does not stop the opening; the size is then given as 0.
  const uint64_t bytes = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  int err = 0;
  ::zip* za = zip_fdopen(fd, ZIP_RDONLY, &err);
  // libzip takes over the descriptor only on success, so it is closed here on failure.
  if (!za) {
    ::close(fd);
    return std::unexpected(OpenError{OpenFailure::Invalid, zip_error_text(err)});
  }
  return ZipReader(za, bytes);
}

ZipReader::ZipReader(ZipReader&& o) noexcept : archive_(o.archive_), archive_bytes_(o.archive_bytes_) {
  // The source must lose its handle, or both destructors would discard the same archive.
  o.archive_ = nullptr;
}
ZipReader& ZipReader::operator=(ZipReader&& o) noexcept {
  if (this != &o) {
    // zip_discard closes without writing anything back, which suits an archive opened only for
    // reading.
    if (archive_) zip_discard(archive_);
    archive_ = o.archive_;
    archive_bytes_ = o.archive_bytes_;
    o.archive_ = nullptr;
  }
  return *this;
}
ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
}

uint64_t ZipReader::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  // libzip answers -1 for a null archive, so a moved-from reader counts 0 entries.
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

Result<ZipEntryInfo> ZipReader::entry(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0) return fail(archive_error_text(archive_));
  ZipEntryInfo info;
  // libzip marks which fields it filled; those it did not keep their defaults, and crc stays
  // empty.
  if (st.valid & ZIP_STAT_NAME) info.name = st.name;
  if (st.valid & ZIP_STAT_SIZE) info.declared_size = st.size;
  if (st.valid & ZIP_STAT_COMP_SIZE) info.packed_size = st.comp_size;
  if (st.valid & ZIP_STAT_CRC) info.crc = st.crc;
  // The name above may have been converted to UTF-8, which changes its length, so the stored bytes
  // are measured on the raw name.
  if (const char* raw = zip_get_name(archive_, index, ZIP_FL_ENC_RAW)) info.raw_name_bytes = std::strlen(raw);
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  // The upper 16 bits hold the Unix mode: 0xA1FF0000 gives 0xA1FF, whose type bits 0xA000 mean a
  // symbolic link. Entries made on another system are not taken as links.
  if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
    info.is_link = ((attributes >> 16) & S_IFMT) == S_IFLNK;
  return info;
}

Status ZipReader::stream(uint64_t index, uint64_t declared_size, uint64_t& total, uint64_t cap,
                         const std::function<Status(std::string_view)>& sink, bool& over_cap) const {
  over_cap = false;
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) return fail(archive_error_text(archive_));
  char buf[kZipCopyChunk];
  uint64_t written = 0;
  Status result;
  for (;;) {
    const zip_int64_t n = zip_fread(file, buf, sizeof buf);
    if (n < 0) {
      result = fail(zip_error_strerror(zip_file_get_error(file)));
      break;
    }
    if (n == 0) break;
    written += static_cast<uint64_t>(n);
    // Checked before the sink gets the chunk: with 10000 declared, two chunks of 8192 make 16384,
    // and the second is not passed on. Chunks handed over earlier stay with the sink, so the
    // caller must drop its partial output on failure.
    if (written > declared_size) {
      result = fail("entry is larger than its declared size");
      break;
    }
    // The chunk that passes the cap is still counted in `total`, though the sink does not get it.
    total = add_saturating(total, static_cast<uint64_t>(n));
    if (total > cap) {
      over_cap = true;
      result = fail("archive past its size limit");
      break;
    }
    if (auto r = sink(std::string_view(buf, static_cast<size_t>(n))); !r) {
      result = r;
      break;
    }
  }
  zip_fclose(file);
  return result;
}

}  // namespace vv
