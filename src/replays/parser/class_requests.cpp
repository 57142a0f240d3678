/*
 * Decides which entity classes, which of their fields and which message types to request for a
 * replay. scan_replay_classes first sorts the replay's own serializers into abilities, projectiles
 * and units that no table names; build_replay_class_requests then joins that result with the fixed
 * table and the NPC table. The field lists are shared between classes, so a change to one list
 * changes the request of each class that uses it.
 */
#include "src/replays/parser/class_requests.h"

#include <array>
#include <string_view>

#include "demo/entity/serializer_bindings.h"
#include "src/replays/parser/npc_tables.h"
#include "src/replays/parser/replay_parse_state.h"

namespace vv {

namespace {

using Names = std::vector<std::string>;

// The game sends the outside-world flag with the origin's cells.
constexpr const char* kOriginOutsideWorld = "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_nOutsideWorld";

// Expands to six initialisers separated by commas, so it works only inside a braced list and needs
// its own comma after it. A position takes both the cell numbers and the offsets within the cell,
// which is why the six go together.
#define VV_CELL_ORIGIN                                                                                         \
  "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX", "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellY", \
      "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellZ", "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX", \
      "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecY", "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecZ"

// Like the other lists here, this one is a local static: built on the first call and valid until
// the program ends, so returning a reference is fine. The neutral camp vectors are requested by
// their own name, without paths to single elements.
const Names& game_rules_list() {
  static const Names k{"m_pGameRules.m_flGameStartTime",          "m_pGameRules.m_nTotalPausedTicks",
                       "m_pGameRules.m_bGamePaused",              "m_pGameRules.m_nPauseStartTick",
                       "m_pGameRules.m_eGameState",               "m_pGameRules.m_vecNeutralCampTimerOrigins",
                       "m_pGameRules.m_vecNeutralCampNextSpawnTimes", "m_pGameRules.m_vecNeutralCampTimerIsMidBoss",
                       "m_pGameRules.m_iMidbossKillCount",        "m_pGameRules.m_iAmberRejuvCount",
                       "m_pGameRules.m_iSapphireRejuvCount",      "m_pGameRules.m_bServerPaused",
                       "m_pGameRules.m_nMatchClockUpdateTick",    "m_pGameRules.m_flMatchClockAtLastUpdate",
                       "m_pGameRules.m_vMinimapMins",             "m_pGameRules.m_vMinimapMaxs"};
  return k;
}
const Names& team_list() {
  static const Names k{"m_iTeamNum", "m_iScore", "m_nBossesAlive", "m_nBossesMax"};
  return k;
}
// m_vecAbilities holds handles, which read_pawn_abilities follows to separate entities. The
// ability classes must therefore be requested as well, or those handles lead to nothing useful.
const Names& pawn_list() {
  static const Names k{"m_iHealth", "m_iMaxHealth", "m_iTeamNum", "m_lifeState", "m_hController", "m_angEyeAngles",
                       "m_angClientCamera", "m_vecVelocity.m_vecX", "m_vecVelocity.m_vecY", "m_vecVelocity.m_vecZ",
                       "m_fFlags", "m_pMovementServices.m_bDucked", "m_vecViewOffset.m_vecZ", "m_MoveType",
                       VV_CELL_ORIGIN, "m_CCitadelAbilityComponent.m_vecAbilities"};
  return k;
}
// Each start time is named twice, bare and with .m_flTime, so a replay matches whether it sends
// the time as a plain value or inside a structure. The dash, melee and mantle lists do the same
// for their times.
const Names& jump_list() {
  static const Names k{"m_bJumped",
                       "m_nConsecutiveWallJumps",
                       "m_nConsecutiveAirJumps",
                       "m_flGroundDashJumpStartTime",
                       "m_flGroundDashJumpStartTime.m_flTime",
                       "m_flDashJumpStartTime",
                       "m_flDashJumpStartTime.m_flTime"};
  return k;
}
// The angle and the tick have one form only; the two execute times have both.
const Names& dash_list() {
  static const Names k{"m_GroundDashExecuteTime", "m_GroundDashExecuteTime.m_flTime", "m_flAirDashCastTime",
                       "m_flAirDashCastTime.m_flTime", "m_flDashAngle", "m_nLastGroundDashTick"};
  return k;
}
const Names& melee_list() {
  static const Names k{"m_bUsingThisMelee",        "m_bUsingMeleeTagActive",       "m_eCurrentAttackState",
                       "m_eCurrentAttackType",     "m_flAttackTriggeredTime",      "m_flAttackTriggeredTime.m_flTime",
                       "m_flStateStartTime",       "m_flStateStartTime.m_flTime",  "m_flDashStartTime",
                       "m_flDashStartTime.m_flTime", "m_flLastActivateTime",       "m_flLastActivateTime.m_flTime"};
  return k;
}
const Names& mantle_list() {
  static const Names k{"m_flStartTime", "m_flStartTime.m_flTime", "m_flVertOffset", "m_nMantleTypeIndex"};
  return k;
}
// m_bAlive is the flag update_signature_abilities gets as `alive`. m_vecAbilityUpgradeState is a
// list whose elements carry the upgrades; as with the pawn's abilities, only the list itself is
// named.
const Names& controller_list() {
  static const Names k{"m_nTickBase",
                       "m_iTeamNum",
                       "m_steamID",
                       "m_iszPlayerName",
                       "m_hHeroPawn",
                       "m_hPawn",
                       "m_PlayerDataGlobal.m_nHeroID",
                       "m_PlayerDataGlobal.m_iGoldNetWorth",
                       "m_PlayerDataGlobal.m_iPlayerKills",
                       "m_PlayerDataGlobal.m_iDeaths",
                       "m_PlayerDataGlobal.m_iPlayerAssists",
                       "m_PlayerDataGlobal.m_iLevel",
                       "m_PlayerDataGlobal.m_iHealthMax",
                       "m_PlayerDataGlobal.m_bAlive",
                       "m_PlayerDataGlobal.m_flRespawnTime",
                       "m_PlayerDataGlobal.m_bUltimateTrained",
                       "m_PlayerDataGlobal.m_flUltimateCooldownStart",
                       "m_PlayerDataGlobal.m_flUltimateCooldownEnd",
                       "m_PlayerDataGlobal.m_flUltimateStoppedCooldownRemaining",
                       "m_PlayerDataGlobal.m_iHeroDamage",
                       "m_PlayerDataGlobal.m_iObjectiveDamage",
                       "m_PlayerDataGlobal.m_iHeroHealing",
                       "m_PlayerDataGlobal.m_iSelfHealing",
                       "m_PlayerDataGlobal.m_iLastHits",
                       "m_PlayerDataGlobal.m_iDenies",
                       "m_PlayerDataGlobal.m_vecUpgrades",
                       "m_PlayerDataGlobal.m_vecAbilityUpgradeState"};
  return k;
}
// Used for three rows of the fixed table, for each NPC table entry and for the units found by the
// scan. Subclass id and model scale are each asked for under two paths, because the place they are
// sent from can differ.
const Names& unit_list() {
  static const Names k{"m_iHealth", "m_iMaxHealth", "m_iTeamNum", "m_lifeState", "m_iLane", "m_ePhase", "m_nSubclassID",
                       "CEntityIdentity.m_nSubclassID", "CBodyComponent.m_skeletonInstance.m_flScale",
                       "m_flModelScale", VV_CELL_ORIGIN, "CBodyComponent.m_skeletonInstance.m_angRotation", "m_bFinal"};
  return k;
}
// One list for sixteen classes, from CItemXP to CNPC_ChessPiece, so it is a union of what they
// need and not a description of any single one. The outside-world flag is named both on the entity
// and beside the origin's cells.
const Names& world_object_list() {
  static const Names k{"m_iTeamNum",
                       "m_fEffects",
                       "m_nOutsideWorld",
                       kOriginOutsideWorld,
                       "m_iHealth",
                       "m_lifeState",
                       "m_timeLaunch",
                       "m_timeLaunch.m_flTime",
                       "m_flEndAttackableTime",
                       "m_flEndAttackableTime.m_flTime",
                       "m_nLaunchNum",
                       "m_nCurrencyValue",
                       "m_nCurrencyAmount",
                       "m_iGoldReward",
                       "m_bActive",
                       "m_flModelScale",
                       "CBodyComponent.m_skeletonInstance.m_flScale",
                       VV_CELL_ORIGIN,
                       "CBodyComponent.m_skeletonInstance.m_angRotation"};
  return k;
}
// Both upgrade fields are requested because read_pawn_abilities accepts either: it uses
// m_nUpgradeInfo if present, and otherwise shifts m_nUpgradeBits left by 16 to get the same
// layout.
const Names& ability_list() {
  static const Names k{"m_nSubclassID",      "m_eAbilitySlot",       "m_flCooldownStart", "m_flCooldownEnd",
                       "m_flStoppedCooldownRemaining", "m_iRemainingCharges", "m_nUpgradeInfo", "m_nUpgradeBits"};
  return k;
}
// The thrower and the owner are both requested, as two separate handles that can lead back to a
// player.
const Names& projectile_list() {
  static const Names k{"m_iTeamNum", "m_hThrower", "m_hOwnerEntity", "m_abilityID", "m_fEffects", "m_nOutsideWorld",
                       kOriginOutsideWorld, VV_CELL_ORIGIN, "CBodyComponent.m_skeletonInstance.m_angRotation"};
  return k;
}
#undef VV_CELL_ORIGIN

// Holds a function instead of the list itself: a vector of strings could not live in a constexpr
// table, and this way each list is built only when asked for.
struct FixedRequest {
  std::string_view class_name;
  const Names& (*list)();
};

constexpr FixedRequest kFixed[] = {
    {"CCitadelGameRulesProxy", game_rules_list},
    {"CCitadelTeam", team_list},
    {"CCitadelPlayerPawn", pawn_list},
    {"CCitadel_Ability_Jump", jump_list},
    {"CCitadel_Ability_Dash", dash_list},
    {"CCitadel_Ability_HoldMelee", melee_list},
    {"CCitadel_Ability_Mantle", mantle_list},
    {"CCitadelPlayerController", controller_list},
    {"CNPC_BaseDefenseSentry", unit_list},
    {"CCitadel_BreakableProp", unit_list},
    {"CCitadel_PickupItemSpawner", unit_list},
    {"CItemXP", world_object_list},
    {"CCitadelItemPunchableNeutralGold", world_object_list},
    {"CCitadel_BreakablePropGoldPickup", world_object_list},
    {"CCitadel_Pickup_Gold", world_object_list},
    {"CCitadel_Pickup_Currency", world_object_list},
    {"CCitadelItemPickupIdol", world_object_list},
    {"CNPC_NurseLeech", world_object_list},
    {"CNPC_ShieldedSentry", world_object_list},
    {"CCitadel_MagicianTurret", world_object_list},
    {"CCitadel_RestorativeGooCube", world_object_list},
    {"CCitadelViscousBall", world_object_list},
    {"CCitadel_Ice_Dome_Blocker", world_object_list},
    {"CCitadel_FissureWall", world_object_list},
    {"CCitadel_GuidedArrow_OwlModel", world_object_list},
    {"CCitadel_Bounce_Pad", world_object_list},
    {"CNPC_ChessPiece", world_object_list},
};
// Adding or removing a row means changing this number too, which guards against an accidental edit
// of the table.
static_assert(std::size(kFixed) == 27);

constexpr uint32_t kWantedTypes[] = {145, 300, 309, 316, 319, 347, 360, 365, 450};

}  // namespace

// Puts each serializer in at most one group, and the first test that fits wins. An ability class
// with "Projectile" in its name is therefore listed as an ability and not as a projectile.
ScannedReplayClasses scan_replay_classes(const demo::SerializerSet& serializers) {
  ScannedReplayClasses out;
  for (const auto& [name, serializer] : serializers.by_name) {
    // A name can be present without a serializer; there are no fields to test then, so it is
    // passed over.
    if (!serializer) continue;
    // Both fields are needed: m_nSubclassID alone is no proof of an ability, since units are asked
    // for it too.
    if (demo::field_path_by_name(*serializer, "m_nSubclassID") && demo::field_path_by_name(*serializer, "m_eAbilitySlot")) {
      out.ability_classes.push_back(name);
    } else if (name.find("Projectile") != std::string::npos &&
               demo::field_path_by_name(*serializer, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX")) {
      // The origin test leaves out classes that have the word in their name but no position to
      // follow.
      out.projectile_classes.push_back(name);
    } else if (role_of_class(name, false) == ReplayClassRole::Npc && npc_class_of(name) == NpcClass::Other &&
               demo::field_path_by_name(*serializer, "m_iHealth") && demo::field_path_by_name(*serializer, "m_iTeamNum") &&
               demo::field_path_by_name(*serializer, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX")) {
      // These are NPC classes that npc_class_of has no specific kind for. Health, team and
      // position must all exist, since without them there would be no unit to show.
      out.unlisted_unit_classes.push_back(name);
    }
  }
  return out;
}

// Adds the fixed classes, then the NPC table, then the scanned groups. Names go into a set, while
// property requests go into a list, where one class can appear more than once.
ReplayClassRequests build_replay_class_requests(const ScannedReplayClasses& scanned) {
  ReplayClassRequests out;
  out.requested_classes.names.reserve(20);
  out.property_requests.reserve(20);
  for (const FixedRequest& r : kFixed) {
    out.requested_classes.names.emplace(r.class_name);
    // The field list is copied into the request, so changing a request later does not touch the
    // shared list.
    out.property_requests.push_back({std::string(r.class_name), r.list()});
  }
  for (const NpcClassName& unit : npc_class_names()) {
    out.requested_classes.names.emplace(unit.name);
    out.property_requests.push_back({std::string(unit.name), unit_list()});
  }
  for (const std::string& name : scanned.ability_classes) {
    out.requested_classes.names.insert(name);
    // Added even if the class is already in the fixed table. CCitadel_Ability_Jump, when the scan
    // finds it, so gets a second request with the ability fields beside its jump fields, and
    // read_pawn_abilities reads the subclass id of such entities too.
    out.property_requests.push_back({name, ability_list()});
  }
  for (const std::string& name : scanned.projectile_classes) {
    out.requested_classes.names.insert(name);
    out.property_requests.push_back({name, projectile_list()});
  }
  // Here a class already requested is skipped, so its earlier field list stands. If the scan
  // reports CNPC_NurseLeech, it keeps the world object fields and does not get the unit fields as
  // well.
  for (const std::string& name : scanned.unlisted_unit_classes)
    if (out.requested_classes.names.insert(name).second) out.property_requests.push_back({name, unit_list()});
  out.projectile_classes.reserve(scanned.projectile_classes.size());
  // The projectile names are also kept apart, because the set of requested classes no longer tells
  // which of them are projectiles.
  out.projectile_classes.insert(scanned.projectile_classes.begin(), scanned.projectile_classes.end());
  out.wanted_message_types.reserve(std::size(kWantedTypes));
  out.wanted_message_types.insert(std::begin(kWantedTypes), std::end(kWantedTypes));
  return out;
}

}  // namespace vv
