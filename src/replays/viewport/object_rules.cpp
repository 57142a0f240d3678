/*
 * Decides per object whether it is near enough to draw, then fills in its matrix, culling sphere,
 * rim colour and shadow flag. Units and world props can be refused by distance; orbs and ability
 * objects always get a placement. The frustum test is separate, so a caller applies it to the
 * returned centre and radius. Motion comes from the time passed in, not from stored state, so
 * equal inputs give equal placements.
 */
#include "src/replays/viewport/object_rules.h"

#include <algorithm>
#include <cmath>

#include "src/replays/viewport/object_transforms.h"

namespace vv {
namespace {

constexpr float kPi = 3.14159265358979f;

float dist_sq(const Vec3f& a, const Vec3f& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Culling sphere and distance limits of a unit kind: the centre's lift and the radius grow with
// the unit's scale, radius_add does not, and the last two are squared metres from the eye.
struct UnitConstants {
  float lift, radius_per_scale, radius_add, shadow_sq, near_sq;
};
// Shadows reach 52 m (2,704) and the loaded model 62 m (3,844).
constexpr UnitConstants kDefaultUnit{1.5f, 4.0f, 1.5f, 2704.0f, 3844.0f};
// Shadows reach 160 m. The near limit of 185 m lies past the 180 m gate in place_unit, so units
// with these limits keep prefer_real true whenever they are placed.
constexpr UnitConstants kTallUnit{3.0f, 6.0f, 2.0f, 25600.0f, 34225.0f};

UnitConstants unit_constants(uint8_t kind) {
  switch (kind) {
    case 4: case 8: case 9: case 12: case 13: return kTallUnit;
    case 5: return {5.0f, 9.0f, 2.0f, 25600.0f, 34225.0f};
    case 6: return kDefaultUnit;
    case 7: return {4.5f, 8.0f, 2.0f, 25600.0f, 34225.0f};
    case 10: case 11: case 15: case 16: return {11.0f, 18.0f, 3.0f, 25600.0f, 34225.0f};
    case 14: return {1.5f, 4.0f, 1.5f, 25600.0f, 34225.0f};
    default: return kDefaultUnit;
  }
}

Vec3f by_team(uint8_t team, const Vec3f& team3, const Vec3f& team2, const Vec3f& other) {
  return team == 3 ? team3 : team == 2 ? team2 : other;
}

}  // namespace

Vec3f hero_colour(const ViewportHero& h) {
  // The order matters: a selected hero who is also the own player shows gold, not green.
  if (h.selected) return {1.0f, 0.88f, 0.28f};
  if (h.own_player) return {0.3f, 0.96f, 0.56f};
  return h.team == 2 ? Vec3f{0.98f, 0.68f, 0.22f} : Vec3f{0.26f, 0.62f, 0.98f};
}

Mat4 hero_model_matrix(const ViewportHero& h) {
  // Half a turn away from hero_figure_matrix at the same yaw, so the two matrices are not
  // interchangeable between model and figure.
  return multiply(translation(h.position), rotation_y((180.0f - h.yaw_deg) * kDegToRad));
}

Mat4 hero_figure_matrix(const ViewportHero& h) {
  return multiply(translation(h.position), rotation_y(-h.yaw_deg * kDegToRad));
}

HeroLook hero_look(size_t model_mesh_count, bool figure_uploaded) {
  if (model_mesh_count > 0) return HeroLook::Model;
  return figure_uploaded ? HeroLook::Figure : HeroLook::Nothing;
}

// The plane normals must have unit length for the radius to count in metres. A NaN centre fails
// each comparison and is therefore kept.
bool sphere_in_frustum(const Frustum& planes, const Vec3f& c, float r) {
  return std::none_of(planes.begin(), planes.end(),
                      [&](const Plane& p) { return p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] < -r; });
}

std::optional<ObjectPlacement> place_unit(const ViewportUnit& u, const Vec3f& eye, bool shadow_pass_ran) {
  const float d2 = dist_sq(u.position, eye);
  // Written as a negated comparison so that a NaN distance is refused too.
  if (!(d2 <= 180.0f * 180.0f)) return std::nullopt;
  // A scale of 0.05 or less, or a non-finite one, reads as 1 so the unit neither vanishes nor
  // blows up.
  const float s = std::isfinite(u.scale) && u.scale > 0.05f ? u.scale : 1.0f;
  const UnitConstants k = unit_constants(u.npc_kind);
  ObjectPlacement o;
  // Kind 10 at scale 1 gets a centre 11 m above its position and a radius of 18 + 3 = 21 m.
  o.centre = {u.position[0], u.position[1] + k.lift * s, u.position[2]};
  o.radius = k.radius_per_scale * s + k.radius_add;
  o.prefer_real = d2 <= k.near_sq;
  o.model = place_object(u.position, (180.0f - u.yaw_deg) * kDegToRad, 0.0f, s);
  o.team_rim = by_team(u.team, {0.098f, 0.224f, 0.343f}, {0.336f, 0.238f, 0.084f}, {0.252f, 0.168f, 0.329f});
  o.receive_shadow = shadow_pass_ran && d2 <= k.shadow_sq;
  return o;
}

std::optional<ObjectPlacement> place_world_prop(const ViewportWorldProp& p, const Vec3f& eye, float time,
                                                bool shadow_pass_ran) {
  const float d2 = dist_sq(p.position, eye);
  if (!(d2 <= 58.0f * 58.0f)) return std::nullopt;
  // NaN is replaced first because the clamp would let it through.
  const float s = std::clamp(std::isnan(p.scale) ? 1.0f : p.scale, 0.25f, 4.0f);
  float bob = 0.0f, yaw = p.yaw_deg;
  if (p.kind == 3) {
    // The height swings between -0.03 and 0.33 m. The x position shifts the phase, so props at
    // different x need not move in step.
    bob = std::sin(p.position[0] * 0.37f + time * 2.6f) * 0.18f + 0.15f;
    yaw = p.yaw_deg + time * 55.0f;
  }
  ObjectPlacement o;
  // The centre ignores the bob; the radius is at least 1.5 m (at scale 0.25), which leaves room
  // for it.
  o.centre = {p.position[0], p.position[1] + 0.65f * s, p.position[2]};
  o.radius = 2.0f * s + 1.0f;
  o.model = place_object({p.position[0], p.position[1] + bob, p.position[2]}, (180.0f - yaw) * kDegToRad, 0.0f, s);
  o.team_rim = p.kind == 2 ? Vec3f{0.25f, 0.2f, 0.04f} : p.kind == 3 ? Vec3f{0.12f, 0.55f, 0.45f} : Vec3f{};
  o.receive_shadow = shadow_pass_ran && d2 <= 44.0f * 44.0f;
  return o;
}

float orb_flight_size_factor(float t) {
  // The size is held at 1 until the last 0.14 of the flight: phase 0.93 gives 0.07 / 0.14 = 0.5.
  // The fade-in ends at 0.12, before this begins, so the two fades never overlap.
  const float fade_out = std::clamp((1.0f - t) / 0.14f, 0.15f, 1.0f);
  const float fade_in = std::clamp(t / 0.12f, 0.25f, 1.0f);
  return fade_out * fade_in;
}

ObjectPlacement place_orb(const ViewportOrb& orb, float time) {
  const Vec3f& p = orb.position;
  const float scale = std::isnan(orb.scale) ? 1.0f : orb.scale;
  float size = 1.0f, bob = 0.0f, yaw_deg = 0.0f;
  ObjectPlacement o;
  switch (orb.kind) {
    case 0:
      size = std::clamp(scale, 0.4f, 2.5f) * orb_flight_size_factor(std::isnan(orb.phase) ? 0.0f : orb.phase);
      // Half a sine wave: 0 at the start, 0.34 m at phase 0.5, back to 0 at the end.
      bob = std::sin(orb.phase * kPi) * 0.34f;
      yaw_deg = time * 145.0f + p[0] * 19.0f;
      // Kind 0 alone overrides the colour; the other kinds leave it empty and set just a rim.
      o.colour_override = by_team(orb.team, {0.34f, 0.94f, 1.0f}, {1.0f, 0.78f, 0.28f}, {0.45f, 1.0f, 0.8f});
      o.team_rim = by_team(orb.team, {0.18f, 0.82f, 1.0f}, {0.98f, 0.62f, 0.14f}, {0.22f, 0.92f, 0.68f});
      break;
    case 1:
      size = std::clamp(scale, 1.15f, 3.0f);
      bob = std::sin(time * 2.5f + p[2] * 0.4f) * 0.16f + 0.1f;
      yaw_deg = time * 68.0f;
      o.team_rim = {0.95f, 0.72f, 0.16f};
      break;
    case 2:
      size = std::clamp(scale, 0.6f, 1.8f);
      bob = std::sin(time * 3.2f + p[0] * 0.5f) * 0.1f + 0.06f;
      yaw_deg = time * 95.0f;
      o.team_rim = {0.85f, 0.68f, 0.18f};
      break;
    default:
      size = std::clamp(scale, 0.8f, 2.0f);
      bob = std::sin(time * 1.8f) * 0.08f;
      yaw_deg = time * 38.0f;
      o.team_rim = {0.88f, 0.72f, 0.22f};
      break;
  }
  // The sphere is fixed and follows neither size nor bob, so raising the size limits above means
  // checking the 3.2 m radius as well.
  o.centre = {p[0], p[1] + 0.8f, p[2]};
  o.radius = 3.2f;
  o.model = place_object({p[0], p[1] + bob, p[2]}, yaw_deg * kDegToRad, 0.0f, size);
  o.receive_shadow = false;
  return o;
}

ObjectPlacement place_ability_item(const AbilityDrawItem& item, const Vec3f& eye, bool shadow_pass_ran) {
  ObjectPlacement o;
  // The item brings its finished matrix and radius, so no scale or yaw is applied here.
  o.model = item.model;
  o.centre = item.position;
  o.radius = item.radius;
  o.team_rim = by_team(item.team, {0.1f, 0.3f, 0.48f}, {0.42f, 0.26f, 0.08f}, {0.22f, 0.22f, 0.28f});
  o.receive_shadow = shadow_pass_ran && dist_sq(item.position, eye) <= 55.0f * 55.0f;
  return o;
}

}  // namespace vv
