#pragma once
// A small atlas folder written with the atlas writers, for the tool's "fixture" subcommand and
// for tests: manifest cells (0, 0) and (11, 11), no sky, textures [a 2 × 2 PNG, 3 garbage
// bytes], an overview of one mesh, tile_0_0.vtt with one mesh, an empty tile_11_11.vtt and two
// world props. No ropes, ziplines or rope texture.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "src/core/result.h"
#include "src/replays/map_tiles/map_records.h"

namespace vv::testkit {

// A fan of `vertex_count` vertices around the origin (at least 3) with a triangle per edge.
MapMesh fan_mesh(uint32_t vertex_count, std::optional<uint32_t> texture);

// The fixture's pieces, as written.
std::vector<uint8_t> fixture_png();  // 2 × 2 RGBA: red, green, blue, white
std::vector<MapMesh> fixture_overview();
std::vector<MapMesh> fixture_tile_0_0();
std::vector<WorldProp> fixture_world_props();

Status write_fixture_atlas(const std::filesystem::path& dir);

}  // namespace vv::testkit
