#pragma once
// The hero rig build: a hero's glTF 2.0 export (.glb or .gltf) becomes an AnimatedRig
// (model_records.h). Nothing is baked or converted: joints, skins and vertices keep the file's
// units and axes; the renderer poses the rig.
//
// build_animated_rig, in order:
//   1. import (gltf_model_import.h: read, validate, open the buffers; a node cycle or an index
//      outside its list fails here);
//   2. joints: one per node in node order (joint index = node index), the parent the last node
//      in node order that lists it as a child, the local transform (a `matrix` decomposed),
//      rotations renormalised (identity at a squared length of 1e-8 or less);
//   3. skins in document order: the joint list as given and the inverse bind matrices as read,
//      or one identity per joint when there is no readable MAT4 float accessor;
//   4. meshes: every kept mesh node in node order (model_filters.h), every TRIANGLES primitive
//      in order, attributes with their defaults (weights (0, 0, 0, 0)), the material mapping
//      (model_materials.h) and textures prepared once (at most 256 px); skinned when the node's
//      skin has a joint (vertex joints clamped to its last, weights divided by their sum or
//      zero), else rigid (joints and weights 0, winding reversed under a mirroring world
//      matrix);
//   5. clips: each animation named by clip_name_of, its channels read (below), one clip per
//      name; motion slots chosen from them and only the clips they use kept, in slot order;
//   6. joint slots and rider joints by find_joint_by_names.
//
// Channels of one animation: times from a SCALAR float input (none or unreadable: skipped),
// the clip's duration the largest last time of any such channel (at least MIN_CLIP_DURATION);
// translation and scale outputs VEC3 float, rotation VEC4 float or normalized integers, each
// paired one to one with the times (a count mismatch, so also a cubic-spline sampler, drops
// the channel), a single key equal to the rest value dropped; weights channels ignored.
//
// Errors: "Failed importing GLB {path}: {reason}" (also for a file over `budget` or whose images
// decode to more than kModelGltfImageBudget), "GLB {path} contains 0 nodes", "No renderable
// geometry in {path}". Pure; runs on any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/core/mat4.h"
#include "src/core/result.h"
#include "src/gltf/gltf_budget.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

// Candidate joint names of each joint slot, in slot order.
extern const std::array<std::vector<std::string_view>, JOINT_SLOT_COUNT> JOINT_SLOT_NAMES;
// Names of the rider chain, in order.
inline constexpr std::array<std::string_view, 6> RIDER_JOINT_NAMES{
    "rider_spine_0", "rider_spine_1", "rider_spine_2", "rider_spine_3", "rider_neck_0", "rider_head"};
inline constexpr std::array<std::string_view, 8> RUN_DIRECTIONS{"n", "ne", "e", "se", "s", "sw", "w", "nw"};
inline constexpr std::array<std::string_view, 4> CROUCH_DIRECTIONS{"n", "e", "s", "w"};
// Candidate clip names of each motion slot, in slot order (directions filled in).
const std::array<std::vector<std::string>, MOTION_SLOT_COUNT>& motion_slot_names();

// Substrings that mark a helper joint; a lower-case name of at least 3 bytes ending "_ik" is one
// too. Helper joints never fill a slot.
inline constexpr std::array<std::string_view, 5> JOINT_HELPER_MARKERS{"_end", "_twist", "_hlp_", "helper", "iktarget"};
bool is_helper_joint(std::string_view lower_name);

// Exact pass: the first candidate, in order, that some non-helper joint is named exactly (the
// lowest such joint). Else the suffix pass over all candidates at once: a non-helper joint
// whose name ends with "_" + a candidate, ranked by prefix class ("baba_" 0, "rider_" 1, other
// 2), then name length, then index. None when neither pass finds one.
std::optional<uint32_t> find_joint_by_names(std::span<const std::string> lower_names,
                                            std::span<const std::string_view> candidates);

std::array<std::optional<uint32_t>, JOINT_SLOT_COUNT> find_joint_slots(std::span<const std::string> lower_names);
// For each rider name, the first non-helper joint named exactly so, unless it fills one of the
// joint slots 2 to 7 or is listed already.
std::vector<uint32_t> find_rider_joints(std::span<const std::string> lower_names,
                                        const std::array<std::optional<uint32_t>, JOINT_SLOT_COUNT>& slots);

// The part after the last "/", trimmed of white space and ASCII lower-cased; empty: no clip.
std::string clip_name_of(std::string_view animation_name);

// Each slot's first candidate that names one of `clip_names`, as an index into that list.
std::array<std::optional<size_t>, MOTION_SLOT_COUNT> find_motion_slots(std::span<const std::string> clip_names);

// The kept-list index of full-list clip `slot`: the first time an index is seen its clip is
// moved to the end of `kept` and remembered in `map`. None stays none.
std::optional<uint16_t> remap_motion_slot(std::optional<size_t> slot, std::vector<RigClip>& full,
                                          std::vector<RigClip>& kept, std::unordered_map<size_t, uint16_t>& map);

// World matrices of the joints (parent world × T·R·S, each computed once, walked without
// recursion).
std::vector<Mat4> rig_node_world_matrices(std::span<const RigJoint> joints);

Result<AnimatedRig> build_animated_rig(const std::filesystem::path& path, uint32_t hero_id,
                                       const gltf::GltfBudget& budget = gltf::kModelGltfBudget);

}  // namespace vv
