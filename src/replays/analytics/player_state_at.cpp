/*
 * Answers what each player slot looked like at a time that may fall between two snapshots. The
 * clamped time divided by the snapshot step gives a frame index directly, without a search, and
 * the frames' own times then set the blend. Continuous values are interpolated, while counters and
 * flags come from the nearer snapshot. The per-player table is built on these sampled rows and
 * adds the clock and team totals of the nearest frame.
 */
#include "src/replays/analytics/player_state_at.h"

#include <algorithm>
#include <cmath>

namespace vv {

namespace {

// floor or round of a non-negative quotient as an index, saturated.
size_t to_index(double q) {
  // Written as a negation so that NaN also gives 0.
  if (!(q > 0.0)) return 0;
  // Converting a double beyond the range of size_t is undefined, so such quotients saturate just
  // below 2^64.
  if (q >= 1.8e19) return SIZE_MAX;
  return static_cast<size_t>(q);
}

// Maps an angle into (-180, 180]: 270 becomes -90, and -180 becomes 180.
float wrap_deg(float a) {
  a = std::fmod(a, 360.0f);
  if (a < 0.0f) a += 360.0f;
  if (a > 180.0f) a -= 360.0f;
  return a;
}

float lerp(float a, float b, float f) { return a + (b - a) * f; }

TimelineVec3 mix(const TimelineVec3& a, const TimelineVec3& b, float f) {
  return {a.x * (1.0f - f) + b.x * f, a.y * (1.0f - f) + b.y * f, a.z * (1.0f - f) + b.z * f};
}

float distance_squared(const TimelineVec3& a, const TimelineVec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

float clamp_query_time(const ReplayTimeline& timeline, float t) {
  if (!std::isfinite(t)) return 0.0f;
  // std::clamp needs its lower bound not above its upper, so a negative or NaN duration must
  // become 0 first.
  const float d = std::isfinite(timeline.match_duration_s) && timeline.match_duration_s > 0.0f
                      ? timeline.match_duration_s
                      : 0.0f;
  return std::clamp(t, 0.0f, d);
}

// fmax returns the other operand when one is NaN, so a NaN interval also yields 0.01 and the
// divisor stays positive.
float snapshot_step(const ReplayTimeline& timeline) { return std::fmax(timeline.snapshot_interval_s, 0.01f); }

size_t nearest_frame_index(const ReplayTimeline& timeline, float a) {
  const size_t i = to_index(std::round(static_cast<double>(a / snapshot_step(timeline))));
  // With no frames, size() - 1 would wrap around, which is why callers test for empty first.
  return std::min(i, timeline.frames.size() - 1);
}

float blend_yaw_deg(float from, float to, float f) {
  // Reduces the difference to the short way round: from 350 to 10 is -340, which becomes 20, so f
  // = 0.25 gives 355, returned as -5.
  float d = std::fmod(to - from, 360.0f);
  if (d < 0.0f) d += 360.0f;
  if (d > 180.0f) d -= 360.0f;
  return wrap_deg(from + d * f);
}

PlayerRows sample_player_snapshot_at(const ReplayTimeline& timeline, float t) {
  PlayerRows out{};
  if (timeline.frames.empty()) return out;
  const float a = clamp_query_time(timeline, t);
  // With a step of 0.1, time 2.34 gives index 23, so frames 23 and 24 are blended; if they are
  // stamped 2.3 and 2.4, f is 0.4.
  const size_t i = to_index(std::floor(static_cast<double>(a / snapshot_step(timeline))));
  const size_t last = timeline.frames.size() - 1;
  const size_t lo = std::min(i, last);
  const size_t hi = std::min(lo + 1, last);
  const TimelineFrame& A = timeline.frames[lo];
  const TimelineFrame& B = timeline.frames[hi];
  float f = 0.0f;
  if (i < last) {
    // The floor on the divisor covers two frames with equal times, and the clamp covers stamps
    // that stray from the even grid.
    const float q = (a - A.time_s) / std::fmax(B.time_s - A.time_s, 0.0001f);
    f = std::isfinite(q) ? std::clamp(q, 0.0f, 1.0f) : 0.0f;
  }
  for (size_t k = 0; k < kTimelineSlots; ++k) {
    const PlayerFrame& L = A.players[k];
    const PlayerFrame& H = B.players[k];
    const PlayerFrame& nearer = f < 0.5f ? L : H;
    if (!L.spawned && !H.spawned) continue;  // default row
    // A player spawned in just one of the two frames is not blended, but appears or vanishes
    // halfway between them.
    if (L.spawned != H.spawned) {
      out[k] = nearer;
      continue;
    }
    PlayerFrame row = nearer;
    // 144 is 12 metres squared. A longer move between snapshots, or a death or respawn, keeps the
    // nearer pose whole, so the player doesn't slide across the map.
    const bool jump = distance_squared(L.origin, H.origin) > 144.0f || L.alive != H.alive;
    if (!jump) {
      row.origin = mix(L.origin, H.origin, f);
      row.velocity = mix(L.velocity, H.velocity, f);
      row.view_pitch_deg = lerp(L.view_pitch_deg, H.view_pitch_deg, f);
      row.body_height_m = lerp(L.body_height_m, H.body_height_m, f);
      row.view_yaw_deg = blend_yaw_deg(L.view_yaw_deg, H.view_yaw_deg, f);
    }
    // The cooldown is blended only while it runs in both frames and differs by at most a second. A
    // jump from 0.5 to 60 keeps the nearer value instead of passing through times that never
    // occurred.
    if (L.ult_trained && H.ult_trained && L.ult_cd_remaining_s > 0.0f && H.ult_cd_remaining_s > 0.0f &&
        std::fabs(L.ult_cd_remaining_s - H.ult_cd_remaining_s) <= 1.0f)
      row.ult_cd_remaining_s = std::fmax(lerp(L.ult_cd_remaining_s, H.ult_cd_remaining_s, f), 0.0f);
    row.spawned = true;
    out[k] = row;
  }
  return out;
}

SlotRows slot_rows_at(const ReplayTimeline& timeline, float t, const TimelineBox& minimap) {
  const float a = clamp_query_time(timeline, t);
  const PlayerRows sampled = sample_player_snapshot_at(timeline, a);
  SlotRows out;
  uint32_t souls_by_team[2] = {0, 0};
  uint32_t kills_by_team[2] = {0, 0};
  out.rows.reserve(timeline.players.size());
  for (const ReplayPlayer& p : timeline.players) {
    static const PlayerFrame kNoRow = [] {
      PlayerFrame r{};
      r.body_height_m = 0.0f;
      return r;
    }();
    // A player with a slot out of range still gets a row, unspawned and zeroed, so rows stays
    // parallel to players.
    const PlayerFrame& r = p.slot < kTimelineSlots ? sampled[p.slot] : kNoRow;
    SlotRow row;
    row.name = p.name;
    row.pos_uv = minimap_uv(minimap, r.origin);
    row.hero_id = p.hero_id;
    row.souls = r.souls;
    row.ult_cd_remaining_s = r.ult_cd_remaining_s;
    row.hp = r.hp;
    row.max_hp = r.max_hp;
    row.spawned = r.spawned;
    row.alive = r.alive;
    row.ult_trained = r.ult_trained;
    row.ult_ready = r.ult_trained && r.ult_cd_remaining_s <= 0.05f;
    row.slot = p.slot;
    row.team = p.team;
    row.level = r.level;
    row.kills = r.kills;
    row.deaths = r.deaths;
    row.assists = r.assists;
    // Teams 2 and 3 map to sums 0 and 1; players of other teams get a row but count towards
    // neither.
    if (p.team == 2 || p.team == 3) {
      const int side = p.team - 2;
      souls_by_team[side] = add_saturating(souls_by_team[side], r.souls);
      kills_by_team[side] = add_saturating(kills_by_team[side], r.kills);
    }
    out.rows.push_back(std::move(row));
  }
  if (!timeline.frames.empty()) {
    const TimelineFrame& f = timeline.frames[nearest_frame_index(timeline, a)];
    out.match_time_s = f.match_time_s;
    out.amber_score = f.amber_score;
    out.sapphire_score = f.sapphire_score;
    // A recorded soul total of 0 is replaced by the players' sum, separately for each team.
    out.amber_souls = f.amber_souls != 0 ? f.amber_souls : souls_by_team[0];
    out.sapphire_souls = f.sapphire_souls != 0 ? f.sapphire_souls : souls_by_team[1];
    // Scores are replaced by summed kills only when both are 0, since 0 against 5 is a valid
    // score.
    if (f.amber_score == 0 && f.sapphire_score == 0) {
      out.amber_score = kills_by_team[0];
      out.sapphire_score = kills_by_team[1];
    }
  }
  return out;
}

}  // namespace vv
