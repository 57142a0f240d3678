// map_atlas_tool primitives GLTF: every triangle primitive of every node with a mesh, in node
// order, as the map bake reads it: node, material, surface class after the size rules
// ("dropped" for a prop too small to keep), vertices, indices. Each node is placed by its own
// world matrix; skins and the scene walk's filters are the tile bake's.
#include <fmt/format.h>

#include <algorithm>

#include "src/gltf/gltf.h"
#include "src/replays/map_tiles/surface_class.h"
#include "src/replays/map_tiles/world_primitive.h"
#include "tests/support/map_atlas_tool/subcommands.h"

namespace vv::map_atlas_tool {

int run_primitives(const ToolArgs& args) {
  if (args.positional.size() != 1) return fail_with("usage: map_atlas_tool primitives GLTF");
  const std::filesystem::path gltf = args.positional[0];
  auto doc = gltf::load_gltf_document(gltf);
  if (!doc) return fail_with(fmt::format("Failed opening {}: {}", gltf.string(), doc.error()));
  auto files = gltf::load_gltf_buffer_file(*doc, gltf.parent_path());
  if (!files) return fail_with(files.error());
  const auto world = gltf::gltf_node_world_transforms(*doc);
  map_tiles::WorldMaterialTable materials = map_tiles::build_world_material_table(*doc, gltf);
  map_tiles::WorldPrimitiveReader reader(*doc, *files);
  for (size_t n = 0; n < doc->model.nodes.size(); ++n) {
    const auto& node = doc->model.nodes[n];
    if (node.mesh < 0) continue;
    const auto& mesh = doc->model.meshes[static_cast<size_t>(node.mesh)];
    const map_tiles::PrimitiveTransform t = map_tiles::node_transform(world[n]);
    for (const auto& prim : mesh.primitives) {
      if (prim.mode != TINYGLTF_MODE_TRIANGLES || !prim.attributes.contains("POSITION")) continue;
      auto p = reader.read(prim, materials, t, node.name, mesh.name);
      if (!p) return fail_with(p.error());
      if (!*p) continue;
      const map_tiles::WorldPrimitive& w = **p;
      float extent = 0.0f;
      for (size_t k = 0; k < 3; ++k) extent = std::max(extent, w.bounds_max[k] - w.bounds_min[k]);
      const auto cls = map_tiles::adjust_surface_class(
          map_tiles::classify_surface(w.material->name, w.mesh_name, w.node_name), w.indices.size(), extent);
      fmt::print("{} {} {} {} {}\n", w.node_name, w.material->name,
                 cls ? map_tiles::surface_class_name(*cls) : "dropped", w.vertex_count, w.indices.size());
    }
  }
  return 0;
}

}  // namespace vv::map_atlas_tool
