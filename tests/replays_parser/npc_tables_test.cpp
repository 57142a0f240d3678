#include "src/replays/parser/npc_tables.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "src/replays/parser/neutral_markers.h"
#include "src/replays/parser/replay_parser.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/replays/vpk_assets/name_hash.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

TEST(NpcTables, Classifiers) {
  struct Case {
    const char* name;
    uint8_t team;
    uint32_t subclass;
    NpcClassification expected;
    uint8_t party;
  };
  const Case cases[] = {
      {"CNPC_Trooper", 3, 0, {1, 255}, 1},          {"CNPC_Trooper", 2, 0, {0, 255}, 1},
      {"CNPC_Trooper", 0, 0, {0, 255}, 1},          {"CNPC_BarrackBoss", 2, 0x42642AA4u, {13, 1}, 3},
      {"CNPC_BarrackBoss", 3, 7, {13, 1}, 3},       {"CNPC_BarrackBoss", 2, 7, {12, 1}, 3},
      {"CNPC_BarrackBoss", 3, 0xC7414C62u, {12, 1}, 3}, {"CNPC_Trooper_X", 2, 0, {0, 254}, 5},
      {"CNPC_MidBoss", 2, 0, {7, 255}, 4},          {"CNPC_TrooperNeutral", 0, 0, {6, 255}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_npc_class(c.name, c.team, c.subclass), c.expected) << c.name << " " << int(c.team);
    EXPECT_EQ(classify_neutral_class(c.name), c.party) << c.name;
  }
  // Medics by the game's subclass names, hashed here apart from the table's constants.
  for (const char* medic : {"trooper_medic", "alt_trooper_medic", "trooper_medic_ag2"}) {
    EXPECT_EQ(classify_npc_class("CNPC_Trooper", 2, string_token_hash(medic)), (NpcClassification{2, 255})) << medic;
    EXPECT_EQ(classify_npc_class("CNPC_Trooper", 3, string_token_hash(medic)), (NpcClassification{3, 255})) << medic;
  }
  for (const char* trooper : {"trooper_normal_ag2", "trooper_melee_ag2", "trooper_zipline_container"})
    EXPECT_EQ(classify_npc_class("CNPC_Trooper", 3, string_token_hash(trooper)), (NpcClassification{1, 255})) << trooper;
  EXPECT_EQ(neutral_subclass_table().size(), 51u);
  EXPECT_EQ(world_prop_kind(0), 255);
  EXPECT_EQ(world_prop_kind(string_token_hash("citadel_pickup_floating_health")), 3);
  EXPECT_EQ(world_prop_kind(12345), 255);
}

// The class names each unit is sent as, by the game's builds, and where each was read:
//   replay: the shared real replay's own serializers (a build before 6127);
//   schema: GameTracking-Deadlock DumpSource2/schemas/server/<name>.h at ce77bcb0 (build 6405);
//   6126: its game/citadel/bin/win64/server_strings.txt at f3ac323d~1 (build 6126), the last
//     build whose server class was CNPC_TrooperBarrackBoss (renamed CNPC_BarrackBoss in 6127);
//   client: its client_strings.txt, the network names the client binds (at ce77bcb0);
//   live parser: deadlock-api/deadlock-api api/src/routes/v1/matches/live/parser/entity_events.rs
//     at 3b81d3e5, which reads today's matches.
TEST(NpcTables, EveryBuildsClassNamesOfEachUnit) {
  struct Row {
    const char* name;
    const char* source;
    NpcClassification amber, sapphire;
    uint8_t party;
  };
  const Row rows[] = {
      {"CNPC_Trooper", "replay, schema, live parser", {0, 255}, {1, 255}, 1},
      {"CNPC_TrooperBoss", "replay, schema, live parser", {4, 0}, {4, 0}, 3},
      {"CNPC_TrooperBarrackBoss", "replay, 6126, live parser", {12, 1}, {13, 1}, 3},
      {"CNPC_BarrackBoss", "schema (6127 on)", {12, 1}, {13, 1}, 3},
      {"CNPC_Boss_Tier2", "replay, schema, live parser", {5, 2}, {5, 2}, 3},
      {"CNPC_Boss_Tier2_Sidelanes", "client", {5, 2}, {5, 2}, 3},
      {"CCitadel_Destroyable_Building", "replay, schema, live parser", {8, 3}, {9, 3}, 3},
      {"CNPC_Boss_Tier3", "replay, schema, live parser", {10, 4}, {11, 4}, 3},
      {"CNPC_TrooperNeutral", "replay, schema, live parser", {6, 255}, {6, 255}, 2},
      {"CNPC_TrooperNeutralNodeMover", "replay, client", {6, 255}, {6, 255}, 2},
      {"CNPC_MidBoss", "replay, schema, live parser", {7, 255}, {7, 255}, 4},
      {"CNPC_Neutral_SinnersSacrifice", "replay, schema", {14, 255}, {14, 255}, 2},
      {"CNPC_Neutral_SinnersSacrifice_Hideout", "schema (6127 on)", {14, 255}, {14, 255}, 2},
      // NPCs of no listed kind (sentries, drones, decoys): no kind here; the unit pass makes them
      // units of their own class (kUnitKindUnlisted).
      {"CNPC_BaseDefenseSentry", "replay, schema, live parser", {0, kNotAUnit}, {0, kNotAUnit}, 5},
      {"CNPC_HeroDecoy", "replay", {0, kNotAUnit}, {0, kNotAUnit}, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(fmt::format("{} ({})", r.name, r.source));
    EXPECT_EQ(classify_npc_class(r.name, 2, 0), r.amber);
    EXPECT_EQ(classify_npc_class(r.name, 3, 0), r.sapphire);
    EXPECT_EQ(classify_neutral_class(r.name), r.party);
  }
  // Every name the parser knows is a row here.
  for (const NpcClassName& known : npc_class_names())
    EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const Row& r) { return known.name == r.name; }))
        << known.name;
  // The base guardian's subclass names its team, from npc_units.vdata.
  EXPECT_EQ(classify_npc_class("CNPC_TrooperBarrackBoss", 3, string_token_hash("npc_barrack_boss_amber")),
            (NpcClassification{12, 1}));
  EXPECT_EQ(classify_npc_class("CNPC_BarrackBoss", 2, string_token_hash("npc_barrack_boss_sapphire")),
            (NpcClassification{13, 1}));
}

TEST(NpcTables, NeutralModelFromSubclassThenNearestMarker) {
  const std::vector<NeutralSpawnMarker> markers = {{{0, 0, 3.4f}, 9, 1.25f}, {{0, 0, -3.4f}, 4, 0.5f}};
  NeutralModelCache cache;
  EXPECT_EQ(neutral_model_for_subclass(cache, 1, 1, string_token_hash("neutral_trooper_normal"), {}, markers),
            (NeutralModel{17, 0.375f}));
  EXPECT_EQ(neutral_model_for_subclass(cache, 2, 1, 99, {0, 0, 0}, markers), (NeutralModel{9, 1.25f}));  // tie: first
  EXPECT_EQ(neutral_model_for_subclass(cache, 3, 1, 99, {0, 0, 7.0f}, markers), (NeutralModel{0, 1.0f}));  // 3.6 away
  // Kind 0 is not kept: the next sample looks again.
  const std::vector<NeutralSpawnMarker> near = {{{0, 0, 6.9f}, 5, 1.65f}};
  EXPECT_EQ(neutral_model_for_subclass(cache, 3, 1, 99, {0, 0, 7.0f}, near), (NeutralModel{5, 1.65f}));
  EXPECT_EQ(neutral_model_for_subclass(cache, 3, 1, 99, {0, 0, 7.0f}, {}), (NeutralModel{5, 1.65f}));  // cached
}

TEST(NeutralMarkers, ParsesSpawnBlocks) {
  const char* text =
      "classname \"info_neutral_trooper_spawn\"\r\nneutralsubclass \"neutral_trooper_normal\"\norigin [100, 200, 300]\n"
      "====\nclassname \"INFO_NEUTRAL_TROOPER_SPAWN\"\nneutralsubclass \"Neutral_Lantern_Strong\"\norigin [1, 2, 3, 4]\n"
      "====\nclassname info_neutral_trooper_spawn\nneutralsubclass \"neutral_trooper_normal\"\norigin [1, 2, 3]\n"
      "====\nclassname \"info_neutral_trooper_spawn\"\nneutralsubclass \"neutral_trooper_normal\"\norigin [1, 2, inf]\n"
      "====\nclassname \"info_other\"\nneutralsubclass \"neutral_trooper_normal\"\norigin [1, 2, 3]\n"
      "====\nclassname \"info_neutral_trooper_spawn\"\nneutralsubclass \"not_a_creature\"\norigin [1, 2, 3]";
  const auto markers = parse_neutral_spawn_markers(text);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_FLOAT_EQ(markers[0].position.x, 5.08f);
  EXPECT_FLOAT_EQ(markers[0].position.y, 7.62f);
  EXPECT_FLOAT_EQ(markers[0].position.z, 2.54f);
  EXPECT_EQ(markers[0].model_kind, 17);
  EXPECT_EQ(markers[0].scale, 0.375f);
  EXPECT_EQ(markers[1].model_kind, 5);
  EXPECT_TRUE(parse_neutral_spawn_markers("").empty());
}

TEST(NeutralMarkers, DriverReadsOnlyAPlainMapName) {
  testkit::TempDir dir;
  const char* spawn = "classname \"info_neutral_trooper_spawn\"\nneutralsubclass \"neutral_trooper_weak\"\norigin [0, 0, 0]\n";
  for (const char* map : {"m", "..", "a"}) {
    const auto folder = dir.path() / "studio" / "maps" / map / "vents";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "default_ents.vents.txt") << spawn;
  }
  EXPECT_EQ(load_neutral_markers(dir.path(), "m").size(), 1u);
  EXPECT_TRUE(load_neutral_markers(dir.path(), "..").empty());
  EXPECT_TRUE(load_neutral_markers(dir.path(), "a/../m").empty());
  EXPECT_TRUE(load_neutral_markers(dir.path(), "other").empty());
  EXPECT_EQ(load_neutral_markers(dir.path(), "dl_midtown").size(), builtin_midtown_markers().size());

  // A text cut short after its checksum was written gives no camps of its own.
  const auto text = dir.path() / "studio" / "maps" / "m" / "vents" / "default_ents.vents.txt";
  ASSERT_TRUE(stamp_cache_file(text, std::nullopt));
  EXPECT_EQ(load_neutral_markers(dir.path(), "m").size(), 1u);
  std::filesystem::resize_file(text, 40);
  EXPECT_TRUE(load_neutral_markers(dir.path(), "m").empty());
}

}  // namespace
}  // namespace vv
