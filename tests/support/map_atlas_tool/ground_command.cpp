// ground --data-dir D --map M: writes the plain-ground atlas folder of map M (ground_atlas.h)
// under data folder D and prints its path.
#include <fmt/format.h>

#include "src/replays/map_tiles/atlas_folder.h"
#include "tests/support/map_atlas_tool/ground_atlas.h"
#include "tests/support/map_atlas_tool/subcommands.h"

namespace vv::map_atlas_tool {

int run_ground(const ToolArgs& args) {
  auto data_dir = args.required("data-dir");
  if (!data_dir) return fail_with(data_dir.error());
  auto map = args.required("map");
  if (!map) return fail_with(map.error());
  if (!is_valid_map_name(*map)) return fail_with(fmt::format("Invalid map name: {}", *map));
  const auto dir = map_atlas_dir(*data_dir, *map);
  if (auto st = testkit::write_ground_atlas(dir); !st) return fail_with(st.error());
  fmt::print("{}\n", dir.string());
  return 0;
}

}  // namespace vv::map_atlas_tool
