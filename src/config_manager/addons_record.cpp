#include "src/config_manager/addons_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/settings.h"
#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

uint64_t unix_seconds_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
}

// Size and modification time of a regular file, links not followed.
std::optional<std::pair<uint64_t, int64_t>> size_and_time(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int64_t ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  return std::pair{static_cast<uint64_t>(st.st_size), ns};
}

}  // namespace

const json::RecordDescriptor<RecordedAddon>& json_descriptor(const RecordedAddon*) {
  static const auto d = json::RecordDescriptor<RecordedAddon>("RecordedAddon")
                            .required("file", &RecordedAddon::file)
                            .required("owner", &RecordedAddon::owner)
                            .required("label", &RecordedAddon::label)
                            .required("md5", &RecordedAddon::md5)
                            .required("size", &RecordedAddon::size);
  return d;
}

const json::RecordDescriptor<RecordedFile>& json_descriptor(const RecordedFile*) {
  static const auto d = json::RecordDescriptor<RecordedFile>("RecordedFile")
                            .required("path", &RecordedFile::path)
                            .required("md5", &RecordedFile::md5)
                            .required("size", &RecordedFile::size);
  return d;
}

const json::RecordDescriptor<StashChecksum>& json_descriptor(const StashChecksum*) {
  static const auto d = json::RecordDescriptor<StashChecksum>("StashChecksum")
                            .required("file", &StashChecksum::file)
                            .required("size", &StashChecksum::size)
                            .required("mtime_ns", &StashChecksum::mtime_ns)
                            .required("md5", &StashChecksum::md5);
  return d;
}

const json::RecordDescriptor<StagedMove>& json_descriptor(const StagedMove*) {
  static const auto d = json::RecordDescriptor<StagedMove>("StagedMove")
                            .required("path", &StagedMove::path)
                            .required("index", &StagedMove::index)
                            .required("is_folder", &StagedMove::is_folder)
                            .required("existed", &StagedMove::existed);
  return d;
}

const json::RecordDescriptor<JournalCopy>& json_descriptor(const JournalCopy*) {
  static const auto d = json::RecordDescriptor<JournalCopy>("JournalCopy")
                            .required("file", &JournalCopy::file)
                            .required("source", &JournalCopy::source)
                            .required("md5", &JournalCopy::md5);
  return d;
}

const json::RecordDescriptor<PendingApply>& json_descriptor(const PendingApply*) {
  static const auto d = json::RecordDescriptor<PendingApply>("PendingApply")
                            .required("mode", &PendingApply::mode)
                            .required("root", &PendingApply::root)
                            .required("staging", &PendingApply::staging)
                            .required("removals", &PendingApply::removals)
                            .required("places", &PendingApply::places)
                            .required("mods_before", &PendingApply::mods_before)
                            .required("copies", &PendingApply::copies);
  return d;
}

const json::RecordDescriptor<AddonsRecord>& json_descriptor(const AddonsRecord*) {
  static const auto d = json::RecordDescriptor<AddonsRecord>("AddonsRecord")
                            .required("version", &AddonsRecord::version)
                            .optional("mode", &AddonsRecord::mode)
                            .defaulted("root", &AddonsRecord::root)
                            .required("addons", &AddonsRecord::addons)
                            .defaulted("pack_files", &AddonsRecord::pack_files)
                            .defaulted("checksums", &AddonsRecord::checksums)
                            .optional("pending", &AddonsRecord::pending);
  return d;
}

const RecordedAddon* AddonsRecord::addon(std::string_view file) const {
  auto it = std::find_if(addons.begin(), addons.end(), [&](const RecordedAddon& a) { return a.file == file; });
  return it == addons.end() ? nullptr : &*it;
}

const RecordedFile* AddonsRecord::pack_file(std::string_view path) const {
  auto it = std::find_if(pack_files.begin(), pack_files.end(), [&](const RecordedFile& f) { return f.path == path; });
  return it == pack_files.end() ? nullptr : &*it;
}

std::optional<ConfigMode> AddonsRecord::applied_mode() const {
  if (!mode) return std::nullopt;
  return read_config_mode(*mode);
}

std::optional<AddonsRecord> load_addons_record(const ModManagerPaths& paths) {
  auto bytes = read_file_bytes(paths.addons_record_path, kMaxStoredFileBytes);
  if (!bytes) return std::nullopt;
  auto record = is_valid_utf8(*bytes) ? json::read_json<AddonsRecord>(*bytes) : fail("not UTF-8");
  if (record && record->version == 1) return std::move(*record);
  // Kept for a look; the folder is healed again from what it holds.
  (void)keep_file_aside(paths.addons_record_path, unix_seconds_now());
  return std::nullopt;
}

Status save_addons_record(const ModManagerPaths& paths, const AddonsRecord& record) {
  std::error_code ec;
  fs::create_directories(paths.addons_record_path.parent_path(), ec);
  if (auto r = write_file_atomic(paths.addons_record_path, json::write_json(record, json::JsonLayout::Pretty)); !r)
    return fail(fmt::format("Failed saving addons record: {}", r.error()));
  return {};
}

Result<FileDigest> file_digest(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  struct stat st {};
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
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(errno_text(err));
    }
    if (n == 0) break;
    md5_update(ctx, std::string_view(buf.data(), static_cast<size_t>(n)));
    size += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return FileDigest{md5_hex(md5_finalize(ctx)), size};
}

std::optional<std::string> stash_md5(AddonsRecord& record, const ModManagerPaths& paths, const std::string& file) {
  const fs::path path = paths.stashed_vpks_dir / file;
  const auto stamp = size_and_time(path);
  if (!stamp) return std::nullopt;
  auto it = std::find_if(record.checksums.begin(), record.checksums.end(),
                         [&](const StashChecksum& c) { return c.file == file; });
  if (it != record.checksums.end() && it->size == stamp->first && it->mtime_ns == stamp->second) return it->md5;
  auto digest = file_digest(path);
  if (!digest) return std::nullopt;
  StashChecksum fresh{file, stamp->first, stamp->second, digest->md5};
  if (it != record.checksums.end()) *it = std::move(fresh);
  else record.checksums.push_back(std::move(fresh));
  return digest->md5;
}

std::string md5_hex(const Md5Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

PackSlotMap pack_slots_of(const AddonsRecord& record) {
  PackSlotMap slots;
  for (const RecordedAddon& a : record.addons)
    if (a.owner == kOwnerPack || a.owner == kOwnerHitSounds) slots[a.file] = a.label;
  return slots;
}

std::vector<std::string> roll_back_apply(const ModManagerPaths& paths, AddonsRecord& record) {
  if (!record.pending) return {};
  const PendingApply& p = *record.pending;
  std::vector<std::string> left = StagedFiles::roll_back(fs::path(p.root), fs::path(p.staging), p.removals, p.places);

  // A copy whose bytes are still at their source goes; any other stays listed, switched off.
  std::vector<ManagedMod> mods = p.mods_before;
  std::vector<fs::path> drop;
  for (const JournalCopy& c : p.copies) {
    const fs::path copy = paths.stashed_vpks_dir / c.file;
    auto mine = file_digest(copy);
    if (!mine) continue;
    auto source = file_digest(fs::path(c.source));
    if (mine->md5 == c.md5 && source && source->md5 == c.md5) {
      drop.push_back(copy);
      continue;
    }
    const bool listed = std::any_of(mods.begin(), mods.end(), [&](const ManagedMod& m) { return m.filename == c.file; });
    if (!listed)
      mods.push_back(ManagedMod{c.file, c.file, utf8_lossy(fs::path(c.source).filename().native()), false, false, false,
                                mine->size});
  }
  // Kept for the next run when the manifest cannot be written yet.
  if (!save_mods_manifest(paths.mods_manifest_path, mods)) return left;
  std::error_code ec;
  for (const fs::path& f : drop) fs::remove(f, ec);
  record.pending.reset();
  if (!save_addons_record(paths, record)) return left;
  (void)save_pack_slots(paths.pack_slots_path, pack_slots_of(record));
  return left;
}

Result<std::vector<ManagedMod>> scan_addon_vpks(const fs::path& deadlock_dir, const AddonsRecord& record,
                                                const std::vector<ManagedMod>& stashed) {
  const fs::path addons = addons_dir_of(deadlock_dir);
  std::vector<ManagedMod> mods;
  std::error_code ec;
  fs::directory_iterator it, end;
  if (!deadlock_dir.empty()) it = fs::directory_iterator(addons, ec);
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name) || name.size() < 4 || !name.ends_with(".vpk") || !is_pak_dir_vpk_name(name)) continue;
    std::error_code size_ec;
    const uintmax_t size = it->file_size(size_ec);
    if (size_ec) continue;
    ManagedMod mod;
    mod.id = "active::" + name;
    mod.filename = name;
    mod.enabled = true;
    mod.size_bytes = size;
    mod.is_bridge = vpk_has_bridge_script(it->path());
    const RecordedAddon* rec = record.addon(name);
    if (rec && rec->size != size) rec = nullptr;  // changed since: not what was recorded
    if (mod.is_bridge) {
      mod.display_name = name + " (Vada Stats Bridge)";
    } else if (rec && (rec->owner == kOwnerPack || rec->owner == kOwnerHitSounds)) {
      mod.display_name = name + " (" + rec->label + ")";
      mod.is_trimcore = true;
    } else if (rec && rec->owner == kOwnerMod) {
      auto m = std::find_if(stashed.begin(), stashed.end(), [&](const ManagedMod& s) { return s.filename == rec->label; });
      mod.display_name = name + " (" + (m != stashed.end() ? m->display_name : rec->label) + ")";
    } else {
      mod.display_name = name + " (Active Addon)";
    }
    mods.push_back(std::move(mod));
  }
  mods.insert(mods.end(), stashed.begin(), stashed.end());
  std::stable_sort(mods.begin(), mods.end(),
                   [](const ManagedMod& a, const ManagedMod& b) { return a.filename < b.filename; });
  return mods;
}

bool recover_interrupted_apply(const ModManagerPaths& paths) {
  std::optional<AddonsRecord> record = load_addons_record(paths);
  if (!record || !record->pending) return false;
  const fs::path staging(record->pending->staging);
  roll_back_apply(paths, *record);
  if (!record->pending && !staging.empty()) {
    std::error_code ec;
    fs::remove_all(staging, ec);
  }
  return true;
}

}  // namespace vv
