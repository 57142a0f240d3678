// map_atlas_tool <subcommand> [arguments]: a developer tool over the map atlas files (not part of
// the product). Without a known subcommand it lists them and exits 2.
#include <fmt/format.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/map_atlas_tool/subcommands.h"

namespace vv::map_atlas_tool {
namespace {

// One line per subcommand.
const std::vector<Subcommand> kSubcommands = {
    {"fixture", "<atlas dir>", run_fixture},
    {"summary", "<atlas dir>", run_summary},
    {"layers", "--data-dir D --map M --atlas A [--zipline-texture N|none] [--game-dir G --s2v S]", run_layers},
    {"materials", "GLTF", run_materials},
    {"primitives", "GLTF", run_primitives},
    {"bake-tiles", "GLTF DATA_DIR ATLAS_DIR", run_bake_tiles},
    {"ground", "--data-dir D --map M", run_ground},
    {"bake", "--data-dir D --map M [--deadlock-dir G] [--s2v EXE]", run_bake},
};

int usage() {
  fmt::print(stderr, "usage: map_atlas_tool <subcommand> [arguments]\n");
  for (const Subcommand& s : kSubcommands)
    fmt::print(stderr, "  {} {}\n", s.name, s.usage);
  return 2;
}

int run(std::span<char*> argv) {
  if (argv.size() < 2) return usage();
  const std::string_view name = argv[1];
  for (const Subcommand& s : kSubcommands) {
    if (name != s.name) continue;
    auto args = parse_tool_args(std::vector<std::string>(argv.begin() + 2, argv.end()));
    if (!args) return fail_with(args.error());
    return s.run(*args);
  }
  fmt::print(stderr, "Unknown subcommand: {}\n", name);
  return usage();
}

}  // namespace
}  // namespace vv::map_atlas_tool

int main(int argc, char** argv) { return vv::map_atlas_tool::run(std::span<char*>(argv, static_cast<size_t>(argc))); }
