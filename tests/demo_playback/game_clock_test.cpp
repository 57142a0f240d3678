/*
 * Checks how a match time in seconds is worked out from entity state: a tick count less the paused
 * ticks, times the tick interval. Small helpers make rows for controllers, pawns and game rules, a
 * schema and a class list turn the rows into an EntityState, and the time is read through field
 * paths resolved on that state. The tick count is the server's tick when the state has one, else
 * it comes from controllers that have a pawn. An empty result means that no time can be told.
 */
#include "demo/parser/playback/game_clock.h"

#include <gtest/gtest.h>

#include <functional>

#include "demo/parser/playback/prepared_playback.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"

namespace vv::demo {
namespace {

using testkit::EntityStateBuilder;
using Row = EntityStateBuilder::Row;

// The proxy holds the rules as a nested serializer, which lets the dotted path
// m_pGameRules.m_nTotalPausedTicks used in rules() resolve. Passing false leaves the controller
// out, so its three keys can't be found.
testkit::SerializerBuilder citadel_schema(bool with_controller = true) {
  testkit::SerializerBuilder b;
  b.serializer("CCitadelGameRules", {b.field({"int32", "m_nTotalPausedTicks"})});
  b.serializer("CCitadelGameRulesProxy",
               {b.field({"CCitadelGameRules*", "m_pGameRules", {}, {}, {}, {}, "CCitadelGameRules"})});
  if (with_controller)
    b.serializer("CCitadelPlayerController",
                 {b.field({"uint32", "m_nTickBase"}), b.field({"CHandle< CCitadelPlayerPawn >", "m_hHeroPawn"}),
                  b.field({"CHandle< CBasePlayerPawn >", "m_hPawn"})});
  b.serializer("CCitadelPlayerPawn", {b.field({"int32", "m_iHealth"})});
  b.serializer("CNPC", {b.field({"int32", "m_iHealth"})});
  return b;
}

// Class names with their ids. CCitadelGameRules has no entry because here it occurs nested in the
// proxy, not as an entity of its own.
const std::vector<std::pair<std::string, int32_t>> kClasses = {
    {"CCitadelGameRulesProxy", 1}, {"CCitadelPlayerController", 2}, {"CCitadelPlayerPawn", 3}, {"CNPC", 4}};

// The index takes the low 14 bits and the serial the bits above them: handle(20, 5) is 5 * 16384 +
// 20 = 81940.
uint32_t handle(uint32_t index, uint32_t serial) { return (serial << 14) | index; }
FieldValue u32(uint32_t v) { return FieldValue::of_u32(v); }

// tick_base is a FieldValue so that a case can choose its type, signed or 64-bit too. An empty
// hero or pawn leaves the field out of the row, which is not the same as a field holding a handle
// to no entity.
Row controller(uint32_t index, FieldValue tick_base, std::optional<uint32_t> hero, std::optional<uint32_t> pawn) {
  Row r{"CCitadelPlayerController", index, 1, {{"m_nTickBase", tick_base}}};
  if (hero) r.fields.emplace_back("m_hHeroPawn", u32(*hero));
  if (pawn) r.fields.emplace_back("m_hPawn", u32(*pawn));
  return r;
}
Row pawn(uint32_t index, uint32_t serial) { return Row{"CCitadelPlayerPawn", index, serial, {}}; }
// With no paused value the proxy exists but lacks the field. The index can be set so that two
// proxies fit in one world.
Row rules(std::optional<int64_t> paused, uint32_t index = 40) {
  Row r{"CCitadelGameRulesProxy", index, 1, {}};
  if (paused) r.fields.emplace_back("m_pGameRules.m_nTotalPausedTicks", FieldValue::of_i64(*paused));
  return r;
}

// The highest usable tick base among controllers with a matching pawn counts. In the first case
// 20000 is passed over for want of a pawn, so the time is (12003 - 90) / 64 = 186.140625.
TEST(game_clock, MatchTimeFromControllers) {
  const uint32_t none = 0xFFFFFFFF, none_alt = 0xFFFFFF;
  // Pawns: slot 20 serial 5, slot 21 serial 6; an NPC at 22.
  const std::vector<Row> world = {pawn(20, 5), pawn(21, 6), Row{"CNPC", 22, 7, {}}};
  auto with = [&](std::vector<Row> rows) {
    rows.insert(rows.end(), world.begin(), world.end());
    return rows;
  };
  // The largest unsigned case also shows float rounding: 4294967295 - 90 over 64 is about
  // 67108862.58, and the nearest float is 67108864.
  const struct {
    const char* label;
    std::vector<Row> rows;
    std::optional<float> expected;
    float dt = 1.0f / 64.0f;
    // Changes the state after it is built, for a dormant pawn or a zero tick interval.
    std::function<void(EntityState&)> tweak = {};
  } cases[] = {
      {"two live controllers, one without pawns",
       with({controller(1, u32(12000), handle(20, 5), {}), controller(2, u32(12003), handle(21, 6), {}),
             controller(3, u32(20000), none, none_alt), rules(90)}),
       186.140625f},
      {"hero pawn of another serial, m_hPawn live",
       with({controller(1, u32(12000), handle(20, 5), {}), controller(2, u32(13000), handle(21, 1), handle(21, 6)),
             rules(0)}),
       13000.0f / 64.0f},
      {"hero pawn of another class, no m_hPawn",
       with({controller(1, u32(12000), handle(20, 5), {}), controller(2, u32(13000), handle(22, 7), {}), rules(0)}),
       12000.0f / 64.0f},
      {"dormant pawn still counts", with({controller(1, u32(640), handle(20, 5), {}), rules(0)}), 10.0f, 1.0f / 64.0f,
       [](EntityState& s) { s.entities.slots[20]->active = false; }},
      {"negative signed tick base ignored",
       with({controller(1, FieldValue::of_i32(-5), handle(20, 5), {}), controller(2, u32(64), handle(21, 6), {}),
             rules(0)}),
       1.0f},
      {"largest unsigned tick base used", with({controller(1, u32(4294967295u), handle(20, 5), {}), rules(90)}),
       67108864.0f},
      {"64-bit tick base of 2^32 ignored",
       with({controller(1, FieldValue::of_u64(uint64_t(1) << 32), handle(20, 5), {}),
             controller(2, u32(128), handle(21, 6), {}), rules(0)}),
       2.0f},
      {"no game rules", with({controller(1, u32(640), handle(20, 5), {})}), std::nullopt},
      {"game rules without paused ticks", with({controller(1, u32(640), handle(20, 5), {}), rules(std::nullopt)}),
       std::nullopt},
      {"only the first game rules counts",
       with({controller(1, u32(640), handle(20, 5), {}), rules(std::nullopt, 40), rules(0, 41)}), std::nullopt},
      {"negative paused ticks", with({controller(1, u32(640), handle(20, 5), {}), rules(-1)}), std::nullopt},
      {"no controller with a pawn", with({controller(1, u32(640), none, none), rules(0)}), std::nullopt},
      {"fresh tick interval", with({controller(1, u32(300), handle(20, 5), {}), rules(0)}), 300.0f * kFreshTickInterval,
       kFreshTickInterval},
      {"unusable tick interval", with({controller(1, u32(300), handle(20, 5), {}), rules(0)}), std::nullopt, 1.0f,
       [](EntityState& s) { s.tick_interval = 0.0f; }},
  };
  for (const auto& c : cases) {
    auto state = EntityStateBuilder::build(citadel_schema().message(), kClasses, c.rows, c.dt);
    ASSERT_TRUE(state) << c.label << ": " << state.error().display();
    if (c.tweak) c.tweak(*state);
    const PlaybackFieldPaths paths = resolve_playback_field_paths(*state);
    // The paths come from the schema and classes, not from live entities, so all four must be
    // found even in the case without a game rules row.
    ASSERT_TRUE(paths.tick_base && paths.hero_pawn && paths.pawn && paths.total_paused_ticks) << c.label;
    EXPECT_EQ(current_game_time(paths, *state), c.expected) << c.label;
  }
}

// A SourceTV recording: the server's tick of each packet, and only the recorder's controller
// (no pawn) has a tick base. A demo whose players carry tick bases reads the same.
TEST(game_clock, TheServersTickComesFirst) {
  const uint32_t none = 0xFFFFFF;
  const std::vector<Row> recorder = {controller(6, u32(1017), none, none), pawn(20, 5)};
  auto with = [&](std::vector<Row> rows) {
    rows.insert(rows.end(), recorder.begin(), recorder.end());
    return rows;
  };
  // With a server tick, missing paused ticks count as zero; without one the controller rules
  // apply, and the recorder's 1017 is dropped because it has no pawn. With 90 paused ticks both
  // sources give 927 / 64 = 14.484375.
  const struct {
    const char* label;
    std::vector<Row> rows;
    std::optional<uint32_t> server_tick;
    std::optional<float> expected;
  } cases[] = {
      {"server tick, no paused ticks", with({rules(0)}), 1017, 1017.0f / 64.0f},
      {"server tick less paused ticks", with({rules(90)}), 1017, (1017.0f - 90.0f) / 64.0f},
      {"rules without the paused field", with({rules(std::nullopt)}), 1017, 1017.0f / 64.0f},
      {"no game rules", with({}), 1017, 1017.0f / 64.0f},
      {"recorder's tick base alone", with({rules(0)}), std::nullopt, std::nullopt},
      {"players' tick bases, no server tick", with({controller(1, u32(1017), handle(20, 5), {}), rules(90)}),
       std::nullopt, (1017.0f - 90.0f) / 64.0f},
      {"players' tick bases and the server's tick", with({controller(1, u32(1017), handle(20, 5), {}), rules(90)}),
       1017, (1017.0f - 90.0f) / 64.0f},
  };
  for (const auto& c : cases) {
    auto state = EntityStateBuilder::build(citadel_schema().message(), kClasses, c.rows, 1.0f / 64.0f);
    ASSERT_TRUE(state) << c.label << ": " << state.error().display();
    state->server_tick = c.server_tick;
    EXPECT_EQ(current_game_time(resolve_playback_field_paths(*state), *state), c.expected) << c.label;
  }
}

TEST(game_clock, MissingClassesLeaveKeysAbsent) {
  // The paused ticks can still be found here, but with neither a tick base nor a server tick there
  // is nothing to subtract them from, so the time stays empty.
  auto state = EntityStateBuilder::build(citadel_schema(false).message(), {{"CCitadelGameRulesProxy", 1}}, {rules(90)});
  ASSERT_TRUE(state);
  const PlaybackFieldPaths paths = resolve_playback_field_paths(*state);
  EXPECT_FALSE(paths.tick_base || paths.hero_pawn || paths.pawn);
  EXPECT_TRUE(paths.total_paused_ticks);
  EXPECT_EQ(current_game_time(paths, *state), std::nullopt);

  // A new state has had no serializers installed; resolving must still work and find no key.
  auto empty = new_entity_state(kFreshTickInterval);
  ASSERT_TRUE(empty);
  const PlaybackFieldPaths none = resolve_playback_field_paths(*empty);
  EXPECT_FALSE(none.tick_base || none.hero_pawn || none.pawn || none.total_paused_ticks);
}

}  // namespace
}  // namespace vv::demo
