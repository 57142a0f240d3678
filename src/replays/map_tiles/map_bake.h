#pragma once
// The map bake driver: makes sure a map's atlas folder (atlas_folder.h) is complete and answers
// it loaded. Blocking; run it on the blocking pool.
//
// A folder with "manifest.vttm" and "overview.vtt" that loads is complete: it is loaded at once,
// and only its optional layers that are missing or stale are made again (world props first,
// then ziplines, ropes and the rope texture). Anything else gets the full bake: the world export
// (world_export.h, once per map), the world tile bake, then ziplines (with the texture index the
// tile bake answers), ropes, the rope texture and world props, whose failures only leave their
// layer empty, and the load of the finished folder.
//
// One bake per atlas folder runs at a time in the process; a second request waits, then makes
// its own cache test (and normally only loads).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/replays/map_tiles/map_records.h"

namespace vv {

using OptionalPath = std::optional<std::filesystem::path>;

// The in-archive rope texture.
inline constexpr std::string_view kRopeTextureResource =
    "materials/particle/cables/rope_cables_color_tga_1dbddb22.vtex_c";

// The steps of a bake; the defaults are the real ones, tests replace some.
struct MapBakeSteps {
  std::function<Result<std::filesystem::path>(std::string_view map, const OptionalPath& deadlock_dir,
                                              const OptionalPath& s2v_cli, const std::filesystem::path& data_dir)>
      export_world;
  std::function<Result<std::optional<uint32_t>>(const std::filesystem::path& world_gltf,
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

// The loaded atlas, or the first error: invalid_map_name_text (before any path is built), the
// world export's texts, the tile bake's text, or load_map_atlas's.
Result<MapAtlas> bake_map_atlas(std::string_view map, const std::filesystem::path& data_dir,
                                const OptionalPath& deadlock_dir, const OptionalPath& s2v_cli,
                                const MapBakeSteps& steps = default_map_bake_steps());

// The atlas folder's "rope_tex.png" when it decodes; else the game's rope texture
// (load_vpk_texture_image), written as "rope_tex.png" (a failed write is ignored); else none.
std::optional<platform::RgbaImage> export_rope_texture(const std::filesystem::path& data_dir,
                                                       const OptionalPath& deadlock_dir, const OptionalPath& s2v_cli,
                                                       const std::filesystem::path& atlas_dir);

}  // namespace vv
