/*
 * Sorts world primitives by keywords in their names and derives from that class what the bake
 * keeps and how finely. classify_surface lower-cases the names and runs them through an ordered
 * rule table; adjust_surface_class then corrects the result by size, and the area, overview and
 * byte functions translate the final class. The overview score and the dark colour correction work
 * from geometry and material data, with name tests of their own. Apart from the colour correction,
 * which edits the material table in place, the functions only return values.
 */
#include "src/replays/map_tiles/surface_class.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "src/core/mat4.h"
#include "src/core/text.h"
#include "src/replays/map_tiles/map_records.h"

namespace vv::map_tiles {
namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

template <class Words>
bool any_in(std::string_view s, const Words& words) {
  return std::any_of(std::begin(words), std::end(words), [&](std::string_view w) { return contains(s, w); });
}

// A list test over two names: keyword by keyword, the material first.
template <class Words>
bool any_in_either(std::string_view material, std::string_view mesh, const Words& words) {
  for (std::string_view w : words)
    if (contains(material, w) || contains(mesh, w)) return true;
  return false;
}

// The three names already lower-cased by classify_surface, so the rules can compare them directly
// with the lower-case keyword tables.
struct Names {
  std::string material, mesh, node;
};

// These views take the leading words of VEHICLE_KEYWORDS by count, so the order of that table
// matters: moving or inserting a word there changes which names the mesh rule and the heavy
// vehicle threshold match.
constexpr std::span<const std::string_view> kVehicleMeshWords{VEHICLE_KEYWORDS.data(), 8};
constexpr std::span<const std::string_view> kHeavyVehicleWords{VEHICLE_KEYWORDS.data(), 4};
constexpr std::array<std::string_view, 3> kPropMaterialWords{"simple_prop", "trim_prop", "shop_props"};

using Rule = std::optional<SurfaceClass> (*)(const Names&);

std::optional<SurfaceClass> vehicle_material(const Names& n) {
  if (any_in(n.material, VEHICLE_KEYWORDS)) return SurfaceClass::Structure;
  return std::nullopt;
}
std::optional<SurfaceClass> vehicle_mesh(const Names& n) {
  if (any_in(n.mesh, kVehicleMeshWords)) return SurfaceClass::Structure;
  return std::nullopt;
}
std::optional<SurfaceClass> shop_node(const Names& n) {
  if (contains(n.node, "shop_01")) return SurfaceClass::Structure;
  return std::nullopt;
}
std::optional<SurfaceClass> prop_material(const Names& n) {
  if (any_in(n.material, kPropMaterialWords)) return SurfaceClass::Prop;
  return std::nullopt;
}
// This has to run before the ground rule: "metal_painted_trim_step" is MetalTrim here, but "step"
// would make it Ground.
std::optional<SurfaceClass> painted_metal_trim(const Names& n) {
  if (contains(n.material, "metal_painted") && contains(n.material, "trim")) return SurfaceClass::MetalTrim;
  return std::nullopt;
}
// Ground words are tried before structure words, so "brick_floor" becomes Ground although "brick"
// is also a structure word.
std::optional<SurfaceClass> ground_words(const Names& n) {
  if (any_in_either(n.material, n.mesh, GROUND_KEYWORDS)) return SurfaceClass::Ground;
  return std::nullopt;
}
std::optional<SurfaceClass> simple_material(const Names& n) {
  if (n.material == "simple" || n.material.ends_with("/simple")) return SurfaceClass::Structure;
  return std::nullopt;
}
std::optional<SurfaceClass> backdrop_node(const Names& n) {
  if (contains(n.node, "backdrop") || contains(n.node, "spawn")) return SurfaceClass::Structure;
  return std::nullopt;
}
std::optional<SurfaceClass> structure_words(const Names& n) {
  if (any_in_either(n.material, n.mesh, STRUCTURE_KEYWORDS)) return SurfaceClass::Structure;
  return std::nullopt;
}
std::optional<SurfaceClass> metal_words(const Names& n) {
  if (any_in_either(n.material, n.mesh, METAL_KEYWORDS)) return SurfaceClass::MetalTrim;
  return std::nullopt;
}

// The array order is the precedence, because classify_surface stops at the first rule that returns
// a class. Reordering entries reclassifies every name that matches more than one rule.
constexpr std::array<Rule, 10> kRules{vehicle_material, vehicle_mesh,    shop_node,     prop_material,   painted_metal_trim,
                                      ground_words,     simple_material, backdrop_node, structure_words, metal_words};

// Shorter word lists leave the rest of the 14 slots as empty views.
struct MaterialFactor {
  std::array<std::string_view, 14> words;
  float factor;
};
// The first matching row decides, so "brick_sidewalk" gets 2.3 from the first row and never
// reaches "brick" in the second.
constexpr std::array<MaterialFactor, 3> kOverviewFactors{{
    {{"sidewalk", "cobble", "asphalt", "road", "curb", "stone_tile", "concrete_architecture", "wood_floor"}, 2.3f},
    {{"brick", "stone_wall", "brown_stone", "arch_wall", "concrete", "plaster", "stucco", "siding", "facade", "window",
      "roof_", "marble", "wood_", "plaza"},
     2.2f},
    {{"trim_prop", "simple_prop"}, 0.35f},
}};

float overview_material_factor(std::string_view material) {
  const std::string lower = ascii_lower(material);
  for (const auto& f : kOverviewFactors)
    for (std::string_view w : f.words)
      if (!w.empty() && contains(lower, w)) return f.factor;
  // An empty slot must be skipped, since an empty string is found in every name and would make the
  // first row match everything.
  return 1.0f;
}

}  // namespace

std::string_view surface_class_name(SurfaceClass c) {
  switch (c) {
    case SurfaceClass::Ground: return "Ground";
    case SurfaceClass::Structure: return "Structure";
    case SurfaceClass::MetalTrim: return "MetalTrim";
    case SurfaceClass::Prop: return "Prop";
  }
  return "Prop";
}

SurfaceClass classify_surface(std::string_view material, std::string_view mesh, std::string_view node) {
  const Names n{ascii_lower(material), ascii_lower(mesh), ascii_lower(node)};
  for (Rule rule : kRules)
    if (auto c = rule(n)) return *c;
  return SurfaceClass::Prop;
}

std::optional<SurfaceClass> adjust_surface_class(SurfaceClass c, size_t index_count, float extent) {
  // Promotion comes before the drop test, so a Prop of 1800 indices and extent 0.1 survives as
  // Structure. A tiny MetalTrim is also kept, as only Prop can be dropped.
  if ((c == SurfaceClass::MetalTrim || c == SurfaceClass::Prop) && (index_count >= 1800 || extent >= 4.5f))
    c = SurfaceClass::Structure;
  if (c == SurfaceClass::Prop && extent < 0.12f) return std::nullopt;
  return c;
}

float min_triangle_area(SurfaceClass c, std::string_view material, std::string_view mesh) {
  // The vehicle words are tested before the class, so they raise the threshold for Ground and
  // Structure but lower it for MetalTrim and Prop.
  if (any_in_either(ascii_lower(material), ascii_lower(mesh), kHeavyVehicleWords)) return 0.0005f;
  switch (c) {
    case SurfaceClass::Ground: return 0.0001f;
    case SurfaceClass::Structure: return 0.0002f;
    case SurfaceClass::MetalTrim: return 0.0006f;
    case SurfaceClass::Prop: return 0.001f;
  }
  return 0.001f;
}

OverviewRule overview_rule(SurfaceClass c, float extent, float diagonal) {
  switch (c) {
    // The second value is compared with a squared cross product: 0.04 means a cross length of 0.2,
    // hence an area of 0.1 square metres. The 0.45 of Structure comes to about 0.335.
    case SurfaceClass::Ground: return {true, 0.04f};
    case SurfaceClass::Structure: return {extent >= 1.8f || diagonal >= 2.5f, 0.45f};
    default: return {false, 0.0f};
  }
}

uint8_t surface_class_byte(SurfaceClass c) {
  switch (c) {
    case SurfaceClass::MetalTrim: return 2;
    case SurfaceClass::Prop: return 3;
    default: return 0;
  }
}

// Sums triangle areas, tracks how much of that area is roughly level, and multiplies the clamped
// mean by the shape and material factors. Ten level road triangles totalling 5 square metres have
// mean 0.5, shape 1.5 and factor 2.3, which gives 1.725.
float overview_priority_score(std::span<const float> vertices, std::span<const uint32_t> indices,
                              std::string_view material) {
  if (indices.size() < 3) return 0.0f;
  constexpr size_t kStride = kMapVertexFloats;
  const size_t vertex_count = vertices.size() / kStride;
  auto position = [&](uint32_t i) { return Vec3f{vertices[i * kStride], vertices[i * kStride + 1], vertices[i * kStride + 2]}; };
  float total = 0.0f, horizontal = 0.0f;
  const size_t triangles = indices.size() / 3;
  for (size_t t = 0; t < triangles; ++t) {
    const uint32_t a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
    // A skipped triangle still counts in `triangles`, so it lowers the mean area.
    if (a >= vertex_count || b >= vertex_count || c >= vertex_count) continue;
    const Vec3f p0 = position(a), p1 = position(b), p2 = position(c);
    const Vec3f e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const Vec3f e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const Vec3f cr{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float len = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]);
    const float area = len / 2.0f;
    total += area;
    // The cross product's y part over its length is the cosine of the tilt; 0.55 accepts faces
    // tilted up to about 56 degrees, and fabs accepts both windings. The length test keeps
    // degenerate triangles from dividing by zero.
    if (len > 0.00001f && std::fabs(cr[1]) / len >= 0.55f) horizontal += area;
  }
  // The lower bound on the divisor avoids dividing by zero when every triangle was skipped or has
  // no area.
  const float hfrac = std::max(0.0f, horizontal / std::max(total, 0.0001f));
  const float mean = std::max(0.02f, total / static_cast<float>(triangles));
  const float size = mean > 16.0f ? 16.0f : mean;
  const float shape = hfrac > 1.0f ? 1.5f : 1.0f + 0.5f * hfrac;
  return size * shape * overview_material_factor(material);
}

void correct_dark_material_colors(std::vector<WorldMaterial>& materials, const std::unordered_set<uint32_t>& used,
                                  std::span<const uint8_t> has_vertex_colors) {
  for (const uint32_t index : used) {
    // The set may hold indices outside the table; they are ignored.
    if (index >= materials.size()) continue;
    WorldMaterial& m = materials[index];
    const float top = std::max({m.base_color[0], m.base_color[1], m.base_color[2]});
    const std::string lower = ascii_lower(m.name);
    const bool textured = m.base_color_texture_path.has_value();
    auto set_rgb = [&](float r, float g, float b) {
      m.base_color[0] = r;
      m.base_color[1] = g;
      m.base_color[2] = b;
    };
    if (m.alpha_mode == "OPAQUE") {
      if (top < 0.08f && !contains(lower, "black")) {
        // An index beyond the flag list counts as having no vertex colours.
        const bool coloured = index < has_vertex_colors.size() && has_vertex_colors[index];
        if (textured || coloured)
          set_rgb(1, 1, 1);
        else
          set_rgb(0.24f, 0.24f, 0.26f);
      }
    } else if (top < 0.03f && textured && !any_in(lower, GRIME_KEYWORDS)) {
      // White lets the texture show at its own brightness, as the base colour multiplies it in
      // glTF-style shading. An untextured material of these modes keeps its dark colour.
      set_rgb(1, 1, 1);
    }
  }
}

}  // namespace vv::map_tiles
