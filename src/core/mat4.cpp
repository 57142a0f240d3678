/*
 * Plain float arithmetic on small matrices and vectors, without shared state. Everything relies on
 * the same column-major indexing, so a transposed input gives a wrong result, not an error.
 */
#include "src/core/mat4.h"

#include <cmath>

namespace vv {

// Column c of the result is a applied to column c of b, so b acts first on a point.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 m{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a[k * 4 + r] * b[c * 4 + k];
      m[c * 4 + r] = v;
    }
  return m;
}

Vec3f transform_point(const Mat4& m, const Vec3f& p) {
  Vec3f out{};
  for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  return out;
}

// There is no translation term, and the result isn't renormalised here.
Vec3f transform_vector(const Mat3& n, const Vec3f& v) {
  Vec3f out{};
  for (int r = 0; r < 3; ++r) out[r] = n[r] * v[0] + n[3 + r] * v[1] + n[6 + r] * v[2];
  return out;
}

// The rotation terms assume a unit quaternion; another length distorts the matrix. A quarter turn
// about z has z = w = 0.7071, so zz = wz = 0.5 and the first column is (0, 1, 0) times s[0]: x
// turns into y.
Mat4 mat4_from_trs(const Vec3f& t, const Vec4f& q, const Vec3f& s) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float xx = x * x, yy = y * y, zz = z * z;
  const float xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
  // Rotation columns, each scaled by its axis' scale.
  return {(1 - 2 * (yy + zz)) * s[0], 2 * (xy + wz) * s[0],       2 * (xz - wy) * s[0],       0,
          2 * (xy - wz) * s[1],       (1 - 2 * (xx + zz)) * s[1], 2 * (yz + wx) * s[1],       0,
          2 * (xz + wy) * s[2],       2 * (yz - wx) * s[2],       (1 - 2 * (xx + yy)) * s[2], 0,
          t[0],                       t[1],                       t[2],                       1};
}

namespace {

float at(const Mat4& m, int r, int c) { return m[c * 4 + r]; }

Vec3f column(const Mat4& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

float determinant(const Mat4& m) {
  // Laplace expansion over 2 x 2 minors of the first two and last two rows.
  const float s0 = at(m, 0, 0) * at(m, 1, 1) - at(m, 1, 0) * at(m, 0, 1);
  const float s1 = at(m, 0, 0) * at(m, 1, 2) - at(m, 1, 0) * at(m, 0, 2);
  const float s2 = at(m, 0, 0) * at(m, 1, 3) - at(m, 1, 0) * at(m, 0, 3);
  const float s3 = at(m, 0, 1) * at(m, 1, 2) - at(m, 1, 1) * at(m, 0, 2);
  const float s4 = at(m, 0, 1) * at(m, 1, 3) - at(m, 1, 1) * at(m, 0, 3);
  const float s5 = at(m, 0, 2) * at(m, 1, 3) - at(m, 1, 2) * at(m, 0, 3);
  const float c5 = at(m, 2, 2) * at(m, 3, 3) - at(m, 3, 2) * at(m, 2, 3);
  const float c4 = at(m, 2, 1) * at(m, 3, 3) - at(m, 3, 1) * at(m, 2, 3);
  const float c3 = at(m, 2, 1) * at(m, 3, 2) - at(m, 3, 1) * at(m, 2, 2);
  const float c2 = at(m, 2, 0) * at(m, 3, 3) - at(m, 3, 0) * at(m, 2, 3);
  const float c1 = at(m, 2, 0) * at(m, 3, 2) - at(m, 3, 0) * at(m, 2, 2);
  const float c0 = at(m, 2, 0) * at(m, 3, 1) - at(m, 3, 0) * at(m, 2, 1);
  // Each minor of the top rows pairs with the one of the bottom rows over the other two columns;
  // the signs alternate by column pair, so terms can't be reordered without them.
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

float determinant3(const Mat4& m) { return dot(column(m, 0), cross(column(m, 1), column(m, 2))); }

// With a scale of (2, 1, 1) the determinant is 2 and the first column becomes (0.5, 0, 0), the
// others staying as they were. A mirroring matrix has a negative determinant, and dividing by it
// keeps the signs right.
Mat3 inverse_transpose3(const Mat4& m) {
  const Vec3f a0 = column(m, 0), a1 = column(m, 1), a2 = column(m, 2);
  const float det = dot(a0, cross(a1, a2));
  const Vec3f c0 = cross(a1, a2), c1 = cross(a2, a0), c2 = cross(a0, a1);
  return {c0[0] / det, c0[1] / det, c0[2] / det, c1[0] / det, c1[1] / det,
          c1[2] / det, c2[0] / det, c2[1] / det, c2[2] / det};
}

bool is_near_identity(const Mat4& m, float tolerance) {
  for (int i = 0; i < 16; ++i)
    if (!(std::fabs(m[i] - kIdentityMat4[i]) <= tolerance)) return false;
  return true;
}

Vec3f normalize_or_zero(const Vec3f& v) {
  const float inv = 1.0f / std::sqrt(dot(v, v));
  // A zero vector gives an infinite reciprocal, a length that overflows gives 0 and a NaN fails
  // the comparison; all three return zeros.
  if (!(inv > 0.0f) || !std::isfinite(inv)) return {0, 0, 0};
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

}  // namespace vv
