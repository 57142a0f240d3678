#include "src/replays/parser/message_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/replays/parser/replay_parser.h"
#include "tests/support/demo_testkit/proto_writer.h"

namespace vv {
namespace {

using demo::testkit::ProtoWriter;

// Heroes: pawns 11.. own slots 0..; the rows stand at distinct places.
ReplayParseState with_heroes(size_t n) {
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

struct TickAt {
  demo::EntityState entities;
  ReplayTick tick{entities};
  explicit TickAt(int32_t n, float match_clock = 0.0f) {
    entities.tick = n;
    tick.tick = n;
    tick.interval = 1.0f / 64.0f;
    tick.time_s = float(n) / 64.0f;
    tick.due = tick.time_s + 0.00001f;
    tick.match_clock = match_clock;
  }
};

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
    EXPECT_EQ(k.position, (TimelineVec3{3.0f, 1.0f, 2.0f}));
  }
}

TEST(KillPass, ScorerCreditsAndTheListStopsAtItsLimit) {
  ReplayParseState s = with_heroes(4);
  TickAt t(64);
  ProtoWriter scored;
  scored.field_int32(1, 14).field_int32(3, 99).field_int32(5, 12);
  hero_kill_pass(s, t.tick, scored.bytes());
  ASSERT_EQ(s.timeline.kills.size(), 1u);
  EXPECT_EQ(s.timeline.kills[0].killer_slot, std::optional<uint8_t>(1));

  s.timeline.kills.resize(kMaxKeptKills);
  hero_kill_pass(s, t.tick, hero_killed(14, 13, {}));
  EXPECT_EQ(s.timeline.kills.size(), kMaxKeptKills);  // the 100,001st is not kept
}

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
  boss_kill_pass(s, TickAt(64).tick, boss((5 << 14) | 70));
  boss_kill_pass(s, TickAt(128).tick, boss(70));
  boss_kill_pass(s, TickAt(128).tick, boss(71));
  EXPECT_EQ(s.timeline.objectives[0].destroyed_time_s, std::optional<float>(1.0f));
  EXPECT_EQ(s.timeline.objectives[1].destroyed_time_s, std::nullopt);
}

TEST(PostMatchPass, TheLastDecodableDetailsWin) {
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
  broken.field_bytes(1, std::vector<uint8_t>{0xFF});
  post_match_pass(s, broken.bytes());
  ASSERT_TRUE(s.post_match_details);
  EXPECT_EQ(s.post_match_details->match_id, std::optional<uint64_t>(2));
}

TEST(HalfSecondStep, FramesEveryHalfSecondWithCampsFromTheirTimers) {
  ReplayParseState s;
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
  for (int32_t tick = 0; tick < 20000; ++tick) progress_step(s, TickAt(tick).tick);
  ASSERT_EQ(sink.seen.size(), 5u);
  EXPECT_EQ(sink.seen[0], (std::pair<float, std::string>{0.1f, "Parsing replay timeline (10%)..."}));
  EXPECT_EQ(sink.seen[1].second, "Parsing replay timeline (42%)...");  // tick 4000
  EXPECT_EQ(sink.seen[4].first, 0.9f);
  EXPECT_EQ(sink.seen[4].second, "Parsing replay timeline (90%)...");
  EXPECT_EQ(replay_progress_text(0.999f), "Parsing replay timeline (99%)...");

  ReplayParseState quiet;  // without a sink the report is dropped
  progress_step(quiet, TickAt(0).tick);
  EXPECT_EQ(quiet.last_progress_tick, 0);
}

}  // namespace
}  // namespace vv
