/*
 * Maps the names and subclass ids that NPCs and props carry to the small codes the parser works
 * with. Class names are matched as text, while subclasses arrive as 32-bit hashes, so the name
 * lists are hashed into lookup tables on first use and kept for the life of the program.
 * neutral_model_for_subclass builds on the neutral table: it tries the caller's cache, then the
 * subclass id, then the nearest spawn marker. The cache belongs to the caller and is the one thing
 * here that changes between calls.
 */
#include "src/replays/parser/npc_tables.h"

#include <algorithm>
#include <cmath>

#include "src/replays/vpk_assets/name_hash.h"

namespace vv {

// Several names may share one class, so a new network name for a known unit needs just another
// row. The span views static storage and stays valid.
std::span<const NpcClassName> npc_class_names() {
  using C = NpcClass;
  // The network class names the game's builds send. The server's own class names are the same
  // but for the base guardian, which builds up to 6126 name CNPC_TrooperBarrackBoss and later
  // ones CNPC_BarrackBoss; the client binds CNPC_Boss_Tier2_Sidelanes to a walker of its own.
  static constexpr NpcClassName kNamed[] = {
      {"CNPC_Trooper", C::Trooper},
      {"CNPC_TrooperBoss", C::TrooperBoss},
      {"CNPC_TrooperBarrackBoss", C::BarrackBoss},
      {"CNPC_BarrackBoss", C::BarrackBoss},
      {"CNPC_Boss_Tier2", C::BossTier2},
      {"CNPC_Boss_Tier2_Sidelanes", C::BossTier2},
      {"CCitadel_Destroyable_Building", C::Building},
      {"CNPC_Boss_Tier3", C::BossTier3},
      {"CNPC_TrooperNeutral", C::TrooperNeutral},
      {"CNPC_TrooperNeutralNodeMover", C::TrooperNeutral},
      {"CNPC_MidBoss", C::MidBoss},
      {"CNPC_Neutral_SinnersSacrifice", C::SinnersSacrifice},
      {"CNPC_Neutral_SinnersSacrifice_Hideout", C::SinnersSacrifice},
  };
  return kNamed;
}

// An exact, case-sensitive scan in row order; a name not listed gives Other, which the classifiers
// treat as no unit.
NpcClass npc_class_of(std::string_view name) {
  for (const NpcClassName& row : npc_class_names())
    if (row.name == name) return row.npc_class;
  return NpcClass::Other;
}

// The names are hashed exactly as written, so a changed letter or case gives an id that no longer
// matches the one sent.
std::span<const NpcSubclassName> npc_subclass_names() {
  using C = NpcClass;
  // From npc_units.vdata of builds 5044 (August 2024) to 6405, each entry by the `_class` it is
  // spawned as; the templates (`weapon_base`, `trooper_base`, `neutral_base`) spawn nothing.
  static constexpr NpcSubclassName kUnits[] = {
      {"trooper_normal", C::Trooper},
      {"trooper_melee", C::Trooper},
      {"trooper_medic", C::Trooper},
      {"trooper_zipline_container", C::Trooper},
      {"trooper_nano", C::Trooper},
      {"trooper_siege", C::Trooper},
      {"trooper_necro", C::Trooper},
      {"trooper_normal_ag2", C::Trooper},
      {"trooper_melee_ag2", C::Trooper},
      {"trooper_medic_ag2", C::Trooper},
      {"alt_trooper_normal", C::Trooper},
      {"alt_trooper_melee", C::Trooper},
      {"alt_trooper_medic", C::Trooper},
      // npc_super_trooper, sent as CNPC_SuperTrooper: the troopers of a lane whose base guardian fell.
      {"super_trooper_normal", C::Trooper},
      {"super_trooper_melee", C::Trooper},
      {"super_trooper_medic", C::Trooper},
      {"alt_super_trooper_normal", C::Trooper},
      {"alt_super_trooper_melee", C::Trooper},
      {"alt_super_trooper_medic", C::Trooper},
      {"npc_boss_tier1", C::TrooperBoss},
      {"alt_npc_boss_tier1", C::TrooperBoss},
      // npc_trooper_boss up to build 5284, npc_barrack_boss from 5297 on; a team's own from 6127.
      {"npc_barrack_boss", C::BarrackBoss},
      {"npc_barrack_boss_amber", C::BarrackBoss},
      {"npc_barrack_boss_sapphire", C::BarrackBoss},
      {"npc_boss_tier2", C::BossTier2},
      {"alt_npc_boss_tier2", C::BossTier2},
      {"npc_boss_tier2_weak", C::BossTier2},
      {"alt_npc_boss_tier2_weak", C::BossTier2},
      {"destroyable_building", C::Building},
      {"npc_boss_tier3", C::BossTier3},
      {"alt_npc_boss_tier3", C::BossTier3},
      {"neutral_trooper_weak", C::TrooperNeutral},
      {"neutral_trooper_normal", C::TrooperNeutral},
      {"neutral_trooper_strong", C::TrooperNeutral},
      {"neutral_vault", C::TrooperNeutral},
      {"neutral_trashbug", C::TrooperNeutral},
      {"neutral_gargoyle", C::TrooperNeutral},
      {"neutral_whack_a_ghost", C::TrooperNeutral},  // npc_trooper_node_mover
      {"npc_super_neutral", C::MidBoss},
      {"npc_super_neutral_herotest", C::MidBoss},
      // npc_trooper_neutral in the builds of 2024, npc_neutral_sinners_sacrifice later.
      {"neutral_sinners_sacrifice", C::SinnersSacrifice},
      {"npc_neutral_sinners_sacrifice_hideout", C::SinnersSacrifice},
      {"npc_base_defense_sentry", C::Other},
  };
  return kUnits;
}

// Binary search over the hashed subclass names. An empty result and Other mean different things to
// npc_class_of_unit: for an unlisted id the class name still decides, but
// "npc_base_defense_sentry" is listed as Other, and that overrides whatever the class name says.
std::optional<NpcClass> npc_class_of_subclass(uint32_t subclass_id) {
  using Entry = std::pair<uint32_t, NpcClass>;
  static const std::vector<Entry> kByHash = [] {
    std::vector<Entry> t;
    for (const NpcSubclassName& u : npc_subclass_names()) t.emplace_back(string_token_hash(u.name), u.npc_class);
    // lower_bound below relies on this order by id.
    std::sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    return t;
  }();
  const auto it = std::lower_bound(kByHash.begin(), kByHash.end(), subclass_id,
                                   [](const Entry& e, uint32_t id) { return e.first < id; });
  // lower_bound stops at the first id not below the wanted one, which may be a larger id, so
  // equality must still be checked.
  if (it == kByHash.end() || it->first != subclass_id) return std::nullopt;
  return it->second;
}

// The rows are written by name and stored by hash, so callers with a name must hash it in the same
// lower-case form, as parse_neutral_spawn_markers does. No row uses kind 0, because 0 stands for
// no model in the lookups below.
const std::unordered_map<uint32_t, NeutralModel>& neutral_subclass_table() {
  struct Row {
    std::string_view name;
    uint8_t kind;
    float scale;
  };
  // Strengths of one creature may share a kind and differ just in scale: the three
  // "neutral_underground" rows are all kind 1, at 0.7, 1.1 and 2.1.
  static constexpr Row kRows[] = {
      {"neutral_drain_creature_weak", 17, 0.28f},
      {"neutral_drain_creature_normal", 17, 0.375f},
      {"neutral_drain_creature_strong", 18, 0.6f},
      {"neutral_trooper_weak", 17, 0.28f},
      {"neutral_trooper_normal", 17, 0.375f},
      {"neutral_trooper_strong", 18, 0.6f},
      {"neutral_underground_weak", 1, 0.7f},
      {"neutral_underground_normal", 1, 1.1f},
      {"neutral_underground_strong", 1, 2.1f},
      {"neutral_library_weak", 2, 0.9f},
      {"neutral_library_normal", 3, 0.8f},
      {"neutral_library_strong", 3, 1.2f},
      {"neutral_lantern_weak", 4, 0.5f},
      {"neutral_lantern_normal", 4, 0.9f},
      {"neutral_lantern_strong", 5, 1.65f},
      {"neutral_theater_weak", 6, 0.6f},
      {"neutral_theater_normal", 7, 0.9f},
      {"neutral_theater_strong", 8, 1.25f},
      {"neutral_mushroom_weak", 9, 1.0f},
      {"neutral_mushroom_normal", 9, 1.25f},
      {"neutral_mushroom_strong", 10, 2.0f},
      {"neutral_plant_weak", 11, 1.5f},
      {"neutral_plant_normal", 12, 1.65f},
      {"neutral_plant_strong", 12, 2.0f},
      {"neutral_specimen_weak", 13, 1.8f},
      {"neutral_specimen_normal", 13, 2.7f},
      {"neutral_specimen_strong", 13, 3.9f},
      {"neutral_barrel_01_weak", 14, 0.8f},
      {"neutral_barrel_01_normal", 14, 1.0f},
      {"neutral_barrel_01_strong", 14, 1.55f},
      {"neutral_barrel_02_weak", 15, 0.8f},
      {"neutral_barrel_02_normal", 15, 1.0f},
      {"neutral_barrel_02_strong", 15, 1.55f},
      {"neutral_dock_creature_weak", 19, 0.8f},
      {"neutral_dock_creature_normal", 19, 1.0f},
      {"neutral_dock_creature_strong", 19, 1.25f},
      {"neutral_park_watcher_weak", 20, 0.7f},
      {"neutral_park_watcher_normal", 20, 1.2f},
      {"neutral_park_watcher_strong", 20, 1.9f},
      {"neutral_rooftop_pigeon_weak", 21, 0.5f},
      {"neutral_rooftop_pigeon_normal", 21, 1.0f},
      {"neutral_rooftop_pigeon_strong", 21, 1.5f},
      {"neutral_street_trash_weak", 16, 1.0f},
      {"neutral_street_trash_normal", 16, 1.3f},
      {"neutral_street_trash_strong", 16, 1.6f},
      {"npc_neutral_bug", 22, 1.0f},
      {"npc_neutral_bug_rat", 23, 1.7f},
      {"npc_neutral_bug_rat_swarm", 23, 1.7f},
      {"npc_neutral_flying_pigeon", 24, 0.4f},
      {"npc_neutral_hideout_cat", 25, 0.6f},
      {"npc_neutral_hideout_rabbit", 26, 0.5f},
  };
  static const std::unordered_map<uint32_t, NeutralModel> kTable = [] {
    std::unordered_map<uint32_t, NeutralModel> t;
    for (const Row& r : kRows) t[string_token_hash(r.name)] = {r.kind, r.scale};
    return t;
  }();
  return kTable;
}

// The kind is the position of the hash in the list, so reordering the names would change the codes
// handed out; a new name needs the loop bound raised too.
uint8_t world_prop_kind(uint32_t subclass_id) {
  static const uint32_t kHashes[] = {
      string_token_hash("citadel_breakable_prop_wooden_crate"), string_token_hash("citadel_breakable_prop_tough_crate"),
      string_token_hash("citadel_breakable_item_container"), string_token_hash("citadel_pickup_floating_health")};
  if (subclass_id == 0) return kUnknownPropKind;
  for (uint8_t k = 0; k < 4; ++k)
    if (kHashes[k] == subclass_id) return k;
  return kUnknownPropKind;
}

// Gives a neutral the same model for as long as its entity lives, once one has been found. If
// neither the subclass nor a marker gives one, the result is kind 0 at scale 1.
NeutralModel neutral_model_for_subclass(NeutralModelCache& cache, uint32_t entity_index, uint32_t serial,
                                        uint32_t subclass_id, const TimelineVec3& position,
                                        std::span<const NeutralSpawnMarker> markers) {
  // The serial keeps a reused entity index apart from its former holder: index 5 with serial 7
  // gives 0x0000000500000007.
  const uint64_t key = (uint64_t{entity_index} << 32) | serial;
  // A cached kind 0 is not returned, so an entity that matched nothing is tried again on the next
  // call, when its subclass or position may have changed.
  if (auto it = cache.find(key); it != cache.end() && it->second.model_kind != 0) return it->second;
  NeutralModel result;
  bool found = false;
  if (subclass_id != 0) {
    const auto& table = neutral_subclass_table();
    if (auto it = table.find(subclass_id); it != table.end() && it->second.model_kind != 0) {
      result = it->second;
      found = true;
    }
  }
  if (!found) {
    const NeutralSpawnMarker* best = nullptr;
    float best_d = 0.0f;
    for (const NeutralSpawnMarker& m : markers) {
      const float dy = position.y - m.position.y;
      const float dx = position.x - m.position.x, dz = position.z - m.position.z;
      const float horizontal = dx * dx + dz * dz;
      // Limits a marker to 4 m up or down and 3.5 m sideways, 12.25 being 3.5 squared. The negated
      // comparisons also reject NaN positions. A marker 3 m aside and 4 m below passes with d = 9
      // + 16 = 25, while one 3.6 m aside at the same height fails at 12.96.
      if (!(std::fabs(dy) <= 4.0f) || !(horizontal <= 12.25f)) continue;
      const float d = horizontal + dy * dy;
      // The strict comparison keeps the earlier marker when two are equally near.
      if (!best || d < best_d) {
        best = &m;
        best_d = d;
      }
    }
    if (best && best->model_kind != 0) result = {best->model_kind, best->scale};
  }
  // Overwrites an earlier kind 0 entry; a found model is never replaced, since the lookup at the
  // top returns it first.
  cache[key] = result;
  return result;
}

}  // namespace vv
