/*
 * Poses a hero by fixed or swinging joint angles chosen by motion kind, on top of whatever local
 * pose it is given. Each kind is a list of steps run in order through Poser, and each step turns
 * one joint about an axis of model space, reading the rotations that earlier steps left. Joints
 * the rig lacks are skipped, so one table serves different rigs. Crouching is the one kind that
 * also moves a translation, that of the pelvis.
 */
#include "src/replays/viewport/hero_procedural_pose.h"

#include <cmath>

#include "src/replays/viewport/pose_math.h"
#include "src/replays/viewport/effect_geometry.h"

namespace vv {
namespace {

struct Step {
  std::optional<uint32_t> joint;
  Axis axis;
  float degrees;
};

// Holds a reference to the rig and a view of the caller's rotations, so it must not outlive them.
// Its const methods still write through that view.
class Poser {
 public:
  Poser(const GpuRig& rig, std::span<Vec4f> rotations) : rig_(rig), rotations_(rotations) {}
  std::optional<uint32_t> slot(uint8_t s) const { return rig_.joint_slots[s]; }
  std::optional<uint32_t> upper_spine() const {
    return rig_.joint_slots[kSlotSpine1] ? rig_.joint_slots[kSlotSpine1] : rig_.joint_slots[kSlotSpine0];
  }
  void turn(std::optional<uint32_t> joint, Axis axis, float degrees) const {
    rotate_joint_in_model_space(rig_, rotations_, joint, axis, degrees);
  }
  void run(std::initializer_list<Step> steps) const {
    // Order matters: turning a parent changes the model-space rotation that a later step on its
    // child starts from.
    for (const Step& s : steps) turn(s.joint, s.axis, s.degrees);
  }

 private:
  const GpuRig& rig_;
  std::span<Vec4f> rotations_;
};

// fmax and fmin return the other operand when one is NaN, so a NaN comes out as `lo`.
float clamp_nan_low(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

void drop_pelvis(const GpuRig& rig, const ViewportHero& hero, std::span<Vec3f> translations,
                 std::span<const Vec4f> rotations) {
  const auto pelvis = rig.joint_slots[kSlotPelvis];
  if (!pelvis || *pelvis >= translations.size()) return;
  // A lower eye means a deeper drop, within limits: an eye height of 1.2 gives 0.45, 1.0 gives
  // 0.65 and is held at 0.52, and 1.5 gives 0.15 and is raised to 0.28.
  const float d = clamp_nan_low(1.65f - hero.eye_height, 0.28f, 0.52f);
  Vec4f parent_rotation{0, 0, 0, 1};
  if (*pelvis < rig.joints.size() && rig.joints[*pelvis].parent)
    parent_rotation = joint_world_rotation(rig.joints, rotations, *rig.joints[*pelvis].parent);
  // Down is meant in model space, while the pelvis translation is in its parent's frame, so the
  // offset is turned by the inverse of the parent's rotation.
  const Vec3f offset = quat_rotate(quat_conjugate(parent_rotation), {0, -d, 0});
  Vec3f& t = translations[*pelvis];
  for (int k = 0; k < 3; ++k) t[k] += offset[k];
}

}  // namespace

void rotate_joint_in_model_space(const GpuRig& rig, std::span<Vec4f> rotations, std::optional<uint32_t> joint,
                                 Axis axis, float degrees) {
  if (!joint || *joint >= rotations.size() || *joint >= rig.joints.size()) return;
  const Vec4f w = joint_world_rotation(rig.joints, rotations, *joint);
  const Vec4f q = quat_about_axis(axis, degrees);
  Vec4f& local = rotations[*joint];
  // With w = parent × local, the new world rotation is parent × local × w⁻¹ × q × w = q × w: the
  // joint turns about the model axis whatever way it already points. Normalizing stops rounding
  // errors from adding up over repeated turns.
  local = quat_normalize(quat_multiply(quat_multiply(quat_multiply(local, quat_conjugate(w)), q), w));
}

// Turns are added to the rotations passed in, not set, so calling this twice on the same arrays
// doubles the pose.
void pose_hero_rig(const GpuRig& rig, const ViewportHero& hero, float t, std::span<Vec3f> translations,
                   std::span<Vec4f> rotations) {
  const Poser p(rig, rotations);
  const auto J = [&](uint8_t s) { return p.slot(s); };
  const float v = std::sqrt(hero.velocity[0] * hero.velocity[0] + hero.velocity[2] * hero.velocity[2]);
  constexpr Axis X = Axis::X, Y = Axis::Y, Z = Axis::Z;
  switch (hero.motion_kind) {
    case 1: {
      if (v < 0.35f) return;
      // Speed sets the stride rate within limits: at 5 m/s it is 7.25 rad/s, about 0.87 s a cycle.
      // At s = 1 the thighs turn by -32 and 32, the left knee by 46 and the right by 8.
      const float s = std::sin(t * clamp_nan_low(v, 2.5f, 12.0f) * 1.45f);
      p.run({{J(kSlotLegUpperL), X, -32 * s},
             {J(kSlotLegUpperR), X, 32 * s},
             {J(kSlotLegLowerL), X, 38 * std::max(s, 0.0f) + 8},
             {J(kSlotLegLowerR), X, 38 * std::max(-s, 0.0f) + 8},
             {J(kSlotArmUpperL), X, 24 * s},
             {J(kSlotArmUpperR), X, -24 * s},
             {p.upper_spine(), X, 8}});
      return;
    }
    case 2:
      p.run({{J(kSlotLegUpperL), X, -42},
             {J(kSlotLegUpperR), X, -22},
             {J(kSlotLegLowerL), X, 65},
             {J(kSlotLegLowerR), X, 45},
             {J(kSlotArmUpperL), X, -35},
             {J(kSlotArmUpperR), X, -35}});
      return;
    case 3:
      p.run({{J(kSlotPelvis), X, 16},
             {p.upper_spine(), X, 14},
             {J(kSlotLegUpperL), X, -38},
             {J(kSlotLegUpperR), X, 32},
             {J(kSlotArmUpperL), X, 30},
             {J(kSlotArmUpperR), X, 30}});
      return;
    case 4: {
      const float y = hero.yaw_deg * 0.017453292f;
      // A yaw that is not finite gives a zero axis, so with a finite velocity d is 0 and the lean
      // is +22.
      const Vec3f lateral = std::isfinite(y) ? normalize_or_zero({std::cos(y), 0, std::sin(y)}) : Vec3f{};
      const float d = hero.velocity[0] * lateral[0] + hero.velocity[2] * lateral[2];
      // Only the sign of the sideways speed counts; the size of the lean is fixed.
      const float lean = d >= 0 ? 22.0f : -22.0f;
      p.run({{J(kSlotPelvis), Z, lean},
             {p.upper_spine(), Z, lean / 2},
             {J(kSlotLegUpperL), X, -35},
             {J(kSlotLegUpperR), X, -35},
             {J(kSlotLegLowerL), X, 55},
             {J(kSlotLegLowerR), X, 55}});
      return;
    }
    case 5: {
      drop_pelvis(rig, hero, translations, rotations);
      const float a = v > 0.35f ? 14 * std::sin(t * clamp_nan_low(v, 2.0f, 8.0f) * 1.4f) : 0.0f;
      // Thigh, knee and ankle nearly cancel: -55 + 85 - 25 = 5, so along one leg chain the foot
      // stays close to level. While moving, `a` swings the thighs in opposite directions, to -69
      // and -41 at its peak of 14.
      p.run({{J(kSlotLegUpperL), X, -55 - a},
             {J(kSlotLegUpperR), X, a - 55},
             {J(kSlotLegLowerL), X, 85},
             {J(kSlotLegLowerR), X, 85},
             {J(kSlotAnkleL), X, -25},
             {J(kSlotAnkleR), X, -25},
             {p.upper_spine(), X, 14}});
      return;
    }
    case 6:
      // Where the spine hangs below the pelvis, its twist adds to the pelvis's: -22 - 28 = -50 at
      // the chest. The X step after it still bends about the model's axis, not the twisted
      // spine's.
      p.run({{J(kSlotPelvis), Y, -22},
             {p.upper_spine(), Y, -28},
             {p.upper_spine(), X, 10},
             {J(kSlotArmUpperR), X, -82},
             {J(kSlotArmLowerR), X, -28},
             {J(kSlotArmUpperL), X, -68},
             {J(kSlotArmUpperL), Z, 25},
             {J(kSlotLegUpperL), X, -24},
             {J(kSlotLegUpperR), X, 20}});
      return;
    case 7:
      p.run({{J(kSlotPelvis), X, 28},
             {J(kSlotPelvis), Y, 26},
             {p.upper_spine(), X, 26},
             {p.upper_spine(), Y, 32},
             {J(kSlotArmUpperR), X, -105},
             {J(kSlotArmUpperR), Z, -20},
             {J(kSlotArmUpperL), X, -95},
             {J(kSlotArmUpperL), Z, -22},
             {J(kSlotLegUpperL), X, -58},
             {J(kSlotLegLowerL), X, 42},
             {J(kSlotLegUpperR), X, 38}});
      return;
    case 8:
      // Arms below the spine inherit the forward bend of 20 + 22 = 42, so -138 leaves them at -96
      // from where they started.
      p.run({{J(kSlotPelvis), X, 20},
             {p.upper_spine(), X, 22},
             {J(kSlotArmUpperL), X, -138},
             {J(kSlotArmUpperR), X, -138},
             {J(kSlotArmLowerL), X, -35},
             {J(kSlotArmLowerR), X, -35},
             {J(kSlotLegUpperL), X, -68},
             {J(kSlotLegLowerL), X, 88},
             {J(kSlotLegUpperR), X, -18},
             {J(kSlotLegLowerR), X, 30}});
      return;
    // Kind 0 and unknown kinds keep the pose they came with.
    default: return;
  }
}

}  // namespace vv
