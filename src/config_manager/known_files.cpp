/*
 * Holds what was learnt of files in two maps under one mutex: file version to MD5, and MD5 to what
 * those bytes hold. A lookup turns a path into a version by stat, the version into an MD5, and the
 * MD5 into VPK facts, without opening the file. Results come in through the note methods, which
 * move the learnt count, and through take(), which merges a stored record and leaves the count
 * alone; entries() builds that record. A version taken from a record has to pass the settle test
 * at each lookup, while one noted in this process is believed at once.
 */
#include "src/config_manager/known_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "src/records/json/record_descriptor.h"

namespace vv {

namespace fs = std::filesystem;

// Both times become one count of nanoseconds, so versions compare as plain integers: 5 s and 7 ns
// give 5,000,000,007. Seconds are widened to 64 bits before the multiplication, which would
// overflow a 32-bit type.
FileVersion version_of(const struct stat& st) {
  return FileVersion{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                     int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                     int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
}

std::optional<FileVersion> file_version(const fs::path& path, bool follow) {
  struct stat st {};
  // With follow off, lstat describes a symbolic link itself, which is not a regular file, so links
  // yield none, just as folders and failed calls do.
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return version_of(st);
}

// Uses the system clock because the result is compared with file change times and with times
// stored by earlier runs; a steady clock has no such common origin.
int64_t wall_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The pointer argument is unused and only selects the overload by type. The descriptor is built on
// the first call and lives until exit, so the returned reference stays valid; the overloads below
// work the same way.
const json::RecordDescriptor<FileVersion>& json_descriptor(const FileVersion*) {
  static const auto d = json::RecordDescriptor<FileVersion>("FileVersion")
                            .required("device", &FileVersion::device)
                            .required("inode", &FileVersion::inode)
                            .required("size", &FileVersion::size)
                            .required("mtime_ns", &FileVersion::mtime_ns)
                            .required("ctime_ns", &FileVersion::ctime_ns);
  return d;
}

const json::RecordDescriptor<KnownVersion>& json_descriptor(const KnownVersion*) {
  static const auto d = json::RecordDescriptor<KnownVersion>("KnownVersion")
                            .required("version", &KnownVersion::version)
                            .required("read_ns", &KnownVersion::read_ns)
                            .defaulted("seen_ns", &KnownVersion::seen_ns);
  return d;
}

const json::RecordDescriptor<EntryFaults>& json_descriptor(const EntryFaults*) {
  static const auto d = json::RecordDescriptor<EntryFaults>("EntryFaults")
                            .required("bad", &EntryFaults::bad)
                            .defaulted("first", &EntryFaults::first);
  return d;
}

const json::RecordDescriptor<VpkPartNeed>& json_descriptor(const VpkPartNeed*) {
  static const auto d = json::RecordDescriptor<VpkPartNeed>("VpkPartNeed")
                            .required("index", &VpkPartNeed::index)
                            .required("need", &VpkPartNeed::need);
  return d;
}

const json::RecordDescriptor<VpkFacts>& json_descriptor(const VpkFacts*) {
  static const auto d = json::RecordDescriptor<VpkFacts>("VpkFacts")
                            .optional("fault", &VpkFacts::fault)
                            .defaulted("parts_read", &VpkFacts::parts_read, true)
                            .required("entries", &VpkFacts::entries)
                            .defaulted("parts", &VpkFacts::parts)
                            .defaulted("in_file", &VpkFacts::in_file)
                            .defaulted("bridge", &VpkFacts::bridge)
                            .optional("identity", &VpkFacts::identity)
                            .defaulted("holds", &VpkFacts::holds);
  return d;
}

const json::RecordDescriptor<PartCheck>& json_descriptor(const PartCheck*) {
  static const auto d = json::RecordDescriptor<PartCheck>("PartCheck")
                            .required("index", &PartCheck::index)
                            .required("md5", &PartCheck::md5)
                            .required("faults", &PartCheck::faults);
  return d;
}

const json::RecordDescriptor<KnownBytes>& json_descriptor(const KnownBytes*) {
  static const auto d = json::RecordDescriptor<KnownBytes>("KnownBytes")
                            .required("md5", &KnownBytes::md5)
                            .required("versions", &KnownBytes::versions)
                            .optional("vpk", &KnownBytes::vpk)
                            .defaulted("part_checks", &KnownBytes::part_checks);
  return d;
}

namespace {

// The comparison is strict: a read exactly 50,000,000 ns after the change is not settled, one at
// 50,000,001 ns is.
bool settled(const KnownVersion& v) { return v.read_ns - v.version.ctime_ns > kSettleNs; }

// Trusted: settled, or read by this process (as soon as it was read, and while it shows the same
// version: a change after the read in the same tick of the disk's clock is the one it could miss,
// which a later run does not take on trust).
bool trusted(const KnownFiles::Known& k) { return k.this_run || settled(k.record); }

}  // namespace

std::optional<std::string> KnownFiles::md5(const FileVersion& version) {
  std::lock_guard lock(mutex_);
  auto it = versions_.find(version);
  if (it == versions_.end() || !trusted(it->second)) return std::nullopt;
  // Being seen matters beyond the record: carry_own_move accepts only versions seen since a given
  // time, and entries() drops the least recently seen first. This alone does not move learnt_.
  it->second.record.seen_ns = wall_clock_ns();
  return it->second.md5;
}

void KnownFiles::note(const FileVersion& version, const std::string& md5, int64_t read_ns) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier entry for the version. The true flag makes it trusted for the rest of
  // this process even if read_ns is close to the change time; a later run has only read_ns to
  // judge by.
  versions_[version] = Known{md5, KnownVersion{version, read_ns, wall_clock_ns()}, true};
  ++learnt_;
}

void KnownFiles::note_made(const FileVersion& version, const std::string& md5) {
  // The extra 1 is needed because settled() wants strictly more than kSettleNs; a file made just
  // now gets a read time slightly in the future. No lock is taken here, since note() takes the
  // same non-recursive mutex.
  note(version, md5, std::max(wall_clock_ns(), version.ctime_ns + kSettleNs + 1));
}

std::optional<VpkFacts> KnownFiles::vpk(const std::string& md5) const {
  std::lock_guard lock(mutex_);
  auto it = bytes_.find(md5);
  // None has two meanings: the MD5 has no entry, or it has one that so far holds only part checks.
  return it == bytes_.end() ? std::nullopt : it->second.vpk;
}

void KnownFiles::note_vpk(const std::string& md5, VpkFacts facts) {
  std::lock_guard lock(mutex_);
  // Creates the entry if needed and leaves part checks already noted for these bytes in place.
  bytes_[md5].vpk = std::move(facts);
  ++learnt_;
}

std::optional<EntryFaults> KnownFiles::part_check(const std::string& dir_md5, uint16_t index,
                                                  const std::string& part_md5) const {
  std::lock_guard lock(mutex_);
  auto it = bytes_.find(dir_md5);
  if (it == bytes_.end()) return std::nullopt;
  for (const PartCheck& c : it->second.part_checks)
    if (c.index == index && c.md5 == part_md5) return c.faults;
  return std::nullopt;
}

void KnownFiles::note_part_check(const std::string& dir_md5, PartCheck check) {
  std::lock_guard lock(mutex_);
  std::vector<PartCheck>& checks = bytes_[dir_md5].part_checks;
  // Removing the old check of the same part and bytes before appending keeps one result per pair
  // and moves it to the end, so the front of the list is the oldest.
  std::erase_if(checks, [&](const PartCheck& c) { return c.index == check.index && c.md5 == check.md5; });
  checks.push_back(std::move(check));
  // A part checked again and again (one being written) keeps a few.
  constexpr size_t kMaxPartChecks = 64;
  // Drops from the front: with 65 checks the first goes and the newest 64 stay.
  if (checks.size() > kMaxPartChecks) checks.erase(checks.begin(), checks.end() - kMaxPartChecks);
  ++learnt_;
}

bool KnownFiles::carry_own_move(const FileVersion& now, int64_t since_ns) {
  std::lock_guard lock(mutex_);
  // An entry already there is left as it is, trusted or not.
  if (versions_.count(now)) return false;
  // The versions of the same file (its device and inode sort first) with its size and time.
  auto it = versions_.lower_bound(FileVersion{now.device, now.inode, now.size, now.mtime_ns, INT64_MIN});
  // The change time is the last field compared, so versions equal in the other four lie next to
  // each other. Starting from INT64_MIN finds the first of them, and the loop ends at the first
  // key that differs.
  for (; it != versions_.end() && it->first.device == now.device && it->first.inode == now.inode &&
         it->first.size == now.size && it->first.mtime_ns == now.mtime_ns;
       ++it) {
    const KnownVersion& was = it->second.record;
    // The source must be trusted, seen since since_ns, and not changed later than the new version,
    // because its MD5 is passed on without a read.
    if (!trusted(it->second) || was.seen_ns < since_ns || it->first.ctime_ns > now.ctime_ns) continue;
    const std::string md5 = it->second.md5;
    // The same settled read time as in note_made, which cannot be called here because the mutex is
    // already held.
    const int64_t read_ns = std::max(wall_clock_ns(), now.ctime_ns + kSettleNs + 1);
    versions_[now] = Known{md5, KnownVersion{now, read_ns, wall_clock_ns()}, true};
    ++learnt_;
    return true;
  }
  return false;
}

std::vector<FileVersion> KnownFiles::versions_of(const std::string& md5) const {
  std::lock_guard lock(mutex_);
  std::vector<FileVersion> out;
  for (const auto& [version, known] : versions_)
    if (known.md5 == md5 && trusted(known)) out.push_back(version);
  return out;
}

std::vector<KnownBytes> KnownFiles::entries() const {
  std::lock_guard lock(mutex_);
  // One version per file: the newest; at most kMaxKnownVersions, the most recently seen.
  std::map<std::pair<uint64_t, uint64_t>, const Known*> newest;
  for (const auto& [version, known] : versions_) {
    // A new slot starts as a null pointer. Map order does not give the newest, as size and
    // modification time sort before change time: for one inode, size 10 changed at 200 comes
    // before size 20 changed at 100, and the first must win. The pointers stay valid because the
    // lock is held to the end.
    auto& slot = newest[{version.device, version.inode}];
    if (!slot || slot->record.version.ctime_ns < version.ctime_ns) slot = &known;
  }
  std::vector<const Known*> kept;
  for (const auto& [file, known] : newest) kept.push_back(known);
  std::sort(kept.begin(), kept.end(), [](const Known* a, const Known* b) { return a->record.seen_ns > b->record.seen_ns; });
  if (kept.size() > kMaxKnownVersions) kept.resize(kMaxKnownVersions);
  std::map<std::string, KnownBytes> by_md5;
  for (const Known* known : kept) {
    KnownBytes& b = by_md5[known->md5];
    b.md5 = known->md5;
    b.versions.push_back(known->record);
  }
  std::vector<KnownBytes> out;
  for (auto& [md5, b] : by_md5) {
    // Sorting by version, with by_md5 ordered by key, undoes the order by last sight, so the
    // output order does not shift when files are merely looked at.
    std::sort(b.versions.begin(), b.versions.end(),
              [](const KnownVersion& x, const KnownVersion& y) { return x.version < y.version; });
    // Facts are written only for bytes that still have a kept version; the rest stay in memory.
    if (auto it = bytes_.find(md5); it != bytes_.end()) {
      b.vpk = it->second.vpk;
      b.part_checks = it->second.part_checks;
    }
    out.push_back(std::move(b));
  }
  return out;
}

void KnownFiles::take(const std::vector<KnownBytes>& entries) {
  std::lock_guard lock(mutex_);
  for (const KnownBytes& b : entries) {
    for (const KnownVersion& v : b.versions) {
      auto it = versions_.find(v.version);
      // On equal read times the present entry stays, which preserves its this_run flag. A newer
      // one from the record enters with the flag off and must pass settled().
      if (it != versions_.end() && it->second.record.read_ns >= v.read_ns) continue;
      versions_[v.version] = Known{b.md5, v, false};
    }
    Bytes& bytes = bytes_[b.md5];
    // Facts already held win over those of the record.
    if (b.vpk && !bytes.vpk) bytes.vpk = b.vpk;
    for (const PartCheck& c : b.part_checks)
      if (std::none_of(bytes.part_checks.begin(), bytes.part_checks.end(),
                       [&](const PartCheck& x) { return x.index == c.index && x.md5 == c.md5; }))
        bytes.part_checks.push_back(c);
  }
}

uint64_t KnownFiles::learnt() const {
  std::lock_guard lock(mutex_);
  return learnt_;
}

// learnt_ keeps its value, so the count never steps back for a caller that compares it with an
// earlier one.
void KnownFiles::clear() {
  std::lock_guard lock(mutex_);
  versions_.clear();
  bytes_.clear();
}

std::string md5_hex(const Md5Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  // High half first: byte 0xa5 becomes "a5", and 16 bytes fill the 32 characters reserved.
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

KnownFiles& known_files() {
  static KnownFiles registry;
  return registry;
}

std::optional<KnownFile> known_file(const fs::path& path, bool follow) {
  const std::optional<FileVersion> version = file_version(path, follow);
  if (!version) return std::nullopt;
  // This lookup also marks the version as seen, which is what later lets carry_own_move use it.
  // The lock is released between the two lookups.
  KnownFile out{*version, known_files().md5(*version), std::nullopt};
  if (out.md5) out.vpk = known_files().vpk(*out.md5);
  return out;
}

void carry_own_moves(const std::vector<fs::path>& folders, int64_t since_ns) {
  for (const fs::path& folder : folders) {
    std::error_code ec;
    // Errors go to ec instead of being thrown: a folder that cannot be opened is passed over, and
    // a failed step ends that folder only.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (auto v = file_version(it->path(), false)) known_files().carry_own_move(*v, since_ns);
  }
}

}  // namespace vv
