// bake-tiles GLTF DATA_DIR ATLAS_DIR: runs the world tile bake and prints
// zipline_texture=N (or zipline_texture=none); the bake's error on standard error, exit 1.
#include <fmt/format.h>

#include "src/replays/map_tiles/world_tile_bake.h"
#include "tests/support/map_atlas_tool/subcommands.h"

namespace vv::map_atlas_tool {

int run_bake_tiles(const ToolArgs& args) {
  if (args.positional.size() != 3) return fail_with("usage: map_atlas_tool bake-tiles GLTF DATA_DIR ATLAS_DIR");
  auto zipline = map_tiles::bake_world_tiles(args.positional[0], args.positional[1], args.positional[2]);
  if (!zipline) return fail_with(zipline.error().detail);
  fmt::print("zipline_texture={}\n", *zipline ? fmt::to_string(**zipline) : std::string("none"));
  return 0;
}

}  // namespace vv::map_atlas_tool
