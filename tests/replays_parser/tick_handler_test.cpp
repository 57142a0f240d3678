/*
 * Checks how a replay tick turns entity state into player rows, timeline frames, casts, objectives
 * and clocks. Small helpers describe entities as rows, world() builds those rows into a decoded
 * entity state at a chosen tick, and run() hands that state to process_replay_tick together with a
 * ReplayParseState. The parse state carries over between runs, so tests that need history call
 * run() repeatedly with rising ticks, 64 of them to a second. Other tests call the key resolvers,
 * field readers and movement functions directly. The micro-match tests write a synthetic recording
 * to disk and parse it from end to end.
 */
#include "src/replays/parser/tick_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <limits>
#include <string>

#include "demo/entity/serializer_bindings.h"
#include "src/replays/analytics/match_state_at.h"
#include "src/replays/analytics/minimap_frame.h"
#include "src/replays/parser/abilities.h"
#include "src/replays/parser/movement.h"
#include "src/replays/parser/replay_parser.h"
#include "src/replays/parser/timeline_finish.h"
#include "src/replays/vpk_assets/name_hash.h"
#include "tests/support/files.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/synth_demo/micro_match.h"
#include "tests/support/synth_demo/synth_demo.h"
#include "tests/support/replay_error_print.h"

namespace vv {
namespace {

using demo::FieldValue;
using demo::FieldValueKind;
using Row = demo::testkit::EntityStateBuilder::Row;
using Fields = std::vector<std::pair<std::string, FieldValue>>;

// The first 64-bit Steam id of an individual account. An account id is the distance from it, so
// kSteamBase + 1 is account 1 and kSteamBase itself is account 0, which the slot test below tells
// apart from a controller with no Steam id at all.
constexpr uint64_t kSteamBase = 76561197960265728ull;
constexpr uint32_t kSerial = 7;
// Packs an entity handle with the index in the low 14 bits and the serial above them: handle(11)
// is 7 * 16384 + 11 = 114699. The row helpers give their entities this same serial, so a handle
// built here names the row at that index.
uint64_t handle(uint32_t index) { return (uint64_t(kSerial) << 14) | index; }

FieldValue u(uint64_t v) { return FieldValue::of_u64(v); }
FieldValue i(int64_t v) { return FieldValue::of_i64(v); }
FieldValue f(float v) { return FieldValue::of_f32(v); }
FieldValue b(bool v) { return FieldValue::of_bool(v); }
FieldValue text(std::string_view s) {
  // Takes the length from the view and not from a terminator, so zero bytes inside a name reach
  // the parser as they were written.
  return FieldValue::of_bytes(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// A controller of team 2 at `index` with its hero pawn at index + 10.
Row controller(uint32_t index, uint64_t steam_id, Fields extra = {}) {
  // These defaults come first and the extras are appended after them. An extra named like a
  // default therefore adds a second entry for that field instead of replacing the first here.
  Fields fields = {{"m_iTeamNum", u(2)}, {"m_steamID", u(steam_id)}, {"m_hHeroPawn", u(handle(index + 10))}};
  for (auto& e : extra) fields.push_back(std::move(e));
  return Row{"CCitadelPlayerController", index, kSerial, std::move(fields)};
}
Row pawn(uint32_t index, Fields extra = {}) {
  // The back link mirrors controller(): pawn(11) names controller 1, and controller 1 names pawn
  // 11. The index must be at least 10, because the subtraction is unsigned and would wrap below
  // that.
  Fields fields = {{"m_iTeamNum", u(2)}, {"m_hController", u(handle(index - 10))}};
  for (auto& e : extra) fields.push_back(std::move(e));
  return Row{"CCitadelPlayerPawn", index, kSerial, std::move(fields)};
}
// The rules entity has the fixed index 40, so a world can hold one of them and its other rows must
// keep clear of that index.
Row rules(Fields fields) { return Row{"CCitadelGameRulesProxy", 40, kSerial, std::move(fields)}; }
Row team(uint32_t index, uint64_t number, int64_t score) {
  return Row{"CCitadelTeam", index, kSerial, {{"m_iTeamNum", u(number)}, {"m_iScore", i(score)}}};
}

// Classes beside micro_match's, each with the unit and world-object fields the passes read.
const std::vector<std::string>& extra_world_classes() {
  // The position in this list decides a class's id, because world() numbers these names after the
  // micro-match ones. A name added here also gets a serializer there, with the common unit fields
  // unless world() has a branch for it.
  static const std::vector<std::string> k = {"CNPC_Boss_Tier3",        "CCitadel_BreakableProp",
                                             "CCitadelItemPunchableNeutralGold", "CCitadelItemPickupIdol",
                                             "CCitadel_Ice_Dome_Blocker", "CCitadel_Ability_Abcdefghij",
                                             "CGrenadeProjectile",     "CCitadel_Destroyable_Building",
                                             "CCitadel_BreakablePropGoldPickup", "CNPC_BaseDefenseSentry",
                                             "CNPC_MortarSentry",      "CNPC_NurseLeech"};
  return k;
}

// `swapped`: two classes that trade their ids in this table.
demo::EntityState world(const std::vector<Row>& rows, int32_t tick,
                        std::pair<std::string_view, std::string_view> swapped = {}) {
  // Starts from the micro-match schema and adds one serializer for each extra class. A field that
  // a test writes on one of those classes has to be declared in the loop below first.
  auto schema = synth::micro_match_schema();
  for (const std::string& name : extra_world_classes()) {
    std::vector<int32_t> fields;
    if (name == "CCitadel_Destroyable_Building") {
      // As the game writes a building: no life state and no lane, and its m_bFinal.
      for (const char* int_field : {"m_iHealth", "m_iMaxHealth", "m_iTeamNum", "m_nSubclassID"})
        fields.push_back(schema.field({"int32", int_field}));
      fields.push_back(schema.field({"bool", "m_bFinal"}));
    } else if (name == "CCitadel_BreakablePropGoldPickup") {
      // As the game writes a crate's gold: whether it can be picked up, and its gold.
      fields.push_back(schema.field({"uint8", "m_iTeamNum"}));
      fields.push_back(schema.field({"bool", "m_bActive"}));
      fields.push_back(schema.field({"int32", "m_iGoldReward"}));
    } else {
      // One shared field list for the remaining extra classes, so a test can put health, currency,
      // a thrower or an ability id on whichever of them it needs. Fields a row leaves out stand
      // for fields the recording did not send.
      for (const char* int_field : {"m_iHealth", "m_iMaxHealth", "m_iTeamNum", "m_lifeState", "m_ePhase", "m_nSubclassID",
                                    "m_nCurrencyValue", "m_hThrower", "m_hOwnerEntity", "m_abilityID"})
        fields.push_back(schema.field({"int32", int_field}));
      fields.push_back(schema.field({"float32", "m_flModelScale"}));
    }
    // The body component refers by name to a serializer that the micro-match schema has to supply.
    // It holds the nested cell and offset fields that placed() writes, so without it an extra
    // class would have no origin.
    demo::testkit::FieldSpec body{"CBodyComponent", "CBodyComponent"};
    body.field_serializer = "CBodyComponentBaseAnimGraph";
    fields.push_back(schema.field(body));
    schema.serializer(name, fields);
  }
  std::vector<std::pair<std::string, int32_t>> classes;
  // The size is read before the entry is added, so a class's id equals its position: the first
  // gets 0, the second 1. The extra classes then carry on from the last micro-match id without a
  // gap.
  for (const std::string& name : synth::micro_match_classes())
    classes.emplace_back(name, static_cast<int32_t>(classes.size()));
  for (const std::string& name : extra_world_classes()) classes.emplace_back(name, static_cast<int32_t>(classes.size()));
  // Finds a class's entry by name. There is no check for a miss, so both names given in `swapped`
  // must be in the table.
  auto at = [&](std::string_view name) {
    return std::find_if(classes.begin(), classes.end(), [&](const auto& c) { return c.first == name; });
  };
  // Trades just the two ids and leaves the names where they are. The rows name their classes, so
  // the same entity arrives as the same class under another id, which is what a changed class
  // table looks like to the parser.
  if (!swapped.first.empty()) std::swap(at(swapped.first)->second, at(swapped.second)->second);
  auto s = demo::testkit::EntityStateBuilder::build(schema.message(), classes, rows);
  EXPECT_TRUE(s) << (s ? "" : s.error().display());
  demo::EntityState out = std::move(*s);
  out.tick = tick;
  return out;
}

// Runs one tick over the state. Each type becomes a message stamped with the entity state's tick
// and carrying no payload, which is enough for tests that care about which kinds of message
// arrived. Pass the same ReplayParseState again with a later tick to continue a replay.
void run(ReplayParseState& s, const demo::EntityState& e, std::vector<uint32_t> types = {}) {
  std::vector<demo::WantedMessage> batch;
  for (uint32_t t : types) batch.push_back(demo::WantedMessage{"m", {}, {}, e.tick, t});
  process_replay_tick(s, e, batch);
}

// Tick 320 is 5 s, and frames fall every 0.1 s, so the first run has to fill in 0.0 to 5.0: 51
// frames, all sampled from the one state it was given. The times are compared exactly with k *
// 0.1f; adding 0.1f again and again would round differently and fail.
TEST(TickHandler, CatchUpPushesEveryMissedFrameUpToTheLimit) {
  const auto e5 = world({controller(1, kSteamBase + 1), pawn(11, {{"m_iHealth", i(300)}})}, 320);
  ReplayParseState s;
  run(s, e5);
  ASSERT_EQ(s.timeline.frames.size(), 51u);
  for (size_t k = 0; k < 51; ++k) {
    EXPECT_EQ(s.timeline.frames[k].time_s, float(k) * 0.1f) << k;
    EXPECT_EQ(s.timeline.frames[k].players, s.timeline.frames[0].players);
  }
  EXPECT_EQ(s.timeline.frames[0].players[0].hp, 300);

  // With a 10 s limit a run at 20 s stops at the frame for 10.0 s, the 101st. The run at 21 s must
  // add nothing, so the limit holds across ticks and not just within one catch-up.
  ReplayParseState limited;
  limited.sample_time_limit_s = 10.0f;
  run(limited, world({controller(1, kSteamBase + 1), pawn(11)}, 20 * 64));
  ASSERT_EQ(limited.timeline.frames.size(), 101u);
  EXPECT_EQ(limited.timeline.frames.back().time_s, 10.0f);
  run(limited, world({controller(1, kSteamBase + 1), pawn(11)}, 21 * 64));
  EXPECT_EQ(limited.timeline.frames.size(), 101u);
}

TEST(TickHandler, GateRunsAFullPassOnlyWhenSomethingNeedsIt) {
  struct Case {
    const char* what;
    size_t players;
    std::vector<uint32_t> types;
    bool full;
  };
  const Case cases[] = {
      {"particles only, 12 players", 12, {145, 145}, false},
      {"particles only, 11 players", 11, {145}, true},
      {"another message, 12 players", 12, {145, 300}, true},
      {"nothing at all, 11 players", 11, {}, false},
  };
  // The team score serves as a probe. It starts at 0 and becomes 7 when a full pass reads the team
  // entity, so the score after the run tells which path the tick took.
  const auto e = world({team(30, 2, 7)}, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayParseState s;
    s.players.resize(c.players);
    // Moves all four sampling schedules to 50 s, far past tick 100 at about 1.56 s. No frame is
    // due then, which leaves the player count and the message types as the things that can ask for
    // a full pass.
    s.next_snapshot_time = s.next_entity_frame_time = s.next_unit_frame_time = s.next_ability_frame_time = 50.0f;
    run(s, e, c.types);
    EXPECT_EQ(s.amber_score, c.full ? 7 : 0);  // scores are read in full passes only
  }
}

TEST(TickHandler, MatchEndCampsAndGameClock) {
  ReplayParseState s;
  int32_t tick = 0;
  // The states arrive at 1, 2, 3 and 4 s. State 9 first appears at tick 192, which gives the match
  // end of 3.0 s, and the return to state 2 a second later must not clear or move it.
  for (uint64_t state : {0, 2, 9, 2}) run(s, world({rules({{"m_pGameRules.m_eGameState", u(state)}})}, tick += 64));
  EXPECT_EQ(s.match_end, std::optional<float>(3.0f));
  // A recording that is already in state 9 at its first tick shows no moment at which the match
  // ended, so no end time may be made up, neither from the repeated 9 nor from the 8 that follows.
  ReplayParseState late;
  for (uint64_t state : {9, 9, 8}) run(late, world({rules({{"m_pGameRules.m_eGameState", u(state)}})}, tick += 64));
  EXPECT_FALSE(late.match_end);

  struct CampCase {
    uint64_t origins, spawns, midboss;
    size_t camps;
  };
  // The three lists may differ in length, and the camp count is the shortest of them, capped at
  // 128: 14, 14 and 13 give 13, three times 300 gives 128, and a list of spawn times with no
  // entries gives no camps.
  for (const CampCase& c : {CampCase{14, 14, 13, 13}, CampCase{300, 300, 300, 128}, CampCase{4, 0, 4, 0}}) {
    ReplayParseState camps;
    run(camps, world({rules({{"m_pGameRules.m_vecNeutralCampTimerOrigins", u(c.origins)},
                             {"m_pGameRules.m_vecNeutralCampTimerOrigins.1",
                              FieldValue::of_floats(FieldValueKind::Vec3, 100.0f, 200.0f, 300.0f)},
                             {"m_pGameRules.m_vecNeutralCampNextSpawnTimes", u(c.spawns)},
                             {"m_pGameRules.m_vecNeutralCampTimerIsMidBoss", u(c.midboss)},
                             {"m_pGameRules.m_vecNeutralCampTimerIsMidBoss.1", b(true)}})},
                     64));
    ASSERT_EQ(camps.timeline.camps.size(), c.camps) << c.origins;
    if (c.camps == 0) continue;
    // Camp 0 has a place in the lists but none of its elements was sent, so it keeps the default
    // values and still takes its index. Dropping it would shift the later camps against their
    // elements.
    EXPECT_EQ(camps.timeline.camps[0], TimelineCamp{});
    // Game (x, y, z) in inches becomes (y, z, x) in metres: (100, 200, 300) turns into (5.08,
    // 7.62, 2.54).
    EXPECT_EQ(camps.timeline.camps[1], (TimelineCamp{{200 * 0.0254f, 300 * 0.0254f, 100 * 0.0254f}, true}));
  }

  // Without tick bases the game time is the replay time less the pauses; the match clock starts
  // at the start time and is never negative.
  ReplayParseState clock;
  // Tick 320 is 5 s of replay. The 64 paused ticks take away 1 s, leaving a game time of 4 s, and
  // the start time of 2 s leaves 2.0 s on the match clock.
  const auto paused = world({rules({{"m_pGameRules.m_flGameStartTime", f(2.0f)},
                                    {"m_pGameRules.m_nTotalPausedTicks", i(64)}}),
                             controller(1, kSteamBase + 1), pawn(11)},
                            5 * 64);
  run(clock, paused);
  EXPECT_EQ(clock.game_start_time, 2.0f);
  EXPECT_EQ(clock.timeline.frames.back().match_time_s, 2.0f);
  // One second of replay against a start time of 9 s would give -8 s; the clock stays at 0 until
  // the start is reached.
  ReplayParseState early;
  run(early, world({rules({{"m_pGameRules.m_flGameStartTime", f(9.0f)}}), controller(1, kSteamBase + 1), pawn(11)}, 64));
  EXPECT_EQ(early.timeline.frames.back().match_time_s, 0.0f);
}

// The game clock follows the largest tick base of the controllers whose hero pawn or pawn names a
// live pawn, whatever their order; without one it is the replay time less the pauses.
TEST(TickHandler, GameClockTakesTheLargestLiveTickBase) {
  // Controllers made here link to the pawn at index + 10, as controller() does. A case makes one
  // dead simply by leaving that pawn out of its rows.
  const auto ctl = [](uint32_t index, FieldValue tick_base) {
    return controller(index, kSteamBase + index, {{"m_nTickBase", tick_base}});
  };
  // The hero pawn handle names entity 60, which no row supplies, while the plain pawn handle names
  // the living pawn 11. The controller must still count as live through the second handle.
  Row pawn_only{"CCitadelPlayerController",
                1,
                kSerial,
                {{"m_iTeamNum", u(2)},
                 {"m_steamID", u(kSteamBase + 1)},
                 {"m_hHeroPawn", u(handle(60))},
                 {"m_hPawn", u(handle(11))},
                 {"m_nTickBase", u(960)}}};
  struct Case {
    const char* what;
    std::vector<Row> rows;
    float match_time_s;
  };
  // Tick bases turn into seconds at 64 a second, and the start time of 1 s comes off: 960 gives 15
  // - 1 = 14. A dead controller's 1280 would have given 19. A negative base is passed over in
  // favour of 640, giving 9, and with no live base the replay's own 100 s gives 99.
  const Case cases[] = {
      {"the largest live one", {ctl(1, u(640)), pawn(11), ctl(2, u(1280)), ctl(3, u(960)), pawn(13)}, 14.0f},
      {"a larger dead one first", {ctl(1, u(1280)), ctl(2, u(640)), pawn(12), ctl(3, u(960)), pawn(13)}, 14.0f},
      {"equal ones, the first dead", {ctl(1, u(960)), ctl(2, u(960)), pawn(12)}, 14.0f},
      {"through the pawn handle", {pawn_only, pawn(11)}, 14.0f},
      {"a negative one", {ctl(1, i(-1)), pawn(11), ctl(2, u(640)), pawn(12)}, 9.0f},
      {"none live", {ctl(1, u(960)), ctl(2, u(640))}, 99.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Row> rows = c.rows;
    rows.push_back(rules({{"m_pGameRules.m_flGameStartTime", f(1.0f)}, {"m_pGameRules.m_nTotalPausedTicks", i(0)}}));
    ReplayParseState s;
    run(s, world(rows, 100 * 64));
    ASSERT_FALSE(s.timeline.frames.empty());
    EXPECT_EQ(s.timeline.frames.back().match_time_s, c.match_time_s);
  }
}

// The game rules' minimap box: two vectors of game inches, kept only when they span a box inside
// the world.
TEST(TickHandler, MinimapBoxFromTheGameRules) {
  // Argument order is the game's x, y, z in inches, not the timeline's order.
  const auto vec = [](float x, float y, float z) { return FieldValue::of_floats(FieldValueKind::Vec3, x, y, z); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::optional<FieldValue> mins, maxs;
    bool kept;
  };
  // The rejected boxes cover a missing corner, a value that is not a vector, a NaN, a corner far
  // outside the world (40000 inches is 1016 m), a box of zero width and one whose corners are
  // exchanged. Accepting one of the last two would leave a minimap projection with a zero or
  // negative extent.
  const Case cases[] = {
      {"new_player_basics", vec(-3072, -3072, 0), vec(4096, 4096, 0), true},
      {"dl_midtown", vec(-10752, -10752, 0), vec(10752, 10752, 0), true},
      {"no maxs", vec(-3072, -3072, 0), std::nullopt, false},
      {"not a vector", f(-3072), vec(4096, 4096, 0), false},
      {"not finite", vec(nan, -3072, 0), vec(4096, 4096, 0), false},
      {"past the world", vec(-3072, -3072, 0), vec(4096, 40000, 0), false},
      {"no width", vec(4096, -3072, 0), vec(4096, 4096, 0), false},
      {"turned round", vec(4096, 4096, 0), vec(-3072, -3072, 0), false},
  };
  for (const Case& c : cases) {
    // A field that was not sent is passed as a null pointer, and a null corner gives no box.
    const auto box = minimap_box_of(c.mins ? &*c.mins : nullptr, c.maxs ? &*c.maxs : nullptr);
    EXPECT_EQ(box.has_value(), c.kept) << c.what;
  }
  // Game (x, y, z) inches to the timeline's (y, z, x) metres.
  const FieldValue lo = vec(-3072, -1024, -8), hi = vec(4096, 2048, 8);
  EXPECT_EQ(minimap_box_of(&lo, &hi),
            (TimelineBox{{-1024 * 0.0254f, -8 * 0.0254f, -3072 * 0.0254f}, {2048 * 0.0254f, 8 * 0.0254f, 4096 * 0.0254f}}));
}

// The match clock as the game keeps it: its value at an update tick, running with the server's
// tick unless paused; without those fields, or without a server tick, the game clock less the
// start time.
TEST(TickHandler, MatchClockFollowsTheGamesOwn) {
  struct Case {
    const char* what;
    RulesClock rules;
    std::optional<uint32_t> server_tick;
    float game_time, start, want;
  };
  // The last two values are the update tick and the clock's value at that tick. From this clock,
  // server tick 1017 gives (1017 - 142) / 64 = 13.671875 s, the same as game time 15.890625 less
  // the start 2.21875, so both ways of reckoning must agree.
  const RulesClock from_start{0, false, 142, 0.0f};
  const RulesClock resumed{128, false, 5000, 60.0f};
  const RulesClock paused{0, true, 5000, 60.0f};
  // After the pause 64 ticks have gone by since tick 5000, so 60 becomes 61; while paused the
  // clock stays at 60 although 640 ticks have passed. Server tick 100 lies before update tick 142
  // and must give 0, not a huge unsigned difference. A start time of 0 means the match has not
  // begun, whatever the game time says.
  const Case cases[] = {
      {"since the start", from_start, 1017, 15.890625f, 2.21875f, 13.671875f},
      {"after a pause", resumed, 5064, 77.0f, 2.0f, 61.0f},
      {"while paused", paused, 5640, 88.0f, 2.0f, 60.0f},
      {"server tick before the update", from_start, 100, 1.5f, 2.21875f, 0.0f},
      {"no update tick", RulesClock{}, 1017, 15.890625f, 2.21875f, 13.671875f},
      {"no server tick", from_start, std::nullopt, 15.890625f, 2.21875f, 13.671875f},
      {"before any start", RulesClock{}, 1017, 15.890625f, 0.0f, 0.0f},
      {"game clock before the start", RulesClock{}, std::nullopt, 1.0f, 2.0f, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_clock_of(c.rules, c.server_tick, 1.0f / 64.0f, c.game_time, c.start), c.want) << c.what;

  // Through a tick: the rules' fields and the state's server tick.
  demo::EntityState e = world({rules({{"m_pGameRules.m_flGameStartTime", f(2.21875f)},
                                      {"m_pGameRules.m_nTotalPausedTicks", i(0)},
                                      {"m_pGameRules.m_nMatchClockUpdateTick", i(142)},
                                      {"m_pGameRules.m_flMatchClockAtLastUpdate", f(0.0f)}}),
                               controller(1, kSteamBase + 1), pawn(11)},
                              1);
  // world() sets the replay tick alone, so the server tick has to be filled in before the run.
  e.server_tick = 1017;
  ReplayParseState s;
  run(s, e);
  ASSERT_FALSE(s.timeline.frames.empty());
  EXPECT_EQ(s.timeline.frames.back().match_time_s, 13.671875f);
}

TEST(TickHandler, ControllersGiveSlotsNamesAndClampedTotals) {
  // Seven controllers, of which the ones at indices 1, 2, 3 and 6 earn a slot. Slots are given in
  // entity order without gaps, so the bot at index 6 becomes slot 3 and not slot 5.
  const auto e = world(
      {controller(1, kSteamBase,
                  {{"m_iszPlayerName", text(std::string_view("  Bob\0\0", 7))},
                   {"m_PlayerDataGlobal.m_iPlayerKills", i(300)},
                   {"m_PlayerDataGlobal.m_iHeroHealing", i(4000000000)},
                   {"m_PlayerDataGlobal.m_iSelfHealing", i(500000000)}}),
       controller(2, kSteamBase + 1,
                  {{"m_iszPlayerName", text("Ann")},
                   {"m_PlayerDataGlobal.m_bUltimateTrained", b(true)},
                   {"m_PlayerDataGlobal.m_flUltimateStoppedCooldownRemaining", f(0.0f)},
                   {"m_PlayerDataGlobal.m_flUltimateCooldownEnd", f(120.0f)}}),
       controller(3, kSteamBase + 2),
       Row{"CCitadelPlayerController", 4, kSerial, {{"m_iTeamNum", u(1)}, {"m_steamID", u(kSteamBase + 3)}}},
       Row{"CCitadelPlayerController", 5, kSerial, {{"m_iTeamNum", u(3)}, {"m_steamID", u(0)}}},
       Row{"CCitadelPlayerController",
           6,
           kSerial,
           {{"m_iTeamNum", u(3)}, {"m_steamID", u(0)}, {"m_iszPlayerName", text("Bot2")}, {"m_hHeroPawn", u(handle(16))}}},
       Row{"CCitadelPlayerController",
           7,
           kSerial,
           {{"m_iTeamNum", u(1)}, {"m_steamID", u(0)}, {"m_iszPlayerName", text("DemoRecorder")}, {"m_nTickBase", u(1017)}}},
       pawn(11), pawn(12), pawn(13, {{"m_iMaxHealth", i(0)}, {"m_iHealth", i(70000)}}), pawn(16, {{"m_iTeamNum", u(3)}})},
      100 * 64);
  ReplayParseState s;
  run(s, e);
  // The spectator, the recorder and a controller with neither account nor pawn get no slot; the
  // bot's hero pawn gives it one.
  ASSERT_EQ(s.players.size(), 4u);
  // The raw name has two leading spaces and two trailing zero bytes, and both are stripped. Slot 2
  // sent no name, so it is called by its slot number plus one, "Player 3".
  EXPECT_EQ(s.players[0].player.name, "Bob");
  EXPECT_EQ(s.players[1].player.name, "Ann");
  EXPECT_EQ(s.players[2].player.name, "Player 3");
  EXPECT_EQ(s.players[3].player.name, "Bot2");
  EXPECT_EQ(s.players[3].player.steam_id, 0u);
  EXPECT_EQ(s.players[3].player.account_id, 0u);
  EXPECT_EQ(s.players[3].player.team, 3);
  EXPECT_EQ(s.pawn_slots.get(16), std::optional<uint8_t>(3));
  // Account 0 is valid for slot 0, whose Steam id is exactly the base. The bot above also shows
  // account 0, but its Steam id is 0 too.
  EXPECT_EQ(s.players[0].player.account_id, 0u);
  EXPECT_EQ(s.players[1].player.account_id, 1u);
  // 300 kills do not fit in one byte. The count stops at 255 instead of wrapping to 44, both here
  // and in the frame row.
  EXPECT_EQ(s.players[0].player.kills, 255);
  const PlayerFrame& r0 = s.player_rows[0];
  // Hero healing and self healing are added before clamping: 4,000,000,000 + 500,000,000 is over
  // the 32-bit maximum, so the total stops at 4294967295. Adding in 32 bits would have wrapped to
  // a small number.
  EXPECT_EQ(r0.healing_done, 4294967295u);
  EXPECT_EQ(r0.kills, 255);
  // The cooldown ends at 120 s and the game time is 100 s. The recorder's controller sends a tick
  // base of 1017, close to 16 s, but it has no pawn, so it must not move the clock this value is
  // worked out from.
  EXPECT_EQ(s.player_rows[1].ult_cd_remaining_s, 20.0f);
  // A maximum of 0 gives the default of 1000, and health of 70000 is cut to 65000, which still
  // fits the 16-bit field.
  EXPECT_EQ(s.player_rows[2].max_hp, 1000);
  EXPECT_EQ(s.player_rows[2].hp, 65000);
  EXPECT_EQ(s.controller_slots.get(3), std::optional<uint8_t>(2));
  EXPECT_EQ(s.pawn_slots.get(13), std::optional<uint8_t>(2));
  EXPECT_EQ(s.entity_teams.get(13), std::optional<uint8_t>(2));
}

// A hero's maximum health is the controller's m_PlayerDataGlobal.m_iHealthMax (level, items and
// buffs counted); the pawn's m_iMaxHealth, its base, only while the controller sends none.
TEST(TickHandler, HeroMaximumHealthIsTheControllersElseThePawns) {
  struct Case {
    const char* what;
    std::optional<int64_t> controller_max;
    int64_t pawn_max;
    uint16_t max_hp;
  };
  // Zero and negative controller values count as not sent, so the pawn's 550 stands in, and 1000
  // when the pawn has nothing either. A controller value below the pawn's still wins, so this is a
  // preference and not the larger of the two. 70000 stops at 65000.
  const Case cases[] = {
      {"levelled and itemised", 770, 550, 770},
      {"below the pawn's", 500, 550, 500},
      {"not sent", std::nullopt, 550, 550},
      {"not filled yet", 0, 550, 550},
      {"negative", -1, 550, 550},
      {"neither", 0, 0, 1000},
      {"past the cap", 70000, 550, 65000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fields extra;
    if (c.controller_max) extra.push_back({"m_PlayerDataGlobal.m_iHealthMax", i(*c.controller_max)});
    ReplayParseState s;
    run(s, world({controller(1, kSteamBase + 1, extra),
                  pawn(11, {{"m_iHealth", i(289)}, {"m_iMaxHealth", i(c.pawn_max)}, {"m_lifeState", i(0)}})},
                 64));
    ASSERT_FALSE(s.timeline.frames.empty());
    EXPECT_EQ(s.timeline.frames.back().players[0].max_hp, c.max_hp);
    EXPECT_EQ(s.timeline.frames.back().players[0].hp, 289);
  }
}

TEST(TickHandler, PawnsFillRowsAndMaps) {
  constexpr std::string_view kCell = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
  // With cell 32 on all three axes the cells add nothing to the position, so the offsets alone are
  // the game coordinates in inches.
  auto at = [&](float x, float y, float z) {
    return Fields{{std::string(kCell) + "m_cellX", u(32)}, {std::string(kCell) + "m_cellY", u(32)},
                  {std::string(kCell) + "m_cellZ", u(32)}, {std::string(kCell) + "m_vecX", f(x)},
                  {std::string(kCell) + "m_vecY", f(y)},   {std::string(kCell) + "m_vecZ", f(z)}};
  };
  auto with = [](Fields a, Fields b) {
    for (auto& e : b) a.push_back(std::move(e));
    return a;
  };
  // Slot 0: a living hero; slot 1: its controller says dead; slot 2: no hero-pawn handle, so
  // its pawn is found through m_hController; slot 3: dead, no pawn at all.
  const auto e = world({controller(1, kSteamBase + 1, {{"m_PlayerDataGlobal.m_bAlive", b(true)}}),
                        controller(2, kSteamBase + 2, {{"m_PlayerDataGlobal.m_bAlive", b(false)}}),
                        Row{"CCitadelPlayerController", 3, kSerial, {{"m_iTeamNum", u(3)}, {"m_steamID", u(kSteamBase + 3)}}},
                        Row{"CCitadelPlayerController", 4, kSerial,
                            {{"m_iTeamNum", u(3)}, {"m_steamID", u(kSteamBase + 4)},
                             {"m_PlayerDataGlobal.m_bAlive", b(false)}}},
                        pawn(11, with(at(100, 0, 50), {{"m_iHealth", i(-5)},
                                                       {"m_vecVelocity.m_vecX", f(100.0f)},
                                                       {"m_angEyeAngles", FieldValue::of_floats(FieldValueKind::QAngle, 30, 90, 0)},
                                                       {"m_fFlags", u(1)}})),
                        pawn(12, with(at(0, 0, 0), {{"m_vecVelocity.m_vecX", f(100.0f)}})),
                        Row{"CCitadelPlayerPawn", 13, kSerial,
                            with(at(0, 200, 0), {{"m_iTeamNum", u(3)}, {"m_hController", u(handle(3))},
                                                 {"m_angClientCamera", FieldValue::of_floats(FieldValueKind::QAngle, 0, 0, 0)},
                                                 {"m_vecViewOffset.m_vecZ", f(30.0f)}})}},
                       64);
  ReplayParseState s;
  // Slot 3 is given a past before the run. A dead player without a pawn keeps the last known
  // origin, while velocity and movement state are cleared, so the seeded values show which of the
  // three survive.
  s.player_rows[3].origin = {1, 2, 3};
  s.player_rows[3].velocity = {4, 5, 6};
  s.player_rows[3].move_state = 2;
  run(s, e);
  ASSERT_EQ(s.players.size(), 4u);
  const PlayerFrame& hero = s.player_rows[0];
  EXPECT_TRUE(hero.alive && hero.spawned);
  // A health of -5 is held at 0; stored unsigned without the clamp it would turn into a very large
  // number.
  EXPECT_EQ(hero.hp, 0);
  // The pawn stands at game (100, 0, 50), so the timeline has (0, 1.27, 2.54): the game's x ends
  // up in z and its height in y.
  EXPECT_EQ(hero.origin, (TimelineVec3{0, 50 * 0.0254f, 100 * 0.0254f}));
  EXPECT_EQ(hero.velocity, (TimelineVec3{0, 0, 100 * 0.0254f}));
  EXPECT_EQ(hero.move_state, 1);  // on the ground, 2.54 m/s
  // Game yaw turns into 180 less the yaw, here 180 - 90 = 90, and the pitch changes sign, so
  // looking down 30 degrees is -30.
  EXPECT_EQ(hero.view_yaw_deg, 90.0f);
  EXPECT_EQ(hero.view_pitch_deg, -30.0f);
  EXPECT_FALSE(s.player_rows[1].alive);
  // The pawn itself still sends 100 inches a second, but its controller says dead, and a dead
  // hero's row carries neither velocity nor movement.
  EXPECT_EQ(s.player_rows[1].velocity, TimelineVec3{});
  EXPECT_EQ(s.player_rows[1].move_state, 0);
  const PlayerFrame& walked = s.player_rows[2];
  EXPECT_TRUE(walked.spawned && walked.alive);
  EXPECT_EQ(walked.origin, (TimelineVec3{200 * 0.0254f, 0, 0}));
  // This pawn sends no eye angles, so the client camera's are used; a camera yaw of 0 gives 180.
  EXPECT_EQ(walked.view_yaw_deg, 180.0f);
  EXPECT_EQ(walked.move_state, 5);  // view offset between 1 and 55
  EXPECT_FLOAT_EQ(walked.body_height_m, 30 * 0.0254f);
  EXPECT_EQ(walked.hp, 0);  // the pawn walk leaves health to the controller walk
  const PlayerFrame& dead = s.player_rows[3];
  EXPECT_EQ(dead.origin, (TimelineVec3{1, 2, 3}));
  EXPECT_EQ(dead.velocity, TimelineVec3{});
  EXPECT_EQ(dead.move_state, 0);
  // The pawn was matched to slot 2 through its own controller handle, and the lookup by pawn index
  // must learn that link just as it does for pawns named by a controller.
  EXPECT_EQ(s.pawn_slots.get(13), std::optional<uint8_t>(2));
  EXPECT_EQ(s.entity_teams.get(13), std::optional<uint8_t>(3));
  EXPECT_EQ(s.entity_positions.get(11), std::optional<TimelineVec3>(hero.origin));

  // The later of two team-3 entities sets the score.
  ReplayParseState scores;
  // Team 2 has no entity and keeps a score of 0, and the entity for team 4 must not end up in
  // either score.
  run(scores, world({team(30, 3, 4), team(31, 3, 9), team(32, 4, 1)}, 64));
  EXPECT_EQ(scores.sapphire_score, 9);
  EXPECT_EQ(scores.amber_score, 0);
}

TEST(FieldKeys, TimersFallBackToTheBareName) {
  demo::testkit::SerializerBuilder b;
  b.serializer("CCitadel_Ability_Jump", {b.field({"GameTime_t", "m_flDashJumpStartTime"}), b.field({"bool", "m_bJumped"})});
  auto set = demo::parse_flattened_serializers(b.message(), demo::builtin_serializer_options(), demo::DecodeLimits{});
  ASSERT_TRUE(set);
  const auto ser = demo::serializer_by_name(**set, "CCitadel_Ability_Jump");
  // This serializer has the older bare field name, so the key falls back to it. A field the class
  // lacks leaves its key empty, and a null serializer leaves the ability keys empty too, so
  // callers can test a key before reading with it.
  const JumpKeys k = resolve_jump_keys(*ser);
  EXPECT_EQ(k.dash_jump_start, demo::field_path_by_name(*ser, "m_flDashJumpStartTime"));
  EXPECT_TRUE(k.jumped);
  EXPECT_FALSE(k.wall_jumps);
  const AbilityKeys none = resolve_ability_keys(nullptr);
  EXPECT_FALSE(none.subclass || none.slot || none.charges);

  // As the game sends the dash jump's start: m_flGroundDashJumpStartTime, a scaled time.
  demo::testkit::SerializerBuilder game;
  // The scaled time is a nested structure, so its key has to reach the m_flTime inside it. The
  // bare name is declared as well, which proves that the nested field is preferred and that the
  // result does not just depend on which one exists.
  demo::testkit::FieldSpec scaled{"CCitadelAutoScaledTime", "m_flGroundDashJumpStartTime"};
  scaled.field_serializer = "CCitadelAutoScaledTime";
  game.serializer("CCitadelAutoScaledTime", {game.field({"GameTime_t", "m_flTime"})});
  game.serializer("CCitadel_Ability_Jump", {game.field(scaled), game.field({"GameTime_t", "m_flDashJumpStartTime"})});
  auto game_set = demo::parse_flattened_serializers(game.message(), demo::builtin_serializer_options(), demo::DecodeLimits{});
  ASSERT_TRUE(game_set);
  const auto jump = demo::serializer_by_name(**game_set, "CCitadel_Ability_Jump");
  EXPECT_EQ(resolve_jump_keys(*jump).dash_jump_start,
            demo::field_path_by_name(*jump, "m_flGroundDashJumpStartTime.m_flTime"));
}

// The pawn keys of the micro-match schema, for the movement tests.
bool resolve_micro_match_pawn_keys(ReplayParseState& s) {
  const auto schema = synth::micro_match_schema();
  auto set = demo::parse_flattened_serializers(schema.message(), demo::builtin_serializer_options(), demo::DecodeLimits{});
  if (!set) return false;
  s.pawn_keys = resolve_pawn_keys(demo::serializer_by_name(**set, "CCitadelPlayerPawn"));
  return true;
}

// Builds a pawn from resolved keys, without a schema or a tick. The keys passed in must have been
// found, since they are dereferenced here, and a key given twice keeps its last value.
demo::Entity pawn_entity(std::vector<std::pair<ReplayKey, FieldValue>> fields) {
  demo::Entity e;
  for (auto& [key, v] : fields) e.fields.insert_or_assign(*key, v);
  return e;
}

TEST(TickHandler, MovementStatesAndBodyHeight) {
  ReplayParseState s;
  ASSERT_TRUE(resolve_micro_match_pawn_keys(s));
  const PawnKeys& k = *s.pawn_keys;
  const demo::EntityState none;
  ReplayTick detail{none};
  detail.detail = true;
  detail.game_time = 100.0f;
  detail.interval = 1.0f / 64.0f;
  // A copy of the detail tick with the detail flag cleared, so a difference between the two comes
  // from that flag and not from the time or the tick interval.
  ReplayTick plain = detail;
  plain.detail = false;

  struct Case {
    const char* what;
    const ReplayTick* tick;
    MovementAbilities moves;
    demo::Entity pawn;
    uint8_t previous;
    uint8_t state;
    float height;
  };
  MovementAbilities dash_045, dash_046;
  // The two starts lie on either side of the dash's duration: 0.45 s after the start the hero is
  // still dashing (state 3), and 0.46 s after it no longer is (state 0).
  dash_045.ground_dash = 100.0f - 0.45f;
  dash_046.ground_dash = 100.0f - 0.46f;
  // Without flags the pawn counts as grounded: a low view offset gives the crouch state 5, whereas
  // crouching with flags 0 gives 2. Heights come from the view offset when it is sent, 64 * 0.0254
  // = 1.6256 m, held between 0.6 and 2.6 m: offset 10 would be 0.254 m and offset 200 would be
  // 5.08 m. Without an offset they are 1.65 m, or 1.1 m crouched. On a plain tick heavy melee (7)
  // is kept, but moving (1) is worked out afresh.
  const Case cases[] = {
      {"ground dash 0.45 s back", &detail, dash_045, pawn_entity({}), 0, 3, 1.65f},
      {"ground dash 0.46 s back", &detail, dash_046, pawn_entity({}), 0, 0, 1.65f},
      {"crouched in the air", &detail, {}, pawn_entity({{k.ducked, b(true)}, {k.flags, u(0)}}), 0, 2, 1.65f},
      {"crouched on the ground", &detail, {}, pawn_entity({{k.ducked, b(true)}, {k.flags, u(1)}}), 0, 5, 1.1f},
      {"heavy melee kept between detail passes", &plain, {}, pawn_entity({{k.flags, u(1)}}), 7, 7, 1.65f},
      {"moving is re-evaluated", &plain, {}, pawn_entity({{k.flags, u(1)}}), 1, 0, 1.65f},
      {"view offset 64", &detail, {}, pawn_entity({{k.view_offset_z, f(64.0f)}}), 0, 0, 1.6256f},
      {"view offset 200", &detail, {}, pawn_entity({{k.view_offset_z, f(200.0f)}}), 0, 0, 2.6f},
      {"view offset 10 crouches", &detail, {}, pawn_entity({{k.view_offset_z, f(10.0f)}}), 0, 5, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t state = hero_move_state(s, *c.tick, 0, pawn_values(k, c.pawn), c.moves, true, {}, c.previous);
    EXPECT_EQ(state, c.state);
    EXPECT_FLOAT_EQ(body_height(pawn_values(k, c.pawn), state), c.height);
  }
  // These calls have no controller row or earlier state to go by. Life state 2 gives state 0, and
  // a grounded pawn at 2 m/s gives the moving state 1.
  EXPECT_EQ(pawn_only_move_state(pawn_values(k, pawn_entity({{k.life_state, u(2)}})), {}), 0);
  EXPECT_EQ(pawn_only_move_state(pawn_values(k, pawn_entity({{k.flags, u(1)}})), {2.0f, 0.0f, 0.0f}), 1);
}

// Between detail passes the walk takes the inline state; it gives what the full one gives
// there, for every previous state, with and without flags, alive or dead.
TEST(TickHandler, PlainMoveStateMatchesTheFullOne) {
  ReplayParseState s;
  ASSERT_TRUE(resolve_micro_match_pawn_keys(s));
  const PawnKeys& k = *s.pawn_keys;
  const demo::EntityState none;
  ReplayTick plain{none};
  plain.game_time = 100.0f;
  plain.interval = 1.0f / 64.0f;
  // The pawns cover flags that are absent, clear, set, and set with further bits. The one with
  // flags sent as a float checks that both functions treat a value of the wrong kind alike.
  const demo::Entity pawns[] = {
      pawn_entity({}),
      pawn_entity({{k.flags, u(0)}}),
      pawn_entity({{k.flags, u(1)}}),
      pawn_entity({{k.flags, u(3)}}),
      pawn_entity({{k.flags, FieldValue::of_f32(1.0f)}}),
      pawn_entity({{k.ducked, b(true)}}),
      pawn_entity({{k.ducked, b(true)}, {k.flags, u(1)}}),
      pawn_entity({{k.view_offset_z, f(10.0f)}}),
      pawn_entity({{k.view_offset_z, f(64.0f)}, {k.flags, u(1)}}),
  };
  const TimelineVec3 velocities[] = {{}, {0.5f, 0.0f, 0.5f}, {2.0f, 0.0f, 0.0f}};
  for (const demo::Entity& pawn : pawns)
    for (const TimelineVec3& velocity : velocities)
      for (const bool alive : {true, false})
        for (uint8_t previous = 0; previous <= 9; ++previous) {
          SCOPED_TRACE(testing::Message() << "previous " << int(previous) << " alive " << alive);
          const PawnValues pv = pawn_values(k, pawn);
          // The two functions work on separate slots, 0 and 1, that start from the same count.
          // Resetting both on each round keeps one round from affecting the next, and the
          // comparison at the end shows that they also leave the same count behind, not just the
          // same state.
          s.previous_wall_jumps[0] = s.previous_wall_jumps[1] = 5;
          const uint8_t full = hero_move_state(s, plain, 0, pv, MovementAbilities{}, alive, velocity, previous);
          const uint8_t inline_state = plain_hero_move_state(s, 1, pv, alive, velocity, previous);
          EXPECT_EQ(inline_state, full);
          EXPECT_EQ(s.previous_wall_jumps[1], s.previous_wall_jumps[0]);
        }
}

TEST(TickHandler, SignatureRanksAndActivations) {
  // The rank is the number of upgrade bits set, provided the lowest one, 0x10000, is among them.
  // 0x10000, 0x20000 and 0x80000 together give 3, while 0xE0000 has three bits but lacks that one
  // and gives 0.
  EXPECT_EQ(ability_rank(0x10000), 1);
  EXPECT_EQ(ability_rank(0x10000 | 0x20000 | 0x80000), 3);
  EXPECT_EQ(ability_rank(0xE0000), 0);

  ReplayParseState s;
  const demo::EntityState none;
  ReplayTick tick{none};
  struct Step {
    int16_t charges;
    uint32_t bits;
    size_t activations;
  };
  // A first sight is no activation; 2 -> 1 and 1 -> 0 are; 0 -> 1 is not.
  const Step steps[] = {{2, 0x10000, 0}, {1, 0x10000, 1}, {0, 0x70000, 1}, {1, 0x70000, 0}};
  for (const Step& st : steps) {
    tick.time_s += 1.0f;
    tick.game_time = tick.time_s;
    // Cleared before each step so that the count belongs to this step alone.
    s.activations.clear();
    AbilityState a;
    a.class_name = "CCitadel_Ability_X";
    a.ability_id = 1000;
    a.charges = st.charges;
    a.upgrade_bits = st.bits;
    update_signature_abilities(s, tick, 4, std::span(&a, 1), {}, std::nullopt);
    EXPECT_EQ(s.activations.size(), st.activations) << st.charges;
  }
  // Four updates give two events, because an event needs a change of rank: the first sight at 1 s
  // gives rank 1, and the bits 0x70000 at 3 s give rank 3. The jump from 1 to 3 is a single event.
  ASSERT_EQ(s.timeline.ability_rank_events.size(), 2u);
  EXPECT_EQ(s.timeline.ability_rank_events[0], (AbilityRankEvent{1.0f, 0.0f, 4, 0, 1, 1000}));
  EXPECT_EQ(s.timeline.ability_rank_events[1], (AbilityRankEvent{3.0f, 0.0f, 4, 0, 3, 1000}));
  // The slot's row ends with the latest rank, 3, and the latest charge count, 1.
  EXPECT_EQ(s.signatures[4].rows[0], (AbilitySlotState{1000, 0, 3, 1, 0.0f}));
}

// A name read again after a change of one byte, at the start, middle or end, for lengths on
// both sides of each width the name compare takes.
TEST(TickHandler, NamesChangingInOneByteAreReadAgain) {
  for (const size_t n : {1u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 32u, 33u, 40u}) {
    std::string name(n, 'a');
    // The letters run from a to z and repeat, so neighbouring bytes differ and a compare that
    // reads from the wrong offset would notice. The replacement Z is upper case and so differs
    // from whatever letter it replaces.
    for (size_t i = 0; i < n; ++i) name[i] = static_cast<char>('a' + i % 26);
    for (const size_t at : {size_t(0), n / 2, n - 1}) {
      std::string changed = name;
      changed[at] = 'Z';
      ReplayParseState s;
      run(s, world({controller(1, kSteamBase + 1, {{"m_iszPlayerName", text(name)}}), pawn(11)}, 64));
      run(s, world({controller(1, kSteamBase + 1, {{"m_iszPlayerName", text(changed)}}), pawn(11)}, 128));
      ASSERT_EQ(s.players.size(), 1u);
      EXPECT_EQ(s.players[0].player.name, changed) << n << " " << at;
      // Adds one byte at the end without touching the earlier ones, so the length has to take part
      // in the comparison as well as the bytes.
      run(s, world({controller(1, kSteamBase + 1, {{"m_iszPlayerName", text(name + "x")}}), pawn(11)}, 192));
      EXPECT_EQ(s.players[0].player.name, name + "x") << n << " " << at;
    }
  }
}

TEST(FieldReaders, IntegerReadsOfEveryKind) {
  const FieldValue values[] = {
      FieldValue::of_bool(true),        FieldValue::of_i32(-5),          FieldValue::of_i32(7),
      FieldValue::of_i64(-9),           FieldValue::of_u32(0xFFFFFFF0u), FieldValue::of_u64(~uint64_t(0)),
      FieldValue::of_u64(1ull << 40),   FieldValue::of_f32(3.0f),        text("12"),
      FieldValue::of_floats(FieldValueKind::Vec3, 1, 2, 3)};
  // The short reader must give what the library's optional one gives, with 0 in place of no value,
  // for integers of each width as well as for floats, text and vectors.
  for (const FieldValue& v : values) {
    EXPECT_EQ(field_value_i64_or_zero(&v), demo::field_value_i64(&v).value_or(0)) << int(v.kind());
  }
  EXPECT_EQ(field_value_i64_or_zero(nullptr), 0);
  EXPECT_EQ(field_value_i64_or_zero(&values[1]), -5);
  // An unsigned 32-bit value is widened without its sign: 0xFFFFFFF0 is 4294967280, not -16. The
  // float 3.0 below is not an integer kind and reads as 0, not 3.
  EXPECT_EQ(field_value_i64_or_zero(&values[4]), 0xFFFFFFF0);
  EXPECT_EQ(field_value_i64_or_zero(&values[7]), 0);
}

TEST(FieldReaders, AnglesIntegersAndIndexedKeys) {
  demo::Entity e;
  struct AngleCase {
    FieldValue value;
    ViewAngles expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Yaw is 180 less the game's yaw and pitch is negated and held within 85 degrees: (100, 270)
  // gives yaw -90 and pitch -85. A NaN in one component voids the whole pair, and a list too short
  // to hold a yaw gives zeros as well, so a half-read angle is not used.
  const AngleCase angles[] = {
      {FieldValue::of_floats(FieldValueKind::QAngle, 0, 0, 0), {180, 0}},
      {FieldValue::of_floats(FieldValueKind::QAngle, 100, 270, 0), {-90, -85}},
      {FieldValue::of_floats(FieldValueKind::QAngle, -100, 0, 0), {180, 85}},
      {FieldValue::of_floats(FieldValueKind::QAngle, nan, 45, 0), {0, 0}},
      {FieldValue::of_float_list(std::vector<float>{30.0f}), {0, 0}},
      {FieldValue::of_float_list(std::vector<float>{30.0f, 90.0f, 5.0f}), {90, -30}},
  };
  for (const AngleCase& c : angles) {
    e.fields.insert_or_assign(1, c.value);
    EXPECT_EQ(entity_view_angles(e, 1), c.expected);
  }
  // Wrapping, to the bit: the ends of the range and the sign of a zero.
  const std::pair<float, float> wraps[] = {{180.0f, 180.0f},  {180.5f, -179.5f}, {-180.0f, 180.0f}, {-0.0f, -0.0f},
                                           {360.0f, 0.0f},    {-360.0f, -0.0f},  {725.0f, 5.0f},    {-190.0f, 170.0f},
                                           {359.5f, -0.5f}};
  for (const auto& [in, out] : wraps)
    EXPECT_EQ(std::bit_cast<uint32_t>(wrap_degrees(in)), std::bit_cast<uint32_t>(out)) << in;
  e.fields.insert_or_assign(2, FieldValue::of_i32(5));
  e.fields.insert_or_assign(3, FieldValue::of_u64(0x100000005ull));
  // A signed 32-bit field gives no value here, while an unsigned 64-bit one gives its low 32 bits:
  // 0x100000005 is read as 5.
  EXPECT_FALSE(entity_field_int(e, 2));
  EXPECT_EQ(entity_field_int(e, 3), std::optional<uint32_t>(5));

  // Lookups: a negative handle is nobody; a hero pawn's index gives its slot whatever the serial.
  SlotMap pawns{{20, 7}};
  const demo::EntityState none;
  EXPECT_EQ(entity_party_by_handle(pawns, {}, {}, none, true, -1), (EntityParty{5, 0}));
  // Serial 99 belongs to no entity here; masking to the low 14 bits leaves index 20, which the map
  // ties to slot 7.
  EXPECT_EQ(entity_party_by_handle(pawns, {}, {}, none, true, (int64_t(99) << 14) | 20), (EntityParty{0, 7}));
  EXPECT_EQ(entity_owner_by_handle({}, {}, pawns, {}, true, 20), std::optional<uint64_t>(7));
  EXPECT_FALSE(entity_owner_by_handle({}, {}, pawns, {}, false, 20));
  // This point lies exactly on the target but is a whole second old, so distance alone must not be
  // enough for a match.
  std::deque<RecentPoint> only_old{{1.0f, 5, 5, 5}}, empty;
  EXPECT_FALSE(consume_recent_point_near(only_old, empty, 2.0f, {2.0f, 5, 5, 5}));
  // This one is 0.04 s old and sits in the second queue while the first is empty, so both queues
  // have to be searched.
  std::deque<RecentPoint> near{{1.96f, 6, 6, 5}};
  EXPECT_TRUE(consume_recent_point_near(empty, near, 2.0f, {2.0f, 5, 5, 5}));  // 1.41 units away

  const auto schema = synth::micro_match_schema();
  auto set = demo::parse_flattened_serializers(schema.message(), demo::builtin_serializer_options(), demo::DecodeLimits{});
  ASSERT_TRUE(set);
  const auto ser = demo::serializer_by_name(**set, "CCitadelPlayerController");
  ControllerKeys k = resolve_controller_keys(ser);
  // The list of upgrade keys grows on demand and does not shrink: asking for 12, then 10, leaves
  // 12, and asking for 14 adds the two that are missing.
  resolve_upgrade_keys(k, 12);
  resolve_upgrade_keys(k, 10);
  EXPECT_EQ(k.upgrade_items.size(), 12u);
  resolve_upgrade_keys(k, 14);
  ASSERT_EQ(k.upgrade_items.size(), 14u);
  EXPECT_EQ(k.upgrade_items[13], demo::field_path_by_name(*ser, "m_PlayerDataGlobal.m_vecUpgrades.13"));
  // Needed besides the comparison above, which would also hold if both sides were empty.
  EXPECT_TRUE(k.upgrade_items[13]);
}

TEST(TickHandler, WorldBoxTakesItsBoundsAndNoNonFiniteValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    TimelineVec3 p;
    bool inside;
  };
  // The bounds themselves are inside: 275 in x, -30 to 85 in y, and 305 in z. A point almost at
  // the origin is refused, (0.1, 0.1, 0.1) but not (0.2, 0.1, 0.1). The NaN cases matter because
  // comparisons with NaN are false, so a test written as "reject when greater" would let it
  // through.
  const Case cases[] = {
      {{3, 4, 5}, true},           {{275, -30, 305}, true},   {{-275, 85, -305}, true},
      {{275.1f, 0, 0}, false},     {{0, -30.1f, 5}, false},   {{0, 85.1f, 5}, false},
      {{0, 5, -305.1f}, false},    {{0.1f, 0.1f, 0.1f}, false}, {{0.2f, 0.1f, 0.1f}, true},
      {{nan, 4, 5}, false},        {{3, nan, 5}, false},      {{3, 4, nan}, false},
      {{inf, 4, 5}, false},        {{3, -inf, 5}, false},     {{3, 4, inf}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(in_world_box(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

// Cell and offset fields of a position given in metres on the replay's axes.
Fields placed(float p0, float p1, float p2) {
  constexpr std::string_view kCell = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
  // Undoes the parser's conversion: game x comes from the replay's z, y from x and z from y, each
  // divided by 0.0254. kAt's (3, 4, 5) is about (196.85, 118.11, 157.48) inches. The round trip
  // goes through float division, so results are best compared with a tolerance.
  const float game[3] = {p2 / 0.0254f, p0 / 0.0254f, p1 / 0.0254f};
  const char* axes[3] = {"X", "Y", "Z"};
  Fields out = {{"CBodyComponent", b(true)}};
  for (int k = 0; k < 3; ++k) {
    out.emplace_back(std::string(kCell) + "m_cell" + axes[k], u(32));
    out.emplace_back(std::string(kCell) + "m_vec" + axes[k], f(game[k]));
  }
  return out;
}
// Puts a positioned entity of any declared class into the world. The position fields come first
// and the test's own follow, so a case can add further fields of the body component, such as the
// flag for being outside the world.
Row thing(const char* cls, uint32_t index, Fields fields, TimelineVec3 at) {
  Fields all = placed(at.x, at.y, at.z);
  for (auto& e : fields) all.push_back(std::move(e));
  return Row{cls, index, kSerial, std::move(all)};
}
const std::vector<Row> kHero = {controller(1, kSteamBase + 1), pawn(11)};
// Adds the one standard hero, controller 1 with pawn 11, who gets slot 0 on team 2. Other rows
// must avoid those two indices.
std::vector<Row> with_hero(std::vector<Row> rows) {
  rows.insert(rows.end(), kHero.begin(), kHero.end());
  return rows;
}

constexpr TimelineVec3 kAt{3, 4, 5};

TEST(EntityFrames, OrbsAndPickups) {
  struct Case {
    const char* what;
    Row row;
    std::vector<RecentPoint> claims;
    std::optional<TimelineOrb> orb;  // none: not listed
  };
  // The launch number of 3 is what later appears as the orb's value. Launch and end times are game
  // time in seconds, to be read against the 5 s at which the cases run.
  auto soul = [&](float launch, float end, TimelineVec3 at = kAt) {
    return thing("CItemXP", 60, {{"m_timeLaunch", f(launch)}, {"m_flEndAttackableTime", f(end)}, {"m_nLaunchNum", i(3)}},
                 at);
  };
  auto orb = [&](float size, float phase, uint16_t value, uint8_t kind, TimelineVec3 at = kAt) {
    TimelineOrb o;
    o.entity_index = 60;
    o.size = size;
    o.phase = phase;
    o.orb_value = value;
    o.orb_kind = kind;
    o.position = at;
    return o;
  };
  // Value and model scale vary separately, because both can affect the size an orb is drawn with.
  auto gold = [&](int64_t value, float scale) {
    return thing("CCitadelItemPunchableNeutralGold", 60, {{"m_nCurrencyValue", i(value)}, {"m_flModelScale", f(scale)}},
                 kAt);
  };
  auto crate = [&](bool active) {
    return thing("CCitadel_BreakablePropGoldPickup", 60, {{"m_bActive", b(active)}, {"m_iGoldReward", i(75)}}, kAt);
  };
  const float t = 5.0f;  // tick 320
  // A soul shows from slightly before its launch: 0.03 s ahead is listed, 0.05 s is not. In the
  // 0.1 s window, phase 0.2 is the elapsed 0.05 s divided by 0.25 s, so very short windows do not
  // rush through the phase. A claim point hides an orb 2.1 m away but not one 2.3 m away. A
  // crate's reward of 75 is not passed on as a value. The axis cases go by x and z alone, since y
  // is 5 m.
  const Case cases[] = {
      {"0.03 s before launch", soul(t + 0.03f, t + 2), {}, orb(1, 0, 3, 0)},
      {"outside the world (the flag the game sends with the origin)",
       thing("CItemXP", 60,
             {{"m_timeLaunch", f(t)}, {"m_flEndAttackableTime", f(t + 2)},
              {"CBodyComponent.m_skeletonInstance.m_vecOrigin.m_nOutsideWorld", u(1)}},
             kAt),
       {}, std::nullopt},
      {"0.05 s before launch", soul(t + 0.05f, t + 2), {}, std::nullopt},
      {"short window", soul(t - 0.05f, t + 0.05f), {}, orb(1, 0.2f, 3, 0)},
      {"after its window", soul(t - 2, t - 0.05f), {}, std::nullopt},
      {"claimed 2.1 m away", soul(t + 0.02f, t + 2), {{t, 3 + 2.1f, 4, 5}}, std::nullopt},
      {"claim 2.3 m away", soul(t + 0.02f, t + 2), {{t, 3 + 2.3f, 4, 5}}, orb(1, 0, 3, 0)},
      {"neutral gold 420", gold(420, 1), {}, orb(2, 0.5f, 420, 1)},
      {"neutral gold 10", gold(10, 1), {}, orb(1.18f, 0.5f, 10, 1)},
      {"neutral gold 50000 at scale 3", gold(50000, 3), {}, orb(3, 0.5f, 50000, 1)},
      {"crate gold to pick up", crate(true), {}, orb(1, 0.5f, 0, 2)},
      {"crate gold not yet out", crate(false), {}, std::nullopt},
      {"near the axis", thing("CCitadelItemPickupIdol", 60, {}, {0.1f, 5, 0.2f}), {}, std::nullopt},
      {"off the axis", thing("CCitadelItemPickupIdol", 60, {}, {0.1f, 5, 0.3f}), {}, orb(1, 0.5f, 0, 3, {0.1f, 5, 0.3f})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayParseState s;
    // The claims have to be in place before the run, because the orbs are filtered as they are
    // sampled.
    s.orb_claim_points.assign(c.claims.begin(), c.claims.end());
    run(s, world(with_hero({c.row}), 320));
    ASSERT_EQ(s.current_orbs.size(), c.orb ? 1u : 0u);
    // Orb and deployable frames share one schedule. An empty result still adds its frame, so the
    // two lists keep the same length.
    ASSERT_EQ(s.timeline.orb_frames.size(), s.timeline.deployable_frames.size());
    if (!c.orb) continue;
    const TimelineOrb& got = s.current_orbs[0];
    EXPECT_NEAR(got.size, c.orb->size, 0.005f);
    EXPECT_NEAR(got.phase, c.orb->phase, 1e-5f);
    EXPECT_EQ(got.orb_value, c.orb->orb_value);
    EXPECT_EQ(got.orb_kind, c.orb->orb_kind);
    EXPECT_NEAR(got.position.x, c.orb->position.x, 1e-4f);
    EXPECT_NEAR(got.position.z, c.orb->position.z, 1e-4f);
  }
}

// A new class table may give a class id to another class: the keys cached by class id are
// resolved again from the new table's classes.
TEST(EntityFrames, KeyCachesFollowTheClassTable) {
  ReplayParseState s;
  run(s, world(with_hero({thing("CItemXP", 60, {{"m_timeLaunch", f(5)}, {"m_flEndAttackableTime", f(7)}}, kAt)}), 320));
  ASSERT_EQ(s.current_orbs.size(), 1u);
  EXPECT_EQ(s.current_orbs[0].orb_kind, 0);
  const Row gold = thing("CCitadelItemPunchableNeutralGold", 61,
                         {{"m_nCurrencyValue", i(420)}, {"m_flModelScale", f(1)}}, kAt);
  // In this table the id that meant CItemXP now means the gold class. Keys still cached from the
  // first run would be the soul's, and the entity would be read as kind 0 or without its value of
  // 420.
  run(s, world(with_hero({gold}), 640, {"CItemXP", "CCitadelItemPunchableNeutralGold"}));
  ASSERT_EQ(s.current_orbs.size(), 1u);
  EXPECT_EQ(s.current_orbs[0].orb_kind, 1);
  EXPECT_EQ(s.current_orbs[0].orb_value, 420);
  EXPECT_NEAR(s.current_orbs[0].size, 2.0f, 0.005f);
}

TEST(UnitPass, UnitsObjectivesFramesAndPropBreaks) {
  // The same class, team and health with a different phase, so phase alone decides between the two
  // expectations: phase 1 gives kind 16 at full scale, phase 2 the class's ordinary kind at scale
  // 0.8.
  auto boss = [&](int64_t phase) {
    return thing("CNPC_Boss_Tier3", 70,
                 {{"m_iTeamNum", i(3)}, {"m_ePhase", i(phase)}, {"m_iHealth", i(9000)}, {"m_iMaxHealth", i(9000)}}, kAt);
  };
  {
    ReplayParseState s;
    run(s, world(with_hero({boss(1)}), 64));
    ASSERT_EQ(s.current_units.size(), 1u);
    EXPECT_EQ(s.current_units[0].unit_kind, 16);
    EXPECT_EQ(s.current_units[0].scale, 1.0f);
    ReplayParseState later;
    run(later, world(with_hero({boss(2)}), 64));
    ASSERT_EQ(later.current_units.size(), 1u);
    EXPECT_EQ(later.current_units[0].unit_kind, classify_npc_class("CNPC_Boss_Tier3", 3, 0).unit_kind);
    EXPECT_EQ(later.current_units[0].scale, 0.8f);
  }
  {
    // A base's buildings: the two shrines beside the Patron (3,000 hp) are objectives; the one the
    // game marks final (9,750 hp, not yet attackable) is neither objective nor unit. A building
    // whose m_bFinal never came is a shrine.
    struct BuildingCase {
      const char* what;
      std::optional<bool> final_building;
      bool shrine;
    };
    const BuildingCase buildings[] = {
        {"generator", false, true}, {"final", true, false}, {"m_bFinal not sent", std::nullopt, true}};
    for (const BuildingCase& c : buildings) {
      SCOPED_TRACE(c.what);
      Fields fields = {{"m_iTeamNum", i(3)}, {"m_iHealth", i(3000)}, {"m_iMaxHealth", i(3000)}};
      if (c.final_building) fields.push_back({"m_bFinal", b(*c.final_building)});
      ReplayParseState s;
      run(s, world(with_hero({thing("CCitadel_Destroyable_Building", 80, fields, kAt)}), 64));
      // A shrine has to show up in both lists and the final building in neither; being in just one
      // would leave a health bar without a unit, or the reverse.
      ASSERT_EQ(s.timeline.objectives.size(), c.shrine ? 1u : 0u);
      ASSERT_EQ(s.current_units.size(), c.shrine ? 1u : 0u);
      if (!c.shrine) continue;
      EXPECT_EQ(s.timeline.objectives[0].objective_tier, 3);
      EXPECT_EQ(s.timeline.objectives[0].max_hp, 3000);
      EXPECT_EQ(s.current_units[0].unit_kind, 9);
    }
  }
  {
    // NPCs of classes the lists do not name (two sentries, as the real replay's serializers name
    // them) stand as units of no kind of their own, each named by its class in the order the
    // classes first stood; an ability object the unit pass reads (a nurse leech) is none, and
    // neither is one of a new class once the names are full.
    const Fields sentry = {{"m_iTeamNum", u(3)}, {"m_iHealth", i(400)}, {"m_iMaxHealth", i(500)}};
    const std::vector<Row> rows = with_hero({thing("CNPC_MortarSentry", 90, sentry, kAt),
                                             thing("CNPC_BaseDefenseSentry", 91, sentry, {4, 4, 5}),
                                             thing("CNPC_BaseDefenseSentry", 92, sentry, {5, 4, 5}),
                                             thing("CNPC_NurseLeech", 93, sentry, kAt)});
    ReplayParseState s;
    run(s, world(rows, 64));
    EXPECT_EQ(s.timeline.unit_class_names, (std::vector<std::string>{"CNPC_MortarSentry", "CNPC_BaseDefenseSentry"}));
    ASSERT_EQ(s.current_units.size(), 3u);
    const uint8_t names[] = {0, 1, 1};
    for (size_t k = 0; k < 3; ++k) {
      const TimelineUnit& unit = s.current_units[k];
      EXPECT_EQ(unit.entity_index, 90 + k);
      EXPECT_EQ(unit.unit_kind, kUnitKindUnlisted);
      // For a unit of an unlisted class this field holds an index into unit_class_names. The two
      // sentries of one class share index 1, so a name is stored once however many units use it.
      EXPECT_EQ(unit.neutral_model, names[k]);
      EXPECT_EQ(unit.objective_tier, kNoObjectiveTier);
      EXPECT_EQ(unit.team, 3);
      EXPECT_EQ(unit.hp, 400);
      EXPECT_EQ(unit.max_hp, 500);
      EXPECT_EQ(unlisted_unit_class(s.timeline, unit), s.timeline.unit_class_names[names[k]]);
    }
    EXPECT_TRUE(s.timeline.objectives.empty());
    ReplayParseState full;
    // Fills the name table up to its limit beforehand, so the sentries' classes find no free place
    // and their units are left out, not given a wrong name.
    for (size_t k = 0; k < kMaxUnitClassNames; ++k) full.timeline.unit_class_names.push_back("CNPC_" + std::to_string(k));
    run(full, world(rows, 64));
    EXPECT_TRUE(full.current_units.empty());
    EXPECT_EQ(full.timeline.unit_class_names.size(), kMaxUnitClassNames);
  }
  {
    // A build of 2024 sends its base guardians as the lane guardian's class: their subclass
    // (npc_barrack_boss) makes them base guardians, objectives of their base, and of the damage
    // party of bosses; a lane guardian's (npc_boss_tier1) keeps its kind.
    const auto guardian = [](uint32_t index, uint64_t team, const char* subclass, TimelineVec3 at) {
      return thing("CNPC_TrooperBoss", index,
                   {{"m_iTeamNum", u(team)}, {"m_iHealth", i(3575)}, {"m_iMaxHealth", i(3575)},
                    {"m_nSubclassID", u(string_token_hash(subclass))}},
                   at);
    };
    ReplayParseState s;
    run(s, world(with_hero({guardian(60, 2, "npc_boss_tier1", kAt), guardian(61, 2, "npc_barrack_boss", {4, 4, 5}),
                            guardian(62, 3, "npc_barrack_boss", {5, 4, 5})}),
                 64));
    ASSERT_EQ(s.current_units.size(), 3u);
    ASSERT_EQ(s.timeline.objectives.size(), 3u);
    // The subclass changes both values: a lane guardian is kind 4 of tier 0, while a base guardian
    // is tier 1 with a kind that depends on its team, 12 for team 2 and 13 for team 3.
    const uint8_t kinds[] = {4, 12, 13}, tiers[] = {0, 1, 1};
    for (size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(s.current_units[k].unit_kind, kinds[k]);
      EXPECT_EQ(s.current_units[k].objective_tier, tiers[k]);
      EXPECT_EQ(s.timeline.objectives[k].objective_tier, tiers[k]);
      EXPECT_EQ(s.npc_parties.get(60 + k)->kind, 3);
    }
  }
  {
    ReplayParseState s;
    // The trooper sends no maximum health, so its current 500 serves as the maximum too.
    run(s, world(with_hero({thing("CNPC_Trooper", 50, {{"m_iTeamNum", u(2)}, {"m_iHealth", i(500)}}, kAt)}), 64));
    ASSERT_EQ(s.current_units.size(), 1u);
    EXPECT_EQ(s.current_units[0].max_hp, 500);
    EXPECT_EQ(s.current_units[0].hp, 500);
  }
  {
    // 1,025 guardians: registration stops at the cache's 1,024.
    std::vector<Row> rows = kHero;
    // One more than the cache can hold. The list of objectives and the list of current samples
    // must stop together, since a sample without its objective would refer to nothing.
    for (uint32_t k = 0; k < 1025; ++k)
      rows.push_back(thing("CNPC_TrooperBoss", 100 + k, {{"m_iTeamNum", u(3)}, {"m_iHealth", i(10)}},
                           {3.0f + 0.01f * float(k % 100), 4, 5}));
    ReplayParseState s;
    run(s, world(rows, 64));
    EXPECT_EQ(s.timeline.objectives.size(), 1024u);
    EXPECT_EQ(s.current_objective_samples.size(), 1024u);
  }
  {
    // A guardian that falls, then vanishes; a 1 s gap between passes adds five frames of each.
    const Row alive = thing("CNPC_TrooperBoss", 51, {{"m_iTeamNum", u(3)}, {"m_iHealth", i(3000)}, {"m_iMaxHealth", i(3000)}}, kAt);
    // The fallen guardian sends no maximum health. The sample must still report 3000, so the
    // maximum seen while it stood is remembered.
    const Row fallen = thing("CNPC_TrooperBoss", 51, {{"m_iTeamNum", u(3)}, {"m_iHealth", i(0)}, {"m_lifeState", u(1)}}, kAt);
    ReplayParseState s;
    run(s, world(with_hero({alive}), 64));
    const size_t units = s.timeline.unit_frames.size(), objectives = s.timeline.objective_frames.size();
    EXPECT_EQ(units, 6u);  // 0.0 .. 1.0
    // Unit and objective frames are 0.2 s apart, so the first second gives 0.0 to 1.0, six frames,
    // and each further second adds five.
    run(s, world(with_hero({fallen}), 128));
    EXPECT_EQ(s.timeline.unit_frames.size(), units + 5);
    EXPECT_EQ(s.timeline.objective_frames.size(), objectives + 5);
    ASSERT_EQ(s.timeline.objectives.size(), 1u);
    EXPECT_EQ(s.timeline.objectives[0].destroyed_time_s, std::optional<float>(2.0f));
    const ObjectiveSample last = s.timeline.objective_frames.back().samples.at(0);
    EXPECT_FALSE(last.alive());
    EXPECT_EQ(last.max_hp(), 3000);
    run(s, world(with_hero({alive}), 192));  // a fallen guardian never stands again
    EXPECT_FALSE(s.current_objective_samples.at(0).alive());
    EXPECT_EQ(s.timeline.objectives[0].destroyed_time_s, std::optional<float>(2.0f));
  }

  // Props: alive on one pass, broken on the next; match clock = replay time - 1.
  struct PropCase {
    const char* what;
    float break_time_s;
    float second_offset_m;
    float second_delay_s;
    size_t breaks;
  };
  // The match clock is 1 s behind, so the first break happens at 170 s, before props count, and
  // the second at 200 s. Two breaks 2 s apart are taken as one when the props stand 1 m apart and
  // as two at 2 m. A negative offset means the case has a single prop.
  const PropCase props[] = {
      {"before 180 s", 171.0f, -1, 0, 0},
      {"after 180 s", 201.0f, -1, 0, 1},
      {"two 1 m apart, 2 s apart", 201.0f, 1.0f, 2.0f, 1},
      {"two 2 m apart, 2 s apart", 201.0f, 2.0f, 2.0f, 2},
  };
  auto prop = [&](uint32_t index, float x, bool alive) {
    return thing("CCitadel_BreakableProp", index, {{"m_iHealth", i(alive ? 50 : 0)}, {"m_iMaxHealth", i(50)}}, {x, 4, 5});
  };
  const Row start = rules({{"m_pGameRules.m_flGameStartTime", f(1.0f)}});
  for (const PropCase& c : props) {
    SCOPED_TRACE(c.what);
    ReplayParseState s;
    const bool two = c.second_offset_m > 0;
    const int32_t tick = int32_t(c.break_time_s * 64);
    auto rows = [&](bool first_alive, bool second_alive) {
      std::vector<Row> r = with_hero({start, prop(80, 3, first_alive)});
      if (two) r.push_back(prop(81, 3 + c.second_offset_m, second_alive));
      return r;
    };
    // A break is a change from alive to broken, so the prop has to be seen whole one second
    // earlier. In the cases with two props the second one stays whole through the next run and
    // breaks in the third.
    run(s, world(rows(true, true), tick - 64));
    run(s, world(rows(false, true), tick));
    if (two) run(s, world(rows(false, false), tick + int32_t(c.second_delay_s * 64)));
    EXPECT_EQ(s.timeline.world_prop_breaks.size(), c.breaks);
  }
}

TEST(EntityFrames, ProjectilesAndAbilityObjects) {
  auto hero = [](int64_t hero_id) {
    return std::vector<Row>{controller(1, kSteamBase + 1, {{"m_PlayerDataGlobal.m_nHeroID", i(hero_id)}}), pawn(11)};
  };
  // The projectile is on team 3 although its thrower is on team 2, so the team in the result tells
  // whether the owner was found.
  auto thrown = [&](const char* cls, float x, int64_t ability, bool owned) {
    Fields f = {{"m_iTeamNum", u(3)}, {"m_abilityID", i(ability)}};
    if (owned) f.emplace_back("m_hThrower", u(handle(11)));
    return thing(cls, 90, f, {x, 4, 5});
  };
  struct Step {
    float x;
    int32_t tick;
    bool listed;
  };
  {
    // Hero 87's grenade with its third signature ability is kind 4; standing still, it drops out.
    ReplayParseState s;
    s.projectile_classes = {"CGrenadeProjectile"};
    // Ability 5555 is at index 2, the third signature ability. That position, the hero id 87 and
    // the projectile's ability id have to come together for the special kind.
    s.signatures[0].ids = {0, 4444, 5555, 0};
    // Between ticks 64 and 80 it moves 0.1 m and stays listed. At tick 88 it has not moved for 8
    // ticks, 0.125 s, and counts as at rest.
    const Step steps[] = {{3.0f, 64, true}, {3.1f, 80, true}, {3.1f, 88, false}};
    for (const Step& st : steps) {
      std::vector<Row> rows = hero(87);
      rows.push_back(thrown("CGrenadeProjectile", st.x, 5555, true));
      run(s, world(rows, st.tick));
      ASSERT_EQ(s.current_deployables.size(), st.listed ? 1u : 0u) << st.tick;
      if (!st.listed) continue;
      EXPECT_EQ(s.current_deployables[0].deployable_kind, 4);
      EXPECT_EQ(s.current_deployables[0].team, 2);  // the owner's team
    }
  }
  {
    // Without an owner: its own team, no hero, the plain projectile kind.
    ReplayParseState s;
    s.projectile_classes = {"CGrenadeProjectile"};
    std::vector<Row> rows = hero(87);
    rows.push_back(thrown("CGrenadeProjectile", 3, 0, false));
    run(s, world(rows, 64));
    ASSERT_EQ(s.current_deployables.size(), 1u);
    EXPECT_EQ(s.current_deployables[0].team, 3);
    EXPECT_EQ(s.current_deployables[0].deployable_kind, 23);
  }
  struct DomeCase {
    Fields fields;
    TimelineVec3 at;
    std::optional<float> scale;
  };
  // A model scale of 2 is used as sent, but 6 is out of range and falls back to 1 instead of being
  // cut to a limit. A dome that is dead, has no health or stands almost on the vertical axis is
  // not listed.
  const DomeCase domes[] = {
      {{{"m_iHealth", i(100)}, {"m_flModelScale", f(6.0f)}}, {3, 4, 5}, 1.0f},
      {{{"m_iHealth", i(100)}, {"m_flModelScale", f(2.0f)}}, {3, 4, 5}, 2.0f},
      {{{"m_iHealth", i(100)}, {"m_lifeState", u(2)}}, {3, 4, 5}, std::nullopt},
      {{{"m_iHealth", i(0)}}, {3, 4, 5}, std::nullopt},
      {{{"m_iHealth", i(100)}}, {0.2f, 2, 0.1f}, std::nullopt},
  };
  for (const DomeCase& c : domes) {
    ReplayParseState s;
    std::vector<Row> rows = hero(1);
    rows.push_back(thing("CCitadel_Ice_Dome_Blocker", 90, c.fields, c.at));
    run(s, world(rows, 64));
    ASSERT_EQ(s.current_deployables.size(), c.scale ? 1u : 0u);
    if (!c.scale) continue;
    EXPECT_EQ(s.current_deployables[0].deployable_kind, 7);
    EXPECT_EQ(s.current_deployables[0].scale, *c.scale);
  }
}

TEST(UnitPass, ProjectileFlightsBecomeCasts) {
  const Row playing = rules({{"m_pGameRules.m_eGameState", u(2)}});
  // Flies one projectile, entity 90 thrown by the hero, through (tick, x) points with one run for
  // each point. Calling it again on the same parse state continues the same flight.
  auto flight = [&](ReplayParseState& s, const char* cls, std::vector<std::pair<int32_t, float>> path, const Row& game) {
    for (const auto& [tick, x] : path) {
      std::vector<Row> rows = with_hero({game});
      rows.push_back(thing(cls, 90, {{"m_hThrower", u(handle(11))}, {"m_iTeamNum", u(3)}}, {x, 4, 5}));
      run(s, world(rows, tick));
    }
  };
  // Plants a cast by slot 0 at a given time, as if an earlier message had reported it, so a test
  // can see whether a later flight is credited to it.
  auto earlier_cast = [](ReplayParseState& s, float time_s) {
    AbilityCast c;
    c.time_s = time_s;
    c.caster_slot = 0;
    c.shape = 3;
    c.name = "Earlier";
    s.timeline.ability_casts.push_back(c);
  };
  {
    // A cast 0.4 s before the first sight takes the flight (and, being a beam, is not extended).
    ReplayParseState s;
    s.projectile_classes = {"CGrenadeProjectile"};
    s.next_unit_frame_time = 0.0f;
    earlier_cast(s, 0.6f);
    // The flight covers 5 m, far more than the distance that makes a cast of its own, so the count
    // staying at one shows that the earlier cast took it.
    flight(s, "CGrenadeProjectile", {{64, 3}, {128, 8}}, playing);
    ASSERT_EQ(s.timeline.ability_casts.size(), 1u);
    EXPECT_FALSE(s.timeline.ability_casts[0].target);
  }
  {
    // 0.5 s before: the flight makes its own cast once 1.5 m from where it was first seen.
    ReplayParseState s;
    s.projectile_classes = {"CGrenadeProjectile"};
    earlier_cast(s, 0.5f);
    // From 3 to 4.4 is 1.4 m, not yet enough for a cast; the next point, 4.6, is 1.6 m away and
    // is.
    flight(s, "CGrenadeProjectile", {{64, 3}, {128, 4.4f}}, playing);
    EXPECT_EQ(s.timeline.ability_casts.size(), 1u);
    flight(s, "CGrenadeProjectile", {{192, 4.6f}}, playing);
    ASSERT_EQ(s.timeline.ability_casts.size(), 2u);
    const AbilityCast& c = s.timeline.ability_casts[1];
    // The cast is dated to the first sight at tick 64 and not to the tick that made it, so its
    // duration runs from 1 s to 3 s. Shape 2 marks it as a projectile's, and the team is the
    // thrower's, not the projectile's own 3.
    EXPECT_EQ(c.time_s, 1.0f);
    EXPECT_EQ(c.caster_slot, std::optional<uint8_t>(0));
    EXPECT_EQ(c.shape, 2);
    EXPECT_EQ(c.team, 2);
    EXPECT_FLOAT_EQ(c.duration_s, 2.0f);
    EXPECT_EQ(c.name, "CGrenadeProjectile");
    EXPECT_EQ(s.projectile_owners.get(90), std::optional<uint8_t>(0));
  }
  {
    // A long flight: 6 s when the cast is made, extensions up to 8 s; the name is capped.
    ReplayParseState s;
    // The class prefix comes off first and the limit applies to what remains, so 8 bytes leave
    // "Abcdefgh" and not the start of the prefix.
    s.limits.max_decoded_field_bytes = 8;
    s.projectile_classes = {"CCitadel_Ability_Abcdefghij"};
    // Seen at 1 s, 11 s and 20 s. The cast is made at 11 s, when 10 s have passed but 6 is the
    // most a new cast gets; the point at 20 s then extends it to its ceiling of 8. The run below
    // stops at 11 s to show the first limit alone.
    flight(s, "CCitadel_Ability_Abcdefghij", {{64, 3}, {64 * 11, 5}, {64 * 20, 7}}, playing);
    ASSERT_EQ(s.timeline.ability_casts.size(), 1u);
    EXPECT_EQ(s.timeline.ability_casts[0].name, "Abcdefgh");
    EXPECT_FLOAT_EQ(s.timeline.ability_casts[0].duration_s, 8.0f);
    ReplayParseState once;
    once.projectile_classes = {"CCitadel_Ability_Abcdefghij"};
    flight(once, "CCitadel_Ability_Abcdefghij", {{64, 3}, {64 * 11, 5}}, playing);
    EXPECT_FLOAT_EQ(once.timeline.ability_casts.at(0).duration_s, 6.0f);
  }
  {
    // Outside the game states 1-7 only the maps follow the projectile.
    ReplayParseState s;
    s.projectile_classes = {"CGrenadeProjectile"};
    flight(s, "CGrenadeProjectile", {{64, 3}, {128, 8}}, rules({{"m_pGameRules.m_eGameState", u(8)}}));
    EXPECT_TRUE(s.timeline.ability_casts.empty());
    EXPECT_TRUE(s.entity_positions.get(90));
    EXPECT_FALSE(s.projectile_owners.get(90));
  }
}

TEST(TickHandler, CampsWithoutSpawnTimesWakeByKind) {
  // All three lists have length 2, but no spawn time is sent for either entry. Camp 1 is marked as
  // the mid boss, so the two camps differ in kind alone.
  const Fields camps = {{"m_pGameRules.m_flGameStartTime", f(2.0f)},
                        {"m_pGameRules.m_eGameState", u(2)},
                        {"m_pGameRules.m_vecNeutralCampTimerOrigins", u(2)},
                        {"m_pGameRules.m_vecNeutralCampNextSpawnTimes", u(2)},
                        {"m_pGameRules.m_vecNeutralCampTimerIsMidBoss", u(2)},
                        {"m_pGameRules.m_vecNeutralCampTimerIsMidBoss.1", b(true)}};
  ReplayParseState s;
  run(s, world({rules(camps)}, 128));  // match clock 0
  run(s, world({rules(camps)}, 224));  // 1.5 s
  // Camp frames come every 0.5 s. The run at 2 s fills 0.0 to 2.0 and the run at 3.5 s adds 2.5,
  // 3.0 and 3.5, which makes eight.
  ASSERT_EQ(s.timeline.camp_frames.size(), 8u);
  const auto& at0 = s.timeline.camp_frames[0].samples;
  ASSERT_EQ(at0.size(), 2u);
  EXPECT_EQ(at0[0], (CampStateSample{false, -1.0f}));
  EXPECT_EQ(at0[1], (CampStateSample{true, -1.0f}));  // the mid boss
  // At 1.5 s on the match clock the ordinary camp is awake too, while at 0 just the mid boss was.
  // The -1 in each sample stays because no spawn time is known.
  EXPECT_EQ(s.timeline.camp_frames[7].samples[0], (CampStateSample{true, -1.0f}));
}

TEST(TickHandler, MicroMatchParsedWhole) {
  testkit::TempDir dir;
  auto scenario = synth::build_scenario("micro_match");
  ASSERT_TRUE(scenario) << scenario.error();
  const auto dem = dir.path() / "4242_7.dem";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before parse_replay opens it. Binary mode keeps the bytes from being changed on platforms that
  // translate line ends.
  std::ofstream(dem, std::ios::binary)
      .write(reinterpret_cast<const char*>(scenario->bytes.data()), std::streamsize(scenario->bytes.size()));
  auto t = parse_replay(dem, dir.path(), std::nullopt, nullptr);
  ASSERT_TRUE(t) << t.error();
  // The frame counts all fit a recording that ends just short of 12 s: 120 frames 0.1 s apart
  // reach 11.9, 60 unit frames at 0.2 s reach 11.8, 150 orb frames at 0.08 s reach 11.92, and 24
  // ability and camp frames at 0.5 s reach 11.5.
  EXPECT_EQ(t->frames.size(), 120u);
  EXPECT_EQ(t->camps.size(), 2u);
  EXPECT_EQ(t->map_name, "dl_midtown");
  const float span = synth::kMicroMatchMinimapInches * 0.0254f;
  EXPECT_EQ(t->minimap_box, (TimelineBox{{-span, 0, -span}, {span, 0, span}}));
  EXPECT_EQ(t->match_duration_s, 11.09375f);
  EXPECT_EQ(t->game_start_time_s, 2.0f);
  ASSERT_EQ(t->ability_rank_events.size(), 2u);
  // The rank held when the recording begins is reported as an event at its first tick, with the
  // match time of that tick, so a later reader need not know of any earlier state.
  EXPECT_EQ(t->ability_rank_events[0], (AbilityRankEvent{0.0f, synth::kMicroMatchFirstMatchTime, 0, 0, 1, 1000}));
  EXPECT_EQ(t->ability_rank_events[1].time_s, 6.0f);
  EXPECT_EQ(t->ability_rank_events[1].rank, 2);
  EXPECT_EQ(t->ability_rank_events[1].slot, 0);
  EXPECT_EQ(t->ability_rank_events[1].ability_id, 1000u);
  // World entities: frames every 0.2 s and 0.08 s, the guardian's fall, the orb's window.
  EXPECT_EQ(t->unit_frames.size(), 60u);
  // The trooper faces the game's yaw 30 as every hero's view does: the replay's yaw 180 - 30.
  ASSERT_FALSE(t->unit_frames.empty());
  // Unit frame 5 is the one at 1.0 s, before either guardian has fallen.
  const auto trooper = std::find_if(t->unit_frames[5].units.begin(), t->unit_frames[5].units.end(),
                                    [](const TimelineUnit& u) { return u.entity_index == 50; });
  ASSERT_NE(trooper, t->unit_frames[5].units.end());
  EXPECT_NEAR(trooper->yaw_deg, 180.0f - synth::kMicroMatchTrooperYaw, 0.001f);
  // One more than the 60 on the regular 0.2 s grid: the match end at 11.09375 s is off that grid
  // and gets a frame to itself.
  ASSERT_EQ(t->objective_frames.size(), 61u);
  EXPECT_EQ(std::count_if(t->objective_frames.begin(), t->objective_frames.end(),
                          [](const ObjectiveFrame& f) { return f.time_s == 11.09375f; }),
            1);  // the match end's own frame
  // The lane guardian, and the base guardian sent as CNPC_TrooperBarrackBoss: an objective of its
  // team, among the units until it falls.
  ASSERT_EQ(t->objectives.size(), 2u);
  EXPECT_EQ(t->objectives[0].destroyed_time_s, std::optional<float>(7.0f));
  const TimelineObjective& base = t->objectives[1];
  EXPECT_EQ(base.entity_index, 52u);
  EXPECT_EQ(base.objective_tier, 1);
  EXPECT_EQ(base.team, 2);
  EXPECT_EQ(base.lane, 1);
  EXPECT_EQ(base.max_hp, 3225);
  EXPECT_EQ(base.destroyed_time_s, std::optional<float>(float(synth::kMicroMatchBaseGuardianFalls) / 64.0f));
  // The base's sentry, of a class no unit kind names: a unit of its own class, through the whole
  // parse (its fields asked for, its class named), and no objective.
  EXPECT_EQ(t->unit_class_names, std::vector<std::string>{"CNPC_BaseDefenseSentry"});
  const auto sentry = std::find_if(t->unit_frames[5].units.begin(), t->unit_frames[5].units.end(),
                                   [](const TimelineUnit& u) { return u.entity_index == 53; });
  ASSERT_NE(sentry, t->unit_frames[5].units.end());
  EXPECT_EQ(sentry->unit_kind, kUnitKindUnlisted);
  EXPECT_EQ(unlisted_unit_class(*t, *sentry), "CNPC_BaseDefenseSentry");
  EXPECT_EQ(sentry->team, 2);
  EXPECT_EQ(sentry->hp, 1500);
  const auto is_base = [](const TimelineUnit& u) { return u.entity_index == 52; };
  EXPECT_TRUE(std::any_of(t->unit_frames[5].units.begin(), t->unit_frames[5].units.end(), is_base));
  // Kind 12 is also what a team 2 base guardian gets when it is recognised by its subclass, so
  // both ways of sending one lead to the same unit.
  EXPECT_EQ(std::find_if(t->unit_frames[5].units.begin(), t->unit_frames[5].units.end(), is_base)->unit_kind, 12);
  EXPECT_FALSE(std::any_of(t->unit_frames.back().units.begin(), t->unit_frames.back().units.end(), is_base));
  EXPECT_EQ(t->frames.back().players[3].objective_damage, uint32_t(synth::kMicroMatchBaseGuardianHit));
  // Every hero's maximum health is its controller's, Ash's the pawn's until its controller sends one.
  const char* names[] = {"Ash", "Birch", "Cedar", "Dune"};
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(names[k]);
    // Players are found by name because the finishing pass reorders the slots; the slot stored in
    // the player then indexes the frames.
    const auto p = std::find_if(t->players.begin(), t->players.end(), [&](const ReplayPlayer& r) { return r.name == names[k]; });
    ASSERT_NE(p, t->players.end());
    // Turns a tick into the index of the last frame at or before it: tick 320 is 5 s and gives
    // frame 50.
    const auto at = [&](int32_t tick) { return t->frames[size_t(tick / 64.0f * 10.0f)].players[p->slot]; };
    const int32_t before = synth::kMicroMatchHealthMax[k] > 0 ? synth::kMicroMatchHealthMax[k] : synth::kMicroMatchPawnMaxHealth;
    // Frames are 6.4 ticks apart, so 7 ticks is the smallest whole distance that is certain to
    // land on a frame past the change even after rounding down, and the one before the tick is
    // still from the old value.
    EXPECT_EQ(at(synth::kMicroMatchAshHealthMaxTick - 7).max_hp, before);
    EXPECT_EQ(at(synth::kMicroMatchAshHealthMaxTick + 7).max_hp, k == 0 ? synth::kMicroMatchAshHealthMax : before);
    EXPECT_EQ(at(synth::kMicroMatchAshHealthMaxTick + 7).hp, 600);
  }
  EXPECT_EQ(t->orb_frames.size(), 150u);
  EXPECT_EQ(t->deployable_frames.size(), 150u);
  float first_orb = -1, last_orb = -1;
  for (const OrbFrame& frame : t->orb_frames) {
    if (frame.orbs.empty()) continue;
    if (first_orb < 0) first_orb = frame.time_s;
    last_orb = frame.time_s;
  }
  // The orb may be picked up by a frame from 0.04 s before its launch at 5.5 s to 0.04 s after its
  // end at 7.5 s. Frames are 0.08 s apart, so the first and last ones with an orb must lie within
  // one interval of those two limits.
  EXPECT_GE(first_orb, 5.5f - 0.04f);
  EXPECT_LT(first_orb, 5.5f - 0.04f + 0.08f);
  EXPECT_LE(last_orb, 7.5f + 0.04f);
  EXPECT_GT(last_orb, 7.5f + 0.04f - 0.08f);
  // Game messages.
  ASSERT_EQ(t->kills.size(), 1u);
  EXPECT_EQ(t->kills[0].victim_slot, 3);
  EXPECT_EQ(t->kills[0].killer_slot, std::optional<uint8_t>(0));
  EXPECT_EQ(t->kills[0].assister_slots, (std::vector<uint8_t>{1}));
  EXPECT_EQ(t->players[3].kills, 3);  // Dune, raised by the post-match details
  ASSERT_EQ(t->damage_records.size(), 2u);
  const DamageRecord& on_base = t->damage_records[1];
  EXPECT_EQ(on_base.amount, uint32_t(synth::kMicroMatchBaseGuardianHit));
  EXPECT_EQ(on_base.attacker_kind, kDamageKindHero);
  EXPECT_EQ(on_base.attacker_slot, 3);
  EXPECT_EQ(on_base.victim_kind, 3);  // a boss or building
  const DamageRecord& hit = t->damage_records[0];
  EXPECT_EQ(hit.amount, 70u);
  // Two hits are gathered in one record, and the amount of 70 is their total.
  EXPECT_EQ(hit.hits, 2);
  EXPECT_EQ(hit.damage_type, 1);
  EXPECT_EQ(hit.attacker_kind, kDamageKindHero);
  EXPECT_EQ(hit.attacker_slot, 0);
  EXPECT_EQ(hit.victim_kind, kDamageKindHero);
  EXPECT_EQ(hit.victim_slot, 3);
  ASSERT_EQ(t->tracers.size(), 1u);
  const TracerRecord& shot = t->tracers[0];
  EXPECT_NEAR(shot.start.y, 4.1656f, 1e-5);
  EXPECT_EQ(shot.start.x, 0.0f);
  EXPECT_EQ(shot.start.z, 0.0f);
  EXPECT_NEAR(shot.end.x, 0.0f, 1e-4);
  EXPECT_NEAR(shot.end.y, 4.1656f, 1e-4);
  EXPECT_NEAR(shot.end.z, 44.0f, 1e-4);
  EXPECT_EQ(shot.shooter_slot, std::optional<uint8_t>(0));
  EXPECT_EQ(shot.team, 2);
  EXPECT_TRUE(shot.ability_as_bullet);
  // Cedar's item, held when the recording began, from its first tick; then Birch's purchase.
  ASSERT_EQ(t->item_events.size(), 2u);
  EXPECT_EQ(t->item_events[0], (ItemEvent{0.0f, synth::kMicroMatchFirstMatchTime, 1, false, false, synth::kMicroMatchHeldItem}));
  EXPECT_EQ(t->item_events[1].slot, 0);
  EXPECT_EQ(t->item_events[1].item_id, 7001u);
  EXPECT_TRUE(t->item_events[1].quickbuy);
  EXPECT_FALSE(t->item_events[1].removed);
  ASSERT_EQ(t->ability_casts.size(), 1u);
  const AbilityCast& jar = t->ability_casts[0];
  EXPECT_EQ(jar.name, "Jar Explosion");
  EXPECT_EQ(jar.caster_slot, std::optional<uint8_t>(2));
  EXPECT_EQ(jar.shape, 1);
  EXPECT_NEAR(jar.origin.y, 2.54f, 1e-5);
  EXPECT_EQ(jar.origin.x, 0.0f);
  EXPECT_EQ(jar.origin.z, 0.0f);
  ASSERT_TRUE(jar.target);
  EXPECT_NEAR(jar.target->y, 2.54f, 1e-5);
  EXPECT_NEAR(jar.target->z, 2.54f, 1e-5);
  EXPECT_EQ(jar.duration_s, 5.0f);
  EXPECT_EQ(t->ability_frames.size(), 24u);
  EXPECT_EQ(t->camp_frames.size(), 24u);
  // Frame 50 is at 5.0 s, before the rank change at 6 s and the guardian's fall at 7 s.
  const TimelineFrame& at5 = t->frames[50];
  EXPECT_EQ(at5.amber_souls, 2500u);
  EXPECT_EQ(at5.players[1].origin.z, 5376 * 0.0254f);  // Cedar, slot 1 after the finishing pass
  EXPECT_EQ(at5.players[0].origin.y, 100 * 0.0254f);
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// Game rules that send no camp list, as the game's recordings have them: every neutral creature
// and the Sinner's Sacrifice still stand on the minimap where the recording puts them, with their
// health, and no camp is made up.
TEST(TickHandler, NeutralsStandOnTheMinimapWithoutACampList) {
  testkit::TempDir dir;
  auto scenario = synth::build_scenario("micro_match_neutrals");
  ASSERT_TRUE(scenario) << scenario.error();
  const auto dem = dir.path() / "4242_8.dem";
  std::ofstream(dem, std::ios::binary)
      .write(reinterpret_cast<const char*>(scenario->bytes.data()), std::streamsize(scenario->bytes.size()));
  auto t = parse_replay(dem, dir.path(), std::nullopt, nullptr);
  ASSERT_TRUE(t) << t.error();
  EXPECT_TRUE(t->camps.empty());
  ASSERT_TRUE(t->minimap_box);
  // Takes the generator's position in game inches through the same conversion and projection as
  // the timeline, so the check is that the neutral stands where it was placed and not that the
  // projection has particular numbers.
  const auto uv = [&](const float (&game)[3]) {
    return minimap_uv(*t->minimap_box, replay_world_position({game[0], game[1], game[2]}));
  };
  // Near the beginning, the middle and the end of the recording, so a neutral that appears late or
  // drops out part of the way is caught.
  for (const float at : {0.5f, 6.0f, 11.0f}) {
    SCOPED_TRACE(at);
    const MinimapState m = timeline_state_at(*t, at, *t->minimap_box);
    EXPECT_TRUE(m.camps.empty());
    // Three creatures in the generator's order, followed by the Sinner's Sacrifice; the indices
    // below depend on that order.
    ASSERT_EQ(m.neutrals.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
      const MinimapNeutral& n = m.neutrals[i];
      EXPECT_FALSE(n.sinners_sacrifice);
      EXPECT_EQ(n.hp, synth::kMicroMatchNeutralHealth[i]);
      EXPECT_EQ(n.max_hp, synth::kMicroMatchNeutralHealth[i]);
      EXPECT_NEAR(n.uv.u, uv(synth::kMicroMatchNeutrals[i]).u, 1e-4f);
      EXPECT_NEAR(n.uv.v, uv(synth::kMicroMatchNeutrals[i]).v, 1e-4f);
    }
    const MinimapNeutral& sacrifice = m.neutrals[3];
    EXPECT_TRUE(sacrifice.sinners_sacrifice);
    EXPECT_EQ(sacrifice.hp, 500);
    EXPECT_NEAR(sacrifice.uv.u, uv(synth::kMicroMatchSacrifice).u, 1e-4f);
    EXPECT_NEAR(sacrifice.uv.v, uv(synth::kMicroMatchSacrifice).v, 1e-4f);
  }
}

}  // namespace
}  // namespace vv
