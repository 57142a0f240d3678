/*
 * Finds, completes or makes a map's atlas folder and clears away folders no longer needed.
 * bake_map_atlas takes the map lock, then the folder lock, and under both either loads the
 * complete folder and fills its optional layers, or runs the steps in order and loads what they
 * wrote. The locks come from one process-wide table that the clean-up functions share. In a bake,
 * removal comes after a successful load, so a bake that fails leaves the earlier atlases in place.
 */
#include "src/replays/map_tiles/map_bake.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <system_error>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/cache_checksum.h"
#include "src/core/image_encode.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/atlas_loader.h"
#include "src/replays/map_tiles/map_manifest.h"
#include "src/replays/map_tiles/rope_layer.h"
#include "src/replays/map_tiles/world_export.h"
#include "src/replays/map_tiles/world_props_bake.h"
#include "src/replays/map_tiles/world_props_file.h"
#include "src/replays/map_tiles/world_tile_bake.h"
#include "src/replays/map_tiles/zipline_layer.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// A regular file itself; a folder or a symbolic link does not count.
bool is_plain_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// A bake holds its map shared (with_map_bake_lock holds it alone) and its folder alone: bakes
// of one map for two builds run side by side, two of one folder one after the other.
class AtlasLocks {
 public:
  std::shared_mutex& map(const std::string& key) { return slot(maps_, key); }
  std::mutex& folder(const std::string& key) { return slot(folders_, key); }

 private:
  // `guard_` covers the lookup alone, not the use of the mutex. Entries are never erased and each
  // mutex sits behind its own pointer, so the reference stays good after the guard is released.
  template <class M>
  M& slot(std::map<std::string, std::unique_ptr<M>>& in, const std::string& key) {
    std::lock_guard guard(guard_);
    auto& m = in[key];
    if (!m) m = std::make_unique<M>();
    return *m;
  }
  std::mutex guard_;
  std::map<std::string, std::unique_ptr<std::shared_mutex>> maps_;
  std::map<std::string, std::unique_ptr<std::mutex>> folders_;
};

AtlasLocks& atlas_locks() {
  static AtlasLocks locks;
  return locks;
}

// The build in an atlas folder's name ("{key}_v9_{build}"); none for "{key}_v9".
std::optional<std::string> folder_build(const fs::path& dir, std::string_view map) {
  // For build 123 the name "{key}_v9_123" gives "123". The prefix holds the current generation, so
  // a folder of another one gives none.
  const std::string name = dir.filename().string();
  const std::string prefix = map_atlas_key(map) + "_v" + std::string(kAtlasGeneration) + "_";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  return name.substr(prefix.size());
}

// Tests presence only and reads neither file, so damage shows only when the folder is loaded.
bool atlas_complete(const fs::path& dir) {
  return path_present(dir / kManifestFile) && path_present(dir / kOverviewFile);
}

// The build's folder; while the build cannot be told, the newest complete one.
fs::path atlas_dir_of_build(const fs::path& data_dir, std::string_view map, const GameBuild& build,
                            const MapAtlasFolders& folders) {
  // When no folder here is complete, the answer is the path made without a build, which a full
  // bake then fills.
  if (!build)
    for (const fs::path& dir : folders.current_generation)
      if (atlas_complete(dir)) return dir;
  return map_atlas_dir(data_dir, map, build);
}

// The map's atlas folders go but `kept`, those of a build a noted install has now (each install
// keeps its own) and those a bake is making: older generations, builds no install has any more,
// and the folder made without a build once `kept` (whole) stands in its place.
void remove_other_atlases(const fs::path& data_dir, std::string_view map, const MapAtlasFolders& folders,
                          const std::optional<fs::path>& kept) {
  AtlasLocks& locks = atlas_locks();
  const std::vector<std::string> in_use =
      builds_in_use(data_dir, [map](const fs::path& install) { return game_map_build(install, map); });
  std::error_code ec;
  for (const auto* list : {&folders.current_generation, &folders.older_generations})
    for (const fs::path& dir : *list) {
      // This skip must come before the try_lock below: a bake still holds the mutex of `kept`, and
      // trying it again on the same thread is undefined. An empty `kept` equals no folder.
      if (dir == kept) continue;
      const std::optional<std::string> of = list == &folders.current_generation ? folder_build(dir, map) : std::nullopt;
      if (of && std::find(in_use.begin(), in_use.end(), *of) != in_use.end()) continue;
      if (!of && !kept && list == &folders.current_generation) continue;
      // Waiting here could deadlock two bakes that each clean up the other's folder, so a held one
      // is passed over. The lock lasts through remove_all, whose errors are dropped.
      std::unique_lock other(locks.folder(dir.string()), std::try_to_lock);
      if (other.owns_lock()) fs::remove_all(dir, ec);
    }
}

// Every listed cell's tile is there and passes its checksum.
bool cells_intact(const fs::path& atlas_dir, std::span<const TileCell> cells) {
  // Stops at the first bad tile. A cell without a layer path counts as bad, an empty list as
  // intact.
  for (const TileCell& c : cells) {
    const auto path = tile_layer_path(atlas_dir, c.col, c.row);
    if (!path) return false;
    auto tile = read_file_bytes(*path, kMaxAtlasFileBytes);
    if (!tile || !checked_cache_body(*tile)) return false;
  }
  return true;
}

// The cache test's re-bakes of a complete folder's optional layers.
void complete_optional_layers(MapAtlas& atlas, std::string_view map, const fs::path& data_dir,
                              const OptionalPath& deadlock_dir, const OptionalPath& s2v, const MapBakeSteps& steps) {
  const fs::path& dir = atlas.dir;
  const bool untextured_ziplines = !atlas.textures.empty() && !atlas.ziplines.empty() && !atlas.ziplines[0].texture;
  if (!path_present(dir / kZiplinesFile) || atlas.ziplines.empty() || untextured_ziplines) {
    std::optional<uint32_t> texture;
    // No index from the tile bake is at hand here, so the last texture is taken for the ziplines:
    // with 5 textures the index is 4.
    if (!atlas.textures.empty()) texture = static_cast<uint32_t>(atlas.textures.size() - 1);
    // An empty or failed bake leaves the loaded meshes alone. A map whose ziplines stay empty is
    // tried again on every cache hit, and so are the ropes below.
    if (auto meshes = steps.ziplines(map, data_dir, deadlock_dir, s2v, dir, texture); meshes && !meshes->empty())
      atlas.ziplines = std::move(*meshes);
  }
  if (!path_present(dir / kRopesFile) || atlas.ropes.empty()) {
    if (auto meshes = steps.ropes(map, data_dir, deadlock_dir, s2v, dir); meshes && !meshes->empty())
      atlas.ropes = std::move(*meshes);
  }
  if (!atlas.rope_texture || !is_plain_file(dir / kRopeTextureFile)) {
    if (auto image = steps.rope_texture(data_dir, deadlock_dir, s2v, dir)) atlas.rope_texture = std::move(*image);
  }
}

}  // namespace

MapBakeSteps default_map_bake_steps() {
  MapBakeSteps steps;
  steps.export_world = [](std::string_view map, const OptionalPath& deadlock_dir, const OptionalPath& s2v,
                          const fs::path& data_dir, const std::function<void()>& tool_starts) {
    WorldExportOptions options;
    options.tool_starts = tool_starts;
    return export_world_gltf(map, deadlock_dir, s2v, data_dir, options);
  };
  steps.world_tiles = [](const fs::path& world, const fs::path& data_dir, const fs::path& atlas_dir) {
    return map_tiles::bake_world_tiles(world, data_dir, atlas_dir);
  };
  steps.ziplines = bake_ziplines;
  steps.ropes = bake_ropes;
  steps.rope_texture = export_rope_texture;
  steps.world_props = [](std::string_view map, const fs::path& data_dir, const OptionalPath& deadlock_dir,
                         const OptionalPath& s2v, const fs::path& atlas_dir) {
    (void)bake_world_props(map, data_dir, deadlock_dir, s2v, atlas_dir);
  };
  return steps;
}

std::string_view map_bake_step_text(MapBakeStep step) {
  switch (step) {
    case MapBakeStep::CacheCheck: return "Checking the map cache";
    case MapBakeStep::WorldExport: return "Exporting the map with Source2Viewer-CLI";
    case MapBakeStep::Tiles: return "Cutting the map into tiles";
    case MapBakeStep::Layers: return "Ziplines, ropes and props";
    case MapBakeStep::Load: break;
  }
  return "Loading the map";
}

MapBakeResult bake_map_atlas(std::string_view map, const fs::path& data_dir, const OptionalPath& deadlock_dir,
                             const OptionalPath& s2v, const MapBakeSteps& steps, const MapBakeSinks& sinks,
                             bool check_tiles) {
  auto failed = [](AssetFailureCause cause, std::string text) {
    return std::unexpected<AssetFailure>(AssetFailure{cause, std::move(text)});
  };
  if (!is_valid_map_name(map)) return failed(AssetFailureCause::Other, invalid_map_name_text(map));
  auto progress = [&sinks](MapBakeStep step) {
    if (sinks.progress) sinks.progress(step);
  };
  AtlasLocks& locks = atlas_locks();
  // Taken before the build is looked up and held to the return, so with_map_bake_lock cannot run
  // between the choice of folder and the load. The sinks run under it too: one that called
  // with_map_bake_lock for this map would wait for itself.
  std::shared_lock map_held(locks.map(map_atlas_key(map)));
  progress(MapBakeStep::CacheCheck);

  const GameBuild build = game_map_build(deadlock_dir, map);
  // Noted before the clean-up asks builds_in_use, so that this install can be counted there.
  if (deadlock_dir && build) note_game_install(data_dir, *deadlock_dir);
  const MapAtlasFolders folders = map_atlas_folders(data_dir, map);
  auto complete = atlas_complete;
  const fs::path atlas_dir = atlas_dir_of_build(data_dir, map, build, folders);
  // The completeness test has to follow this lock: a request that waited here then sees the folder
  // as the earlier bake left it.
  std::unique_lock folder_held(locks.folder(atlas_dir.string()));
  auto remove_others = [&] { remove_other_atlases(data_dir, map, folders, atlas_dir); };

  if (complete(atlas_dir)) {
    // A load or tile check that fails drops to the full bake below, so the reported steps can run
    // 1, 5, 2, 3, 4, 5.
    progress(MapBakeStep::Load);
    bool props_unread = false;
    auto atlas = load_map_atlas(atlas_dir, std::nullopt, &props_unread);
    if (atlas && (!check_tiles || cells_intact(atlas_dir, atlas->cells))) {
      // World props that are missing or damaged are baked first.
      if (props_unread) {
        // The step returns nothing, so its props are read back from the file; if that fails, the
        // atlas keeps what it had.
        steps.world_props(map, data_dir, deadlock_dir, s2v, atlas_dir);
        if (auto props = read_world_props(atlas_dir / kWorldPropsFile)) atlas->props = std::move(*props);
      }
      complete_optional_layers(*atlas, map, data_dir, deadlock_dir, s2v, steps);
      remove_others();
      return std::move(*atlas);
    }
  }
  // A folder that does not load is passed over for the next one. atlas_dir is left out because it
  // is about to be baked.
  if (sinks.stale)
    for (const fs::path& dir : folders.current_generation)
      if (dir != atlas_dir && complete(dir))
        if (auto old = load_map_atlas(dir)) {
          sinks.stale(std::move(*old));
          break;
        }

  auto world = steps.export_world(map, deadlock_dir, s2v, data_dir, [&] { progress(MapBakeStep::WorldExport); });
  if (!world) {
    // The tiles come after the export, on the same disk: the room asked holds an atlas as well,
    // as large as the largest beside this one (the map's last bake, another map's).
    if (world.error().cause == AssetFailureCause::DiskFull) {
      // An export that needs 3,000,000,000 bytes, with a largest atlas of 400,000,000, asks for
      // 3,400,000,000.
      if (world.error().disk) world.error().disk->needed_bytes += largest_beside(atlas_dir);
      return std::unexpected(std::move(world.error()));
    }
    return std::unexpected(tool_job_failure(deadlock_dir, s2v, std::move(world.error())));
  }
  progress(MapBakeStep::Tiles);
  // Absence has two levels: an error ends the bake, while a success without an index goes on and
  // the ziplines are made without a texture.
  auto zipline_texture = steps.world_tiles(*world, data_dir, atlas_dir);
  if (!zipline_texture) return std::unexpected(std::move(zipline_texture.error()));
  // These steps come after the tiles because the ziplines take the tile bake's index. Their return
  // values are dropped, as the load below reads the folder afresh.
  progress(MapBakeStep::Layers);
  (void)steps.ziplines(map, data_dir, deadlock_dir, s2v, atlas_dir, *zipline_texture);
  (void)steps.ropes(map, data_dir, deadlock_dir, s2v, atlas_dir);
  (void)steps.rope_texture(data_dir, deadlock_dir, s2v, atlas_dir);
  steps.world_props(map, data_dir, deadlock_dir, s2v, atlas_dir);
  progress(MapBakeStep::Load);
  auto atlas = load_map_atlas(atlas_dir);
  if (!atlas) return failed(AssetFailureCause::DamagedFile, std::move(atlas.error()));
  remove_others();
  return std::move(*atlas);
}

bool tiles_intact(const fs::path& atlas_dir) {
  auto bytes = read_file_bytes(atlas_dir / kManifestFile, kMaxAtlasFileBytes);
  if (!bytes) return false;
  // The checksum is tested before parsing, so a damaged manifest never supplies the cell list.
  auto body = checked_cache_body(*bytes);
  if (!body) return false;
  auto manifest = parse_map_manifest(*body);
  return manifest && cells_intact(atlas_dir, manifest->cells);
}

bool atlas_current(std::string_view map, const fs::path& data_dir, const OptionalPath& deadlock_dir,
                   const fs::path& atlas_dir) {
  if (!is_valid_map_name(map)) return false;
  const fs::path now =
      atlas_dir_of_build(data_dir, map, game_map_build(deadlock_dir, map), map_atlas_folders(data_dir, map));
  return now == atlas_dir && atlas_complete(now);
}

void remove_unused_atlases(const fs::path& data_dir) {
  // The maps by their atlas keys: "{key}_v{generation}" with "_{build}" after it or not.
  std::vector<std::string> keys;
  std::error_code ec;
  // A missing root or a listing error ends the loop without throwing; keys found by then are still
  // handled.
  for (fs::directory_iterator it(map_atlas_root(data_dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Searched from the right, as the key itself may hold "_v": "a_v2_b_v9_77" gives "a_v2_b". In
    // "a_v9_x_vy" the last "_v" has no digits after it, so the search moves left and gives "a". A
    // match at 0 would leave an empty key and ends the search.
    for (size_t at = name.rfind("_v"); at != std::string::npos && at > 0; at = name.rfind("_v", at - 1)) {
      size_t digits = at + 2;
      while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
      if (digits == at + 2 || (digits < name.size() && name[digits] != '_')) continue;
      const std::string key = name.substr(0, at);
      if (is_valid_map_name(key) && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
      break;
    }
  }
  for (const std::string& map : keys) {
    // No install known to have the map now (none noted yet): nothing is known to be unused.
    const std::vector<std::string> in_use =
        builds_in_use(data_dir, [&map](const fs::path& install) { return game_map_build(install, map); });
    if (in_use.empty()) continue;
    // Shared, so bakes of this map may go on meanwhile; the folders they are making are spared by
    // their own mutexes.
    std::shared_lock map_held(atlas_locks().map(map));
    const MapAtlasFolders folders = map_atlas_folders(data_dir, map);
    // Until a build in use has its atlas the others stay: the newest is drawn meanwhile.
    const bool successor = std::any_of(folders.current_generation.begin(), folders.current_generation.end(),
                                       [&](const fs::path& dir) {
                                         const auto of = folder_build(dir, map);
                                         return of && std::find(in_use.begin(), in_use.end(), *of) != in_use.end() &&
                                                atlas_complete(dir);
                                       });
    // With nothing kept, the in-use test protects the folders of current builds, and the one named
    // without a build stays as well.
    if (successor) remove_other_atlases(data_dir, map, folders, std::nullopt);
  }
}

void with_map_bake_lock(std::string_view map, const std::function<void()>& fn) {
  // Waits for every shared holder of the map and stays held until `fn` returns or throws. `fn`
  // must not bake this map itself, as it would wait for its own lock.
  std::unique_lock held(atlas_locks().map(map_atlas_key(map)));
  fn();
}

std::optional<platform::RgbaImage> export_rope_texture(const fs::path& data_dir, const OptionalPath& deadlock_dir,
                                                       const OptionalPath& s2v, const fs::path& atlas_dir) {
  if (auto cached = load_rope_texture(atlas_dir)) return cached;
  auto image = load_vpk_texture_image(data_dir, deadlock_dir, s2v, kRopeTextureResource);
  if (!image) return std::nullopt;
  std::error_code ec;
  fs::create_directories(atlas_dir, ec);
  // An empty encoding is not written, and the caller gets the image whether or not the file was
  // made.
  if (const std::vector<uint8_t> png = encode_png_rgba(image->width, image->height, image->rgba); !png.empty())
    (void)write_rope_texture(atlas_dir, png);
  return image;
}

}  // namespace vv
