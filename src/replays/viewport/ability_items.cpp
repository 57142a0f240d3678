/*
 * Turns the scene's ability objects and casts into a flat list of draw items, each with a matrix,
 * centre, kind, team and radius. Objects come first, then casts, and a cast adds nothing while an
 * object of the matching kind already lies close to where it would appear, so the same thing is
 * not drawn twice. Motion is computed afresh from the scene time and cast progress, with no state
 * kept between calls.
 */
#include "src/replays/viewport/ability_items.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "src/replays/viewport/object_transforms.h"

namespace vv {
namespace {

constexpr float kPi = 3.14159265358979f;
// Must equal the length of kRadius: kinds are checked against it before kRadius is indexed with
// kind - 1.
constexpr uint8_t kMaxKind = 26;

// Object radius per scale, by kind 1..26 (index kind - 1). Placed objects add 1.2 to the scaled
// value, thrown casts 1.5 and flying ones 1.0 to the unscaled one.
constexpr std::array<float, 26> kRadius{0.82f, 0.72f, 0.6f, 0.65f, 1.5f,  5.6f,  9.2f,  0.62f, 2.15f,
                                        1.85f, 1.35f, 0.88f, 0.65f, 1.1f, 0.78f, 0.68f, 0.68f, 0.62f,
                                        1.05f, 0.95f, 0.66f, 0.72f, 0.58f, 1.95f, 0.92f, 1.75f};

bool in(uint8_t kind, std::initializer_list<uint8_t> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}
bool tumbles(uint8_t k) { return in(k, {1, 3, 8, 13, 14, 15, 21, 22, 23}); }
bool stands(uint8_t k) { return in(k, {5, 6, 7, 9, 10, 19, 24, 25, 26}); }
// The standing kinds plus 2. These casts show at their target for the whole cast instead of flying
// there.
bool thrown(uint8_t k) { return in(k, {2, 5, 6, 7, 9, 10, 19, 24, 25, 26}); }
bool arcs(uint8_t k) { return in(k, {1, 3, 8, 13, 14, 15, 20, 21, 22, 23}); }

float dist_sq(const Vec3f& a, const Vec3f& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// The limit is a squared distance and inclusive: 16 means within 4 units, 10.24 within 3.2.
bool placed_near(const ReplayViewportScene& scene, uint8_t kind, const Vec3f& p, float limit_sq) {
  return std::any_of(scene.ability_objects.begin(), scene.ability_objects.end(), [&](const ViewportAbilityObject& o) {
    return o.kind == kind && dist_sq(o.position, p) <= limit_sq;
  });
}

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

void add_object(std::vector<AbilityDrawItem>& out, const ViewportAbilityObject& o, float time) {
  // A non-finite or tiny scale falls back to 1, so a bad value cannot spoil the matrix or the
  // radius.
  const float s = std::isfinite(o.scale) && o.scale > 0.05f ? o.scale : 1.0f;
  const float yaw = (180.0f - o.yaw_deg) * kDegToRad;
  const float pitch = o.pitch_deg * kDegToRad;
  const Vec3f& p = o.position;
  Mat4 m;
  if (tumbles(o.kind)) {
    m = place_object(p, yaw, pitch + time * 8.5f, s);
  } else if (stands(o.kind)) {
    m = place_object(p, yaw, 0.0f, s);
  } else if (o.kind == 2) {
    // The position feeds the phase, so objects of this kind in different places do not move in
    // step.
    const float hop = std::abs(std::sin(p[0] + time * 7.0f)) * 0.08f;
    const float wobble = std::sin(p[0] * 2.3f + time * 9.5f + p[2] * 1.7f) * 0.35f;
    m = place_object({p[0], p[1] + hop, p[2]}, yaw + wobble, 0.0f, s);
  } else {
    m = place_object(p, yaw, pitch, s);
  }
  out.push_back({m, p, o.kind, o.team, kRadius[o.kind - 1] * s + 1.2f});
}

void add_cast(std::vector<AbilityDrawItem>& out, const ReplayViewportScene& scene, const ViewportAbilityCast& c,
              float time) {
  // NaN is replaced first because clampf would let it through.
  const float p = clampf(std::isnan(c.progress) ? 0.0f : c.progress, 0.0f, 1.0f);
  const float yaw = c.yaw_deg * kDegToRad, pitch = c.pitch_deg * kDegToRad;
  const float base = kRadius[c.kind - 1];
  if (thrown(c.kind)) {
    const Vec3f at = c.has_target ? c.target : c.origin;
    if (placed_near(scene, c.kind, at, 16.0f)) return;
    // Grows over the first 12% of progress and shrinks over the last 12%, never below 0.2:
    // progress 0.06 and 0.94 both give 0.5.
    const float grow = std::min(std::max(p / 0.12f, 0.2f), 1.0f);
    const float shrink = std::min(std::max(1.0f - std::max(p - 0.88f, 0.0f) / 0.12f, 0.2f), 1.0f);
    out.push_back({place_object(at, (180.0f - c.yaw_deg) * kDegToRad, 0.0f, grow * shrink),
                   {at[0], at[1] + 1.0f, at[2]}, c.kind, c.team, base + 1.5f});
    return;
  }
  Vec3f d{std::cos(pitch) * std::sin(yaw), std::sin(pitch), -std::cos(pitch) * std::cos(yaw)};
  // This heading stays in use when the angles are not finite, since the comparison below then
  // fails.
  float hx = 0.0f, hz = 1.0f;
  const float dl = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (dl >= 0.0001f) {
    const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    if (h > 0.0f && std::isfinite(h)) {
      hx = d[0] / h;
      hz = d[2] / h;
    }
  }
  const Vec3f from{c.origin[0], c.origin[1] + 1.35f, c.origin[2]};
  const Vec3f to = c.has_target ? c.target : Vec3f{c.origin[0] + 9.5f * hx, c.origin[1], c.origin[2] + 9.5f * hz};
  // Share of the progress spent in flight; at progress 0.36, class 2 is halfway (k = 0.5) and the
  // others have landed (k = 1).
  const float f = c.timing_class == 2 ? 0.72f : 0.36f;
  const float k = clampf(p / f, 0.0f, 1.0f);
  if (k < 0.99f) {
    const float horizontal = std::hypot(to[0] - from[0], to[2] - from[2]);
    const bool arc = arcs(c.kind);
    const float apex = arc ? clampf(0.24f * horizontal, 1.2f, 4.6f) : 0.15f;
    const float tumble = arc ? k * 2.0f * kPi * 1.75f : 0.0f;
    // A parabola that is zero at both ends and equals apex at k = 0.5; an arcing throw over 10
    // units rises 2.4 above the straight line.
    const float lift = 4.0f * apex * k * (1.0f - k);
    const Vec3f q{from[0] + (to[0] - from[0]) * k, from[1] + (to[1] - from[1]) * k + lift,
                  from[2] + (to[2] - from[2]) * k};
    if (placed_near(scene, c.kind, q, 10.24f)) return;
    const float dx = to[0] - from[0], dz = to[2] - from[2];
    // With almost no horizontal travel the direction is meaningless, so the cast's own yaw is
    // used.
    const float heading = std::abs(dx) + std::abs(dz) > 0.05f ? std::atan2(dx, dz) : (180.0f - c.yaw_deg) * kDegToRad;
    out.push_back({place_object(q, heading, tumble, 1.0f), q, c.kind, c.team, base + 1.0f});
    return;
  }
  // After landing only kind 1 goes on, as four kind 2 pieces, unless a placed kind 2 object is
  // already there.
  if (c.kind != 1 || placed_near(scene, 2, to, 16.0f)) return;
  // Restarts progress at landing: with f = 0.36, progress 0.68 gives u = 0.5 and a ring radius of
  // 1.475.
  const float u = clampf((p - f) / std::max(1.0f - f, 0.1f), 0.0f, 1.0f);
  const float r = 0.55f + 1.85f * u;
  const float piece = std::min(std::max(1.0f - std::max(u - 0.78f, 0.0f) / 0.22f, 0.25f), 1.0f);
  for (int i = 0; i < 4; ++i) {
    const float a = float(i) * kPi / 2.0f + to[0] * 0.5f;
    const Vec3f at{to[0] + r * std::cos(a), to[1] + 0.04f, to[2] + r * std::sin(a)};
    // Faces along the ring, swinging up to 0.4 radians either way.
    const float heading = a + kPi / 2.0f + std::sin(float(i) * 1.6f + time * 10.0f) * 0.4f;
    out.push_back({place_object(at, heading, 0.0f, piece), at, 2, c.team, 1.4f});
  }
}

}  // namespace

std::vector<AbilityDrawItem> build_ability_draw_items(const ReplayViewportScene& scene) {
  std::vector<AbilityDrawItem> out;
  for (const ViewportAbilityObject& o : scene.ability_objects)
    if (o.kind != 0 && o.kind <= kMaxKind) add_object(out, o, scene.time_s);
  for (const ViewportAbilityCast& c : scene.ability_casts)
    if (c.kind != 0 && c.kind <= kMaxKind) add_cast(out, scene, c, scene.time_s);
  return out;
}

}  // namespace vv
