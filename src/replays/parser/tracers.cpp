// Fire-bullets events become tracers: from the muzzle to the event's target, a same-tick hit,
// or an estimate a later hit may replace.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "demo/messages/game/citadel_user_messages.h"
#include "src/replays/parser/message_passes.h"
#include "src/replays/parser/tick_handler.h"

namespace vv {

// Has to run before each tick's bullets: tracer_pass only counts up, and would refuse a shooter
// for good after four.
void tracer_pass_begin(ReplayParseState& s) { s.tick_shooter_counts.clear(); }

namespace {

float wrap_180(float v) {
  // fmod gives v itself below one turn; most angles are.
  float r = std::fabs(v) < 360.0f ? v : std::fmod(v, 360.0f);
  // The result lies above -180 and up to 180: 270 becomes -90, and -180 becomes 180.
  if (r <= -180.0f) r += 360.0f;
  if (r > 180.0f) r -= 360.0f;
  return r;
}

// Turns the game's pitch and yaw into a unit vector with y up. Yaw 0 at level pitch points to +z,
// and a positive pitch points down. Non-finite angles fall back to (0, 0, -1).
TimelineVec3 bullet_direction(const demo::CMsgFireBullets& m) {
  const std::optional<demo::CMsgQAngle>& angles = m.angles ? m.angles : m.angles_original;
  const float pitch = angles ? angles->x.value_or(0.0f) : 0.0f;
  const float yaw = angles ? angles->y.value_or(0.0f) : 0.0f;
  float y = 0.0f, p = 0.0f;
  if (std::isfinite(pitch) && std::isfinite(yaw)) {
    constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;
    y = wrap_180(180.0f - yaw) * kRadians;
    p = std::clamp(-wrap_180(pitch), -85.0f, 85.0f) * kRadians;
  }
  TimelineVec3 d{std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p)};
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return {d.x / len, d.y / len, d.z / len};
}

float distance_sq(const TimelineVec3& a, const TimelineVec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// A point 0.5 m to 140 m away from `start`, within about 10 degrees of `direction`.
bool along(const TimelineVec3& start, const TimelineVec3& direction, const TimelineVec3& p) {
  // The lower limit also keeps the division by the length away from zero.
  const float d2 = distance_sq(p, start);
  if (d2 < 0.25f || d2 > 19600.0f) return false;
  const float len = std::sqrt(d2);
  return ((p.x - start.x) * direction.x + (p.y - start.y) * direction.y + (p.z - start.z) * direction.z) / len > 0.985f;
}

}  // namespace

void tracer_pass(ReplayParseState& s, const ReplayTick& tick, std::span<const uint8_t> payload) {
  demo::CMsgFireBullets* m = &s.bullets_message;
  if (!demo::decode_fire_bullets_into(*m, payload)) return;
  const auto start = plausible_point(m->origin);
  if (!start) return;
  int32_t shooter = m->shooter_entity.value_or(-1);
  // Larger values are cut to their low 14 bits, the entity index: 16385 becomes 1.
  if (shooter >= 16384) shooter &= 0x3FFF;
  // All negative values become -1, so bullets without a known shooter share one counter.
  if (shooter < 0) shooter = -1;
  auto counted = std::find_if(s.tick_shooter_counts.begin(), s.tick_shooter_counts.end(),
                              [&](const auto& c) { return c.first == shooter; });
  if (counted == s.tick_shooter_counts.end()) {
    s.tick_shooter_counts.emplace_back(shooter, 0);
    counted = s.tick_shooter_counts.end() - 1;
  }
  // At most four bullets per shooter are kept in a tick.
  if (counted->second >= 4) return;
  ++counted->second;
  if (s.timeline.tracers.size() >= kMaxKeptTracers) return;

  TracerRecord r;
  r.time_s = tick.time_s;
  r.start = *start;
  if (shooter >= 0) {
    if (auto slot = owner_slot(s, shooter); slot && *slot < s.players.size()) {
      r.shooter_slot = static_cast<uint8_t>(*slot);
      r.team = s.players[*slot].player.team;
    } else {
      r.team = s.entity_teams.get(shooter).value_or(0);
    }
  }
  r.ability_as_bullet = m->ability_as_bullet.value_or(false);
  const TimelineVec3 direction = bullet_direction(*m);
  bool estimated = false;
  const auto target = plausible_point(m->target_pos);
  const auto hit = shooter >= 0 ? s.last_bullet_hits.get(shooter) : std::nullopt;
  // The event's own target is used only from 0.5 to 160 away from the muzzle.
  if (target && distance_sq(*target, *start) >= 0.25f && distance_sq(*target, *start) <= 25600.0f) {
    r.end = *target;
  } else if (hit && hit->tick == tick.tick && along(*start, direction, hit->point)) {
    r.end = hit->point;
  } else {
    // The range is converted from inches to metres, so 1000 gives 25.4. A missing or non-finite
    // one gives 50.8, which the clamp below cuts to 44.
    const float range = m->max_range && std::isfinite(*m->max_range) ? *m->max_range * 0.0254f : 50.8f;
    const float length = std::clamp(range, 14.0f, 44.0f);
    r.end = {start->x + length * direction.x, start->y + length * direction.y, start->z + length * direction.z};
    estimated = true;
  }
  s.timeline.tracers.push_back(r);
  if (!estimated || shooter < 0) return;
  auto& pending = s.pending_tracers;
  while (!pending.empty() && int64_t(tick.tick) - pending.front().tick > 8) pending.pop_front();
  // Only estimated ends are queued, after entries more than 8 ticks old have left the front. The
  // stored index points at the tracer just added, so it holds only while that list is not
  // reordered; finish_replay_timeline sorts it later.
  pending.push_back(PendingTracer{s.timeline.tracers.size() - 1, tick.tick, shooter, *start, direction});
}

}  // namespace vv
