// The fast entity decoding against the checked reads, and the ahead walk against the plain one:
// two playbacks of one demo run side by side, and after every tick the entity states are
// compared field by field.
#include <gtest/gtest.h>

#include <barrier>
#include <fmt/format.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/playback_kit/play_through.h"
#include "tests/support/synth_demo/synth_demo.h"

namespace vv::demo {
namespace {

std::string class_of(const Entity& e) { return e.class_name ? *e.class_name : std::string("?"); }

// The first difference between two entity states, or empty.
std::string first_difference(const EntityState& fast, const EntityState& checked) {
  const auto& a = fast.entities.slots;
  const auto& b = checked.entities.slots;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const bool ha = i < a.size() && a[i], hb = i < b.size() && b[i];
    if (ha != hb) return fmt::format("entity #{} exists on one path only", i);
    if (!ha) continue;
    const Entity& x = *a[i];
    const Entity& y = *b[i];
    if (class_of(x) != class_of(y) || x.serial != y.serial || x.class_id != y.class_id || x.active != y.active)
      return fmt::format("entity #{} ({}) differs in class, serial or activity", i, class_of(x));
    if (x.fields.size() != y.fields.size())
      return fmt::format("entity #{} ({}) has {} fields, checked {}", i, class_of(x), x.fields.size(), y.fields.size());
    std::string diff;
    x.fields.for_each([&](FieldKey key, const FieldValue& v) {
      if (!diff.empty()) return;
      const FieldValue* w = y.fields.find(key);
      if (!w || !(*w == v)) diff = fmt::format("entity #{} ({}) field {:#x} differs", i, class_of(x), key);
    });
    if (!diff.empty()) return diff;
  }
  return {};
}

struct Side {
  const PlaybackSession* session = nullptr;
  int32_t tick = 0;
  bool done = false;
};

// Plays `demo` on both paths in lockstep (side 0 with `options[0]`, side 1 with `options[1]`);
// the differences found (at most a few).
std::vector<std::string> compare_paths(const DemoFileBytes& demo, uint64_t& ticks,
                                       const playback_kit::PlayOptions (&options)[2]) {
  Side sides[2];
  std::vector<std::string> differences;
  ticks = 0;
  auto compare = [&]() noexcept {
    if (differences.size() >= 5) return;
    if (sides[0].done || sides[1].done) {
      if (sides[0].done != sides[1].done) differences.push_back("one path ended before the other");
      return;
    }
    ++ticks;
    if (sides[0].tick != sides[1].tick) {
      differences.push_back(fmt::format("ticks {} and {}", sides[0].tick, sides[1].tick));
      return;
    }
    if (auto d = first_difference(sides[0].session->entity_state, sides[1].session->entity_state); !d.empty())
      differences.push_back(fmt::format("tick {}: {}", sides[0].tick, d));
    else if (sides[0].session->filter.collected != sides[1].session->filter.collected)
      differences.push_back(fmt::format("tick {}: collected messages differ", sides[0].tick));
  };
  std::barrier sync(2, compare);
  std::string errors[2];
  auto play = [&](int side) {
    playback_kit::PlayOptions side_options = options[side];
    side_options.on_tick = [&, side](int32_t tick, PlaybackSession& s) {
      sides[side].session = &s;
      sides[side].tick = tick;
      sync.arrive_and_wait();
    };
    auto played = playback_kit::play_through(demo, side_options);
    if (!played) errors[side] = played.error();
    sides[side].done = true;
    sync.arrive_and_drop();
  };
  std::thread checked(play, 1);
  play(0);
  checked.join();
  for (int side = 0; side < 2; ++side)
    if (!errors[side].empty()) differences.push_back(fmt::format("path {}: {}", side, errors[side]));
  return differences;
}

std::vector<std::string> compare_paths(const std::vector<uint8_t>& bytes, uint64_t& ticks,
                                       const playback_kit::PlayOptions (&options)[2]) {
  auto demo = playback_kit::map_bytes(bytes);
  if (!demo) return {demo.error()};
  return compare_paths(**demo, ticks, options);
}

// A 2-minute busy cut and a shorter stress cut.
TEST(fast_checked, CutsGiveTheSameStateAfterEveryTick) {
  const std::pair<const char*, synth::Scenario> cases[] = {{"busy", synth::build_busy_scenario(11, 120)},
                                                           {"stress", synth::build_stress_scenario(3, 30)}};
  for (const auto& [name, scenario] : cases) {
    SCOPED_TRACE(name);
    uint64_t ticks = 0;
    playback_kit::PlayOptions options[2];
    options[1].checked_only = true;
    for (const std::string& d : compare_paths(scenario.bytes, ticks, options)) ADD_FAILURE() << d;
    EXPECT_GE(ticks, uint64_t(scenario.stats.ticks) - 1);
  }
}

// A session with a property filter that keeps some of the fields of PlusOne runs and of field
// plans: the short path reads the others past, as the checked reads do.
TEST(fast_checked, FilteredSessionGivesTheSameStateAfterEveryTick) {
  const synth::Scenario scenario = synth::build_busy_scenario(13, 60);
  auto demo = playback_kit::map_bytes(scenario.bytes);
  ASSERT_TRUE(demo) << demo.error();
  auto prepared = prepare_playback(**demo);
  ASSERT_TRUE(prepared);
  const std::string origin = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
  const std::vector<PropertyRequest> requests = {
      {"CNPC_Trooper", {"m_iHealth", origin + "m_cellX", origin + "m_vecY"}},
      {"CCitadelPlayerPawn", {"m_iTeamNum", origin + "m_vecX", "m_angEyeAngles"}},
      {"CItemXP", {"m_iTeamNum"}},
  };
  uint64_t ticks = 0;
  playback_kit::PlayOptions options[2];
  for (playback_kit::PlayOptions& o : options)
    o.property_filter = build_property_filter(*(*prepared)->entity_state.serializers, requests);
  options[1].checked_only = true;
  for (const std::string& d : compare_paths(**demo, ticks, options)) ADD_FAILURE() << d;
  EXPECT_GE(ticks, uint64_t(scenario.stats.ticks) - 1);
}

// Commands read ahead on a worker thread against the plain walk, messages collected.
TEST(fast_checked, AheadWalkGivesTheSameStateAfterEveryTick) {
  const std::pair<const char*, synth::Scenario> cases[] = {{"busy", synth::build_busy_scenario(12, 60)},
                                                           {"stress", synth::build_stress_scenario(4, 30)}};
  for (const auto& [name, scenario] : cases) {
    SCOPED_TRACE(name);
    uint64_t ticks = 0;
    playback_kit::PlayOptions options[2];
    for (playback_kit::PlayOptions& o : options) o.wanted_types = scenario.wanted_types;
    options[0].walk = CommandWalkMode::Plain;
    options[1].walk = CommandWalkMode::Ahead;
    for (const std::string& d : compare_paths(scenario.bytes, ticks, options)) ADD_FAILURE() << d;
    EXPECT_GE(ticks, uint64_t(scenario.stats.ticks) - 1);
  }
}

}  // namespace
}  // namespace vv::demo
