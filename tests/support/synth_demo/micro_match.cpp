// micro_match: twelve seconds of a four-player match on dl_midtown, its entities described by
// their property names under the game's own serializer layout.
#include "tests/support/synth_demo/micro_match.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "demo/entity/class_info.h"
#include "demo/io/reader.h"
#include "demo/messages/net_messages.h"
#include "tests/support/demo_testkit/demo_builder.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/demo_testkit/named_fields.h"
#include "src/replays/vpk_assets/name_hash.h"
#include "tests/support/demo_testkit/packet_writer.h"
#include "tests/support/demo_testkit/proto_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"
#include "tests/support/demo_testkit/string_table_writer.h"
#include "tests/support/synth_demo/demo_parts.h"

// Field descriptions name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vv::synth {

using demo::testkit::DemoBuilder;
using demo::testkit::EntityDeltaWriter;
using demo::testkit::FieldSpec;
using demo::testkit::NamedChange;
using demo::testkit::NamedFields;
using demo::testkit::PacketWriter;
using demo::testkit::ProtoWriter;
using demo::testkit::SerializerBuilder;

// Declares the serializers that the records of creates and updates are encoded with. The paths
// used there are these field names joined by dots, so a field renamed here has to be renamed there
// too. Nested fields refer to their serializer by name, which lets PlayerDataGlobal_t mention
// AbilityUpgradeState_t before it is declared.
SerializerBuilder micro_match_schema(const MicroMatchOptions& options) {
  SerializerBuilder b;
  auto f = [&](std::string type, std::string name) { return b.field(FieldSpec{std::move(type), std::move(name)}); };
  // A field whose members are laid out by another serializer; that serializer's fields become the
  // next step of the dotted path.
  auto nested = [&](std::string type, std::string name, std::string serializer) {
    FieldSpec s{std::move(type), std::move(name)};
    s.field_serializer = std::move(serializer);
    return b.field(s);
  };
  // Cells declare a bit count of 10, enough for 0 to 1023. Game x of -6000 lies in cell 20 and
  // 5376 in cell 42.
  auto cell = [&](std::string name) {
    FieldSpec s{"uint16", std::move(name)};
    s.bit_count = 10;
    return b.field(s);
  };

  b.serializer("CCitadelGameRules",
               {f("GameTime_t", "m_flGameStartTime"), f("int32", "m_nTotalPausedTicks"), f("bool", "m_bGamePaused"),
                f("int32", "m_nPauseStartTick"), f("bool", "m_bServerPaused"), f("int32", "m_nMatchClockUpdateTick"),
                f("float32", "m_flMatchClockAtLastUpdate"), f("EGameState", "m_eGameState"),
                f("CNetworkUtlVectorBase< Vector >", "m_vecNeutralCampTimerOrigins"),
                f("CNetworkUtlVectorBase< GameTime_t >", "m_vecNeutralCampNextSpawnTimes"),
                f("CNetworkUtlVectorBase< bool >", "m_vecNeutralCampTimerIsMidBoss"), f("int32", "m_iMidbossKillCount"),
                f("int32", "m_iAmberRejuvCount"), f("int32", "m_iSapphireRejuvCount"), f("Vector", "m_vMinimapMins"),
                f("Vector", "m_vMinimapMaxs")});
  // The rules sit behind a pointer field, so creates sets m_pGameRules itself to true as well as
  // the paths beneath it.
  b.serializer("CCitadelGameRulesProxy", {nested("CCitadelGameRules*", "m_pGameRules", "CCitadelGameRules")});

  b.serializer("CCitadelTeam",
               {f("uint8", "m_iTeamNum"), f("int32", "m_iScore"), f("int32", "m_nBossesAlive"), f("int32", "m_nBossesMax")});

  b.serializer("PlayerDataGlobal_t",
               {f("HeroID_t", "m_nHeroID"), f("int32", "m_iGoldNetWorth"), f("int32", "m_iPlayerKills"),
                f("int32", "m_iDeaths"), f("int32", "m_iPlayerAssists"), f("int32", "m_iLevel"), f("int32", "m_iHealthMax"), f("bool", "m_bAlive"),
                f("GameTime_t", "m_flRespawnTime"), f("bool", "m_bUltimateTrained"),
                f("GameTime_t", "m_flUltimateCooldownStart"), f("GameTime_t", "m_flUltimateCooldownEnd"),
                f("float32", "m_flUltimateStoppedCooldownRemaining"), f("int32", "m_iHeroDamage"),
                f("int32", "m_iObjectiveDamage"), f("int32", "m_iHeroHealing"), f("int32", "m_iSelfHealing"),
                f("int32", "m_iLastHits"), f("int32", "m_iDenies"), f("CNetworkUtlVectorBase< uint32 >", "m_vecUpgrades"),
                nested("CUtlVectorEmbeddedNetworkVar< AbilityUpgradeState_t >", "m_vecAbilityUpgradeState",
                       "AbilityUpgradeState_t")});
  b.serializer("AbilityUpgradeState_t", {f("AbilityID_t", "m_ItemID"), f("int32", "m_nUpgradeInfo")});
  b.serializer("CCitadelPlayerController",
               {f("uint32", "m_nTickBase"), f("uint8", "m_iTeamNum"), f("uint64", "m_steamID"),
                f("char[128]", "m_iszPlayerName"), f("CHandle< CCitadelPlayerPawn >", "m_hHeroPawn"),
                f("CHandle< CBasePlayerPawn >", "m_hPawn"),
                nested("PlayerDataGlobal_t", "m_PlayerDataGlobal", "PlayerDataGlobal_t")});

  // Velocity and view offset share one x, y, z layout, but each needs a serializer under its own
  // name because the pawn's nested fields look them up by it.
  for (const char* vec : {"CNetworkVelocityVector", "CNetworkViewOffsetVector"})
    b.serializer(vec, {f("CNetworkedQuantizedFloat", "m_vecX"), f("CNetworkedQuantizedFloat", "m_vecY"),
                       f("CNetworkedQuantizedFloat", "m_vecZ")});
  // As the game writes an origin: the outside-world flag beside the cells and offsets.
  b.serializer("CNetworkOriginCellCoordQuantizedVector",
               {cell("m_cellX"), cell("m_cellY"), cell("m_cellZ"), f("CNetworkedQuantizedFloat", "m_vecX"),
                f("CNetworkedQuantizedFloat", "m_vecY"), f("CNetworkedQuantizedFloat", "m_vecZ"),
                f("uint16", "m_nOutsideWorld")});
  // Built by hand because f sets just a type and a name. The model rotation needs a named encoder
  // with a bit count of 0, unlike the pawn's two view angles below, which set 32 bits and no
  // encoder.
  FieldSpec rotation{"QAngle", "m_angRotation"};
  rotation.bit_count = 0;
  rotation.encoder = "qangle_precise";
  b.serializer("CSkeletonInstance",
               {nested("CNetworkOriginCellCoordQuantizedVector", "m_vecOrigin", "CNetworkOriginCellCoordQuantizedVector"),
                f("float32", "m_flScale"), b.field(rotation)});
  b.serializer("CBodyComponentBaseAnimGraph",
               {nested("CSkeletonInstance", "m_skeletonInstance", "CSkeletonInstance")});
  b.serializer("CCitadelPlayer_MovementServices", {f("bool", "m_bDucked")});
  b.serializer("CCitadelAbilityComponent",
               {f("CNetworkUtlVectorBase< CHandle< CCitadelBaseAbility > >", "m_vecAbilities")});
  FieldSpec angles{"QAngle", "m_angEyeAngles"};
  angles.bit_count = 32;
  FieldSpec camera{"QAngle", "m_angClientCamera"};
  camera.bit_count = 32;
  b.serializer("CCitadelPlayerPawn",
               {f("int32", "m_iHealth"), f("int32", "m_iMaxHealth"), f("uint8", "m_iTeamNum"), f("uint8", "m_lifeState"),
                f("CHandle< CBasePlayerController >", "m_hController"), b.field(angles), b.field(camera),
                nested("CNetworkVelocityVector", "m_vecVelocity", "CNetworkVelocityVector"), f("uint32", "m_fFlags"),
                nested("CCitadelPlayer_MovementServices*", "m_pMovementServices", "CCitadelPlayer_MovementServices"),
                nested("CNetworkViewOffsetVector", "m_vecViewOffset", "CNetworkViewOffsetVector"),
                f("MoveType_t", "m_MoveType"), nested("CBodyComponent", "CBodyComponent", "CBodyComponentBaseAnimGraph"),
                nested("CCitadelAbilityComponent", "m_CCitadelAbilityComponent", "CCitadelAbilityComponent")});
  // The unit fields the game sends a trooper and a guardian (no phase, no model scale), and a
  // base's sentry (a class no unit kind names).
  std::vector<const char*> npcs = {"CNPC_Trooper", "CNPC_TrooperBoss", "CNPC_TrooperBarrackBoss", "CNPC_BaseDefenseSentry"};
  // The neutral classes are declared under the same option that adds them to micro_match_classes.
  // The two places have to agree, or a class would be announced without a layout or the reverse.
  if (options.neutrals_without_camp_list) npcs.insert(npcs.end(), {"CNPC_TrooperNeutral", "CNPC_Neutral_SinnersSacrifice"});
  for (const char* npc : npcs)
    b.serializer(npc, {f("int32", "m_iHealth"), f("int32", "m_iMaxHealth"), f("uint8", "m_iTeamNum"),
                       f("uint8", "m_lifeState"), f("int32", "m_iLane"), f("CUtlStringToken", "m_nSubclassID"),
                       nested("CBodyComponent", "CBodyComponent", "CBodyComponentBaseAnimGraph")});
  b.serializer("CItemXP", {f("uint8", "m_iTeamNum"), f("uint32", "m_fEffects"),
                           f("int32", "m_iHealth"), f("uint8", "m_lifeState"), f("GameTime_t", "m_timeLaunch"),
                           f("GameTime_t", "m_flEndAttackableTime"), f("int32", "m_nLaunchNum"),
                           f("int32", "m_nCurrencyValue"), f("int32", "m_iGoldReward"), f("bool", "m_bActive"),
                           f("float32", "m_flModelScale"),
                           nested("CBodyComponent", "CBodyComponent", "CBodyComponentBaseAnimGraph")});
  // Here the subclass is an AbilityID_t and takes a plain number (1000 for Birch's ability), while
  // the units' m_nSubclassID is a string token and takes a name hash.
  b.serializer("CCitadel_Ability_SignatureOne",
               {f("AbilityID_t", "m_nSubclassID"), f("EAbilitySlots_t", "m_eAbilitySlot"),
                f("GameTime_t", "m_flCooldownStart"), f("GameTime_t", "m_flCooldownEnd"),
                f("float32", "m_flStoppedCooldownRemaining"), f("int32", "m_iRemainingCharges"),
                f("uint32", "m_nUpgradeInfo")});
  return b;
}

// The class list sent in the demo, where a name's position is its class id: CCitadelGameRulesProxy
// is 0 and CNPC_BaseDefenseSentry is 9. Both lists are function statics, built once, so the
// returned reference stays valid after the call.
const std::vector<std::string>& micro_match_classes(const MicroMatchOptions& options) {
  static const std::vector<std::string> k = {"CCitadelGameRulesProxy", "CCitadelPlayerController",
                                             "CCitadelPlayerPawn", "CCitadelTeam", "CCitadel_Ability_SignatureOne",
                                             "CItemXP",                "CNPC_Trooper",
                                             "CNPC_TrooperBoss",       "CNPC_TrooperBarrackBoss",
                                             "CNPC_BaseDefenseSentry"};
  // Copies the base list and appends to it, so the neutrals get ids 10 and 11. A class inserted
  // further up would shift the ids after it.
  static const std::vector<std::string> with_neutrals = [] {
    std::vector<std::string> all = k;
    all.insert(all.end(), {"CNPC_TrooperNeutral", "CNPC_Neutral_SinnersSacrifice"});
    return all;
  }();
  return options.neutrals_without_camp_list ? with_neutrals : k;
}

namespace {

// Finds a class id by position in the longer list, whichever option is in use; CNPC_Trooper gives
// 6. A name that is not in the list gives 12, the list's length, so names passed here have to come
// from micro_match_classes.
int32_t class_id_of(std::string_view name) {
  // The neutrals' classes come after the others: the ids of the rest stay as they were.
  const auto& all = micro_match_classes(MicroMatchOptions{true});
  return static_cast<int32_t>(std::find(all.begin(), all.end(), name) - all.begin());
}

// A player's starting values as the controller and pawn records need them. The bot flag decides
// whether the controller gets a Steam ID or 0.
struct Player {
  const char* name;
  uint8_t team;
  uint32_t hero;
  int64_t net_worth;
  bool bot;
};
// The position i here fixes the entity indexes: controller kControllerBase + i and pawn kPawnBase
// + i, so Ash is 1 and 11, Birch 2 and 12, Cedar 3 and 13, Dune 4 and 14. creates, updates and
// messages pick players by these offsets, so reordering the rows changes who buys, kills and dies.
constexpr Player kPlayers[4] = {
    {"Ash", 3, 13, 1100, true}, {"Birch", 2, 6, 1200, false}, {"Cedar", 2, 1, 1300, false}, {"Dune", 3, 27, 1400, false}};
// kMicroMatchHealthMax is read with the same i as this table, so the two have to keep the same
// length and order.
static_assert(std::size(kPlayers) == std::size(kMicroMatchHealthMax));
// Entity indexes. The four controllers fill 1 to 4, which puts the recorder at 5, and the pawns
// fill 11 to 14. Each index has to be unique, as records are sorted and merged by it.
constexpr uint32_t kControllerBase = 1, kRecorder = 5, kPawnBase = 11, kRules = 40, kTeam2 = 41, kTeam3 = 42,
                   kBirchAbility = 21;
// kNeutralFirst is the first of three consecutive indexes, 54 to 56, so the next free one is
// kSacrifice at 57.
constexpr uint32_t kTrooper = 50, kGuardian = 51, kBaseGuardian = 52, kSentry = 53, kNeutralFirst = 54, kSacrifice = 57,
                   kSoulOrb = 60;
// A 64-bit Steam ID is this base plus an account number. Player i without the bot flag gets
// account 101 + i, so Birch is 102 and Dune 104.
constexpr uint64_t kSteamIdBase = 76561197960265728ull;

// Ends in a dot because placed_at appends the member name straight to it, as in m_cellX or m_vecX.
constexpr std::string_view kOrigin = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";

// A body component at a game position (inches), in the game's cells.
std::vector<NamedChange> placed_at(float x, float y, float z) {
  // The component is marked present first, then its origin is filled in. Callers therefore get a
  // complete body from one call and don't set CBodyComponent themselves.
  std::vector<NamedChange> out = {{"CBodyComponent", true}};
  const char* axes[3] = {"X", "Y", "Z"};
  const float v[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    // Each axis is sent as two fields from one split: x = 5376 becomes m_cellX 42 and m_vecX 256,
    // since (42 - 32) * 512 + 256 = 5376.
    const GameCell c = game_cell(v[i]);
    out.push_back({std::string(kOrigin) + "m_cell" + axes[i], c.cell});
    out.push_back({std::string(kOrigin) + "m_vec" + axes[i], c.offset});
  }
  return out;
}

// Server time (s) at a server tick.
float server_time(int32_t server_tick) { return static_cast<float>(server_tick) / float(kTicksPerSecond); }
// The demo counts its ticks from 0, while the server's count is already running. Demo commands are
// stamped with the demo tick; net_Tick bodies, tick bases and game times use the server tick from
// here.
int32_t server_tick_of(int32_t tick) { return tick + kMicroMatchServerTickOffset; }

// Appends b to a, keeping both orders. Duplicate paths are not removed, so a caller should name
// each path in one of the two lists. Both come in by value, which lets temporaries and moved lists
// pass through without copying.
std::vector<NamedChange> joined(std::vector<NamedChange> a, std::vector<NamedChange> b) {
  for (auto& c : b) a.push_back(std::move(c));
  return a;
}

// The serial follows from the index alone, so a handle can be written before the entity it points
// to has a record. The create in build_micro_match has to use the same serial, or these handles
// would not match their entities.
uint32_t serial_of(uint32_t index) { return 100 + index; }
// The index fills the low 14 bits and the serial sits above them, so an index has to stay below
// 16384. Ash's pawn, index 11, has serial 111 and handle 111 * 16384 + 11 = 1818635.
uint64_t handle_of(uint32_t index) { return (uint64_t(serial_of(index)) << 14) | index; }

// One entity's changes in one tick, as dotted paths with values. class_name is filled for creates
// alone; updates leave it empty and build_micro_match looks the class up by index.
struct Record {
  uint32_t index = 0;
  bool create = false;
  std::string class_name;
  std::vector<NamedChange> values;
};

// The entities that exist from tick 0, with their starting values. The order of the records here
// is free because build_micro_match sorts them by index, and so a handle may point to an entity
// pushed later, as Birch's pawn does to its ability.
std::vector<Record> creates(const MicroMatchOptions& options) {
  std::vector<Record> out;
  // Three parallel lists, each given its length and then its elements. Position ties them
  // together: entry 0 is the camp at x = 1000 and entry 1, at the origin, is the mid boss.
  std::vector<NamedChange> camps = {
      {"m_pGameRules.m_vecNeutralCampTimerOrigins", int64_t(2)},
      {"m_pGameRules.m_vecNeutralCampTimerOrigins.0", std::array<float, 3>{1000.0f, 0.0f, 0.0f}},
      {"m_pGameRules.m_vecNeutralCampTimerOrigins.1", std::array<float, 3>{0.0f, 0.0f, 0.0f}},
      {"m_pGameRules.m_vecNeutralCampNextSpawnTimes", int64_t(2)},
      {"m_pGameRules.m_vecNeutralCampNextSpawnTimes.0", kMicroMatchCampSpawns[0]},
      {"m_pGameRules.m_vecNeutralCampNextSpawnTimes.1", kMicroMatchCampSpawns[1]},
      {"m_pGameRules.m_vecNeutralCampTimerIsMidBoss", int64_t(2)},
      {"m_pGameRules.m_vecNeutralCampTimerIsMidBoss.0", false},
      {"m_pGameRules.m_vecNeutralCampTimerIsMidBoss.1", true}};
  // With the option set, no camp path is sent at all, which differs from sending lists of length
  // 0.
  if (options.neutrals_without_camp_list) camps.clear();
  // The start time and the clock's last update refer to the same server tick, with the clock at 0
  // there, so match time counts from kMicroMatchStartServerTick. The game state stays 2 until
  // updates sends 8 at the end tick.
  out.push_back({kRules, true, "CCitadelGameRulesProxy",
                 joined({{"m_pGameRules", true},
                  {"m_pGameRules.m_flGameStartTime", server_time(kMicroMatchStartServerTick)},
                  {"m_pGameRules.m_nMatchClockUpdateTick", int64_t(kMicroMatchStartServerTick)},
                  {"m_pGameRules.m_flMatchClockAtLastUpdate", 0.0f},
                  {"m_pGameRules.m_eGameState", int64_t(2)},
                  {"m_pGameRules.m_vMinimapMins", std::array<float, 3>{-kMicroMatchMinimapInches, -kMicroMatchMinimapInches, 0}},
                  {"m_pGameRules.m_vMinimapMaxs", std::array<float, 3>{kMicroMatchMinimapInches, kMicroMatchMinimapInches, 0}}},
                        std::move(camps))});
  out.push_back({kTeam2, true, "CCitadelTeam", {{"m_iTeamNum", int64_t(2)}, {"m_iScore", int64_t(0)}}});
  out.push_back({kTeam3, true, "CCitadelTeam", {{"m_iTeamNum", int64_t(3)}, {"m_iScore", int64_t(0)}}});
  // The recorder's controller: of neither team, without a pawn; only it carries a tick base.
  out.push_back({kRecorder, true, "CCitadelPlayerController",
                 {{"m_nTickBase", int64_t(server_tick_of(0))},
                  {"m_iTeamNum", int64_t(1)},
                  {"m_steamID", uint64_t(0)},
                  {"m_iszPlayerName", std::string("DemoRecorder")},
                  {"m_hHeroPawn", uint64_t(demo::kNoEntityHandleAlt)},
                  {"m_hPawn", uint64_t(demo::kNoEntityHandleAlt)}}});
  // Writes each player's controller and pawn as a pair that refer to each other by handle. The
  // handles come from the index constants, so neither record has to exist first.
  for (uint32_t i = 0; i < 4; ++i) {
    const Player& p = kPlayers[i];
    std::vector<NamedChange> held;
    // Cedar owns an item from the start. A list needs its length as well as the element, here 1
    // and then entry 0.
    if (i == 2) held = {{"m_PlayerDataGlobal.m_vecUpgrades", int64_t(1)},
                        {"m_PlayerDataGlobal.m_vecUpgrades.0", int64_t(kMicroMatchHeldItem)}};
    // Birch starts with hero damage already on the count; the later update sends this base plus
    // the damage dealt, as a new total.
    if (i == 1) held = {{"m_PlayerDataGlobal.m_iHeroDamage", int64_t(kMicroMatchBirchDamageBefore)}};
    // Ash, a bot, has Steam ID 0 just like the recorder. What separates the two is the team, 3
    // against 1, and the pawn handles, which the recorder lacks.
    out.push_back({kControllerBase + i, true, "CCitadelPlayerController",
                   joined({{"m_iTeamNum", int64_t(p.team)},
                    {"m_steamID", p.bot ? uint64_t(0) : kSteamIdBase + 101 + i},
                    {"m_iszPlayerName", std::string(p.name)},
                    {"m_hHeroPawn", handle_of(kPawnBase + i)},
                    {"m_hPawn", handle_of(kPawnBase + i)},
                    {"m_PlayerDataGlobal.m_nHeroID", int64_t(p.hero)},
                    {"m_PlayerDataGlobal.m_iGoldNetWorth", p.net_worth},
                    {"m_PlayerDataGlobal.m_iLevel", int64_t(5)},
                    {"m_PlayerDataGlobal.m_iHealthMax", int64_t(kMicroMatchHealthMax[i])},
                    {"m_PlayerDataGlobal.m_bAlive", true}},
                          std::move(held))});
    // Every hero stands at game (0, 0, 100) but Cedar, at (5376, 0, 100).
    const bool cedar = i == 2;
    // The pawn has its own maximum health, the same for all four players, while the controller's
    // m_iHealthMax differs by player. A reader can tell from the value which of the two it took.
    std::vector<NamedChange> pawn = joined({{"m_iTeamNum", int64_t(p.team)},
                                            {"m_hController", handle_of(kControllerBase + i)},
                                            {"m_iHealth", int64_t(600)},
                                            {"m_iMaxHealth", int64_t(kMicroMatchPawnMaxHealth)},
                                            {"m_lifeState", int64_t(0)},
                                            {"m_pMovementServices", true}},
                                           placed_at(cedar ? 5376.0f : 0.0f, 0.0f, 100.0f));
    // Birch is the one player with an ability: the list holds a handle to entity 21, whose record
    // comes at the end of this function.
    if (i == 1) {
      pawn.push_back({"m_CCitadelAbilityComponent.m_vecAbilities", int64_t(1)});
      pawn.push_back({"m_CCitadelAbilityComponent.m_vecAbilities.0", handle_of(kBirchAbility)});
    }
    out.push_back({kPawnBase + i, true, "CCitadelPlayerPawn", std::move(pawn)});
  }
  // No lane or life state is set for the trooper, unlike the guardian below. Its yaw is the middle
  // of the three angles.
  out.push_back({kTrooper, true, "CNPC_Trooper",
                 joined({{"m_iTeamNum", int64_t(2)},
                         {"m_iHealth", int64_t(100)},
                         {"m_iMaxHealth", int64_t(100)},
                         {"CBodyComponent.m_skeletonInstance.m_angRotation",
                          std::array<float, 3>{0.0f, kMicroMatchTrooperYaw, 0.0f}}},
                        placed_at(1000, 500, 0))});
  out.push_back({kGuardian, true, "CNPC_TrooperBoss",
                 joined({{"m_iTeamNum", int64_t(3)},
                         {"m_iLane", int64_t(1)},
                         {"m_iHealth", int64_t(3000)},
                         {"m_iMaxHealth", int64_t(3000)},
                         {"m_lifeState", int64_t(0)}},
                        placed_at(-2000, 1000, 100))});
  // As a dl_midtown base guardian: 3,225 hp, its team in its subclass.
  out.push_back({kBaseGuardian, true, "CNPC_TrooperBarrackBoss",
                 joined({{"m_iTeamNum", int64_t(2)},
                         {"m_iLane", int64_t(1)},
                         {"m_nSubclassID", int64_t(string_token_hash("npc_barrack_boss_amber"))},
                         {"m_iHealth", int64_t(3225)},
                         {"m_iMaxHealth", int64_t(3225)},
                         {"m_lifeState", int64_t(0)}},
                        placed_at(-6000, -1500, 100))});
  // A base's sentry, of a class no unit kind names: a unit of its own class.
  out.push_back({kSentry, true, "CNPC_BaseDefenseSentry",
                 joined({{"m_iTeamNum", int64_t(2)},
                         {"m_iHealth", int64_t(1500)},
                         {"m_iMaxHealth", int64_t(1500)},
                         {"m_lifeState", int64_t(0)}},
                        placed_at(-5200, -1000, 100))});
  // These neutrals stand on the map while the rules entity carries no camp list. The schema and
  // the class list have to be built with the same option, or these records would have no layout.
  if (options.neutrals_without_camp_list) {
    static constexpr const char* kSubclasses[3] = {"neutral_trooper_weak", "neutral_trooper_normal",
                                                   "neutral_trooper_strong"};
    // Runs parallel to kSubclasses, kMicroMatchNeutrals and kMicroMatchNeutralHealth: i = 2 is the
    // strong trooper at scale 0.52 with the third position and health.
    static constexpr float kScales[3] = {0.28f, 0.38f, 0.52f};
    for (uint32_t i = 0; i < 3; ++i) {
      const float* at = kMicroMatchNeutrals[i];
      auto values = joined({{"m_iTeamNum", int64_t(4)},
                            {"m_nSubclassID", int64_t(string_token_hash(kSubclasses[i]))},
                            {"m_iHealth", int64_t(kMicroMatchNeutralHealth[i])},
                            {"m_iMaxHealth", int64_t(kMicroMatchNeutralHealth[i])},
                            {"m_lifeState", int64_t(0)}},
                           placed_at(at[0], at[1], at[2]));
      // The scale belongs to the skeleton instance and not to the unit, so its path runs through
      // the body component that placed_at marks present.
      values.push_back({"CBodyComponent.m_skeletonInstance.m_flScale", kScales[i]});
      out.push_back({kNeutralFirst + i, true, "CNPC_TrooperNeutral", std::move(values)});
    }
    out.push_back({kSacrifice, true, "CNPC_Neutral_SinnersSacrifice",
                   joined({{"m_iTeamNum", int64_t(4)},
                           {"m_nSubclassID", int64_t(string_token_hash("neutral_sinners_sacrifice"))},
                           {"m_iHealth", int64_t(500)},
                           {"m_iMaxHealth", int64_t(500)},
                           {"m_lifeState", int64_t(0)}},
                          placed_at(kMicroMatchSacrifice[0], kMicroMatchSacrifice[1], kMicroMatchSacrifice[2]))});
  }
  // The orb exists from tick 0, but its launch time lies ahead, at demo tick 352. It can be
  // attacked until tick 480, which is 128 ticks or 2 s later at the 1/64 s interval in the server
  // info.
  out.push_back({kSoulOrb, true, "CItemXP",
                 joined({{"m_iTeamNum", int64_t(0)},
                         {"m_timeLaunch", server_time(server_tick_of(352))},
                         {"m_flEndAttackableTime", server_time(server_tick_of(480))},
                         {"m_nLaunchNum", int64_t(3)}},
                        placed_at(500, 500, 100))});
  // The upgrade value starts with bit 16 set; the update at tick 384 sends 0x30000, which keeps
  // that bit and adds bit 17.
  out.push_back({kBirchAbility, true, "CCitadel_Ability_SignatureOne",
                 {{"m_nSubclassID", int64_t(1000)}, {"m_eAbilitySlot", int64_t(0)}, {"m_nUpgradeInfo", int64_t(0x10000)}}});
  return out;
}

// The entity changes of one tick after tick 0. The checks are independent, so events whose
// constants fall on the same tick all apply, and two records for one entity are then merged by
// build_micro_match. Values are new totals and not differences.
std::vector<Record> updates(int32_t tick) {
  std::vector<Record> out;
  // Sent on every tick, so a tick without events still has an entity update, with the tick base
  // moving in step with the packet's net_Tick.
  out.push_back({kRecorder, false, "", {{"m_nTickBase", int64_t(server_tick_of(tick))}}});
  if (tick == kMicroMatchEndTick) out.push_back({kRules, false, "", {{"m_pGameRules.m_eGameState", int64_t(8)}}});
  if (tick == 384) out.push_back({kBirchAbility, false, "", {{"m_nUpgradeInfo", int64_t(0x30000)}}});
  if (tick == kMicroMatchAshHealthMaxTick)
    out.push_back({kControllerBase, false, "", {{"m_PlayerDataGlobal.m_iHealthMax", int64_t(kMicroMatchAshHealthMax)}}});
  // A fall sets health to 0 and life state to 1 in the same tick, so no packet shows one without
  // the other.
  if (tick == kMicroMatchGuardianFalls)
    out.push_back({kGuardian, false, "", {{"m_iHealth", int64_t(0)}, {"m_lifeState", int64_t(1)}}});
  // Subtracts from the 3225 that creates gives this guardian; the two numbers have to change
  // together. As the value is absolute, this tick has to come before the guardian's fall, or its
  // health would rise again.
  if (tick == kMicroMatchDamage)
    out.push_back({kBaseGuardian, false, "", {{"m_iHealth", int64_t(3225 - kMicroMatchBaseGuardianHit)}}});
  // The controllers' totals follow one tick after the damage messages. Birch's 70 is the sum of
  // the two hits, 30 and 40, that messages sends, and Dune's objective damage equals the hit on
  // the base guardian.
  if (tick == kMicroMatchDamage + 1) {
    out.push_back({kControllerBase + 3, false, "",
                   {{"m_PlayerDataGlobal.m_iObjectiveDamage", int64_t(kMicroMatchBaseGuardianHit)}}});
    out.push_back({kControllerBase + 1, false, "",
                   {{"m_PlayerDataGlobal.m_iHeroDamage", int64_t(kMicroMatchBirchDamageBefore + 70)}}});
  }
  if (tick == kMicroMatchBaseGuardianFalls)
    out.push_back({kBaseGuardian, false, "", {{"m_iHealth", int64_t(0)}, {"m_lifeState", int64_t(1)}}});
  // Birch's list goes from unset to one item. The same item is named by the message on this tick
  // and by the notice three ticks later.
  if (tick == kMicroMatchPurchase)
    out.push_back({kControllerBase + 1, false, "",
                   {{"m_PlayerDataGlobal.m_vecUpgrades", int64_t(1)},
                    {"m_PlayerDataGlobal.m_vecUpgrades.0", int64_t(kMicroMatchItem)}}});
  // The counters agree with the kill message of this tick: Birch kills, Cedar assists and Dune
  // dies.
  if (tick == kMicroMatchKill) {
    out.push_back({kControllerBase + 1, false, "", {{"m_PlayerDataGlobal.m_iPlayerKills", int64_t(1)}}});
    out.push_back({kControllerBase + 2, false, "", {{"m_PlayerDataGlobal.m_iPlayerAssists", int64_t(1)}}});
    out.push_back({kControllerBase + 3, false, "", {{"m_PlayerDataGlobal.m_iDeaths", int64_t(1)}}});
  }
  return out;
}

ProtoWriter game_vector(float x, float y, float z) {
  ProtoWriter v;
  v.field_float(1, x).field_float(2, y).field_float(3, z);
  return v;
}

// The create message and the end message carry the same number, which is what lets a reader match
// them.
constexpr uint32_t kJarParticle = 1;

// The game messages of a tick: (packet message type, body); user messages come wrapped.
std::vector<std::pair<int32_t, std::vector<uint8_t>>> messages(int32_t tick) {
  // Stays empty on a tick without an event, and that packet then holds just its tick and entity
  // data. Otherwise messages go out in the order they are appended.
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> out;
  // Wraps a body with its inner type for messages that travel as user messages. The bullets
  // message skips this and is appended under its own packet type, 450.
  auto user = [&](int32_t inner, const ProtoWriter& body) {
    out.emplace_back(demo::svc_UserMessage, user_message_body(inner, body.bytes()));
  };
  // Most bodies below name pawns by plain entity index. The exceptions are the particle's owner
  // and the fallen base guardian, which go by handle.
  const uint32_t ash_pawn = kPawnBase, birch_pawn = kPawnBase + 1, cedar_pawn = kPawnBase + 2, dune_pawn = kPawnBase + 3;
  if (tick == kMicroMatchPurchase) {
    ProtoWriter changed;
    changed.field_int32(1, 1).field_varint(2, kMicroMatchItem).field_int32(3, 0);
    user(309, changed);
  }
  // Follows the purchase itself by three ticks, so a reader that took the notice as the time of
  // purchase would be late by that much.
  if (tick == kMicroMatchPurchase + 3) {
    ProtoWriter notice;
    notice.field_int32(1, 1).field_varint(2, kMicroMatchItem).field_varint(4, 1);
    user(360, notice);
  }
  // The particle is named by the 64-bit hash of its resource name, not by text. Narrowing the
  // handle to 32 bits loses nothing, as even the orb's, the largest index here, is 2621500.
  if (tick == kMicroMatchCast) {
    ProtoWriter create;
    create.field_fixed64(1, resource_name_hash(kMicroMatchCastParticle))
        .field_varint(3, static_cast<uint32_t>(handle_of(ash_pawn)))
        .field_message(10, game_vector(100.0f, 0.0f, 100.0f));
    ProtoWriter pm;
    pm.field_varint(1, 0).field_varint(2, kJarParticle).field_message(4, create);
    user(145, pm);
  }
  // Ends the particle with an empty message in field 3, where the create used field 4 and a
  // different first value; kJarParticle ties it to the cast.
  if (tick == kMicroMatchCastEnd) {
    ProtoWriter pm;
    pm.field_varint(1, 2).field_varint(2, kJarParticle).field_message(3, ProtoWriter{});
    user(145, pm);
  }
  if (tick == kMicroMatchDamage) {
    // Two separate messages for one victim and attacker in the same tick. Field 6 holds the unit
    // hit and field 8 the one who dealt it, here Dune and Birch, so a reader has to add both to
    // reach 70.
    for (int32_t lost : {30, 40}) {
      ProtoWriter d;
      d.field_int32(4, 1).field_int32(6, int32_t(dune_pawn)).field_int32(8, int32_t(birch_pawn)).field_int32(20, lost);
      user(300, d);
    }
    ProtoWriter hit;
    hit.field_int32(4, 1).field_int32(6, int32_t(kBaseGuardian)).field_int32(8, int32_t(dune_pawn))
        .field_int32(20, kMicroMatchBaseGuardianHit);
    user(300, hit);
    // The shot starts at z = 164, 64 inches above the position that creates gives Birch.
    ProtoWriter bullets;
    bullets.field_message(1, game_vector(0.0f, 0.0f, 164.0f)).field_int32(5, int32_t(birch_pawn)).field_varint(25, 1);
    out.emplace_back(450, bullets.bytes());
  }
  if (tick == kMicroMatchKill) {
    ProtoWriter k;
    k.field_int32(1, int32_t(dune_pawn)).field_int32(3, int32_t(birch_pawn));
    // Field 4 repeats, one entry per call. The list includes the killer and the victim as well as
    // Cedar, so a reader that counts assists has to drop those two.
    for (uint32_t a : {cedar_pawn, birch_pawn, dune_pawn}) k.field_int32(4, int32_t(a));
    user(319, k);
  }
  if (tick == kMicroMatchBaseGuardianFalls) {
    ProtoWriter killed;
    killed.field_int32(1, 2).field_int32(3, int32_t(handle_of(kBaseGuardian))).field_int32(5, int32_t(dune_pawn));
    user(347, killed);
  }
  // Built from the inside out: the player goes into info, info into contents, and contents is
  // serialized and stored as a bytes field. A reader has to parse that field as a message of its
  // own.
  if (tick == kMicroMatchDetails) {
    ProtoWriter player, info, contents, details;
    player.field_varint(1, 104).field_varint(8, 3);
    info.field_message(4, player).field_varint(6, 4242);
    contents.field_message(2, info);
    details.field_bytes(1, contents.bytes());
    user(316, details);
  }
  return out;
}

}  // namespace

// Writes the whole demo in one pass: setup commands, one packet per tick, then the stop and file
// info. The seed is recorded in the scenario but changes nothing in the bytes, so the same options
// give the same match. An error from the schema or from a record ends the build without a
// scenario.
Result<Scenario> build_micro_match(uint64_t seed, const MicroMatchOptions& options) {
  Scenario s;
  s.name = options.neutrals_without_camp_list ? "micro_match_neutrals" : "micro_match";
  s.seed = seed;
  const SerializerBuilder schema = micro_match_schema(options);
  // Built from the same schema that is sent below, so the field paths in the entity data match the
  // layout a reader takes from the demo.
  auto named = NamedFields::of(schema);
  if (!named) return fail(named.error());

  DemoBuilder demo;
  // Layouts and classes have to precede the first entity packet, since its data can't be decoded
  // without them.
  demo.command(demo::DEM_FileHeader, 0, file_header_body("dl_midtown"));
  demo.command(demo::DEM_SendTables, 0, schema.send_tables_body());
  std::vector<std::pair<int32_t, std::string>> classes;
  // Ids come from the longer list but equal the position in either one, so the rows are numbered
  // from 0 without gaps.
  for (const std::string& name : micro_match_classes(options)) classes.emplace_back(class_id_of(name), name);
  demo.command(demo::DEM_ClassInfo, 0, class_info_body(classes));
  PacketWriter signon;
  // Starts two server ticks before tick 0, so the server tick still rises when the first packet
  // arrives.
  signon.message(demo::net_Tick, net_tick_body(uint32_t(server_tick_of(0) - 2)));
  signon.message(demo::svc_ServerInfo, server_info_body("dl_midtown"));
  // The baseline table is created without entries, so no entity gets default values from it and
  // each create has to carry the values that matter.
  signon.message(demo::svc_CreateStringTable, demo::testkit::StringTableWriter().create_message("instancebaseline"));
  demo.command(demo::DEM_SignonPacket, 0, packet_body(signon.finish()));
  demo.command(demo::DEM_SyncTick, 0, {});

  // Derived from the highest class id, 9 or, with the neutrals, 11. A reader works out the same
  // width from the class list; any other width would shift the bits after each class id.
  const uint32_t class_bits = demo::class_id_bit_count(static_cast<int32_t>(classes.size()) - 1);
  std::map<uint32_t, std::string> live;  // entity index -> class name
  s.first_tick = 0;
  s.last_tick = kMicroMatchTicks - 1;
  for (int32_t tick = 0; tick < kMicroMatchTicks; ++tick) {
    // Tick 0 takes creates alone and updates is not asked, so an entity event placed at tick 0
    // would leave no record.
    std::vector<Record> records = tick == 0 ? creates(options) : updates(tick);
    // Entity data encodes each index as a step from the previous one, so records have to ascend.
    // The stable sort keeps several updates of one entity in the order updates made them.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.index < b.index; });
    // One record per entity: later updates of the same tick join the first.
    std::vector<Record> merged;
    // Checking the last merged record is enough because equal indexes are now adjacent. If the
    // purchase and the kill fell on one tick, Birch's two updates would become one with all their
    // values. A create is not folded into another record.
    for (Record& r : records) {
      if (!merged.empty() && merged.back().index == r.index && !r.create)
        for (auto& v : r.values) merged.back().values.push_back(std::move(v));
      else
        merged.push_back(std::move(r));
    }
    records = std::move(merged);
    EntityDeltaWriter entities(class_bits);
    for (Record& r : records) {
      // Has to come before the lookup below, so that a create resolves its paths under its own
      // class. An update relies on an entry made at tick 0.
      if (r.create) live[r.index] = r.class_name;
      auto changes = named->changes(live[r.index], r.values);
      if (!changes) return fail(fmt::format("micro_match tick {}: {}", tick, changes.error()));
      if (r.create) {
        entities.create(r.index, static_cast<uint32_t>(class_id_of(r.class_name)), serial_of(r.index), *changes);
      } else {
        entities.update(r.index, *changes);
        // Just updates are counted; the creates of tick 0 add neither to entity_updates nor to
        // field_values.
        ++s.stats.entity_updates;
        s.stats.field_values += changes->size();
      }
    }
    PacketWriter packet;
    // The tick comes first and entities precede messages, so a reader that works in order knows
    // the time and the new state before it meets an event. The base guardian, for instance, is
    // already at health 0 when its death message arrives.
    packet.message(demo::net_Tick, net_tick_body(uint32_t(server_tick_of(tick))));
    packet.message(demo::svc_PacketEntities, entities.message_body());
    for (const auto& [type, body] : messages(tick)) {
      packet.message(type, body);
      // Counts everything messages returns, including the bullets message that has no user message
      // wrapper.
      ++s.stats.user_messages;
    }
    demo.command(demo::DEM_Packet, static_cast<uint32_t>(tick), packet_body(packet.finish()), true);
    ++s.stats.ticks;
  }
  demo.command(demo::DEM_Stop, static_cast<uint32_t>(s.last_tick), {});
  demo.file_info();
  // Stamped with the last tick, kMicroMatchTicks - 1, while the body gives the number of ticks,
  // one more, because ticks start at 0.
  demo.command(demo::DEM_FileInfo, static_cast<uint32_t>(s.last_tick),
               file_info_body(kMicroMatchSeconds, kMicroMatchTicks));
  s.bytes = demo.finish();
  return s;
}

}  // namespace vv::synth
