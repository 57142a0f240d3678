/*
 * Builds ReplayTimeline values for tests in memory. TimelineBuilder holds one timeline that
 * chained calls change in place and build() copies out, so a builder can be changed further after
 * a build. Records are appended in call order, without sorting, and row() works on the last
 * snapshot, so frame() has to come before the rows meant for it. Of the two functions at the end,
 * one makes a small varied timeline, and the other a long regular one that it mostly fills
 * directly through timeline().
 */
#include "tests/support/replay_testkit/replay_testkit.h"

#include <cmath>
#include <utility>

namespace vv::testkit {

TimelineBuilder::TimelineBuilder() {
  // These defaults match the time steps that synthetic_match_timeline() writes as literals (0.1,
  // 0.2 and 0.08 s); change both together.
  t_.snapshot_interval_s = 0.1f;
  t_.unit_frame_interval_s = 0.2f;
  t_.entity_frame_interval_s = 0.08f;
}

TimelineBuilder& TimelineBuilder::match_id(std::optional<uint64_t> id) {
  t_.match_id = id;
  return *this;
}
TimelineBuilder& TimelineBuilder::map(std::string name) {
  t_.map_name = std::move(name);
  return *this;
}
TimelineBuilder& TimelineBuilder::minimap_box(std::optional<TimelineBox> box) {
  t_.minimap_box = box;
  return *this;
}
TimelineBuilder& TimelineBuilder::duration(float s) {
  t_.match_duration_s = s;
  return *this;
}
TimelineBuilder& TimelineBuilder::game_start(float s) {
  t_.game_start_time_s = s;
  return *this;
}
TimelineBuilder& TimelineBuilder::intervals(float snapshot_s, float unit_s, float entity_s) {
  t_.snapshot_interval_s = snapshot_s;
  t_.unit_frame_interval_s = unit_s;
  t_.entity_frame_interval_s = entity_s;
  return *this;
}

TimelineBuilder& TimelineBuilder::player(uint8_t slot, uint8_t team, uint32_t hero_id, std::string name,
                                         uint64_t steam_id) {
  ReplayPlayer p;
  p.slot = slot;
  p.team = team;
  p.hero_id = hero_id;
  p.name = std::move(name);
  p.steam_id = steam_id;
  // The account id is the offset above kSteamIdBase, kept only when it fits 32 bits: kSteamIdBase
  // + 77 gives 77. The default Steam id 0, or one not above the base, gives 0, and testing that
  // first keeps the unsigned subtraction from wrapping.
  p.account_id = steam_id > kSteamIdBase && steam_id - kSteamIdBase < 4294967296ull
                     ? static_cast<uint32_t>(steam_id - kSteamIdBase)
                     : 0;
  t_.players.push_back(std::move(p));
  return *this;
}

TimelineBuilder& TimelineBuilder::frame(float time_s, float match_time_s,
                                        const std::function<void(TimelineFrame&)>& edit) {
  // The reference holds only until the list grows, so `edit` must not add another snapshot to this
  // builder.
  TimelineFrame& f = t_.frames.emplace_back();
  f.time_s = time_s;
  f.match_time_s = match_time_s;
  // The default `edit` is an empty function, and calling one would throw std::bad_function_call.
  if (edit) edit(f);
  return *this;
}

TimelineBuilder& TimelineBuilder::row(uint8_t slot, const std::function<void(PlayerFrame&)>& edit) {
  // Without a snapshot, back() would be undefined, so a first one is made at time 0.
  if (t_.frames.empty()) frame(0.0f, 0.0f);
  // at() checks the slot and throws when it is out of range. Unlike in frame(), `edit` must be
  // callable.
  edit(t_.frames.back().players.at(slot));
  return *this;
}

// Defines one add() overload, which moves its by-value argument into the named list of t_. A new
// record type needs a line here and a declaration in the header.
#define VV_TIMELINE_ADD(Type, list)                   \
  TimelineBuilder& TimelineBuilder::add(Type v) {     \
    t_.list.push_back(std::move(v));                  \
    return *this;                                     \
  }
VV_TIMELINE_ADD(KillEvent, kills)
VV_TIMELINE_ADD(UnitFrame, unit_frames)
VV_TIMELINE_ADD(TracerRecord, tracers)
VV_TIMELINE_ADD(AbilityCast, ability_casts)
VV_TIMELINE_ADD(TimelineObjective, objectives)
VV_TIMELINE_ADD(ObjectiveFrame, objective_frames)
VV_TIMELINE_ADD(TimelineCamp, camps)
VV_TIMELINE_ADD(CampFrame, camp_frames)
VV_TIMELINE_ADD(DamageRecord, damage_records)
VV_TIMELINE_ADD(DamageSeries, damage_series)
VV_TIMELINE_ADD(ItemEvent, item_events)
VV_TIMELINE_ADD(AbilityFrame, ability_frames)
VV_TIMELINE_ADD(AbilityRankEvent, ability_rank_events)
VV_TIMELINE_ADD(WorldPropBreak, world_prop_breaks)
VV_TIMELINE_ADD(OrbFrame, orb_frames)
VV_TIMELINE_ADD(DeployableFrame, deployable_frames)
#undef VV_TIMELINE_ADD

ReplayTimeline every_list_timeline() {
  TimelineBuilder b;
  b.match_id(9001).map("dl_midtown").duration(95.5f).game_start(3.0f);
  b.minimap_box(TimelineBox{{-273.1f, 0.0f, -273.1f}, {273.1f, 0.5f, 273.1f}});
  // The account ids come out as 77 and 78.
  b.player(0, 2, 13, "Rook", kSteamIdBase + 77).player(1, 3, 6, "Ünïcode ✓", kSteamIdBase + 78);
  b.frame(0.0f, 0.0f, [](TimelineFrame& f) {
    f.amber_score = 1;
    // The largest 32-bit value, which a narrower or signed field on the way would not keep.
    f.sapphire_score = 0xFFFFFFFFu;
    f.amber_souls = 2500;
    f.sapphire_souls = 400;
  });
  // Has to stay before the next frame() call, or the row would land in the second snapshot.
  b.row(0, [](PlayerFrame& p) {
    p.spawned = p.alive = true;
    p.origin = {1.5f, 2.25f, -3.0f};
    p.velocity = {0.5f, 0.0f, -0.25f};
    p.view_yaw_deg = 170.0f;
    p.view_pitch_deg = -12.5f;
    p.move_state = 8;
    p.body_height_m = 1.2f;
    p.hp = 450;
    p.max_hp = 600;
    p.souls = 2500;
    p.kills = 3;
    p.deaths = 1;
    p.assists = 7;
    p.level = 4;
    p.ult_trained = true;
    p.ult_cd_remaining_s = 12.5f;
    p.hero_damage = 1000;
    p.objective_damage = 200;
    p.hero_healing = 30;
    p.self_healing = 40;
    p.healing_done = 70;
    p.last_hits = 9;
    p.denies = 2;
  });
  // Only the times are given, so the rest of this snapshot keeps its defaults.
  b.frame(0.1f, 0.05f);
  b.add(KillEvent{10.0f, 0, 1, {2, 3}, {1, 2, 3}, true, 250});
  b.add(KillEvent{20.0f, std::nullopt, 0, {}, {4, 5, 6}, false, 0});
  b.add(UnitFrame{0.2f, {TimelineUnit{40, 16, 26, 4, 2, {1, 2, 3}, 90.0f, 1.5f, 300, 500},
                         TimelineUnit{41, 1, 0, kNoObjectiveTier, 3, {4, 5, 6}, -90.0f, 1.0f, 1, 2},
                         TimelineUnit{42, kUnitKindUnlisted, 1, kNoObjectiveTier, 4, {7, 8, 9}, 0.0f, 1.0f, 800, 800}}});
  // A unit frame may hold no units; this one covers that case.
  b.add(UnitFrame{0.4f, {}});
  // The class names have no add() overload, so they are set through timeline().
  b.timeline().unit_class_names = {"CNPC_BaseDefenseSentry", "CNPC_\u00dcn\u00efcode"};
  b.add(TracerRecord{1.0f, {1, 2, 3}, {4, 5, 6}, 2, 1, true});
  b.add(TracerRecord{1.5f, {0, 0, 0}, {1, 1, 1}, 3, std::nullopt, false});
  AbilityCast aimed;
  aimed.time_s = 2.0f;
  aimed.caster_slot = 1;
  aimed.team = 3;
  aimed.ultimate = true;
  aimed.shape = 8;
  aimed.effect_kind = 26;
  aimed.flag = true;
  aimed.origin = {1, 2, 3};
  aimed.target = TimelineVec3{7, 8, 9};
  aimed.aim_yaw_deg = 45.0f;
  aimed.aim_pitch_deg = -5.0f;
  aimed.colour_r = 1.0f;
  aimed.colour_g = 0.5f;
  aimed.colour_b = 0.25f;
  aimed.extent_a = 3.0f;
  aimed.extent_b = 4.0f;
  aimed.duration_s = 1.5f;
  aimed.ability_id = 0xABCDEF;
  aimed.name = "particles/abilities/foo.vpcf";
  // Copied once `aimed` is complete, so the two casts differ only in the time and the three fields
  // cleared below.
  AbilityCast plain = aimed;
  plain.time_s = 2.5f;
  plain.caster_slot.reset();
  plain.target.reset();
  plain.name.clear();
  b.add(aimed).add(plain);
  b.add(TimelineObjective{40, 4, 2, 1, {10, 0, 20}, 5000, 90.0f});
  b.add(TimelineObjective{50, 0, 3, 2, {-10, 0, -20}, 3000, std::nullopt});
  b.add(ObjectiveFrame{0.2f, 0.0f, {ObjectiveSample::make(0, true, 2, 4000, 5000), ObjectiveSample::make(1, false, 0, 0, 3000)}});
  b.add(ObjectiveFrame{95.5f, 92.5f, {}});
  b.add(TimelineCamp{{1, 2, 3}, false}).add(TimelineCamp{{4, 5, 6}, true});
  b.add(CampFrame{0.5f, 0.0f, 1, 2, 3, {CampStateSample{true, -1.0f}, CampStateSample{false, 120.0f}}});
  b.add(DamageRecord{3.0f, 0.0f, 0, 1, 0, 0, 11, 77, 123456, 3});
  b.add(DamageRecord{3.5f, 0.5f, 1, 0, 0, 1, 1, 0, 50, 1});
  DamageSeries series;
  series.time_s = 5.0f;
  // The time less the game start of 3 s: 5.0 - 3.0 = 2.0.
  series.match_time_s = 2.0f;
  for (size_t i = 0; i < kTimelineSlots; ++i) {
    // Slot i gets 10i + 1 to 10i + 5, so slot 3 holds 31 to 35. No number occurs twice, so a
    // swapped slot or column shows up.
    const uint32_t k = static_cast<uint32_t>(i) * 10;
    series.slot_values[i] = {k + 1, k + 2, k + 3, k + 4, k + 5};
  }
  b.add(series);
  b.add(ItemEvent{4.0f, 1.0f, 0, false, true, 1234}).add(ItemEvent{6.0f, 3.0f, 0, true, false, 1234});
  AbilityFrame af;
  af.time_s = 0.5f;
  af.match_time_s = 0.0f;
  // Only entries 0 and 47 are set; the others keep their defaults.
  af.abilities[0] = {111, 0, 1, -1, 0.0f};
  af.abilities[47] = {222, 6, 4, 3, 2.5f};
  b.add(af);
  b.add(AbilityRankEvent{7.0f, 4.0f, 1, 6, 2, 222});
  b.add(WorldPropBreak{8.0f, {1, 2, 3}, 3}).add(WorldPropBreak{9.0f, {4, 5, 6}, kUnknownPropKind});
  b.add(OrbFrame{0.08f, {TimelineOrb{60, 25, 3, 2, {1, 2, 3}, 0.5f, 0.25f}}}).add(OrbFrame{0.16f, {}});
  b.add(DeployableFrame{0.08f, {TimelineDeployable{70, 26, 3, {1, 2, 3}, 10.0f, -10.0f, 2.0f}}});
  return b.build();
}

ReplayTimeline synthetic_match_timeline(float minutes, size_t damage_records) {
  TimelineBuilder b;
  const float seconds = minutes * 60.0f;
  b.match_id(123456789).map("dl_midtown").duration(seconds).game_start(30.0f);
  // Slots 0 to 5 go to team 2 and the rest to team 3. Hero ids start at 1, and the account ids
  // become 1000 + s.
  for (uint8_t s = 0; s < kTimelineSlots; ++s)
    b.player(s, s < 6 ? 2 : 3, s + 1u, "Player " + std::to_string(s + 1), kSteamIdBase + 1000 + s);
  // Refers to the builder's own timeline, so what is written through it is part of the final
  // build().
  ReplayTimeline& t = b.timeline();
  // Rounds to the nearest whole number of records: one minute gives 600 snapshots, 300 unit frames
  // and 750 orb frames. `minutes` must not be negative, as the result is cast to an unsigned size.
  const auto count = [&](float per_second) { return static_cast<size_t>(std::lround(seconds * per_second)); };
  t.frames.reserve(count(10.0f));
  for (size_t k = 0; k < count(10.0f); ++k) {
    TimelineFrame& f = t.frames.emplace_back();
    // Worked out from the index rather than summed, so rounding errors do not pile up over a long
    // match.
    f.time_s = static_cast<float>(k) * 0.1f;
    f.match_time_s = f.time_s;
    for (size_t s = 0; s < kTimelineSlots; ++s) {
      PlayerFrame& p = f.players[s];
      p.spawned = p.alive = true;
      // The x position runs from 0 to 199 and starts again, so snapshot 250 has x = 50; z is the
      // slot, which keeps the players apart.
      p.origin = {static_cast<float>(k % 200), 1.0f, static_cast<float>(s)};
      // Stays within 0 to 599, below max_hp. It is 0 at every 600th snapshot, though `alive` stays
      // true.
      p.hp = static_cast<uint16_t>(k % 600);
      p.max_hp = 600;
      p.souls = static_cast<uint32_t>(k * 3);
    }
  }
  t.unit_frames.reserve(count(5.0f));
  for (size_t k = 0; k < count(5.0f); ++k) {
    UnitFrame& f = t.unit_frames.emplace_back();
    f.time_s = static_cast<float>(k) * 0.2f;
    f.units.resize(80);
    // The first field runs from 100 to 179 and repeats in each frame, so the same 80 units last
    // the whole match.
    for (uint32_t u = 0; u < 80; ++u) f.units[u] = TimelineUnit{100 + u, 1, 0, kNoObjectiveTier, 2, {1, 2, 3}, 0, 1, 100, 200};
  }
  // Both lists need the same length, because the loop below indexes them together by the size of
  // the first.
  t.orb_frames.resize(count(12.5f));
  t.deployable_frames.resize(count(12.5f));
  for (size_t k = 0; k < t.orb_frames.size(); ++k) {
    t.orb_frames[k].time_s = t.deployable_frames[k].time_s = static_cast<float>(k) * 0.08f;
    t.orb_frames[k].orbs.push_back(TimelineOrb{static_cast<uint32_t>(k), 25, 0, 2, {1, 2, 3}, 1, 0});
    t.deployable_frames[k].deployables.push_back(TimelineDeployable{static_cast<uint32_t>(k), 3, 3, {1, 2, 3}, 0, 0, 1});
  }
  t.damage_records.resize(damage_records);
  for (size_t i = 0; i < damage_records; ++i) {
    DamageRecord& d = t.damage_records[i];
    // Spreads the records evenly from 0 up to, but not including, the end: 4 records in 60 s fall
    // at 0, 15, 30 and 45. With no records the loop does not run, so nothing is divided by zero.
    d.time_s = d.match_time_s = seconds * static_cast<float>(i) / static_cast<float>(damage_records);
    d.attacker_kind = 0;
    d.attacker_slot = static_cast<uint8_t>(i % kTimelineSlots);
    d.victim_kind = 1;
    d.amount = 40;
    d.hits = 1;
  }
  return b.build();
}

}  // namespace vv::testkit
