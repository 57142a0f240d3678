/*
 * Makes and looks after the cached stage folders that hold two chunk files and the lights of a map
 * cut around a preset's centre. A stage's key comes from its preset, centre, yaw and radius, and
 * the folder name adds the game build when that is known, so stages of several builds can lie side
 * by side. The export job prepares the sky, locks its folder, returns a whole and current stage at
 * once, and otherwise exports the world, crops it, writes the lights, stamps the folder and clears
 * out unused builds. A whole stage of another build stands in while the new one is made or when
 * making it fails. Work on a folder is guarded by a process-wide lock keyed by its path.
 */
#include "src/studio/stage_export.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/keyed_mutex.h"
#include "src/core/text.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/map_entities.h"
#include "src/replays/map_tiles/vanilla_sandbox.h"
#include "src/replays/map_tiles/world_export.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/studio/stage/practical_lights.h"
#include "src/studio/stage/stage_crop.h"
#include "src/studio/stage_sky.h"
#include "src/studio/tool_locations.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// One set of locks for the whole process, made on first use. The key is the folder's path string,
// so every user must build the path through stage_chunk_dir or stage_folders to meet the same
// lock.
KeyedMutex& stage_locks() {
  static KeyedMutex locks;
  return locks;
}

// `center` must be the centre the crop returned, not the requested one: with auto_floor its y may
// have moved, and the lights would sit at another height than the geometry.
Result<std::vector<studio::ExtractedMapLight>> stage_lights(const StageExportRequest& r, const Vec3f& center) {
  auto entities_path = extract_map_entities(r.map, r.data_dir, r.game_dir, r.s2v_cli);
  if (!entities_path) return fail(std::move(entities_path.error()));
  // A map without an entities file is no error; the stage simply gets an empty light list.
  if (!*entities_path) return std::vector<studio::ExtractedMapLight>{};
  auto entities = studio::read_light_entities(**entities_path);
  if (!entities) return fail(std::move(entities.error()));
  return studio::extract_practical_lights(*entities, center, r.yaw_deg, r.radius);
}

}  // namespace

StageExportRequest stage_export_request(const StagePreset& preset, fs::path data_dir, fs::path game_dir,
                                        fs::path s2v_cli, fs::path blender) {
  StageExportRequest r;
  r.preset_id = preset.id;
  r.map = preset.map;
  r.data_dir = std::move(data_dir);
  r.game_dir = std::move(game_dir);
  r.s2v_cli = std::move(s2v_cli);
  r.blender = std::move(blender);
  r.skybox = preset.skybox;
  r.center = preset.center;
  r.yaw_deg = preset.yaw_deg;
  r.radius = preset.radius;
  r.auto_floor = preset.auto_floor;
  return r;
}

// Preset "p" at (1, 2.5, -3), yaw 90, radius 28 gives "p_1.0_2.5_-3.0_y90_r28". Values that round
// alike share a key. The centre is the requested one, since the floor height is known only after
// the crop.
std::string stage_key(std::string_view preset_id, const std::array<float, 3>& center, float yaw_deg, float radius) {
  return fmt::format("{}_{:.1f}_{:.1f}_{:.1f}_y{:.0f}_r{:.0f}", preset_id, center[0], center[1], center[2], yaw_deg,
                     radius);
}

// Only composes the path; nothing is created. The plain and the per-build folders are siblings,
// which lets stage_folders find both kinds in one scan, and its name test depends on this format.
fs::path stage_chunk_dir(const fs::path& data_dir, std::string_view key, const std::optional<std::string>& build) {
  const fs::path root = data_dir / "studio" / "maps" / "chunks_v5";
  return build ? root / fmt::format("{}_{}", key, *build) : root / fs::path(key);
}

namespace {

// Says that the stage is complete, not that it is current; the build is checked separately in
// stage_chunk_stale.
bool stage_whole(const fs::path& dir) {
  return studio::is_stage_chunk_cached(dir / "chunk_high.glb", dir / "chunk_low.glb", dir / "lights.json") &&
         cache_folder_intact(dir);
}

// The stage's folders of every build: "{key}", made without a known build (or before each build
// had its own), and "{key}_{build}"; the whole ones first, each kind newest first.
std::vector<fs::path> stage_folders(const fs::path& data_dir, std::string_view key) {
  const fs::path plain = stage_chunk_dir(data_dir, key);
  const std::string prefix = std::string(key) + "_";
  std::vector<std::pair<std::pair<bool, fs::file_time_type>, fs::path>> found;
  std::error_code ec;
  // A missing parent folder sets `ec` and gives an empty list; an error midway ends the scan with
  // what was found so far.
  for (fs::directory_iterator it(plain.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->path() != plain) {
      // "{key}_{version}-{16 hex}": another preset's key never ends so.
      if (!name.starts_with(prefix) || name.size() < prefix.size() + 18 || name[name.size() - 17] != '-') continue;
      // The build part holds no underscore, so a further one marks a longer key that merely begins
      // with this one.
      if (name.find('_', prefix.size()) != std::string::npos) continue;
    }
    std::error_code st;
    // Links are passed over, so they are neither drawn from nor removed through this list.
    if (!it->is_directory(st) || it->is_symlink(st)) continue;
    // The age is that of the stamp, not of the folder. Without a readable stamp time the folder
    // sorts as the oldest of its kind.
    const auto mtime = fs::last_write_time(build_stamp_inside(it->path()), st);
    found.push_back({{stage_whole(it->path()), st ? fs::file_time_type::min() : mtime}, it->path()});
  }
  // Pairs compare the whole flag first and the time second, so descending order puts an old whole
  // stage before a newer partial one.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<fs::path> out;
  for (auto& [order, dir] : found) out.push_back(std::move(dir));
  return out;
}

}  // namespace

// Not a mere lookup: with a known build it may rename the plain folder to the build's name. It
// takes the plain folder's lock for that, which is why the job calls it before taking its own.
fs::path stage_chunk_folder(const StageExportRequest& r) {
  const std::string key = stage_key(r.preset_id, r.center, r.yaw_deg, r.radius);
  const GameBuild build = stage_game_build(r);
  if (!build) {
    // With the build unknown the newest whole stage of any build will do; if the first in the list
    // is not whole, none is, and the plain folder is the place to make one.
    const std::vector<fs::path> folders = stage_folders(r.data_dir, key);
    return !folders.empty() && stage_whole(folders.front()) ? folders.front() : stage_chunk_dir(r.data_dir, key);
  }
  const fs::path dir = stage_chunk_dir(r.data_dir, key, build);
  const fs::path plain = stage_chunk_dir(r.data_dir, key);
  // The plain folder is adopted only when its stamp names this very build and the build has no
  // folder yet, which spares a new export.
  if (!path_present(dir) && read_build_stamp(build_stamp_inside(plain)) == build) {
    auto held = stage_locks().lock(plain.string());
    std::error_code ec;
    // A failed rename is let pass: the path returned then has no stage, and the job makes it
    // there.
    fs::rename(plain, dir, ec);
  }
  return dir;
}

namespace {

// A whole stage of another build, drawn while this one is made: the newest.
std::optional<fs::path> other_build_stage(const StageExportRequest& r, std::string_view key, const fs::path& own) {
  // The list is ordered whole first and newest first, so the first match is the newest usable one.
  for (const fs::path& dir : stage_folders(r.data_dir, key))
    if (dir != own && stage_whole(dir)) return dir;
  return std::nullopt;
}

// Once a stage of a build is made, its other builds' folders go but those of a build a noted
// install has now (each install keeps its own); a job making one ends first.
void remove_unused_stages(const StageExportRequest& r, std::string_view key, const fs::path& kept) {
  const std::vector<std::string> in_use =
      builds_in_use(r.data_dir, [&r](const fs::path& install) { return game_map_build(install, r.map); });
  for (const fs::path& dir : stage_folders(r.data_dir, key)) {
    if (dir == kept) continue;
    // A folder whose stamp cannot be read belongs to no known build and is removed with the unused
    // ones.
    if (const auto build = read_build_stamp(build_stamp_inside(dir));
        build && std::find(in_use.begin(), in_use.end(), *build) != in_use.end())
      continue;
    // Waits for a job still writing there. The caller must have let go of its own folder's lock,
    // or two jobs of different builds could each wait for the other.
    auto other = stage_locks().lock(dir.string());
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

}  // namespace

StageExportOutcome run_stage_export_job(const StageExportRequest& r) {
  const std::string key = stage_key(r.preset_id, r.center, r.yaw_deg, r.radius);
  // Comes first because a preset without a map still returns its sky.
  const StageSkyPaths sky = prepare_stage_sky(r.skybox.value_or(""), r.data_dir, r.game_dir, r.s2v_cli, r.blender);
  StageExportResult out{r.preset_id, std::nullopt, std::nullopt, sky.exr, sky.preview_png};
  if (r.map.empty()) return out;
  // Noted before any clean-up, so that this install's build counts as in use when other folders
  // are judged.
  if (stage_game_build(r)) note_game_install(r.data_dir, r.game_dir);

  const fs::path chunk_dir = stage_chunk_folder(r);
  const fs::path high = chunk_dir / "chunk_high.glb", low = chunk_dir / "chunk_low.glb";
  const fs::path lights_path = chunk_dir / "lights.json";
  out.chunk_high = high;
  out.chunk_low = low;

  auto held = stage_locks().lock(chunk_dir.string());
  // Checked under the lock: a second job for the same stage waits above, then finds the first
  // one's result here and returns it. A whole stage that cannot be remade counts as not stale and
  // is returned too.
  if (stage_whole(chunk_dir) && !stage_chunk_stale(r)) return out;
  // A whole stage of another game build is drawn while this one is made (when it can be), and
  // stays in use when that fails.
  const std::optional<fs::path> stale = other_build_stage(r, key, chunk_dir);
  // Call only when `stale` holds a folder; it is dereferenced without a test.
  auto answer_stale = [&] {
    out.chunk_high = *stale / "chunk_high.glb";
    out.chunk_low = *stale / "chunk_low.glb";
    return out;
  };
  // Without the game or the tool no new stage can be made, so the old one is the answer, with no
  // attempt and no notice.
  if (stale && (r.game_dir.empty() || r.s2v_cli.empty())) return answer_stale();
  if (stale && r.stale) r.stale(*stale / "chunk_high.glb");
  // With an old stage at hand a failure turns into a successful result that points to it. The
  // error itself is then lost, so a full disk has to go through `told` before this is called.
  auto failed = [&](AssetFailure failure) -> StageExportOutcome {
    if (!stale) return std::unexpected(std::move(failure));
    return answer_stale();
  };
  auto failed_as = [&](AssetFailureCause cause, std::string text) { return failed(AssetFailure{cause, std::move(text)}); };

  // A full disk is named by the data folder the player knows, not the stage's own folders in it.
  const auto told = [&](AssetFailure failure) {
    // Other causes are not passed on here. The folder is replaced only when it begins with the
    // data folder's path; a shortfall elsewhere keeps its own name.
    if (failure.cause != AssetFailureCause::DiskFull || !r.no_room) return;
    const std::string data = utf8_lossy(r.data_dir.native());
    if (failure.disk && !data.empty() && failure.disk->folder.starts_with(data)) failure.disk->folder = data;
    r.no_room(failure);
  };
  std::optional<DiskShortfall> sandbox_full;
  auto maps_dir = ensure_vanilla_game_dir(r.data_dir, r.game_dir, &sandbox_full);
  if (!maps_dir) {
    // The world export after it needs its room as well, on the same disk.
    if (!sandbox_full) return failed(std::move(maps_dir.error()));
    AssetFailure full = cache_write_failure(
        true, sandbox_full->folder,
        sandbox_full->needed_bytes + export_room_needed(world_export_dir(r.data_dir, r.map, stage_game_build(r))),
        std::move(maps_dir.error().detail));
    told(full);
    return failed(std::move(full));
  }
  // Looked for before the export, so a missing map gets its own cause with the map's name instead
  // of a failure of the export.
  const fs::path vpk = *maps_dir / fmt::format("{}.vpk", r.map);
  if (!path_present(vpk))
    return failed(AssetFailure{
        AssetFailureCause::MapMissing,
        fmt::format("Deadlock map VPK not found: {}",
                    (r.game_dir / "game" / "citadel" / "maps" / fmt::format("{}.vpk", r.map)).string()),
        std::nullopt, r.map});


  auto world = export_world_gltf(r.map, r.game_dir, r.s2v_cli, r.data_dir);
  if (!world) {
    told(world.error());
    return failed(std::move(world.error()));
  }

  std::optional<DiskShortfall> full_disk;
  // Writes both chunk files and returns the centre that the lights need. `full_disk` is filled
  // only when room ran out, and that alone decides between the two kinds of failure below.
  auto center = studio::crop_stage_chunk(*world, r.center, r.yaw_deg, r.radius, r.auto_floor, high, low,
                                         gltf::kWorldGltfBudget, &full_disk);
  if (!center) {
    if (!full_disk) return failed_as(AssetFailureCause::Other, std::move(center.error()));
    AssetFailure full = cache_write_failure(true, std::move(full_disk->folder), full_disk->needed_bytes, center.error());
    told(full);
    return failed(std::move(full));
  }

  auto lights = stage_lights(r, *center);
  // The map's entities come from the tool.
  if (!lights) return failed_as(AssetFailureCause::ToolFailed, std::move(lights.error()));
  const std::string lights_json = studio::write_lights_json(*lights);
  // The lights are written after the chunks, so a first job that stops earlier leaves no
  // lights.json and stage_whole rejects the folder.
  if (auto written = write_file_atomic(lights_path, lights_json, AtomicWriteOptions{}); !written) {
    std::string text = format_write_error(lights_path, std::move(written.error().message));
    AssetFailure failure =
        cache_write_failure(written.error().disk_full(), utf8_lossy(chunk_dir.native()), lights_json.size(), text);
    told(failure);
    return failed(std::move(failure));
  }
  // Stamped only once all three files are in place, since later calls read the stamp to learn the
  // folder's build. The result is ignored: the job still returns the files it has made.
  const std::string_view files[] = {"chunk_high.glb", "chunk_low.glb", "lights.json"};
  (void)stamp_cache_folder(chunk_dir, stage_game_build(r), files);
  // Released before the clean-up, which waits for the locks of other folders.
  held.unlock();
  if (stage_game_build(r)) remove_unused_stages(r, key, chunk_dir);
  return out;
}

// Clears old builds of the known presets without waiting for running jobs. The key uses the
// preset's own centre, yaw and radius, so a stage cut with other values has another key and is
// left alone.
void remove_unused_stage_folders(const fs::path& data_dir) {
  for (const StagePreset& preset : stage_presets()) {
    if (preset.map.empty()) continue;
    const std::vector<std::string> in_use =
        builds_in_use(data_dir, [&preset](const fs::path& install) { return game_map_build(install, preset.map); });
    if (in_use.empty()) continue;  // no install known to have the map now: nothing is known to be unused
    auto used = [&](const std::optional<std::string>& build) {
      return build && std::find(in_use.begin(), in_use.end(), *build) != in_use.end();
    };
    const std::string key = stage_key(preset.id, preset.center, preset.yaw_deg, preset.radius);
    const fs::path plain = stage_chunk_dir(data_dir, key);
    // Made before each build had its folder: it moves into its build's when that is in use.
    if (const auto build = read_build_stamp(build_stamp_inside(plain));
        used(build) && !path_present(stage_chunk_dir(data_dir, key, build)))
      if (auto held = stage_locks().try_lock(plain.string()); held.owns_lock()) {
        std::error_code ec;
        fs::rename(plain, stage_chunk_dir(data_dir, key, build), ec);
      }
    // Until a build in use has its stage the others stay: the newest is drawn meanwhile.
    if (std::none_of(in_use.begin(), in_use.end(),
                     [&](const std::string& b) { return stage_whole(stage_chunk_dir(data_dir, key, b)); }))
      continue;
    for (const fs::path& dir : stage_folders(data_dir, key)) {
      // Taken before the stamp is read, so a job cannot change the folder between the decision and
      // the removal.
      auto held = stage_locks().try_lock(dir.string());
      if (!held.owns_lock()) continue;  // a job makes it now
      const std::optional<std::string> build = read_build_stamp(build_stamp_inside(dir));
      // The one without a build in its name is drawn while the build cannot be told.
      if (dir == plain ? !build : used(build)) continue;
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }
}

// No build means the callers fall back to the plain folder and skip the clean-up of other builds.
GameBuild stage_game_build(const StageExportRequest& r) {
  if (r.game_dir.empty() || r.map.empty()) return std::nullopt;
  return game_map_build(r.game_dir, r.map);
}

// True also when the build's stage was never made. Without a map, game folder, tool or known build
// the answer is false, because there is nothing newer that could be made or compared with.
bool stage_chunk_stale(const StageExportRequest& r) {
  if (r.map.empty() || r.game_dir.empty() || r.s2v_cli.empty()) return false;
  const GameBuild build = stage_game_build(r);
  if (!build) return false;
  const fs::path dir = stage_chunk_dir(r.data_dir, stage_key(r.preset_id, r.center, r.yaw_deg, r.radius), build);
  return !stage_whole(dir) || !build_stamp_current(build_stamp_inside(dir), build);
}

// Nothing is returned when the stage is current, and also when it is stale but no other build has
// a whole one to show meanwhile.
std::optional<fs::path> stale_stage_chunk(const StageExportRequest& r) {
  if (!stage_chunk_stale(r)) return std::nullopt;
  const std::string key = stage_key(r.preset_id, r.center, r.yaw_deg, r.radius);
  const auto other = other_build_stage(r, key, stage_chunk_dir(r.data_dir, key, stage_game_build(r)));
  if (!other) return std::nullopt;
  return *other / "chunk_high.glb";
}

// Counts regular files directly in the folder, without going into subfolders. A folder that cannot
// be opened gives zeros; an error midway gives the totals reached so far.
DirFileStats dir_file_stats(const fs::path& dir) {
  DirFileStats stats;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // lstat looks at the entry itself, so a link is skipped instead of being counted with its
    // target's size.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ++stats.files;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The sum stops at the maximum instead of wrapping: with 10 left below the limit, a file of 20
    // bytes sets the total to the limit.
    stats.bytes = size > std::numeric_limits<uint64_t>::max() - stats.bytes ? std::numeric_limits<uint64_t>::max()
                                                                             : stats.bytes + size;
  }
  return stats;
}

}  // namespace vv
