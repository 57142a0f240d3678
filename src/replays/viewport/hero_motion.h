#pragma once
// Per-slot motion records of the hero animation and the choice of a hero's clip.
//
// A slot's motion state follows its hero from paint to paint: the clip playing now and the one
// fading out, when the motion kind began, and the cross-fade's progress. A jump of more than 0.5 s
// in the replay time restarts the kind without a fade; a kind change fades over 0.14 s, a clip
// change within a kind over 0.12 s. Opening a replay puts every slot back to its initial state and
// empties its pose key, so a new replay starts without cross-fades.
//
// Motion kinds: 0 standing, 1 moving, 2 airborne, 3 dashing, 4 wall jump, 5 crouching, 6 melee,
// 7 melee strike, 8 mantling. Velocities are metres per second.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "src/core/mat4.h"
#include "src/replays/models_cache/model_records.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

inline constexpr size_t kHeroSlotCount = 12;
inline constexpr uint8_t kEmptyPoseKind = 255;

struct HeroAnimState {
  uint16_t current_present = 0;
  uint16_t current_clip = 0;
  uint16_t previous_present = 0;
  uint16_t previous_clip = 0;
  float current_time = 0.0f;
  float previous_time = 0.0f;  // frozen when the clip stopped being current
  float kind_start = 0.0f;
  float blend_progress = 1.0f;  // 1: no cross-fade running
  float blend_duration = 0.14f;
  float last_update = -100.0f;
  uint8_t kind = 0;
};

// The inputs of a slot's last computed pose; motion kind kEmptyPoseKind marks an empty key.
struct PoseCacheEntry {
  uint32_t hero_id = 0;
  float time = 0.0f;
  Vec3f position{};
  Vec3f velocity{};
  float yaw = 0.0f;
  float pitch = 0.0f;
  float eye_height = 0.0f;
  uint8_t motion_kind = kEmptyPoseKind;
};

PoseCacheEntry pose_key(const ViewportHero& hero, float t);
// Bit for bit equal, and the key not empty.
bool pose_key_matches(const PoseCacheEntry& key, const ViewportHero& hero, float t);

// The hero's motion in its facing frame.
struct FacingMotion {
  float forward = 0.0f;  // velocity along the facing
  float lateral = 0.0f;  // velocity to the right
  float angle = 0.0f;    // atan2(lateral, forward), radians
  float speed = 0.0f;    // horizontal
};
FacingMotion facing_motion(const ViewportHero& hero);

struct ClipChoice {
  std::optional<uint16_t> clip;  // index into the rig's clips
  bool one_shot = false;
  // False when the clip (or the lack of one) came from the idle fallback rather than the slots of
  // the hero's own kind; the finishing then adds the procedural pose.
  bool clip_driven = false;
};

// The clip of motion kind `kind` (unknown kinds as 0) for a hero moving as `m` with vertical
// velocity `vertical`, `elapsed` seconds into the kind.
ClipChoice choose_hero_clip(const std::array<std::optional<uint16_t>, MOTION_SLOT_COUNT>& slots,
                            std::span<const RigClip> clips, uint8_t kind, const FacingMotion& m, float vertical,
                            float elapsed);

}  // namespace vv
