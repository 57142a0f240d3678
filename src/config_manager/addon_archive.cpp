/*
 * Decides whether a VPK addon, a directory file with numbered data parts beside it, is complete
 * and matches its checksums. learn_dir_file reads the directory file, learn_parts the parts, and
 * compose turns the findings into an answer without reading any contents. Results are shared
 * through known_files(): an MD5 by file version, facts by MD5, and part checks by directory MD5,
 * index and part MD5. Unchanged files are therefore not read twice, and the directory file must be
 * learnt before its parts. The remaining functions answer from that store first and read the file
 * only if they must.
 */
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
#include "src/config_manager/known_files.h"
#include "src/config_manager/work_progress.h"
#include "src/vpk_builder/bridge_vpk.h"
#include "src/vpk_builder/checksums.h"
#include "src/vpk_builder/vpk_reader.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The archive indices the tree of `head` names, in order; the reader's error when it does not read.
Result<std::vector<uint16_t>> part_indices(std::string_view head) {
  auto tree = vpk_tree_bytes(head);
  if (!tree) return fail(std::move(tree.error()));
  // One bit per index, so an index named by many entries counts once and the list comes out in
  // rising order.
  std::bitset<kVpkSameFileArchive> named;
  if (auto walked = walk_vpk_tree(*tree, [&](const VpkTreeEntry& e) {
        // This index marks data kept in the directory file itself, so it names no part.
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
    // Follows symbolic links, and anything that is not a regular file counts as absent. Each index
    // still gets its element, present or not, so callers can name what is missing.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      part.present = true;
      part.size = static_cast<uint64_t>(st.st_size);
    }
    out.parts.push_back(std::move(part));
  }
  return out;
}

}  // namespace

// The extension must go first, or the "_dir" before it would not be at the end: "pak01_dir.vpk"
// gives "pak01". A name with neither ending comes back as it is.
std::string addon_stem(std::string_view name) {
  if (ends_with_ignore_ascii_case(name, ".vpk")) name.remove_suffix(4);
  if (ends_with_ignore_ascii_case(name, "_dir")) name.remove_suffix(4);
  return std::string(name);
}

// Keeps the spelling of the extension, which matters where file names are case-sensitive:
// "pak01_dir.VPK" with index 3 gives "pak01_003.VPK". The index has at least three digits, so 1000
// takes four.
std::string addon_part_name(std::string_view name, uint16_t index) {
  const std::string_view extension = ends_with_ignore_ascii_case(name, ".vpk") ? name.substr(name.size() - 4) : ".vpk";
  return fmt::format("{}_{:03}{}", addon_stem(name), index, extension);
}

// Roughly the reverse of addon_part_name: "my_mod_000.vpk" gives "my_mod", cut at the last
// underscore. "my_mod_dir.vpk" gives nothing, as "dir" is no number, and neither does "_000.vpk",
// whose stem would be empty.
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

// Also true for an empty list, which is the case of an addon kept in one file.
bool AddonParts::whole() const {
  return std::all_of(parts.begin(), parts.end(), [](const AddonPart& p) { return p.present; });
}

std::vector<std::string> AddonParts::missing() const {
  std::vector<std::string> out;
  for (const AddonPart& p : parts)
    if (!p.present) out.push_back(p.name);
  return out;
}

// Gives the missing parts the names they would have beside a directory file called `name`, not the
// names looked for on disk.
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
  // The version sits in bytes 4 to 7, so it takes eight bytes to tell: seven fields (28 bytes) for
  // version 2, else three (12 bytes). The signature is not looked at here; facts_of_head tests it.
  const size_t fields = head.size() >= 8 && BinaryReader(head.substr(4)).u32().value_or(0) == 2 ? 7 : 3;
  for (size_t i = 0; i < fields; ++i) {
    auto v = r.u32();
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// The second mark is the end record, with which a zip archive that holds no files begins.
bool is_zip(std::string_view head) {
  return head.starts_with(std::string_view("PK\x03\x04", 4)) || head.starts_with(std::string_view("PK\x05\x06", 4));
}

std::string cut_text(uint64_t have, uint64_t need) {
  return fmt::format("cut short ({} of its {} bytes are there)", have, need);
}

// An open file, closed when it goes.
struct OpenFile {
  // Stays -1 when the open fails, with errno left for the caller. With `follow` false, a symbolic
  // link at the end of the path fails to open.
  int fd = -1;
  OpenFile(const fs::path& p, bool follow) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW))) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor twice.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

// An entry of the tree with what its CRC runs over: its preload, then `length` bytes at `offset`
// of its archive (the directory file's from its start).
struct CrcEntry {
  std::string path;
  uint32_t crc = 0;
  // A view into the head's bytes, so an entry must not outlive the ReadHead that holds them.
  std::string_view preload;
  uint16_t archive = 0;
  uint64_t offset = 0;
  uint32_t length = 0;
};

// The tree of a VPK head and what it says (VpkFacts without the CRCs); `entries` filled for the
// checks when the tree reads.
VpkFacts facts_of_head(std::string_view head, uint64_t size, std::vector<CrcEntry>* entries) {
  // A fault comes in two kinds. With `parts_read` set to false the tree told nothing; a file found
  // too short only at the end keeps its parts and other facts.
  VpkFacts out;
  if (size == 0) {
    out.fault = "the file is empty";
    out.parts_read = false;
    return out;
  }
  if (is_zip(head)) {
    out.fault = "it is a zip archive, not a VPK";
    out.parts_read = false;
    return out;
  }
  auto tree = vpk_tree_bytes(head);
  const std::optional<std::vector<uint32_t>> fields = vpk_header(head);
  const bool vpk = fields && (*fields)[0] == kVpkSignature && ((*fields)[1] == 1 || (*fields)[1] == 2);
  // A version 1 header is three 4-byte fields, hence 12.
  const uint64_t header = vpk && (*fields)[1] == 2 ? kVpkV2HeaderSize : 12;
  if (!tree) {
    // With a valid signature and version, an unreadable tree is put down to a short file. A
    // version 1 header naming a tree of 1000 bytes in a file of 500 gives "500 of its 1012 bytes
    // are there".
    out.fault = vpk ? "it is " + cut_text(size, header + uint64_t{(*fields)[2]}) : fmt::format("it is not a VPK ({})", tree.error());
    out.parts_read = false;
    return out;
  }
  const uint64_t data_start = header + tree->size();
  uint64_t need = data_start;
  // The version 2 sections after the tree count towards the needed size, so losing only the tail
  // of the file is noticed too. Version 1 has no such fields and the loop does nothing.
  for (size_t i = 3; i < fields->size(); ++i) need += (*fields)[i];
  // Ordered by index, so the parts come out rising, as part_indices lists them.
  std::map<uint16_t, uint64_t> part_need;
  std::vector<std::string> paths;
  auto walked = walk_vpk_tree(*tree, [&](const VpkTreeEntry& e) {
    // Added in 64 bits, because both numbers have 32: offset 4294967000 with length 1000 ends at
    // 4294968000, past what 32 bits hold.
    const uint64_t end = uint64_t{e.offset} + e.length;
    const bool here = e.archive_index == kVpkSameFileArchive;
    if (here)
      need = std::max(need, data_start + end);
    else
      part_need[e.archive_index] = std::max(part_need[e.archive_index], end);
    paths.push_back(vpk_entry_path(e.extension, e.directory, e.name));
    // Offsets in the directory file count from the end of its tree, so `data_start` is added.
    // Offsets in a part already count from its start. stream_file can then treat both alike.
    if (entries)
      entries->push_back(CrcEntry{paths.back(), e.crc, e.preload, e.archive_index, (here ? data_start : 0) + e.offset, e.length});
    return true;
  });
  if (!walked) {
    out.fault = fmt::format("it is not a VPK ({})", walked.error());
    out.parts_read = false;
    // The walk may have added entries before it failed, and those must not be checked.
    if (entries) entries->clear();
    return out;
  }
  out.entries = paths.size();
  for (const auto& [index, bytes] : part_need) out.parts.push_back(VpkPartNeed{index, bytes});
  out.bridge = vpk_paths_hold_bridge(paths);
  out.identity = identity_of_paths(paths);
  out.holds = describe_entry_paths(paths);
  if (size < need) out.fault = "it is " + cut_text(size, need);
  return out;
}

// Reads the open file front to back: its MD5, and the CRC of each of `entries` (those stored in
// it, sorted by offset) against what the tree names. The work is reported as it goes.
struct Streamed {
  std::string md5;
  EntryFaults faults;
};
Result<Streamed> stream_file(int fd, uint64_t size, std::vector<const CrcEntry*> entries, std::string_view name) {
  // Rising offsets let `next` move only forward: an entry becomes active with the first block that
  // ends past its offset.
  std::sort(entries.begin(), entries.end(), [](const CrcEntry* a, const CrcEntry* b) { return a->offset < b->offset; });
  std::vector<uint32_t> crcs;
  // Each checksum starts with the preload, since the CRC in the tree covers those bytes before the
  // ones in the archive.
  for (const CrcEntry* e : entries) crcs.push_back(crc32_update(0, e->preload.data(), e->preload.size()));
  std::vector<size_t> active;
  size_t next = 0;
  Md5Context md5;
  std::vector<char> buf(size_t{1} << 20);
  for (uint64_t pos = 0; pos < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - pos));
    const ssize_t n = ::pread(fd, buf.data(), want, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    // Reading nothing before `size` is reached means the file shrank meanwhile, which is an error
    // and not an end.
    if (n <= 0) return fail(fmt::format("{} cannot be read ({})", name, n < 0 ? errno_text(errno) : std::string(kShortRead)));
    const uint64_t end = pos + static_cast<uint64_t>(n);
    md5_update(md5, std::string_view(buf.data(), static_cast<size_t>(n)));
    while (next < entries.size() && entries[next]->offset < end) active.push_back(next++);
    // The test does the work as well: it feeds each active entry the part of the block that
    // belongs to it, then drops the entry once its end is reached. With blocks of 1048576 bytes,
    // an entry of 1000 bytes at 1048000 takes 576 from the first and 424 from the second.
    std::erase_if(active, [&](size_t i) {
      const CrcEntry& e = *entries[i];
      const uint64_t from = std::max(e.offset, pos), to = std::min(e.offset + e.length, end);
      if (from < to) crcs[i] = crc32_update(crcs[i], buf.data() + (from - pos), static_cast<size_t>(to - from));
      return e.offset + e.length <= end;
    });
    pos = end;
    work_done(static_cast<uint64_t>(n));
  }
  Streamed out{md5_hex(md5_finalize(md5)), {}};
  for (size_t i = 0; i < entries.size(); ++i) {
    if (crcs[i] == entries[i]->crc) continue;
    // The increment returns the old count, so the path is kept for the first mismatch only. That
    // is the one at the lowest offset, not the first in the tree.
    if (!out.faults.bad++) out.faults.first = entries[i]->path;
  }
  return out;
}

// The head of an open VPK file and its entries for the checks.
struct ReadHead {
  std::string bytes;
  VpkFacts facts;
  std::vector<CrcEntry> entries;
};
// Empty only when the head cannot be read. A file that is no VPK can still give a value, so
// callers must look at `facts.fault`.
std::optional<ReadHead> read_head(int fd, uint64_t size) {
  auto head = read_vpk_head_of(fd);
  if (!head) return std::nullopt;
  auto out = std::make_optional<ReadHead>();
  // Stored first, because the preloads that facts_of_head collects point into these bytes.
  out->bytes = std::move(*head);
  out->facts = facts_of_head(out->bytes, size, &out->entries);
  return out;
}

// Returns pointers into `entries`, which must not change while they are in use.
std::vector<const CrcEntry*> entries_in(const std::vector<CrcEntry>& entries, uint16_t archive) {
  std::vector<const CrcEntry*> out;
  for (const CrcEntry& e : entries)
    if (e.archive == archive) out.push_back(&e);
  return out;
}

std::vector<uint16_t> indices_of(const VpkFacts& facts) {
  std::vector<uint16_t> out;
  for (const VpkPartNeed& p : facts.parts) out.push_back(p.index);
  return out;
}

// The directory file's bytes and what they say, reading it when its version is not known.
struct DirFile {
  FileVersion version;
  std::string md5;
  VpkFacts facts;
  std::optional<ReadHead> head;  // when it was read now
};
Result<DirFile> learn_dir_file(const fs::path& dir_file, std::string_view shown) {
  OpenFile file(dir_file, true);
  struct stat st {};
  // Asks the open descriptor and not the path, so the version belongs to the bytes read below even
  // if the path is replaced meanwhile.
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("it cannot be opened");
  DirFile out{version_of(st), {}, {}, std::nullopt};
  // Both lookups must succeed. The MD5 can be known without facts, as learn_file notes it even
  // when no head was read, and then the file is read again.
  if (auto md5 = known_files().md5(out.version)) {
    if (auto facts = known_files().vpk(*md5)) {
      out.md5 = std::move(*md5);
      out.facts = std::move(*facts);
      return out;
    }
  }
  // Taken before the first read, so the store is told when the reading began, not when it ended.
  const int64_t read_at = wall_clock_ns();
  out.head = read_head(file.fd, out.version.size);
  if (!out.head) return fail("it cannot be opened");
  work_begin(fmt::format("Checking {}", shown), std::string(shown), out.version.size);
  // With a fault there are no entries to check, but the file is still streamed for its MD5, so
  // that a bad file is remembered as well.
  auto streamed = stream_file(file.fd, out.version.size,
                              out.head->facts.fault ? std::vector<const CrcEntry*>{}
                                                    : entries_in(out.head->entries, kVpkSameFileArchive),
                              "it");
  // Comes before the error test, so that the progress entry is closed on failure too.
  work_end();
  if (!streamed) return fail(std::move(streamed.error()));
  out.md5 = streamed->md5;
  out.facts = out.head->facts;
  // The head alone cannot tell of mismatches, so they are added before the facts go into the
  // store.
  out.facts.in_file = streamed->faults;
  known_files().note(out.version, out.md5, read_at);
  known_files().note_vpk(out.md5, out.facts);
  return out;
}

// The name a data part is shown by.
std::string part_shown(const AddonPart& part, std::string_view named_after) {
  return named_after.empty() ? part.name : addon_part_name(named_after, part.index);
}

// The parts of a whole addon that are not cut short, with their versions.
struct PartFile {
  const AddonPart* part = nullptr;
  FileVersion version;
};

// The check's words from what is known; `unknown` when a file's bytes are not.
AddonCheck compose(const fs::path& dir_file, std::string_view named_after, const std::optional<DirFile>& dir,
                   bool* part_unknown) {
  AddonCheck out;
  // `dir` must hold a value. The first trouble found is the answer, in this order: tree not
  // readable, directory file too short, a part too short, a part missing, checksums wrong.
  const VpkFacts& facts = dir->facts;
  if (facts.fault && !facts.parts_read) {
    out.unreadable = facts.fault;
    return out;
  }
  // Listed before the answer for a short directory file, so the caller still learns which parts
  // there are.
  out.parts = parts_beside(dir_file, indices_of(facts));
  if (facts.fault) {
    out.unreadable = facts.fault;
    return out;
  }
  for (const AddonPart& part : out.parts.parts) {
    // Always found, since the parts were listed from these same facts.
    const auto need = std::find_if(facts.parts.begin(), facts.parts.end(), [&](const VpkPartNeed& n) { return n.index == part.index; });
    if (part.present && part.size < need->need) {
      out.unreadable = fmt::format("{} is {}", part_shown(part, named_after), cut_text(part.size, need->need));
      return out;
    }
  }
  // Bytes where the tree says, but not the ones it names (a download whose tail is zeros).
  if (!out.parts.whole()) return out;
  // The total starts with the directory file's own mismatches. The file named first comes from
  // there if it has one, else from the lowest part with one.
  EntryFaults total = facts.in_file;
  const EntryFaults* first = facts.in_file.bad ? &facts.in_file : nullptr;
  std::vector<EntryFaults> parts;
  for (const AddonPart& part : out.parts.parts) {
    // Looks at the part as it is now, so a result for older contents is not taken for it.
    const std::optional<FileVersion> v = file_version(dir_file.parent_path() / part.name);
    const std::optional<std::string> md5 = v ? known_files().md5(*v) : std::nullopt;
    // The key holds both MD5s, so a change to either the directory file or the part makes the old
    // result useless.
    const std::optional<EntryFaults> faults = md5 ? known_files().part_check(dir->md5, part.index, *md5) : std::nullopt;
    if (!faults) {
      *part_unknown = true;
      return out;
    }
    parts.push_back(*faults);
  }
  for (const EntryFaults& f : parts) total.bad += f.bad;
  // Pointers into `parts` are taken only now that it is full; while it was growing, its elements
  // could still move.
  for (const EntryFaults& f : parts)
    if (f.bad) {
      first = &f;
      break;
    }
  if (!total.bad) return out;
  if (facts.entries == 1) out.unreadable = fmt::format("it is damaged: its file {} does not match its checksum", first->first);
  else
    out.unreadable = fmt::format("it is damaged: {} of its {} files do not match their checksums, {} the first", total.bad,
                                 facts.entries, first->first);
  return out;
}

// Reads the data parts of a whole addon whose checks are not known yet.
Status learn_parts(const fs::path& dir_file, DirFile& dir, std::string_view named_after) {
  // A faulty, incomplete or short addon returns success with nothing read, since compose already
  // has an answer for it. Success here therefore does not mean the addon is sound.
  if (dir.facts.fault) return {};
  const AddonParts parts = parts_beside(dir_file, indices_of(dir.facts));
  if (!parts.whole()) return {};
  for (const AddonPart& part : parts.parts) {
    const auto need = std::find_if(dir.facts.parts.begin(), dir.facts.parts.end(),
                                   [&](const VpkPartNeed& n) { return n.index == part.index; });
    if (part.size < need->need) return {};
  }
  for (const AddonPart& part : parts.parts) {
    const std::string shown = part_shown(part, named_after);
    OpenFile file(dir_file.parent_path() / part.name, true);
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
      return fail(fmt::format("{} cannot be opened", shown));
    const FileVersion v = version_of(st);
    const std::optional<std::string> md5 = known_files().md5(v);
    // Parts already checked against this directory file are skipped, so after one part changes
    // only that one is read.
    if (md5 && known_files().part_check(dir.md5, part.index, *md5)) continue;
    // When the facts came from the store, no head was read, and the single CRCs are not among the
    // facts. The head is then read once and kept for the parts that follow.
    if (!dir.head) {
      OpenFile again(dir_file, true);
      if (again.fd < 0) return fail("it cannot be opened");
      dir.head = read_head(again.fd, dir.version.size);
      if (!dir.head) return fail("it cannot be opened");
    }
    const int64_t read_at = wall_clock_ns();
    // Progress is booked to the addon's row, while the label names the part being read.
    const std::string row = named_after.empty() ? utf8_lossy(dir_file.filename().native()) : std::string(named_after);
    work_begin(fmt::format("Checking {}", shown), row, v.size);
    auto streamed = stream_file(file.fd, v.size, entries_in(dir.head->entries, part.index), shown);
    work_end();
    if (!streamed) return fail(std::move(streamed.error()));
    known_files().note(v, streamed->md5, read_at);
    // Stored with its mismatches, if any, so a damaged part is not read again either.
    known_files().note_part_check(dir.md5, PartCheck{part.index, streamed->md5, streamed->faults});
  }
  return {};
}

std::string shown_name(const fs::path& dir_file, std::string_view named_after) {
  return named_after.empty() ? utf8_lossy(dir_file.filename().native()) : std::string(named_after);
}

// `read` picks between learning what is missing and answering only from the store, where a gap
// sets `unknown` instead.
AddonCheck check(const fs::path& dir_file, std::string_view named_after, bool read) {
  AddonCheck out;
  struct stat st {};
  if (::stat(dir_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.unreadable = "it cannot be opened";
    return out;
  }
  // Settled before the store is asked, so the check that does not read can report it as well.
  if (st.st_size == 0) {
    out.unreadable = "the file is empty";
    return out;
  }
  std::optional<DirFile> dir;
  if (read) {
    auto learnt = learn_dir_file(dir_file, shown_name(dir_file, named_after));
    if (!learnt) {
      out.unreadable = std::move(learnt.error());
      return out;
    }
    dir = std::move(*learnt);
  } else {
    const std::optional<KnownFile> known = known_file(dir_file);
    if (!known || !known->vpk) {
      out.unknown = true;
      return out;
    }
    // Reading the MD5 without a test relies on facts coming with one, as note_vpk stores them
    // under it.
    dir = DirFile{known->version, *known->md5, *known->vpk, std::nullopt};
  }
  bool part_unknown = false;
  out = compose(dir_file, named_after, dir, &part_unknown);
  // With everything known, the first answer stands and no part is read.
  if (!part_unknown) return out;
  if (!read) {
    out.unknown = true;
    return out;
  }
  if (auto learnt = learn_parts(dir_file, *dir, named_after); !learnt) {
    out.unreadable = std::move(learnt.error());
    return out;
  }
  part_unknown = false;
  out = compose(dir_file, named_after, dir, &part_unknown);
  // The second compose looks up each part's version afresh. A part still unknown after learn_parts
  // succeeded is no longer the file that was read.
  if (part_unknown) out.unreadable = "it changed while it was read";
  return out;
}

}  // namespace

AddonCheck check_addon(const fs::path& dir_file, std::string_view named_after) { return check(dir_file, named_after, true); }

AddonCheck check_known_addon(const fs::path& dir_file, std::string_view named_after) {
  return check(dir_file, named_after, false);
}

Status learn_addon(const fs::path& dir_file, std::string_view shown) {
  const std::string name = shown.empty() ? utf8_lossy(dir_file.filename().native()) : std::string(shown);
  auto dir = learn_dir_file(dir_file, name);
  // Compares the words of learn_dir_file's own error to put the name in, so the two texts must
  // change together.
  if (!dir) return fail(dir.error() == "it cannot be opened" ? fmt::format("{} cannot be opened", name) : dir.error());
  // Passes `shown`, not `name`: when it is empty, the parts must go by their own names on disk.
  return learn_parts(dir_file, *dir, shown);
}

uint64_t unknown_addon_bytes(const fs::path& dir_file) {
  const std::optional<KnownFile> known = known_file(dir_file);
  if (!known) return 0;
  if (!known->vpk) {
    // Its tree is not known yet: with the data parts named after it beside it, from the first on.
    uint64_t total = known->version.size;
    // Stops at the first gap: with parts 000, 001 and 003 there, only the first two are counted.
    for (uint16_t i = 0; i < kVpkSameFileArchive; ++i) {
      const std::optional<FileVersion> part = file_version(dir_file.parent_path() / addon_part_name(dir_file.filename().native(), i));
      if (!part) break;
      total += part->size;
    }
    return total;
  }
  uint64_t total = 0;
  // learn_parts reads no part of a faulty addon, so nothing is left to count.
  if (known->vpk->fault) return 0;
  for (const VpkPartNeed& need : known->vpk->parts) {
    const fs::path part = dir_file.parent_path() / addon_part_name(dir_file.filename().native(), need.index);
    const std::optional<FileVersion> v = file_version(part);
    if (!v) continue;
    const std::optional<std::string> md5 = known_files().md5(*v);
    // The same lookup as in learn_parts, so a part with a stored result adds nothing. The two
    // should change together.
    if (!md5 || !known_files().part_check(*known->md5, need.index, *md5)) total += v->size;
  }
  return total;
}

Result<LearntFile> learn_file(const fs::path& path, bool follow) {
  OpenFile file(path, follow);
  if (file.fd < 0) return fail(errno_text(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    // `st` starts zeroed, so a failed fstat is not taken for a directory. EINVAL stands in when
    // errno holds no error.
    return fail(S_ISDIR(st.st_mode) ? errno_text(EISDIR) : errno_text(err ? err : EINVAL));
  }
  const FileVersion v = version_of(st);
  // Returns on the MD5 alone, so the facts for this file may still be unknown afterwards.
  if (auto md5 = known_files().md5(v)) return LearntFile{std::move(*md5), v.size};
  const int64_t read_at = wall_clock_ns();
  std::optional<ReadHead> head = read_head(file.fd, v.size);
  const std::string name = utf8_lossy(path.filename().native());
  work_begin(fmt::format("Reading {}", name), name, v.size);
  // Any regular file may come here. One that does not read as a VPK gets its MD5 but no CRC
  // checks.
  const bool as_vpk = head && !head->facts.fault;
  auto streamed = stream_file(file.fd, v.size, as_vpk ? entries_in(head->entries, kVpkSameFileArchive)
                                                       : std::vector<const CrcEntry*>{}, "it");
  work_end();
  if (!streamed) return fail(streamed.error());
  known_files().note(v, streamed->md5, read_at);
  // Facts already stored for the same contents are left alone. Facts with a fault are stored too,
  // so a file that is no VPK is remembered as such.
  if (head && !known_files().vpk(streamed->md5)) {
    VpkFacts facts = head->facts;
    facts.in_file = streamed->faults;
    known_files().note_vpk(streamed->md5, std::move(facts));
  }
  return LearntFile{streamed->md5, v.size};
}

namespace {

// What the VPK at `path` says: known, else read whole.
std::optional<VpkFacts> facts_of(const fs::path& path) {
  if (auto known = known_file(path); known && known->vpk) return known->vpk;
  auto learnt = learn_file(path);
  // Can still be empty after a successful read, when the head gave no facts to store.
  return learnt ? known_files().vpk(learnt->md5) : std::nullopt;
}

}  // namespace

bool addon_has_bridge(const fs::path& path) {
  if (auto known = known_bridge(path)) return *known;
  return vpk_has_bridge_script(path);
}

// Empty means that nothing is known yet, which differs from a known false.
std::optional<bool> known_bridge(const fs::path& path) {
  const std::optional<KnownFile> known = known_file(path);
  if (!known || !known->vpk) return std::nullopt;
  return known->vpk->bridge;
}

// Empty both when the facts cannot be had and when the paths gave no identity.
std::optional<ModIdentity> addon_identity(const fs::path& path) {
  const std::optional<VpkFacts> facts = facts_of(path);
  return facts ? facts->identity : std::nullopt;
}

std::string addon_holds(const fs::path& path) {
  const std::optional<VpkFacts> facts = facts_of(path);
  return facts ? facts->holds : std::string();
}

// Takes the stored facts if there are any, else reads only the head, so no checksum is tested. An
// unreadable file gives an empty list, which counts as whole, so callers cannot tell it from an
// addon in one file.
AddonParts addon_parts(const fs::path& dir_file) {
  if (auto known = known_file(dir_file); known && known->vpk)
    return known->vpk->parts_read ? parts_beside(dir_file, indices_of(*known->vpk)) : AddonParts{};
  const auto head = read_vpk_head(dir_file);
  if (!head) return {};
  const auto indices = part_indices(*head);
  return indices ? parts_beside(dir_file, *indices) : AddonParts{};
}

Result<AddonParts> check_addon_archive(const fs::path& file) {
  const std::string name = utf8_lossy(file.filename().native());
  const auto head = read_vpk_head(file);
  if (!head) return AddonParts{};  // not there, or no file: the copy says why
  // Tested before the tree, which would refuse a zip archive too, but without saying what to do.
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
  // Missing parts must be tested here, because compose leaves `unreadable` unset when that is the
  // only trouble. If another part is also cut short, the missing one is reported first. The
  // message counts all the parts but names only those not there.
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
