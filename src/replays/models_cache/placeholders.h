#pragma once
// Procedural models for every kind that has no extracted model yet: a UV sphere and a tapered
// cylinder with fixed per-kind sizes and colours. The renderer uploads one per kind at set-up;
// the bake jobs return one when they cannot make a real model and never write it to a cache,
// so the next request tries again. fit_model_to_size brings extracted models to a size.
//
// Sizes are metres, +Y up, angles radians; a model stands on y = 0 unless its kind says
// otherwise. Generated meshes: vertex colour (1, 1, 1, 1), no texture, alpha_cutoff 0.5.
// Spheres take their alpha mode from the caller and are double-sided exactly when it is blend;
// cylinders are opaque and single-sided unless a kind changes them.
#include <array>
#include <cstdint>
#include <span>

#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

// (rings + 1) × (segments + 1) vertices ring by ring from the top pole (the seam column
// repeats column 0) and rings × segments × 6 indices. Rings and segments are at least 1.
ModelMesh build_sphere_mesh(float centre_height, float radius, uint32_t rings, uint32_t segments, const std::array<float, 4>& colour,
                            float metallic, float roughness, uint8_t alpha_mode);

// A side wall from y = 0 to `height` and a top cap, open at the bottom: 2 × segments + 1
// vertices (bottom and top rim points per column, then the cap centre) and 9 × segments
// indices. Rim normals tilt upwards and the cap shares them; only the centre points straight
// up. Four segments with angle offset π/4 make a square box with its corners on the radii.
CachedModel build_cylinder_mesh(float bottom_radius, float top_radius, float height, uint32_t segments,
                                float angle_offset, const std::array<float, 4>& colour, float metallic, float roughness);

// One cylinder per kind: troopers, medics, guardians, walkers, shrines, patrons and the rest;
// for a kind past them (a unit of a class the lists do not name), a plain grey one.
CachedModel build_npc_placeholder_model(NpcModelKind kind);
// Glowing spheres for the souls (a core and a blended halo), a cylinder for the urn.
CachedModel build_orb_placeholder_model(OrbModelKind kind);
// A box or cylinder turned by π/4.
CachedModel build_world_prop_placeholder_model(WorldPropModelKind kind);
// Kind 0: no meshes. Kinds without a shape of their own (including values above 26) get a
// small cylinder centred on the origin; the stake, bounce pad, rabbit and rook stand on y = 0.
CachedModel build_ability_placeholder_model(AbilityModelKind kind);

// Scales and moves every vertex position of `meshes` so that the largest side of their common
// bounding box is `target_size`, centred on the y axis, standing on y = 0 when `on_ground`,
// else centred on the origin. Coordinates that are not numbers are left out of the box, and
// meshes with fewer than 12 floats are skipped; an empty box, one that is not finite or one
// whose largest side is under 0.0001 leaves everything unchanged. Normals, texture coordinates
// and colours are not touched.
void fit_model_to_size(std::span<ModelMesh> meshes, float target_size, bool on_ground);

}  // namespace vv
