/*
 * Builds triangle meshes for tubes along polylines and for short capped collars, appending to
 * vertex and index lists that the caller owns. The sweep places a ring of vertices around each
 * point, carrying a frame from ring to ring, then joins neighbouring rings with two triangles per
 * side. A collar is a two-point sweep closed by two discs that derive their frame in the same way.
 * Each part takes its first index from the current length of the vertex list, so several parts can
 * share one pair of lists.
 */
#include "src/replays/map_tiles/tube_mesh.h"

#include <cmath>

#include "src/replays/map_tiles/map_records.h"

namespace vv {
namespace {

constexpr float kTwoPi = 6.2831855f;

Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f mul(const Vec3f& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const Vec3f& a) { return std::sqrt(dot(a, a)); }
// The reference axis for a frame around `t`.
Vec3f reference_for(const Vec3f& t) {
  // Crossing with an axis nearly parallel to t would give a vector too short to normalise well, so
  // within about 18 degrees of vertical the x axis replaces y.
  return std::abs(t[1]) > 0.95f ? Vec3f{1.0f, 0.0f, 0.0f} : Vec3f{0.0f, 1.0f, 0.0f};
}

// The order is the layout the tile files store, and the float count must equal kMapVertexFloats,
// by which vertex_count divides.
void put_vertex(std::vector<float>& out, const Vec3f& p, const Vec3f& n, float u, float v, const Rgba& c) {
  out.insert(out.end(), {p[0], p[1], p[2], n[0], n[1], n[2], u, v, c[0], c[1], c[2], c[3]});
}

uint32_t vertex_count(const std::vector<float>& vertices) {
  return static_cast<uint32_t>(vertices.size() / kMapVertexFloats);
}

// Appends a centre and 11 rim vertices, then 10 fan triangles. q and w must be perpendicular unit
// vectors spanning the cap's plane; flipped reverses the winding and leaves the stored normal
// alone.
void put_cap(const Vec3f& at, const Vec3f& normal, const Vec3f& q, const Vec3f& w, float radius, const Rgba& colour,
             bool flipped, std::vector<float>& vertices, std::vector<uint32_t>& indices) {
  constexpr uint32_t kSegments = 10;
  const uint32_t centre = vertex_count(vertices);
  put_vertex(vertices, at, normal, 0.5f, 0.5f, colour);
  for (uint32_t k = 0; k <= kSegments; ++k) {
    const float a = float(k) / float(kSegments) * kTwoPi;
    const Vec3f e = normalize_or_zero(add(mul(w, std::sin(a)), mul(q, std::cos(a))));
    put_vertex(vertices, add(at, mul(e, radius)), normal, 0.5f, 0.5f, colour);
  }
  for (uint32_t k = 1; k <= kSegments; ++k) {
    if (flipped) indices.insert(indices.end(), {centre, centre + k + 1, centre + k});
    else indices.insert(indices.end(), {centre, centre + k, centre + k + 1});
  }
}

}  // namespace

Vec3f cubic_bezier(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, const Vec3f& p3, float t) {
  const float s = 1.0f - t;
  // The weights sum to 1: at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125, and at 0 and 1 the
  // curve meets p0 and p3 exactly.
  const float a = s * s * s, b = 3.0f * t * s * s, c = 3.0f * t * t * s, d = t * t * t;
  Vec3f out;
  for (int k = 0; k < 3; ++k) out[k] = a * p0[k] + b * p1[k] + c * p2[k] + d * p3[k];
  return out;
}

float sweep_tube(std::span<const Vec3f> points, const TubeSweep& sweep, std::vector<float>& vertices,
                 std::vector<uint32_t>& indices) {
  const size_t m = points.size();
  // Zero sides would divide by zero below. The unchanged arc start is returned, so a chained sweep
  // can go on from it.
  if (m < 2 || sweep.sides == 0) return sweep.arc_start;
  const uint32_t base = vertex_count(vertices);
  const uint32_t ring = sweep.sides + 1;
  vertices.reserve(vertices.size() + m * ring * kMapVertexFloats);
  float arc = sweep.arc_start;
  Vec3f normal{};
  for (size_t i = 0; i < m; ++i) {
    if (i > 0) arc += length(sub(points[i], points[i - 1]));
    // End points take the direction of their one segment; inner points take the line between both
    // neighbours, which tilts the ring halfway into a bend. When those neighbours coincide the
    // difference is zero and the fallback applies.
    const Vec3f raw = i == 0 ? sub(points[1], points[0])
                      : i + 1 == m ? sub(points[i], points[i - 1])
                                   : sub(points[i + 1], points[i - 1]);
    Vec3f t = normalize_or_zero(raw);
    if (dot(t, t) < 0.000001f) t = sweep.fallback_tangent;

    bool carried = false;
    if (i > 0) {
      // Removes from the previous ring's normal its part along the new tangent, which turns the
      // frame as little as the bend needs. If almost nothing is left, the old normal was parallel
      // to the tangent and the frame restarts from the reference axis.
      const Vec3f n = sub(normal, mul(t, dot(normal, t)));
      if (dot(n, n) > 0.00001f) {
        normal = normalize_or_zero(n);
        carried = true;
      }
    }
    if (!carried) normal = normalize_or_zero(cross(t, reference_for(t)));
    const Vec3f binormal = normalize_or_zero(cross(t, normal));

    // The last vertex repeats the first one's position but has u = 1 instead of 0, so the texture
    // does not run backwards across the final side.
    for (uint32_t k = 0; k <= sweep.sides; ++k) {
      const float a = float(k) / float(sweep.sides) * kTwoPi;
      const Vec3f e = normalize_or_zero(add(mul(binormal, std::sin(a)), mul(normal, std::cos(a))));
      put_vertex(vertices, add(points[i], mul(e, sweep.radius)), e, float(k) / float(sweep.sides),
                 sweep.v_scale * arc, sweep.colour);
    }
  }
  indices.reserve(indices.size() + (m - 1) * sweep.sides * 6);
  for (size_t i = 0; i + 1 < m; ++i) {
    // Two points with 8 sides give rings of 9: from an empty list r0 is 0 and r1 is 9, and the
    // first side yields 0 1 10 and 0 10 9. The winding faces outwards.
    const uint32_t r0 = base + static_cast<uint32_t>(i) * ring, r1 = r0 + ring;
    for (uint32_t k = 0; k < sweep.sides; ++k) {
      const uint32_t c = r0 + k, n = r1 + k;
      indices.insert(indices.end(), {c, c + 1, n + 1, c, n + 1, n});
    }
  }
  // Passing this as the next sweep's arc_start continues v without a jump.
  return arc;
}

void build_tube_mesh(std::span<const Vec3f> points, float radius, float v_scale, uint32_t sides, const Rgba& colour,
                     std::vector<float>& vertices, std::vector<uint32_t>& indices) {
  sweep_tube(points, TubeSweep{radius, v_scale, sides, colour}, vertices, indices);
}

void build_rope_collar(const Vec3f& centre, const Vec3f& axis, float radius, const Rgba& colour,
                       std::vector<float>& vertices, std::vector<uint32_t>& indices) {
  const Vec3f low = sub(centre, mul(axis, 0.09f)), high = add(centre, mul(axis, 0.09f));
  const Vec3f ends[] = {low, high};
  build_tube_mesh(ends, radius, 1.0f, 10, colour, vertices, indices);
  // The same construction as the sweep's first frame, so with 10 segments the cap rims meet the
  // tube's rings. The rims are separate vertices because their normals point along the axis.
  const Vec3f q = normalize_or_zero(cross(axis, reference_for(axis)));
  const Vec3f w = normalize_or_zero(cross(axis, q));
  put_cap(low, mul(axis, -1.0f), q, w, radius, colour, false, vertices, indices);
  put_cap(high, axis, q, w, radius, colour, true, vertices, indices);
}

}  // namespace vv
