#pragma once
// The twelve player slots of a replay timeline at a time t.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "src/replays/analytics/minimap_frame.h"
#include "src/replays/analytics/replay_timeline.h"

namespace vv {

// 0 for a non-finite t, else t clamped to [0, match_duration_s] (0 when the duration is not a
// finite positive number). Every query clamps its time this way.
float clamp_query_time(const ReplayTimeline& timeline, float t);
// The snapshot interval used for indexing: at least 0.01 s.
float snapshot_step(const ReplayTimeline& timeline);
// Index of the snapshot nearest to the clamped time a (frames must not be empty).
size_t nearest_frame_index(const ReplayTimeline& timeline, float a);

using PlayerRows = std::array<PlayerFrame, kTimelineSlots>;

// Rows interpolated between the two snapshots around t, slot order.
PlayerRows sample_player_snapshot_at(const ReplayTimeline& timeline, float t);

struct SlotRow {
  std::string name;
  MinimapUv pos_uv;
  uint32_t hero_id = 0;
  uint32_t souls = 0;
  float ult_cd_remaining_s = 0.0f;
  uint16_t hp = 0;
  uint16_t max_hp = 0;
  bool spawned = false;
  bool alive = false;
  bool ult_trained = false;
  bool ult_ready = false;
  uint8_t slot = 0;
  uint8_t team = 0;
  uint8_t level = 0;
  uint8_t kills = 0;
  uint8_t deaths = 0;
  uint8_t assists = 0;
};

struct SlotRows {
  std::vector<SlotRow> rows;  // one per player, in `players` order
  float match_time_s = 0.0f;
  uint32_t amber_score = 0;
  uint32_t sapphire_score = 0;
  uint32_t amber_souls = 0;
  uint32_t sapphire_souls = 0;
};

// Each player's row at the sampled snapshot, with the nearest snapshot's clock and team totals;
// `pos_uv` in the minimap box `minimap` (minimap_frame.h).
SlotRows slot_rows_at(const ReplayTimeline& timeline, float t, const TimelineBox& minimap);

// Saturating u32 addition, shared by the queries' sums.
inline uint32_t add_saturating(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// Shortest-arc angle blend in degrees; the result lies in (-180, 180].
float blend_yaw_deg(float from, float to, float f);

// Index of the last element whose time (by `time_of`) is <= t; 0 when t precedes all.
template <class T, class TimeOf>
size_t last_at_or_before(const std::vector<T>& list, float t, TimeOf time_of) {
  size_t lo = 0, hi = list.size();  // first index whose time > t
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (time_of(list[mid]) <= t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? 0 : lo - 1;
}

// Number of leading elements whose time is <= t.
template <class T, class TimeOf>
size_t count_at_or_before(const std::vector<T>& list, float t, TimeOf time_of) {
  size_t lo = 0, hi = list.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (time_of(list[mid]) <= t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace vv
