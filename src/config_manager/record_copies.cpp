#include "src/config_manager/addons_record.h"

#include <algorithm>
#include <map>
#include <mutex>


#include "src/config_manager/install_backups.h"
#include "src/config_manager/mods_manifest.h"
#include "src/core/atomic_file.h"
#include "src/records/json/record_descriptor.h"
#include "src/vpk_builder/checksums.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// program_addons.json: the copy of `placed` and `placed_files`.
struct PlacedCopy {
  std::vector<PlacedAddon> addons;
  std::vector<PlacedFile> files;
  std::vector<std::string> superseded;
  std::vector<std::string> folders;  // the record's Deadlock folders
  std::vector<std::string> held;     // the MD5s of the listed copies that wait for a choice
  bool operator==(const PlacedCopy&) const = default;
};

const json::RecordDescriptor<PlacedCopy>& json_descriptor(const PlacedCopy*) {
  static const auto d = json::RecordDescriptor<PlacedCopy>("PlacedAddons")
                            .required("addons", &PlacedCopy::addons)
                            .defaulted("files", &PlacedCopy::files)
                            .defaulted("superseded", &PlacedCopy::superseded)
                            .defaulted("folders", &PlacedCopy::folders)
                            .defaulted("held", &PlacedCopy::held);
  return d;
}

PlacedCopy read_placed(const fs::path& file) {
  auto text = read_file_bytes(file, kMaxStoredFileBytes);
  if (!text) return {};
  auto placed = json::read_json<PlacedCopy>(*text);
  return placed ? std::move(*placed) : PlacedCopy{};
}

fs::path placed_copy_path(const ModManagerPaths& paths) { return paths.data_dir / "program_addons.json"; }

// The most Deadlock folders the copy names, the oldest going first.
constexpr size_t kMaxCopiedFolders = 64;

}  // namespace

void unshare_put_back_addons(const ModManagerPaths& paths, const fs::path& deadlock_dir) {
  unshare_addon_backups(paths, deadlock_dir);
}

void read_placed_copy(const ModManagerPaths& paths, AddonsRecord& record) {
  // Only what the record lacks: a copy that is gone or reads nothing empties none of its lists.
  PlacedCopy copy = read_placed(placed_copy_path(paths));
  if (record.placed.empty()) record.placed = std::move(copy.addons);
  if (record.placed_files.empty()) record.placed_files = std::move(copy.files);
  if (record.superseded.empty()) record.superseded = std::move(copy.superseded);
}

std::vector<std::string> copied_held_md5s(const ModManagerPaths& paths) { return read_placed(placed_copy_path(paths)).held; }

std::vector<std::string> copied_folder_roots(const ModManagerPaths& paths) {
  std::vector<std::string> roots = read_placed(placed_copy_path(paths)).folders;
  // Only whole paths: a copy that names anything else tells nothing.
  std::erase_if(roots, [](const std::string& r) { return !fs::path(r).is_absolute(); });
  return roots;
}

Status write_record_copy(const fs::path& path, const std::string& bytes) {
  // What this process last wrote of each copy, and the file's stamp after.
  static std::mutex lock;
  static std::map<fs::path, std::pair<std::string, DiskStamp>> written;
  Md5Context ctx;
  md5_update(ctx, bytes);
  const std::string md5 = md5_hex(md5_finalize(ctx));
  std::lock_guard guard(lock);
  const auto it = written.find(path);
  const std::optional<DiskStamp> now = disk_stamp(path);
  if (it != written.end() && it->second.first == md5 && now && *now == it->second.second) return {};
  if (auto r = write_file_atomic(path, bytes); !r) return write_status(r);
  if (auto after = disk_stamp(path)) written[path] = {md5, *after};
  return {};
}

void save_record_copies(const ModManagerPaths& paths, const AddonsRecord& record, const fs::path& shown) {
  if (record.pending) return;
  // Written as the record has them, never read back while it reads.
  if (record.mods)
    (void)write_record_copy(paths.mods_manifest_path, json::write_json(ModsManifest{*record.mods}, json::JsonLayout::Pretty));
  PlacedCopy placed{record.placed, record.placed_files, record.superseded, {}, {}};
  // The folders known before a record was lost stay known: their switches may be read back.
  placed.folders = copied_folder_roots(paths);
  for (const GameFolderRecord& f : record.folders)
    if (std::find(placed.folders.begin(), placed.folders.end(), f.root) == placed.folders.end())
      placed.folders.push_back(f.root);
  if (placed.folders.size() > kMaxCopiedFolders)
    placed.folders.erase(placed.folders.begin(), placed.folders.end() - kMaxCopiedFolders);
  if (record.mods)
    for (const ManagedMod& m : *record.mods)
      if (m.overlap)
        for (const StashChecksum& c : record.checksums)
          if (c.file == m.filename) placed.held.push_back(c.md5);
  (void)write_record_copy(placed_copy_path(paths), json::write_json(placed, json::JsonLayout::Pretty));
  if (!shown.empty()) (void)save_pack_slots(paths.pack_slots_path, pack_slots_of(record.folder(shown)));
  for (const GameFolderRecord& f : record.folders) save_player_files_copy(paths, f);
}

}  // namespace vv
