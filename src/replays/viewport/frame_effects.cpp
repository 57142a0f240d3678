/*
 * Turns a scene's orbs, bullet tracers and ability casts into one flat float vector of effect
 * vertices for the frame. The entry point hands each item to a builder through a capping wrapper,
 * so an item is either appended whole or not at all. No state survives between calls: pulses,
 * fades and streaks are computed from each item's phase or the scene time.
 */
#include "src/replays/viewport/frame_effects.h"

#include <algorithm>
#include <cmath>

#include "src/replays/viewport/cast_effects.h"
#include "src/replays/viewport/effect_geometry.h"
#include "src/replays/viewport/gpu_records.h"
#include "src/replays/viewport/vec3_ops.h"

namespace vv {
namespace {

using namespace vec3;

// The cap is held in floats because the output is a flat float vector: 262,144 vertices times 9
// floats is 2,359,296.
constexpr size_t kMaxFloats = kMaxEffectVertices * kEffectVertexFloats;

// Runs one builder; false (and its output dropped) when it would pass the cap.
template <class Build>
bool append_capped(std::vector<float>& out, Build&& build) {
  // Builders only append, so shrinking back to this size removes exactly the piece that went too
  // far.
  const size_t before = out.size();
  build();
  if (out.size() <= kMaxFloats) return true;
  out.resize(before);
  return false;
}

void orb_halo(std::vector<float>& out, const ViewportOrb& orb, const Vec3f& eye, float time_s) {
  const Vec3f to_eye = sub(eye, orb.position);
  const float d2 = dot(to_eye, to_eye);
  // The limits are squared distances: 135 and 0.2 units from the eye. The negated test also
  // rejects a NaN distance, which would pass a plain "too far or too near" check.
  if (!(d2 <= 18'225.0f && d2 >= 0.04f)) return;
  const BillboardAxes axes = billboard_axes(orb.position, eye);
  const float s = std::clamp(orb.scale, 0.4f, 3.6f);
  const auto halo = [&](const Vec3f& centre, float half, const Vec4f& colour) {
    push_glow_sprite(out, centre, axes.right, axes.up, half, colour);
  };
  switch (orb.kind) {
    case 0: {
      const float t = orb.phase;
      // Full strength until phase 0.82, then falling to 0.5 at 0.91 and held at no less than 0.15.
      const float fade_out = std::clamp((1.0f - t) / 0.18f, 0.15f, 1.0f);
      const float fade_in = std::clamp(t / 0.12f, 0.25f, 1.0f);
      const Vec3f c = orb.team == 3 ? Vec3f{0.32f, 0.9f, 1.0f}
                      : orb.team == 2 ? Vec3f{1.0f, 0.68f, 0.24f}
                                      : Vec3f{0.52f, 1.0f, 0.84f};
      halo(orb.position, s * 0.5f, {c[0], c[1], c[2], fade_out * fade_in * 0.62f});
      // A second, near-white sprite over the last 18% of the phase grows from 0.45 to 1.0 times
      // the scale while its alpha drops from 0.75 to 0.
      if (t > 0.82f) {
        const float k = std::clamp((t - 0.82f) / 0.18f, 0.0f, 1.0f);
        halo(orb.position, s * (0.45f + 0.55f * k), {1.0f, 0.97f, 0.88f, (1.0f - k) * 0.75f});
      }
      break;
    }
    case 1:
      // The size pulses between 0.84 and 1.0 of its full value; adding the x position to the
      // sine's argument keeps orbs at different x out of step.
      halo(up(orb.position, s * 0.28f), (std::sin(orb.position[0] + time_s * 5.2f) * 0.08f + 0.92f) * s * 0.88f,
           {1.0f, 0.8f, 0.22f, 0.72f});
      break;
    case 2: halo(up(orb.position, 0.18f), s * 0.42f, {0.45f, 0.96f, 0.82f, 0.45f}); break;
    case 3: halo(up(orb.position, 0.45f), s * 0.72f, {0.38f, 0.95f, 0.68f, 0.5f}); break;
    default: break;
  }
}

void tracer(std::vector<float>& out, const ViewportTracer& tr, const Vec3f& eye) {
  const Vec3f span = sub(tr.end, tr.start);
  const float length = std::sqrt(dot(span, span));
  // Must come before the division by length below; a NaN length is turned away as well.
  if (!(length >= 0.25f)) return;
  const auto basis = ribbon_basis(scale(span, 1.0f / length), sub(eye, lerp(tr.start, tr.end, 0.5f)));
  if (!basis) return;
  const float t = tr.phase;
  const float fade = std::clamp(1.0f - t, 0.0f, 1.0f);
  const Vec3f body = tr.special ? Vec3f{0.86f, 0.45f, 1.0f}
                     : tr.team == 2 ? Vec3f{1.0f, 0.78f, 0.26f}
                     : tr.team == 3 ? Vec3f{0.34f, 0.84f, 1.0f}
                                    : Vec3f{0.95f, 0.9f, 0.8f};
  const auto strip = [&](const Vec3f& a, const Vec3f& b, float half, const Vec4f& colour) {
    const Vec3f o = scale(basis->side, half);
    push_effect_quad(out, sub(a, o), add(a, o), add(b, o), sub(b, o), colour);
  };
  strip(tr.start, tr.end, 0.055f, {body[0], body[1], body[2], fade * 0.48f});
  // The streak's tail and head as fractions of the beam: at phase 0.5 they are 0.29 and 0.59. The
  // head reaches the end at about phase 0.85, and the lower bound of 0.06 gives the streak some
  // length at phase 0.
  const float a = std::clamp(1.18f * t - 0.3f, 0.0f, 0.96f), b = std::clamp(1.18f * t, 0.06f, 1.0f);
  if (b > a)
    strip(lerp(tr.start, tr.end, a), lerp(tr.start, tr.end, b), 0.13f,
          {0.65f * body[0] + 0.35f, 0.65f * body[1] + 0.35f, 0.65f * body[2] + 0.35f, 0.95f * fade + 0.05f});
  if (t > 0.2f) push_glow_sprite(out, tr.end, basis->side, basis->facing, fade * 0.4f, {1.0f, 0.96f, 0.84f, fade * 0.85f});
}

}  // namespace

// Uses the same show flags as the builder below, but true does not promise vertices: every orb may
// be out of range, for instance.
bool scene_has_effects(const ReplayViewportScene& scene) {
  return (scene.show_vfx && (!scene.tracers.empty() || !scene.ability_casts.empty())) ||
         (scene.show_units && !scene.orbs.empty());
}

void build_frame_effects(std::vector<float>& out, const ReplayViewportScene& scene, const Vec3f& eye) {
  out.clear();
  if (scene.show_units)
    for (const ViewportOrb& orb : scene.orbs)
      if (!append_capped(out, [&] { orb_halo(out, orb, eye, scene.time_s); })) return;
  if (!scene.show_vfx) return;
  for (const ViewportTracer& tr : scene.tracers)
    if (!append_capped(out, [&] { tracer(out, tr, eye); })) return;
  for (const ViewportAbilityCast& cast : scene.ability_casts)
    if (!append_capped(out, [&] { build_effect_vertices(out, cast, eye); })) return;
}

}  // namespace vv
