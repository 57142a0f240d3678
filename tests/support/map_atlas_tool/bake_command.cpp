// bake --data-dir D --map M [--deadlock-dir G] [--s2v EXE]: runs the map bake driver and prints
// the summary line of the atlas it answers, or its error on standard error (exit 1).
#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "src/replays/map_tiles/map_bake.h"
#include "tests/support/map_atlas_tool/subcommands.h"

namespace vv::map_atlas_tool {

int run_bake(const ToolArgs& args) {
  auto data_dir = args.required("data-dir");
  auto map = data_dir ? args.required("map") : data_dir;
  if (!map) return fail_with(map.error());
  OptionalPath deadlock_dir, s2v;
  if (auto g = args.option("deadlock-dir")) deadlock_dir = *g;
  if (auto s = args.option("s2v")) s2v = *s;
  auto atlas = bake_map_atlas(*map, *data_dir, deadlock_dir, s2v);
  if (!atlas) return fail_with(atlas.error().detail);
  fmt::print("{}\n", atlas_summary_line(*atlas));
  return 0;
}

}  // namespace vv::map_atlas_tool
