/*
 * Reads and writes the addons record as JSON, refusing one that names paths outside what it may
 * touch. A read checks the bytes as UTF-8, looks at the version alone, parses the matching layout,
 * lifts version 1 into the current shape and then runs the path checks. Failures carry a damaged
 * flag, by which loading either sets the file aside and starts with no record or stops and leaves
 * it in place. The registry of known files is shared by both directions: a read of the current
 * version hands it the record's entries, and a save writes its entries back.
 */
#include "src/config_manager/addons_record.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/settings.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/records/json/json_value.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// What the registry had learnt when the record was last saved.
std::atomic<uint64_t> g_saved_learnt{0};

// A clock set before 1970 gives a negative count, which the cast would wrap: -5 would become
// 18446744073709551611, so it is held at 0 first.
uint64_t unix_seconds_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
}

}  // namespace

// The unnamed pointer argument is never read; its type alone picks the overload. The descriptor is
// a function-local static, built on the first call and then shared, so the returned reference
// stays valid. The other descriptors here work the same way.
const json::RecordDescriptor<StashChecksum>& json_descriptor(const StashChecksum*) {
  static const auto d = json::RecordDescriptor<StashChecksum>("StashChecksum")
                            .required("file", &StashChecksum::file)
                            .reader(read_plain_name)
                            .required("size", &StashChecksum::size)
                            .required("mtime_ns", &StashChecksum::mtime_ns)
                            .required("md5", &StashChecksum::md5)
                            .optional("identity", &StashChecksum::identity);
  return d;
}

const json::RecordDescriptor<StagedMove>& json_descriptor(const StagedMove*) {
  static const auto d = json::RecordDescriptor<StagedMove>("StagedMove")
                            .required("path", &StagedMove::path)
                            .reader(read_relative_path)
                            .required("index", &StagedMove::index)
                            .required("is_folder", &StagedMove::is_folder)
                            .required("existed", &StagedMove::existed)
                            .optional("through", &StagedMove::through);
  return d;
}

// An empty part_of marks a directory file rather than a data part, hence the reader that accepts
// an empty name. An empty link means the bytes are copied; otherwise the copy is made as a symlink
// with that text.
const json::RecordDescriptor<JournalCopy>& json_descriptor(const JournalCopy*) {
  static const auto d = json::RecordDescriptor<JournalCopy>("JournalCopy")
                            .required("file", &JournalCopy::file)
                            .reader(read_plain_name)
                            .required("source", &JournalCopy::source)
                            .required("md5", &JournalCopy::md5)
                            .defaulted("part_of", &JournalCopy::part_of)
                            .reader(read_plain_name_or_empty)
                            .defaulted("link", &JournalCopy::link);
  return d;
}

// Each field is required, because undoing a half-done change from a partly filled journal would be
// guesswork. The mode is an empty string when the change applies no mode.
const json::RecordDescriptor<PendingApply>& json_descriptor(const PendingApply*) {
  static const auto d = json::RecordDescriptor<PendingApply>("PendingApply")
                            .required("mode", &PendingApply::mode)
                            .required("root", &PendingApply::root)
                            .required("staging", &PendingApply::staging)
                            .required("removals", &PendingApply::removals)
                            .reader(read_relative_paths)
                            .required("places", &PendingApply::places)
                            .required("mods_before", &PendingApply::mods_before)
                            .required("copies", &PendingApply::copies);
  return d;
}

const json::RecordDescriptor<PlacedAddon>& json_descriptor(const PlacedAddon*) {
  static const auto d = json::RecordDescriptor<PlacedAddon>("PlacedAddon")
                            .required("md5", &PlacedAddon::md5)
                            .required("owner", &PlacedAddon::owner)
                            .defaulted("label", &PlacedAddon::label);
  return d;
}

const json::RecordDescriptor<PlacedFile>& json_descriptor(const PlacedFile*) {
  static const auto d =
      json::RecordDescriptor<PlacedFile>("PlacedFile")
          .required("path", &PlacedFile::path)
          .reader(read_relative_path)
          .required("md5", &PlacedFile::md5);
  return d;
}

// The JSON keys are the stored format, so renaming a member must leave its key alone; the member
// known is stored as "known_files". An absent "mods" is kept apart from an empty list, and the
// path checks rely on that difference.
const json::RecordDescriptor<AddonsRecord>& json_descriptor(const AddonsRecord*) {
  static const auto d = json::RecordDescriptor<AddonsRecord>("AddonsRecord")
                            .required("version", &AddonsRecord::version)
                            .required("folders", &AddonsRecord::folders)
                            .optional("mods", &AddonsRecord::mods)
                            .defaulted("checksums", &AddonsRecord::checksums)
                            .optional("pending", &AddonsRecord::pending)
                            .defaulted("placed", &AddonsRecord::placed)
                            .defaulted("placed_files", &AddonsRecord::placed_files)
                            .defaulted("dropped_copies", &AddonsRecord::dropped_copies)
                            .reader(read_plain_names)
                            .defaulted("superseded", &AddonsRecord::superseded)
                            .defaulted("backups_carried", &AddonsRecord::backups_carried)
                            .defaulted("copies_read", &AddonsRecord::copies_read)
                            .defaulted("known_files", &AddonsRecord::known)
                            .defaulted("switches_unread", &AddonsRecord::switches_unread);
  return d;
}

namespace {

// The first version: one folder, its fields at the top level.
struct AddonsRecordV1 {
  uint32_t version = 1;
  std::optional<std::string> mode;
  std::string root;
  std::vector<RecordedAddon> addons;
  std::vector<RecordedFile> pack_files;
  std::vector<StashChecksum> checksums;
  std::optional<PendingApply> pending;
};

// Goes by the same name as the current layout's descriptor, though "addons" is required here and
// "folders" does not exist.
const json::RecordDescriptor<AddonsRecordV1>& json_descriptor(const AddonsRecordV1*) {
  static const auto d = json::RecordDescriptor<AddonsRecordV1>("AddonsRecord")
                            .required("version", &AddonsRecordV1::version)
                            .optional("mode", &AddonsRecordV1::mode)
                            .defaulted("root", &AddonsRecordV1::root)
                            .required("addons", &AddonsRecordV1::addons)
                            .defaulted("pack_files", &AddonsRecordV1::pack_files)
                            .defaulted("checksums", &AddonsRecordV1::checksums)
                            .optional("pending", &AddonsRecordV1::pending);
  return d;
}

// A whole path without "." or ".." parts.
bool whole_path(const std::string& path) {
  const fs::path p(path);
  // An empty or relative path stops here. Past this, "/games/a/../b" is refused for its ".." part,
  // while a name that merely contains dots, such as "/games/a..b", passes.
  if (!p.is_absolute()) return false;
  return std::none_of(p.begin(), p.end(), [](const fs::path& part) { return part == "." || part == ".."; });
}

// A staging folder's name as StagedFiles makes it (".staged.tmp.{pid}.ThreadId({n})").
bool staging_name(const std::string& name) {
  // The prefix alone is not enough: the rest of the name must also yield an owner.
  return name.starts_with(".staged.tmp.") && atomic_temp_owner(name).has_value();
}

// Where a record names a folder or a file that is not one it may name: a Deadlock folder that is
// no whole path; a journal whose Deadlock folder is none of the record's folders, whose staging
// folder is not one of its own inside it, whose moves are not below game/citadel there, or whose
// copies are no new files (a listed mod's copy or its data parts) or come from no whole path; a
// deleted copy that names a listed mod's copy or its data parts. None for a sound record.
std::optional<std::string> folders_fault(const AddonsRecord& record) {
  // Checks run in order and the first fault found is returned, so the text names one bad path even
  // when there are several.
  for (const GameFolderRecord& f : record.folders)
    if (!whole_path(f.root)) return fmt::format("it names \"{}\" as a Deadlock folder", utf8_lossy(f.root));
  for (const std::string& root : record.switches_unread)
    if (!whole_path(root)) return fmt::format("it names \"{}\" as a Deadlock folder", utf8_lossy(root));
  // Without a mod list there is nothing a deleted copy could clash with.
  if (record.mods)
    for (const std::string& file : record.dropped_copies)
      if (names_listed_copy(*record.mods, file))
        return fmt::format("it names \"{}\", a listed mod's file, as a deleted one", utf8_lossy(file));
  if (!record.pending) return std::nullopt;
  const PendingApply& p = *record.pending;
  const fs::path staging(p.staging);
  // Only the journal's root is put through folder_key here; the recorded roots are compared as
  // stored, so they must already be in that form.
  const bool recorded = std::any_of(record.folders.begin(), record.folders.end(),
                                    [&](const GameFolderRecord& f) { return f.root == folder_key(p.root); });
  if (!whole_path(p.root) || !recorded)
    return fmt::format("its journal names \"{}\" as a Deadlock folder", utf8_lossy(p.root));
  // An empty staging path is accepted. Otherwise the folder must sit directly in the journal's
  // root: for "/g/D" a staging folder at "/g/D/x/.staged.tmp..." is refused because its parent is
  // "/g/D/x".
  if (!p.staging.empty() && (!whole_path(p.staging) || staging.parent_path().lexically_normal() !=
                                                           fs::path(p.root).lexically_normal() ||
                             !staging_name(staging.filename().native())))
    return fmt::format("its journal names \"{}\" as a staging folder", utf8_lossy(p.staging));
  // The closing slash matters: without it "game/citadel_old/a" would pass as well.
  const auto in_game = [](const std::string& path) { return path.starts_with("game/citadel/"); };
  for (const std::string& r : p.removals)
    if (!in_game(r)) return fmt::format("its journal moves \"{}\", outside the game's files", utf8_lossy(r));
  for (const StagedMove& m : p.places)
    if (!in_game(m.path)) return fmt::format("its journal moves \"{}\", outside the game's files", utf8_lossy(m.path));
  for (const JournalCopy& c : p.copies) {
    if (!whole_path(c.source)) return fmt::format("its journal names \"{}\" as a copy's source", utf8_lossy(c.source));
    // A directory file's copy is a new file; a data part's is named after its directory file's.
    const bool fault = c.part_of.empty() ? names_listed_copy(p.mods_before, c.file)
                                         : part_name_stem(c.file) != addon_stem(c.part_of);
    // A directory file's copy is held against mods_before, the list from before the change, not
    // against the record's current list.
    if (fault) return fmt::format("its journal names \"{}\", a listed mod's file, as a new copy", utf8_lossy(c.file));
  }
  return std::nullopt;
}

}  // namespace

// Has three outcomes: an empty optional when no file exists, an error whose flag says whether the
// content itself is bad, or a record that passed the path checks. The file itself is only read
// here.
ResultOf<std::optional<AddonsRecord>, RecordReadError> read_addons_record(const ModManagerPaths& paths) {
  using Failed = std::unexpected<RecordReadError>;
  const auto damaged = [](std::string text) { return Failed(RecordReadError{std::move(text), true}); };
  struct stat st {};
  // Only ENOENT counts as no record. lstat does not follow links, so a dangling symlink goes on to
  // the read and fails there instead of passing for a first start. After any other lstat error st
  // stays zeroed, which makes the size test below false.
  if (::lstat(paths.addons_record_path.c_str(), &st) != 0 && errno == ENOENT) return std::optional<AddonsRecord>{};
  auto bytes = read_file_bytes(paths.addons_record_path, kMaxStoredFileBytes);
  // Larger than any record: no record; else the system could not read it.
  const bool too_large = S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxStoredFileBytes;
  // A failed read is flagged damaged only for a regular file over the limit. One that fails for
  // its permissions is not flagged, so an intact record is not set aside.
  if (!bytes) return Failed(RecordReadError{std::move(bytes.error()), too_large});
  if (!is_valid_utf8(*bytes)) return damaged("not UTF-8");
  // Parsed first as a plain value, because the version decides which layout the typed read must
  // expect.
  auto version = json::read_json<json::JsonValue>(*bytes);
  if (!version) return damaged(std::move(version.error()));
  const json::JsonValue* v = version->is_object() ? version->find("version") : nullptr;
  // A missing version, or one that is not the unsigned number 1, falls through to the current
  // layout, where the field is required and must be 2.
  if (v && v->kind == json::JsonKind::Unsigned && v->unsigned_value == 1) {
    // The record of the folder it was made for.
    auto old = json::read_json<AddonsRecordV1>(*bytes);
    if (!old) return damaged(std::move(old.error()));
    AddonsRecord record;
    // With an empty root no folder is made and the old mode, addons and pack files are dropped. A
    // journal in such a record is then refused below, as its root matches no recorded folder.
    if (!old->root.empty())
      record.folders.push_back(GameFolderRecord{folder_key(old->root), std::move(old->mode), std::move(old->addons),
                                                std::move(old->pack_files), {}, {}, {}});
    record.checksums = std::move(old->checksums);
    record.pending = std::move(old->pending);
    if (auto fault = folders_fault(record)) return damaged(std::move(*fault));
    read_placed_copy(paths, record);
    return std::optional<AddonsRecord>(std::move(record));
  }
  auto record = json::read_json<AddonsRecord>(*bytes);
  if (!record) return damaged(std::move(record.error()));
  // Reached only when the fields fit the current layout: a file with version 3 that still parses
  // is refused as "unknown version 3".
  if (record->version != 2) return damaged(fmt::format("unknown version {}", record->version));
  if (auto fault = folders_fault(*record)) return damaged(std::move(*fault));
  // Done after the checks, so a refused record adds nothing to the registry. The list is then
  // cleared because the registry holds the entries from here on and a save fills it in again.
  known_files().take(record->known);
  record->known.clear();
  return std::optional<AddonsRecord>(std::move(*record));
}

// The text promises that nothing was changed, so a caller must return it before writing anything.
// The path goes through utf8_lossy since a file name need not be valid UTF-8.
std::string unreadable_record_text(const ModManagerPaths& paths, const std::string& error) {
  return fmt::format(
      "The addons record {} cannot be read ({}), so the program cannot tell your mods from its own files: give "
      "your user access to it again (a file made by another user, with sudo for one, cannot be read), or move it "
      "out of the data folder to have it made anew from the game folder. Nothing was changed.",
      utf8_lossy(paths.addons_record_path.native()), error);
}

// An empty optional means either that there was no record or that a damaged one was set aside;
// only aside tells them apart. It may be null, and it is written only in the second case.
Result<std::optional<AddonsRecord>> load_addons_record(const ModManagerPaths& paths, std::optional<fs::path>* aside) {
  auto read = read_addons_record(paths);
  if (read) return std::move(*read);
  if (!read.error().damaged) return fail(unreadable_record_text(paths, read.error().text));
  // Kept for a look; the folder is healed again from what it holds.
  auto kept = keep_file_aside(paths.addons_record_path, unix_seconds_now());
  // Must stop here: going on with no record would let the next save overwrite the file that could
  // not be set aside.
  if (!kept) return fail(fmt::format("Failed setting aside the unreadable addons record: {}", kept.error()));
  if (aside) *aside = *kept;
  return std::optional<AddonsRecord>{};
}

// Compares the registry's count with the one noted at the last successful save, which spares a
// comparison of entries. A commit asks this at its end to decide whether one more save is needed.
bool known_files_unsaved() { return known_files().learnt() != g_saved_learnt; }

Status save_addons_record(const ModManagerPaths& paths, const AddonsRecord& record, const fs::path& shown) {
  std::error_code ec;
  // The error code is not looked at: if the folder is still missing, the write below fails and
  // reports it.
  fs::create_directories(paths.addons_record_path.parent_path(), ec);
  // The registry's entries go into a copy, so the caller's record is untouched and anything in its
  // own known list is replaced.
  AddonsRecord with_known = record;
  with_known.known = known_files().entries();
  if (auto r = write_file_atomic(paths.addons_record_path, json::write_json(with_known, json::JsonLayout::Pretty)); !r)
    return fail(fmt::format("Failed saving addons record: {}", r.error().text()));
  // Set only after the write succeeded; a failed save returns earlier and leaves the registry
  // counted as unsaved.
  g_saved_learnt = known_files().learnt();
  // Runs once the main record is on disk, and is given the caller's record without the registry's
  // entries. The shown path may be empty, as when a change applies no mode.
  save_record_copies(paths, record, shown);
  return {};
}

}  // namespace vv
