#pragma once
// Tubes for the rope and zipline layers: a ring of vertices swept along a polyline, its normal
// carried from point to point so the tube does not twist, appended to one MapMesh's lists.
// Vertices are MapMesh's 12 floats (position, normal, uv, colour); indices count from the
// start of the vertex list. Normals are unit length or zero, never NaN.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "src/core/mat4.h"

namespace vv {

using Rgba = std::array<float, 4>;

// The cubic Bezier point of p0..p3 at t in 0..1.
Vec3f cubic_bezier(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, const Vec3f& p3, float t);

// How a tube is swept. The ring of sides + 1 vertices at point i has u = k / sides and
// v = v_scale × (arc_start + arc length up to i); a tangent shorter than 0.001 becomes
// fallback_tangent.
struct TubeSweep {
  float radius = 0.0f;
  float v_scale = 1.0f;
  uint32_t sides = 8;
  Rgba colour{1.0f, 1.0f, 1.0f, 1.0f};
  Vec3f fallback_tangent{0.0f, 1.0f, 0.0f};
  float arc_start = 0.0f;
};

// Appends points.size() rings and 2 × sides × (points - 1) triangles (nothing for fewer than
// two points); returns arc_start plus the polyline's length.
float sweep_tube(std::span<const Vec3f> points, const TubeSweep& sweep, std::vector<float>& vertices,
                 std::vector<uint32_t>& indices);

// sweep_tube with the tangent fallback (0, 1, 0) and the arc length from 0.
void build_tube_mesh(std::span<const Vec3f> points, float radius, float v_scale, uint32_t sides, const Rgba& colour,
                     std::vector<float>& vertices, std::vector<uint32_t>& indices);

// A collar around the unit axis at `centre`: a 10-sided tube 0.18 long and two flat caps of 10
// segments (46 vertices, 40 triangles).
void build_rope_collar(const Vec3f& centre, const Vec3f& axis, float radius, const Rgba& colour,
                       std::vector<float>& vertices, std::vector<uint32_t>& indices);

}  // namespace vv
