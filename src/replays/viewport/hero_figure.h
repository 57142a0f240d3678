#pragma once
// Procedural meshes uploaded once at set-up: the standing hero figure drawn for a hero without a
// model, and the ground plane shown until a map arrives. Both in the 8-float hero mesh form.
#include "src/replays/models_cache/model_records.h"

namespace vv {

// A figure of about 2.2 m facing -z: a body band 0.12..1.62 m (radii 0.42, 0.34), a head band
// 1.66..2.22 m (radii 0.25, 0.22) and two flat facing markers at the feet and at the head.
// White, untextured, material factors 0 and 0.6.
ModelMeshV1 build_hero_placeholder_mesh();

// A 600 m square at y = 4 facing up, colour (0.3, 0.3, 0.35), untextured.
ModelMeshV1 build_ground_plane_mesh();

}  // namespace vv
