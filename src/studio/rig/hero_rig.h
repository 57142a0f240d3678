#pragma once
// Posing a loaded hero and skinning it on the CPU into static meshes.
//
//   HeroPose pose;                       // rest pose unless `animate`
//   pose.animate = true; pose.aim_eyes = true;
//   auto meshes = build_hero_rig(model, pose, {0, 1.5f, 2.5f});   // one StudioMesh per kept part
//
// The clip is the trimmed, lower-cased `clip_name` (exact, then as a "/name" suffix), else the
// first one containing "ui_hero_select", else the first. Hand presets, then the pose's own
// rotation offsets (Euler X, Y, Z in degrees) and translation offsets apply by lower-cased bone
// name; the root turns by `yaw_deg` about +Y and moves by `position`; the eyes turn 78 % of the
// way to `eye_target` (at most 24 degrees). Flasks, leech jars and ability props show only when
// `prop_toggles` names their kind; "hide_weapon" hides the weapon. A skin without joint
// matrices skins with the part's node matrix.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "src/studio/rig/studio_records.h"

namespace vv {

std::vector<StudioMesh> build_hero_rig(const LoadedHeroModel& model, const HeroPose& pose,
                                       std::array<float, 3> eye_target);

// Adds one hand's preset (0-7; others add nothing) to `offsets`: for every finger bone
// "finger_<finger>_<segment>_<side>" found in `node_by_name` (side lower-cased), the entry under
// the upper-case side letter gets (0, spread, curl x segment factor) degrees.
void apply_hand_pose(uint8_t preset, char side, const std::map<std::string, uint32_t>& node_by_name,
                     std::map<std::string, std::array<float, 3>>& offsets);

// The clip a pose samples; none when the model has no clips.
const HeroClip* choose_pose_clip(const LoadedHeroModel& model, const std::optional<std::string>& clip_name);

}  // namespace vv
