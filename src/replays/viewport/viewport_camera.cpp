/*
 * Derives the eye and target from the scene alone, keeping nothing between calls. The followed
 * hero is looked up first, then the first hero stands in; free mode or an empty hero list uses the
 * free eye.
 */
#include "src/replays/viewport/viewport_camera.h"

#include <cmath>
#include <numbers>

namespace vv {
namespace {

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// Zero, infinite or NaN lengths give the zero vector, which makes a later `along` step return its
// base unchanged.
Vec3f normalised(Vec3f v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const float inv = 1.0f / len;
  if (!(std::isfinite(inv) && inv > 0.0f)) return {0, 0, 0};
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

Vec3f along(Vec3f base, float k, Vec3f dir) { return {base[0] + k * dir[0], base[1] + k * dir[1], base[2] + k * dir[2]}; }

// max where a NaN on one side yields the other.
float max_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

}  // namespace

Vec3f forward_vector(float yaw_deg, float pitch_deg) {
  const float y = yaw_deg * kDeg, p = pitch_deg * kDeg;
  return {std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p)};
}

ViewportCamera compute_viewport_camera(const ReplayViewportScene& scene) {
  const ViewportHero* hero = nullptr;
  for (const ViewportHero& h : scene.heroes)
    if (h.slot == scene.followed_slot) {
      hero = &h;
      break;
    }
  if (!hero && !scene.heroes.empty()) hero = &scene.heroes.front();

  ViewportCamera cam;
  if (scene.free_camera || !hero) {
    const float distance = scene.free_camera ? 18.0f : 16.0f;
    const Vec3f f = normalised(forward_vector(scene.free_yaw_deg, scene.free_pitch_deg));
    cam.eye = scene.free_eye;
    cam.target = along(cam.eye, distance, f);
    return cam;
  }
  float pitch = std::isfinite(hero->pitch_deg) ? hero->pitch_deg * 0.85f : 0.0f;
  // A hero pitch of 80 becomes 68 after scaling and is then held at 65, so the view never turns
  // vertical.
  pitch = std::max(-65.0f, std::min(pitch, 65.0f));
  const Vec3f f = normalised(forward_vector(hero->yaw_deg, pitch));
  const float yaw = hero->yaw_deg * kDeg;
  // Built from yaw alone, so the sideways direction stays level whatever the pitch; yaw 0 gives r
  // = (1, 0, 0).
  const Vec3f flat = normalised({std::sin(yaw), 0.0f, -std::cos(yaw)});
  // flat × up = (-flat.z, 0, flat.x)
  const Vec3f r = normalised({-flat[2], 0.0f, flat[0]});
  const float e = std::isfinite(hero->eye_height) && hero->eye_height > 0.5f ? hero->eye_height : 1.65f;
  const Vec3f& p = hero->position;
  const Vec3f pivot{p[0], p[1] + e + 0.55f, p[2]};
  // For a hero at the origin with yaw 0, pitch 0 and e = 1.65, the eye is (0.58, 2.2, 3.9) and the
  // target (0.25, 1.65, -18).
  cam.eye = along(along(pivot, 0.58f, r), -3.9f, f);
  // Looking up swings the eye down behind the hero: pitch 60 scales to 51 and would put it near
  // -0.83, so it is raised to 0.45 above the hero's position.
  cam.eye[1] = max_nan(cam.eye[1], p[1] + 0.45f);
  cam.target = along(along(Vec3f{p[0], p[1] + e, p[2]}, 18.0f, f), 0.25f, r);
  return cam;
}

}  // namespace vv
