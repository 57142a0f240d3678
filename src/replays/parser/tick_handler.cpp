// Sections:
//   Helpers
//   Message steps
//   Class facts and roles
//   Entity lists
//   Pawn slots and kept text
//   Game clock
//   Class key caches
//   The tick

#include "src/replays/parser/tick_handler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "src/replays/parser/message_passes.h"
#include "src/replays/parser/replay_parser.h"

namespace vv {

// ---- Helpers ----

bool replay_clock_due(const ReplayParseState& state, float clock, float due) {
  // A clock beyond the sample time limit never comes due, even at or before this tick's time. A
  // NaN clock fails both comparisons and is not due either.
  return clock <= due && clock <= state.sample_time_limit_s;
}

std::optional<uint64_t> owner_slot(const ReplayParseState& s, std::optional<int32_t> handle) {
  // The handle goes over as a flag and a value. The -1 only fills the place of an absent handle,
  // which the false flag marks.
  return entity_owner_by_handle(s.pawn_slots, s.controller_slots, s.ability_slots, s.projectile_owners,
                                handle.has_value(), handle.value_or(-1));
}

bool usable_handle(std::optional<uint32_t> handle) {
  return handle && *handle != 16777215u && *handle != 4294967295u;
}

std::optional<TimelineVec3> plausible_point(float x, float y, float z) {
  // This tests the raw coordinates before conversion, so (0.5, -0.9, 0) is turned down and (0.5,
  // -0.9, 1) goes on. The negated form also rejects a point whose three coordinates are all NaN;
  // one NaN beside a large coordinate passes here and fails in the world box.
  if (!(std::fabs(x) >= 1.0f || std::fabs(y) >= 1.0f || std::fabs(z) >= 1.0f)) return std::nullopt;
  const TimelineVec3 p = replay_world_position({x, y, z});
  if (!in_world_box(p)) return std::nullopt;
  return p;
}

std::optional<TimelineVec3> plausible_point(const std::optional<demo::CMsgVector>& v) {
  if (!v) return std::nullopt;
  // A component missing from the message reads as 0, so a vector with none set counts as the
  // origin and gives no point.
  return plausible_point(v->x.value_or(0.0f), v->y.value_or(0.0f), v->z.value_or(0.0f));
}

void set_cast_style(AbilityCast& c, const ParticleStyle& style) {
  c.colour_r = style.colour_r;
  c.colour_g = style.colour_g;
  c.colour_b = style.colour_b;
  c.extent_a = style.extent_a;
  c.extent_b = style.extent_b;
  c.duration_s = style.duration_s;
  c.flag = style.flag;
  c.shape = style.shape;
}

// ---- Message steps ----

void message_step(ReplayParseState& state, const ReplayTick& tick, std::vector<demo::WantedMessage>& messages) {
  // Without messages the two begin calls below are skipped as well, so state they prepare is left
  // as it was.
  if (messages.empty()) return;
  using Pass = void (*)(ReplayParseState&, const ReplayTick&, std::span<const uint8_t>);
  // Messages are handled type by type in this order, not in order of arrival; arrival order holds
  // only within a type. Moving a row changes which pass sees the effects of another.
  static constexpr std::pair<uint32_t, Pass> kOrder[] = {
      {145, particle_pass},  {300, damage_pass}, {365, ability_use_pass}, {450, tracer_pass},
      {319, hero_kill_pass}, {309, item_pass},   {360, quickbuy_pass},    {347, boss_kill_pass},
  };
  // Each type's place in the order (the post-match pass after them), by type.
  constexpr size_t kPostMatch = std::size(kOrder), kNoPass = kPostMatch + 1;
  // Built at compile time: a type's index is its place in kOrder, so type 319 gets 4. Type 316
  // gets 8, and the other types get 9, which has no pass. A type added to kOrder must be below 512
  // to fit the table.
  static constexpr auto kRank = [] {
    std::array<uint8_t, 512> rank{};
    rank.fill(kNoPass);
    for (size_t i = 0; i < std::size(kOrder); ++i) rank[kOrder[i].first] = static_cast<uint8_t>(i);
    rank[316] = kPostMatch;
    return rank;
  }();
  // The passes that have a message this tick, so that only those walk the list.
  uint32_t present = 0;
  // Each message sets the bit of its rank: types 145 and 300 together give binary 11. Types of 512
  // and above are kept from indexing past the table and set the bit for no pass, which is not
  // tested below.
  for (const demo::WantedMessage& m : messages)
    present |= uint32_t(1) << (m.msg_type < kRank.size() ? kRank[m.msg_type] : kNoPass);
  // Both begin calls run once on a tick with messages, before the passes and whether or not a
  // damage or tracer message is among them.
  damage_pass_begin(state);
  tracer_pass_begin(state);
  for (size_t i = 0; i < std::size(kOrder); ++i) {
    if (!(present >> i & 1)) continue;
    const auto& [type, pass] = kOrder[i];
    for (const demo::WantedMessage& m : messages)
      if (m.msg_type == type) pass(state, tick, m.payload);
  }
  // This pass takes no tick and so does not fit the Pass signature, which is why it stands outside
  // the table.
  if (present >> kPostMatch & 1)
    for (const demo::WantedMessage& m : messages)
      if (m.msg_type == 316) post_match_pass(state, m.payload);
}

void post_message_step(ReplayParseState& state, const ReplayTick& tick) {
  // The activations must be applied before they are cleared, and after message_step, which runs
  // earlier in the tick. Clearing them here keeps them from being applied again on a later tick.
  apply_activations(state, tick);
  state.activations.clear();
  reconcile_items(state, tick);
  half_second_step(state, tick);
}

// ---- Class facts and roles ----

const ReplayClassFacts& replay_class_facts(ReplayParseState& state, const demo::EntityState& entities,
                                           const demo::Entity& e) {
  // The facts are indexed by class id, and an id means something only within one class table. A
  // new table therefore drops them all.
  if (state.class_facts_table != entities.class_table_identity) {
    state.class_facts.clear();
    state.class_facts_table = entities.class_table_identity;
  }
  // Growing the vector can move its elements, so a reference returned earlier must not be held
  // across a call for another entity.
  if (state.class_facts.size() <= e.class_id) state.class_facts.resize(size_t(e.class_id) + 1);
  ReplayClassFacts& f = state.class_facts[e.class_id];
  // Unknown marks an entry not worked out yet. role_of_class answers Other for a name it does not
  // recognise, so such a class is not looked up again. The projectile set is consulted only on
  // this first look: a class added to it later keeps its role until the table changes.
  if (f.role == ReplayClassRole::Unknown) {
    const std::string_view name = e.class_name ? std::string_view(*e.class_name) : std::string_view();
    f.role = role_of_class(name, state.projectile_classes.contains(std::string(name)));
    f.npc = npc_class_of(name);
    // Some deployables also belong to the unit pass: CNPC_ChessPiece does by its prefix,
    // CCitadelViscousBall does not.
    f.unit = f.role == ReplayClassRole::Npc || (f.role == ReplayClassRole::Deployable && name.starts_with("CNPC_"));
    f.deployable_kind = f.role == ReplayClassRole::Deployable ? ability_object_kind(name) : 0;
  }
  return f;
}

ReplayClassRole role_of_class(std::string_view name, bool projectile) {
  using R = ReplayClassRole;
  static constexpr std::pair<std::string_view, R> kNamed[] = {
      {"CCitadelPlayerController", R::Controller},
      {"CCitadelPlayerPawn", R::Pawn},
      {"CCitadelTeam", R::Team},
      {"CCitadelGameRulesProxy", R::GameRules},
      {"CCitadel_BreakableProp", R::BreakableProp},
      {"CCitadel_PickupItemSpawner", R::PickupSpawner},
  };
  // The names in this first table win even over a class recorded as a projectile.
  if (const R r = value_named(kNamed, name, R::Unknown); r != R::Unknown) return r;
  // Tested before the world table and the prefix, so a class recorded as a projectile is followed
  // as one even when its name would match there.
  if (projectile) return R::Projectile;
  static constexpr std::pair<std::string_view, R> kWorld[] = {
      {"CItemXP", R::SoulOrb},
      {"CCitadel_BreakablePropGoldPickup", R::GoldPickup},
      {"CCitadel_Pickup_Gold", R::GoldPickup},
      {"CCitadel_Pickup_Currency", R::GoldPickup},
      {"CCitadelItemPickupIdol", R::Idol},
      {"CCitadelItemPunchableNeutralGold", R::NeutralGold},
      {"CNPC_NurseLeech", R::Deployable},
      {"CNPC_ChessPiece", R::Deployable},
      {"CNPC_ShieldedSentry", R::Deployable},
      {"CCitadelViscousBall", R::Deployable},
      {"CCitadel_Bounce_Pad", R::Deployable},
      {"CCitadel_FissureWall", R::Deployable},
      {"CCitadel_MagicianTurret", R::Deployable},
      {"CCitadel_Ice_Dome_Blocker", R::Deployable},
      {"CCitadel_RestorativeGooCube", R::Deployable},
      {"CCitadel_GuidedArrow_OwlModel", R::Deployable},
  };
  // This must come before the prefix test below, or CNPC_NurseLeech, CNPC_ChessPiece and
  // CNPC_ShieldedSentry would turn into plain Npc units.
  if (const R r = value_named(kWorld, name, R::Unknown); r != R::Unknown) return r;
  if (name.starts_with("CNPC_") || name == "CCitadel_Destroyable_Building") return R::Npc;
  return R::Other;
}

// ---- Entity lists ----

namespace {

// The lists that hold an entity of that role (at most two); `unit`: an ability object is in the
// unit pass's list as well.
std::array<std::vector<ListedEntity>*, 2> lists_of(ReplayEntityLists& l, ReplayClassRole role, bool unit) {
  using R = ReplayClassRole;
  switch (role) {
    case R::Controller: return {&l.controllers, nullptr};
    case R::Pawn: return {&l.pawns, nullptr};
    case R::Team: return {&l.teams, nullptr};
    case R::GameRules: return {&l.game_rules, nullptr};
    case R::BreakableProp:
    case R::PickupSpawner: return {&l.props, nullptr};
    // A projectile is in two lists because the entity-frame pass and the unit pass both handle it,
    // each in its own way.
    case R::Projectile: return {&l.frame_objects, &l.projectiles};
    case R::SoulOrb:
    case R::GoldPickup:
    case R::Idol:
    case R::NeutralGold: return {&l.orbs, nullptr};
    case R::Deployable: return {&l.frame_objects, unit ? &l.units : nullptr};
    case R::Npc: return {&l.units, nullptr};
    // Unknown doubles as the mark of an index in no list, so removing such an index touches
    // nothing.
    case R::Unknown:
    case R::Other: return {nullptr, nullptr};
  }
  return {nullptr, nullptr};
}

ListedEntity listed_entity(uint32_t index, const ReplayClassFacts& f) {
  // The facts are copied into the entry, so it stays valid when the class facts vector grows or is
  // cleared.
  return {index, f.role, f.npc, f.unit, f.deployable_kind};
}

auto position_in(std::vector<ListedEntity>& list, uint32_t index) {
  // The list must be sorted by index. The result is the first entry at or after the index,
  // possibly the end or another entity, so a caller that erases has to check for a match first.
  return std::lower_bound(list.begin(), list.end(), index,
                          [](const ListedEntity& e, uint32_t i) { return e.index < i; });
}

void rebuild_entity_lists(ReplayParseState& s, const demo::EntityState& entities) {
  ReplayEntityLists& l = s.entity_lists;
  for (auto* list : {&l.controllers, &l.pawns, &l.teams, &l.game_rules, &l.orbs, &l.frame_objects, &l.props,
                     &l.projectiles, &l.units})
    list->clear();
  const auto& slots = entities.entities.slots;
  l.listed.assign(slots.size(), ReplayClassRole::Unknown);
  // Walking the slots upwards lets push_back leave every list sorted by index, as position_in
  // requires.
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    const ReplayClassFacts& facts = replay_class_facts(s, entities, *slots[i]);
    for (auto* list : lists_of(l, facts.role, facts.unit)) {
      if (!list) continue;
      list->push_back(listed_entity(static_cast<uint32_t>(i), facts));
      l.listed[i] = facts.role;
    }
  }
  // These values are the baseline of the next update_entity_lists call, which compares them with
  // the table to choose between no work, an event walk and another rebuild.
  l.built = true;
  l.table = entities.class_table_identity;
  l.live = entities.entities.live_count;
  l.structure_changes = entities.entities.structure_changes;
}

}  // namespace

void update_entity_lists(ReplayParseState& s, const demo::EntityState& entities) {
  ReplayEntityLists& l = s.entity_lists;
  if (!l.built || l.table != entities.class_table_identity) return rebuild_entity_lists(s, entities);
  // Nothing inserted or deleted since the last call: no event to walk.
  if (l.structure_changes == entities.entities.structure_changes && l.live == entities.entities.live_count) return;
  l.structure_changes = entities.entities.structure_changes;
  l.touched.clear();
  // The count is replayed from the events as a check. With 100 entities listed, two created and
  // one deleted must give 101; any other live count means the events do not account for the table,
  // and the lists are rebuilt.
  uint64_t live = l.live;
  for (const demo::EntityEvent& e : entities.entities.events) {
    if (e.kind == demo::EntityEventKind::Created) {
      ++live;
      l.touched.push_back(e.index);
    } else if (e.kind == demo::EntityEventKind::Deleted) {
      --live;
      l.touched.push_back(e.index);
    }
  }
  if (live != entities.entities.live_count) return rebuild_entity_lists(s, entities);
  l.live = live;
  if (l.touched.empty()) return;
  std::sort(l.touched.begin(), l.touched.end());
  // An index deleted and created again in one tick appears twice. One visit is enough, since the
  // slot's content at the end of the tick decides what is listed.
  l.touched.erase(std::unique(l.touched.begin(), l.touched.end()), l.touched.end());
  const auto& slots = entities.entities.slots;
  for (const uint32_t i : l.touched) {
    if (i >= l.listed.size()) l.listed.resize(size_t(i) + 1, ReplayClassRole::Unknown);
    // An ability object is looked for in the unit list whether its class put it there or not.
    for (auto* list : lists_of(l, l.listed[i], true)) {
      if (!list) continue;
      // The old entry is found through the role recorded when it was listed, because the slot may
      // by now be empty or hold an entity of another class.
      auto at = position_in(*list, i);
      if (at != list->end() && at->index == i) list->erase(at);
    }
    l.listed[i] = ReplayClassRole::Unknown;
    // A deleted entity ends here, with its index marked as unlisted. A created one goes on to be
    // listed under its new class.
    if (i >= slots.size() || !slots[i]) continue;
    const ReplayClassFacts& facts = replay_class_facts(s, entities, *slots[i]);
    for (auto* list : lists_of(l, facts.role, facts.unit)) {
      if (!list) continue;
      // Inserting at the sorted position keeps the list searchable without another sort.
      list->insert(position_in(*list, i), listed_entity(i, facts));
      l.listed[i] = facts.role;
    }
  }
}

// ---- Pawn slots and kept text ----

void set_new_pawn_slot(ReplayParseState& s, uint32_t index, uint8_t slot) {
  if (index >= demo::kMaxEntityIndex) return;
  // pawn_slot_indices holds each pawn index once, in ascending order. A pawn that already has a
  // slot is in it, so only its slot value changes.
  if (!s.pawn_slots.get(index)) {
    auto& keys = s.pawn_slot_indices;
    keys.insert(std::lower_bound(keys.begin(), keys.end(), index), index);
  }
  s.pawn_slots.set(index, slot);
}

std::string_view cap_kept_text(std::string_view text, uint64_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The text is longer than the limit here, so text[n] exists. The loop steps back while the first
  // byte cut off continues a character: for bytes 61 C3 A9 and a limit of 2, n goes from 2 to 1
  // and only the first letter stays. The result still points into the caller's text.
  size_t n = static_cast<size_t>(max_bytes);
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}


// ---- Game clock ----

namespace {

// A handle value naming a live hero pawn, as the game clock tests it: an entity of that serial at
// its index whose class is named "CCitadelPlayerPawn".
[[gnu::always_inline]] inline bool names_live_pawn(ReplayParseState& s, EntitySlots slots,
                                                   const demo::FieldValue* v) {
  const auto handle = demo::field_value_u32(v);
  if (!handle || *handle == demo::kNoEntityHandle || *handle == demo::kNoEntityHandleAlt) return false;
  // The low 14 bits are the entity index and the rest its serial: 82020 is index 100 with serial
  // 5.
  const uint32_t index = *handle & 0x3FFF;
  if (index >= slots.size() || !slots[index]) return false;
  const demo::Entity& pawn = *slots[index];
  // An index can be reused by a later entity, so a differing serial means that the pawn the handle
  // named is gone.
  if (pawn.serial != (*handle >> 14) || !pawn.class_name) return false;
  // The name matched last time is tried first and spares the text comparison. An unset kept name
  // cannot match, as the pawn's name is known to be present here.
  if (pawn.class_name == s.pawn_class_name) return true;
  if (*pawn.class_name != "CCitadelPlayerPawn") return false;
  s.pawn_class_name = pawn.class_name;
  return true;
}

// A tick base in 0..4294967295; none otherwise (as demo::live_pawn_tick_base reads it).
std::optional<uint32_t> tick_base_value(const demo::FieldValue* t) {
  if (!t) return std::nullopt;
  switch (t->kind()) {
    case demo::FieldValueKind::I32:
      if (t->as_i32() < 0) return std::nullopt;
      return static_cast<uint32_t>(t->as_i32());
    case demo::FieldValueKind::U32: return t->as_u32();
    case demo::FieldValueKind::I64:
      // The range is checked before narrowing; otherwise 4294967296 would wrap to 0 and pass as a
      // tick base.
      if (t->as_i64() < 0 || t->as_i64() > int64_t(UINT32_MAX)) return std::nullopt;
      return static_cast<uint32_t>(t->as_i64());
    case demo::FieldValueKind::U64:
      if (t->as_u64() > UINT32_MAX) return std::nullopt;
      return static_cast<uint32_t>(t->as_u64());
    default: return std::nullopt;
  }
}

// The largest of demo::live_pawn_tick_base and `best`, with the controller's values kept between
// ticks. A tick base no larger than `best` leaves it as it is, so its pawns are not looked at.
void raise_tick_base(ReplayParseState& s, EntitySlots slots, const demo::Entity& controller,
                     std::optional<uint32_t>& best) {
  const auto& v = s.clock_reads[controller.index % s.clock_reads.size()].of(controller, [&] {
    return std::array<const ReplayKey*, 3>{&s.clock_keys[0], &s.clock_keys[1], &s.clock_keys[2]};
  });
  // The values follow the order of clock_keys as set in resolve_key_sets: v[0] is the tick base,
  // v[1] the hero pawn handle and v[2] the pawn handle.
  const std::optional<uint32_t> t = tick_base_value(v[0]);
  if (!t || (best && *t <= *best)) return;
  // Either handle is enough, but a controller with no live hero pawn does not count towards the
  // clock, however large its tick base.
  if (!names_live_pawn(s, slots, v[1]) && !names_live_pawn(s, slots, v[2])) return;
  best = t;
}

// The first listed game rules (active or not), or none.
const demo::Entity* listed_game_rules(const ReplayParseState& s, EntitySlots slots) {
  for (const ListedEntity& l : s.entity_lists.game_rules)
    if (l.index < slots.size() && slots[l.index]) return &*slots[l.index];
  return nullptr;
}

// demo::current_game_time over the listed controllers and game rules (active or not, as there).
std::optional<float> listed_game_time(ReplayParseState& s, const demo::EntityState& entities) {
  // playback_paths must be set before this call; process_replay_tick tests it first.
  const demo::PlaybackFieldPaths& paths = *s.playback_paths;
  const EntitySlots slots = entities.entities.slots;
  // With a server tick the time comes from it and the game rules alone, and the controllers are
  // not read.
  if (entities.server_tick) return demo::server_game_time(paths, entities, listed_game_rules(s, slots));
  if (slots.empty() || !paths.tick_base) return std::nullopt;
  std::optional<uint32_t> tick_base;
  for (const ListedEntity& l : s.entity_lists.controllers) {
    if (l.index >= slots.size() || !slots[l.index]) continue;
    raise_tick_base(s, slots, *slots[l.index], tick_base);
  }
  // No controller gave a tick base with a live pawn, so the caller falls back to replay time less
  // the pauses.
  if (!tick_base) return std::nullopt;
  return demo::game_time_from(paths, entities, tick_base, listed_game_rules(s, slots));
}

// ---- Class key caches ----

// Once per tick, outside the entity loops: a class id of a new table may name another class.
void reset_class_key_caches(ReplayParseState& s, const demo::EntityState& e) {
  // The cached keys depend on both the class ids and the serializers, so a change in either one
  // empties all four caches. class_keys then fills them again as classes are met.
  if (s.class_keys_table == e.class_table_identity && s.class_keys_serializers == e.serializers) [[likely]]
    return;
  s.class_keys_table = e.class_table_identity;
  s.class_keys_serializers = e.serializers;
  s.ability_keys.clear();
  s.npc_keys.clear();
  s.orb_keys.clear();
  s.projectile_keys.clear();
}

void resolve_key_sets(ReplayParseState& s, const demo::EntityState& e) {
  if (!s.playback_paths) {
    s.playback_paths = demo::resolve_playback_field_paths(e);
    // raise_tick_base reads its values by position, so this order must stay in step with it.
    s.clock_keys = {s.playback_paths->tick_base, s.playback_paths->hero_pawn, s.playback_paths->pawn};
  }
  // Each serializer set is searched once. A class missing from it stays unresolved until a
  // different set arrives, while keys already found are kept and not resolved again.
  if (!e.serializers || e.serializers == s.key_sets_looked_up) return;
  s.key_sets_looked_up = e.serializers;
  const demo::SerializerSet& set = *e.serializers;
  if (!s.game_rules_keys)
    if (auto ser = demo::serializer_by_name(set, "CCitadelGameRulesProxy")) s.game_rules_keys = resolve_game_rules_keys(ser);
  if (!s.team_keys)
    if (auto ser = demo::serializer_by_name(set, "CCitadelTeam")) s.team_keys = resolve_team_keys(*ser);
  if (!s.controller_keys)
    if (auto ser = demo::serializer_by_name(set, "CCitadelPlayerController"))
      s.controller_keys = resolve_controller_keys(ser);
  if (!s.pawn_keys)
    if (auto ser = demo::serializer_by_name(set, "CCitadelPlayerPawn")) s.pawn_keys = resolve_pawn_keys(ser);
  if (!s.jump_keys)
    if (auto ser = demo::serializer_by_name(set, "CCitadel_Ability_Jump")) s.jump_keys = resolve_jump_keys(*ser);
  if (!s.dash_keys)
    if (auto ser = demo::serializer_by_name(set, "CCitadel_Ability_Dash")) s.dash_keys = resolve_dash_keys(*ser);
  if (!s.melee_keys)
    if (auto ser = demo::serializer_by_name(set, "CCitadel_Ability_HoldMelee")) s.melee_keys = resolve_melee_keys(*ser);
  if (!s.mantle_keys)
    if (auto ser = demo::serializer_by_name(set, "CCitadel_Ability_Mantle")) s.mantle_keys = resolve_mantle_keys(*ser);
}

}  // namespace

// ---- The tick ----

void process_replay_tick(ReplayParseState& state, const demo::EntityState& entity_state,
                         std::vector<demo::WantedMessage>& messages) {
  // This runs even on ticks the gate turns away, so that their create and delete events are taken
  // in, and before the clock code below, which walks the lists.
  update_entity_lists(state, entity_state);
  ReplayTick tick{entity_state};
  // 1. Replay time.
  tick.tick = entity_state.tick;
  tick.interval = std::max(entity_state.tick_interval, 0.0001f);
  // Negative ticks count as time 0. Tick 640 at an interval of 0.015625 gives 10 seconds.
  tick.time_s = static_cast<float>(std::max(tick.tick, 0)) * tick.interval;
  tick.due = tick.time_s + 0.00001f;
  // A comparison with NaN is false, so without the second test a NaN maximum would never be
  // replaced.
  if (tick.time_s > state.max_replay_time || std::isnan(state.max_replay_time)) state.max_replay_time = tick.time_s;
  // 2. Key sets.
  reset_class_key_caches(state, entity_state);
  resolve_key_sets(state, entity_state);
  // 3. Match end.
  tick.match_ended = detect_match_end(state, entity_state, tick.time_s);
  // 4. Gate.
  const bool snapshot_due = replay_clock_due(state, state.next_snapshot_time, tick.due);
  const bool entity_due = replay_clock_due(state, state.next_entity_frame_time, tick.due);
  const bool unit_due = replay_clock_due(state, state.next_unit_frame_time, tick.due);
  const bool ability_due = replay_clock_due(state, state.next_ability_frame_time, tick.due);
  const bool other_message =
      std::any_of(messages.begin(), messages.end(), [](const demo::WantedMessage& m) { return m.msg_type != 145; });
  // The entity-frame clock or type 145 messages alone bring a full pass only while fewer than
  // kTimelineSlots players are known. A message of another type forces one, so that the players
  // are walked before message_step handles it.
  tick.full = snapshot_due || unit_due || ability_due || tick.match_ended || other_message ||
              ((entity_due || !messages.empty()) && state.players.size() < kTimelineSlots);
  tick.detail = tick.full && (snapshot_due || ability_due);
  state.full_passes += tick.full;
  // Nothing is due and no message waits, so only progress is reported. The match end was already
  // looked for above, and finding it would have made the pass full.
  if (!tick.full && !entity_due && messages.empty()) {
    progress_step(state, tick);
    return;
  }
  // 5. and 6. Game rules, game time, match clock.
  const RulesClock rules = read_game_rules(state, entity_state);
  std::optional<float> clock;
  if (state.playback_paths) clock = listed_game_time(state, entity_state);
  // Without a clock from the entities, paused time is taken off replay time: 100 seconds with 640
  // paused ticks of 0.015625 gives 90. The result is held at 0 or above.
  tick.game_time =
      clock ? *clock : std::max(tick.time_s - static_cast<float>(rules.paused_ticks) * tick.interval, 0.0f);
  // read_game_rules must have run by now, as it also brings game_start_time up to date.
  tick.match_clock =
      match_clock_of(rules, entity_state.server_tick, tick.interval, tick.game_time, state.game_start_time);
  // 7. Team scores.
  if (tick.full) read_team_scores(state, entity_state);
  // 8. Per-call lists.
  state.slot_controllers = {};
  state.activations.clear();
  // Until both key sets are resolved the player, snapshot, frame and unit steps are skipped, but
  // messages are still handled below.
  if (tick.full && state.controller_keys && state.pawn_keys) {
    // 9. and 10.
    walk_players(state, tick);
    // Snapshots come after walk_players, so that they are taken from this tick's players.
    if (snapshot_due) push_snapshots(state, tick);
    // 11. and 12.
    if (entity_due || tick.match_ended) entity_frame_step(state, tick);
    // The match end forces a last unit step even when its clock is not due.
    if (unit_due || tick.match_ended) unit_step(state, tick);
  }
  // 13. to 15.
  message_step(state, tick, messages);
  post_message_step(state, tick);
  progress_step(state, tick);
}

}  // namespace vv
