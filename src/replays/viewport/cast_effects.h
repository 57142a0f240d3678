#pragma once
// The glowing geometry of ability casts: one cast record becomes ribbons, panels, rings, tubes and
// sprites in the effects vertex list (9 floats a vertex), as a plain function of the record's age,
// size, range and the camera eye. Every quad but the sprites is double-sided.
#include <optional>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

struct RibbonAxes {
  Vec3f side{};
  Vec3f facing{};
};
// Unit axes across a ribbon along `direction` seen from `to_eye`; none for a direction that is not
// finite or shorter than 1e-3, or when no side axis can be found.
std::optional<RibbonAxes> ribbon_basis(const Vec3f& direction, const Vec3f& to_eye);

struct BillboardAxes {
  Vec3f right{};
  Vec3f up{};
};
// The axes of a sprite at `point` facing `eye` ((0, 0, 1) as the view direction when they meet).
BillboardAxes billboard_axes(const Vec3f& point, const Vec3f& eye);

// Appends the cast's triangles: the lobbed projectile when `lobbed` is 1, else by shape 0..8
// (sector, dome, bolt, beam, wall, aura, burst, charge lane, totem). Nothing once it has faded
// (age near 1), for another shape, or when its geometry is degenerate.
void build_effect_vertices(std::vector<float>& out, const ViewportAbilityCast& cast, const Vec3f& eye);

}  // namespace vv
