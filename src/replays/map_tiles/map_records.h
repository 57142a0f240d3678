#pragma once
// The baked map atlas and one mesh of a tile layer. Their fields come with the map bake.
namespace vv {

struct MapAtlas {};
struct MapMesh {};

}  // namespace vv
