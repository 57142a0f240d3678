// The player walk: controllers get slots on first sight and fill their rows from their hero
// pawns; pawns without a walked controller fill their own; then the 0.1 s snapshots.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "src/replays/parser/abilities.h"
#include "src/replays/parser/movement.h"
#include "src/replays/parser/tick_handler.h"

namespace vv {

namespace {

// A Steam id of an individual account is this base plus the 32-bit account id, so
// 76561197960265729 is account 1.
constexpr uint64_t kSteamIdBase = 76561197960265728ull;

// Clamps in 64 bits and narrows afterwards, so a large value saturates instead of wrapping: 300
// held to 0..255 gives 255, where a bare cast to uint8_t would give 44. The bounds passed must
// themselves fit T.
template <class T>
T clamped(int64_t v, int64_t low, int64_t high) {
  return static_cast<T>(std::clamp(v, low, high));
}

uint32_t non_negative_u32(int64_t v) {
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
}

// The copy through memcpy makes a load from an unaligned address legal; the caller must have eight
// readable bytes at p.
uint64_t load_u64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint32_t load_u32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The controller fields the walk reads, by position in its reads.
enum ControllerRead : size_t {
  // The order here must match the key list in controller_reads entry for entry. The assertion
  // below compares the counts alone, so two swapped names would still compile and read each
  // other's fields.
  kTeam, kSteamId, kName, kHeroPawn, kPawn, kHeroId, kKills, kDeaths, kAssists, kNetWorth, kLevel, kAlive,
  kUltTrained, kUltCooldownEnd, kUltStoppedRemaining, kHeroDamage, kObjectiveDamage, kHeroHealing, kSelfHealing,
  kLastHits, kDenies, kAbilityUpgradeState, kHealthMax, kControllerReadCount
};
static_assert(kControllerReadCount == ReplayParseState::kControllerReads);

using ControllerValuesRead = std::array<const demo::FieldValue*, ReplayParseState::kControllerReads>;

// The reader is picked by entity index modulo the table's size, so controllers whose indexes
// differ by a multiple of that size share one. The entity goes to the reader along with the key
// list.
const ControllerValuesRead& controller_reads(ReplayParseState& s, const demo::Entity& c) {
  const ControllerKeys& k = *s.controller_keys;
  return s.controller_reads[c.index % s.controller_reads.size()].of(c, [&] {
    return std::array<const ReplayKey*, ReplayParseState::kControllerReads>{
        &k.team,         &k.steam_id,    &k.name,         &k.hero_pawn,   &k.pawn,
        &k.hero_id,      &k.kills,       &k.deaths,       &k.assists,     &k.net_worth,
        &k.level,        &k.alive,       &k.ult_trained,  &k.ult_cooldown_end, &k.ult_stopped_remaining,
        &k.hero_damage,  &k.objective_damage, &k.hero_healing, &k.self_healing, &k.last_hits,
        &k.denies,       &k.ability_upgrade_state, &k.health_max};
  });
}

// The pawn a handle value names, when it is one.
[[gnu::always_inline]] inline const demo::Entity* pawn_by_handle(ReplayParseState& s, const ReplayTick& tick,
                                                                 EntitySlots slots, const demo::FieldValue* value) {
  // A missing handle, one that resolves to no entity and one that names an entity of another class
  // role all end as null, so callers have a single case to test.
  const auto handle = demo::field_value_u32(value);
  const demo::Entity* e = handle ? demo::entity_by_handle(slots, *handle) : nullptr;
  return e && class_role(s, tick.entities, *e) == ReplayClassRole::Pawn ? e : nullptr;
}

const demo::Entity* hero_pawn_of(ReplayParseState& s, const ReplayTick& tick, EntitySlots slots,
                                 const ControllerValuesRead& r) {
  // The hero pawn handle wins. The plain pawn handle is tried when the first is absent, stale or
  // names something that is not a pawn.
  if (const demo::Entity* e = pawn_by_handle(s, tick, slots, r[kHeroPawn])) return e;
  return pawn_by_handle(s, tick, slots, r[kPawn]);
}

// a == b for names, without a call for the short ones: overlapping loads from both ends.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  // Equal lengths are settled first, since every load below reads both texts at offsets worked out
  // from the one n.
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n > 32) return std::memcmp(x, y, n) == 0;
  // For 17 to 32 bytes, two loads from the front and two from the back cover everything. With n =
  // 20 they start at 0, 8, 4 and 12 and so reach bytes 0 to 19; the overlap is harmless because
  // equal bytes XOR to zero wherever they are read.
  if (n > 16)
    return ((load_u64(x) ^ load_u64(y)) | (load_u64(x + 8) ^ load_u64(y + 8)) |
            (load_u64(x + n - 16) ^ load_u64(y + n - 16)) | (load_u64(x + n - 8) ^ load_u64(y + n - 8))) == 0;
  // For 8 to 16 bytes one load from each end is enough: n = 11 reads bytes 0 to 7 and 3 to 10.
  if (n >= 8) return ((load_u64(x) ^ load_u64(y)) | (load_u64(x + n - 8) ^ load_u64(y + n - 8))) == 0;
  if (n >= 4) return ((load_u32(x) ^ load_u32(y)) | (load_u32(x + n - 4) ^ load_u32(y + n - 4))) == 0;
  // At most three bytes are left here, and two empty texts fall through to true.
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

// The player's name from the controller, rebuilt only when the field's bytes changed.
void read_name(ParserPlayer& p, const ControllerKeys& k, const demo::Entity& c, const demo::FieldValue* v) {
  // An absent field counts as empty bytes, which equal a name_bytes that is still empty, so the
  // placeholder name stays.
  const auto bytes = v ? v->bytes() : std::span<const uint8_t>();
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (same_text(raw, p.name_bytes)) return;
  // The bytes are remembered before decoding, so a field that decodes to an empty name is not
  // decoded again until it changes. The player keeps the earlier name in that case.
  p.name_bytes = raw;
  if (std::string name = entity_field_string(c, k.name); !name.empty()) p.player.name = std::move(name);
}

[[gnu::always_inline]] inline ViewAngles view_of(const PawnValues& pawn) {
  // The client camera angles stand in only when the pawn has no eye angles field.
  return field_view_angles(pawn[kPawnEyeAngles] ? pawn[kPawnEyeAngles] : pawn[kPawnClientCamera]);
}

[[gnu::always_inline]] inline TimelineVec3 velocity_of(const PawnValues& pawn) {
  return field_velocity(pawn[kPawnVelocityX], pawn[kPawnVelocityY], pawn[kPawnVelocityZ]);
}

void write_pawn_place(PlayerFrame& row, const PawnValues& pawn) {
  // Only the address of the X cell is passed, so the other parts of the position are taken from
  // the entries that follow it. Their order in PawnValues must not change.
  row.origin = replay_world_position(field_cell_position(&pawn[kPawnCellX]));
  const ViewAngles view = view_of(pawn);
  row.view_yaw_deg = view.yaw_deg;
  row.view_pitch_deg = view.pitch_deg;
}

// Filters out controllers that are not players, finds or makes the slot, then refreshes the player
// record and its row. The pawn's part comes last because it needs the alive flag and the movement
// list gathered before it.
void walk_controller(ReplayParseState& s, const ReplayTick& tick, EntitySlots slots, const demo::Entity& c) {
  const ControllerKeys& k = *s.controller_keys;
  // 1. and 2.
  const ControllerValuesRead& r = controller_reads(s, c);
  const int64_t team = field_value_i64_or_zero(r[kTeam]);
  if (team != 2 && team != 3) return;  // the recorder and spectators are of neither team
  // A bot has no Steam id: a controller of the two teams is a player once it has an account or a
  // hero pawn.
  const int64_t steam = field_value_i64_or_zero(r[kSteamId]);
  const demo::Entity* pawn = hero_pawn_of(s, tick, slots, r);
  auto slot = s.controller_slots.get(c.index);
  // A controller that already has a slot passes even with no account and no pawn, so a known bot's
  // scores keep updating while its pawn is missing.
  if (steam == 0 && !pawn && !slot) return;
  const uint64_t steam_id = static_cast<uint64_t>(steam);
  // 3. Slot.
  if (!slot) {
    // Once every slot is taken, further controllers are ignored. The rows and signatures are
    // indexed by slot, so a slot must stay below this limit.
    if (s.players.size() >= kTimelineSlots) return;
    ParserPlayer p;
    p.controller_index = static_cast<int32_t>(c.index);
    // A slot is the player's index in s.players, so it has to be taken from the size before the
    // push_back below.
    p.player.slot = static_cast<uint8_t>(s.players.size());
    // Slot 0 is shown as "Player 1" until read_name finds a name that is not empty.
    p.player.name = fmt::format("Player {}", s.players.size() + 1);
    p.player.steam_id = steam_id;
    // The upper bound is the base plus 4294967295, so the difference fits 32 bits. An id outside
    // that range, a bot's 0 included, gives account 0.
    p.player.account_id =
        steam_id > kSteamIdBase && steam_id <= 76561202255233023ull ? static_cast<uint32_t>(steam_id - kSteamIdBase) : 0;
    p.player.hero_id = non_negative_u32(field_value_i64_or_zero(r[kHeroId]));
    p.player.team = static_cast<uint8_t>(team);
    slot = p.player.slot;
    s.players.push_back(std::move(p));
    s.controller_slots.set(c.index, *slot);
  }
  // 4. and 5.
  s.slot_controllers[*slot] = {true, static_cast<int32_t>(c.index)};
  // This reference is taken after the push_back above, which may move the vector's elements.
  ParserPlayer& p = s.players[*slot];
  read_name(p, k, c, r[kName]);
  // A zero or missing hero id does not overwrite the last one known.
  if (const int64_t hero = field_value_i64_or_zero(r[kHeroId]); hero != 0)
    p.player.hero_id = non_negative_u32(hero);
  p.player.team = static_cast<uint8_t>(team);
  // Held to 255 although the type is wider, because the row narrows the same value to uint8_t. A
  // count of 300 is 255 in both places.
  const auto kills = clamped<uint16_t>(field_value_i64_or_zero(r[kKills]), 0, 255);
  const auto deaths = clamped<uint16_t>(field_value_i64_or_zero(r[kDeaths]), 0, 255);
  const auto assists = clamped<uint16_t>(field_value_i64_or_zero(r[kAssists]), 0, 255);
  const uint32_t net_worth = non_negative_u32(field_value_i64_or_zero(r[kNetWorth]));
  p.player.kills = kills;
  p.player.deaths = deaths;
  p.player.assists = assists;
  p.player.net_worth = net_worth;
  // 6. Row values, written straight into the row: the pawn's steps below write other fields.
  PlayerFrame& row = s.player_rows[*slot];
  row.kills = static_cast<uint8_t>(kills);
  row.deaths = static_cast<uint8_t>(deaths);
  row.assists = static_cast<uint8_t>(assists);
  row.souls = net_worth;
  row.level = clamped<uint8_t>(field_value_i64_or_zero(r[kLevel]), 0, 255);
  // Kept optional because a missing flag differs from false: with no flag the pawn's life state
  // decides, or the row keeps its old value when there is no pawn.
  const std::optional<bool> controller_alive = field_value_bool(r[kAlive]);
  const bool ult_trained = field_value_bool(r[kUltTrained]).value_or(false);
  row.ult_trained = ult_trained;
  const float ult_end = field_value_float(r[kUltCooldownEnd]).value_or(0.0f);
  const float ult_stopped = field_value_float(r[kUltStoppedRemaining]).value_or(0.0f);
  // An untrained ultimate shows 0. A positive stopped remainder wins over the end time; otherwise
  // the rest is end minus game time, never below 0: an end of 130 at game time 118.5 leaves 11.5.
  float ult_cd_remaining_s =
      !ult_trained ? 0.0f : ult_stopped > 0.0f ? ult_stopped : std::max(ult_end - tick.game_time, 0.0f);
  row.hero_damage = non_negative_u32(field_value_i64_or_zero(r[kHeroDamage]));
  row.objective_damage = non_negative_u32(field_value_i64_or_zero(r[kObjectiveDamage]));
  const uint32_t hero_healing = non_negative_u32(field_value_i64_or_zero(r[kHeroHealing]));
  const uint32_t self_healing = non_negative_u32(field_value_i64_or_zero(r[kSelfHealing]));
  row.hero_healing = hero_healing;
  row.self_healing = self_healing;
  // Added in 64 bits and then capped, as two large 32-bit values could wrap.
  row.healing_done = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t(hero_healing) + self_healing, std::numeric_limits<uint32_t>::max()));
  row.last_hits = clamped<uint16_t>(field_value_i64_or_zero(r[kLastHits]), 0, 65535);
  row.denies = clamped<uint16_t>(field_value_i64_or_zero(r[kDenies]), 0, 65535);
  // 7. and 8.
  auto& abilities = s.walk_abilities;
  auto& upgrades = s.walk_upgrades;
  auto& movement = s.walk_movement;
  if (tick.detail) {
    // These lists are scratch space shared by all controllers, so the previous player's entries
    // must go before this one's are read.
    abilities.clear();
    upgrades.clear();
    movement.clear();
    // The list lengths come with the kept reads; an empty list costs no call.
    if (const int64_t listed = field_value_i64_or_zero(r[kAbilityUpgradeState]); listed > 0)
      read_ability_upgrades(s, c, listed, upgrades);
    if (pawn)
      if (const int64_t listed = field_value_i64_or_zero(slot_pawn_values(s, *slot, *pawn)[kPawnAbilities]); listed > 0)
        read_pawn_abilities(s, tick, *pawn, *slot, listed, abilities, movement);
    // Runs even with no pawn, when the ability list is empty. Its result is a fallback, used below
    // only if the controller shows no cooldown for a trained ultimate.
    const float ult_left = update_signature_abilities(s, tick, *slot, abilities, upgrades, controller_alive);
    if (ult_cd_remaining_s <= 0.0f && ult_trained && ult_left > 0.0f) ult_cd_remaining_s = ult_left;
  }
  row.ult_cd_remaining_s = ult_cd_remaining_s;
  if (pawn) {
    // 9.
    set_pawn_slot(s, pawn->index, *slot);
    const PawnValues& pv = slot_pawn_values(s, *slot, *pawn);
    // The controller's flag wins; without it, a life state of 0 means alive, and so does a missing
    // one.
    const bool alive = controller_alive ? *controller_alive : field_value_i64_or_zero(pv[kPawnLifeState]) == 0;
    row.alive = alive;
    row.hp = clamped<uint16_t>(field_value_i64_or_zero(pv[kPawnHealth]), 0, 65000);
    // The controller's maximum counts the hero's level, items and buffs; the pawn's is its base,
    // read only while the controller sends none.
    int64_t max_hp = field_value_i64_or_zero(r[kHealthMax]);
    if (max_hp < 1) max_hp = field_value_i64_or_zero(pv[kPawnMaxHealth]);
    // When neither the controller nor the pawn gives a maximum of at least 1, the row shows 1000.
    row.max_hp = max_hp < 1 ? 1000 : clamped<uint16_t>(max_hp, 0, 65000);
    write_pawn_place(row, pv);
    // The velocity is set before the move state, which takes it as input, and the body height in
    // turn needs the new move state. A dead pawn gets zero velocity.
    row.velocity = alive ? velocity_of(pv) : TimelineVec3{};
    // The row.move_state passed in is the value the row held before this assignment.
    row.move_state = tick.detail ? hero_move_state(s, tick, *slot, pv, read_movement_abilities(s, tick, movement), alive,
                                                   row.velocity, row.move_state)
                                 : plain_hero_move_state(s, *slot, pv, alive, row.velocity, row.move_state);
    row.body_height_m = body_height(pv, row.move_state);
    // Tells the pawn pass in walk_players that this row is already filled.
    row.spawned = true;
  } else {
    // 10.
    if (controller_alive) row.alive = *controller_alive;
    if (!row.alive) {
      row.velocity = {};
      row.move_state = 0;
      s.previous_wall_jumps[*slot] = 0;
    }
  }
}

}  // namespace

// The passes must run in this order: pawns find their slot through the controllers walked before
// them, and the maps are filled from rows that either pass has marked spawned.
void walk_players(ReplayParseState& s, const ReplayTick& tick) {
  const EntitySlots slots = tick.entities.entities.slots;
  // A. Controllers.
  for (const ListedEntity& l : s.entity_lists.controllers)
    if (const demo::Entity* e = active_listed(slots, l)) walk_controller(s, tick, slots, *e);
  // B. Pawns of walked players that no controller gave a pawn yet.
  const PawnKeys& pk = *s.pawn_keys;
  if (pk.controller) {
    for (const ListedEntity& l : s.entity_lists.pawns) {
      const demo::Entity* e = active_listed(slots, l);
      if (!e) continue;
      // Entry 0 is the controller handle and entry 1 the team, in the order of the keys below.
      const auto& owner = s.pawn_owner_reads[e->index % s.pawn_owner_reads.size()].of(*e, [&] {
        return std::array<const ReplayKey*, 2>{&pk.controller, &pk.team};
      });
      const auto handle = demo::field_value_u32(owner[0]);
      if (!handle) continue;
      const demo::Entity* controller = demo::entity_by_handle(slots, *handle);
      const auto slot = controller ? s.controller_slots.get(controller->index) : std::nullopt;
      if (!slot) continue;
      // Done before the spawned test, so a player's further pawns also lead to the slot although
      // they do not fill the row.
      set_pawn_slot(s, e->index, *slot);
      PlayerFrame& row = s.player_rows[*slot];
      // The first pawn to fill the row wins over later ones in the list.
      if (row.spawned) continue;
      if (const int64_t team = field_value_i64_or_zero(owner[1]); team != 2 && team != 3) continue;
      const PawnValues& pv = slot_pawn_values(s, *slot, *e);
      write_pawn_place(row, pv);
      row.alive = field_value_i64_or_zero(pv[kPawnLifeState]) == 0;
      row.velocity = row.alive ? velocity_of(pv) : TimelineVec3{};
      row.move_state = pawn_only_move_state(pv, row.velocity);
      row.body_height_m = body_height(pv, row.move_state);
      row.spawned = true;
    }
  }
  // C. Maps of the spawned pawns.
  const size_t players = s.players.size();
  for (const uint32_t i : s.pawn_slot_indices) {
    // Leaves the loop instead of skipping one entry, which relies on the indexes being in
    // ascending order.
    if (i >= slots.size()) break;
    const auto slot = s.pawn_slots.get(int64_t(i));
    if (!slot || *slot >= players || !s.player_rows[*slot].spawned) continue;
    s.entity_teams.set(int64_t(i), s.players[*slot].player.team);
    s.entity_positions.set(int64_t(i), s.player_rows[*slot].origin);
  }
}

void push_snapshots(ReplayParseState& s, const ReplayTick& tick) {
  // Summed in 64 bits and capped when stored. The sums are taken once, since the rows do not
  // change while snapshots are pushed.
  uint64_t amber = 0, sapphire = 0;
  for (size_t i = 0; i < s.players.size(); ++i) {
    const uint8_t team = s.players[i].player.team;
    if (team == 2) amber += s.player_rows[i].souls;
    if (team == 3) sapphire += s.player_rows[i].souls;
  }
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  auto& frames = s.timeline.frames;
  // One tick may owe several snapshots. They share the same rows and match clock and differ in
  // time_s.
  while (replay_clock_due(s, s.next_snapshot_time, tick.due)) {
    // Filled in place: the rows are copied once.
    TimelineFrame& f = frames.emplace_back();
    f.time_s = s.next_snapshot_time;
    f.match_time_s = tick.match_clock;
    f.amber_score = static_cast<uint32_t>(s.amber_score);
    f.sapphire_score = static_cast<uint32_t>(s.sapphire_score);
    f.amber_souls = static_cast<uint32_t>(std::min(amber, kMax));
    f.sapphire_souls = static_cast<uint32_t>(std::min(sapphire, kMax));
    f.players = s.player_rows;
    // Worked out from the frame count, not by adding 0.1 repeatedly, so rounding errors do not
    // build up: after 30 frames the next time is 3.0. It must follow the emplace_back, or the time
    // would not advance.
    s.next_snapshot_time = static_cast<float>(frames.size()) * 0.1f;
  }
}

}  // namespace vv
