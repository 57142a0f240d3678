#pragma once
// The name-driven rules of the map bake: the surface class of a world primitive, the size rules
// and triangle thresholds that go with it, the score of an overview piece, and the correction of
// near-black material colours once every primitive is routed.
//
// Names are compared after ASCII lower-casing (A-Z only); "contains" is a plain substring test;
// an absent mesh or node name is the empty string. Keyword lists are walked in table order, each
// keyword tested against the material name first, then the mesh name; the first hit decides.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "src/replays/map_tiles/world_material.h"

namespace vv::map_tiles {

enum class SurfaceClass : uint8_t { Ground = 0, Structure = 1, MetalTrim = 2, Prop = 3 };

std::string_view surface_class_name(SurfaceClass c);

// "vechicle" is the export's own misspelling, matched as written.
inline constexpr std::array<std::string_view, 9> VEHICLE_KEYWORDS{
    "vechicle", "vehicle", "truck", "bus", "tram", "train", "shop_01", "shop_exterior", "curiosity"};
inline constexpr std::array<std::string_view, 35> GROUND_KEYWORDS{
    "hideout_vertex_color", "sidewalk", "cobble", "asphalt", "road", "curb", "ramp", "stair", "step", "bridge",
    "floor", "ground", "plaza", "stone_tile", "slope", "lane", "alley", "carpet", "pavement", "pave", "walkway",
    "crosswalk", "concrete_architecture", "wood_floor", "factory_dust", "concrete_debris", "platform",
    "ritual_circle", "garden", "dirt", "terrain", "courtyard", "brick_floor", "park_floor", "moss"};
inline constexpr std::array<std::string_view, 48> STRUCTURE_KEYWORDS{
    "wall", "brick", "stone_wall", "brown_stone", "arch_", "column", "pillar", "facade", "building", "roof",
    "window", "glass", "marble", "plaster", "stucco", "siding", "concrete", "backdrop", "sign", "awning",
    "terracotta", "granite", "dome", "ceiling", "cathedral", "balcony", "gallery", "tunnel", "subway", "shop",
    "theatre", "theater", "museum", "fairfax", "bodega", "diner", "hotel", "wood_", "flat_generic", "rock",
    "cliff", "statue", "monument", "pedestal", "fountain", "shrine", "simple_generic", "park_wall"};
inline constexpr std::array<std::string_view, 14> METAL_KEYWORDS{
    "metal", "trim", "railing", "fence", "frame", "pipe", "beam", "steel", "iron", "brass", "copper", "chrome",
    "grate", "shutter"};
inline constexpr std::array<std::string_view, 10> GRIME_KEYWORDS{
    "black", "grime", "dirt", "tar", "oil", "soot", "scorch", "char", "stain", "shadow"};

// The first of these rules that holds:
//  1. material holds a VEHICLE_KEYWORDS word -> Structure
//  2. mesh holds one of its first 8 words (all but "curiosity") -> Structure
//  3. node holds "shop_01" -> Structure
//  4. material holds "simple_prop", "trim_prop" or "shop_props" -> Prop
//  5. material holds both "metal_painted" and "trim" -> MetalTrim
//  6. material or mesh holds a GROUND_KEYWORDS word -> Ground
//  7. material is "simple" or ends with "/simple" -> Structure
//  8. node holds "backdrop" or "spawn" -> Structure
//  9. material or mesh holds a STRUCTURE_KEYWORDS word -> Structure
// 10. material or mesh holds a METAL_KEYWORDS word -> MetalTrim
// 11. otherwise Prop
SurfaceClass classify_surface(std::string_view material, std::string_view mesh, std::string_view node);

// MetalTrim and Prop become Structure at 1800 indices or an extent of 4.5 m; then a Prop under
// 0.12 m is dropped (none). The extent is the largest side of the world bounds.
std::optional<SurfaceClass> adjust_surface_class(SurfaceClass c, size_t index_count, float extent);

// Square metres: Ground 0.0001, Structure 0.0002, MetalTrim 0.0006, Prop 0.001; 0.0005 whatever
// the class when the material or mesh holds "vechicle", "vehicle", "truck" or "bus".
float min_triangle_area(SurfaceClass c, std::string_view material, std::string_view mesh);

// Whether the primitive feeds the overview layer, and the least squared cross product (four times
// the squared area) of its triangles there: Ground always (0.04); Structure when its extent is at
// least 1.8 or else its diagonal at least 2.5 (0.45); MetalTrim and Prop never.
struct OverviewRule {
  bool feeds = false;
  float min_squared_cross = 0.0f;
};
OverviewRule overview_rule(SurfaceClass c, float extent, float diagonal);

// The surface_class byte of tile meshes: 0 for Ground and Structure, 2 MetalTrim, 3 Prop.
uint8_t surface_class_byte(SurfaceClass c);

// The score of one overview piece: vertices in MapMesh's layout (position first), three
// indices per triangle. size (mean triangle area, 0.02 to 16) x shape (1 + 0.5 x the share of
// area facing up or down) x a material factor (2.3 street surfaces, 2.2 facades, 0.35 small
// props, else 1). Fewer than 3 indices score 0; triangles naming a vertex outside the list have
// no area.
float overview_priority_score(std::span<const float> vertices, std::span<const uint32_t> indices,
                              std::string_view material);

// For each used material inside the table, with m the largest of its RGB: OPAQUE with m < 0.08
// and no "black" in its name becomes white when it has a texture or vertex colours, else
// (0.24, 0.24, 0.26); any other mode with m < 0.03, a texture and no GRIME_KEYWORDS word in its
// name becomes white. Alpha never changes.
void correct_dark_material_colors(std::vector<WorldMaterial>& materials, const std::unordered_set<uint32_t>& used,
                                  std::span<const uint8_t> has_vertex_colors);

}  // namespace vv::map_tiles
