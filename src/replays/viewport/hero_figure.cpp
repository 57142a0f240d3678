/*
 * Builds two simple meshes in code, with no model file needed. Each vertex is 8 floats (position,
 * normal, texture coordinates), and the figure is assembled by appending bands and markers to one
 * shared vertex and index list.
 */
#include "src/replays/viewport/hero_figure.h"

#include "src/replays/viewport/effect_geometry.h"

namespace vv {
namespace {

void append_marker(ModelMeshV1& m, const Vec3f& tip, const Vec3f& left, const Vec3f& right) {
  // Read before the insert: a count taken afterwards would make the indices point past the three
  // new corners.
  const uint32_t base = static_cast<uint32_t>(m.vertex_count());
  for (const Vec3f& p : {tip, left, right}) m.vertices.insert(m.vertices.end(), {p[0], p[1], p[2], 0, 1, 0, 0.5f, 0.5f});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
}

}  // namespace

ModelMeshV1 build_hero_placeholder_mesh() {
  ModelMeshV1 m;
  append_frustum_band(m.vertices, m.indices, 0.12f, 1.62f, 0.42f, 0.34f);
  append_frustum_band(m.vertices, m.indices, 1.66f, 2.22f, 0.25f, 0.22f);
  append_marker(m, {0, 0.11f, -1.38f}, {-0.34f, 0.11f, -0.78f}, {0.34f, 0.11f, -0.78f});
  append_marker(m, {0, 1.96f, -0.58f}, {-0.16f, 1.96f, -0.18f}, {0.16f, 1.96f, -0.18f});
  m.base_color = {1, 1, 1, 1};
  m.metallic = 0.0f;
  m.roughness = 0.6f;
  return m;
}

ModelMeshV1 build_ground_plane_mesh() {
  ModelMeshV1 m;
  m.vertices = {-300, 4, -300, 0, 1, 0, 0, 0, 300, 4, -300, 0, 1, 0, 1, 0,
                300,  4, 300,  0, 1, 0, 1, 1, -300, 4, 300, 0, 1, 0, 0, 1};
  // Both triangles wind counter-clockwise seen from above, in agreement with the +y normals.
  m.indices = {0, 2, 1, 0, 3, 2};
  m.base_color = {0.3f, 0.3f, 0.35f, 1.0f};
  m.metallic = 0.0f;
  m.roughness = 0.85f;
  return m;
}

}  // namespace vv
