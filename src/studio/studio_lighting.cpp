/*
 * Turns a preset row, the key light's angles and the eye position into one frame's lighting
 * values, keeping no state between calls. The key direction comes first, because the fill
 * direction and the point light's position are both derived from its horizontal part. Most colours
 * are copied straight from the row; the rim is scaled by its setting, and fog and background
 * exposure are limited when the map brings its own lights. Degenerate directions are replaced by a
 * fallback or zero rather than divided by zero.
 */
#include "src/studio/studio_lighting.h"

#include <algorithm>
#include <cmath>

namespace vv {
namespace {

// The table rows are filled by position, so field order is column order; swapping two colour
// fields still compiles but mixes up every preset.
struct LightingPreset {
  LightVec3 key, fill, rim, sky_ambient, ground_ambient, point;
  float point_radius;
  LightVec3 fog;
  float fog_density, bg_exposure;
  LightVec3 sky_tint;
  float sky_exposure;
  LightVec3 sky_top, sky_bottom;
};

// One row per preset; the columns of the lighting table.
constexpr LightingPreset kPresets[kLightingPresetCount] = {
    {{2.45f, 1.98f, 1.48f}, {0.36f, 0.48f, 0.78f}, {0.48f, 0.96f, 1.18f}, {0.18f, 0.20f, 0.27f},
     {0.10f, 0.072f, 0.06f}, {2.25f, 1.52f, 0.95f}, 8.5f, {0.065f, 0.052f, 0.062f}, 0.0022f, 1.12f,
     {1.0f, 0.94f, 0.88f}, 0.72f, {0.055f, 0.068f, 0.115f}, {0.016f, 0.02f, 0.034f}},
    {{2.05f, 2.25f, 2.38f}, {0.76f, 0.28f, 0.60f}, {0.32f, 1.15f, 0.92f}, {0.13f, 0.12f, 0.19f},
     {0.065f, 0.035f, 0.06f}, {1.20f, 1.95f, 1.85f}, 8.5f, {0.036f, 0.036f, 0.062f}, 0.007f, 0.82f,
     {0.85f, 0.92f, 1.08f}, 0.70f, {0.048f, 0.028f, 0.085f}, {0.014f, 0.042f, 0.052f}},
    {{2.75f, 2.45f, 2.08f}, {0.30f, 0.38f, 0.58f}, {1.32f, 0.84f, 0.34f}, {0.105f, 0.115f, 0.155f},
     {0.045f, 0.04f, 0.04f}, {1.85f, 1.48f, 1.05f}, 7.5f, {0.024f, 0.028f, 0.04f}, 0.0075f, 0.76f,
     {0.92f, 0.88f, 0.85f}, 0.62f, {0.028f, 0.032f, 0.048f}, {0.008f, 0.01f, 0.016f}},
    {{2.45f, 2.25f, 1.98f}, {0.46f, 0.56f, 0.72f}, {0.62f, 0.78f, 0.95f}, {0.20f, 0.23f, 0.29f},
     {0.085f, 0.075f, 0.068f}, {0.72f, 0.68f, 0.62f}, 10.0f, {0.055f, 0.068f, 0.095f}, 0.005f, 0.94f,
     {1.0f, 1.0f, 1.0f}, 0.92f, {0.095f, 0.125f, 0.18f}, {0.032f, 0.038f, 0.052f}},
    {{2.05f, 2.28f, 2.32f}, {0.28f, 0.54f, 0.62f}, {1.05f, 0.88f, 0.55f}, {0.12f, 0.18f, 0.20f},
     {0.045f, 0.068f, 0.074f}, {1.35f, 1.95f, 1.92f}, 8.5f, {0.03f, 0.062f, 0.07f}, 0.007f, 0.82f,
     {0.84f, 0.98f, 1.02f}, 0.70f, {0.025f, 0.072f, 0.085f}, {0.01f, 0.028f, 0.036f}},
    {{2.52f, 2.02f, 1.78f}, {0.64f, 0.26f, 0.34f}, {1.18f, 0.30f, 0.42f}, {0.145f, 0.095f, 0.115f},
     {0.065f, 0.032f, 0.038f}, {2.15f, 1.25f, 1.02f}, 8.2f, {0.052f, 0.022f, 0.03f}, 0.007f, 0.82f,
     {1.06f, 0.78f, 0.82f}, 0.68f, {0.088f, 0.02f, 0.034f}, {0.024f, 0.008f, 0.014f}},
    {{2.25f, 2.42f, 2.28f}, {0.34f, 0.62f, 0.50f}, {0.36f, 1.15f, 0.65f}, {0.16f, 0.23f, 0.195f},
     {0.065f, 0.09f, 0.078f}, {1.55f, 2.15f, 1.72f}, 9.0f, {0.028f, 0.068f, 0.056f}, 0.0058f, 0.92f,
     {0.82f, 1.04f, 0.94f}, 0.80f, {0.024f, 0.082f, 0.062f}, {0.01f, 0.032f, 0.026f}},
    {{2.28f, 2.34f, 2.52f}, {0.30f, 0.40f, 0.68f}, {0.52f, 0.82f, 1.22f}, {0.105f, 0.125f, 0.185f},
     {0.036f, 0.042f, 0.068f}, {1.62f, 1.75f, 2.15f}, 8.0f, {0.02f, 0.028f, 0.054f}, 0.0072f, 0.78f,
     {0.80f, 0.88f, 1.08f}, 0.64f, {0.02f, 0.028f, 0.054f}, {0.006f, 0.01f, 0.02f}},
};

constexpr float kDegToRad = 0.017453292f;
// Already of unit length, so it can replace a normalized direction as it is.
constexpr LightVec3 kFallbackKey{0.4534135f, 0.6549306f, 0.6045513f};

// v scaled to unit length; zero when its length is zero or not finite.
LightVec3 normalized(const LightVec3& v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as a negated comparison so that a NaN length is caught too.
  if (!(len > 0.0f) || !std::isfinite(len)) return {0.0f, 0.0f, 0.0f};
  return {v[0] / len, v[1] / len, v[2] / len};
}

bool finite(const LightVec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

LightVec3 scaled(const LightVec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }

}  // namespace

StudioLighting build_studio_lighting(const StudioLightParams& params, float eye_x, float eye_z,
                                     const LightVec3& target, bool has_map_lights) {
  // The preset is unsigned, so only the upper end needs a limit: 200 reads row 7.
  const LightingPreset& p = kPresets[std::min<int>(params.preset, kLightingPresetCount - 1)];
  StudioLighting out;

  const float yaw = params.key_yaw_deg * kDegToRad, pitch = params.key_pitch_deg * kDegToRad;
  // Yaw 0 points along +z, yaw 90 along +x, and positive pitch points up. The default 35 and 30
  // degrees give about (0.497, 0.5, 0.709).
  LightVec3 k = normalized({std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)});
  // Finite angles give a length near 1, so this catches the zero vector that normalized returns
  // for angles that are not finite.
  if (k[0] * k[0] + k[1] * k[1] + k[2] * k[2] < 1e-4f) k = kFallbackKey;
  out.key_dir = k;

  // 0.0225 is 0.15 squared: the key's height is replaced by 0.15 before normalizing, so a key
  // straight overhead still gives a finite scale. The 0.55 in hy is the key's share of the mix for
  // q below, applied early; hx and hz get theirs there.
  const float s = 1.0f / std::sqrt(k[0] * k[0] + k[2] * k[2] + 0.0225f);
  float hx = 0.0f, hy = 0.0f, hz = 0.0f;
  if (std::isfinite(s)) {
    hx = k[0] * s;
    hz = k[2] * s;
    hy = 0.15f * 0.55f * s;
  }
  // The fill comes from the side opposite the key, slightly raised. 0.0784 is 0.28 squared, which
  // makes the result unit length: the default key gives about (-0.552, 0.273, -0.788).
  const LightVec3 fill = scaled({-hx, 0.28f, -hz}, 1.0f / std::sqrt(hx * hx + hz * hz + 0.0784f));
  out.fill_dir = finite(fill) ? fill : LightVec3{0.0f, 0.0f, 0.0f};

  out.key_color = p.key;
  out.fill_color = p.fill;
  out.sky_ambient = p.sky_ambient;
  out.ground_ambient = p.ground_ambient;
  out.point_color = p.point;
  out.point_radius = p.point_radius;
  out.fog_color = p.fog;
  out.sky_tint = p.sky_tint;
  out.sky_exposure = p.sky_exposure;
  out.sky_top = p.sky_top;
  out.sky_bottom = p.sky_bottom;

  // A negative or NaN intensity fails the comparison and turns the rim off.
  const float rim = params.rim_intensity > 0.0f ? std::min(params.rim_intensity, 2.5f) : 0.0f;
  out.rim_color = scaled(p.rim, rim);

  // Only the horizontal direction to the eye counts; with the eye straight above the target it is
  // zero, and the key alone places the point light.
  const LightVec3 c = normalized({eye_x - target[0], 0.0f, eye_z - target[2]});
  // Blends the key's side with the viewer's side, so the point light follows the camera. It sits
  // 2.35 from a spot 1.45 above the target.
  const LightVec3 q = normalized({hx * 0.55f + c[0] * 0.65f, hy, hz * 0.55f + c[2] * 0.65f});
  out.point_pos = {target[0] + q[0] * 2.35f, target[1] + 1.45f + q[1] * 2.35f, target[2] + q[2] * 2.35f};

  // Preset 2 goes from fog 0.0075 to 0.0028 and exposure 0.76 to 1.05, while preset 0 already
  // meets both limits and keeps its values.
  out.fog_density = has_map_lights ? std::min(p.fog_density, 0.0028f) : p.fog_density;
  out.bg_exposure = has_map_lights ? std::max(p.bg_exposure, 1.05f) : p.bg_exposure;
  out.contact_ao = true;
  return out;
}

}  // namespace vv
