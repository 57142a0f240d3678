/*
 * Keeps a lasting list, in the program's data folder, of addons recorded with the pack or
 * hit-sound owner, one for each MD5. Noting a folder loads the list, appends what is new and
 * writes it back. A list that is missing or does not read counts as empty.
 */
#include "src/config_manager/placed_addons.h"

#include <algorithm>

#include "src/core/atomic_file.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPlacedAddons = 4096;

struct PlacedAddons {
  std::vector<PlacedAddon> addons;
};

fs::path placed_addons_path(const ModManagerPaths& paths) { return paths.data_dir / "program_addons.json"; }

}  // namespace

const json::RecordDescriptor<PlacedAddon>& json_descriptor(const PlacedAddon*) {
  static const auto d = json::RecordDescriptor<PlacedAddon>("PlacedAddon")
                            .required("md5", &PlacedAddon::md5)
                            .required("owner", &PlacedAddon::owner)
                            .defaulted("label", &PlacedAddon::label);
  return d;
}

namespace {

const json::RecordDescriptor<PlacedAddons>& json_descriptor(const PlacedAddons*) {
  static const auto d = json::RecordDescriptor<PlacedAddons>("PlacedAddons").required("addons", &PlacedAddons::addons);
  return d;
}

}  // namespace

std::vector<PlacedAddon> load_placed_addons(const ModManagerPaths& paths) {
  auto text = read_file_bytes(placed_addons_path(paths), kMaxStoredFileBytes);
  if (!text) return {};
  auto placed = json::read_json<PlacedAddons>(*text);
  return placed ? std::move(placed->addons) : std::vector<PlacedAddon>{};
}

void note_placed_addons(const ModManagerPaths& paths, const GameFolderRecord& folder) {
  std::vector<PlacedAddon> placed = load_placed_addons(paths);
  const size_t before = placed.size();
  for (const RecordedAddon& a : folder.addons) {
    if (a.owner != kOwnerPack && a.owner != kOwnerHitSounds) continue;
    // `placed` grows inside the loop, so a repeat within the same folder is caught too; the first
    // owner and label noted for an MD5 stay.
    if (std::none_of(placed.begin(), placed.end(), [&](const PlacedAddon& p) { return p.md5 == a.md5; }))
      placed.push_back(PlacedAddon{a.md5, a.owner, a.label});
  }
  // This has to precede the trimming: a full list of 4096 that gained one and lost one would look
  // unchanged and not be written.
  if (placed.size() == before) return;
  // New entries go to the end, so the oldest leave first: 4098 entries lose the first two.
  if (placed.size() > kMaxPlacedAddons) placed.erase(placed.begin(), placed.end() - kMaxPlacedAddons);
  (void)write_file_atomic(placed_addons_path(paths), json::write_json(PlacedAddons{placed}, json::JsonLayout::Pretty));
}

}  // namespace vv
