#pragma once
// Small replay timelines for tests, by chained calls, and a full-size synthetic match.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/replays/analytics/replay_timeline.h"

namespace vv::testkit {

class TimelineBuilder {
 public:
  TimelineBuilder();

  TimelineBuilder& match_id(std::optional<uint64_t> id);
  TimelineBuilder& map(std::string name);
  TimelineBuilder& minimap_box(std::optional<TimelineBox> box);
  TimelineBuilder& duration(float match_duration_s);
  TimelineBuilder& game_start(float game_start_time_s);
  TimelineBuilder& intervals(float snapshot_s, float unit_s, float entity_s);
  // A player in the next free list position; its account id follows from the Steam id.
  TimelineBuilder& player(uint8_t slot, uint8_t team, uint32_t hero_id, std::string name, uint64_t steam_id = 0);
  // A snapshot; `edit` fills its rows.
  TimelineBuilder& frame(float time_s, float match_time_s, const std::function<void(TimelineFrame&)>& edit = {});
  // Edits one row of the last snapshot.
  TimelineBuilder& row(uint8_t slot, const std::function<void(PlayerFrame&)>& edit);

  TimelineBuilder& add(KillEvent v);
  TimelineBuilder& add(UnitFrame v);
  TimelineBuilder& add(TracerRecord v);
  TimelineBuilder& add(AbilityCast v);
  TimelineBuilder& add(TimelineObjective v);
  TimelineBuilder& add(ObjectiveFrame v);
  TimelineBuilder& add(TimelineCamp v);
  TimelineBuilder& add(CampFrame v);
  TimelineBuilder& add(DamageRecord v);
  TimelineBuilder& add(DamageSeries v);
  TimelineBuilder& add(ItemEvent v);
  TimelineBuilder& add(AbilityFrame v);
  TimelineBuilder& add(AbilityRankEvent v);
  TimelineBuilder& add(WorldPropBreak v);
  TimelineBuilder& add(OrbFrame v);
  TimelineBuilder& add(DeployableFrame v);

  ReplayTimeline& timeline() { return t_; }
  ReplayTimeline build() const { return t_; }

 private:
  ReplayTimeline t_;
};

inline constexpr uint64_t kSteamIdBase = 76561197960265728ull;

// One or two of every record, every list filled: casts with and without a target,
// objectives with and without a destroyed time, a kill without a killer, non-ASCII text.
ReplayTimeline every_list_timeline();

// A match of `minutes` at the parser's rates: 10 snapshots, 5 unit frames of 80 units and
// 12.5 orb and deployable frames a second, and `damage_records` damage records.
ReplayTimeline synthetic_match_timeline(float minutes, size_t damage_records);

}  // namespace vv::testkit
