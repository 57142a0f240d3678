/*
 * Keeps account of what stands in each game folder and in the stash: it describes the record's
 * JSON fields, finds entries in it, digests files, lists the mods and undoes an apply that was cut
 * off. Callers pass one AddonsRecord around by reference; the lookups hand out pointers into its
 * vectors, and the checksum list in it serves as a cache that stash_md5 refreshes and
 * stash_identity builds on. Undoing goes from recover_interrupted_apply, which loads the record,
 * to roll_back_apply, which moves files back from the journal, weeds out copies and then saves.
 * The journal stays in the record until both the moves and the save have worked, so a failed
 * attempt can be repeated.
 */
#include "src/config_manager/addons_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/settings.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/platform/trash.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// A kept copy's name: the MD5 of its bytes in lower-case hex.
Status read_md5_name(json::JsonSource& s, std::optional<std::string>& md5) {
  // The optional's own codec goes first, so a value that reads as none passes without the check
  // below.
  if (auto r = json::JsonCodec<std::optional<std::string>>::read(s, md5); !r) return r;
  // Upper-case digits are refused: digests are compared as plain text in this code, so "AB" and
  // "ab" would count as different bytes.
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  // 32 digits are the 16 bytes of an MD5. The test also keeps slashes and dots out of a text that
  // serves as a file name.
  if (md5 && (md5->size() != 32 || !std::all_of(md5->begin(), md5->end(), hex)))
    return s.fail(fmt::format("\"{}\" is no MD5 of a kept file", utf8_lossy(*md5)));
  return {};
}

}  // namespace

// The pointer parameter is not read: its type picks the overload. The descriptor is built at the
// first call and shared from then on, so the reference returned stays valid.
const json::RecordDescriptor<DiskStamp>& json_descriptor(const DiskStamp*) {
  static const auto d = json::RecordDescriptor<DiskStamp>("DiskStamp")
                            .required("size", &DiskStamp::size)
                            .required("mtime_ns", &DiskStamp::mtime_ns)
                            .required("inode", &DiskStamp::inode);
  return d;
}

// A reader applies to the field named just before it. The label may be empty where the file name
// may not. What the label means depends on the owner: for a mod it is the file name of its stashed
// copy, which scan_addon_vpks looks up; for the pack and the hit sounds it is text shown to the
// player.
const json::RecordDescriptor<RecordedAddon>& json_descriptor(const RecordedAddon*) {
  static const auto d = json::RecordDescriptor<RecordedAddon>("RecordedAddon")
                            .required("file", &RecordedAddon::file)
                            .reader(read_plain_name)
                            .required("owner", &RecordedAddon::owner)
                            .required("label", &RecordedAddon::label)
                            .reader(read_plain_name_or_empty)
                            .required("md5", &RecordedAddon::md5)
                            .required("size", &RecordedAddon::size)
                            .defaulted("stamp", &RecordedAddon::stamp)
                            .defaulted("source", &RecordedAddon::source)
                            .defaulted("parts", &RecordedAddon::parts)
                            .reader(read_plain_names);
  return d;
}

// Unlike an addon's plain file name, the path here may have folders in it: note_placed picks out
// those that begin with "cfg/".
const json::RecordDescriptor<RecordedFile>& json_descriptor(const RecordedFile*) {
  static const auto d = json::RecordDescriptor<RecordedFile>("RecordedFile")
                            .required("path", &RecordedFile::path)
                            .reader(read_relative_path)
                            .required("md5", &RecordedFile::md5)
                            .required("size", &RecordedFile::size)
                            .defaulted("stamp", &RecordedFile::stamp)
                            .defaulted("source", &RecordedFile::source);
  return d;
}

// The root is the text folder_key makes, and folder() compares it character by character, so a
// root written in another form would not be found.
const json::RecordDescriptor<GameFolderRecord>& json_descriptor(const GameFolderRecord*) {
  static const auto d = json::RecordDescriptor<GameFolderRecord>("GameFolderRecord")
                            .required("root", &GameFolderRecord::root)
                            .optional("mode", &GameFolderRecord::mode)
                            .required("addons", &GameFolderRecord::addons)
                            .defaulted("pack_files", &GameFolderRecord::pack_files)
                            .defaulted("gameinfo_edits", &GameFolderRecord::gameinfo_edits)
                            .defaulted("player_files", &GameFolderRecord::player_files)
                            .defaulted("mod_names", &GameFolderRecord::mod_names)
                            .defaulted("read_back", &GameFolderRecord::read_back);
  return d;
}

const json::RecordDescriptor<ModName>& json_descriptor(const ModName*) {
  static const auto d =
      json::RecordDescriptor<ModName>("ModName")
          .required("file", &ModName::file)
          .reader(read_plain_name)
          .required("mod", &ModName::mod)
          .reader(read_plain_name)
          .defaulted("written_over", &ModName::written_over);
  return d;
}

// The md5 may be none, and when present it names a kept copy, hence the stricter reader.
const json::RecordDescriptor<PlayerFile>& json_descriptor(const PlayerFile*) {
  static const auto d = json::RecordDescriptor<PlayerFile>("PlayerFile")
                            .required("path", &PlayerFile::path)
                            .reader(read_relative_path)
                            .optional("md5", &PlayerFile::md5)
                            .reader(read_md5_name);
  return d;
}

// None when nothing is there or it is no regular file. A link therefore gives its target's stamp
// when followed, and none when not, as the link itself is no regular file.
std::optional<DiskStamp> disk_stamp(const fs::path& path, bool follow) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The seconds are widened to 64 bits before they are multiplied, so the product does not depend
  // on the width of time_t: 5 s and 7 ns give 5,000,000,007.
  return DiskStamp{static_cast<uint64_t>(st.st_size), int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<uint64_t>(st.st_ino)};
}

// Works on the text alone: "/games/x/../dl//" becomes "/games/dl". Links are not resolved, so two
// routes to one folder through a link give two keys.
std::string folder_key(const fs::path& deadlock_dir) {
  // The size test keeps the root folder "/" from being cut down to an empty key.
  std::string key = deadlock_dir.lexically_normal().generic_string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// The pointer leads into the addons vector: it must not be kept across a change to that vector.
// Null when no entry has exactly this name.
const RecordedAddon* GameFolderRecord::addon(std::string_view file) const {
  auto it = std::find_if(addons.begin(), addons.end(), [&](const RecordedAddon& a) { return a.file == file; });
  return it == addons.end() ? nullptr : &*it;
}

const RecordedFile* GameFolderRecord::pack_file(std::string_view path) const {
  auto it = std::find_if(pack_files.begin(), pack_files.end(), [&](const RecordedFile& f) { return f.path == path; });
  return it == pack_files.end() ? nullptr : &*it;
}

// The record holds the mode as text, and it is interpreted here at the time of asking; no mode
// recorded gives none.
std::optional<ConfigMode> GameFolderRecord::applied_mode() const {
  if (!mode) return std::nullopt;
  return read_config_mode(*mode);
}

// An empty path is turned away first, as its key would be empty too and could match an entry whose
// root is empty.
const GameFolderRecord* AddonsRecord::folder(const fs::path& deadlock_dir) const {
  if (deadlock_dir.empty()) return nullptr;
  const std::string key = folder_key(deadlock_dir);
  auto it = std::find_if(folders.begin(), folders.end(), [&](const GameFolderRecord& f) { return f.root == key; });
  return it == folders.end() ? nullptr : &*it;
}

// as_const selects the const overload; without it this method would call itself without end.
// Casting the const away again is allowed because this object is not const here.
GameFolderRecord* AddonsRecord::folder(const fs::path& deadlock_dir) {
  return const_cast<GameFolderRecord*>(std::as_const(*this).folder(deadlock_dir));
}

// Carries what the program itself placed over into lists that outlast the folder's entry. An addon
// whose MD5 is in the list already is not added again, so the owner and label noted first remain.
void AddonsRecord::note_placed(const GameFolderRecord& from) {
  for (const RecordedAddon& a : from.addons) {
    // The player's own mods are passed over here: this list is about the pack and the hit sounds.
    if (a.owner != kOwnerPack && a.owner != kOwnerHitSounds) continue;
    if (std::none_of(placed.begin(), placed.end(), [&](const PlacedAddon& p) { return p.md5 == a.md5; }))
      placed.push_back(PlacedAddon{a.md5, a.owner, a.label});
  }
  // New entries go to the back, so the front holds the oldest: three entries over the limit means
  // the first three go. Finding a known one again does not move it back.
  if (placed.size() > kMaxPlacedAddons) placed.erase(placed.begin(), placed.end() - kMaxPlacedAddons);
  for (const RecordedFile& f : from.pack_files) {
    const PlacedFile file{f.path, f.md5};
    if (f.path.starts_with("cfg/") && std::find(placed_files.begin(), placed_files.end(), file) == placed_files.end())
      placed_files.push_back(file);
  }
  if (placed_files.size() > kMaxPlacedAddons) placed_files.erase(placed_files.begin(), placed_files.end() - kMaxPlacedAddons);
}

// Expects a path that is not empty: folder() finds nothing for an empty one, so each such call
// would add an entry. The reference is good until the folders vector changes; adding another
// folder may move its entries.
GameFolderRecord& AddonsRecord::folder_for(const fs::path& deadlock_dir) {
  if (GameFolderRecord* f = folder(deadlock_dir)) return *f;
  folders.push_back(GameFolderRecord{folder_key(deadlock_dir), std::nullopt, {}, {}, {}, {}, {}, false});
  return folders.back();
}

// A .vpk goes through the shared store of read files, anything else is read here in blocks of 64
// KiB. Either way the result is the MD5 and size of the whole content, and an empty file is a
// valid one of size 0.
Result<FileDigest> file_digest(const fs::path& path, bool follow) {
  // A mod's file is read once per version, and its checks with it (known_files.h).
  if (ends_with_ignore_ascii_case(path.filename().native(), ".vpk")) {
    auto learnt = learn_file(path, follow);
    if (!learnt) return fail(std::move(learnt.error()));
    return FileDigest{std::move(learnt->md5), learnt->size};
  }
  // With O_NOFOLLOW the open fails when the last part of the path is a link. Links among the
  // folders above it are still followed.
  const int fd = ::open(path.c_str(), O_RDONLY | (follow ? 0 : O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  struct stat st {};
  // The open descriptor is asked and not the path, so the answer is about the very file read
  // below, even if the name is given to another meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? errno_text(EISDIR) : errno_text(err ? err : EINVAL));
  }
  Md5Context ctx;
  std::array<char, 65536> buf;
  uint64_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    // A signal that arrives before any byte was read is no failure of the file: the read is simply
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before the descriptor is closed, since close may set errno itself.
      const int err = errno;
      ::close(fd);
      return fail(errno_text(err));
    }
    if (n == 0) break;
    md5_update(ctx, std::string_view(buf.data(), static_cast<size_t>(n)));
    // Counted from the bytes digested and not taken from fstat, so size and MD5 speak of the same
    // content even when the file grows during the read.
    size += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return FileDigest{md5_hex(md5_finalize(ctx)), size};
}

// Returns the MD5 of a stashed file and brings its one entry in the record's checksums up to date.
// The record changes in memory only; saving it is up to the caller. None, with the entry left as
// it was, when the file cannot be read.
std::optional<std::string> stash_md5(AddonsRecord& record, const ModManagerPaths& paths, const std::string& file) {
  // A mod the player keeps as a link is a link in the stash too. Known by its version, else read.
  const fs::path path = paths.stashed_vpks_dir / file;
  auto digest = file_digest(path, true);
  const auto stamp = disk_stamp(path, true);
  if (!digest || !stamp) return std::nullopt;
  auto it = std::find_if(record.checksums.begin(), record.checksums.end(),
                         [&](const StashChecksum& c) { return c.file == file; });
  // The identity depends on the bytes and not on the time. A file merely touched gets a new mtime
  // and keeps its identity; one with another MD5 loses it, and stash_identity works it out anew.
  const bool same = it != record.checksums.end() && it->md5 == digest->md5;
  if (same && it->size == stamp->size && it->mtime_ns == stamp->mtime_ns) return it->md5;
  StashChecksum fresh{file, stamp->size, stamp->mtime_ns, digest->md5, same ? it->identity : std::nullopt};
  if (it != record.checksums.end()) *it = std::move(fresh);
  else record.checksums.push_back(std::move(fresh));
  return digest->md5;
}

// stash_md5 must run first: it makes sure that an entry exists and that an identity found in it
// belongs to the bytes now on disk. What is worked out here is stored in that entry, so the next
// call finds it.
std::optional<ModIdentity> stash_identity(AddonsRecord& record, const ModManagerPaths& paths, const std::string& file) {
  if (!stash_md5(record, paths, file)) return std::nullopt;
  auto it = std::find_if(record.checksums.begin(), record.checksums.end(),
                         [&](const StashChecksum& c) { return c.file == file; });
  if (it == record.checksums.end()) return std::nullopt;
  if (!it->identity) it->identity = addon_identity(paths.stashed_vpks_dir / file);
  // One that reads empty was not read whole: read again from the file.
  if (it->identity && !trusted_identity(*it->identity)) it->identity = read_mod_identity(paths.stashed_vpks_dir / file);
  return it->identity;
}

// Compares stems, so any file of a listed addon counts: with "pak05_dir.vpk" listed,
// "pak05_001.vpk" matches by its part stem "pak05". A name that is no data part has no part stem,
// which equals no string, and is then judged by its full name or its own stem.
bool names_listed_copy(const std::vector<ManagedMod>& mods, const std::string& file) {
  const std::optional<std::string> as_part = part_name_stem(file);
  const std::string stem = addon_stem(file);
  return std::any_of(mods.begin(), mods.end(), [&](const ManagedMod& m) {
    return m.filename == file || as_part == addon_stem(m.filename) || stem == addon_stem(m.filename);
  });
}

// Clears the stash of copies that were replaced, each with its data parts, and returns a line for
// each file that could not go. Without a mod list in the record, no copy counts as listed.
std::vector<std::string> drop_replaced_copies(const ModManagerPaths& paths, AddonsRecord& record,
                                              const platform::Environment& env, bool for_good) {
  const std::vector<ManagedMod> none;
  const std::vector<ManagedMod>& mods = record.mods ? *record.mods : none;
  std::vector<std::string> left;
  const auto discard = [&](const fs::path& file) {
    std::error_code ec;
    // The link itself is looked at, so a link whose target is gone still counts as there and is
    // discarded.
    if (!fs::exists(fs::symlink_status(file, ec))) return;
    auto trashed = platform::move_to_trash(file, env);
    if (trashed) return;
    // Deleting outright needs both: the system has no trash for this file, and the caller asked
    // for it. Any other trash error leaves the file in place and reports it.
    if (trashed.error().kind == platform::TrashError::Kind::NoTrash && for_good && fs::remove(file, ec)) return;
    left.push_back(fmt::format("{}: {}", utf8_lossy(file.filename().native()), trashed.error().text));
  };
  for (const std::string& file : record.dropped_copies) {
    // The name comes from the saved record: one with folders in it could lead out of the stash,
    // and one that belongs to a listed mod is still in use.
    if (!is_plain_file_name(file) || names_listed_copy(mods, file)) continue;
    const fs::path copy = paths.stashed_vpks_dir / file;
    // The parts go before the directory file, because their names are read from its tree; with
    // that file gone they could not be found.
    for (const AddonPart& part : addon_parts(copy).parts)
      if (part.present) discard(paths.stashed_vpks_dir / part.name);
    discard(copy);
    std::erase_if(record.checksums, [&](const StashChecksum& c) { return c.file == file; });
  }
  // Emptied whatever the outcome: files that stayed are told of in the returned lines and are not
  // tried again from this list.
  record.dropped_copies.clear();
  return left;
}

// Digests an entry as it is unpacked, without writing it anywhere. A read that fails or runs over
// the limit gives none, so the digest of half an entry is not taken for that of the whole.
std::optional<std::string> zip_entry_md5(const ZipReader& zip, uint64_t index, uint64_t declared_size, uint64_t cap) {
  Md5Context ctx;
  uint64_t total = 0;
  bool over = false;
  auto read = zip.stream(index, declared_size, total, cap, [&](std::string_view chunk) {
    md5_update(ctx, chunk);
    return Status{};
  }, over);
  if (!read || over) return std::nullopt;
  return md5_hex(md5_finalize(ctx));
}

// Maps file names to labels for the program's own addons. A null folder gives an empty map; if a
// file name occurs twice, the later label stands.
PackSlotMap pack_slots_of(const GameFolderRecord* folder) {
  PackSlotMap slots;
  if (!folder) return slots;
  for (const RecordedAddon& a : folder->addons)
    if (a.owner == kOwnerPack || a.owner == kOwnerHitSounds) slots[a.file] = a.label;
  return slots;
}

// Works in a fixed order: files back in place, copies sorted out, record saved without its
// journal. An early return leaves the journal as it is, so the whole can be run again. The result
// carries either the files left over or the error of the save.
RollBack roll_back_apply(const ModManagerPaths& paths, AddonsRecord& record, int64_t since_ns) {
  RollBack out;
  if (!record.pending) return out;
  const PendingApply& p = *record.pending;
  out.left = StagedFiles::roll_back(fs::path(p.root), fs::path(p.staging), p.removals, p.places);
  // The staging folder and the journal stay for the next try.
  if (!out.left.empty()) return out;
  StagedFiles::sync_folders(fs::path(p.root), fs::path(p.staging), p.removals, p.places);
  if (since_ns) carry_own_moves({addons_dir_of(fs::path(p.root)), paths.stashed_vpks_dir}, since_ns);
  // The addons it put back share no file with the data folder.
  unshare_put_back_addons(paths, fs::path(p.root));

  // A copy whose bytes are still at their source goes; any other stays listed, switched off.
  std::vector<ManagedMod> mods = p.mods_before;
  // Files are gathered here and removed after both loops. A part may stand in the journal ahead of
  // its directory file, so the second loop needs the complete set of dropped names.
  std::vector<fs::path> drop;
  std::set<std::string> dropped;  // the directory files' copies that go
  for (const JournalCopy& c : p.copies) {
    if (!c.part_of.empty()) continue;
    const fs::path copy = paths.stashed_vpks_dir / c.file;
    // A second name of the source (a move not finished) holds its bytes without a read.
    const std::optional<FileVersion> at_copy = file_version(copy), at_source = file_version(fs::path(c.source));
    // Inode numbers repeat from one file system to the next, so the device must agree too. With
    // two names for one file, removing this one leaves the bytes under the other.
    if (at_copy && at_source && at_copy->device == at_source->device && at_copy->inode == at_source->inode) {
      drop.push_back(copy);
      dropped.insert(c.file);
      continue;
    }
    auto mine = file_digest(copy, true);
    // A copy that cannot be read, or is not there, is neither removed nor listed.
    if (!mine) continue;
    auto source = file_digest(fs::path(c.source), true);
    // Both files must still match the journal's MD5. If the journal says A, the copy holds A and
    // the source now holds B, the copy may be the last one with A, so it stays.
    if (mine->md5 == c.md5 && source && source->md5 == c.md5) {
      drop.push_back(copy);
      dropped.insert(c.file);
      continue;
    }
    // The list from before the apply may have this file already, and a second row for it must not
    // be added.
    const bool listed = std::any_of(mods.begin(), mods.end(), [&](const ManagedMod& m) { return m.filename == c.file; });
    if (!listed)
      mods.push_back(ManagedMod{c.file, c.file, utf8_lossy(fs::path(c.source).filename().native()), false, false, false,
                                mine->size});
  }
  // A data part goes with its directory file; one of a copy that stays (or of a listed mod's
  // copy made whole) stays.
  for (const JournalCopy& c : p.copies)
    if (!c.part_of.empty() && dropped.count(c.part_of)) drop.push_back(paths.stashed_vpks_dir / c.file);
  // Gone before the save: a run cut off between finds them gone and lists none of them.
  std::error_code ec;
  for (const fs::path& f : drop) fs::remove(f, ec);
  // The journal stays for the next run when the record cannot be written yet.
  const std::optional<PendingApply> journal = std::move(record.pending);
  // The list as it is now, so that a failed save can put journal and list back together and the
  // record in memory does not claim a rollback that was not written. From the move above on, the
  // root is read from the moved journal, as p refers to what was emptied.
  const std::optional<std::vector<ManagedMod>> mods_then = record.mods;
  record.pending.reset();
  record.mods = mods;
  if (auto saved = save_addons_record(paths, record, fs::path(journal->root)); !saved) {
    record.pending = journal;
    record.mods = mods_then;
    out.error = saved.error();
    return out;
  }
  return out;
}

// Gives the active addons and the stashed mods in one run sorted by file name, then the files the
// game does not load. With reads other than All, addons are judged by what is known of them
// already, and those not known yet get a checking state in place of a verdict.
Result<std::vector<ManagedMod>> scan_addon_vpks(const fs::path& deadlock_dir, const GameFolderRecord* folder,
                                                const std::vector<ManagedMod>& stashed, const fs::path& stash_dir,
                                                ScanReads reads) {
  const bool read = reads == ScanReads::All;
  const fs::path addons = addons_dir_of(deadlock_dir);
  std::vector<ManagedMod> mods;
  std::error_code ec;
  // A default iterator equals the end, so an empty game path yields no active rows. A folder that
  // cannot be opened sets ec and has the same effect: the stashed mods are still listed.
  fs::directory_iterator it, end;
  if (!deadlock_dir.empty()) it = fs::directory_iterator(addons, ec);
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name) || name.size() < 4 || !name.ends_with(".vpk") || !is_pak_dir_vpk_name(name)) continue;
    std::error_code size_ec;
    // Follows links, so one whose target is gone fails here and gets no row.
    const uintmax_t size = it->file_size(size_ec);
    if (size_ec) continue;
    ManagedMod mod;
    mod.id = "active::" + name;
    mod.filename = name;
    mod.enabled = true;
    const AddonCheck check = read ? check_addon(it->path()) : check_known_addon(it->path());
    // The directory file plus those parts that are there: 1,000 bytes with parts of 3,000 and
    // 2,000 make 6,000.
    mod.size_bytes = size + check.parts.present_bytes();
    mod.missing_parts = check.parts.missing();
    mod.unreadable = check.unreadable.value_or("");
    if (check.unknown) mod.checking = being_checked(it->path());
    const RecordedAddon* rec = folder ? folder->addon(name) : nullptr;
    // The recorded size is that of the directory file alone, so it is compared with size and not
    // with the sum above. Without a record the row falls through to the plain "Active Addon" name.
    if (rec && rec->size != size) rec = nullptr;  // changed since: not what was recorded
    mod.is_bridge = read ? addon_has_bridge(it->path()) : known_bridge(it->path()).value_or(false);
    // What the file holds comes before what the record says of it: a bridge is named as one even
    // if an owner is recorded.
    if (mod.is_bridge) {
      mod.display_name = name + " (Vada Stats Bridge)";
    } else if (rec && (rec->owner == kOwnerPack || rec->owner == kOwnerHitSounds)) {
      mod.display_name = name + " (" + rec->label + ")";
      mod.is_trimcore = true;
    } else if (rec && rec->owner == kOwnerMod) {
      // The label leads to the stashed mod and so to the name the player knows. When that mod is
      // no longer in the list, the label itself is shown.
      auto m = std::find_if(stashed.begin(), stashed.end(), [&](const ManagedMod& s) { return s.filename == rec->label; });
      mod.display_name = name + " (" + (m != stashed.end() ? m->display_name : rec->label) + ")";
    } else {
      mod.display_name = name + " (Active Addon)";
    }
    // The program's own are mounted whatever they hold: no mod of the player's to tell of.
    if (mod.is_trimcore || mod.is_bridge) mod.unreadable.clear();
    mods.push_back(std::move(mod));
  }
  // Taken by value: the rows are filled in on copies, and the caller's list stays as it was.
  for (ManagedMod mod : stashed) {
    // Named as the player knows the mod's files.
    const fs::path copy = stash_dir.empty() ? fs::path() : stash_dir / mod.filename;
    // Without a stash folder, or with the copy gone, the row goes out with the values it came
    // with.
    if (!stash_dir.empty() && disk_stamp(copy, true)) {
      const AddonCheck check = read ? check_addon(copy, mod.display_name) : check_known_addon(copy, mod.display_name);
      mod.missing_parts = check.parts.missing_named_after(mod.display_name);
      mod.unreadable = check.unreadable.value_or("");
      if (check.unknown) mod.checking = being_checked(copy);
      // Asked after the check above, which in a full scan has read the file, so its description is
      // normally at hand by now. A scan that may not read leaves holds alone when nothing is
      // known.
      if (auto known = known_file(copy); known && known->vpk) mod.holds = known->vpk->holds;
      else if (read) mod.holds = addon_holds(copy);
    }
    mods.push_back(std::move(mod));
  }
  // Stable, so an active addon, added first, stays ahead of a stashed mod with the same file name.
  std::stable_sort(mods.begin(), mods.end(),
                   [](const ManagedMod& a, const ManagedMod& b) { return a.filename < b.filename; });
  // What the game never loads there, after the mods.
  for (const UnloadedFile& f : unloaded_files(deadlock_dir, read)) {
    ManagedMod row{"unloaded::" + f.name, f.name, f.name, false, false, false, 0};
    std::error_code size_ec;
    // A folder counts as 0 bytes. If the size cannot be had, the row is still listed with its
    // initial 0.
    const uintmax_t size = fs::is_directory(f.path, size_ec) ? 0 : fs::file_size(f.path, size_ec);
    if (!size_ec) row.size_bytes = size;
    row.never_loaded = f.why;
    mods.push_back(std::move(row));
  }
  return mods;
}

// Fills in the total alone: the bytes still to be read for this addon, against which progress can
// be measured.
CheckState being_checked(const fs::path& dir_file) {
  CheckState out;
  out.total = unknown_addon_bytes(dir_file);
  return out;
}

// Deals with what an earlier run left behind. A record that cannot be read is reported and nothing
// is touched; one without a journal gets its leftovers tidied; one with a journal is rolled back.
Recovery recover_interrupted_apply(const ModManagerPaths& paths, const platform::Environment& env) {
  Recovery out;
  auto read = read_addons_record(paths);
  if (!read) {
    out.unreadable = std::move(read.error());
    return out;
  }
  std::optional<AddonsRecord>& record = *read;
  if (record && !record->pending) {
    // What a run cut off after its commit left: the versions it replaced, the copies of the record.
    if (!record->dropped_copies.empty()) {
      (void)drop_replaced_copies(paths, *record, env);
      (void)save_addons_record(paths, *record);
    } else {
      save_record_copies(paths, *record);
    }
  }
  if (!record || !record->pending) return out;
  out.journal = true;
  // Copied out beforehand, since a rollback that succeeds clears the journal holding this path.
  out.staging = record->pending->staging;
  out.rolled = roll_back_apply(paths, *record);
  // A cleared journal is the sign that the rollback went through. Until then the staging folder
  // may hold files still to be put back, so it must stay.
  if (!record->pending && !out.staging.empty()) {
    std::error_code ec;
    fs::remove_all(out.staging, ec);
  }
  return out;
}

}  // namespace vv
