#include "src/config_manager/addons_record.h"

#include <system_error>

#include "src/config_manager/install_backups.h"
#include "src/config_manager/mods_manifest.h"
#include "src/core/atomic_file.h"
#include "src/records/json/record_descriptor.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// program_addons.json: the copy of `placed` and `placed_files`.
struct PlacedCopy {
  std::vector<PlacedAddon> addons;
  std::vector<PlacedFile> files;
  std::vector<std::string> superseded;
  bool operator==(const PlacedCopy&) const = default;
};

const json::RecordDescriptor<PlacedCopy>& json_descriptor(const PlacedCopy*) {
  static const auto d = json::RecordDescriptor<PlacedCopy>("PlacedAddons")
                            .required("addons", &PlacedCopy::addons)
                            .defaulted("files", &PlacedCopy::files)
                            .defaulted("superseded", &PlacedCopy::superseded);
  return d;
}

PlacedCopy read_placed(const fs::path& file) {
  auto text = read_file_bytes(file, kMaxStoredFileBytes);
  if (!text) return {};
  auto placed = json::read_json<PlacedCopy>(*text);
  return placed ? std::move(*placed) : PlacedCopy{};
}

fs::path placed_copy_path(const ModManagerPaths& paths) { return paths.data_dir / "program_addons.json"; }

}  // namespace

void read_placed_copy(const ModManagerPaths& paths, AddonsRecord& record) {
  // Only what the record lacks: a copy that is gone or reads nothing empties none of its lists.
  PlacedCopy copy = read_placed(placed_copy_path(paths));
  if (record.placed.empty()) record.placed = std::move(copy.addons);
  if (record.placed_files.empty()) record.placed_files = std::move(copy.files);
  if (record.superseded.empty()) record.superseded = std::move(copy.superseded);
}

void save_record_copies(const ModManagerPaths& paths, const AddonsRecord& record, const fs::path& shown) {
  if (record.pending) return;
  if (record.mods) {
    auto on_disk = read_mods_manifest(paths.mods_manifest_path);
    std::error_code ec;
    if (on_disk.damage || on_disk.manifest.mods != *record.mods || !fs::exists(paths.mods_manifest_path, ec))
      (void)save_mods_manifest(paths.mods_manifest_path, *record.mods);
  }
  const PlacedCopy placed{record.placed, record.placed_files, record.superseded};
  if (read_placed(placed_copy_path(paths)) != placed)
    (void)write_file_atomic(placed_copy_path(paths), json::write_json(placed, json::JsonLayout::Pretty));
  if (!shown.empty()) (void)save_pack_slots(paths.pack_slots_path, pack_slots_of(record.folder(shown)));
  for (const GameFolderRecord& f : record.folders) save_player_files_copy(paths, f);
}

}  // namespace vv
