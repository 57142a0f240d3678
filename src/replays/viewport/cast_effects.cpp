/*
 * Turns one ability cast into coloured triangles for a given moment of its life, keeping no state
 * between frames. build_effect_vertices has set_up derive the values the shapes share, then hands
 * them to a single shape function, which appends to the vertex list through the effect_geometry
 * builders. Shapes with sprites also take the eye, because ribbon_basis and billboard_axes turn
 * strips and sprites towards it; the others depend on the cast alone. Sizes and ranges are clamped
 * inside each shape, so extreme records still give drawable geometry.
 */
#include "src/replays/viewport/cast_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/replays/viewport/effect_geometry.h"
#include "src/replays/viewport/vec3_ops.h"

namespace vv {
namespace {

using namespace vec3;
constexpr float kPi = std::numbers::pi_v<float>;

float len_sq(const Vec3f& v) { return dot(v, v); }
Vec4f rgba(const Vec3f& c, float a) { return {c[0], c[1], c[2], a}; }

// A double-sided strip from a to b, `half` wide along `axis` on each side.
void ribbon(std::vector<float>& out, const Vec3f& a, const Vec3f& b, const Vec3f& axis, float half,
            const Vec4f& colour) {
  const Vec3f o = scale(axis, half);
  push_double_sided_quad(out, sub(a, o), add(a, o), add(b, o), sub(b, o), colour);
}

// A double-sided strip from a (half width ha) to b (half width hb).
void tapered(std::vector<float>& out, const Vec3f& a, float ha, const Vec3f& b, float hb, const Vec3f& axis,
             const Vec4f& colour) {
  push_double_sided_quad(out, sub(a, scale(axis, ha)), add(a, scale(axis, ha)), add(b, scale(axis, hb)),
                         sub(b, scale(axis, hb)), colour);
}

// A double-sided upright panel on the base line a-b.
void panel(std::vector<float>& out, const Vec3f& a, const Vec3f& b, float height, const Vec4f& colour) {
  push_double_sided_quad(out, a, b, up(b, height), up(a, height), colour);
}

void sprite(std::vector<float>& out, const Vec3f& centre, const BillboardAxes& axes, float half, const Vec4f& c) {
  push_glow_sprite(out, centre, axes.right, axes.up, half, c);
}

// The values the shapes share: a is the age held to 0..1 and fade the opacity left at that age;
// forward is the full facing, flat its horizontal part and side the horizontal axis square to
// flat. The three axes have unit length, so a shape can scale them straight to world distances.
struct Setup {
  float a = 0, fade = 0;
  Vec3f colour{}, bright{};
  Vec3f forward{}, flat{}, side{};
  Vec3f hand{};
};

Setup set_up(const ViewportAbilityCast& c) {
  Setup s;
  s.a = std::clamp(c.progress, 0.0f, 1.0f);
  // An exponent below 1 keeps the effect visible longer than a linear fade would: at half age fade
  // is 0.5^0.65, about 0.64, and it drops steeply to 0 near the end.
  s.fade = std::pow(1.0f - s.a, 0.65f);
  s.colour = {c.colour.r, c.colour.g, c.colour.b};
  // A colour that is black or nearly so would leave the effect dark, so a team colour replaces it.
  // The test is on the sum of the channels, not on each one.
  if (c.colour.r + c.colour.g + c.colour.b <= 0.05f)
    s.colour = c.team == 2 ? Vec3f{1.0f, 0.72f, 0.22f} : Vec3f{0.32f, 0.88f, 1.0f};
  // Lifts each channel towards white, 0 to 0.55 while 1 stays 1, so that rims and cores stand out
  // from the base colour.
  for (int i = 0; i < 3; ++i) s.bright[i] = std::min(0.45f * s.colour[i] + 0.55f, 1.0f);
  const float yaw = c.yaw_deg * kPi / 180.0f, pitch = c.pitch_deg * kPi / 180.0f;
  // Yaw 0 with pitch 0 looks along -z, yaw 90 along +x, and a positive pitch tilts up.
  const Vec3f d{std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
  s.forward = len_sq(d) < 1e-4f ? Vec3f{0, 0, 1} : normalize_or_zero(d);
  // Facing straight up or down leaves no horizontal part; flat then falls back to +z, since a zero
  // vector would collapse the shapes laid out along it.
  const Vec3f h{s.forward[0], 0, s.forward[2]};
  s.flat = len_sq(h) < 1e-4f ? Vec3f{0, 0, 1} : normalize_or_zero(h);
  // This is the up axis crossed with flat: flat (0, 0, -1) gives (-1, 0, 0).
  const Vec3f side{s.flat[2], 0, -s.flat[0]};
  s.side = len_sq(side) < 1e-4f ? Vec3f{1, 0, 0} : normalize_or_zero(side);
  s.hand = up(c.origin, 1.25f);
  return s;
}

// The aim point of bolts and beams: the given target (raised to chest height when it lies at the
// caster's feet), else `range` ahead of the hand along the full facing.
Vec3f aim_point(const ViewportAbilityCast& c, const Setup& s, float range) {
  // A target 0.5 above the caster's origin is raised by 1.15, while one 0.7 above is used as it
  // stands.
  if (c.has_target) return c.target[1] - c.origin[1] <= 0.6f ? up(c.target, 1.15f) : c.target;
  return add(s.hand, scale(s.forward, range));
}

// Two phases split at age 0.22: a projectile with a short trail flies to the landing point, then a
// rising flash and a ground ring mark the impact. The colours are fixed ones, not the cast's.
void lobbed(std::vector<float>& out, const ViewportAbilityCast& c, const Setup& s, const Vec3f& eye) {
  const Vec3f landing = c.has_target ? c.target : add(c.origin, scale(s.flat, 8.5f));
  if (s.a < 0.22f) {
    const float u = s.a / 0.22f;
    const Vec3f start = add(up(c.origin, 1.45f), scale(s.side, 0.25f));
    const Vec3f end = up(landing, 0.25f);
    // A parabola added to the straight path: zero at both ends and highest halfway, where 4 · 0.5
    // · 0.5 · 2.4 = 2.4.
    const auto arc = [&](float x) { return up(lerp(start, end, x), 4.0f * x * (1.0f - x) * 2.4f); };
    const Vec3f head = arc(u), tail = arc(std::max(u - 0.32f, 0.0f));
    // At the very start of the flight head and tail coincide, so ribbon_basis returns nothing and
    // only the sprite is drawn.
    if (const auto b = ribbon_basis(sub(head, tail), sub(eye, head)))
      ribbon(out, tail, head, b->side, 0.22f, {0.32f, 0.88f, 0.62f, 0.75f});
    sprite(out, head, billboard_axes(head, eye), 0.68f, {0.35f, 0.94f, 0.68f, 0.7f});
    return;
  }
  const float v = std::clamp((s.a - 0.22f) / 0.78f, 0.0f, 1.0f);
  // The flash reaches zero at v = 0.4, about age 0.53, while the ring below lasts as long as fade
  // does.
  const float k = std::clamp(1.0f - 2.5f * v, 0.0f, 1.0f);
  if (k > 0.02f)
    sprite(out, up(landing, 1.6f * v + 0.65f), billboard_axes(up(landing, 0.6f), eye), 1.8f * v + 1.45f,
           {0.36f, 0.92f, 0.68f, 0.8f * k});
  push_ground_ring(out, landing, std::clamp(c.size, 3.0f, 6.5f) * 0.65f, 0.42f, 0.14f, 24,
                   {0.82f, 0.24f, 0.9f, 0.58f * s.fade});
}

void sector(std::vector<float>& out, const ViewportAbilityCast& c, const Setup& s) {
  const float R = std::clamp(c.range, 6.0f, 28.0f);
  // The fan starts at 0.24 of its range and reaches the whole of it at about age 0.97.
  const float grow = std::clamp(0.78f * s.a + 0.24f, 0.24f, 1.0f);
  // Half the opening angle in radians: size 6 at range 12 gives 6 / 12 · 1.15 = 0.575, about 33
  // degrees to each side.
  const float w = std::clamp(c.size / R * 1.15f, 0.35f, 0.85f);
  // The vertical part of the facing serves as a slope, the height gained per unit of radius, and
  // is limited so that a steep aim does not stand the fan on end.
  const float tilt = std::clamp(s.forward[1], -0.45f, 0.45f);
  // The outer radius stays at least 0.8 beyond the inner one, so the floor keeps some depth: with
  // R = 6 at age 0, 0.24 · 6 = 1.44 is raised to 1.6.
  const float r0 = std::max(0.1f * R, 0.8f), r1 = std::max(grow * R, r0 + 0.8f);
  const auto dir = [&](float phi) { return add(scale(s.flat, std::cos(phi)), scale(s.side, std::sin(phi))); };
  const Vec4f floor = rgba(s.colour, 0.34f * s.fade), rim = rgba(s.bright, 0.78f * s.fade);
  for (int i = 0; i < 12; ++i) {
    const Vec3f u0 = dir((2.0f * i / 12 - 1) * w), u1 = dir((2.0f * (i + 1) / 12 - 1) * w);
    const float y0 = 1.1f + tilt * r0, y1 = 1.1f + tilt * r1;
    push_double_sided_quad(out, up(add(c.origin, scale(u0, r0)), y0), up(add(c.origin, scale(u1, r0)), y0),
                           up(add(c.origin, scale(u1, r1)), y1), up(add(c.origin, scale(u0, r1)), y1), floor);
    const float lift = 0.25f + tilt * r1;
    panel(out, up(add(c.origin, scale(u0, r1)), lift), up(add(c.origin, scale(u1, r1)), lift), 2.15f, rim);
  }
  // The two straight edges of the fan; the panels in the loop above stand only along its outer
  // arc.
  for (const float phi : {-w, w}) {
    const Vec3f u = dir(phi);
    panel(out, up(add(c.origin, scale(u, r0)), 0.3f), up(add(c.origin, scale(u, r1)), tilt * r1 + 0.3f), 1.9f, rim);
  }
}

void dome(std::vector<float>& out, const ViewportAbilityCast& c, const Setup& s, const Vec3f& eye) {
  const float R = std::clamp(c.size, 2.5f, 16.0f);
  const float growth = std::min(s.a / 0.14f, 1.0f);
  // Full size is reached at age 0.14; from then on the sine lets the radius breathe between 0.92
  // and 1.0 of R.
  const float r = (std::sin(16.0f * s.a) * 0.04f + 0.96f) * growth * R;
  // Without a target the dome sits ahead of the caster only while the range exceeds the current
  // radius by more than 1.5; otherwise it is centred on the caster.
  const Vec3f q = c.has_target ? c.target : effect_anchor_point(c.range, r, c.origin, s.flat);
  push_ground_ring(out, q, r, std::clamp(0.1f * r, 0.32f, 0.75f), 0.15f, 28, rgba(s.bright, 0.82f * s.fade));
  push_ring_wall(out, q, 0.96f * r, std::clamp(0.42f * r, 1.6f, 3.2f), 24, rgba(s.colour, 0.36f * s.fade));
  const float rho = 0.92f * r;
  // Three half circles over the top, 60 degrees apart, each come down on both sides and so give
  // six evenly spaced legs. psi turns them together by 0.4 radians over the cast's life.
  for (int j = 0; j < 3; ++j) {
    const float psi = 0.4f * s.a + j * kPi / 3.0f;
    const Vec3f across{-std::sin(psi), 0, std::cos(psi)};
    const auto at = [&](int i) {
      const float theta = kPi * i / 18.0f;
      return add(q, Vec3f{std::cos(psi) * std::cos(theta) * rho, std::sin(theta) * rho + 0.12f,
                          std::sin(psi) * std::cos(theta) * rho});
    };
    for (int i = 0; i < 18; ++i) ribbon(out, at(i), at(i + 1), across, 0.175f, rgba(s.bright, 0.55f * s.fade));
  }
  const Vec3f crown = up(q, std::clamp(0.35f * r, 1.2f, 3.0f));
  sprite(out, crown, billboard_axes(crown, eye), std::clamp(0.42f * r, 0.95f, 3.2f), rgba(s.bright, 0.58f * s.fade));
}

void bolt(std::vector<float>& out, const ViewportAbilityCast& c, const Setup& s, const Vec3f& eye) {
  const Vec3f target = aim_point(c, s, std::clamp(c.range, 8.0f, 36.0f));
  const Vec3f span = sub(target, s.hand);
  // The lower limit avoids a division by zero. When the target meets the hand, dir stays zero,
  // ribbon_basis returns nothing and the whole bolt is skipped.
  const float L = std::max(std::sqrt(len_sq(span)), 0.2f);
  const Vec3f dir = scale(span, 1.0f / L);
  // The head arrives at age 1 / 1.65, about 0.61, and then rests on the target while the bolt
  // fades.
  const float p = std::clamp(1.65f * s.a, 0.0f, 1.0f);
  const Vec3f head = lerp(s.hand, target, p);
  const auto b = ribbon_basis(dir, sub(eye, head));
  if (!b) return;
  const Vec3f tail = lerp(s.hand, target, std::max(p - 0.42f, 0.0f));
  const Vec4f body = rgba(s.colour, 0.62f * s.fade), tip = rgba(s.bright, 0.95f * s.fade);
  ribbon(out, tail, head, b->side, 0.2f, body);
  ribbon(out, tail, head, b->facing, 0.2f, body);
  // The bright tip reaches from behind the head to a little past it. The fractions of L keep it in
  // proportion on short shots: at L = 2 it extends 0.9 back and 0.44 forward.
  const Vec3f back = sub(head, scale(dir, std::min(0.45f * L, 1.65f)));
  const Vec3f front = add(head, scale(dir, std::min(0.22f * L, 0.55f)));
  tapered(out, back, 0.38f, front, 0.12f, b->side, tip);
  tapered(out, back, 0.38f, front, 0.12f, b->facing, tip);
  push_glow_sprite(out, head, b->side, b->facing, std::clamp(0.42f * c.size, 0.85f, 2.2f),
                   rgba(s.bright, 0.72f * s.fade));
  // The impact ring appears from about age 0.41, shortly before the head lands, and lies at the
  // height of the caster's origin rather than the target's.
  if (p > 0.68f)
    push_ground_ring(out, {target[0], c.origin[1], target[2]}, (0.6f * s.fade + 0.4f) * std::clamp(c.size, 1.8f, 5.5f),
                     0.45f, 0.15f, 20, rgba(s.bright, 0.75f * s.fade));
}

void beam(std::vector<float>& out, const ViewportAbilityCast& c, const Setup& s, const Vec3f& eye) {
  const Vec3f target = aim_point(c, s, std::clamp(c.range, 8.0f, 48.0f));
  const Vec3f span = sub(target, s.hand);
  const float L = std::sqrt(len_sq(span));
  // The negated range also rejects a NaN length, along with beams too short to give a steady
  // direction.
  if (!(L > 0.4f && L < 95.0f)) return;
  const Vec3f dir = scale(span, 1.0f / L);
  // The view is taken from the beam's midpoint so that one pair of axes serves its whole length.
  // The sprite and ring after this block do not need the basis and are drawn without it.
  if (const auto b = ribbon_basis(dir, sub(eye, scale(add(s.hand, target), 0.5f)))) {
    const float wd = std::clamp(0.25f * c.size, 0.32f, 0.95f);
    ribbon(out, s.hand, target, b->side, wd, rgba(s.colour, 0.52f * s.fade));
    ribbon(out, s.hand, target, b->facing, wd, rgba(s.colour, 0.52f * s.fade));
    ribbon(out, s.hand, target, b->side, 0.36f * wd, rgba(s.bright, 0.94f * s.fade));
  }
  sprite(out, target, billboard_axes(target, eye), 1.25f, rgba(s.bright, 0.78f * s.fade));
  push_ground_ring(out, {target[0], c.origin[1], target[2]}, 1.8f, 0.35f, 0.15f, 18, rgba(s.bright, 0.65f * s.fade));
}

void wall(std::vector<float>& out, const ViewportAbilityCast& c, const Setup& s) {
  const Vec3f centre = c.has_target ? c.target : add(c.origin, scale(s.flat, std::clamp(0.45f * c.range, 3.5f, 8.0f)));
  const float half = std::clamp(c.size, 3.0f, 9.0f);
  // The wall rises from 0.45 · 4.2 = 1.89 to 4.2 at age 0.14; the lower limit makes it readable
  // from its first frame.
  const float height = std::max(std::min(s.a / 0.14f, 1.0f), 0.45f) * 4.2f;
  const Vec3f left = up(sub(centre, scale(s.side, half)), 0.1f), right = up(add(centre, scale(s.side, half)), 0.1f);
  const Vec4f edge = rgba(s.bright, 0.85f * s.fade);
  panel(out, left, right, height, rgba(s.colour, 0.44f * s.fade));
  const Vec3f foot = scale(s.flat, 0.45f), top = scale(s.flat, 0.25f);
  push_double_sided_quad(out, sub(left, foot), sub(right, foot), add(right, foot), add(left, foot), edge);
  const Vec3f lt = up(left, height), rt = up(right, height);
  push_double_sided_quad(out, sub(lt, top), sub(rt, top), add(rt, top), add(lt, top), edge);
  const Vec3f post = scale(s.side, 0.22f);
  // Posts stand at both ends and at 0.35 of the half width on either side of the middle, each 0.35
  // taller than the panel so that its top shows.
  for (const Vec3f& p : {left, up(sub(centre, scale(s.side, 0.35f * half)), 0.1f),
                         up(add(centre, scale(s.side, 0.35f * half)), 0.1f), right})
    panel(out, sub(p, post), add(p, post), height + 0.35f, edge);
}

void aura(std::vector<float>& out, const ViewportAbilityCast& c, const Setup& s, const Vec3f& eye) {
  const float r0 = std::clamp(c.size, 1.6f, 3.8f);
  // The absolute value keeps the pulse between 0.94 and 1.04 and gives two beats per sine period.
  const float pulse = std::abs(std::sin(10.0f * s.a)) * 0.1f + 0.94f;
  push_ground_ring(out, c.origin, pulse * r0, 0.38f, 0.18f, 22, rgba(s.bright, 0.8f * s.fade));
  // The smaller ring floats up and down between heights 0.8 and 1.7, while the first stays near
  // the ground.
  push_ground_ring(out, c.origin, 0.82f * r0 * pulse, 0.28f, 1.25f + 0.45f * std::sin(6.0f * s.a), 22,
                   rgba(s.colour, 0.68f * s.fade));
  // Four panels a quarter turn apart circle inside the ring. Each lies along its tangent, so its
  // broad side faces the caster.
  for (int k = 0; k < 4; ++k) {
    const float theta = 4.5f * s.a + k * kPi / 2.0f;
    const Vec3f centre = add(c.origin, scale(Vec3f{std::cos(theta), 0, std::sin(theta)}, 0.85f * r0));
    const Vec3f tangent = scale(Vec3f{-std::sin(theta), 0, std::cos(theta)}, 0.22f);
    panel(out, up(sub(centre, tangent), 0.25f), up(add(centre, tangent), 0.25f), 2.4f,
          rgba(s.bright, 0.65f * s.fade));
  }
  sprite(out, s.hand, billboard_axes(s.hand, eye), 0.72f * r0, rgba(s.colour, 0.42f * s.fade));
}

void burst(std::vector<float>& out, const ViewportAbilityCast& c, const Setup& s, const Vec3f& eye) {
  const Vec3f q = c.has_target ? c.target : c.origin;
  const float R = std::clamp(c.size, 3.5f, 14.0f);
  // The exponent makes the blast race outwards and then slow down: for R = 10 the radius is 2.8 at
  // age 0, about 5.4 at age 0.1 and 10 at age 1.
  const float r = (std::pow(s.a, 0.45f) * 0.72f + 0.28f) * R;
  push_ground_ring(out, q, r, std::clamp(0.14f * R, 0.45f, 1.15f), 0.18f, 28, rgba(s.bright, 0.88f * s.fade));
  push_ground_ring(out, q, 0.62f * r, 0.38f, 0.16f, 24, rgba(s.colour, 0.68f * s.fade));
  push_ring_wall(out, q, std::max(0.94f * r, 1.2f), std::max((1.0f - 0.35f * s.a) * 2.8f, 1.6f), 24,
                 rgba(s.colour, 0.52f * s.fade));
  sprite(out, up(q, 1.1f * s.a + 1.2f), billboard_axes(up(q, 1.4f), eye), std::clamp(0.42f * R, 1.5f, 4.2f),
         rgba(s.bright, 0.65f * s.fade));
}

void charge_lane(std::vector<float>& out, const ViewportAbilityCast& c, const Setup& s) {
  const float wz = std::clamp(c.size, 1.2f, 4.5f), len = std::clamp(c.range, 6.0f, 24.0f);
  for (const float sign : {-1.0f, 1.0f}) {
    const Vec3f base = up(add(c.origin, scale(s.side, sign * 0.72f * wz)), 0.45f);
    panel(out, base, add(base, scale(s.flat, 0.78f * len)), 1.9f, rgba(s.colour, 0.56f * s.fade));
  }
  for (int k = 0; k < 4; ++k) {
    // The markers are a quarter of a cycle apart, and keeping only the fraction sends each back to
    // the start of the lane: k = 3 at age 0.5 gives 0.75 + 1.1 = 1.85, so q = 0.85.
    const float phase = 0.25f * k + 2.2f * s.a;
    const float q = phase - std::floor(phase);
    const Vec3f tip = up(add(c.origin, scale(s.flat, 1.2f + q * 0.75f * len)), 1.15f);
    // Both panels start at the tip and trail back to opposite sides, which forms an arrowhead
    // pointing along flat.
    const Vec3f back = sub(tip, scale(s.flat, 1.85f));
    for (const float sign : {-1.0f, 1.0f})
      panel(out, tip, add(back, scale(s.side, sign * 0.95f * wz)), 1.05f, rgba(s.bright, 0.88f * s.fade));
  }
}

void totem(std::vector<float>& out, const ViewportAbilityCast& c, const Setup& s, const Vec3f& eye) {
  const Vec3f q = c.has_target ? c.target : add(c.origin, scale(s.flat, std::clamp(0.35f * c.range, 2.0f, 6.0f)));
  const float R = std::clamp(c.size, 2.2f, 12.0f);
  const Vec4f bright = rgba(s.bright, 0.85f * s.fade);
  push_ground_ring(out, q, R, 0.55f, 0.16f, 26, bright);
  push_ring_wall(out, q, std::max(0.35f * R, 0.85f), 2.5f, 16, rgba(s.colour, 0.56f * s.fade));
  // Two tapering blades cross at right angles, along x and along z, so the pillar shows some width
  // from any side; a single one would vanish when seen edge-on.
  tapered(out, up(q, 0.2f), 0.52f, up(q, 3.6f), 0.0936f, {1, 0, 0}, bright);
  tapered(out, up(q, 0.2f), 0.52f, up(q, 3.6f), 0.0936f, {0, 0, 1}, bright);
  const float orbit = std::clamp(0.55f * R, 1.2f, 5.0f);
  for (int k = 0; k < 3; ++k) {
    // The sprites sit a third of a turn apart and make 1.2 turns over the cast's life. Adding k
    // inside the sine below keeps their bobbing out of step.
    const float theta = 2.0f * kPi * 1.2f * s.a + k * 2.0f * kPi / 3.0f;
    const Vec3f centre =
        add(q, Vec3f{std::cos(theta) * orbit, 1.35f + 0.35f * std::sin(8.0f * s.a + k), std::sin(theta) * orbit});
    const Vec3f toward = normalize_or_zero(sub(eye, centre));
    const Vec3f right = normalize_or_zero(cross({0, 1, 0}, toward));
    push_glow_sprite(out, centre, right, normalize_or_zero(cross(toward, right)), 0.72f, bright);
  }
}

}  // namespace

std::optional<RibbonAxes> ribbon_basis(const Vec3f& direction, const Vec3f& to_eye) {
  for (const float v : direction)
    if (!std::isfinite(v)) return std::nullopt;
  const float d2 = len_sq(direction);
  if (d2 < 1e-6f) return std::nullopt;
  const Vec3f n = normalize_or_zero(to_eye);
  const Vec3f dir = scale(direction, 1.0f / std::sqrt(d2));
  const bool has_n = len_sq(n) > 1e-6f;
  Vec3f side = has_n ? cross(dir, n) : Vec3f{};
  // Looking straight along the strip makes dir and n parallel and their cross product vanish.
  // World up then stands in for the view, and the x axis does when the strip itself is vertical.
  if (len_sq(side) < 1e-4f) side = cross(dir, {0, 1, 0});
  if (len_sq(side) < 1e-4f) side = cross(dir, {1, 0, 0});
  side = normalize_or_zero(side);
  if (len_sq(side) < 1e-4f) return std::nullopt;
  // side and this axis are both square to the line of sight, so a sprite spanned by them, as at
  // the bolt's head, faces the eye. Without a usable view direction the second axis is taken
  // square to the strip instead.
  const Vec3f n_side = cross(n, side);
  const Vec3f facing = has_n && len_sq(n_side) >= 1e-4f ? n_side : cross(dir, side);
  return RibbonAxes{side, normalize_or_zero(facing)};
}

BillboardAxes billboard_axes(const Vec3f& point, const Vec3f& eye) {
  const Vec3f d = sub(eye, point);
  const Vec3f toward = len_sq(d) <= 1e-4f ? Vec3f{0, 0, 1} : normalize_or_zero(d);
  // Within about 20 degrees of the vertical, the up hint would be almost parallel to the view and
  // give an unsteady right axis, so x takes its place.
  const Vec3f hint = std::abs(toward[1]) < 0.94f ? Vec3f{0, 1, 0} : Vec3f{1, 0, 0};
  const Vec3f right = normalize_or_zero(cross(hint, toward));
  return {right, normalize_or_zero(cross(toward, right))};
}

void build_effect_vertices(std::vector<float>& out, const ViewportAbilityCast& cast, const Vec3f& eye) {
  const Setup s = set_up(cast);
  // (1 - a)^0.65 falls to 0.01 only at about age 0.999, so shapes are built almost to the end. The
  // negated test also stops a NaN fade.
  if (!(s.fade > 0.01f)) return;
  // The lobbed flag takes precedence: the shape is not looked at when it is 1.
  if (cast.lobbed == 1) return lobbed(out, cast, s, eye);
  switch (cast.shape) {
    case 0: return sector(out, cast, s);
    case 1: return dome(out, cast, s, eye);
    case 2: return bolt(out, cast, s, eye);
    case 3: return beam(out, cast, s, eye);
    case 4: return wall(out, cast, s);
    case 5: return aura(out, cast, s, eye);
    case 6: return burst(out, cast, s, eye);
    case 7: return charge_lane(out, cast, s);
    case 8: return totem(out, cast, s, eye);
    default: return;
  }
}

}  // namespace vv
