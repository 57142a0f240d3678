#pragma once
// The zipline layer: one cable tube along every zipline path of the map's entity lump, bent
// through the path's nodes as cubic Bezier spans and tinted per span by the first node's team.
// Paths are "citadel_zipline_path" entities (id "hammeruniqueid"), their nodes
// "citadel_zipline_path_node" entities (path "path_uniqueid", order "path_index").
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/replays/map_tiles/map_records.h"

namespace vv {

// One entity block as the zipline bake reads it; absent values stay empty.
struct ZiplineEntity {
  std::string classname;
  std::string hammeruniqueid;
  std::string path_uniqueid;
  std::optional<Vec3f> color_tint;
  std::optional<uint32_t> path_index;
  std::optional<Vec3f> origin;
  std::optional<Vec3f> in_tangent_local;
  std::optional<Vec3f> out_tangent_local;
  std::optional<uint8_t> teamnumber;
  std::optional<bool> start_active;
  std::optional<bool> enabled;
};

struct ZiplineNode {
  uint32_t path_index = 0;
  Vec3f origin{};       // game units
  Vec3f in_tangent{};   // game units, not rotated
  Vec3f out_tangent{};
  uint8_t team = 4;
};

struct ZiplinePath {
  Vec3f colour{};  // 0..1 per channel
  std::vector<ZiplineNode> nodes;
};

// What the lump pass gathers: paths by id, ids in order of first appearance, nodes by path id.
struct ZiplineCollection {
  std::unordered_map<std::string, ZiplinePath> paths;
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<ZiplineNode>> nodes;
};

// Adds a finished entity block: an enabled node with path id, index and origin, or an active
// path with an id (colour = color_tint, or 200 200 220; divided by 255 when above 1).
void collect_zipline_paths(const ZiplineEntity& entity, ZiplineCollection& collection);

// The paths of a lump in order, each with at least two nodes sorted by path_index (stable).
std::vector<ZiplinePath> parse_zipline_paths(std::string_view lump);

// The cable mesh (none when there is no geometry): 0.16 m tubes of 8 sides, 11 samples a span,
// base colour (1.12, 1.12, 1.15, 1), metallic 0.35, roughness 0.32, `texture` as given.
std::vector<MapMesh> build_zipline_meshes(const std::vector<ZiplinePath>& paths, std::optional<uint32_t> texture);

// Reads the lump (read_map_entity_lump), builds the cable mesh and writes atlas_dir/ziplines.vtt
// with it or with none (a failed write is not reported). Nothing, and no file, without lump text.
std::optional<std::vector<MapMesh>> bake_ziplines(std::string_view map, const std::filesystem::path& data_dir,
                                                  const std::optional<std::filesystem::path>& game_dir,
                                                  const std::optional<std::filesystem::path>& s2v_cli,
                                                  const std::filesystem::path& atlas_dir,
                                                  std::optional<uint32_t> texture);

}  // namespace vv
