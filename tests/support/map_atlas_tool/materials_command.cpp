// map_atlas_tool materials GLTF: the map bake's material table of a world glTF, one line per
// material: index, name, alpha mode, texture (relative to the glTF's folder, or "none") and
// ignore_vertex_colors.
#include <fmt/format.h>

#include "src/replays/map_tiles/world_material.h"
#include "tests/support/map_atlas_tool/subcommands.h"

namespace vv::map_atlas_tool {

int run_materials(const ToolArgs& args) {
  if (args.positional.size() != 1) return fail_with("usage: map_atlas_tool materials GLTF");
  const std::filesystem::path gltf = args.positional[0];
  auto doc = gltf::load_gltf_document(gltf);
  if (!doc) return fail_with(fmt::format("Failed opening {}: {}", gltf.string(), doc.error()));
  const map_tiles::WorldMaterialTable table = map_tiles::build_world_material_table(*doc, gltf);
  for (size_t i = 0; i < table.materials.size(); ++i) {
    const map_tiles::WorldMaterial& m = table.materials[i];
    const std::string texture =
        m.base_color_texture_path ? m.base_color_texture_path->lexically_relative(gltf.parent_path()).generic_string()
                                  : "none";
    fmt::print("{} {} {} texture={} ignore_vertex_colors={}\n", i, m.name, m.alpha_mode, texture,
               table.ignore_vertex_colors[i]);
  }
  return 0;
}

}  // namespace vv::map_atlas_tool
