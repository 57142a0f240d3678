#pragma once
// The hero animation of one paint, before any drawing: for every visible hero with a rig that is
// in view (a 3 m sphere around its chest) or within 49 m of the shadow focus, the slot's pose
// matrix (position, facing, rig scale) and, unless its pose inputs are bit for bit those of the
// slot's last computed pose and the slot still has its bone texture, a new pose: clip chosen by
// motion kind and velocity, timed (looping clips on the replay clock, one-shots from the kind's
// start), sampled, cross-faded with the clip before, finished (drift limit, procedural pose,
// pitch) and written into the slot's bone palette, which the caller uploads.
//
// run_hero_stage is the pure step of one hero; animate_heroes is the paint's loop over the scene.
// Working arrays, the palette and its staging floats live in HeroPosing and are reused.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/viewport/bone_palette.h"
#include "src/replays/viewport/frame_view.h"
#include "src/replays/viewport/gpu_rig.h"
#include "src/replays/viewport/hero_motion.h"
#include "src/replays/viewport/hero_pose_finish.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

struct HeroStageResult {
  bool takes_part = false;
  bool in_view = false;
  Mat4 pose = kIdentityMat4;  // hero model space to world; set when the hero takes part
  bool recompute = false;     // false: skipped, or the slot's bone texture still holds this pose
  bool clip_driven = false;
};

// The culling test, pose matrix, pose cache test and the motion state update, clip choice,
// sampling and cross-fade of one hero. `work` receives the sampled local pose when `recompute`;
// `previous` is scratch for the clip fading out.
HeroStageResult run_hero_stage(const GpuRig& rig, const ViewportHero& hero, float t, const Frustum& planes,
                               const Vec3f& focus, bool shadow_map, bool has_bone_texture,
                               const PoseCacheEntry& key, HeroAnimState& state, LocalPose& work,
                               LocalPose& previous);

// T(position) × R_y(π − yaw + reserved) × S(unit scale).
Mat4 hero_pose_matrix(const GpuRig& rig, const ViewportHero& hero);

struct HeroPosing {
  std::array<HeroAnimState, kHeroSlotCount> hero_anim_states{};
  std::array<PoseCacheEntry, kHeroSlotCount> pose_cache{};
  std::array<BoneTexture, kHeroSlotCount> bone_textures{};
  // This paint's results, all cleared at its start.
  std::array<std::optional<Mat4>, kHeroSlotCount> slot_poses{};
  std::array<bool, kHeroSlotCount> slot_in_view{};
  // Scratch, reused between heroes and paints.
  std::vector<Mat4> bone_palette;
  std::vector<float> bone_upload_floats;
  LocalPose work, previous;
  std::vector<Mat4> joint_world;
};

// Every slot's motion state back to its initial value and every pose key emptied.
void reset_hero_motion(HeroPosing& posing);
// Empties the pose keys (new rigs arrived: every slot is posed again).
void empty_pose_keys(HeroPosing& posing);

// Writes a slot's palette into its bone texture (the GL side), growing the texture when needed;
// `staging` is scratch for the floats.
using BoneTextureUpload = std::function<void(BoneTexture& texture, std::span<const Mat4> palette,
                                             std::vector<float>& staging)>;

// The paint's hero loop, heroes in scene order. After each recomputed hero's upload the slot's
// pose key records its inputs (also when the texture could not be made: a slot without a texture
// is posed again on the next paint).
void animate_heroes(HeroPosing& posing, const std::map<uint32_t, GpuRig>& rigs, const ReplayViewportScene& scene,
                    const Frustum& planes, const Vec3f& focus, bool shadow_map, const BoneTextureUpload& upload);

}  // namespace vv
