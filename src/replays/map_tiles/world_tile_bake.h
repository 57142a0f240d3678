#pragma once
// The world tile bake: an exported world glTF becomes the map's tile layers, overview layer,
// texture table, sky picture and manifest in the atlas folder.
//
//   auto zipline_texture = bake_world_tiles(export_dir / "world.gltf", data_dir, atlas_dir);
//
// The glTF's nodes are walked in node order (name filters, skinned roots, joint palettes), every
// kept triangle primitive is cut into the 12 x 12 tile grid and the overview, the used materials'
// textures are encoded in parallel and the sky is taken from the data folder's previews or the
// export's skybox textures. The same input gives the same files, byte for byte.
//
// "manifest.vttm" is removed before the first tile is written and written last, so a bake that
// stops early always leaves a folder the bake driver takes as incomplete. Tile files of an older
// bake that the new manifest does not list stay in place and are never read.
//
// Answers the texture table index of the zipline cable texture (none when it could not be
// encoded), or the first failure: DamagedFile with "Failed opening {path}: {reason}", "Invalid
// world.gltf path", "Failed opening glTF buffer {}: {}", an accessor read's text (a refusal of
// the glTF budget, kWorldGltfBudget unless the caller gives another, is one), "Failed encoding
// textures: {}", "Failed creating atlas dir {}: {}", or a tile or manifest writer's failure. When
// the disk has no room for a file, the files after it are still encoded but not written, so
// that the failure names the data folder the atlas lies in (shown_folder) and every byte the
// bake had left to write; when the atlas folder cannot be made, the room is what the largest
// atlas beside it takes, else what the world's folder holds.
// Runs on the caller's thread (a blocking job) apart from the texture encoding's own workers;
// reports no progress.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/gltf/gltf_budget.h"
#include "src/records/asset_failure.h"

namespace vv::map_tiles {

// What one bake did, for callers that measure it (the benchmark).
struct WorldTileBakeStats {
  uint64_t primitives = 0;         // primitives handed to the partition
  uint64_t triangles = 0;          // their complete index triples
  uint64_t routed_triangles = 0;   // triangles that reached a tile
  double walk_seconds = 0;         // glTF read, scene walk and partition
  double texture_seconds = 0;      // colour correction and texture table
  double write_seconds = 0;        // mesh grouping, sky and every file written
};

using TileBakeResult = ResultOf<std::optional<uint32_t>, AssetFailure>;

TileBakeResult bake_world_tiles(const std::filesystem::path& world_gltf, const std::filesystem::path& data_dir,
                                const std::filesystem::path& atlas_dir);
// The same, filling `stats` as it goes.
TileBakeResult bake_world_tiles(const std::filesystem::path& world_gltf, const std::filesystem::path& data_dir,
                                const std::filesystem::path& atlas_dir, WorldTileBakeStats& stats,
                                const gltf::GltfBudget& budget = gltf::kWorldGltfBudget);

// The scene walk's name rules, on names lower-cased for ASCII letters (substring tests).
// Node, mesh and material names: the hidden world materials and volumetric, fog, godray, sky,
// sprite, particle and a few named surfaces.
bool is_skipped_map_material(std::string_view name);
// Names of skinned nodes and their meshes: shrines, rejuvenators, pigeons, bounce pads and other
// animated set dressing.
bool is_skipped_map_node(std::string_view name);
// A BLEND material dropped as a transparent decal: a decal word in its name and no keep word.
bool is_dropped_blend_decal(std::string_view name);

}  // namespace vv::map_tiles
