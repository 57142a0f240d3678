#include "src/config_manager/addon_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/core/binary_io.h"
#include "src/core/crc32.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/vpk_builder/bridge_vpk.h"
#include "src/vpk_builder/vpk_reader.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The archive indices the tree of `head` names, in order; the reader's error when it does not read.
Result<std::vector<uint16_t>> part_indices(std::string_view head) {
  auto tree = vpk_tree_bytes(head);
  if (!tree) return fail(std::move(tree.error()));
  std::bitset<kVpkSameFileArchive> named;
  if (auto walked = walk_vpk_tree(*tree, [&](const VpkTreeEntry& e) {
        if (e.archive_index != kVpkSameFileArchive) named.set(e.archive_index);
        return true;
      });
      !walked)
    return fail(std::move(walked.error()));
  std::vector<uint16_t> out;
  for (size_t i = 0; i < named.size(); ++i)
    if (named.test(i)) out.push_back(static_cast<uint16_t>(i));
  return out;
}

// The parts `indices` name beside `dir_file`, as they stand.
AddonParts parts_beside(const fs::path& dir_file, const std::vector<uint16_t>& indices) {
  AddonParts out;
  const std::string name = dir_file.filename().native();
  for (uint16_t index : indices) {
    AddonPart part{index, addon_part_name(name, index), false, 0};
    struct stat st {};
    const fs::path file = dir_file.parent_path() / part.name;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      part.present = true;
      part.size = static_cast<uint64_t>(st.st_size);
    }
    out.parts.push_back(std::move(part));
  }
  return out;
}

}  // namespace

std::string addon_stem(std::string_view name) {
  if (ends_with_ignore_ascii_case(name, ".vpk")) name.remove_suffix(4);
  if (ends_with_ignore_ascii_case(name, "_dir")) name.remove_suffix(4);
  return std::string(name);
}

std::string addon_part_name(std::string_view name, uint16_t index) {
  const std::string_view extension = ends_with_ignore_ascii_case(name, ".vpk") ? name.substr(name.size() - 4) : ".vpk";
  return fmt::format("{}_{:03}{}", addon_stem(name), index, extension);
}

std::optional<std::string> part_name_stem(std::string_view name) {
  if (!ends_with_ignore_ascii_case(name, ".vpk")) return std::nullopt;
  name.remove_suffix(4);
  const size_t underscore = name.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0) return std::nullopt;
  const std::string_view digits = name.substr(underscore + 1);
  if (digits.size() < 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::string(name.substr(0, underscore));
}

bool AddonParts::whole() const {
  return std::all_of(parts.begin(), parts.end(), [](const AddonPart& p) { return p.present; });
}

std::vector<std::string> AddonParts::missing() const {
  std::vector<std::string> out;
  for (const AddonPart& p : parts)
    if (!p.present) out.push_back(p.name);
  return out;
}

std::vector<std::string> AddonParts::missing_named_after(std::string_view name) const {
  std::vector<std::string> out;
  for (const AddonPart& p : parts)
    if (!p.present) out.push_back(addon_part_name(name, p.index));
  return out;
}

std::vector<std::string> AddonParts::names() const {
  std::vector<std::string> out;
  for (const AddonPart& p : parts) out.push_back(p.name);
  return out;
}

uint64_t AddonParts::present_bytes() const {
  uint64_t total = 0;
  for (const AddonPart& p : parts) total += p.present ? p.size : 0;
  return total;
}

namespace {

// The header's fields: signature, version, tree size, then in version 2 the sizes of the
// sections after the tree (file data, archive MD5s, other MD5s, signature); none short of them.
std::optional<std::vector<uint32_t>> vpk_header(std::string_view head) {
  BinaryReader r(head);
  std::vector<uint32_t> out;
  const size_t fields = head.size() >= 8 && BinaryReader(head.substr(4)).u32().value_or(0) == 2 ? 7 : 3;
  for (size_t i = 0; i < fields; ++i) {
    auto v = r.u32();
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

bool is_zip(std::string_view head) {
  return head.starts_with(std::string_view("PK\x03\x04", 4)) || head.starts_with(std::string_view("PK\x05\x06", 4));
}

std::string cut_text(uint64_t have, uint64_t need) {
  return fmt::format("cut short ({} of its {} bytes are there)", have, need);
}

// ---- the entries' bytes against their CRCs, once per version of the files ----

// A file's version as the disk tells it: a write of its bytes changes one of them; a move or a
// second name (the mods' own, in and out of the addons folder) changes none.
struct FileVersion {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_ns = 0;
  auto operator<=>(const FileVersion&) const = default;
};

FileVersion version_of(const struct stat& st) {
  return FileVersion{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                     int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// What the CRC check found for an addon whose directory file and data parts stood at these
// versions: none when every entry matches. At most kMaxCrcVerdicts are kept (then they start over).
constexpr size_t kMaxCrcVerdicts = 4096;
std::mutex g_crc_mutex;
std::map<std::vector<FileVersion>, std::optional<std::string>> g_crc_verdicts;

// An open file, closed when it goes.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(const fs::path& p) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

struct CrcEntry {
  std::string path;
  uint32_t crc = 0;
  std::string_view preload;
  uint16_t archive = 0;
  uint64_t offset = 0;  // in its archive: the directory file's from its start
  uint32_t length = 0;
};

// An archive of the addon: its open file and its name as the player knows it.
struct CrcArchive {
  int fd = -1;
  std::string name;
};

// The entries whose bytes (preload, then the rest from their archive) do not give their CRC,
// said in the player's words; none when all do.
std::optional<std::string> crc_fault(const std::vector<CrcEntry>& entries, const std::map<uint16_t, CrcArchive>& archives) {
  std::vector<const CrcEntry*> order;
  for (const CrcEntry& e : entries) order.push_back(&e);
  // Each file read front to back.
  std::sort(order.begin(), order.end(), [](const CrcEntry* a, const CrcEntry* b) {
    return std::pair(a->archive, a->offset) < std::pair(b->archive, b->offset);
  });
  std::vector<char> buf(size_t{1} << 20);
  size_t bad = 0;
  const CrcEntry* first = nullptr;
  for (const CrcEntry* e : order) {
    uint32_t crc = crc32_update(0, e->preload.data(), e->preload.size());
    const CrcArchive& from = archives.at(e->archive);
    for (uint64_t done = 0; done < e->length;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), e->length - done));
      const ssize_t n = ::pread(from.fd, buf.data(), want, static_cast<off_t>(e->offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fmt::format("{} cannot be read ({})", from.name, n < 0 ? errno_text(errno) : std::string(kShortRead));
      crc = crc32_update(crc, buf.data(), static_cast<size_t>(n));
      done += static_cast<uint64_t>(n);
    }
    if (crc == e->crc) continue;
    if (!first) first = e;
    ++bad;
  }
  if (!bad) return std::nullopt;
  if (entries.size() == 1) return fmt::format("it is damaged: its file {} does not match its checksum", first->path);
  return fmt::format("it is damaged: {} of its {} files do not match their checksums, {} the first", bad,
                     entries.size(), first->path);
}

// crc_fault for the addon at `dir_file` (its tree `tree`, its data section from `data_start`)
// and its data parts, all there: read once per version of its files.
std::optional<std::string> checked_crcs(const fs::path& dir_file, std::string_view tree, uint64_t data_start,
                                        const AddonParts& parts, std::string_view named_after) {
  std::deque<OpenFile> open;
  std::map<uint16_t, CrcArchive> archives;
  std::vector<FileVersion> key;
  const auto add = [&](const fs::path& file, uint16_t index, std::string name) -> bool {
    const int fd = open.emplace_back(file).fd;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    key.push_back(version_of(st));
    archives[index] = CrcArchive{fd, std::move(name)};
    return true;
  };
  if (!add(dir_file, kVpkSameFileArchive, "it")) return "it cannot be opened";
  for (const AddonPart& part : parts.parts) {
    const std::string name = named_after.empty() ? part.name : addon_part_name(named_after, part.index);
    if (!add(dir_file.parent_path() / part.name, part.index, name)) return fmt::format("{} cannot be opened", name);
  }
  {
    std::lock_guard lock(g_crc_mutex);
    if (auto it = g_crc_verdicts.find(key); it != g_crc_verdicts.end()) return it->second;
  }
  std::vector<CrcEntry> entries;
  const Status walked = walk_vpk_tree(tree, [&](const VpkTreeEntry& e) {
    const bool here = e.archive_index == kVpkSameFileArchive;
    entries.push_back(CrcEntry{vpk_entry_path(e.extension, e.directory, e.name), e.crc, e.preload, e.archive_index,
                               (here ? data_start : 0) + e.offset, e.length});
    return true;
  });
  if (!walked) return fmt::format("it is not a VPK ({})", walked.error());
  std::optional<std::string> verdict = crc_fault(entries, archives);
  std::lock_guard lock(g_crc_mutex);
  if (g_crc_verdicts.size() >= kMaxCrcVerdicts) g_crc_verdicts.clear();
  g_crc_verdicts.emplace(std::move(key), verdict);
  return verdict;
}

}  // namespace

AddonCheck check_addon(const fs::path& dir_file, std::string_view named_after) {
  AddonCheck out;
  struct stat st {};
  if (::stat(dir_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.unreadable = "it cannot be opened";
    return out;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size == 0) {
    out.unreadable = "the file is empty";
    return out;
  }
  const auto head = read_vpk_head(dir_file);
  if (!head) {
    out.unreadable = "it cannot be opened";
    return out;
  }
  if (is_zip(*head)) {
    out.unreadable = "it is a zip archive, not a VPK";
    return out;
  }
  auto tree = vpk_tree_bytes(*head);
  const std::optional<std::vector<uint32_t>> fields = vpk_header(*head);
  const bool vpk = fields && (*fields)[0] == kVpkSignature && ((*fields)[1] == 1 || (*fields)[1] == 2);
  const uint64_t header = vpk && (*fields)[1] == 2 ? kVpkV2HeaderSize : 12;
  if (!tree) {
    out.unreadable = vpk ? "it is " + cut_text(size, header + uint64_t{(*fields)[2]})
                         : fmt::format("it is not a VPK ({})", tree.error());
    return out;
  }
  const uint64_t data_start = header + tree->size();
  uint64_t need = data_start;
  for (size_t i = 3; i < fields->size(); ++i) need += (*fields)[i];
  std::bitset<kVpkSameFileArchive> named;
  std::map<uint16_t, uint64_t> part_need;
  auto walked = walk_vpk_tree(*tree, [&](const VpkTreeEntry& e) {
    const uint64_t end = uint64_t{e.offset} + e.length;
    if (e.archive_index == kVpkSameFileArchive) {
      need = std::max(need, data_start + end);
    } else {
      named.set(e.archive_index);
      part_need[e.archive_index] = std::max(part_need[e.archive_index], end);
    }
    return true;
  });
  if (!walked) {
    out.unreadable = fmt::format("it is not a VPK ({})", walked.error());
    return out;
  }
  std::vector<uint16_t> indices;
  for (size_t i = 0; i < named.size(); ++i)
    if (named.test(i)) indices.push_back(static_cast<uint16_t>(i));
  out.parts = parts_beside(dir_file, indices);
  if (size < need) {
    out.unreadable = "it is " + cut_text(size, need);
    return out;
  }
  for (const AddonPart& part : out.parts.parts)
    if (part.present && part.size < part_need[part.index]) {
      out.unreadable = fmt::format("{} is {}", named_after.empty() ? part.name : addon_part_name(named_after, part.index),
                                   cut_text(part.size, part_need[part.index]));
      return out;
    }
  // Bytes where the tree says, but not the ones it names (a download whose tail is zeros).
  if (out.parts.whole()) out.unreadable = checked_crcs(dir_file, *tree, data_start, out.parts, named_after);
  return out;
}

AddonParts addon_parts(const fs::path& dir_file) {
  const auto head = read_vpk_head(dir_file);
  if (!head) return {};
  const auto indices = part_indices(*head);
  return indices ? parts_beside(dir_file, *indices) : AddonParts{};
}

Result<AddonParts> check_addon_archive(const fs::path& file) {
  const std::string name = utf8_lossy(file.filename().native());
  const auto head = read_vpk_head(file);
  if (!head) return AddonParts{};  // not there, or no file: the copy says why
  if (head->starts_with(std::string_view("PK\x03\x04", 4)) || head->starts_with(std::string_view("PK\x05\x06", 4)))
    return fail(fmt::format("{} is a zip archive, not a VPK addon: unpack it and import the .vpk inside. Nothing was "
                            "imported.",
                            name));
  const auto indices = part_indices(*head);
  if (!indices)
    return fail(fmt::format("{} is not a VPK addon the game can read ({}). Nothing was imported.", name,
                            indices.error()));
  AddonCheck check = check_addon(file);
  AddonParts parts = std::move(check.parts);
  if (!parts.whole()) {
    const std::vector<std::string> missing = parts.missing();
    return fail(fmt::format("{} keeps its files in {} data archive{} beside it, and {} {} not there: pick it where all "
                            "its files are. Nothing was imported.",
                            name, parts.parts.size(), parts.parts.size() == 1 ? "" : "s", fmt::join(missing, ", "),
                            missing.size() == 1 ? "is" : "are"));
  }
  if (check.unreadable) return fail(fmt::format("{} cannot be used as a mod: {}. Nothing was imported.", name, *check.unreadable));
  return parts;
}

}  // namespace vv
