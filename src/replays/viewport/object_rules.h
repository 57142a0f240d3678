#pragma once
// How the lit pass draws heroes, lane units, world props, soul orbs and ability objects: their
// distance gates, culling spheres, model matrices, rim colours and shadow receipt. GL-free.
#include <cstdint>
#include <optional>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/viewport/ability_items.h"
#include "src/replays/viewport/frame_view.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

// Gold for the chosen player, green for the player's own flag, amber for team 2, else blue.
Vec3f hero_colour(const ViewportHero& hero);
Mat4 hero_model_matrix(const ViewportHero& hero);   // T · Ry(180° - yaw)
Mat4 hero_figure_matrix(const ViewportHero& hero);  // T · Ry(-yaw)

enum class HeroLook : uint8_t { Model, Figure, Nothing };
// The hero's own model when it has a mesh, else the figure when there is one.
HeroLook hero_look(size_t model_mesh_count, bool figure_uploaded);

// Culled when the centre lies more than `radius` behind any plane.
bool sphere_in_frustum(const Frustum& planes, const Vec3f& centre, float radius);

struct ObjectPlacement {
  Mat4 model = kIdentityMat4;
  Vec3f centre{};
  float radius = 0.0f;
  Vec3f team_rim{};
  bool receive_shadow = false;
  bool prefer_real = true;              // units: the loaded model within the near distance
  std::optional<Vec3f> colour_override;  // orbs of kind 0 take their team's colour
};

// None beyond 180 m.
std::optional<ObjectPlacement> place_unit(const ViewportUnit& unit, const Vec3f& eye, bool shadow_pass_ran);
// None beyond 58 m. Kind 3 bobs and spins with the time.
std::optional<ObjectPlacement> place_world_prop(const ViewportWorldProp& prop, const Vec3f& eye, float time_s,
                                                bool shadow_pass_ran);
// No distance limit, never shadowed.
ObjectPlacement place_orb(const ViewportOrb& orb, float time_s);
// The kind-0 orb's size factor over its flight: 0.25 at the start, 1 from 0.12 to 0.86, 0.15 at the end.
float orb_flight_size_factor(float phase);
ObjectPlacement place_ability_item(const AbilityDrawItem& item, const Vec3f& eye, bool shadow_pass_ran);

// Objects whose model has blend-mode meshes, kept for the blend pass with the same matrix and colours.
struct ObjectBlendItem {
  enum class Family : uint8_t { Unit, WorldProp, Orb, Ability } family = Family::Unit;
  Mat4 model = kIdentityMat4;
  uint64_t index = 0;  // the unit's place in the scene's list
  uint8_t kind = 0;
  Vec3f team_rim{};
  bool receive_shadow = false;
  bool near = false;
  std::optional<Vec3f> colour_override;
};
struct SkinnedHeroBlendItem {
  Mat4 model = kIdentityMat4;
  uint64_t slot = 0;
  uint32_t hero_id = 0;
  Vec3f team_rim{};
};
struct FrameBlendItems {
  std::vector<ObjectBlendItem> objects;
  std::vector<SkinnedHeroBlendItem> skinned_heroes;
};

}  // namespace vv
