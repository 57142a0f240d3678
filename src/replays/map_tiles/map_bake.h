#pragma once
// The map bake driver: makes sure the atlas folder of a map and the game build (atlas_folder.h,
// game_build.h) is complete and answers it loaded. Blocking; run it on the blocking pool.
//
// A folder with "manifest.vttm" and "overview.vtt" that loads is complete: it is loaded at once,
// and only its optional layers that are missing or stale are made again (world props first,
// then ziplines, ropes and the rope texture). Without a known build the newest complete folder
// of the map is that folder. Anything else gets the full bake: the world export (world_export.h,
// once per map and build), the world tile bake, then ziplines (with the texture index the tile
// bake answers), ropes, the rope texture and world props, whose failures only leave their layer
// empty, and the load of the finished folder. While it runs, the newest complete folder of
// another build, when one loads, is handed to `stale` so that it can be drawn meanwhile. Once
// the build's folder is complete the map's other folders go (older generations, the folder made
// without a build, builds no install has any more) but those of a build a noted install has now
// (note_game_install, game_build.h), so that each install keeps its own, and one a bake makes.
// The bake notes its game folder first.
//
// One bake per atlas folder runs at a time in the process (a second request of that folder and
// build waits, then makes its own cache test and normally only loads); bakes of one map for two
// builds run side by side.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/asset_failure.h"
#include "src/replays/map_tiles/map_records.h"

namespace vv {

using OptionalPath = std::optional<std::filesystem::path>;

// The in-archive rope texture.
inline constexpr std::string_view kRopeTextureResource =
    "materials/particle/cables/rope_cables_color_tga_1dbddb22.vtex_c";

// The steps of a bake; the defaults are the real ones, tests replace some.
struct MapBakeSteps {
  // `tool_starts` is called just before the tool runs (WorldExportOptions::tool_starts).
  std::function<ResultOf<std::filesystem::path, AssetFailure>(
      std::string_view map, const OptionalPath& deadlock_dir, const OptionalPath& s2v_cli,
      const std::filesystem::path& data_dir, const std::function<void()>& tool_starts)>
      export_world;
  std::function<ResultOf<std::optional<uint32_t>, AssetFailure>(const std::filesystem::path& world_gltf,
                                                                const std::filesystem::path& data_dir,
                                                                const std::filesystem::path& atlas_dir)>
      world_tiles;
  std::function<std::optional<std::vector<MapMesh>>(std::string_view map, const std::filesystem::path& data_dir,
                                                    const OptionalPath& deadlock_dir, const OptionalPath& s2v_cli,
                                                    const std::filesystem::path& atlas_dir,
                                                    std::optional<uint32_t> texture)>
      ziplines;
  std::function<std::optional<std::vector<MapMesh>>(std::string_view map, const std::filesystem::path& data_dir,
                                                    const OptionalPath& deadlock_dir, const OptionalPath& s2v_cli,
                                                    const std::filesystem::path& atlas_dir)>
      ropes;
  std::function<std::optional<platform::RgbaImage>(const std::filesystem::path& data_dir,
                                                   const OptionalPath& deadlock_dir, const OptionalPath& s2v_cli,
                                                   const std::filesystem::path& atlas_dir)>
      rope_texture;
  std::function<void(std::string_view map, const std::filesystem::path& data_dir, const OptionalPath& deadlock_dir,
                     const OptionalPath& s2v_cli, const std::filesystem::path& atlas_dir)>
      world_props;
};

// export_world_gltf, bake_world_tiles, bake_ziplines, bake_ropes, export_rope_texture and
// bake_world_props.
MapBakeSteps default_map_bake_steps();

// The steps a full bake reports, 1-based, of kMapBakeSteps; the world export only when the tool
// runs (a finished export is used as it is, a missing tool fails the bake before it).
inline constexpr uint8_t kMapBakeSteps = 5;
enum class MapBakeStep : uint8_t { CacheCheck = 1, WorldExport = 2, Tiles = 3, Layers = 4, Load = 5 };
// "Checking the map cache", "Exporting the map with Source2Viewer-CLI", "Cutting the map into
// tiles", "Ziplines, ropes and props", "Loading the map".
std::string_view map_bake_step_text(MapBakeStep step);

// Where a bake tells what it does; either may be empty.
struct MapBakeSinks {
  std::function<void(MapBakeStep)> progress;  // called as each step starts
  std::function<void(MapAtlas)> stale;        // an atlas of another build, once, before the bake
};

using MapBakeResult = ResultOf<MapAtlas, AssetFailure>;

// The loaded atlas, or the first failure: invalid_map_name_text (Other, before any path is
// built), the world export's texts (tool_job_failure's causes), the tile bake's failure (a full
// disk among them) or load_map_atlas's text (DamagedFile). A full disk under the world export
// asks the room for the atlas after it as well: the largest atlas folder beside this one.
// With `check_tiles`, a complete folder counts only when every tile its manifest lists passes
// its checksum (a tile that did not load); else it is baked again in full.
MapBakeResult bake_map_atlas(std::string_view map, const std::filesystem::path& data_dir,
                             const OptionalPath& deadlock_dir, const OptionalPath& s2v_cli,
                             const MapBakeSteps& steps = default_map_bake_steps(), const MapBakeSinks& sinks = {},
                             bool check_tiles = false);

// `atlas_dir` is the folder a bake of `map` for the game folder's build now would load, and it
// is complete: nothing would be made or changed (a game update since gives another folder).
// Blocking, but reads no atlas file.
bool atlas_current(std::string_view map, const std::filesystem::path& data_dir, const OptionalPath& deadlock_dir,
                   const std::filesystem::path& atlas_dir);

// Every tile the folder's manifest lists is there and passes its checksum.
bool tiles_intact(const std::filesystem::path& atlas_dir);

// Once a map's atlas of a build a noted install has now is complete, its folders of older
// generations and of builds that no noted install has now go (an install removed or updated;
// each install keeps its own), but those a bake is making; the folder made without a build stays
// (it is drawn while the build cannot be told), and nothing of a map no noted install has a
// build of. Blocking.
void remove_unused_atlases(const std::filesystem::path& data_dir);

// Runs `fn` while no bake of `map` runs in the process, of any build (a bake under way ends
// first, the next waits): for removing its caches.
void with_map_bake_lock(std::string_view map, const std::function<void()>& fn);

// The atlas folder's "rope_tex.png" when it decodes; else the game's rope texture
// (load_vpk_texture_image), written as "rope_tex.png" (a failed write is ignored); else none.
std::optional<platform::RgbaImage> export_rope_texture(const std::filesystem::path& data_dir,
                                                       const OptionalPath& deadlock_dir, const OptionalPath& s2v_cli,
                                                       const std::filesystem::path& atlas_dir);

}  // namespace vv
