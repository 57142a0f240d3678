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

// Every unit of the game's npc_units.vdata (SteamDatabase/GameTracking-Deadlock
// game/citadel/pak01_dir/scripts/npc_units.vdata, builds 5044 to 6405) by its entry's name, whose
// string-token hash it sends as its subclass (CBaseEntity::m_nSubclassID, a CUtlStringToken, in
// DumpSource2/schemas/server/CBaseEntity.h): its kind whatever class it comes as. `sent_as`: the
// classes builds sent it as (their server_strings.txt and the schema dump's server classes).
TEST(NpcTables, SubclassesGiveTheGamesUnitKindsUnderEitherClassName) {
  // The game's hash: MurmurHash2 of the lower-cased name, seed 0x31415926.
  EXPECT_EQ(string_token_hash("npc_barrack_boss"), 0x928A1C43u);
  EXPECT_EQ(string_token_hash("NPC_Barrack_Boss"), 0x928A1C43u);
  EXPECT_EQ(string_token_hash("npc_barrack_boss_amber"), 0xC7414C62u);
  EXPECT_EQ(string_token_hash("trooper_medic"), 0x3BCAA215u);

  const NpcClassification trooper[2] = {{0, 255}, {1, 255}}, medic[2] = {{2, 255}, {3, 255}},
                          lane[2] = {{4, 0}, {4, 0}}, base[2] = {{12, 1}, {13, 1}},
                          amber_base[2] = {{12, 1}, {12, 1}}, sapphire_base[2] = {{13, 1}, {13, 1}}, walker[2] = {{5, 2}, {5, 2}},
                          shrine[2] = {{8, 3}, {9, 3}}, patron[2] = {{10, 4}, {11, 4}}, neutral[2] = {{6, 255}, {6, 255}},
                          mid[2] = {{7, 255}, {7, 255}}, sinners[2] = {{14, 255}, {14, 255}},
                          none[2] = {{0, kNotAUnit}, {0, kNotAUnit}};
  struct Row {
    const char* subclass;
    const NpcClassification* kinds;  // amber, sapphire
    uint8_t party;
    std::vector<const char*> sent_as;
  };
  const std::vector<const char*> troopers = {"CNPC_Trooper"}, supers = {"CNPC_SuperTrooper"};
  const std::vector<const char*> guardians = {"CNPC_TrooperBoss"};
  const std::vector<const char*> bases = {"CNPC_TrooperBoss", "CNPC_TrooperBarrackBoss", "CNPC_BarrackBoss"};
  const std::vector<const char*> neutrals = {"CNPC_TrooperNeutral"};
  const Row rows[] = {
      {"trooper_normal", trooper, 1, troopers},          {"trooper_melee", trooper, 1, troopers},
      {"trooper_medic", medic, 1, troopers},             {"trooper_zipline_container", trooper, 1, troopers},
      {"trooper_nano", trooper, 1, troopers},            {"trooper_siege", trooper, 1, troopers},
      {"trooper_necro", trooper, 1, troopers},           {"trooper_normal_ag2", trooper, 1, troopers},
      {"trooper_melee_ag2", trooper, 1, troopers},       {"trooper_medic_ag2", medic, 1, troopers},
      {"alt_trooper_normal", trooper, 1, troopers},      {"alt_trooper_melee", trooper, 1, troopers},
      {"alt_trooper_medic", medic, 1, troopers},         {"super_trooper_normal", trooper, 1, supers},
      {"super_trooper_melee", trooper, 1, supers},       {"super_trooper_medic", medic, 1, supers},
      {"alt_super_trooper_normal", trooper, 1, supers},  {"alt_super_trooper_melee", trooper, 1, supers},
      {"alt_super_trooper_medic", medic, 1, supers},     {"npc_boss_tier1", lane, 3, guardians},
      {"alt_npc_boss_tier1", lane, 3, guardians},        {"npc_barrack_boss", base, 3, bases},
      {"npc_barrack_boss_amber", amber_base, 3, {"CNPC_BarrackBoss"}},  // from build 6127
      {"npc_barrack_boss_sapphire", sapphire_base, 3, {"CNPC_BarrackBoss"}},
      {"npc_boss_tier2", walker, 3, {"CNPC_Boss_Tier2"}}, {"alt_npc_boss_tier2", walker, 3, {"CNPC_Boss_Tier2"}},
      {"npc_boss_tier2_weak", walker, 3, {"CNPC_Boss_Tier2"}},
      {"alt_npc_boss_tier2_weak", walker, 3, {"CNPC_Boss_Tier2"}},
      {"destroyable_building", shrine, 3, {"CCitadel_Destroyable_Building"}},
      {"npc_boss_tier3", patron, 3, {"CNPC_Boss_Tier3"}}, {"alt_npc_boss_tier3", patron, 3, {"CNPC_Boss_Tier3"}},
      {"neutral_trooper_weak", neutral, 2, neutrals},    {"neutral_trooper_normal", neutral, 2, neutrals},
      {"neutral_trooper_strong", neutral, 2, neutrals},  {"neutral_vault", neutral, 2, neutrals},
      {"neutral_trashbug", neutral, 2, neutrals},        {"neutral_gargoyle", neutral, 2, neutrals},
      {"neutral_whack_a_ghost", neutral, 2, {"CNPC_TrooperNeutralNodeMover"}},
      {"npc_super_neutral", mid, 4, {"CNPC_MidBoss"}},   {"npc_super_neutral_herotest", mid, 4, {}},
      {"neutral_sinners_sacrifice", sinners, 2, {"CNPC_TrooperNeutral", "CNPC_Neutral_SinnersSacrifice"}},
      {"npc_neutral_sinners_sacrifice_hideout", sinners, 2, {"CNPC_Neutral_SinnersSacrifice_Hideout"}},
      {"npc_base_defense_sentry", none, 5, {"CNPC_BaseDefenseSentry"}},
  };
  for (const Row& r : rows) {
    std::vector<const char*> classes = r.sent_as;
    // The lane guardian's class, which a build of 2024 sent its base guardians as, and a class of
    // no listed kind: the subclass decides under either.
    classes.push_back("CNPC_TrooperBoss");
    classes.push_back("CNPC_Trooper");
    classes.push_back("CNPC_HeroDecoy");
    for (const char* name : classes) {
      SCOPED_TRACE(fmt::format("{} sent as {}", r.subclass, name));
      const uint32_t id = string_token_hash(r.subclass);
      EXPECT_EQ(classify_npc_class(name, 2, id), r.kinds[0]);
      EXPECT_EQ(classify_npc_class(name, 3, id), r.kinds[1]);
      EXPECT_EQ(classify_neutral_class(npc_class_of_unit(npc_class_of(name), id)), r.party);
    }
  }
  // Every subclass the parser holds is a row here.
  for (const NpcSubclassName& held : npc_subclass_names())
    EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const Row& r) { return held.name == r.subclass; }))
        << held.name;
  // A subclass of none of them (a neutral creature's, an ability's) leaves the class name to decide.
  for (const char* other : {"neutral_library_weak", "citadel_ability_tier1_unknown"}) {
    EXPECT_EQ(classify_npc_class("CNPC_TrooperBoss", 3, string_token_hash(other)), (NpcClassification{4, 0})) << other;
    EXPECT_EQ(classify_npc_class("CNPC_TrooperNeutral", 3, string_token_hash(other)), (NpcClassification{6, 255})) << other;
  }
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
