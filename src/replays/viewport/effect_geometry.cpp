/*
 * Supplies the low-level geometry for effects and procedural meshes, plus a walk up a joint chain.
 * The push functions expand quads, sprites and rings into unindexed triangles through vertex,
 * which fixes the float order. append_frustum_band instead writes shared vertices with indices, in
 * a different vertex layout, so the two kinds of list must not be mixed.
 */
#include "src/replays/viewport/effect_geometry.h"

#include <algorithm>
#include <cmath>

#include "src/replays/viewport/pose_math.h"
#include "src/replays/viewport/vec3_ops.h"

namespace vv {
namespace {

constexpr float kTwoPi = 6.2831855f;

using namespace vec3;

void vertex(std::vector<float>& out, const Vec3f& p, float u, float v, const Vec4f& c) {
  out.insert(out.end(), {p[0], p[1], p[2], u, v, c[0], c[1], c[2], c[3]});
}

// Unit vector, or zero with false when the length is zero or not finite.
std::pair<Vec3f, bool> unit(const Vec3f& v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // The negated comparison catches a NaN length as well as zero, and the second test catches
  // overflow to infinity.
  if (!(len > 0.0f) || !std::isfinite(len)) return {Vec3f{}, false};
  return {scale(v, 1.0f / len), true};
}

float segment_angle(uint32_t i, uint32_t segments) { return float(i) / float(segments) * kTwoPi; }

}  // namespace

void push_effect_quad(std::vector<float>& out, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Vec3f& d,
                      const Vec4f& colour) {
  vertex(out, a, 0, 0, colour);
  vertex(out, b, 1, 0, colour);
  vertex(out, c, 1, 1, colour);
  vertex(out, a, 0, 0, colour);
  vertex(out, c, 1, 1, colour);
  vertex(out, d, 0, 1, colour);
}

// The second quad lists the corners backwards, which reverses the winding and also swaps the uv
// corners: d gets the (0, 0) that a has in the first.
void push_double_sided_quad(std::vector<float>& out, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Vec3f& d,
                            const Vec4f& colour) {
  push_effect_quad(out, a, b, c, d, colour);
  push_effect_quad(out, d, c, b, a, colour);
}

void push_glow_sprite(std::vector<float>& out, const Vec3f& centre, const Vec3f& axis_u, const Vec3f& axis_v,
                      float half_size, const Vec4f& colour) {
  const Vec3f u = scale(axis_u, half_size), v = scale(axis_v, half_size);
  const Vec3f p0 = sub(sub(centre, u), v), p1 = sub(add(centre, u), v), p2 = add(add(centre, u), v),
              p3 = add(sub(centre, u), v);
  // Sprites have u from 2 to 3 where strips have 0 to 1, so the value alone tells the two apart;
  // shifting it into the strip range would lose that.
  vertex(out, p0, 2, 0, colour);
  vertex(out, p1, 3, 0, colour);
  vertex(out, p2, 3, 1, colour);
  vertex(out, p0, 2, 0, colour);
  vertex(out, p2, 3, 1, colour);
  vertex(out, p3, 2, 1, colour);
}

uint32_t push_ground_ring(std::vector<float>& out, const Vec3f& centre, float radius, float width, float height,
                          uint32_t segments, const Vec4f& colour) {
  const float half = width * 0.5f;
  // The limit keeps a small ring from closing up or getting a negative inner radius: radius 0.3
  // with width 0.4 gives 0.1, raised to 0.15, and an outer radius of 0.5.
  const float inner = std::max(radius - half, 0.15f), outer = radius + half;
  const float y = centre[1] + height;
  const auto at = [&](float r, float theta) -> Vec3f {
    return {centre[0] + r * std::cos(theta), y, centre[2] + r * std::sin(theta)};
  };
  for (uint32_t i = 0; i < segments; ++i) {
    const float t0 = segment_angle(i, segments), t1 = segment_angle(i + 1, segments);
    const Vec3f i0 = at(inner, t0), o0 = at(outer, t0), o1 = at(outer, t1), i1 = at(inner, t1);
    push_effect_quad(out, i0, o0, o1, i1, colour);
    push_effect_quad(out, i1, o1, o0, i0, colour);
  }
  return segments;
}

void push_ring_wall(std::vector<float>& out, const Vec3f& centre, float radius, float height, uint32_t segments,
                    const Vec4f& colour) {
  const float base = centre[1] + 0.08f, top = base + height;
  const auto at = [&](float y, float theta) -> Vec3f {
    return {centre[0] + radius * std::cos(theta), y, centre[2] + radius * std::sin(theta)};
  };
  // Each segment writes the outside as two triangles and then the same two in reverse order.
  // Unlike push_double_sided_quad, both faces keep the same uv at each corner, so u is 0 at the
  // foot and 1 at the top from either side.
  for (uint32_t i = 0; i < segments; ++i) {
    const float t0 = segment_angle(i, segments), t1 = segment_angle(i + 1, segments);
    const Vec3f b0 = at(base, t0), b1 = at(base, t1), u0 = at(top, t0), u1 = at(top, t1);
    vertex(out, b0, 0, 0, colour);
    vertex(out, b1, 0, 1, colour);
    vertex(out, u1, 1, 1, colour);
    vertex(out, b0, 0, 0, colour);
    vertex(out, u1, 1, 1, colour);
    vertex(out, u0, 1, 0, colour);
    vertex(out, u0, 1, 0, colour);
    vertex(out, u1, 1, 1, colour);
    vertex(out, b1, 0, 1, colour);
    vertex(out, u0, 1, 0, colour);
    vertex(out, b1, 0, 1, colour);
    vertex(out, b0, 0, 0, colour);
  }
}

BeamBasis beam_basis(const Vec3f& p, const Vec3f& q) {
  Vec3f d = sub(p, q);
  const float len_sq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  d = len_sq > 0.0001f ? scale(d, 1.0f / std::sqrt(len_sq)) : Vec3f{0, 0, 1};
  // A nearly vertical direction would be almost parallel to the y axis and make the cross product
  // tiny, so the x axis is used there.
  const Vec3f axis = std::abs(d[1]) < 0.94f ? Vec3f{0, 1, 0} : Vec3f{1, 0, 0};
  BeamBasis b;
  b.right = unit(cross(axis, d)).first;
  const auto [up, ok] = unit(cross(d, b.right));
  b.up = up;
  b.up_normalised = ok;
  return b;
}

Vec3f effect_anchor_point(float length, float threshold, const Vec3f& origin, const Vec3f& direction) {
  if (!(length > threshold + 1.5f)) return origin;
  // A length of 20 moves the point 9 ahead, 30 is capped at 10, and 4 is raised from 1.8 to 2.5.
  return add(origin, scale(direction, std::min(10.0f, std::max(2.5f, 0.45f * length))));
}

void append_frustum_band(std::vector<float>& vertices, std::vector<uint32_t>& indices, float y0, float y1, float r0,
                         float r1) {
  // Indices count from the vertices already in the list, so several bands can share one mesh; the
  // list must hold whole vertices beforehand.
  const uint32_t base = static_cast<uint32_t>(vertices.size() / kHeroStaticVertexFloats);
  for (uint32_t i = 0; i < 10; ++i) {
    const float theta = float(i) / 10.0f * kTwoPi;
    const float s = std::sin(theta), c = std::cos(theta);
    // The normal leans slightly upwards by a fixed 0.15 whatever r0 and r1 are; 0.0225 is 0.15
    // squared, which makes the result unit length.
    const float inv = 1.0f / std::sqrt(s * s + c * c + 0.0225f);
    const float nx = s * inv, ny = 0.15f * inv, nz = -c * inv;
    vertices.insert(vertices.end(), {r0 * s, y0, -r0 * c, nx, ny, nz, 0.5f, 0.5f});
    vertices.insert(vertices.end(), {r1 * s, y1, -r1 * c, nx, ny, nz, 0.5f, 0.5f});
  }
  for (uint32_t k = 0; k < 10; ++k) {
    // The last side wraps to the first pair of vertices: k = 9 gives k2 = 0, which closes the band
    // without duplicates.
    const uint32_t k2 = (k + 1) % 10;
    indices.insert(indices.end(), {base + 2 * k, base + 2 * k + 1, base + 2 * k2 + 1});
    indices.insert(indices.end(), {base + 2 * k, base + 2 * k2 + 1, base + 2 * k2});
  }
  // The ten sides took 20 vertices, so the cap's centre is number 20 after base. The cap reuses
  // the band's upper rim, where the odd offsets lie.
  const uint32_t centre = base + 20;
  vertices.insert(vertices.end(), {0, y1, 0, 0, 1, 0, 0.5f, 0.5f});
  for (uint32_t k = 0; k < 10; ++k) {
    const uint32_t k2 = (k + 1) % 10;
    indices.insert(indices.end(), {centre, base + 2 * k2 + 1, base + 2 * k + 1});
  }
}

Vec4f joint_world_rotation(std::span<const RigJoint> joints, std::span<const Vec4f> local_rotations, uint32_t joint) {
  Vec4f q{0, 0, 0, 1};
  size_t j = joint;
  // The walk goes from the joint towards the root, multiplying each parent on the left. The step
  // limit ends it if the parent links form a loop, and a parent index out of range stops it with
  // the product so far.
  for (int steps = 0; j < joints.size() && j < local_rotations.size() && steps < 129; ++steps) {
    q = quat_multiply(local_rotations[j], q);
    if (!joints[j].parent) break;
    j = *joints[j].parent;
  }
  const float len_sq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (!(len_sq > 1e-8f) || !std::isfinite(len_sq)) return {0, 0, 0, 1};
  const float inv = 1.0f / std::sqrt(len_sq);
  return {q[0] * inv, q[1] * inv, q[2] * inv, q[3] * inv};
}

}  // namespace vv
