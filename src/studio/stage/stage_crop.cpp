// Sections:
//   Materials
//   The raw JSON scan
//   Boxes and the floor search
//   Material extensions and the stage's turn
//   Cropping

#include "src/studio/stage/stage_crop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "src/core/atomic_file.h"
#include "src/gltf/gltf_accessors.h"
#include "src/gltf/gltf_buffers.h"
#include "src/gltf/gltf_document.h"
#include "src/gltf/gltf_nodes.h"
#include "src/records/json/json_reader.h"
#include "src/records/json/json_value.h"
#include "src/replays/map_tiles/hidden_materials.h"

namespace vv::studio {

// ---- Materials ----

namespace {

namespace fs = std::filesystem;
using json::JsonValue;

// Half-width of the box given to a primitive whose bounds are unknown, large enough to overlap the
// floor search around an ordinary centre.
constexpr float kOpenBox = 1000000.0f;
constexpr float kTriangleThird = 0.33333334f;
constexpr float kIdentityTolerance = 0.00001f;

// The fallback material at index N, and the values a non-finite factor falls back to.
gltf::WorldMaterial fallback_material() {
  gltf::WorldMaterial m;
  m.name = "default";
  m.base_color_factor = {0.75f, 0.75f, 0.75f, 1.0f};
  m.metallic = 0.0f;
  m.roughness = 0.85f;
  m.alpha_mode = "OPAQUE";
  m.alpha_cutoff = 0.5f;
  return m;
}

// Replaces NaN and both infinities, and leaves finite values alone even when they are out of
// range.
void finite_or(float& v, float fallback) {
  if (!std::isfinite(v)) v = fallback;
}

void mend_material_factors(gltf::WorldMaterial& m, const gltf::WorldMaterial& fallback) {
  for (int i = 0; i < 4; ++i) finite_or(m.base_color_factor[i], fallback.base_color_factor[i]);
  finite_or(m.metallic, fallback.metallic);
  finite_or(m.roughness, fallback.roughness);
  finite_or(m.alpha_cutoff, fallback.alpha_cutoff);
  for (int i = 0; i < 3; ++i) finite_or(m.emissive[i], fallback.emissive[i]);
}

// ---- The raw JSON scan ----

// POSITION bounds of one accessor as the JSON states them.
struct AccessorBounds {
  // Cropping treats the three kinds differently: Absent keeps the primitive for the fine pass,
  // Malformed drops it, and Given is tested against the coarse radius.
  enum Kind { Absent, Malformed, Given } kind = Absent;
  Vec3f min{}, max{};
};

// The raw-JSON reading of the world file: material extras and accessor bounds.
struct WorldJsonScan {
  std::vector<gltf::GltfMaterialExtras> extras;
  std::vector<AccessorBounds> bounds;
  // Tells a file without materials or accessors from one that could not be read, as both leave the
  // lists empty.
  bool parsed = false;
};

// Little-endian, built from the highest byte down: the bytes 10 01 00 00 in hex give 272. The cast
// to uint8_t stops a char above 127 from being sign-extended into the upper bits.
uint32_t le32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

// Items after the third are ignored, but a single non-number among the first three rejects the
// whole vector.
std::optional<Vec3f> three_numbers(const JsonValue& v) {
  if (!v.is_array() || v.items.size() < 3) return std::nullopt;
  Vec3f out{};
  for (int i = 0; i < 3; ++i) {
    if (!v.items[i].is_number()) return std::nullopt;
    out[i] = static_cast<float>(v.items[i].as_double());
  }
  return out;
}

// Either the unlit extension, whatever it holds, or a boolean true in extras.unlit marks the
// material unlit.
gltf::GltfMaterialExtras material_extras(const JsonValue& m) {
  gltf::GltfMaterialExtras e;
  if (!m.is_object() || m.members.empty()) return e;
  const JsonValue* ext = m.find("extensions");
  if (ext && ext->is_object() && ext->find("KHR_materials_unlit")) e.unlit = true;
  if (const JsonValue* extras = m.find("extras"); extras && extras->is_object()) {
    const JsonValue* unlit = extras->find("unlit");
    if (unlit && unlit->is_bool() && unlit->boolean) e.unlit = true;
  }
  if (ext && ext->is_object()) {
    const JsonValue* strength = ext->find("KHR_materials_emissive_strength");
    const JsonValue* value = strength && strength->is_object() ? strength->find("emissiveStrength") : nullptr;
    if (value && value->is_number()) {
      const float s = static_cast<float>(value->as_double());
      // NaN is tested on its own because clamp would let it through. A strength of 10 becomes 6.
      e.emissive_strength = std::isnan(s) ? 0.0f : std::clamp(s, 0.0f, 6.0f);
    }
  }
  return e;
}

// Failure is not reported: the scan comes back with parsed false, and accessor_bounds then falls
// back to the loaded model.
WorldJsonScan scan_world_json(const fs::path& path) {
  WorldJsonScan scan;
  auto bytes = read_file_bytes(path, gltf::kMaxGltfFileBytes);
  if (!bytes) return scan;
  std::string_view text = *bytes;
  // In a GLB the first chunk starts at byte 12 with its length, then its type at 16 and its text
  // at 20. A length that runs past the end of the file stops the scan. Other files are parsed
  // whole as JSON text.
  if (text.size() >= 20 && text.substr(0, 4) == "glTF" && text.substr(16, 4) == "JSON") {
    const uint64_t len = le32(text.data() + 12);
    if (len > text.size() - 20) return scan;
    text = text.substr(20, len);
  }
  auto root = json::parse_json_value(text);
  if (!root || !root->is_object()) return scan;
  scan.parsed = true;
  // Each entry adds one result, even when it says nothing of interest, so positions in extras
  // match material indices.
  if (const JsonValue* materials = root->find("materials"); materials && materials->is_array())
    for (const auto& m : materials->items) scan.extras.push_back(material_extras(m));
  if (const JsonValue* accessors = root->find("accessors"); accessors && accessors->is_array()) {
    for (const auto& a : accessors->items) {
      AccessorBounds b;
      const JsonValue* mn = a.find("min");
      const JsonValue* mx = a.find("max");
      if (mn && mx) {
        auto lo = three_numbers(*mn), hi = three_numbers(*mx);
        b.kind = lo && hi ? AccessorBounds::Given : AccessorBounds::Malformed;
        if (lo && hi) b.min = *lo, b.max = *hi;
      }
      // Pushed for accessors without bounds too, because accessor_bounds looks entries up by
      // accessor index.
      scan.bounds.push_back(b);
    }
  }
  return scan;
}

// The bounds from the raw scan, else from the reader's own parse.
AccessorBounds accessor_bounds(const WorldJsonScan& scan, const tinygltf::Model& model, size_t accessor) {
  // The scan is used only if it counted as many accessors as the model; otherwise the same index
  // could mean different accessors.
  if (scan.parsed && scan.bounds.size() == model.accessors.size()) return scan.bounds[accessor];
  const auto& a = model.accessors[accessor];
  AccessorBounds b;
  if (a.minValues.empty() || a.maxValues.empty()) return b;
  if (a.minValues.size() < 3 || a.maxValues.size() < 3) {
    b.kind = AccessorBounds::Malformed;
    return b;
  }
  b.kind = AccessorBounds::Given;
  for (int i = 0; i < 3; ++i) {
    b.min[i] = static_cast<float>(a.minValues[i]);
    b.max[i] = static_cast<float>(a.maxValues[i]);
  }
  return b;
}

// ---- Boxes and the floor search ----

float box_distance_sq(const Vec3f& c, const Vec3f& lo, const Vec3f& hi) {
  // Clamping the point to the box gives the nearest point of the box, so a centre inside has
  // distance 0. For c = (5, 0, 0) and a box from -1 to 1 on each axis, the nearest point is (1, 0,
  // 0) and the result 16.
  float d = 0;
  for (int i = 0; i < 3; ++i) {
    const float q = std::clamp(c[i], lo[i], hi[i]);
    d += (c[i] - q) * (c[i] - q);
  }
  return d;
}

float distance_sq(const Vec3f& a, const Vec3f& b) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

bool is_finite3(const Vec3f& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

struct CropPrimitive {
  Mat4 world = kIdentityMat4;
  Mat3 normal_matrix = kIdentityMat3;
  // Points into the loaded model, so the document must outlive the selected list.
  const tinygltf::Primitive* primitive = nullptr;
  size_t material_index = 0;
  Vec3f box_min{}, box_max{};
  bool mirrored = false;
};

// The world box of [min, max] under `world`, values that are not numbers ignored per axis; none
// when an axis is left without a value.
std::optional<std::pair<Vec3f, Vec3f>> world_box(const Mat4& world, const Vec3f& lo, const Vec3f& hi) {
  Vec3f mn{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
           std::numeric_limits<float>::infinity()};
  // The box starts inside out, so the first usable value on an axis sets both its ends.
  Vec3f mx{-mn[0], -mn[1], -mn[2]};
  bool seen[3] = {false, false, false};
  for (int k = 0; k < 8; ++k) {
    // The three low bits of k choose the corner: k = 5 takes the high x, the low y and the high z.
    // All eight are needed because a rotation can make any of them the extreme one.
    const Vec3f corner{(k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2]};
    const Vec3f p = transform_point(world, corner);
    for (int i = 0; i < 3; ++i) {
      if (std::isnan(p[i])) continue;
      seen[i] = true;
      mn[i] = std::min(mn[i], p[i]);
      mx[i] = std::max(mx[i], p[i]);
    }
  }
  if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
  return std::pair{mn, mx};
}

// The floor search's best candidates so far.
struct FloorSearch {
  std::optional<float> floor;   // highest within [c.y - 12, c.y + 1.8]
  std::optional<float> raised;  // lowest within (c.y + 1.8, c.y + 4]

  // Finds the height at which the vertical line through c meets the triangle, and files it under
  // floor or raised. The two range tests come first because they reject most misses without any
  // division.
  void triangle(const Vec3f& c, const Vec3f& a, const Vec3f& b, const Vec3f& d) {
    if (c[0] < std::min({a[0], b[0], d[0]}) || c[0] > std::max({a[0], b[0], d[0]})) return;
    if (c[2] < std::min({a[2], b[2], d[2]}) || c[2] > std::max({a[2], b[2], d[2]})) return;
    const Vec3f e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Vec3f e2{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    const Vec3f n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float inv = 1.0f / len;
    // A triangle without area has a zero normal, which makes inv infinite and ends the search
    // here.
    if (!(std::isfinite(inv) && inv > 0.0f)) return;
    // Only surfaces within about 49 degrees of level count as ground. The absolute value accepts
    // either winding, so the underside of a slab counts as well.
    if (std::fabs(n[1]) * inv < 0.65f) return;
    const float px = c[0] - a[0], pz = c[2] - a[2];
    const float d11 = e1[0] * e1[0] + e1[2] * e1[2];
    const float d12 = e1[0] * e2[0] + e1[2] * e2[2];
    const float d22 = e2[0] * e2[0] + e2[2] * e2[2];
    const float den = d22 * d11 - d12 * d12;
    // den is the squared cross product of the edges seen from above, close to zero for a triangle
    // that is edge-on. The negated test also turns away NaN.
    if (!(std::fabs(den) >= 0.000001f)) return;
    const float e1p = e1[0] * px + e1[2] * pz;
    const float e2p = e2[0] * px + e2[2] * pz;
    // Solves p = u * e1 + v * e2 in x and z, so u is the weight of b, v the weight of d, and a
    // gets the rest.
    const float v = (d11 * e2p - d12 * e1p) / den;
    const float u = (d22 * e1p - d12 * e2p) / den;
    // The 0.02 of slack keeps a centre on the seam between two triangles from slipping past both
    // through rounding.
    if (!(v >= -0.02f && u >= -0.02f && u + v <= 1.02f)) return;
    // With corner heights 0, 1 and 2 and u = v = 0.25, h is 0.75.
    const float h = a[1] * (1.0f - u - v) + b[1] * u + d[1] * v;
    // For a centre at height 0, a surface at 1.5 can become the floor, while one at 3 is only kept
    // as raised. The highest floor and the lowest raised surface win, so the order of the
    // triangles does not matter.
    if (c[1] - 12.0f <= h && h <= c[1] + 1.8f) {
      if (!floor || h > *floor) floor = h;
    } else if (c[1] + 1.8f < h && h <= c[1] + 4.0f) {
      if (!raised || h < *raised) raised = h;
    }
  }
};

}  // namespace

// ---- Material extensions and the stage's turn ----

std::vector<gltf::GltfMaterialExtras> scan_material_extensions(const fs::path& world_gltf_path) {
  // Empty when the file cannot be read or parsed, which looks the same as a file without
  // materials.
  return scan_world_json(world_gltf_path).extras;
}

Mat4 stage_yaw_matrix(float yaw_deg) {
  const float a = yaw_deg * kStageDegreesToRadians;
  const float c = std::cos(a), s = std::sin(a);
  // Read as columns, this is the turn that practical_lights.cpp applies to the lights: yaw 90
  // takes (0, 0, 1) to (1, 0, 0). Geometry and lights stay aligned only while both use the same
  // sign.
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

// ---- Cropping ----

uint32_t add_group_vertex(const GroupVertexContext& ctx, MaterialGroup& group, uint32_t s) {
  // A source vertex shared by several triangles is added once, and later uses get the same index
  // back. The map is keyed by the index within one primitive, so it must be empty when the next
  // primitive starts.
  if (auto it = group.vertex_map.find(s); it != group.vertex_map.end()) return it->second;
  const Vec3f& p = ctx.positions[s];
  // The centre is subtracted before the turn, so the stage rotates about its own centre. Positions
  // are expected in world space already.
  const Vec3f pos = transform_point(ctx.yaw_matrix, {p[0] - ctx.center[0], p[1] - ctx.center[1], p[2] - ctx.center[2]});
  // Vertices without a normal point straight up.
  Vec3f normal = s < ctx.normals.size() ? ctx.normals[s] : Vec3f{0, 1, 0};
  if (!ctx.world_is_identity) normal = normalize_or_zero(transform_vector(ctx.normal_matrix, normal));
  // The upper 3x3 part can be applied to normals directly, because a pure rotation equals its own
  // inverse transpose.
  const Mat3 yaw3{ctx.yaw_matrix[0], ctx.yaw_matrix[1], ctx.yaw_matrix[2], ctx.yaw_matrix[4], ctx.yaw_matrix[5],
                  ctx.yaw_matrix[6], ctx.yaw_matrix[8], ctx.yaw_matrix[9], ctx.yaw_matrix[10]};
  normal = normalize_or_zero(transform_vector(yaw3, normal));
  Vec2f uv = s < ctx.texcoords.size() ? ctx.texcoords[s] : Vec2f{0, 0};
  // One bad coordinate resets both, so a vertex does not keep half of a broken pair.
  if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) uv = {0, 0};

  const uint32_t index = static_cast<uint32_t>(group.vertices.size());
  if (s < ctx.colors.size()) {
    // Colours are either absent or as many as the vertices. When the first coloured primitive
    // joins a group that already has 5 plain vertices, those get 5 whites first. This must run
    // before the new vertex is pushed, or the counts would differ by one.
    if (group.colors.empty()) group.colors.assign(group.vertices.size(), {1, 1, 1, 1});
    group.colors.push_back(ctx.colors[s]);
  } else if (!group.colors.empty()) {
    group.colors.push_back({1, 1, 1, 1});
  }
  group.vertices.push_back({pos[0], pos[1], pos[2], normal[0], normal[1], normal[2], uv[0], uv[1]});
  group.vertex_map.emplace(s, index);
  return index;
}

// Works from cheap to costly: whole primitives are rejected by their boxes, then triangles by
// distance, and the survivors are grouped by material, lowered or raised to the floor and handed
// to finish_stage_chunk. The returned centre is the input, with its height moved to the floor that
// was found.
Result<Vec3f> crop_stage_chunk(const fs::path& world_gltf_path, Vec3f center, float yaw_deg, float radius,
                               bool auto_floor, const fs::path& high_path, const fs::path& low_path,
                               const gltf::GltfBudget& budget, std::optional<DiskShortfall>* full_disk) {
  if (!world_gltf_path.has_parent_path()) return fail("Invalid world.gltf path");
  const fs::path dir = world_gltf_path.parent_path();
  auto loaded = gltf::load_gltf_document(world_gltf_path);
  if (!loaded) return fail(fmt::format("Failed parsing {}: {}", world_gltf_path.string(), loaded.error()));
  const gltf::GltfDocument& doc = *loaded;
  const tinygltf::Model& model = doc.model;
  auto files = gltf::load_gltf_buffer_file(doc, dir, budget);
  if (!files) return std::unexpected(std::move(files.error()));
  const std::vector<Mat4> world_matrices = gltf::gltf_node_world_transforms(doc);

  const bool whole_map = radius >= kWholeMapRadius;
  // A radius of 10 gives the minimum of 16, and 20 gives 25. NaN needs its own branch because
  // std::max would return it when it is the first argument.
  const float coarse = std::isnan(radius * 1.25f) ? 16.0f : std::max(radius * 1.25f, 16.0f);
  const float coarse_radius_sq = coarse * coarse;
  // 1.15 stays below the coarse factor of 1.25, so for positive radii the coarse pass does not
  // reject geometry the fine pass would keep, provided the stated bounds are right.
  const float fine_radius_sq = (radius * 1.15f) * (radius * 1.15f);
  const Mat4 yaw_matrix = stage_yaw_matrix(yaw_deg);

  const WorldJsonScan scan = scan_world_json(world_gltf_path);
  std::vector<gltf::WorldMaterial> materials = gltf::read_gltf_material(doc, dir, scan.extras);
  const gltf::WorldMaterial fallback = fallback_material();
  for (auto& m : materials) mend_material_factors(m, fallback);
  const size_t n_doc_materials = materials.size();
  // Comes after the mending, so the fallback sits at index n_doc_materials, which primitives
  // without a material are given below.
  materials.push_back(fallback);

  // Coarse selection: bounds only, no vertex data read.
  std::vector<CropPrimitive> selected;
  for (size_t i = 0; i < model.nodes.size(); ++i) {
    const auto& node = model.nodes[i];
    if (map_tiles::is_hidden_world_material(node.name) || node.mesh < 0) continue;
    const auto& mesh = model.meshes[static_cast<size_t>(node.mesh)];
    if (map_tiles::is_hidden_world_material(mesh.name)) continue;
    const Mat4& world = world_matrices[i];
    const float det3 = determinant3(world);
    // A node scaled flat has determinant 0 and no inverse, so it gets a value-initialised matrix
    // instead of a division by zero.
    const Mat3 normal_matrix = std::isfinite(det3) && det3 != 0.0f ? inverse_transpose3(world) : Mat3{};
    // A mirroring transform reverses the winding of its triangles. The flag makes the fine pass
    // swap two corners to turn them back.
    const bool mirrored = determinant(world) < 0.0f;
    for (const auto& prim : mesh.primitives) {
      // tinygltf leaves -1 where the file gives no mode, and glTF defines that case as triangles.
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
      const size_t material_index = prim.material >= 0 ? static_cast<size_t>(prim.material) : n_doc_materials;
      if (material_index >= materials.size() || map_tiles::is_hidden_world_material(materials[material_index].name)) continue;
      auto pos_it = prim.attributes.find("POSITION");
      if (pos_it == prim.attributes.end()) continue;
      CropPrimitive cp{world, normal_matrix, &prim, material_index, {}, {}, mirrored};
      if (!whole_map) {
        const AccessorBounds b = accessor_bounds(scan, model, static_cast<size_t>(pos_it->second));
        if (b.kind == AccessorBounds::Malformed) continue;
        std::optional<std::pair<Vec3f, Vec3f>> box;
        if (b.kind == AccessorBounds::Given) box = world_box(world, b.min, b.max);
        // Without a usable box nothing can be ruled out, so the primitive passes on to the fine
        // pass with an open box.
        if (!box) {
          cp.box_min = {-kOpenBox, -kOpenBox, -kOpenBox};
          cp.box_max = {kOpenBox, kOpenBox, kOpenBox};
        } else {
          cp.box_min = box->first;
          cp.box_max = box->second;
          // Written as a negated comparison so that a NaN distance drops the primitive.
          if (!(box_distance_sq(center, cp.box_min, cp.box_max) <= coarse_radius_sq)) continue;
        }
      }
      selected.push_back(cp);
    }
  }

  // Fine selection, floor search and grouping.
  MaterialGroups groups;
  std::vector<bool> has_vertex_colors(materials.size(), false);
  FloorSearch floor;
  const Vec3f& c = center;
  for (const CropPrimitive& cp : selected) {
    const tinygltf::Primitive& prim = *cp.primitive;
    const size_t position = static_cast<size_t>(prim.attributes.at("POSITION"));
    const uint64_t vertex_count = model.accessors[position].count;
    const uint64_t index_count =
        prim.indices >= 0 ? model.accessors[static_cast<size_t>(prim.indices)].count : vertex_count;
    // Charged before the accessors are read, so a primitive over the budget ends the crop before
    // its data is loaded. Without an index accessor each vertex counts as one index.
    if (auto ok = files->budget.take_primitive(vertex_count, index_count); !ok) return std::unexpected(ok.error());
    auto positions = gltf::read_vec3_accessor(doc, *files, position);
    if (!positions) return std::unexpected(std::move(positions.error()));
    if (positions->empty()) continue;
    // Skipping a near-identity transform leaves the positions exactly as stored, and the normals
    // follow the same flag later.
    const bool identity = is_near_identity(cp.world, kIdentityTolerance);
    if (!identity)
      for (auto& p : *positions) p = transform_point(cp.world, p);
    const size_t count = positions->size();
    std::vector<char> inside(count, 1);
    if (!whole_map)
      for (size_t v = 0; v < count; ++v) inside[v] = distance_sq((*positions)[v], c) <= fine_radius_sq;
    const bool search_floor = auto_floor && cp.box_max[0] >= c[0] - 3.5f && cp.box_min[0] <= c[0] + 3.5f &&
                              cp.box_max[2] >= c[2] - 3.5f && cp.box_min[2] <= c[2] + 3.5f &&
                              cp.box_max[1] >= c[1] - 12.0f && cp.box_min[1] <= c[1] + 3.0f;

    std::vector<uint32_t> indices;
    if (prim.indices >= 0) {
      auto read = gltf::read_index_accessor(doc, *files, static_cast<size_t>(prim.indices));
      if (!read) return std::unexpected(std::move(read.error()));
      indices = std::move(*read);
    } else {
      indices.resize(count);
      for (size_t v = 0; v < count; ++v) indices[v] = static_cast<uint32_t>(v);
    }

    std::vector<std::array<uint32_t, 3>> kept;
    // An incomplete triple at the end is ignored: 7 indices make two triangles.
    for (size_t t = 0; t + 3 <= indices.size(); t += 3) {
      std::array<uint32_t, 3> tri{indices[t], indices[t + 1], indices[t + 2]};
      if (cp.mirrored) std::swap(tri[1], tri[2]);
      // Must come before the position lookups, as an index past the vertex count would read
      // outside the array.
      if (tri[0] >= count || tri[1] >= count || tri[2] >= count) continue;
      const Vec3f& a = (*positions)[tri[0]];
      const Vec3f& b = (*positions)[tri[1]];
      const Vec3f& d = (*positions)[tri[2]];
      if (!is_finite3(a) || !is_finite3(b) || !is_finite3(d)) continue;
      // Runs before the keep tests, so a triangle the crop drops can still supply the floor.
      if (search_floor) floor.triangle(c, a, b, d);
      bool keep = whole_map || inside[tri[0]] || inside[tri[1]] || inside[tri[2]];
      if (!keep) {
        const Vec3f centroid{(a[0] + b[0] + d[0]) * kTriangleThird, (a[1] + b[1] + d[1]) * kTriangleThird,
                             (a[2] + b[2] + d[2]) * kTriangleThird};
        keep = distance_sq(centroid, c) <= fine_radius_sq;
      }
      if (!keep) {
        // Catches large triangles, such as a ground plane whose corners and centroid all lie far
        // from the centre. The box is looser than the triangle, so some that only come near are
        // kept too.
        const Vec3f lo{std::min({a[0], b[0], d[0]}), std::min({a[1], b[1], d[1]}), std::min({a[2], b[2], d[2]})};
        const Vec3f hi{std::max({a[0], b[0], d[0]}), std::max({a[1], b[1], d[1]}), std::max({a[2], b[2], d[2]})};
        keep = box_distance_sq(c, lo, hi) <= fine_radius_sq;
      }
      if (keep) kept.push_back(tri);
    }
    // Leaving here means the normals, texture coordinates and colours of a fully cropped primitive
    // are not read.
    if (kept.empty()) continue;

    auto attribute = [&](const char* name) -> std::optional<size_t> {
      auto it = prim.attributes.find(name);
      if (it == prim.attributes.end()) return std::nullopt;
      return static_cast<size_t>(it->second);
    };
    std::vector<Vec3f> normals;
    std::vector<Vec2f> texcoords;
    std::vector<Vec4f> colors;
    if (auto a = attribute("NORMAL")) {
      auto r = gltf::read_vec3_accessor(doc, *files, *a);
      if (!r) return std::unexpected(std::move(r.error()));
      normals = std::move(*r);
    }
    if (auto a = attribute("TEXCOORD_0")) {
      auto r = gltf::read_texcoord_accessor(doc, *files, *a);
      if (!r) return std::unexpected(std::move(r.error()));
      texcoords = std::move(*r);
    }
    if (auto a = attribute("COLOR_0")) {
      auto r = gltf::read_color_accessor(doc, *files, *a);
      if (!r) return std::unexpected(std::move(r.error()));
      colors = std::move(*r);
      has_vertex_colors[cp.material_index] = true;
      const bool opaque = materials[cp.material_index].alpha_mode == "OPAQUE";
      for (auto& col : colors) {
        // A colour that is nearly zero in all four channels is taken as unset and becomes white,
        // while black with alpha 1 stays black. Otherwise an opaque material gets alpha 1.
        if (col[0] + col[1] + col[2] < 0.01f && col[3] < 0.01f)
          col = {1, 1, 1, 1};
        else if (opaque)
          col[3] = 1.0f;
      }
    }

    // The positions were moved to world space above but the normals are still local, so the
    // context carries the normal matrix and the identity flag for them.
    GroupVertexContext ctx;
    ctx.yaw_matrix = yaw_matrix;
    ctx.positions = *positions;
    ctx.center = center;
    ctx.normals = normals;
    ctx.texcoords = texcoords;
    ctx.colors = colors;
    ctx.world_is_identity = identity;
    ctx.normal_matrix = cp.normal_matrix;
    MaterialGroup& group = groups[cp.material_index];
    for (const auto& tri : kept)
      for (uint32_t s : tri) group.indices.push_back(add_group_vertex(ctx, group, s));
    // Source indices start again at 0 in the next primitive. An old entry would tie its vertices
    // to the wrong ones.
    group.vertex_map.clear();
  }

  if (auto_floor) {
    // The raised surface counts only when no floor was found, so a ledge overhead does not win
    // over ground below. With neither, the centre and vertices stay put.
    const std::optional<float> h = floor.floor ? floor.floor : floor.raised;
    if (h && std::fabs(*h - center[1]) > 0.0001f) {
      const float drop = *h - center[1];
      for (auto& [index, group] : groups)
        for (auto& v : group.vertices) v[1] -= drop;
      center[1] = *h;
    }
  }

  // Comes last because the groups have to be complete and already shifted to the floor.
  if (auto ok = finish_stage_chunk(materials, groups, has_vertex_colors, whole_map, high_path, low_path, full_disk);
      !ok)
    return std::unexpected(std::move(ok.error()));
  return center;
}

}  // namespace vv::studio
