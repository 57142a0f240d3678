/*
 * Poses the scene's heroes for one frame. Each hero first goes through a stage that decides
 * whether it matters to the view or the shadow map, reuses its cached pose if the key still
 * matches, and otherwise advances its motion state and samples and blends clips. The result
 * becomes a bone palette that is handed to the upload callback. Motion state, cache keys and
 * textures are kept by slot, while the pose buffers are scratch shared by all heroes.
 */
#include "src/replays/viewport/hero_animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/replays/viewport/pose_math.h"
#include "src/replays/viewport/clip_sampler.h"

namespace vv {
namespace {

// Relies on unit-length normals, as the radius is compared with a distance. An all-zero plane
// passes, and a NaN position counts as outside.
bool sphere_touches_view(const Frustum& planes, const Vec3f& c, float radius) {
  for (const Plane& p : planes)
    if (!(p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] >= -radius)) return false;
  return true;
}

float clip_time(const RigClip& clip, bool one_shot, float t, float elapsed) {
  const float d = std::max(clip.duration, MIN_CLIP_DURATION);
  // A one-shot runs from the start of its motion and holds its last moment, while a loop follows
  // scene time. When that is negative it is wrapped up: -0.5 in a 2 s clip gives 1.5.
  if (one_shot) return std::min(elapsed, d);
  float local = std::fmod(t, d);
  if (local < 0) local += d;
  return local;
}

void blend_into(LocalPose& current, const LocalPose& previous, float progress) {
  const float s = std::clamp(progress, 0.0f, 1.0f);
  // Smoothstep weight of the current pose: progress 0.25 gives about 0.16, so the blend starts and
  // ends gently. Both poses must have the same joint count.
  const float w = s * s * (3 - 2 * s);
  const auto mix3 = [w](Vec3f& cur, const Vec3f& prev) {
    for (int k = 0; k < 3; ++k) cur[k] = (1 - w) * prev[k] + w * cur[k];
  };
  for (size_t j = 0; j < current.translations.size(); ++j) {
    mix3(current.translations[j], previous.translations[j]);
    mix3(current.scales[j], previous.scales[j]);
    current.rotations[j] = quat_slerp_shortest(previous.rotations[j], current.rotations[j], w);
  }
}

}  // namespace

Mat4 hero_pose_matrix(const GpuRig& rig, const ViewportHero& h) {
  const float theta = std::numbers::pi_v<float> - h.yaw_deg * std::numbers::pi_v<float> / 180.0f + rig.reserved;
  const float c = std::cos(theta), sn = std::sin(theta), s = rig.unit_scale;
  // Column-major turn about y with the unit scale on each axis; the position itself is not scaled.
  return {c * s, 0, -sn * s, 0, 0, s, 0, 0, sn * s, 0, c * s, 0, h.position[0], h.position[1], h.position[2], 1};
}

HeroStageResult run_hero_stage(const GpuRig& rig, const ViewportHero& hero, float t, const Frustum& planes,
                               const Vec3f& focus, bool shadow_map, bool has_bone_texture,
                               const PoseCacheEntry& key, HeroAnimState& st, LocalPose& work, LocalPose& previous) {
  HeroStageResult out;
  const Vec3f& pos = hero.position;
  out.in_view = sphere_touches_view(planes, {pos[0], pos[1] + 1.2f, pos[2]}, 3.0f);
  // A hero out of view still takes part when within 49 units of the focus on both x and z, because
  // the shadow map may need it.
  const bool near_focus_x = shadow_map && std::fabs(pos[0] - focus[0]) <= 49.0f;
  out.takes_part = near_focus_x ? out.in_view || std::fabs(pos[2] - focus[2]) <= 49.0f : out.in_view;
  if (!out.takes_part) return out;
  out.pose = hero_pose_matrix(rig, hero);
  // Returns before the motion state is touched, so last_update only moves on frames that recompute
  // the pose.
  if (has_bone_texture && pose_key_matches(key, hero, t)) return out;
  out.recompute = true;

  work.fill_rest(rig.joints);
  const float dt = t - st.last_update;
  bool restarted = false;
  // A jump of more than half a second either way, such as a seek or a hero returning after a long
  // absence, starts the motion afresh with no blend from the old pose.
  if (std::fabs(dt) > 0.5f) {
    st.kind = hero.motion_kind;
    st.kind_start = t;
    st.previous_present = 0;
    st.blend_progress = 1.0f;
    st.blend_duration = 0.14f;
    restarted = true;
  } else if (hero.motion_kind != st.kind) {
    // The outgoing clip is kept with its time frozen, as the pose to blend away from.
    st.previous_present = st.current_present;
    st.previous_clip = st.current_clip;
    st.previous_time = st.current_time;
    st.kind = hero.motion_kind;
    st.kind_start = t;
    st.blend_progress = 0.0f;
    st.blend_duration = 0.14f;
    restarted = true;
  }

  const FacingMotion motion = facing_motion(hero);
  const float elapsed = std::fmax(0.0f, t - st.kind_start);
  const ClipChoice choice = choose_hero_clip(rig.motion_slots, rig.clips, hero.motion_kind, motion,
                                             hero.velocity[1], elapsed);
  out.clip_driven = choice.clip_driven;

  // Skipped after a restart, which has already set up its own blend or ruled one out; running it
  // would replace those settings.
  if (!restarted) {
    // Going from no clip to a clip does not count as a change, but going from a clip to none does
    // and blends towards the rest pose.
    const bool changed = choice.clip ? st.current_present && st.current_clip != *choice.clip : st.current_present != 0;
    if (changed) {
      st.previous_present = 1;
      st.previous_clip = st.current_clip;
      st.previous_time = st.current_time;
      st.blend_progress = 0.0f;
      st.blend_duration = 0.12f;
    } else {
      const float d = st.blend_duration > 0.01f ? st.blend_duration : 0.14f;
      // A step of 0.035 s in a 0.14 s blend adds 0.25; time running backwards adds nothing.
      st.blend_progress = std::min(1.0f, st.blend_progress + std::fmax(dt, 0.0f) / d);
    }
  }
  st.last_update = t;

  st.current_present = choice.clip ? 1 : 0;
  st.current_clip = choice.clip.value_or(0);
  st.current_time = 0.0f;
  // An index past the rig's clips leaves the rest pose in place.
  if (choice.clip && *choice.clip < rig.clips.size()) {
    const RigClip& clip = rig.clips[*choice.clip];
    st.current_time = clip_time(clip, choice.one_shot, t, elapsed);
    sample_clip(clip, st.current_time, work.translations, work.rotations, work.scales);
  }

  if (st.blend_progress < 1.0f && st.previous_present && st.previous_clip < rig.clips.size() &&
      (!choice.clip || st.previous_clip != *choice.clip)) {
    // This buffer may still hold another hero's pose, so it is refilled for this rig before
    // sampling.
    previous.fill_rest(rig.joints);
    sample_clip(rig.clips[st.previous_clip], st.previous_time, previous.translations, previous.rotations,
                previous.scales);
    blend_into(work, previous, st.blend_progress);
  }
  return out;
}

void reset_hero_motion(HeroPosing& posing) {
  posing.hero_anim_states.fill(HeroAnimState{});
  // The keys must go together with the states, or a matching key would let the old pose stand.
  empty_pose_keys(posing);
}

void empty_pose_keys(HeroPosing& posing) {
  for (PoseCacheEntry& e : posing.pose_cache) e.motion_kind = kEmptyPoseKind;
}

void animate_heroes(HeroPosing& p, const std::map<uint32_t, GpuRig>& rigs, const ReplayViewportScene& scene,
                    const Frustum& planes, const Vec3f& focus, bool shadow_map, const BoneTextureUpload& upload) {
  // Cleared before the early return below, so a hero skipped this frame leaves no pose from the
  // last one.
  p.slot_poses.fill(std::nullopt);
  p.slot_in_view.fill(false);
  if (rigs.empty()) return;
  const float t = scene.time_s;
  for (const ViewportHero& h : scene.heroes) {
    if (!h.alive || h.slot >= kHeroSlotCount) continue;
    const auto rig_it = rigs.find(h.hero_id);
    if (rig_it == rigs.end()) continue;
    const GpuRig& rig = rig_it->second;
    BoneTexture& texture = p.bone_textures[h.slot];
    const HeroStageResult r = run_hero_stage(rig, h, t, planes, focus, shadow_map, texture.texture != 0,
                                             p.pose_cache[h.slot], p.hero_anim_states[h.slot], p.work, p.previous);
    if (!r.takes_part) continue;
    // Can be false while a pose is stored: that hero is there for the shadow map only.
    p.slot_in_view[h.slot] = r.in_view;
    p.slot_poses[h.slot] = r.pose;
    if (!r.recompute) continue;
    // The shared buffers are overwritten by the next hero, so pose, palette and upload must finish
    // within this pass of the loop.
    finish_hero_pose(rig, h, t, p.work, r.clip_driven, p.joint_world);
    build_bone_palette(p.joint_world, rig, p.bone_palette);
    if (upload) upload(texture, p.bone_palette, p.bone_upload_floats);
    p.pose_cache[h.slot] = pose_key(h, t);
  }
}

}  // namespace vv
