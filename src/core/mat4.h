#pragma once
// Small vectors and column-major 4 x 4 float matrices applied to column vectors: element
// (row r, column c) is m[c * 4 + r], and a world matrix is parent x local. Normals go through
// the inverse transpose of the upper 3 x 3 part and are renormalised.
#include <array>

namespace vv {

using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;
using Vec4f = std::array<float, 4>;
using Mat3 = std::array<float, 9>;   // column-major
using Mat4 = std::array<float, 16>;  // column-major

inline constexpr Mat3 kIdentityMat3{1, 0, 0, 0, 1, 0, 0, 0, 1};
inline constexpr Mat4 kIdentityMat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Mat4 multiply(const Mat4& a, const Mat4& b);

// m x (p, 1), w dropped.
Vec3f transform_point(const Mat4& m, const Vec3f& p);
// n x v.
Vec3f transform_vector(const Mat3& n, const Vec3f& v);

// translation x rotation x scale; the rotation a quaternion (x, y, z, w) used as given.
Mat4 mat4_from_trs(const Vec3f& translation, const Vec4f& rotation_xyzw, const Vec3f& scale);

float determinant(const Mat4& m);
// Determinant of the upper 3 x 3 part.
float determinant3(const Mat4& m);
// Inverse transpose of the upper 3 x 3 part: its columns are the cross products of the column
// pairs divided by their determinant. The caller rules out a (near) zero determinant.
Mat3 inverse_transpose3(const Mat4& m);

// Every element within `tolerance` of the identity's.
bool is_near_identity(const Mat4& m, float tolerance);

// v / |v|, or (0, 0, 0) when the length gives no positive finite reciprocal.
Vec3f normalize_or_zero(const Vec3f& v);

}  // namespace vv
