#include "src/replays/models_cache/placeholders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vv {
namespace {

using Colour = std::array<float, 4>;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kQuarterPi = kPi / 4.0f;

// Appends one vertex: position, normal, texture coordinate (u, t) and a white colour. That is 3 +
// 3 + 2 + 4 = 12 floats, which has to equal kModelVertexFloats, since the loops here step by that
// constant.
void push_vertex(std::vector<float>& v, float px, float py, float pz, float nx, float ny, float nz, float u, float t) {
  v.insert(v.end(), {px, py, pz, nx, ny, nz, u, t, 1.0f, 1.0f, 1.0f, 1.0f});
}

// Moves positions only; normals are directions and stay right under a shift. The loop bound leaves
// an incomplete vertex at the end alone.
void translate(ModelMesh& mesh, float dx, float dy, float dz) {
  for (size_t i = 0; i + kModelVertexFloats <= mesh.vertices.size(); i += kModelVertexFloats) {
    mesh.vertices[i] += dx;
    mesh.vertices[i + 1] += dy;
    mesh.vertices[i + 2] += dz;
  }
}

// The public cylinder builder wraps its mesh in a model. This takes that one mesh out again, for
// callers that shift it or combine it with others.
ModelMesh cylinder(float bottom_radius, float top_radius, float height, uint32_t segments, float angle_offset,
                   const Colour& colour, float metallic, float roughness) {
  return std::move(
      build_cylinder_mesh(bottom_radius, top_radius, height, segments, angle_offset, colour, metallic, roughness)
          .meshes.front());
}

CachedModel one(ModelMesh mesh) {
  CachedModel m;
  m.meshes.push_back(std::move(mesh));
  return m;
}

struct NpcShape {
  uint32_t segments;
  // The top radius comes before the bottom one here, while build_cylinder_mesh takes the bottom
  // first. Keep to the field names when passing them on.
  float height, top_radius, bottom_radius;
  float r, g, b;
};

// Indexed by the numeric value of NpcModelKind, so the rows must stay in the order of that enum.
// Too many rows don't compile, but a missing row would be filled with zeros and give a kind with
// no segments.
constexpr std::array<NpcShape, kNpcModelKindCount> kNpcShapes{{
    {8, 1.5f, 0.22f, 0.28f, 0.95f, 0.72f, 0.28f},   // trooper_amber
    {8, 1.5f, 0.22f, 0.28f, 0.35f, 0.72f, 0.98f},   // trooper_sapphire
    {8, 1.62f, 0.26f, 0.32f, 1.0f, 0.84f, 0.38f},   // medic_amber
    {8, 1.62f, 0.26f, 0.32f, 0.46f, 0.88f, 1.0f},   // medic_sapphire
    {10, 4.1f, 0.55f, 0.85f, 0.85f, 0.74f, 0.52f},  // guardian
    {8, 4.6f, 0.95f, 1.45f, 0.88f, 0.56f, 0.36f},   // walker
    {7, 1.45f, 0.34f, 0.42f, 0.76f, 0.48f, 0.96f},  // neutral
    {10, 5.2f, 1.25f, 1.75f, 0.38f, 0.92f, 0.72f},  // midboss
    {6, 3.6f, 0.72f, 1.05f, 0.98f, 0.74f, 0.28f},   // shrine_amber
    {6, 3.6f, 0.72f, 1.05f, 0.32f, 0.74f, 0.98f},   // shrine_sapphire
    {10, 5.8f, 0.85f, 1.8f, 1.0f, 0.82f, 0.34f},    // patron_effigy_amber
    {10, 5.8f, 0.85f, 1.8f, 0.38f, 0.82f, 1.0f},    // patron_effigy_sapphire
    {10, 9.5f, 0.7f, 1.05f, 0.95f, 0.74f, 0.34f},   // base_guardian_amber
    {10, 9.5f, 0.7f, 1.05f, 0.38f, 0.76f, 0.98f},   // base_guardian_sapphire
    {8, 3.6f, 0.75f, 0.95f, 0.92f, 0.38f, 0.48f},   // sinners_sacrifice
    {10, 8.5f, 1.3f, 2.1f, 1.0f, 0.72f, 0.24f},     // patron_core_amber
    {10, 8.5f, 1.3f, 2.1f, 0.34f, 0.74f, 1.0f},     // patron_core_sapphire
}};

struct PropShape {
  uint32_t segments;
  float height, top_radius, bottom_radius;
  float r, g, b;
  float metallic, roughness;
};

// Indexed by the value of WorldPropModelKind, in its order. The four-segment rows become boxes
// because the builder turns them by π/4: a bottom radius of 0.52 gives a base with sides of 0.52 ×
// √2, about 0.74.
constexpr std::array<PropShape, kWorldPropModelKindCount> kPropShapes{{
    {4, 0.9f, 0.48f, 0.52f, 0.68f, 0.46f, 0.24f, 0.05f, 0.78f},  // breakable_box
    {4, 1.15f, 0.56f, 0.6f, 0.24f, 0.46f, 0.3f, 0.35f, 0.45f},   // heavy_box
    {8, 1.55f, 0.24f, 0.42f, 0.96f, 0.78f, 0.24f, 0.75f, 0.28f},  // golden_statue
    {6, 0.75f, 0.18f, 0.36f, 0.2f, 0.96f, 0.68f, 0.15f, 0.35f},   // healing_bat
}};

// The leech jar and the alchemical flask: a blended glass body, a liquid sphere, a cork.
CachedModel jar(const Colour& liquid) {
  CachedModel m;
  ModelMesh body = cylinder(0.24f, 0.22f, 0.56f, 10, 0.0f, {0.72f, 0.92f, 0.88f, 0.52f}, 0.15f, 0.15f);
  body.double_sided = true;
  body.alpha_mode = kAlphaBlend;
  // Half the height of 0.56, which centres the glass on the origin, from y = -0.28 to 0.28. The
  // liquid below spans -0.21 to 0.13 and so stays inside it.
  translate(body, 0.0f, -0.28f, 0.0f);
  m.meshes.push_back(std::move(body));
  m.meshes.push_back(build_sphere_mesh(-0.04f, 0.17f, 8, 12, liquid, 0.05f, 0.35f, kAlphaOpaque));
  ModelMesh cork = cylinder(0.13f, 0.15f, 0.14f, 8, 0.0f, {0.58f, 0.4f, 0.24f, 1.0f}, 0.05f, 0.8f);
  // The cork runs from y = 0.26 to 0.40, so it sits 0.02 deep in the neck and leaves no gap.
  translate(cork, 0.0f, 0.26f, 0.0f);
  m.meshes.push_back(std::move(cork));
  return m;
}

CachedModel leech() {
  struct Part {
    float centre, radius, dz;
  };
  // Three balls in a row along z form the body, which reaches from z = -0.32 to 0.31. The centre
  // heights nearly equal the radii, so the balls rest at or just above y = 0.
  constexpr std::array<Part, 3> kParts{{{0.1f, 0.1f, -0.22f}, {0.14f, 0.13f, 0.0f}, {0.09f, 0.09f, 0.22f}}};
  CachedModel m;
  for (const Part& p : kParts) {
    ModelMesh s = build_sphere_mesh(p.centre, p.radius, 6, 10, {0.58f, 0.12f, 0.26f, 1.0f}, 0.1f, 0.32f, kAlphaOpaque);
    translate(s, 0.0f, 0.0f, p.dz);
    m.meshes.push_back(std::move(s));
  }
  return m;
}

}  // namespace

ModelMesh build_sphere_mesh(float centre_height, float radius, uint32_t rings, uint32_t segments, const Colour& colour,
                            float metallic, float roughness, uint8_t alpha_mode) {
  ModelMesh mesh;
  // With 8 rings and 12 segments this is 9 × 13 = 117 vertices, or 1404 floats.
  mesh.vertices.reserve(size_t{rings + 1} * (segments + 1) * kModelVertexFloats);
  for (uint32_t i = 0; i <= rings; ++i) {
    const float v = static_cast<float>(i) / static_cast<float>(rings);
    const float phi = v * kPi;
    // Runs one column past the last segment. That column lies where column 0 does but has u = 1
    // instead of 0, so a texture coordinate never has to run backwards across the seam.
    for (uint32_t j = 0; j <= segments; ++j) {
      const float u = static_cast<float>(j) / static_cast<float>(segments);
      const float theta = u * (2.0f * kPi);
      const float nx = std::cos(theta) * std::sin(phi);
      const float ny = std::cos(phi);
      const float nz = std::sin(theta) * std::sin(phi);
      // radius · n + (0, centre height, 0), so -0 becomes +0 as in a vector sum
      push_vertex(mesh.vertices, radius * nx + 0.0f, radius * ny + centre_height, radius * nz + 0.0f, nx, ny, nz, u, v);
    }
  }
  mesh.indices.reserve(size_t{rings} * segments * 6);
  for (uint32_t i = 0; i < rings; ++i) {
    for (uint32_t j = 0; j < segments; ++j) {
      // a is a corner on the upper ring and b the one straight below it. With 12 segments, i = 1
      // and j = 2 give a = 15 and b = 28, hence the triangles 15, 28, 29 and 15, 29, 16. At the
      // poles one triangle of the pair has no area, because the ring there is a single point.
      const uint32_t a = i * (segments + 1) + j;
      const uint32_t b = (i + 1) * (segments + 1) + j;
      mesh.indices.insert(mesh.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
    }
  }
  mesh.base_color = colour;
  mesh.metallic = metallic;
  mesh.roughness = roughness;
  mesh.alpha_cutoff = 0.5f;
  mesh.alpha_mode = alpha_mode;
  mesh.double_sided = alpha_mode == kAlphaBlend;
  return mesh;
}

CachedModel build_cylinder_mesh(float bottom_radius, float top_radius, float height, uint32_t segments,
                                float angle_offset, const Colour& colour, float metallic, float roughness) {
  ModelMesh mesh;
  mesh.vertices.reserve((size_t{segments} * 2 + 1) * kModelVertexFloats);
  for (uint32_t i = 0; i < segments; ++i) {
    const float theta = (static_cast<float>(i) / static_cast<float>(segments)) * (2.0f * kPi) + angle_offset;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    // Scales the normal to length one: 0.04 is the square of the 0.2 upward part, so k is about
    // 0.98. The tilt is the same, some 11 degrees, whatever the taper.
    const float k = 1.0f / std::sqrt(s * s + 0.04f + c * c);
    // Column i puts its bottom point at index 2i and its top point at 2i + 1. The index arithmetic
    // below relies on that order.
    push_vertex(mesh.vertices, bottom_radius * s, 0.0f, bottom_radius * c, k * s, 0.2f * k, k * c, 0.5f, 0.5f);
    push_vertex(mesh.vertices, top_radius * s, height, top_radius * c, k * s, 0.2f * k, k * c, 0.5f, 0.5f);
  }
  push_vertex(mesh.vertices, 0.0f, height, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f);

  // The cap centre was pushed after the rim points, so it has the index that follows them.
  const uint32_t centre = 2 * segments;
  mesh.indices.reserve(size_t{segments} * 9);
  for (uint32_t i = 0; i < segments; ++i) {
    // The last column joins back to column 0 instead of to a repeated seam column. With 4
    // segments, i = 3 gives m = 0 and the triangles 6, 0, 1 and 6, 1, 7.
    const uint32_t m = i + 1 == segments ? 0 : 2 * (i + 1);
    mesh.indices.insert(mesh.indices.end(), {2 * i, m, m + 1, 2 * i, m + 1, 2 * i + 1});
  }
  for (uint32_t j = 0; j < segments; ++j) {
    // Top points have odd indices, so the neighbour of 2j + 1 is 2j + 3, and the last one wraps to
    // 1. With 4 segments the cap ends with 8, 7, 1.
    const uint32_t n = j + 1 == segments ? 1 : 2 * j + 3;
    mesh.indices.insert(mesh.indices.end(), {centre, 2 * j + 1, n});
  }
  mesh.base_color = colour;
  mesh.metallic = metallic;
  mesh.roughness = roughness;
  mesh.alpha_cutoff = 0.5f;
  return one(std::move(mesh));
}

// A unit of a kind past the list: a plain grey figure, a trooper's height.
constexpr NpcShape kPlainNpcShape{8, 1.6f, 0.24f, 0.3f, 0.62f, 0.64f, 0.68f};

CachedModel build_npc_placeholder_model(NpcModelKind kind) {
  const auto v = static_cast<uint8_t>(kind);
  const NpcShape& s = v < kNpcShapes.size() ? kNpcShapes[v] : kPlainNpcShape;
  return build_cylinder_mesh(s.bottom_radius, s.top_radius, s.height, s.segments, 0.0f, {s.r, s.g, s.b, 1.0f}, 0.15f,
                             0.55f);
}

CachedModel build_orb_placeholder_model(OrbModelKind kind) {
  CachedModel m;
  // There is no default case: a value outside the enum gives a model without meshes. In the two
  // souls with a halo, the opaque core comes before the blended shell around it.
  switch (kind) {
    case OrbModelKind::CreepSoul:
      m.meshes.push_back(build_sphere_mesh(0.0f, 0.19f, 8, 12, {0.95f, 1.0f, 1.0f, 1.0f}, 0.1f, 0.12f, kAlphaOpaque));
      m.meshes.push_back(build_sphere_mesh(0.0f, 0.33f, 10, 14, {0.65f, 0.94f, 1.0f, 0.46f}, 0.05f, 0.15f, kAlphaBlend));
      break;
    case OrbModelKind::UnsecuredSoul:
      m.meshes.push_back(build_sphere_mesh(0.62f, 0.38f, 10, 14, {1.0f, 0.92f, 0.45f, 1.0f}, 0.35f, 0.15f, kAlphaOpaque));
      m.meshes.push_back(build_sphere_mesh(0.62f, 0.64f, 12, 16, {1.0f, 0.78f, 0.22f, 0.48f}, 0.15f, 0.18f, kAlphaBlend));
      break;
    case OrbModelKind::CrateSoul:
      m.meshes.push_back(build_sphere_mesh(0.28f, 0.22f, 8, 12, {1.0f, 0.86f, 0.32f, 1.0f}, 0.3f, 0.2f, kAlphaOpaque));
      break;
    case OrbModelKind::SoulUrn:
      m = build_cylinder_mesh(0.44f, 0.34f, 1.32f, 10, 0.0f, {0.92f, 0.76f, 0.26f, 1.0f}, 0.78f, 0.26f);
      break;
  }
  return m;
}

CachedModel build_world_prop_placeholder_model(WorldPropModelKind kind) {
  const auto v = static_cast<uint8_t>(kind);
  // A value past the table falls back to the first row, so there is always a shape to draw.
  const PropShape& s = kPropShapes[v < kPropShapes.size() ? v : 0];
  return build_cylinder_mesh(s.bottom_radius, s.top_radius, s.height, s.segments, kQuarterPi, {s.r, s.g, s.b, 1.0f},
                             s.metallic, s.roughness);
}

CachedModel build_ability_placeholder_model(AbilityModelKind kind) {
  using K = AbilityModelKind;
  switch (kind) {
    case K::None:
      return {};
    case K::NurseLeechJar:
      return jar({0.86f, 0.18f, 0.36f, 1.0f});
    case K::AlchemicalFlask:
      return jar({0.32f, 0.88f, 0.62f, 1.0f});
    case K::NurseLeech:
      return leech();
    case K::McginnisTurret:
      return build_cylinder_mesh(0.52f, 0.34f, 1.35f, 8, 0.0f, {0.42f, 0.56f, 0.78f, 1.0f}, 0.65f, 0.35f);
    case K::EngineerWall:
      // Four segments turned by π/4 make a square block whose sides are 2.4 × √2, about 3.4.
      return build_cylinder_mesh(2.4f, 2.4f, 2.8f, 4, kQuarterPi, {0.36f, 0.62f, 0.88f, 1.0f}, 0.55f, 0.4f);
    case K::KelvinIceDome:
      // The centre is at 2.2 and the radius is 4.4, so the sphere reaches from y = -2.2 to 6.6.
      // The part under the ground makes it look like a dome.
      return one(build_sphere_mesh(2.2f, 4.4f, 12, 18, {0.48f, 0.88f, 1.0f, 0.38f}, 0.1f, 0.18f, kAlphaBlend));
    case K::ViscousCube:
      return build_cylinder_mesh(1.15f, 1.15f, 1.95f, 4, kQuarterPi, {0.28f, 0.92f, 0.48f, 0.72f}, 0.1f, 0.22f);
    case K::ViscousSphere:
      return one(build_sphere_mesh(0.92f, 0.9f, 10, 14, {0.3f, 0.94f, 0.48f, 1.0f}, 0.12f, 0.22f, kAlphaOpaque));
    default:
      break;
  }
  ModelMesh m = cylinder(0.22f, 0.16f, 0.52f, 8, 0.0f, {0.86f, 0.72f, 0.38f, 1.0f}, 0.45f, 0.38f);
  const bool stands = kind == K::VindictaStake || kind == K::BouncePad || kind == K::SinclairRabbit ||
                      kind == K::ChessRook;
  // Half of the 0.52 height, which centres the cylinder on the origin for the kinds that don't
  // stand.
  if (!stands) translate(m, 0.0f, -0.26f, 0.0f);
  return one(std::move(m));
}

void fit_model_to_size(std::span<ModelMesh> meshes, float target_size, bool on_ground) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The box starts inside out, so the first real coordinate sets both ends. If none turns up, the
  // infinities remain and the check after the loop returns.
  std::array<float, 3> lo{kInf, kInf, kInf};
  std::array<float, 3> hi{-kInf, -kInf, -kInf};
  for (const ModelMesh& mesh : meshes) {
    if (mesh.vertices.size() < kModelVertexFloats) continue;
    for (size_t i = 0; i + kModelVertexFloats <= mesh.vertices.size(); i += kModelVertexFloats) {
      for (size_t a = 0; a < 3; ++a) {
        const float p = mesh.vertices[i + a];
        if (std::isnan(p)) continue;
        lo[a] = std::min(lo[a], p);
        hi[a] = std::max(hi[a], p);
      }
    }
  }
  for (size_t a = 0; a < 3; ++a)
    if (!std::isfinite(lo[a]) || !std::isfinite(hi[a])) return;
  const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  // Written as a negated comparison so that an extent that is not a number is refused too. The
  // second test catches a difference between two finite ends that overflows to infinity.
  if (!(extent >= 0.0001f) || !std::isfinite(extent)) return;

  // One scale for the three axes keeps the proportions, and one box for the whole span keeps the
  // parts together. With x from -1 to 3, y from 0 to 2, z from 0 to 1 and a target of 2 on the
  // ground, the scale is 0.5 and x becomes -1 to 1, y 0 to 1 and z -0.25 to 0.25.
  const float scale = target_size / extent;
  const float cx = (lo[0] + hi[0]) / 2.0f;
  const float cy = on_ground ? lo[1] : (lo[1] + hi[1]) / 2.0f;
  const float cz = (lo[2] + hi[2]) / 2.0f;
  for (ModelMesh& mesh : meshes) {
    if (mesh.vertices.size() < kModelVertexFloats) continue;
    for (size_t i = 0; i + kModelVertexFloats <= mesh.vertices.size(); i += kModelVertexFloats) {
      mesh.vertices[i] = (mesh.vertices[i] - cx) * scale;
      mesh.vertices[i + 1] = (mesh.vertices[i + 1] - cy) * scale;
      mesh.vertices[i + 2] = (mesh.vertices[i + 2] - cz) * scale;
    }
  }
}

}  // namespace vv
