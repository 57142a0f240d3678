/*
 * Plays generated demos from start to end and compares what the per-tick callback sees with what
 * the generator recorded while building them. observe copies each tick's events and messages into
 * ExpectedTick records, which the small scenario tests compare one by one. The stress and busy
 * tests instead keep totals and check them against the scenario's statistics. The minimal scenario
 * is only prepared, not played.
 */
#include <gtest/gtest.h>

#include "demo/io/reader.h"
#include "demo/messages/game/citadel_user_messages.h"
#include "demo/messages/game/particle_manager.h"
#include "demo/parser/playback/game_clock.h"
#include "tests/support/playback_kit/play_through.h"
#include "tests/support/synth_demo/synth_demo.h"

namespace vv::demo {
namespace {

using playback_kit::PlayOptions;
using synth::ExpectedTick;

// With `recycle`, each tick's messages go back to the filter for the next ones to reuse.
std::vector<ExpectedTick> observe(const std::vector<uint8_t>& bytes, const MessageTypeSet& wanted,
                                  playback_kit::PlayResult* result = nullptr, bool recycle = false) {
  // Holds copies, so a record stays valid after the session moves on or the messages are recycled.
  std::vector<ExpectedTick> seen;
  PlayOptions options;
  options.wanted_types = wanted;
  options.on_tick = [&](int32_t tick, PlaybackSession& s) {
    ExpectedTick t;
    t.tick = tick;
    for (const EntityEvent& e : s.entity_state.entities.events)
      t.events.push_back({e.kind, e.index, e.class_name ? *e.class_name : std::string()});
    t.messages = s.filter.collected;
    seen.push_back(std::move(t));
    // Has to come after the copy above, since the filter may then reuse these messages for later
    // ticks.
    if (recycle) recycle_collected(s.filter);
  };
  auto played = playback_kit::play_bytes(bytes, options);
  EXPECT_TRUE(played) << (played ? "" : played.error());
  if (played && result) *result = *played;
  return seen;
}

TEST(playback_small, SmallScenarioEndToEnd) {
  auto scenario = synth::build_scenario("small", 7);
  ASSERT_TRUE(scenario);
  // The same name and seed must give the same bytes, or the expectations would not be repeatable.
  EXPECT_EQ(synth::build_scenario("small", 7)->bytes, scenario->bytes);
  const auto seen = observe(scenario->bytes, scenario->wanted_types);
  ASSERT_EQ(seen.size(), scenario->expected.size());
  size_t messages = 0, events = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    const ExpectedTick& want = scenario->expected[i];
    // Stops at the first differing tick, because later pairs would then compare unrelated ticks.
    ASSERT_EQ(seen[i].tick, want.tick);
    EXPECT_EQ(seen[i].events, want.events) << "tick " << want.tick;
    EXPECT_EQ(seen[i].messages, want.messages) << "tick " << want.tick;
    messages += want.messages.size();
    events += want.events.size();
  }
  // The expectations are not empty by accident.
  EXPECT_GT(messages, 40u);
  EXPECT_GT(events, 3000u);

  auto header = read_demo_file_header(scenario->bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->map_name, "dl_midtown");
  auto info = read_demo_file_info(scenario->bytes);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->playback_ticks, 640);
}

TEST(playback_small, RecycledMessagesCollectTheSame) {
  auto scenario = synth::build_scenario("small", 7);
  ASSERT_TRUE(scenario);
  // Data left over in a reused message would show up as a wrong payload in a later tick.
  const auto seen = observe(scenario->bytes, scenario->wanted_types, nullptr, true);
  ASSERT_EQ(seen.size(), scenario->expected.size());
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i].messages, scenario->expected[i].messages) << "tick " << seen[i].tick;
}

// The game-layout scenarios: every collected user message and every "userinfo" value decodes
// with the game-message decoders; busy keeps its per-tick figures.
TEST(playback_small, StressAndBusyCutsAreValidGameData) {
  // The bounds are averages per tick over the whole scenario, for entity updates and for field
  // values.
  struct Case {
    const char* name;
    synth::Scenario scenario;
    double min_updates, max_updates, min_values, max_values;
  };
  Case cases[] = {{"stress", synth::build_stress_scenario(5, 70), 65, 80, 220, 270},
                  {"busy", synth::build_busy_scenario(5, 70), 140, 170, 300, 360}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double ticks = double(c.scenario.stats.ticks);
    EXPECT_GE(double(c.scenario.stats.entity_updates) / ticks, c.min_updates);
    EXPECT_LE(double(c.scenario.stats.entity_updates) / ticks, c.max_updates);
    EXPECT_GE(double(c.scenario.stats.field_values) / ticks, c.min_values);
    EXPECT_LE(double(c.scenario.stats.field_values) / ticks, c.max_values);
    size_t messages = 0, users = 0, bad = 0, off_server_tick = 0;
    PlayOptions options;
    // Nine types are collected but only four have a decoder below. One of the other five would
    // land in the default branch and count as bad, so a bad count of 0 also shows that none
    // arrived.
    options.wanted_types = MessageTypeSet{145, 300, 309, 316, 319, 347, 360, 365, 450};
    options.on_tick = [&](int32_t tick, PlaybackSession& s) {
      off_server_tick += s.entity_state.server_tick != uint32_t(tick);
      for (const WantedMessage& m : s.filter.collected) {
        ++messages;
        bool ok = true;
        switch (m.msg_type) {
          case 145: ok = decode_particle_manager(m.payload).has_value(); break;
          case 300: ok = decode_citadel_damage(m.payload).has_value(); break;
          case 365: ok = decode_important_ability_used(m.payload).has_value(); break;
          case 450: ok = decode_fire_bullets(m.payload).has_value(); break;
          default: ok = false;
        }
        bad += !ok;
      }
      // The user table is read once, on the last tick; reading it on each tick would count the 12
      // users again and again.
      if (tick != c.scenario.last_tick) return;
      for (const StringTable& t : s.entity_state.string_tables.tables) {
        if (t.name != "userinfo") continue;
        for (const StringTableEntry& e : t.entries) {
          ++users;
          // Stays empty when the entry has no value or its decoding fails, and both cases then
          // count as bad, as does a missing name, steamid or userid.
          std::optional<CMsgPlayerInfo> info;
          if (e.value)
            if (auto decoded = decode_player_info(*e.value)) info = *decoded;
          bad += !(info && info->name && info->steamid && info->userid);
        }
      }
    };
    auto played = playback_kit::play_bytes(c.scenario.bytes, options);
    ASSERT_TRUE(played) << played.error();
    EXPECT_EQ(played->entity_updates, c.scenario.stats.entity_updates);
    EXPECT_EQ(messages, 5u * c.scenario.stats.ticks);
    EXPECT_EQ(users, 12u);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(off_server_tick, 0u);  // every packet carries the server's tick
  }
}

TEST(playback_small, MinimalScenario) {
  auto scenario = synth::build_scenario("minimal", 1);
  ASSERT_TRUE(scenario);
  PreparedPlaybackSlot slot;
  auto prepared = prepare_playback(slot, scenario->bytes);
  ASSERT_TRUE(prepared) << prepared.error().display();
  EXPECT_TRUE((*prepared)->index.signon_end);
  // 1/64 is a power of two and exact in a float, so plain equality works.
  EXPECT_EQ((*prepared)->entity_state.tick_interval, 1.0f / 64.0f);
  EXPECT_EQ((*prepared)->entity_state.classes.size(), 6u);
  EXPECT_FALSE((*prepared)->filter.event_descriptors.empty());
  auto info = read_demo_file_info(scenario->bytes);
  ASSERT_TRUE(info) << info.error().display();
  // An unknown scenario name gives an empty result.
  EXPECT_FALSE(synth::build_scenario("nonesuch", 1));
}

TEST(playback_small, StressScenarioPlaysThrough) {
  // The stress scenario cut to 70 s: creates and deletes every second, a full packet at 0 and 60 s.
  const synth::Scenario scenario = synth::build_stress_scenario(3, 70);
  playback_kit::PlayResult result;
  // Stays empty if the last tick never reaches the callback, and an empty optional differs from
  // the expected float, so that case fails too.
  std::optional<float> clock;
  PlayOptions options;
  options.wanted_types = MessageTypeSet{145, 300, 309, 316, 319, 347, 360, 365, 450};
  options.on_tick = [&](int32_t tick, PlaybackSession& s) {
    if (tick == scenario.last_tick)
      clock = current_game_time(resolve_playback_field_paths(s.entity_state), s.entity_state);
  };
  auto played = playback_kit::play_bytes(scenario.bytes, options);
  ASSERT_TRUE(played) << played.error();
  EXPECT_EQ(played->ticks, scenario.stats.ticks);
  EXPECT_EQ(played->entity_updates, scenario.stats.entity_updates);
  EXPECT_EQ(played->messages, scenario.stats.user_messages);
  EXPECT_EQ(scenario.stats.full_packets, 2u);
  // Game time runs at 64 ticks a second with no offset: a last tick of 640 would read as 10
  // seconds.
  EXPECT_EQ(clock, float(scenario.last_tick) / 64.0f);
}

}  // namespace
}  // namespace vv::demo
