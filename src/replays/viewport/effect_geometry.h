#pragma once
// Builders of the effects pass's triangles and small geometry routines of the posing and the
// procedural meshes. Effect vertices are 9 floats (x y z, u v, r g b a); every builder appends whole
// triangles and never removes anything. u runs across a strip and v along it; sprites use u 2..3.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

// a-b-c-d as (a, b, c), (a, c, d); uv a (0, 0), b (1, 0), c (1, 1), d (0, 1).
void push_effect_quad(std::vector<float>& out, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Vec3f& d,
                      const Vec4f& colour);
// The quad, then d-c-b-a facing the other way.
void push_double_sided_quad(std::vector<float>& out, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Vec3f& d,
                            const Vec4f& colour);
// A quad of centre ± axis_u·half ± axis_v·half with u 2..3; the axes are used as given.
void push_glow_sprite(std::vector<float>& out, const Vec3f& centre, const Vec3f& axis_u, const Vec3f& axis_v,
                      float half_size, const Vec4f& colour);
// A flat double-sided annulus at centre.y + height, inner radius at least 0.15. Returns segments.
uint32_t push_ground_ring(std::vector<float>& out, const Vec3f& centre, float radius, float width, float height,
                          uint32_t segments, const Vec4f& colour);
// A double-sided vertical band from centre.y + 0.08 up by height; u runs up the wall.
void push_ring_wall(std::vector<float>& out, const Vec3f& centre, float radius, float height, uint32_t segments,
                    const Vec4f& colour);

struct BeamBasis {
  Vec3f right{};
  Vec3f up{};
  bool up_normalised = false;
};
// Unit vectors across the direction p - q ((0, 0, 1) when p and q meet).
BeamBasis beam_basis(const Vec3f& p, const Vec3f& q);

// origin + direction · clamp(0.45 · length, 2.5, 10) when length > threshold + 1.5, else origin.
Vec3f effect_anchor_point(float length, float threshold, const Vec3f& origin, const Vec3f& direction);

// Appends a 10-sided band from (y0, r0) to (y1, r1), capped at the top, open at the bottom, to an
// 8-float mesh: 21 vertices and 90 indices.
void append_frustum_band(std::vector<float>& vertices, std::vector<uint32_t>& indices, float y0, float y1, float r0,
                         float r1);

// The product root ⊗ … ⊗ parent ⊗ joint of the local rotations, at most 129 factors, normalised
// (the identity when it vanishes). `local_rotations` holds one entry per joint.
Vec4f joint_world_rotation(std::span<const RigJoint> joints, std::span<const Vec4f> local_rotations, uint32_t joint);

}  // namespace vv
