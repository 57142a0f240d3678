/*
 * Builds the whole map state for one query time from several tracks of the timeline, each recorded
 * at its own times. The time is clamped once and that value drives each lookup: players are
 * interpolated, while objectives and camps take the last frame at or before it. World units are
 * walked before camps, because the camp pass must know whether a mid boss unit was seen. Positions
 * become minimap coordinates in the caller's box.
 */
#include "src/replays/analytics/match_state_at.h"

#include <cmath>

#include "src/replays/analytics/minimap_frame.h"
#include "src/replays/analytics/world_entities.h"

namespace vv {

std::string_view objective_kind_name(uint8_t tier) {
  static constexpr std::string_view kNames[] = {"LaneGuardian", "BaseGuardian", "Walker", "Shrine", "Patron"};
  // A tier past the table, such as kNoObjectiveTier (255), reads as the first name instead of
  // indexing out of bounds.
  return tier <= kMaxObjectiveTier ? kNames[tier] : kNames[0];
}

MinimapState timeline_state_at(const ReplayTimeline& timeline, float t, const TimelineBox& minimap) {
  MinimapState out;
  const float c = clamp_query_time(timeline, t);
  out.match_time_s = timeline.frames.empty() ? c : timeline.frames[nearest_frame_index(timeline, c)].match_time_s;

  const PlayerRows rows = sample_player_snapshot_at(timeline, c);
  for (const ReplayPlayer& p : timeline.players) {
    // The slot is tested first because it indexes rows. A dead hero who has spawned stays in the
    // list with alive false.
    if (p.slot >= kTimelineSlots || !rows[p.slot].spawned) continue;
    const PlayerFrame& r = rows[p.slot];
    out.heroes.push_back({minimap_uv(minimap, r.origin), p.hero_id, r.hp, r.max_hp, p.slot, p.team, r.alive});
  }

  const auto time_of = [](const auto& frame) { return frame.time_s; };
  const ObjectiveFrame* of = timeline.objective_frames.empty()
                                 ? nullptr
                                 : &timeline.objective_frames[last_at_or_before(timeline.objective_frames, c, time_of)];
  for (size_t j = 0; j < timeline.objectives.size(); ++j) {
    const TimelineObjective& o = timeline.objectives[j];
    MinimapObjective m;
    m.uv = minimap_uv(minimap, o.position);
    m.entity_index = o.entity_index;
    m.team = o.team;
    m.lane = o.lane;
    m.objective_tier = o.objective_tier;
    // Sample j describes objective j. A frame with too few samples sends the remaining objectives
    // to the estimate below.
    if (of && of->samples.size() > j) {
      const ObjectiveSample s = of->samples[j];
      m.hp = s.hp();
      m.max_hp = s.max_hp();
      m.phase = s.phase();
      m.alive = s.alive();
    } else {
      // Without a sample, an objective has full health until its destruction time and none from
      // then on: destroyed at 300, it stands at 299.9 and is down at 300. Its phase stays 0.
      const bool standing = !o.destroyed_time_s || c < *o.destroyed_time_s;
      m.hp = standing ? o.max_hp : 0;
      m.max_hp = o.max_hp;
      m.alive = standing;
    }
    out.objectives.push_back(m);
  }

  bool midboss_unit = false;
  for (const TimelineUnit& u : sample_world_entities_at(timeline, c)) {
    if (u.unit_kind < 4) {
      out.minions.push_back({minimap_uv(minimap, u.position), u.entity_index, u.hp, u.max_hp, u.team, u.unit_kind});
    } else if (u.unit_kind == kUnitKindNeutral || u.unit_kind == kUnitKindSinnersSacrifice) {
      out.neutrals.push_back({minimap_uv(minimap, u.position), u.entity_index, u.hp, u.max_hp,
                              u.unit_kind == kUnitKindSinnersSacrifice});
    } else if (u.unit_kind == kUnitKindUnlisted) {
      out.unlisted_units.push_back({minimap_uv(minimap, u.position), u.entity_index, u.hp, u.max_hp, u.team,
                                    std::string(unlisted_unit_class(timeline, u))});
    } else if (u.unit_kind == kUnitKindMidboss) {
      midboss_unit = true;
      out.midboss_uv = minimap_uv(minimap, u.position);
      out.midboss_placed = true;
      out.midboss_hp = u.hp;
      out.midboss_max_hp = u.max_hp;
    }
  }
  out.minions_count = out.minions.size();

  out.midboss_spawned = out.midboss_alive = out.midboss_present = midboss_unit;
  const CampFrame* cf =
      timeline.camp_frames.empty() ? nullptr : &timeline.camp_frames[last_at_or_before(timeline.camp_frames, c, time_of)];
  if (cf) {
    out.midboss_kills = cf->midboss_kills;
    out.amber_rejuvs = cf->amber_rejuvs;
    out.sapphire_rejuvs = cf->sapphire_rejuvs;
  }
  for (size_t j = 0; j < timeline.camps.size(); ++j) {
    const TimelineCamp& camp = timeline.camps[j];
    float next = -1.0f;
    bool alive = false;
    if (cf && cf->samples.size() > j) {
      next = cf->samples[j].respawn_time_s;
      alive = cf->samples[j].alive;
    }
    float wait = 0.0f;
    // Spawn times are on the match clock, hence match_time_s and not c. A spawn at 620 seen at 600
    // gives 20; one already past gives 0, as does -1 or a non-finite time.
    if (!alive && std::isfinite(next) && !(next < 0.0f)) wait = std::fmax(next - out.match_time_s, 0.0f);
    if (camp.is_midboss) {
      // The camp's position replaces the one a mid boss unit set above.
      out.midboss_uv = minimap_uv(minimap, camp.position);
      out.midboss_placed = true;
      out.midboss_next_spawn_time_s = next;
      if (midboss_unit) {
        // A unit on the map outranks the camp's sample, so its health decides alive and no wait is
        // shown.
        out.midboss_spawned = true;
        out.midboss_alive = out.midboss_hp != 0;
        out.midboss_respawn_in_s = 0.0f;
      } else {
        out.midboss_spawned = out.midboss_alive = alive;
        out.midboss_respawn_in_s = wait;
      }
      continue;
    }
    // j still counts the mid boss camp skipped above, so camp_index can differ from the place in
    // out.camps.
    out.camps.push_back({j, minimap_uv(minimap, camp.position), next, wait, alive});
  }
  return out;
}

}  // namespace vv
