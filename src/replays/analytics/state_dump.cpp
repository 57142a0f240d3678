/*
 * Turns a timeline into a dump of plain values and writes that dump as JSON. dump_replay_state
 * takes the requested times one by one, runs the slot-row, minimap, damage-window and slot-detail
 * queries at each, and copies their results into a snapshot. write_replay_state_json then works
 * from the dump alone, without the timeline. Its helpers append to one shared JsonWriter, so the
 * order of their calls is the order of the keys in the document.
 */
#include "src/replays/analytics/state_dump.h"

#include <algorithm>
#include <cmath>

#include "src/records/json/json_writer.h"
#include "src/replays/analytics/match_state_at.h"
#include "src/replays/analytics/minimap_frame.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/replays/analytics/slot_queries.h"

namespace vv {

// One snapshot is made per entry of times, in the given order and with repeats kept; an empty list
// gives a dump with players and no snapshots.
ReplayStateDump dump_replay_state(const ReplayTimeline& timeline, const std::vector<float>& times) {
  ReplayStateDump dump;
  dump.times = times;
  dump.match_duration_s = timeline.match_duration_s;
  dump.game_start_time_s = timeline.game_start_time_s;
  // The braces fill ReplayDumpPlayer by position, so this list must follow its field order.
  for (const ReplayPlayer& p : timeline.players) dump.players.push_back({p.slot, p.hero_id, p.team, p.name});
  std::stable_sort(dump.players.begin(), dump.players.end(),
                   [](const ReplayDumpPlayer& a, const ReplayDumpPlayer& b) { return a.slot < b.slot; });

  // The box depends on the timeline alone, so it is worked out once. Both queries below get the
  // same box, which keeps player and objective positions in one frame of reference.
  const TimelineBox minimap = replay_minimap_frame(timeline).box;
  for (const float t : times) {
    SlotRows r = slot_rows_at(timeline, t, minimap);
    const MinimapState m = timeline_state_at(timeline, t, minimap);
    std::stable_sort(r.rows.begin(), r.rows.end(), [](const SlotRow& a, const SlotRow& b) { return a.slot < b.slot; });
    ReplayDumpSnapshot snap;
    snap.match_time_s = r.match_time_s;
    // A score of 4294967295 becomes -1 here.
    snap.amber_score = static_cast<int32_t>(r.amber_score);
    snap.sapphire_score = static_cast<int32_t>(r.sapphire_score);
    snap.amber_souls = r.amber_souls;
    snap.sapphire_souls = r.sapphire_souls;
    for (const SlotRow& row : r.rows) {
      // MatchSoFar starts the window at 0, so the outgoing and incoming totals cover the damage
      // records up to t. Hero damage, objective damage and healing are instead counters read from
      // the sampled snapshot.
      const DamageWindow w = damage_window_totals(timeline, row.slot, t, DamageWindowMode::MatchSoFar);
      const SlotDetail d = slot_detail_at(timeline, row.slot, t);
      ReplayDumpSnapshotPlayer p;
      p.slot = row.slot;
      p.souls = row.souls;
      p.hp = row.hp;
      p.max_hp = row.max_hp;
      p.level = row.level;
      p.ult_trained = row.ult_trained;
      p.ult_ready = row.ult_ready;
      p.ult_cd_remaining_s = row.ult_cd_remaining_s;
      p.kills = row.kills;
      p.deaths = row.deaths;
      p.assists = row.assists;
      p.hero_damage = w.hero_damage;
      p.objective_damage = w.objective_damage;
      p.healing_done = w.healing_done;
      // Item ids alone are kept, in the order they were gained, so an item held twice appears
      // twice.
      for (const HeldItem& item : d.items) p.items.push_back(item.item_id);
      for (const AbilityDetail& a : d.abilities) p.abilities.push_back({a.ability_slot, a.ability_id, a.rank, a.cd_remaining_s});
      p.damage_series_len = w.series.size();
      p.outgoing_damage_total = w.outgoing_total;
      p.incoming_damage_total = w.incoming_total;
      p.pos_uv = {row.pos_uv.u, row.pos_uv.v};
      snap.players.push_back(std::move(p));
    }
    for (const MinimapCamp& c : m.camps) {
      // A camp index outside timeline.camps gets a default position instead of reading past the
      // end.
      const TimelineVec3 origin = c.camp_index < timeline.camps.size() ? timeline.camps[c.camp_index].position : TimelineVec3{};
      snap.minimap.camps.push_back({origin, c.alive, c.next_spawn_time_s});
    }
    snap.minimap.midboss_spawned = m.midboss_spawned;
    snap.minimap.midboss_alive = m.midboss_alive;
    snap.minimap.midboss_next_spawn_time_s = m.midboss_next_spawn_time_s;
    snap.minimap.minions_count = m.minions_count;
    for (const MinimapObjective& o : m.objectives)
      snap.minimap.objectives.push_back(
          {std::string(objective_kind_name(o.objective_tier)), o.team, o.alive, o.hp, {o.uv.u, o.uv.v}});
    dump.snapshots.push_back(std::move(snap));
  }
  return dump;
}

namespace {

// JSON has no form for NaN or infinity, so those become null and the document stays parsable.
void number(json::JsonWriter& w, float v) {
  if (std::isfinite(v))
    w.f32(v);
  else
    w.null();
}

// A non-finite element becomes null in its place, so the array keeps its N entries.
template <size_t N>
void numbers(json::JsonWriter& w, const std::array<float, N>& values) {
  w.begin_array();
  for (float v : values) number(w, v);
  w.end_array();
}

// Each value must directly follow its key, and each begin needs its matching end, so a new field
// has to be added as a key and value pair. The unsigned fields go through u64 whatever their
// width.
void write_snapshot_player(json::JsonWriter& w, const ReplayDumpSnapshotPlayer& p) {
  w.begin_object();
  w.key("slot");
  w.u64(p.slot);
  w.key("souls");
  w.u64(p.souls);
  w.key("hp");
  w.u64(p.hp);
  w.key("max_hp");
  w.u64(p.max_hp);
  w.key("level");
  w.u64(p.level);
  w.key("ult_trained");
  w.boolean(p.ult_trained);
  w.key("ult_ready");
  w.boolean(p.ult_ready);
  w.key("ult_cd_remaining_s");
  number(w, p.ult_cd_remaining_s);
  w.key("kills");
  w.u64(p.kills);
  w.key("deaths");
  w.u64(p.deaths);
  w.key("assists");
  w.u64(p.assists);
  w.key("hero_damage");
  w.u64(p.hero_damage);
  w.key("objective_damage");
  w.u64(p.objective_damage);
  w.key("healing_done");
  w.u64(p.healing_done);
  w.key("items");
  w.begin_array();
  for (uint32_t id : p.items) w.u64(id);
  w.end_array();
  w.key("abilities");
  w.begin_array();
  for (const ReplayDumpAbility& a : p.abilities) {
    w.begin_object();
    w.key("slot");
    w.u64(a.slot);
    w.key("ability_id");
    w.u64(a.ability_id);
    w.key("rank");
    w.u64(a.rank);
    w.key("cd_remaining_s");
    number(w, a.cd_remaining_s);
    w.end_object();
  }
  w.end_array();
  w.key("damage_series_len");
  w.u64(p.damage_series_len);
  w.key("outgoing_damage_total");
  w.u64(p.outgoing_damage_total);
  w.key("incoming_damage_total");
  w.u64(p.incoming_damage_total);
  w.key("pos_uv");
  numbers(w, p.pos_uv);
  w.end_object();
}

void write_minimap(json::JsonWriter& w, const ReplayDumpMinimap& m) {
  w.begin_object();
  w.key("camps");
  w.begin_array();
  for (const ReplayDumpCamp& c : m.camps) {
    w.begin_object();
    w.key("origin");
    // The vector is spread into an array so that x, y and z go out as a three-element list.
    numbers(w, std::array<float, 3>{c.origin.x, c.origin.y, c.origin.z});
    w.key("spawned");
    w.boolean(c.spawned);
    w.key("next_spawn_time_s");
    number(w, c.next_spawn_time_s);
    w.end_object();
  }
  w.end_array();
  w.key("midboss");
  w.begin_object();
  w.key("spawned");
  w.boolean(m.midboss_spawned);
  w.key("alive");
  w.boolean(m.midboss_alive);
  w.key("next_spawn_time_s");
  number(w, m.midboss_next_spawn_time_s);
  w.end_object();
  w.key("minions_count");
  w.u64(m.minions_count);
  w.key("objectives");
  w.begin_array();
  for (const ReplayDumpObjective& o : m.objectives) {
    w.begin_object();
    w.key("kind");
    w.string(o.kind);
    w.key("team");
    w.u64(o.team);
    w.key("alive");
    w.boolean(o.alive);
    w.key("hp");
    w.u64(o.hp);
    w.key("uv");
    numbers(w, o.uv);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace

// The requested times are not written, so a reader pairs snapshots with them by position;
// match_time_s is what the slot-row query reported for each.
Result<std::string> write_replay_state_json(const ReplayStateDump& dump) {
  json::JsonWriter w(json::JsonLayout::Pretty);
  w.begin_object();
  w.key("match_duration_s");
  number(w, dump.match_duration_s);
  w.key("game_start_time_s");
  number(w, dump.game_start_time_s);
  w.key("players");
  w.begin_array();
  for (const ReplayDumpPlayer& p : dump.players) {
    w.begin_object();
    w.key("slot");
    w.u64(p.slot);
    w.key("hero_id");
    w.u64(p.hero_id);
    w.key("team");
    w.u64(p.team);
    w.key("name");
    w.string(p.name);
    w.end_object();
  }
  w.end_array();
  w.key("snapshots");
  w.begin_array();
  for (const ReplayDumpSnapshot& s : dump.snapshots) {
    w.begin_object();
    w.key("match_time_s");
    number(w, s.match_time_s);
    w.key("amber_score");
    // Scores go through i64 because the dump holds them signed; as u64, a -1 would come out as a
    // huge number.
    w.i64(s.amber_score);
    w.key("sapphire_score");
    w.i64(s.sapphire_score);
    w.key("amber_souls");
    w.u64(s.amber_souls);
    w.key("sapphire_souls");
    w.u64(s.sapphire_souls);
    w.key("players");
    w.begin_array();
    for (const ReplayDumpSnapshotPlayer& p : s.players) write_snapshot_player(w, p);
    w.end_array();
    w.key("minimap");
    write_minimap(w, s.minimap);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace vv
