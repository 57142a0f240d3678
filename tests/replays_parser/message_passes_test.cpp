/*
 * Feeds hand-encoded protobuf messages to the parser's passes one at a time and inspects the
 * ReplayParseState they change. Helpers build a state with known heroes, a tick with its times,
 * and the message bytes. The tests then call the passes in parser order, with the damage and
 * tracer begin functions ahead of a tick's messages. Ticks run at 64 per second, so tick 128 is
 * 2.0 s. Passes work together through the state: a hit moves a tracer's end, and an ability
 * message marks a cast that a particle made.
 */
#include "src/replays/parser/message_passes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo/entity/serializer_bindings.h"
#include "src/replays/parser/replay_parser.h"
#include "src/replays/parser/tick_handler.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/demo_testkit/proto_writer.h"
#include "tests/support/synth_demo/micro_match.h"
#include "tests/support/synth_demo/synth_demo.h"

// Message descriptions name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vv {
namespace {

using demo::testkit::ProtoWriter;

// Heroes: pawns 11.. own slots 0..; the rows stand at distinct places.
ReplayParseState with_heroes(size_t n) {
  // Slot k gets pawn entity 11 + k, hero id 10 + k and team 2 or 3 in turn. Its x coordinate is k,
  // so a copied position tells whose it was.
  ReplayParseState s;
  s.players.resize(n);
  for (size_t k = 0; k < n; ++k) {
    s.players[k].player.team = k % 2 == 0 ? 2 : 3;
    s.players[k].player.hero_id = uint32_t(10 + k);
    s.pawn_slots.set(int64_t(11 + k), uint8_t(k));
    s.player_rows[k].spawned = s.player_rows[k].alive = true;
    s.player_rows[k].origin = {float(k), 1.0f, 2.0f};
  }
  return s;
}

// The tick is constructed from the entity state, so entities must stay declared before it. In
// calls such as TickAt(64).tick the temporary lives until the call has returned.
struct TickAt {
  demo::EntityState entities;
  ReplayTick tick{entities};
  explicit TickAt(int32_t n, float match_clock = 0.0f) {
    entities.tick = n;
    tick.tick = n;
    tick.interval = 1.0f / 64.0f;
    tick.time_s = float(n) / 64.0f;
    // The due time lies a hair after the tick's time, so a step scheduled for exactly this moment
    // is not lost to float rounding.
    tick.due = tick.time_s + 0.00001f;
    tick.match_clock = match_clock;
  }
};

// Optional arguments leave their field out of the message altogether, which is different from
// sending zero. Field 4 is repeated, one entry per assister.
std::vector<uint8_t> hero_killed(int32_t victim, std::optional<int32_t> attacker, std::vector<int32_t> assisters,
                                 std::optional<int32_t> gold = {}, std::optional<bool> first = {}) {
  ProtoWriter w;
  w.field_int32(1, victim);
  if (attacker) w.field_int32(3, *attacker);
  for (int32_t a : assisters) w.field_int32(4, a);
  if (gold) w.field_int32(8, *gold);
  if (first) w.field_varint(10, *first);
  return w.bytes();
}

TEST(KillPass, SlotsAssistersAndOptionalFields) {
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    bool kept;
    std::optional<uint8_t> killer;
    std::vector<uint8_t> assisters;
    uint32_t gold;
    bool first_blood;
  };
  // Slots: pawn 11 -> 0 (A), 12 -> 1 (B), 13 -> 2 (killer), 14 -> 3 (victim).
  const Case cases[] = {
      {"repeats, killer and victim leave the list", hero_killed(14, 13, {11, 12, 11, 13, 14}), true, 2, {0, 1}, 0, false},
      {"without fields 8 and 10", hero_killed(14, 13, {}), true, 2, {}, 0, false},
      {"gold and first blood", hero_killed(14, 13, {}, 250, true), true, 2, {}, 250, true},
      {"no hero attacker: no killer, assisters stay", hero_killed(14, 99, {13}), true, std::nullopt, {2}, 0, false},
      {"victim not a hero", hero_killed(99, 13, {11}), false, std::nullopt, {}, 0, false},
      {"not a kill message", {0xFF}, false, std::nullopt, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayParseState s = with_heroes(4);
    TickAt t(128);
    hero_kill_pass(s, t.tick, c.body);
    ASSERT_EQ(s.timeline.kills.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    const KillEvent& k = s.timeline.kills[0];
    EXPECT_EQ(k.time_s, 2.0f);
    EXPECT_EQ(k.victim_slot, 3);
    EXPECT_EQ(k.killer_slot, c.killer);
    EXPECT_EQ(k.assister_slots, c.assisters);
    EXPECT_EQ(k.killfeed_gold, c.gold);
    EXPECT_EQ(k.first_blood, c.first_blood);
    // The position is the victim's: slot 3 stands at x = 3.
    EXPECT_EQ(k.position, (TimelineVec3{3.0f, 1.0f, 2.0f}));
  }
}

TEST(KillPass, ScorerCreditsAndTheListStopsAtItsLimit) {
  ReplayParseState s = with_heroes(4);
  TickAt t(64);
  ProtoWriter scored;
  // Field 3 names entity 99, which is no hero, so the credit goes to field 5: pawn 12, slot 1.
  scored.field_int32(1, 14).field_int32(3, 99).field_int32(5, 12);
  hero_kill_pass(s, t.tick, scored.bytes());
  ASSERT_EQ(s.timeline.kills.size(), 1u);
  EXPECT_EQ(s.timeline.kills[0].killer_slot, std::optional<uint8_t>(1));

  // Fills the list to its limit directly, which is quicker than sending that many messages.
  s.timeline.kills.resize(kMaxKeptKills);
  hero_kill_pass(s, t.tick, hero_killed(14, 13, {}));
  EXPECT_EQ(s.timeline.kills.size(), kMaxKeptKills);  // the 100,001st is not kept
}

// Objectives are found by entity index. The first kill sets the time and later ones must not move
// it, while the patron-tier objective is never marked by this message.
TEST(KillPass, BossKillMarksAnObjectiveOnceAndNeverThePhasedOne) {
  ReplayParseState s;
  s.timeline.objectives.resize(2);
  s.timeline.objectives[1].objective_tier = kObjectiveTierPatron;
  s.objective_index.set(70, 0);
  s.objective_index.set(71, 1);
  auto boss = [](int32_t entity) {
    ProtoWriter w;
    w.field_int32(3, entity);
    return w.bytes();
  };
  // A handle keeps the entity index in its low 14 bits. (5 << 14) | 70 is 81990, and masking gives
  // 70 again. The bare 70 in the next call must find the same objective.
  boss_kill_pass(s, TickAt(64).tick, boss((5 << 14) | 70));
  boss_kill_pass(s, TickAt(128).tick, boss(70));
  boss_kill_pass(s, TickAt(128).tick, boss(71));
  EXPECT_EQ(s.timeline.objectives[0].destroyed_time_s, std::optional<float>(1.0f));
  EXPECT_EQ(s.timeline.objectives[1].destroyed_time_s, std::nullopt);
  EXPECT_EQ(s.midboss_kills_seen, 0);

  // The mid boss (party 4) is no objective: each of its kills is counted, by its index alone.
  s.npc_parties.set(90, EntityParty{4, 0});
  s.npc_parties.set(91, EntityParty{3, 0});
  // Entity 90 is killed twice and counted twice, once through a handle with upper bits and once
  // without. Entity 91 has another party and 92 has none, so the total is 2.
  boss_kill_pass(s, TickAt(192).tick, boss((3 << 14) | 90));
  boss_kill_pass(s, TickAt(256).tick, boss(91));
  boss_kill_pass(s, TickAt(320).tick, boss(90));
  boss_kill_pass(s, TickAt(384).tick, boss(92));
  EXPECT_EQ(s.midboss_kills_seen, 2);
}

TEST(PostMatchPass, TheLastDecodableDetailsWin) {
  // Nests three levels: the match id is field 6 of the info, which is field 2 of the contents,
  // which travel as plain bytes in field 1.
  auto details = [](uint64_t match) {
    ProtoWriter info, contents, m;
    info.field_varint(6, match);
    contents.field_message(2, info);
    m.field_bytes(1, contents.bytes());
    return m.bytes();
  };
  ReplayParseState s;
  post_match_pass(s, details(1));
  post_match_pass(s, details(2));
  ProtoWriter broken;
  // The outer message decodes but its content does not, so the details of match 2 must stay in
  // place.
  broken.field_bytes(1, std::vector<uint8_t>{0xFF});
  post_match_pass(s, broken.bytes());
  ASSERT_TRUE(s.post_match_details);
  EXPECT_EQ(s.post_match_details->match_id, std::optional<uint64_t>(2));
}

TEST(HalfSecondStep, FramesEveryHalfSecondWithCampsFromTheirTimers) {
  ReplayParseState s;
  // Slot 1, row 2 appears in a frame as entry 1 * 4 + 2 = 6, as checked further down.
  s.signatures[1].rows[2].ability_id = 77;
  // 10.2 s of ticks: 21 pairs, at 0.0 .. 10.0.
  for (int32_t tick = 0; tick <= 653; ++tick) half_second_step(s, TickAt(tick).tick);
  ASSERT_EQ(s.timeline.ability_frames.size(), 21u);
  ASSERT_EQ(s.timeline.camp_frames.size(), 21u);
  for (size_t k = 0; k < 21; ++k) {
    EXPECT_EQ(s.timeline.ability_frames[k].time_s, 0.5f * float(k));
    EXPECT_EQ(s.timeline.camp_frames[k].time_s, 0.5f * float(k));
    EXPECT_TRUE(s.timeline.camp_frames[k].samples.empty());  // no game rules
  }
  EXPECT_EQ(s.timeline.ability_frames[3].abilities[6].ability_id, 77u);

  // A jump from 3.2 s to 4.7 s pushes 3.5, 4.0 and 4.5 at once.
  ReplayParseState jump;
  // Tick 205 is 3.2 s, so this one call already pushes seven frames, 0.0 to 3.0. Tick 301 is 4.7 s
  // and adds three, which makes ten.
  half_second_step(jump, TickAt(205).tick);
  half_second_step(jump, TickAt(301).tick);
  ASSERT_EQ(jump.timeline.ability_frames.size(), 10u);
  EXPECT_EQ(jump.timeline.ability_frames[9].time_s, 4.5f);
}

TEST(Progress, EveryFourThousandTicksToTheSink) {
  struct Recording final : ReplayProgressSink {
    mutable std::vector<std::pair<float, std::string>> seen;
    void report(float fraction, std::string_view text) const override { seen.emplace_back(fraction, std::string(text)); }
  } sink;
  ReplayParseState s;
  s.total_ticks = 10000.0f;
  s.progress = &sink;
  // Reports come at ticks 0, 4000, 8000, 12000 and 16000. Tick 4000 of 10,000 gives 0.1 + 0.8 *
  // 0.4 = 0.42. Ticks beyond the announced total stay at 0.9.
  for (int32_t tick = 0; tick < 20000; ++tick) progress_step(s, TickAt(tick).tick);
  ASSERT_EQ(sink.seen.size(), 5u);
  EXPECT_EQ(sink.seen[0], (std::pair<float, std::string>{0.1f, "Parsing replay timeline (10%)..."}));
  EXPECT_EQ(sink.seen[1].second, "Parsing replay timeline (42%)...");  // tick 4000
  EXPECT_EQ(sink.seen[4].first, 0.9f);
  EXPECT_EQ(sink.seen[4].second, "Parsing replay timeline (90%)...");
  // The percentage is cut, not rounded: 99.9 becomes 99.
  EXPECT_EQ(replay_progress_text(0.999f), "Parsing replay timeline (99%)...");

  ReplayParseState quiet;  // without a sink the report is dropped
  progress_step(quiet, TickAt(0).tick);
  // The tick is noted even though nobody received the report.
  EXPECT_EQ(quiet.last_progress_tick, 0);
}

ProtoWriter vec(float x, float y, float z) {
  ProtoWriter v;
  v.field_float(1, x).field_float(2, y).field_float(3, z);
  return v;
}

// By default pawn 11, slot 0, hits pawn 12, slot 1, with damage type 1. Setting an optional to
// nullopt keeps its field out of the message, and the type is the one that is present by default.
struct Damage {
  int32_t attacker = 11, victim = 12;
  std::optional<int32_t> health_lost, damage, type = 1, hitgroup;
  std::optional<std::array<float, 3>> origin;
};
std::vector<uint8_t> damage(const Damage& d) {
  ProtoWriter w;
  if (d.damage) w.field_int32(1, *d.damage);
  if (d.type) w.field_int32(4, *d.type);
  if (d.origin) w.field_message(5, vec((*d.origin)[0], (*d.origin)[1], (*d.origin)[2]));
  w.field_int32(6, d.victim).field_int32(8, d.attacker);
  if (d.health_lost) w.field_int32(20, *d.health_lost);
  if (d.hitgroup) w.field_int32(21, *d.hitgroup);
  return w.bytes();
}

TEST(DamagePass, MergesPerTickByKindAndType) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, Damage>> hits;  // (tick, message)
    std::vector<std::pair<uint32_t, uint16_t>> records;  // (amount, hits)
    std::vector<uint8_t> types;
  };
  // Hits merge when they share tick, kind and type: 30 and 40 become one record of 70 with 2 hits.
  // Hitgroup 1 turns type 1 into 11, so a headshot stays apart from a body shot. The damage field
  // wins over health lost when both are sent, as 50 against 30 shows. Without a type field the
  // type is 0.
  const Case cases[] = {
      {"two bullets, one tick", {{64, {.health_lost = 30}}, {64, {.health_lost = 40}}}, {{70, 2}}, {1}},
      {"two bullets, two ticks", {{64, {.health_lost = 30}}, {65, {.health_lost = 40}}}, {{30, 1}, {40, 1}}, {1, 1}},
      {"headshot and body shot", {{64, {.health_lost = 30, .hitgroup = 1}}, {64, {.health_lost = 40}}},
       {{30, 1}, {40, 1}}, {11, 1}},
      {"damage 40 counts, whatever health it took", {{64, {.health_lost = 0, .damage = 40}}}, {{40, 1}}, {1}},
      {"a shield took a share: damage 50, health lost 30", {{64, {.health_lost = 30, .damage = 50}}}, {{50, 1}}, {1}},
      {"damage without health lost", {{64, {.damage = 40, .type = std::nullopt}}}, {{40, 1}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayParseState s = with_heroes(2);
    int32_t last = -1;
    for (const auto& [tick, d] : c.hits) {
      TickAt t(tick);
      // Called once per tick and not per message. Calling it between two hits of one tick would
      // end the merging that the first row expects.
      if (tick != last) damage_pass_begin(s);
      last = tick;
      damage_pass(s, t.tick, damage(d));
    }
    const auto& r = s.timeline.damage_records;
    ASSERT_EQ(r.size(), c.records.size());
    for (size_t k = 0; k < r.size(); ++k) {
      EXPECT_EQ(std::make_pair(r[k].amount, r[k].hits), c.records[k]);
      EXPECT_EQ(r[k].damage_type, c.types[k]);
      EXPECT_EQ(r[k].attacker_kind, kDamageKindHero);
      EXPECT_EQ(r[k].victim_slot, 1);
    }
  }
}

// The default shot starts 164 units up, from pawn 11. Range and target are left out of the message
// unless a test sets them.
struct Bullet {
  int32_t shooter = 11;
  std::optional<float> max_range;
  std::optional<std::array<float, 3>> target;
  std::array<float, 3> origin{0.0f, 0.0f, 164.0f};
};
std::vector<uint8_t> bullet(const Bullet& b) {
  ProtoWriter w;
  w.field_message(1, vec(b.origin[0], b.origin[1], b.origin[2])).field_int32(5, b.shooter);
  if (b.max_range) w.field_float(18, *b.max_range);
  if (b.target) w.field_message(30, vec((*b.target)[0], (*b.target)[1], (*b.target)[2]));
  return w.bytes();
}

float length_of(const TracerRecord& r) {
  const float dx = r.end.x - r.start.x, dy = r.end.y - r.start.y, dz = r.end.z - r.start.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(TracerPass, LengthsLimitsAndEnds) {
  struct Case {
    const char* what;
    Bullet b;
    float length;
  };
  // Lengths convert at 39.37 units to a metre. 3937 units are 100 m and are cut to 44; 196.85
  // units are 5 m and are raised to 14. A target 10 m away is used as it is, without that lower
  // bound, while one at 200 m is ignored and the default range applies, again cut to 44.
  const Case cases[] = {
      {"no range: 50.8 m clamped", {}, 44.0f},
      {"3937 units", {.max_range = 3937.0f}, 44.0f},
      {"196.85 units", {.max_range = 196.85f}, 14.0f},
      {"a target 10 m ahead", {.target = std::array<float, 3>{393.7f, 0.0f, 164.0f}}, 10.0f},
      {"a target 200 m away is ignored", {.target = std::array<float, 3>{7874.0f, 0.0f, 164.0f}}, 44.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayParseState s = with_heroes(2);
    TickAt t(64);
    tracer_pass_begin(s);
    tracer_pass(s, t.tick, bullet(c.b));
    ASSERT_EQ(s.timeline.tracers.size(), 1u);
    EXPECT_NEAR(length_of(s.timeline.tracers[0]), c.length, 1e-3);
    EXPECT_EQ(s.timeline.tracers[0].shooter_slot, std::optional<uint8_t>(0));
    EXPECT_EQ(s.timeline.tracers[0].team, 2);
  }

  ReplayParseState s = with_heroes(2);
  TickAt t(64);
  tracer_pass_begin(s);
  for (int k = 0; k < 5; ++k) tracer_pass(s, t.tick, bullet({}));
  EXPECT_EQ(s.timeline.tracers.size(), 4u);  // a shooter's fifth bullet in a tick gives none
  tracer_pass(s, t.tick, bullet({.origin = {0.0f, 0.0f, 16000.0f}}));  // 400 m up
  EXPECT_EQ(s.timeline.tracers.size(), 4u);
}

TEST(TracerPass, AHitOfTheNextEightTicksReplacesTheEstimate) {
  // Tick 8 after the shot is the last at which a hit still corrects the tracer, and tick 9 is the
  // first that is too late.
  for (const int32_t later : {8, 9}) {
    SCOPED_TRACE(later);
    ReplayParseState s = with_heroes(2);
    TickAt shot(64);
    tracer_pass_begin(s);
    tracer_pass(s, shot.tick, bullet({}));
    ASSERT_EQ(s.timeline.tracers.size(), 1u);
    const TimelineVec3 estimate = s.timeline.tracers[0].end;
    // The hit comes from pawn 11, the same one that fired, which is how it can be matched with the
    // waiting tracer.
    TickAt hit(64 + later);
    damage_pass_begin(s);
    // 20 m along the shot, source x ahead.
    damage_pass(s, hit.tick, damage({.health_lost = 10, .origin = std::array<float, 3>{787.4f, 0.0f, 164.0f}}));
    const TimelineVec3 end = s.timeline.tracers[0].end;
    if (later == 8) {
      // 787.4 units are 20 m. The source's x axis is z in the timeline, so the distance shows up
      // in end.z.
      EXPECT_NEAR(end.z, 20.0f, 1e-3);
    } else {
      EXPECT_EQ(end, estimate);
    }
  }
}

// A change of 0 is a purchase and 2 is a sale. Other values, such as the 1 used below, add no
// record.
std::vector<uint8_t> purchase(int32_t slot, uint32_t item, int32_t change) {
  ProtoWriter w;
  w.field_int32(1, slot).field_varint(2, item).field_int32(3, change);
  return w.bytes();
}
std::vector<uint8_t> quickbuy(int32_t slot, uint32_t item, bool sell) {
  ProtoWriter w;
  w.field_int32(1, slot).field_varint(2, item).field_varint(3, sell).field_varint(4, 1);
  return w.bytes();
}

TEST(ItemPass, PurchasesSalesAndQuickBuys) {
  struct Case {
    const char* what;
    int32_t notice_after;
    bool sell;
    std::vector<bool> marked;  // per change
  };
  const Case cases[] = {
      {"4 ticks after the purchase", 4, false, {true, false}},
      {"5 ticks after", 5, false, {false, false}},
      {"a sale notice marks the sale", 4, true, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayParseState s;
    // Message slots count from 0 and controller entities from 1, so message slot 1 belongs to
    // entity 2, here player slot 0.
    s.controller_slots.set(2, 0);
    item_pass(s, TickAt(100).tick, purchase(1, 7001, 0));
    item_pass(s, TickAt(100).tick, purchase(1, 7001, 2));
    item_pass(s, TickAt(100).tick, purchase(1, 7002, 1));  // change 1 counts nothing
    // A notice marks the matching change of the same item and direction up to 4 ticks back. At 5
    // ticks it marks none.
    quickbuy_pass(s, TickAt(100 + c.notice_after).tick, quickbuy(1, 7001, c.sell));
    ASSERT_EQ(s.item_changes.size(), 2u);
    EXPECT_FALSE(s.item_changes[0].sold);
    EXPECT_TRUE(s.item_changes[1].sold);
    EXPECT_EQ(std::vector<bool>({s.item_changes[0].quickbuy, s.item_changes[1].quickbuy}), c.marked);
    EXPECT_TRUE(s.slot_items[0].empty());
  }
  ReplayParseState s;
  // The largest 32-bit slot has no successor in its own type, so the step from slot to controller
  // must not be done in 32 bits. The change is kept with the slot as it was sent.
  item_pass(s, TickAt(1).tick, purchase(2147483647, 7001, 0));  // no controller, still a change
  ASSERT_EQ(s.item_changes.size(), 1u);
  EXPECT_EQ(s.item_changes[0].purchaser_slot, 2147483647);
}

// A recording that starts mid-match (a broadcast) opens on items bought before it: the items the
// first full state networks are held from its first check. One networked later without a
// purchase message is written at the second check that sees it.
TEST(ItemPass, TheFirstStatesItemsAreHeldAtOnceALaterOneAtTheSecondCheck) {
  using demo::FieldValue;
  std::vector<std::pair<std::string, int32_t>> classes;
  for (const std::string& name : synth::micro_match_classes()) classes.emplace_back(name, int32_t(classes.size()));
  // Builds a one-entity state holding the player's controller. The list is networked as its length
  // under the bare field name, followed by one numbered field per item.
  const auto state = [&](std::vector<uint64_t> items) {
    std::vector<std::pair<std::string, FieldValue>> fields = {{"m_PlayerDataGlobal.m_vecUpgrades", FieldValue::of_u64(items.size())}};
    for (size_t k = 0; k < items.size(); ++k)
      fields.push_back({fmt::format("m_PlayerDataGlobal.m_vecUpgrades.{}", k), FieldValue::of_u64(items[k])});
    auto e = demo::testkit::EntityStateBuilder::build(synth::micro_match_schema().message(), classes,
                                                      {{"CCitadelPlayerController", 1, 7, fields}});
    EXPECT_TRUE(e);
    return std::move(*e);
  };
  demo::EntityState first = state({7001, 7002}), later = state({7001, 7002, 7003});
  ReplayParseState s;
  // The keys are resolved once, from the first state, and serve the later one too, because both
  // are built from the same schema.
  s.controller_keys = resolve_controller_keys(demo::serializer_by_name(*first.serializers, "CCitadelPlayerController"));
  s.slot_controllers[0] = {true, 1};
  std::vector<size_t> changes;
  for (int32_t tick : {0, 32, 64, 96, 128, 160}) {
    demo::EntityState& e = tick < 64 ? first : later;
    e.tick = tick;
    ReplayTick t{e};
    t.tick = tick;
    t.time_s = float(tick) / 64.0f;
    t.due = t.time_s + 0.00001f;
    reconcile_items(s, t);
    changes.push_back(s.item_changes.size());
    // Puts the next step half a second after this one, in line with the ticks of the loop: 32 / 64
    // = 0.5 s.
    s.next_ability_frame_time = t.time_s + 0.5f;
  }
  // Items 7001 and 7002 are recorded at tick 0. Item 7003 is first seen at tick 64 and recorded at
  // tick 96, which is 1.5 s. The count then stays at 3, so nothing is recorded twice.
  EXPECT_EQ(changes, (std::vector<size_t>{2, 2, 2, 3, 3, 3}));
  ASSERT_EQ(s.item_changes.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(s.item_changes[k].item_id, 7001u + k);
    EXPECT_EQ(s.item_changes[k].purchaser_slot, 0);
    EXPECT_FALSE(s.item_changes[k].sold);
    EXPECT_EQ(s.item_changes[k].time_s, k < 2 ? 0.0f : 1.5f);
  }
  EXPECT_EQ(s.slot_items[0], (std::vector<uint32_t>{7001, 7002, 7003}));
}

// Keys into the particle name table. A create message carries the key and not the path.
constexpr uint64_t kJar = 1, kUlt = 2;

// Game state 2 counts as play. The particle pass reads nothing in state 8, so without this line
// the tests would see no casts.
ReplayParseState with_particles() {
  ReplayParseState s = with_heroes(2);
  s.game_state = 2;
  s.particle_names = std::make_shared<const ParticleNameTable>(std::unordered_map<uint64_t, std::string>{
      {kJar, "particles/abilities/nurse/nurse_jar_explosion.vpcf"},
      {kUlt, "particles/abilities/nurse/nurse_ult_terror.vpcf"}});
  return s;
}

ProtoWriter particle(uint32_t index) {
  ProtoWriter w;
  w.field_varint(2, index);
  return w;
}
// The owner is sent as a handle with a serial of 5 above the 14 index bits, so the pass has to
// mask it to reach the pawn.
std::vector<uint8_t> create(uint32_t index, uint64_t name, uint32_t entity = 11) {
  ProtoWriter c;
  c.field_fixed64(1, name).field_varint(3, (5u << 14) | entity);
  return particle(index).field_message(4, c).bytes();
}
// The release part is empty. Its presence alone ends the particle.
std::vector<uint8_t> release(uint32_t index) { return particle(index).field_message(3, ProtoWriter{}).bytes(); }

TEST(ParticlePass, CastsLiveUntilTheirLastParticleIsReleased) {
  ReplayParseState s = with_particles();
  // Three particles with the same key, caster and tick make one cast, which then waits for all
  // three releases.
  for (uint32_t k = 1; k <= 3; ++k) particle_pass(s, TickAt(64).tick, create(k, kJar));
  ASSERT_EQ(s.timeline.ability_casts.size(), 1u);
  const float classified = s.timeline.ability_casts[0].duration_s;
  particle_pass(s, TickAt(128).tick, release(1));
  particle_pass(s, TickAt(192).tick, release(2));
  EXPECT_EQ(s.timeline.ability_casts[0].duration_s, classified);
  particle_pass(s, TickAt(256).tick, release(3));
  // From tick 64 to tick 256 are 192 ticks, or 3.0 s. The two earlier releases must leave the
  // classified duration alone.
  EXPECT_EQ(s.timeline.ability_casts[0].duration_s, 3.0f);  // fixed at the third release

  struct Case {
    const char* what;
    int32_t release_tick;
    float duration;
  };
  // A life of 13 ticks is too short to replace the classified duration, and 20 s is cut to 12.
  for (const Case& c : {Case{"0.2 s keeps the classified duration", 64 + 13, classified},
                        Case{"20 s gives 12", 64 + 20 * 64, 12.0f}}) {
    SCOPED_TRACE(c.what);
    ReplayParseState one = with_particles();
    particle_pass(one, TickAt(64).tick, create(9, kJar));
    particle_pass(one, TickAt(c.release_tick).tick, release(9));
    ASSERT_EQ(one.timeline.ability_casts.size(), 1u);
    EXPECT_EQ(one.timeline.ability_casts[0].duration_s, c.duration);
  }
}

TEST(ParticlePass, ControlPointsMergesAndOwners) {
  ReplayParseState s = with_particles();
  particle_pass(s, TickAt(64).tick, create(1, kJar));
  ProtoWriter radius;
  // Control point 1 carries the radius in its x value: 600 units / 39.37 = 15.24 m.
  radius.field_varint(1, 1).field_message(2, vec(600.0f, 0.0f, 0.0f));
  particle_pass(s, TickAt(65).tick, particle(1).field_message(7, radius).bytes());
  ASSERT_EQ(s.timeline.ability_casts.size(), 1u);
  EXPECT_NEAR(s.timeline.ability_casts[0].extent_a, 15.24f, 1e-5);
  EXPECT_EQ(s.timeline.ability_casts[0].caster_slot, std::optional<uint8_t>(0));

  // The same key from the same caster: 0.3 s apart one cast, 0.4 s apart two.
  for (const auto& [gap, casts] : {std::pair{19, 1u}, std::pair{26, 2u}}) {
    ReplayParseState m = with_particles();
    particle_pass(m, TickAt(64).tick, create(1, kJar));
    particle_pass(m, TickAt(64 + gap).tick, create(2, kJar));
    EXPECT_EQ(m.timeline.ability_casts.size(), casts) << gap;
  }
  // An owner nobody knows makes no cast; a team-0 entity neither.
  ReplayParseState none = with_particles();
  none.entity_teams.set(40, 0);
  particle_pass(none, TickAt(64).tick, create(1, kJar, 99));
  particle_pass(none, TickAt(64).tick, create(2, kJar, 40));
  EXPECT_TRUE(none.timeline.ability_casts.empty());
  // Rejected particles must not stay tracked either, or a later release would look for a cast that
  // was never made.
  EXPECT_TRUE(none.live_particles.empty());
  // Out of play nothing is read.
  ReplayParseState after = with_particles();
  after.game_state = 8;
  particle_pass(after, TickAt(64).tick, create(1, kJar));
  EXPECT_TRUE(after.timeline.ability_casts.empty());
}

std::vector<uint8_t> ability_used(int32_t caster, std::string_view name) {
  ProtoWriter w;
  w.field_int32(2, caster).field_string(3, name);
  return w.bytes();
}

TEST(AbilityUsePass, MarksARecentCastOrAddsOne) {
  struct Case {
    const char* what;
    int32_t gap;  // ticks after the particle cast
    std::string name;
    size_t casts;
    std::string last_name;
    bool ultimate;
  };
  // The same window applies here: 19 ticks after the particle the message renames the cast and
  // marks it ultimate, and 26 ticks after it a second cast is added. Mantling is a noise word, so
  // the particle's own name and flag remain.
  const Case cases[] = {
      {"0.3 s after: marks it", 19, "citadel_ability_nurse_jar", 1, "Jar", true},
      {"0.4 s after: a second cast", 26, "citadel_ability_nurse_jar", 2, "Jar", true},
      {"a noise word makes none", 26, "ability_Mantle", 1, "Jar Explosion", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayParseState s = with_particles();
    particle_pass(s, TickAt(64).tick, create(1, kJar));
    ability_use_pass(s, TickAt(64 + c.gap).tick, ability_used(11, c.name));
    ASSERT_EQ(s.timeline.ability_casts.size(), c.casts);
    EXPECT_EQ(s.timeline.ability_casts.back().ultimate, c.ultimate);
    EXPECT_EQ(s.timeline.ability_casts.back().name, c.last_name);
  }
  ReplayParseState capped = with_heroes(1);
  // The name is cut to 8 bytes before it is formatted, which turns abcdefghij into "Abcdefgh".
  capped.limits.max_decoded_field_bytes = 8;
  ability_use_pass(capped, TickAt(64).tick, ability_used(11, "abcdefghij"));
  ASSERT_EQ(capped.timeline.ability_casts.size(), 1u);
  EXPECT_EQ(capped.timeline.ability_casts[0].name, "Abcdefgh");
  EXPECT_EQ(capped.timeline.ability_casts[0].caster_slot, std::optional<uint8_t>(0));
}

TEST(AbilityUsePass, ActivationsEnrichOrAdd) {
  ReplayParseState s = with_particles();
  particle_pass(s, TickAt(64).tick, create(1, kUlt));
  ASSERT_EQ(s.timeline.ability_casts.size(), 1u);
  ASSERT_TRUE(s.timeline.ability_casts[0].ultimate);
  s.activations = {PendingAbilityActivation{"CCitadel_Ability_Ult", 0, 3, 4242, true}};
  // Tick 384 is 6.0 s, 5 s after the cast. The activation therefore adds its id to that cast and
  // also notes 6.0 as the last use of row 3 in slot 0.
  apply_activations(s, TickAt(64 + 5 * 64).tick);  // 5 s later: the same cast gets the id
  ASSERT_EQ(s.timeline.ability_casts.size(), 1u);
  EXPECT_EQ(s.timeline.ability_casts[0].ability_id, 4242u);
  EXPECT_EQ(s.signatures[0].last_activation_time[3], 6.0f);
  // The activation list was not refilled, so the same entry is applied again. At 7 s the old cast
  // is too far back and a new one is added.
  apply_activations(s, TickAt(64 + 7 * 64).tick);  // 7 s later: a new cast
  ASSERT_EQ(s.timeline.ability_casts.size(), 2u);

  s.activations = {PendingAbilityActivation{"CCitadel_Ability_foo_bar", 1, 0, 5, false}};
  apply_activations(s, TickAt(1000).tick);
  ASSERT_EQ(s.timeline.ability_casts.size(), 3u);
  EXPECT_EQ(s.timeline.ability_casts[2].name, "Foo Bar");
  EXPECT_EQ(s.timeline.ability_casts[2].caster_slot, std::optional<uint8_t>(1));

  s.player_rows[1].alive = false;  // a dead hero's activation does nothing
  apply_activations(s, TickAt(2000).tick);
  EXPECT_EQ(s.timeline.ability_casts.size(), 3u);
  // The time still comes from tick 1000, so the activation of a dead hero leaves the signature row
  // untouched as well.
  EXPECT_EQ(s.signatures[1].last_activation_time[0], 1000.0f / 64.0f);
}

// Every message of the small scenario, and a few made here, decoded into one kept record after
// another gives what the landed decoders give, errors included.
TEST(DecodeInto, KeptRecordsMatchTheLandedDecoders) {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> bodies;
  auto small = synth::build_scenario("small");
  ASSERT_TRUE(small) << small.error();
  for (const synth::ExpectedTick& t : small->expected)
    for (const demo::WantedMessage& m : t.messages) bodies.emplace_back(m.msg_type, m.payload);
  bodies.emplace_back(319, hero_killed(14, 13, {11, 12, 11, 13, 14}, 5, true));
  // Follows a kill that had gold, first blood and a longer assister list. If decoding into the
  // kept record did not reset it, those values would show up here.
  bodies.emplace_back(319, hero_killed(14, 13, {12}));
  // 0x22 opens field 4 as a length-delimited value. It declares 5 bytes and one follows, so both
  // decoders must fail.
  bodies.emplace_back(319, std::vector<uint8_t>{0x22, 0x05, 0x01});  // a packed list cut short
  bodies.emplace_back(365, ability_used(11, "citadel_ability_nurse_jar_long_name"));
  bodies.emplace_back(365, ability_used(12, "x"));
  bodies.emplace_back(365, std::vector<uint8_t>{0x1A, 0x01, 0xFF});  // not UTF-8
  bodies.emplace_back(450, bullet({.max_range = 3937.0f}));
  bodies.emplace_back(145, create(3, kJar));
  bodies.emplace_back(145, release(3));
  bodies.emplace_back(300, damage({.health_lost = 5, .hitgroup = 1}));
  bodies.emplace_back(309, purchase(1, 7001, 0));
  bodies.emplace_back(360, quickbuy(1, 7001, false));
  // Twelve bodies are added by hand, so passing this check needs at least nine from the scenario.
  ASSERT_GT(bodies.size(), 20u);

  // One state serves the whole run, and its message records are reused from body to body as they
  // would be from tick to tick.
  ReplayParseState kept;
  // Success and failure must agree first. Values are compared only when both decoders succeed,
  // because a failed decode promises nothing about the kept record.
  auto same = [](const auto& landed, const auto& status, const auto& into) {
    EXPECT_EQ(landed.has_value(), status.has_value());
    if (landed && status) {
      EXPECT_TRUE(*landed == into);
    }
  };
  for (const auto& [type, body] : bodies) {
    SCOPED_TRACE(type);
    switch (type) {
      case 145: same(demo::decode_particle_manager(body), demo::decode_particle_manager_into(kept.particle_message, body),
                     kept.particle_message); break;
      case 300: same(demo::decode_citadel_damage(body), demo::decode_citadel_damage_into(kept.damage_message, body),
                     kept.damage_message); break;
      case 319: same(demo::decode_hero_killed(body), demo::decode_hero_killed_into(kept.kill_message, body),
                     kept.kill_message); break;
      case 450: same(demo::decode_fire_bullets(body), demo::decode_fire_bullets_into(kept.bullets_message, body),
                     kept.bullets_message); break;
      case 309: same(demo::decode_abilities_changed(body), demo::decode_abilities_changed_into(kept.item_message, body),
                     kept.item_message); break;
      case 360: same(demo::decode_item_purchase_notification(body),
                     demo::decode_item_purchase_notification_into(kept.quickbuy_message, body), kept.quickbuy_message);
        break;
      case 347: same(demo::decode_boss_killed(body), demo::decode_boss_killed_into(kept.boss_message, body),
                     kept.boss_message); break;
      // The two records hold the ability name in different types, so they are compared field by
      // field, with the kept name copied into a string first.
      case 365: {
        auto landed = demo::decode_important_ability_used(body);
        auto status = demo::decode_important_ability_used_into(kept.ability_used_message, body);
        EXPECT_EQ(landed.has_value(), status.has_value());
        if (landed && status) {
          const auto& v = kept.ability_used_message;
          EXPECT_EQ(landed->player, v.player);
          EXPECT_EQ(landed->caster, v.caster);
          EXPECT_EQ(landed->ability_name, v.ability_name ? std::optional<std::string>(*v.ability_name) : std::nullopt);
        }
        break;
      }
      // The scenario also carries message types that have no kept record, and these are skipped.
      default: break;
    }
  }
}

}  // namespace
}  // namespace vv
