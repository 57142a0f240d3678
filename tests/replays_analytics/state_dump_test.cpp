/*
 * Checks the JSON dump of a replay's state in its two steps: dump_replay_state turns a timeline
 * and a list of times into a ReplayStateDump, and write_replay_state_json turns that into text.
 * The text is compared character by character, so field order, indentation and number forms are
 * part of what is fixed here.
 */
#include "src/replays/analytics/state_dump.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

using testkit::TimelineBuilder;

// If writing fails, the error is reported and an empty string returned, so the caller's comparison
// can still run without reading a missing value.
std::string dump_json(const ReplayTimeline& t, const std::vector<float>& times) {
  auto text = write_replay_state_json(dump_replay_state(t, times));
  EXPECT_TRUE(text) << text.error();
  return text.value_or("");
}

TEST(StateDump, FloatsInTheirShortestFormAndNonFiniteAsNull) {
  struct Case {
    float value;
    const char* text;
  };
  // Whole numbers keep a ".0" and large ones use an exponent without a plus sign. JSON has no form
  // for NaN or infinity, hence null.
  const Case cases[] = {{120.0f, "120.0"}, {0.1f, "0.1"}, {std::numeric_limits<float>::quiet_NaN(), "null"},
                        {1e20f, "1e20"},   {-0.5f, "-0.5"}, {std::numeric_limits<float>::infinity(), "null"}};
  for (const Case& c : cases) {
    ReplayStateDump d;
    d.match_duration_s = c.value;
    const std::string text = write_replay_state_json(d).value();
    // The duration is the first field, so everything before the first comma is the opening brace
    // and that one value.
    EXPECT_EQ(text.substr(0, text.find(',')), std::string("{\n  \"match_duration_s\": ") + c.text) << c.text;
  }
}

TEST(StateDump, NoFramesDocument) {
  // The players are added as slots 3 and 1 but come out sorted by slot. The quote in the name has
  // to be escaped in the output.
  const ReplayTimeline t = TimelineBuilder().duration(12.0f).player(3, 2, 13, "Z\"q").player(1, 3, 6, "A").build();
  // The snapshot asked for at 5 s is stamped 0.0, because without frames there is no match time.
  EXPECT_EQ(dump_json(t, {5.0f}), R"({
  "match_duration_s": 12.0,
  "game_start_time_s": 0.0,
  "players": [
    {
      "slot": 1,
      "hero_id": 6,
      "team": 3,
      "name": "A"
    },
    {
      "slot": 3,
      "hero_id": 13,
      "team": 2,
      "name": "Z\"q"
    }
  ],
  "snapshots": [
    {
      "match_time_s": 0.0,
      "amber_score": 0,
      "sapphire_score": 0,
      "amber_souls": 0,
      "sapphire_souls": 0,
      "players": [
        {
          "slot": 1,
          "souls": 0,
          "hp": 0,
          "max_hp": 0,
          "level": 0,
          "ult_trained": false,
          "ult_ready": false,
          "ult_cd_remaining_s": 0.0,
          "kills": 0,
          "deaths": 0,
          "assists": 0,
          "hero_damage": 0,
          "objective_damage": 0,
          "healing_done": 0,
          "items": [],
          "abilities": [],
          "damage_series_len": 0,
          "outgoing_damage_total": 0,
          "incoming_damage_total": 0,
          "pos_uv": [
            0.5,
            0.5
          ]
        },
        {
          "slot": 3,
          "souls": 0,
          "hp": 0,
          "max_hp": 0,
          "level": 0,
          "ult_trained": false,
          "ult_ready": false,
          "ult_cd_remaining_s": 0.0,
          "kills": 0,
          "deaths": 0,
          "assists": 0,
          "hero_damage": 0,
          "objective_damage": 0,
          "healing_done": 0,
          "items": [],
          "abilities": [],
          "damage_series_len": 0,
          "outgoing_damage_total": 0,
          "incoming_damage_total": 0,
          "pos_uv": [
            0.5,
            0.5
          ]
        }
      ],
      "minimap": {
        "camps": [],
        "midboss": {
          "spawned": false,
          "alive": false,
          "next_spawn_time_s": -1.0
        },
        "minions_count": 0,
        "objectives": []
      }
    }
  ]
})");
}

TEST(StateDump, RepeatedTimesGiveEqualSnapshotsAndScoresPrintSigned) {
  TimelineBuilder b;
  b.duration(60).player(0, 2, 13, "Rook");
  b.frame(0, 0).frame(0.1f, 0.1f, [](TimelineFrame& f) {
    // The largest unsigned value is written as -1, since scores are printed as signed 32-bit
    // numbers.
    f.amber_score = 0xFFFFFFFFu;
    f.sapphire_score = 3;
  });
  b.add(TimelineCamp{{1, 2, 3}, false});
  b.add(TimelineObjective{9, 3, 3, 1, {0, 0, 0}, 100, std::nullopt});
  b.add(ItemEvent{0.05f, 0, 0, false, false, 4242});
  // Repeated times are not merged: two requests give two snapshots. 30 s is past the last frame at
  // 0.1 s, so both show that frame's scores.
  const ReplayStateDump d = dump_replay_state(b.build(), {30.0f, 30.0f});
  ASSERT_EQ(d.snapshots.size(), 2u);
  const std::string text = write_replay_state_json(d).value();
  // Writes one snapshot in an otherwise default dump, so the two texts can differ only through the
  // snapshot itself.
  const auto only = [&](size_t i) {
    ReplayStateDump one;
    one.snapshots.push_back(d.snapshots[i]);
    return write_replay_state_json(one).value();
  };
  EXPECT_EQ(only(0), only(1));
  EXPECT_NE(text.find("\"amber_score\": -1,"), std::string::npos);
  EXPECT_EQ(d.snapshots[0].players[0].items, (std::vector<uint32_t>{4242}));
  // The camp has no recorded sample, yet it is listed with its position.
  ASSERT_EQ(d.snapshots[0].minimap.camps.size(), 1u);
  EXPECT_EQ(d.snapshots[0].minimap.camps[0].origin, (TimelineVec3{1, 2, 3}));
  // The dump already holds the objective's name rather than the number 3, and the writer passes it
  // on.
  EXPECT_EQ(d.snapshots[0].minimap.objectives[0].kind, "Shrine");
  EXPECT_NE(text.find("\"kind\": \"Shrine\""), std::string::npos);
}

}  // namespace
}  // namespace vv
