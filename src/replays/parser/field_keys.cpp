/*
 * Turns field names into keys once per serializer, so that readers need not look fields up by text
 * for each entity. Each resolver asks replay_key for its names, and a name the serializer lacks
 * leaves an empty key instead of failing, which readers must allow for. The game rules, controller
 * and pawn sets also keep their serializer, because vector elements get keys later, when the
 * caller knows how many it needs. The resolve function of a set must therefore run before the
 * functions that grow its lists.
 */
#include "src/replays/parser/field_keys.h"

#include <fmt/format.h>

#include <string>

#include "demo/entity/serializer_bindings.h"

namespace vv {

// The fallback is tried only when the first name is absent, so the order of the two names decides
// which field wins in a class that has both. An empty fallback means there is no second name.
ReplayKey replay_key(const demo::Serializer& serializer, std::string_view name, std::string_view fallback) {
  if (auto k = demo::field_path_by_name(serializer, name)) return k;
  if (!fallback.empty()) return demo::field_path_by_name(serializer, fallback);
  return std::nullopt;
}

namespace {

// Ends in a dot, since origin_keys appends the axis field directly; the rotation and scale names
// below are complete paths.
constexpr std::string_view kOrigin = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
constexpr std::string_view kRotation = "CBodyComponent.m_skeletonInstance.m_angRotation";
constexpr std::string_view kSkeletonScale = "CBodyComponent.m_skeletonInstance.m_flScale";

// The game sends the flag with the origin's cells; a class of its own keeps it at the top.
ReplayKey outside_world_key(const demo::Serializer& s) {
  return replay_key(s, "m_nOutsideWorld", "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_nOutsideWorld");
}

// Index 0, 1, 2 is X, Y, Z in both arrays. For i = 0 the names end in "m_vecOrigin.m_cellX" and
// "m_vecOrigin.m_vecX": the cell and the offset within it, which are needed together to place an
// entity.
ReplayCellKeys origin_keys(const demo::Serializer& s) {
  ReplayCellKeys k;
  const char* axes[3] = {"X", "Y", "Z"};
  for (size_t i = 0; i < 3; ++i) {
    k.cell[i] = replay_key(s, fmt::format("{}m_cell{}", kOrigin, axes[i]));
    k.offset[i] = replay_key(s, fmt::format("{}m_vec{}", kOrigin, axes[i]));
  }
  return k;
}

// A timer tried with its networked wrapper first.
ReplayKey timer(const demo::Serializer& s, std::string_view name) {
  // "m_flStartTime" is looked up as "m_flStartTime.m_flTime" and then as the bare name, so both
  // layouts give one key and readers need not tell them apart.
  return replay_key(s, fmt::format("{}.m_flTime", name), name);
}

// A null serializer gives an empty key, so a growing list still reaches its asked length and its
// indexes stay in step with the vector's elements.
ReplayKey key_of(const std::shared_ptr<const demo::Serializer>& s, const std::string& name) {
  return s ? replay_key(*s, name) : std::nullopt;
}

}  // namespace

GameRulesKeys resolve_game_rules_keys(std::shared_ptr<const demo::Serializer> serializer) {
  GameRulesKeys k;
  if (!serializer) return k;
  // The reference stays valid after the pointer is moved into k below, because the move hands over
  // ownership and leaves the serializer object where it is.
  const demo::Serializer& s = *serializer;
  k.start_time = replay_key(s, "m_pGameRules.m_flGameStartTime");
  k.paused_ticks = replay_key(s, "m_pGameRules.m_nTotalPausedTicks");
  k.game_state = replay_key(s, "m_pGameRules.m_eGameState");
  // This and the next two are keys of the vectors themselves; resolve_camp_timer_keys adds those
  // of their elements.
  k.camp_origins = replay_key(s, "m_pGameRules.m_vecNeutralCampTimerOrigins");
  k.camp_spawn_times = replay_key(s, "m_pGameRules.m_vecNeutralCampNextSpawnTimes");
  k.camp_is_midboss = replay_key(s, "m_pGameRules.m_vecNeutralCampTimerIsMidBoss");
  k.midboss_kills = replay_key(s, "m_pGameRules.m_iMidbossKillCount");
  k.amber_rejuvs = replay_key(s, "m_pGameRules.m_iAmberRejuvCount");
  k.sapphire_rejuvs = replay_key(s, "m_pGameRules.m_iSapphireRejuvCount");
  k.game_paused = replay_key(s, "m_pGameRules.m_bGamePaused");
  k.server_paused = replay_key(s, "m_pGameRules.m_bServerPaused");
  k.clock_update_tick = replay_key(s, "m_pGameRules.m_nMatchClockUpdateTick");
  k.clock_at_update = replay_key(s, "m_pGameRules.m_flMatchClockAtLastUpdate");
  k.minimap_mins = replay_key(s, "m_pGameRules.m_vMinimapMins");
  k.minimap_maxs = replay_key(s, "m_pGameRules.m_vMinimapMaxs");
  // Kept for resolve_camp_timer_keys, which would otherwise append only empty keys.
  k.serializer = std::move(serializer);
  return k;
}

// Filled by position, as are the other brace-returned sets below: the order must match the
// struct's fields. A swap would still compile, as the members share a type, and would read the
// wrong field.
TeamKeys resolve_team_keys(const demo::Serializer& s) { return {replay_key(s, "m_iTeamNum"), replay_key(s, "m_iScore")}; }

ControllerKeys resolve_controller_keys(std::shared_ptr<const demo::Serializer> serializer) {
  ControllerKeys k;
  if (!serializer) return k;
  const demo::Serializer& s = *serializer;
  k.team = replay_key(s, "m_iTeamNum");
  k.steam_id = replay_key(s, "m_steamID");
  k.name = replay_key(s, "m_iszPlayerName");
  k.hero_pawn = replay_key(s, "m_hHeroPawn");
  k.pawn = replay_key(s, "m_hPawn");
  // Adds the prefix of the nested player data, so g("m_iLevel") looks up
  // "m_PlayerDataGlobal.m_iLevel". The fields above sit on the controller itself and go without
  // it.
  auto g = [&](std::string_view name) { return replay_key(s, fmt::format("m_PlayerDataGlobal.{}", name)); };
  k.hero_id = g("m_nHeroID");
  k.net_worth = g("m_iGoldNetWorth");
  k.kills = g("m_iPlayerKills");
  k.deaths = g("m_iDeaths");
  k.assists = g("m_iPlayerAssists");
  k.level = g("m_iLevel");
  k.health_max = g("m_iHealthMax");
  k.alive = g("m_bAlive");
  k.ult_trained = g("m_bUltimateTrained");
  k.ult_cooldown_end = g("m_flUltimateCooldownEnd");
  k.ult_stopped_remaining = g("m_flUltimateStoppedCooldownRemaining");
  k.hero_damage = g("m_iHeroDamage");
  k.objective_damage = g("m_iObjectiveDamage");
  k.hero_healing = g("m_iHeroHealing");
  k.self_healing = g("m_iSelfHealing");
  k.last_hits = g("m_iLastHits");
  k.denies = g("m_iDenies");
  k.upgrades = g("m_vecUpgrades");
  k.ability_upgrade_state = g("m_vecAbilityUpgradeState");
  k.serializer = std::move(serializer);
  return k;
}

// Like the controller's set, an empty result for a null serializer, and otherwise one that owns
// its serializer, so that resolve_ability_list_keys can add element keys later.
PawnKeys resolve_pawn_keys(std::shared_ptr<const demo::Serializer> serializer) {
  PawnKeys k;
  if (!serializer) return k;
  const demo::Serializer& s = *serializer;
  k.health = replay_key(s, "m_iHealth");
  k.max_health = replay_key(s, "m_iMaxHealth");
  k.team = replay_key(s, "m_iTeamNum");
  k.life_state = replay_key(s, "m_lifeState");
  k.controller = replay_key(s, "m_hController");
  k.eye_angles = replay_key(s, "m_angEyeAngles");
  k.client_camera = replay_key(s, "m_angClientCamera");
  // The velocity is read as three separate component fields, unlike the origin, which is split
  // into cells and offsets.
  k.velocity_x = replay_key(s, "m_vecVelocity.m_vecX");
  k.velocity_y = replay_key(s, "m_vecVelocity.m_vecY");
  k.velocity_z = replay_key(s, "m_vecVelocity.m_vecZ");
  k.flags = replay_key(s, "m_fFlags");
  k.ducked = replay_key(s, "m_pMovementServices.m_bDucked");
  k.view_offset_z = replay_key(s, "m_vecViewOffset.m_vecZ");
  k.move_type = replay_key(s, "m_MoveType");
  k.origin = origin_keys(s);
  k.abilities = replay_key(s, "m_CCitadelAbilityComponent.m_vecAbilities");
  k.serializer = std::move(serializer);
  return k;
}

JumpKeys resolve_jump_keys(const demo::Serializer& s) {
  // The game sends the dash jump's start as m_flGroundDashJumpStartTime, a scaled time with its
  // m_flTime; m_flDashJumpStartTime, which no recording seen sends, is read when it is absent.
  ReplayKey dash_jump = timer(s, "m_flGroundDashJumpStartTime");
  // Reached only when both the wrapped and the bare form of the first name are missing.
  if (!dash_jump) dash_jump = timer(s, "m_flDashJumpStartTime");
  return {replay_key(s, "m_bJumped"), replay_key(s, "m_nConsecutiveWallJumps"),
          replay_key(s, "m_nConsecutiveAirJumps"), dash_jump};
}

DashKeys resolve_dash_keys(const demo::Serializer& s) {
  // The two dash times go through timer, while the angle and the tick number are plain fields
  // without a time wrapper.
  return {timer(s, "m_GroundDashExecuteTime"), timer(s, "m_flAirDashCastTime"), replay_key(s, "m_flDashAngle"),
          replay_key(s, "m_nLastGroundDashTick")};
}

MeleeKeys resolve_melee_keys(const demo::Serializer& s) {
  return {replay_key(s, "m_bUsingThisMelee"),    replay_key(s, "m_bUsingMeleeTagActive"),
          replay_key(s, "m_eCurrentAttackState"), replay_key(s, "m_eCurrentAttackType"),
          timer(s, "m_flAttackTriggeredTime"),    timer(s, "m_flStateStartTime"),
          timer(s, "m_flDashStartTime"),          timer(s, "m_flLastActivateTime")};
}

// The field name doesn't tell which class it belongs to, so the caller must pass the mantle
// ability's serializer; another class with the same field would resolve just as well.
MantleKeys resolve_mantle_keys(const demo::Serializer& s) { return {timer(s, "m_flStartTime")}; }

AbilityKeys resolve_ability_keys(const demo::Serializer* serializer) {
  if (!serializer) return {};
  const demo::Serializer& s = *serializer;
  return {replay_key(s, "m_nSubclassID"),      replay_key(s, "m_eAbilitySlot"),
          replay_key(s, "m_flCooldownStart"),  replay_key(s, "m_flCooldownEnd"),
          replay_key(s, "m_flStoppedCooldownRemaining"), replay_key(s, "m_iRemainingCharges"),
          replay_key(s, "m_nUpgradeInfo"),     replay_key(s, "m_nUpgradeBits")};
}

NpcKeys resolve_npc_keys(const demo::Serializer* serializer) {
  if (!serializer) return {};
  const demo::Serializer& s = *serializer;
  // The skeleton's scale comes before the model scale here, the reverse of resolve_orb_keys. Where
  // a class has both, the two sets read different fields.
  return {replay_key(s, "m_iHealth"),
          replay_key(s, "m_iMaxHealth"),
          replay_key(s, "m_iTeamNum"),
          replay_key(s, "m_lifeState"),
          replay_key(s, "m_iLane"),
          replay_key(s, "m_ePhase"),
          replay_key(s, "m_nSubclassID", "CEntityIdentity.m_nSubclassID"),
          replay_key(s, kSkeletonScale, "m_flModelScale"),
          origin_keys(s),
          replay_key(s, kRotation),
          replay_key(s, "m_bFinal")};
}

ProjectileKeys resolve_projectile_keys(const demo::Serializer* serializer) {
  if (!serializer) return {};
  const demo::Serializer& s = *serializer;
  // Thrower and owner are resolved as separate keys and not as a fallback pair, which leaves the
  // choice between them to the reader.
  return {replay_key(s, "m_iTeamNum"),  replay_key(s, "m_hThrower"),       replay_key(s, "m_hOwnerEntity"),
          replay_key(s, "m_abilityID"), replay_key(s, "m_fEffects"),       outside_world_key(s),
          origin_keys(s),               replay_key(s, kRotation)};
}

OrbKeys resolve_orb_keys(const demo::Serializer* serializer) {
  if (!serializer) return {};
  const demo::Serializer& s = *serializer;
  // Currency has two possible names, and "m_nCurrencyAmount" is used only in a class without
  // "m_nCurrencyValue". The gold reward keeps a key of its own, because gold pickups take the
  // larger of the two values.
  return {replay_key(s, "m_iTeamNum"),
          replay_key(s, "m_fEffects"),
          outside_world_key(s),
          replay_key(s, "m_iHealth"),
          replay_key(s, "m_lifeState"),
          timer(s, "m_timeLaunch"),
          timer(s, "m_flEndAttackableTime"),
          replay_key(s, "m_nLaunchNum"),
          replay_key(s, "m_nCurrencyValue", "m_nCurrencyAmount"),
          replay_key(s, "m_iGoldReward"),
          replay_key(s, "m_bActive"),
          replay_key(s, "m_flModelScale", kSkeletonScale),
          origin_keys(s),
          replay_key(s, kRotation)};
}

void resolve_camp_timer_keys(GameRulesKeys& k, size_t n) {
  // The origin list's length stands for all three lists, so they must grow only here and together.
  // With 2 entries and n = 5, elements 2, 3 and 4 are added to each; keys already resolved keep
  // their place and their slot hints.
  for (size_t i = k.camp_origin_items.size(); i < n; ++i) {
    k.camp_origin_items.push_back(key_of(k.serializer, fmt::format("m_pGameRules.m_vecNeutralCampTimerOrigins.{}", i)));
    k.camp_spawn_time_items.push_back(
        key_of(k.serializer, fmt::format("m_pGameRules.m_vecNeutralCampNextSpawnTimes.{}", i)));
    k.camp_midboss_items.push_back(
        key_of(k.serializer, fmt::format("m_pGameRules.m_vecNeutralCampTimerIsMidBoss.{}", i)));
  }
}

// Uses the serializer stored by resolve_controller_keys. The lists never shrink, so with a smaller
// n they stay longer than the vector, and readers must go by the vector's count and not by the
// list's size.
void resolve_upgrade_keys(ControllerKeys& k, size_t n) {
  for (size_t i = k.upgrade_items.size(); i < n; ++i)
    k.upgrade_items.push_back(key_of(k.serializer, fmt::format("m_PlayerDataGlobal.m_vecUpgrades.{}", i)));
}

// Each element is a struct, so it gives a pair of keys: element 3 yields
// "m_vecAbilityUpgradeState.3.m_ItemID" and "m_vecAbilityUpgradeState.3.m_nUpgradeInfo". Keeping
// them in one pair means the item and its upgrade info can't drift apart.
void resolve_ability_upgrade_keys(ControllerKeys& k, size_t n) {
  for (size_t i = k.ability_upgrade_items.size(); i < n; ++i)
    k.ability_upgrade_items.emplace_back(
        key_of(k.serializer, fmt::format("m_PlayerDataGlobal.m_vecAbilityUpgradeState.{}.m_ItemID", i)),
        key_of(k.serializer, fmt::format("m_PlayerDataGlobal.m_vecAbilityUpgradeState.{}.m_nUpgradeInfo", i)));
}

// Belongs to the pawn's set: the names start at the ability component, and the serializer is the
// pawn's, so the keys hold for pawns of that class and not for the ability entities.
void resolve_ability_list_keys(PawnKeys& k, size_t n) {
  for (size_t i = k.ability_items.size(); i < n; ++i)
    k.ability_items.push_back(key_of(k.serializer, fmt::format("m_CCitadelAbilityComponent.m_vecAbilities.{}", i)));
}

}  // namespace vv
