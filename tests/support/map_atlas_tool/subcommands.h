#pragma once
// The subcommands of map_atlas_tool. Each takes its parsed arguments and answers the exit code;
// add one by declaring it here, defining it in a file of its own and listing it in main.cpp.
#include <string>

#include "src/replays/map_tiles/map_records.h"
#include "tests/support/map_atlas_tool/tool_args.h"

namespace vv::map_atlas_tool {

using SubcommandFn = int (*)(const ToolArgs& args);

struct Subcommand {
  const char* name;
  const char* usage;  // the arguments after the name
  SubcommandFn run;
};

int run_fixture(const ToolArgs& args);
int run_summary(const ToolArgs& args);
int run_layers(const ToolArgs& args);
int run_materials(const ToolArgs& args);
int run_primitives(const ToolArgs& args);
int run_bake_tiles(const ToolArgs& args);
int run_ground(const ToolArgs& args);
int run_bake(const ToolArgs& args);

// The line "summary" prints for an atlas (without its line feed).
std::string atlas_summary_line(const MapAtlas& atlas);

}  // namespace vv::map_atlas_tool
