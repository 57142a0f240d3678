/*
 * Decides whether a slot's pose can be kept and, when it can't, which clip the hero plays. The
 * pose key is compared by bits. For the clip, velocity is first split into forward and sideways
 * parts, and each motion kind then walks an ordered list of slots until one holds a clip. The
 * functions keep no state, so the caller supplies the time spent in the kind.
 */
#include "src/replays/viewport/hero_motion.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace vv {
namespace {

// Unlike ==, this treats a NaN as equal to itself, so a NaN input does not force a new pose on
// each paint; +0 and -0 count as different.
bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool same_bits(const Vec3f& a, const Vec3f& b) {
  return same_bits(a[0], b[0]) && same_bits(a[1], b[1]) && same_bits(a[2], b[2]);
}

using Slots = std::array<std::optional<uint16_t>, MOTION_SLOT_COUNT>;

std::optional<uint16_t> first_present(const Slots& slots, std::initializer_list<int> order) {
  for (const int s : order)
    if (slots[s]) return slots[s];
  return std::nullopt;
}

// round(angle / step) mod count, halves away from zero; a non-number gives 0.
int direction_index(float angle, float step, int count) {
  const float r = std::round(angle / step);
  if (!std::isfinite(r)) return 0;
  // fmod runs before the cast would otherwise see a huge value, keeping the conversion to int in
  // range. The next line wraps negatives: -1 of 8 becomes 7.
  const int n = static_cast<int>(std::fmod(r, static_cast<float>(count)));
  return (n % count + count) % count;
}

float clip_duration_or(const Slots& slots, int slot, std::span<const RigClip> clips, float fallback) {
  const auto c = slots[slot];
  return c && *c < clips.size() ? clips[*c].duration : fallback;
}

}  // namespace

PoseCacheEntry pose_key(const ViewportHero& h, float t) {
  return {h.hero_id, t, h.position, h.velocity, h.yaw_deg, h.pitch_deg, h.eye_height, h.motion_kind};
}

bool pose_key_matches(const PoseCacheEntry& k, const ViewportHero& h, float t) {
  // The emptiness test is separate because a hero whose own kind is 255 could otherwise match an
  // empty key.
  return k.motion_kind != kEmptyPoseKind && k.hero_id == h.hero_id && same_bits(k.time, t) &&
         same_bits(k.position, h.position) && same_bits(k.velocity, h.velocity) && same_bits(k.yaw, h.yaw_deg) &&
         same_bits(k.pitch, h.pitch_deg) && same_bits(k.eye_height, h.eye_height) && k.motion_kind == h.motion_kind;
}

FacingMotion facing_motion(const ViewportHero& h) {
  const float psi = h.yaw_deg * std::numbers::pi_v<float> / 180.0f;
  // Yaw 0 faces -z with +x to the right; yaw 90 faces +x with +z to the right. At yaw 0 a velocity
  // of (3, 0, -3) gives forward 3, lateral 3 and an angle of 45°.
  const Vec3f f{std::sin(psi), 0.0f, -std::cos(psi)};
  const Vec3f r = normalize_or_zero({std::cos(psi), 0.0f, std::sin(psi)});
  const Vec3f& v = h.velocity;
  FacingMotion m;
  m.forward = v[0] * f[0] + v[2] * f[2];
  m.lateral = v[0] * r[0] + v[2] * r[2];
  m.angle = std::atan2(m.lateral, m.forward);
  m.speed = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  return m;
}

ClipChoice choose_hero_clip(const Slots& slots, std::span<const RigClip> clips, uint8_t kind, const FacingMotion& m,
                            float vertical, float elapsed) {
  const ClipChoice idle{slots[0], false, false};
  const auto own = [&](std::optional<uint16_t> clip, bool one_shot) {
    return clip ? ClipChoice{clip, one_shot, true} : idle;
  };
  constexpr float kPi = std::numbers::pi_v<float>;
  switch (kind) {
    case 1:
      if (m.speed >= 0.35f) {
        // Sectors of 45° centred on forward. Moving straight right is 90°, so n = 2: slot 3 is
        // tried first, then its neighbours 4 and 2, then the rest in order.
        const int n = direction_index(m.angle, kPi / 4, 8);
        return own(first_present(slots, {1 + n, 1 + (n + 1) % 8, 1 + (n + 7) % 8, 1, 2, 3, 4, 5, 6, 7, 8}), false);
      }
      break;
    case 2:
      if (!slots[9]) return own(slots[10], false);
      // Slot 9 plays once and hands over to the looping slot 10 when its duration has passed;
      // without slot 10 it stays chosen.
      if (slots[10] && elapsed >= clip_duration_or(slots, 9, clips, 0.35f)) return own(slots[10], false);
      return own(slots[9], true);
    case 3:
      if (std::fabs(vertical) > 1.5f) {
        const int first = std::fabs(m.lateral) > std::fabs(m.forward) ? (m.lateral >= 0 ? 15 : 14)
                                                                       : (m.forward >= 0 ? 12 : 13);
        return own(first_present(slots, {first, 11}), true);
      }
      return own(first_present(slots, {11, 12}), true);
    case 4: {
      const auto wall = m.lateral > 0.5f    ? first_present(slots, {17, 16})
                        : m.lateral < -0.5f ? first_present(slots, {18, 16})
                                            : first_present(slots, {16, 17, 18});
      if (wall) return {wall, true, true};
      // The fallback reports clip_driven false even when slot 10 is present, so the procedural
      // wall-jump lean is still added.
      return {slots[10] ? slots[10] : slots[0], false, false};
    }
    case 5:
      if (m.speed > 0.35f) {
        const int n = direction_index(m.angle, kPi / 2, 4);
        return own(first_present(slots, {20 + n, 20, 21, 22, 23, 19}), false);
      }
      return own(slots[19], false);
    case 6: return own(first_present(slots, {27, 28}), true);
    case 7:
      // The first clip gives way after its own length or 0.28 s, whichever is shorter: a 0.5 s
      // clip is cut at 0.28 s, a 0.2 s clip ends at 0.2 s.
      if (slots[29] && slots[30])
        return own(elapsed < std::fmin(clip_duration_or(slots, 29, clips, 0.24f), 0.28f) ? slots[29] : slots[30], true);
      return own(first_present(slots, {30, 29}), true);
    case 8:
      if (vertical > 5.5f) return own(first_present(slots, {33, 34, 32, 31}), true);
      if (vertical > 2.8f) return own(first_present(slots, {32, 33, 31, 34}), true);
      return own(first_present(slots, {31, 32, 33, 34}), true);
    default: break;
  }
  // Reached by standing, unknown kinds and kind 1 below 0.35 m/s. Here slot 0 counts as the kind's
  // own clip, unlike in the idle fallback above.
  return {slots[0], false, slots[0].has_value()};
}

}  // namespace vv
