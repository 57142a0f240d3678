// fixture <atlas dir>: writes the small fixture atlas (atlas_fixture.h).
#include <fmt/format.h>

#include "tests/support/map_atlas_tool/atlas_fixture.h"
#include "tests/support/map_atlas_tool/subcommands.h"

namespace vv::map_atlas_tool {

int run_fixture(const ToolArgs& args) {
  if (args.positional.size() != 1) return fail_with("usage: map_atlas_tool fixture <atlas dir>");
  if (auto st = testkit::write_fixture_atlas(args.positional[0]); !st) return fail_with(st.error());
  return 0;
}

}  // namespace vv::map_atlas_tool
