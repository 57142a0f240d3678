/*
 * Prepares two per-frame inputs from the camera and the stage. One is a light matrix whose
 * translation is snapped to shadow texels; the other is a short list of lights, scored one by one
 * and then picked greedily so that they spread out. Nothing is kept between calls, so equal inputs
 * give equal results.
 */
#include "src/studio/map_lights.h"

#include <algorithm>
#include <cmath>

namespace vv {
namespace {

float dot3(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross3(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Right-handed look-at: rows (s, -s.eye), (u, -u.eye), (-f, f.eye), (0, 0, 0, 1).
Mat4 look_at(const Vec3f& eye, const Vec3f& target, const Vec3f& up) {
  const Vec3f f = normalize_or_zero({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
  const Vec3f s = normalize_or_zero(cross3(f, up));
  const Vec3f u = cross3(s, f);
  // Stored column by column: the rows named above run across every fourth element, and the
  // translation sits in elements 12 to 14.
  return {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, -dot3(s, eye), -dot3(u, eye), dot3(f, eye), 1};
}

Mat4 orthographic(float h, float near_z, float far_z) {
  Mat4 m{};
  m[0] = 1.0f / h;
  m[5] = 1.0f / h;
  // Maps view depth -near to -1 and -far to 1. With near 0.5 and far 68, a point at z = -0.5 gives
  // 1/67.5 - 68.5/67.5 = -1.
  m[10] = -2.0f / (far_z - near_z);
  m[14] = -(far_z + near_z) / (far_z - near_z);
  m[15] = 1.0f;
  return m;
}

}  // namespace

Mat4 shadow_light_matrix(const Vec3f& centre, const Vec3f& key_dir, float half_extent, float distance) {
  // A key too short to have a usable direction, or one holding NaN, fails the test and takes the
  // fixed direction.
  Vec3f d = dot3(key_dir, key_dir) > 1e-4f ? normalize_or_zero(key_dir) : Vec3f{0.450948f, 0.781643f, 0.430906f};
  if (dot3(d, d) == 0.0f) d = {0.450948f, 0.781643f, 0.430906f};
  const Vec3f eye{centre[0] + d[0] * distance, centre[1] + d[1] * distance, centre[2] + d[2] * distance};
  // Near-vertical light would be almost parallel to the y axis, and the cross product in look_at
  // would shrink towards zero, so z serves as up.
  const Vec3f up = std::fabs(d[1]) > 0.95f ? Vec3f{0, 0, 1} : Vec3f{0, 1, 0};
  Mat4 view = look_at(eye, centre, up);
  // Keep the texel grid fixed in the world: the origin's light-space x and y on whole texels.
  const float texel = 2.0f * half_extent / static_cast<float>(kShadowMapSize);
  // Snapping happens before projection, while units are still world lengths. Half-extent 13.5
  // gives a texel of 27/2048, about 0.0132; an origin at 0.02 is 1.52 texels and moves to 2, about
  // 0.0264. Without it shadow edges would shimmer as the centre moves.
  if (texel > 0.0f && std::isfinite(texel)) {
    for (int row = 0; row < 2; ++row) {
      const float origin = view[12 + row];
      view[12 + row] += std::round(origin / texel) * texel - origin;
    }
  }
  return multiply(orthographic(half_extent, 0.5f, 2.0f * distance + 4.0f), view);
}

std::optional<float> map_light_score(const studio::ExtractedMapLight& light, const Vec3f& eye, const Vec3f& forward) {
  const float r = std::max(light.range, 0.5f);
  const Vec3f delta{light.pos[0] - eye[0], light.pos[1] - eye[1], light.pos[2] - eye[2]};
  const float a = dot3(forward, delta);
  // a is the distance along the view, negative behind the eye. Range 4 at a = -5 cannot reach the
  // view; the negated test also drops NaN.
  if (!(r + a > 0.0f)) return std::nullopt;
  if (a <= 0.0f && light.cos_outer > -1.0f) {
    const Vec3f axis = normalize_or_zero(light.dir);
    if (dot3(axis, axis) > 1e-6f) {
      const float c = dot3(axis, forward);
      const float co = light.cos_outer;
      // The sum is the cosine of the axis angle minus the cone's half-angle. With a 30 degree
      // half-angle, an axis 130 degrees from the view leaves 100, so no ray heads forward and the
      // light is dropped; at 110 it leaves 80 and stays.
      if (c < co && co * c + std::sqrt(std::max(1.0f - co * co, 0.0f)) * std::sqrt(std::max(1.0f - c * c, 0.0f)) <= 0.0f)
        return std::nullopt;
    }
  }
  const float dist = std::sqrt(dot3(delta, delta));
  float behind = 1.0f;
  if (a < 0.0f) {
    behind = std::min(1.0f, (r + a) / r);
    // Range 10 and 2 m behind gives 0.8 x 0.45 = 0.36 when close by; 5 m behind gives 0.25 x 0.08
    // = 0.02.
    behind = a > -3.0f && dist < 7.0f ? behind * 0.45f : behind * behind * 0.08f;
  }
  float view = 1.0f;
  // Closer than this the direction says little, so the view factor stays 1.
  if (dist > 0.25f) {
    const float c = a / dist;
    if (c >= 0.45f) {
      view = 0.55f + 0.45f * std::clamp((c - 0.45f) / 0.55f, 0.0f, 1.0f);
    } else {
      const float t = std::clamp((c + 0.1f) / 0.55f, 0.0f, 1.0f);
      // At c = 0.45 both branches give 0.55, so a light does not jump in score as the camera
      // turns; from c = -0.1 down it rests at 0.02.
      view = 0.53f * t * t * t + 0.02f;
    }
  }
  const float lum = 0.2126f * light.color[0] + 0.7152f * light.color[1] + 0.0722f * light.color[2];
  const float reach = std::min(std::max(r / (0.25f * dist + 4.5f), 0.25f), 2.5f);
  return (std::max(lum, 0.15f) * 0.6f + 0.4f) * std::max(light.intensity, 0.01f) * reach * view * behind;
}

std::vector<studio::ExtractedMapLight> choose_map_lights(std::span<const studio::ExtractedMapLight> lights,
                                                         const Vec3f& eye, const Vec3f& forward) {
  // Each candidate keeps its count of picked lights within 6.5 m and its distance to the
  // closest one, updated once per pick.
  struct Candidate {
    float score;
    size_t index;
    bool picked = false;
    int near = 0;
    float closest = INFINITY;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < lights.size(); ++i) {
    const auto score = map_light_score(lights[i], eye, forward);
    if (score && *score > 0.0f) candidates.push_back({*score, i});
  }
  std::vector<studio::ExtractedMapLight> out;
  const size_t picks = std::min(candidates.size(), kMaxMapLights);
  out.reserve(picks);
  for (size_t pick = 0; pick < picks; ++pick) {
    Candidate* best = nullptr;
    float best_value = 0.0f;
    for (Candidate& c : candidates) {
      if (c.picked) continue;
      float value = c.score;
      // A score of 10 with one picked light 3.25 m away becomes 10 x 0.22 x 0.5 = 1.1. Crowding
      // stops counting after three neighbours.
      if (c.near > 0)
        value *= std::pow(0.22f, static_cast<float>(std::min(c.near, 3))) *
                 (c.closest < 0.75f ? 0.015f : std::clamp(c.closest / 6.5f, 0.1f, 1.0f));
      // The first unpicked candidate is taken unconditionally, so best is set on every round; ties
      // keep the earlier light.
      if (!best || value > best_value) {
        best = &c;
        best_value = value;
      }
    }
    best->picked = true;
    const auto& p = lights[best->index].pos;
    for (Candidate& c : candidates) {
      if (c.picked) continue;
      const auto& q = lights[c.index].pos;
      const float dx = q[0] - p[0], dy = 0.35f * (q[1] - p[1]), dz = q[2] - p[2];
      const float e = std::sqrt(dx * dx + dy * dy + dz * dz);
      // Updating against the newest pick alone is enough, as earlier picks are already in near and
      // closest.
      if (e < 6.5f) ++c.near;
      c.closest = std::min(c.closest, e);
    }
    out.push_back(lights[best->index]);
  }
  return out;
}

}  // namespace vv
