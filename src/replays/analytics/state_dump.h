/*
 * Holds the dump as plain structs that own their strings and vectors. dump_replay_state fills a
 * ReplayStateDump, whose snapshots nest players and a minimap, and write_replay_state_json reads
 * it back out. Several of the structs are filled by position with braces, so reordering their
 * fields changes which value lands where.
 */
#pragma once
// The replay state dump of the command line: the timeline sampled at requested times.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/replays/analytics/replay_timeline.h"

namespace vv {

struct ReplayDumpPlayer {
  uint8_t slot = 0;
  uint32_t hero_id = 0;
  uint8_t team = 0;
  std::string name;
};

struct ReplayDumpAbility {
  uint8_t slot = 0;  // the ability's slot
  uint32_t ability_id = 0;
  uint8_t rank = 0;
  float cd_remaining_s = 0.0f;
};

struct ReplayDumpSnapshotPlayer {
  uint8_t slot = 0;
  uint32_t souls = 0;
  uint16_t hp = 0;
  uint16_t max_hp = 0;
  uint8_t level = 0;
  bool ult_trained = false;
  bool ult_ready = false;
  float ult_cd_remaining_s = 0.0f;
  uint8_t kills = 0;
  uint8_t deaths = 0;
  uint8_t assists = 0;
  uint32_t hero_damage = 0;
  uint32_t objective_damage = 0;
  uint32_t healing_done = 0;
  // Held item ids in the order gained, repeats included.
  std::vector<uint32_t> items;
  std::vector<ReplayDumpAbility> abilities;
  // A count of series points up to the snapshot's time, not a duration.
  uint64_t damage_series_len = 0;
  uint32_t outgoing_damage_total = 0;
  uint32_t incoming_damage_total = 0;
  std::array<float, 2> pos_uv{0.5f, 0.5f};
};

struct ReplayDumpCamp {
  TimelineVec3 origin;
  // Filled from the camp's alive flag.
  bool spawned = false;
  float next_spawn_time_s = -1.0f;
};

struct ReplayDumpObjective {
  // Text from objective_kind_name, copied so that the dump owns it.
  std::string kind;
  uint8_t team = 0;
  bool alive = false;
  uint16_t hp = 0;
  std::array<float, 2> uv{0.5f, 0.5f};
};

struct ReplayDumpMinimap {
  std::vector<ReplayDumpCamp> camps;
  bool midboss_spawned = false;
  bool midboss_alive = false;
  float midboss_next_spawn_time_s = -1.0f;
  uint64_t minions_count = 0;
  std::vector<ReplayDumpObjective> objectives;
};

struct ReplayDumpSnapshot {
  float match_time_s = 0.0f;
  int32_t amber_score = 0;  // the timeline's u32 bits read as signed
  int32_t sapphire_score = 0;
  uint32_t amber_souls = 0;
  uint32_t sapphire_souls = 0;
  // Ordered by slot, like the dump's own player list.
  std::vector<ReplayDumpSnapshotPlayer> players;
  ReplayDumpMinimap minimap;
};

struct ReplayStateDump {
  // As requested, before any clamping by the queries.
  std::vector<float> times;
  float match_duration_s = 0.0f;
  float game_start_time_s = 0.0f;
  std::vector<ReplayDumpPlayer> players;      // by slot
  std::vector<ReplayDumpSnapshot> snapshots;  // one per time, in order
};

ReplayStateDump dump_replay_state(const ReplayTimeline& timeline, const std::vector<float>& times);
// The document, pretty-printed; a non-finite float is written as null.
Result<std::string> write_replay_state_json(const ReplayStateDump& dump);

}  // namespace vv
