#pragma once
// micro_match: 12 s at 64 ticks (ticks 0-767, one Snappy packet each, then a stop) on dl_midtown,
// recorded the way SourceTV records: the recording starts 16 s into the server's time, every
// packet opens with a net_Tick of the server's tick (the demo tick + 1024), and only the
// recorder's controller (5, "DemoRecorder", team 1, no pawn, no Steam id) carries a tick base.
//   Game rules (entity 40): start time 2.0 (server tick 128), the game's match clock 0 at that
//   tick, so the first tick reads match time 14 s; game state 2, then 8 from tick 710; two camps
//   at game (1000, 0, 0) and (0, 0, 0), next spawns at server times 46.0 and 61.0, the second the
//   mid boss's; the minimap box dl_midtown's game rules send, -10752 .. 10752 on both axes.
//   Teams: 41 (team 2), 42 (team 3). Controllers 1-4 and their pawns 11-14:
//   Ash (team 3, hero 13, a bot: Steam id 0), Birch (2, 6), Cedar (2, 1), Dune (3, 27); accounts
//   102-104 for the others; net worth 1100, 1200, 1300, 1400; level 5, alive; the game's maximum
//   health (m_PlayerDataGlobal.m_iHealthMax, counting level and items) 0 (not sent yet), 770,
//   820 and 910, Ash's 740 from tick 384. Cedar holds item 7002, bought before the recording
//   began: its m_vecUpgrades lists it from the first tick, with no purchase message. Birch had
//   dealt heroes 187 damage before the recording began (m_iHeroDamage), 257 from tick 501.
//   Pawns: health 600 of 700 (m_iMaxHealth, the hero's base), at game (0, 0, 100), Cedar's at
//   (5376, 0, 100). Birch's pawn lists
//   ability entity 21 (id 1000, slot 0, upgrade bits 0x10000, 0x30000 from tick 384).
//   World: a trooper (50, team 2, health 100 of 100, at (1000, 500, 0), facing yaw 30 as the
//   game writes qangle_precise); a lane guardian (51, team 3, lane 1, 3000 of 3000, at
//   (-2000, 1000, 100), dead from tick 448); a base guardian as the game's builds up to 6126 name
//   it (52, CNPC_TrooperBarrackBoss, team 2, lane 1, subclass npc_barrack_boss_amber, 3225 of
//   3225 at (-6000, -1500, 100), hit for 25 by Dune at tick 500, so Dune's objective damage is 25
//   from tick 501, and dead with a boss-kill message (347) at tick 576); a base's sentry (53,
//   CNPC_BaseDefenseSentry, a class no unit kind names, team 2, 1500 of 1500 at (-5200, -1000,
//   100), standing throughout); a soul orb (60, launch
//   at tick 352, attackable until tick 480, launch number 3, at (500, 500, 100)).
//   Game messages: tick 200 a purchase (309) of item 7001 for player slot 1 (Birch), whose
//   m_vecUpgrades is [7001] from then; tick 203 its quick-buy notice (360). Tick 300 particle 1
//   (145) of nurse_jar_explosion created on Ash's pawn, aggregation point (100, 0, 100), released
//   at tick 620. Tick 500 two damage messages (300) from Birch's pawn to Dune's, health lost 30
//   and 40, bullets; and a fire-bullets event (450) of Birch's pawn from (0, 0, 164) without
//   angles, range or target, an ability fired as a bullet. Tick 512 a hero kill (319): victim Dune, attacker Birch, assisters
//   Cedar, Birch, Dune; Birch's kills, Dune's deaths and Cedar's assists are 1 from then. Tick 760
//   post-match details (316): match 4242, account 104 (Dune) with 3 kills.
#include <cstdint>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "tests/support/demo_testkit/serializer_builder.h"
#include "tests/support/synth_demo/scenario.h"

namespace vv::synth {

inline constexpr int32_t kMicroMatchTicks = 768;
inline constexpr float kMicroMatchSeconds = 12.0f;
inline constexpr int32_t kMicroMatchEndTick = 710;
inline constexpr int32_t kMicroMatchGuardianFalls = 448;
inline constexpr int32_t kMicroMatchBaseGuardianFalls = 576;
inline constexpr int32_t kMicroMatchBaseGuardianHit = 25;
inline constexpr int32_t kMicroMatchPurchase = 200;
inline constexpr uint32_t kMicroMatchItem = 7001;
inline constexpr uint32_t kMicroMatchHeldItem = 7002;
inline constexpr int32_t kMicroMatchCast = 300;
inline constexpr int32_t kMicroMatchCastEnd = 620;
inline constexpr const char* kMicroMatchCastParticle = "particles/abilities/nurse/nurse_jar_explosion.vpcf";
inline constexpr int32_t kMicroMatchDamage = 500;
inline constexpr int32_t kMicroMatchKill = 512;
inline constexpr int32_t kMicroMatchDetails = 760;
// The server's tick at demo tick 0, the game's start (server tick) and the match time at tick 0.
inline constexpr int32_t kMicroMatchServerTickOffset = 1024;
inline constexpr int32_t kMicroMatchStartServerTick = 128;
inline constexpr float kMicroMatchFirstMatchTime = 14.0f;
inline constexpr float kMicroMatchCampSpawns[2] = {46.0f, 61.0f};
inline constexpr float kMicroMatchTrooperYaw = 30.0f;
inline constexpr float kMicroMatchMinimapInches = 10752.0f;
// The controllers' m_iHealthMax in player order (Ash, Birch, Cedar, Dune), the pawns'
// m_iMaxHealth, and Ash's from its tick on.
inline constexpr int32_t kMicroMatchHealthMax[4] = {0, 770, 820, 910};
inline constexpr int32_t kMicroMatchPawnMaxHealth = 700;
inline constexpr int32_t kMicroMatchAshHealthMaxTick = 384;
inline constexpr int32_t kMicroMatchAshHealthMax = 740;
inline constexpr int32_t kMicroMatchBirchDamageBefore = 187;

// With `neutrals_without_camp_list`, the match as the game's recordings hold it: game rules that
// send no camp list, and a camp of three neutral creatures (CNPC_TrooperNeutral, team 4, subclasses
// neutral_trooper_weak, _normal and _strong: 200, 500 and 1760 health, model scales 0.28, 0.38 and
// 0.52) about game (3000, -2000, 0), and a Sinner's Sacrifice (CNPC_Neutral_SinnersSacrifice, team
// 4, neutral_sinners_sacrifice, 500 health) at (-3000, 2500, 0), standing throughout.
struct MicroMatchOptions {
  bool neutrals_without_camp_list = false;
};
inline constexpr float kMicroMatchNeutrals[3][3] = {{3000, -2000, 0}, {3100, -2050, 0}, {2950, -1900, 0}};
inline constexpr int32_t kMicroMatchNeutralHealth[3] = {200, 500, 1760};
inline constexpr float kMicroMatchSacrifice[3] = {-3000, 2500, 0};

vv::Result<Scenario> build_micro_match(uint64_t seed, const MicroMatchOptions& options = {});

// Its serializers, nested the way the game nests them (also for states built directly), and
// its network classes in name order, ids 0.. as the engine numbers them; the neutrals' two
// classes come last when asked for.
demo::testkit::SerializerBuilder micro_match_schema(const MicroMatchOptions& options = {});
const std::vector<std::string>& micro_match_classes(const MicroMatchOptions& options = {});

}  // namespace vv::synth
