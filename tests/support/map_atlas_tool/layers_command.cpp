// layers --data-dir D --map M --atlas A [--zipline-texture N|none] [--game-dir G --s2v S]:
// bakes the zipline layer and the world props of the map's entity lump into the atlas folder
// and prints "ziplines={meshes} vertices={n} indices={n} world_props={n}".
#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "src/core/text.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/world_props_bake.h"
#include "src/replays/map_tiles/zipline_layer.h"
#include "tests/support/map_atlas_tool/subcommands.h"

namespace vv::map_atlas_tool {

int run_layers(const ToolArgs& args) {
  auto data_dir = args.required("data-dir");
  auto map = data_dir ? args.required("map") : data_dir;
  auto atlas = map ? args.required("atlas") : map;
  if (!atlas) return fail_with(atlas.error());
  if (!is_valid_map_name(*map)) return fail_with(invalid_map_name_text(*map));
  std::optional<uint32_t> texture;
  if (auto t = args.option("zipline-texture"); t && *t != "none") {
    texture = parse_u32_decimal(*t);
    if (!texture) return fail_with(fmt::format("Invalid --zipline-texture: {}", *t));
  }
  std::optional<std::filesystem::path> game_dir, s2v;
  if (auto g = args.option("game-dir")) game_dir = *g;
  if (auto s = args.option("s2v")) s2v = *s;

  auto ziplines = bake_ziplines(*map, *data_dir, game_dir, s2v, *atlas, texture);
  if (!ziplines) return fail_with(fmt::format("No entity lump for {}", *map));
  auto props = bake_world_props(*map, *data_dir, game_dir, s2v, *atlas);
  size_t vertices = 0, indices = 0;
  for (const MapMesh& m : *ziplines) {
    vertices += m.vertices.size() / kMapVertexFloats;
    indices += m.indices.size();
  }
  fmt::print("ziplines={} vertices={} indices={} world_props={}\n", ziplines->size(), vertices, indices,
             props ? props->size() : 0);
  return 0;
}

}  // namespace vv::map_atlas_tool
