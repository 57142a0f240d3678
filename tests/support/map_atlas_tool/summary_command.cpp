// summary <atlas dir>: loads the atlas and prints one line of what it holds:
// tiles=N textures=WxH,... overview=N ropes=N ziplines=N world_props=N sky=WxH|none rope_texture=WxH|none
#include <fmt/format.h>

#include <optional>
#include <string>

#include "src/replays/map_tiles/atlas_loader.h"
#include "tests/support/map_atlas_tool/subcommands.h"

namespace vv::map_atlas_tool {
namespace {

// Gives "none" for an absent image, so the field always has a value.
std::string size_text(const std::optional<platform::RgbaImage>& image) {
  return image ? fmt::format("{}x{}", image->width, image->height) : "none";
}

}  // namespace

// Also used by the bake command, so both print the same format. The counts are container sizes:
// ziplines=2 means two entries, not two vertices.
std::string atlas_summary_line(const MapAtlas& atlas) {
  std::string textures;
  // A comma goes before each size but the first: 2x2 and 4x8 give "2x2,4x8". An empty list prints
  // as "none".
  for (const auto& t : atlas.textures)
    textures += fmt::format("{}{}x{}", textures.empty() ? "" : ",", t->width, t->height);
  return fmt::format("tiles={} textures={} overview={} ropes={} ziplines={} world_props={} sky={} rope_texture={}",
                     atlas.cells.size(), textures.empty() ? "none" : textures, atlas.overview.size(),
                     atlas.ropes.size(), atlas.ziplines.size(), atlas.props.size(), size_text(atlas.sky),
                     size_text(atlas.rope_texture));
}

// Takes exactly one positional word; a load error goes to standard error with exit code 1, leaving
// standard output empty.
int run_summary(const ToolArgs& args) {
  if (args.positional.size() != 1) return fail_with("usage: map_atlas_tool summary <atlas dir>");
  auto atlas = load_map_atlas(args.positional[0]);
  if (!atlas) return fail_with(atlas.error());
  fmt::print("{}\n", atlas_summary_line(*atlas));
  return 0;
}

}  // namespace vv::map_atlas_tool
