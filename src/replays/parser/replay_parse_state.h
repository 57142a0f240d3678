#pragma once
// The replay parser's working state, kept across ticks and turned into the timeline at the end.

// Sections:
//   Players, items and abilities
//   Entity classes and lists
//   Projectiles, props and signatures
//   Small containers
//   Casts, particles and tracers
//   The parse state

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <tuple>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "demo/io/reader.h"
#include "demo/messages/game/citadel_user_messages.h"
#include "demo/messages/game/match_metadata.h"
#include "demo/messages/game/particle_manager.h"
#include "demo/parser/playback/game_clock.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/parser/field_keys.h"
#include "src/replays/parser/field_readers.h"
#include "src/replays/parser/classify_effects.h"
#include "src/replays/parser/npc_tables.h"
#include "src/replays/vpk_assets/particle_names.h"

namespace vv::platform {
struct PageRange;
}

namespace vv {

class ReplayProgressSink;

// ---- Players, items and abilities ----

// A player as the ticks see it: slot = order of first sight, and its controller entity.
struct ParserPlayer {
  ReplayPlayer player;
  int32_t controller_index = 0;
  std::string name_bytes;  // the name field as last read, to skip unchanged names
};

// An item bought or sold, still naming the game's raw purchaser slot.
struct ReplayItemChange {
  int32_t tick = 0;
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  int32_t purchaser_slot = 0;
  uint32_t item_id = 0;
  bool sold = false;
  bool quickbuy = false;
};

// An ability whose cooldown or charges moved this pass, for the cast step.
struct PendingAbilityActivation {
  std::string_view class_name;  // the class table's name; the table outlives the parse
  uint8_t slot = 0;
  uint8_t signature_index = 0;
  uint32_t ability_id = 0;
  bool is_ultimate = false;
};

// One ability entity of a hero pawn, read in a detail pass.
struct AbilityState {
  std::string_view class_name;  // the class table's name
  int64_t slot = 0;
  uint32_t ability_id = 0;
  float cooldown_start = 0.0f;
  float cooldown_end = 0.0f;
  float stopped_remaining = 0.0f;
  uint32_t upgrade_bits = 0;
  int16_t charges = 0;
  bool trigger = false;
};

struct AbilityUpgrade {
  uint32_t item_id = 0;
  uint32_t bits = 0;
};

// ---- Entity classes and lists ----

// What the walks need to know of an entity class, decided once per class id.
enum class ReplayClassRole : uint8_t {
  Unknown,
  Controller,
  Pawn,
  Team,
  GameRules,
  BreakableProp,
  PickupSpawner,
  Projectile,   // in the projectile class set
  SoulOrb,
  GoldPickup,
  Idol,
  NeutralGold,
  Deployable,   // one of the ten ability objects
  Npc,          // "CNPC_*" or a destroyable building
  Other,
};

// The role a class name plays in the walks (defined with them, in tick_handler.cpp).
ReplayClassRole role_of_class(std::string_view name, bool projectile);

// What the walks need to know of an entity class, worked out once per class id with its role.
struct ReplayClassFacts {
  ReplayClassRole role = ReplayClassRole::Unknown;
  NpcClass npc = NpcClass::Other;  // the NPC class its name names
  bool unit = false;               // the unit pass reads it as an NPC
  uint8_t deployable_kind = 0;     // an ability object's kind; 0 for any other class
  // An NPC class of no listed kind: its place in the timeline's unit_class_names, looked up when
  // its first unit stands (kUnitClassNotLooked before, kUnitClassNone past the names' cap).
  uint8_t unit_class_name = kUnitClassNotLooked;
  static constexpr uint8_t kUnitClassNotLooked = 255, kUnitClassNone = 254;
};

// An entity the walks visit, with its class's facts.
struct ListedEntity {
  uint32_t index = 0;
  ReplayClassRole role = ReplayClassRole::Unknown;
  NpcClass npc = NpcClass::Other;
  bool unit = false;
  uint8_t deployable_kind = 0;
};

// The entities of the roles the walks visit, each list in index order (active or not), brought
// up to date from each tick's create and delete events instead of a scan of every slot per
// walk. The world passes have a list per group of roles they treat alike, so that neither walks
// past the other's entities: the entity-frame pass's orbs and pickups, and its projectiles and
// ability objects (one list, their records interleave); the unit pass's props and spawners, its
// projectiles, and its NPCs (with the ability objects it reads as NPCs).
struct ReplayEntityLists {
  bool built = false;
  std::shared_ptr<const demo::ClassTableToken> table;  // the class table the roles are of
  uint64_t live = 0;  // the table's entity count the lists stand for
  uint64_t structure_changes = 0;  // the table's count of inserts and deletes they stand for
  std::vector<ListedEntity> controllers, pawns, teams, game_rules;
  std::vector<ListedEntity> orbs, frame_objects, props, projectiles, units;
  std::vector<ReplayClassRole> listed;  // by entity index: the role it is listed with, or Unknown
  std::vector<uint32_t> touched;        // this tick's created and deleted indices
};

// ---- Projectiles, props and signatures ----

// A thrown projectile in the entity-frame pass; `serial` tells a reused index apart.
struct ProjectileTrack {
  uint32_t serial = 0;
  bool known = false;
  TimelineVec3 position;
  float first_seen_s = 0.0f;
  float last_moved_s = 0.0f;
};

// A projectile's flight in the unit pass, drawn as an ability cast once it flew far enough.
struct FlightTrack {
  uint32_t serial = 0;
  bool known = false;
  bool attached = false;
  size_t cast_index = 0;
  uint32_t class_id = 0;
  float first_seen_s = 0.0f;
  TimelineVec3 first_position;
  TimelineVec3 last_position;
  float yaw_deg = 0.0f;
  float pitch_deg = 0.0f;
  uint8_t owner_slot = 0;
  uint8_t team = 0;
};

// A breakable prop or pickup spawner as last seen.
struct WorldPropState {
  TimelineVec3 position;
  bool alive = false;
  uint8_t prop_kind = 255;
  bool known = false;
};

// Per player slot, per signature index (ability slot 2i).
struct SignatureAbilities {
  std::array<uint32_t, kAbilitiesPerSlot> ids{};
  std::array<uint8_t, kAbilitiesPerSlot> ranks{};
  std::array<int16_t, kAbilitiesPerSlot> previous_charges{-1, -1, -1, -1};
  std::array<float, kAbilitiesPerSlot> previous_cooldown_start{-1.0f, -1.0f, -1.0f, -1.0f};
  std::array<float, kAbilitiesPerSlot> previous_cooldown_end{};
  std::array<float, kAbilitiesPerSlot> last_activation_time{-100.0f, -100.0f, -100.0f, -100.0f};
  std::array<AbilitySlotState, kAbilitiesPerSlot> rows{};
};

// ---- Small containers ----

// A small map kept as a sorted vector: lookups without hashing, changes without allocating
// once its capacity settled.
template <class K, class V>
class SortedVectorMap {
 public:
  V* find(const K& k) {
    auto it = lower(k);
    return it != rows_.end() && it->first == k ? &it->second : nullptr;
  }
  V& operator[](const K& k) {
    auto it = lower(k);
    if (it == rows_.end() || it->first != k) it = rows_.insert(it, {k, V{}});
    return it->second;
  }
  bool erase(const K& k) {
    auto it = lower(k);
    if (it == rows_.end() || it->first != k) return false;
    rows_.erase(it);
    return true;
  }
  size_t size() const { return rows_.size(); }
  size_t capacity() const { return rows_.capacity(); }
  bool empty() const { return rows_.empty(); }
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }

 private:
  typename std::vector<std::pair<K, V>>::iterator lower(const K& k) {
    return std::lower_bound(rows_.begin(), rows_.end(), k, [](const auto& row, const K& key) { return row.first < key; });
  }
  std::vector<std::pair<K, V>> rows_;
};

// A first-in first-out queue in one growing buffer: no allocation once its capacity settled.
template <class T>
class RingQueue {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T& operator[](size_t i) { return buf_[(head_ + i) % buf_.size()]; }
  T& front() { return (*this)[0]; }
  void pop_front() {
    head_ = (head_ + 1) % buf_.size();
    --count_;
  }
  void push_back(const T& v) {
    if (count_ == buf_.size()) {
      std::vector<T> grown;
      grown.reserve(std::max<size_t>(8, buf_.size() * 2));
      for (size_t i = 0; i < count_; ++i) grown.push_back((*this)[i]);
      grown.resize(grown.capacity());
      buf_ = std::move(grown);
      head_ = 0;
    }
    buf_[(head_ + count_) % buf_.size()] = v;
    ++count_;
  }
  // Removes element i, keeping the order of the rest.
  void erase(size_t i) {
    for (size_t k = i; k + 1 < count_; ++k) (*this)[k] = (*this)[k + 1];
    --count_;
  }

 private:
  std::vector<T> buf_;
  size_t head_ = 0, count_ = 0;
};

// ---- Casts, particles and tracers ----

// A live particle feeding a cast.
struct ParticleLink {
  size_t cast = 0;
  bool origin_set = false;
  uint64_t name_hash = 0;
};

// What a particle path means for casts, worked out once per resource hash.
struct ParticleClass {
  bool orb_point = false;  // a soul-orb claim, deny, burst or kill
  bool castable = false;   // classify_particle_path gave an ability key
  bool ultimate = false;
  std::string key, display;
  ParticleStyle style;
  std::optional<uint8_t> kind_without_hero;
  SortedVectorMap<uint32_t, uint8_t> kind_by_hero;
};

// What an ability-use name means, worked out once per name.
struct AbilityNameClass {
  bool noise = false;
  std::string display;
  ParticleStyle style;  // of "{name} {display}" as an ultimate
  SortedVectorMap<uint32_t, uint8_t> kind_by_hero;
};
inline constexpr size_t kMaxAbilityNameClasses = 4096;

struct RecentCast {
  float time_s = 0.0f;
  size_t cast = 0;
};

// A bullet hit's landing point, by attacker entity index.
struct BulletHit {
  int32_t tick = 0;
  TimelineVec3 point;
};

// A tracer whose end is still an estimate; a hit of the next 8 ticks may replace it.
struct PendingTracer {
  size_t tracer = 0;
  int32_t tick = 0;
  int32_t shooter = 0;
  TimelineVec3 start;
  TimelineVec3 direction;
};

// ---- The parse state ----

struct SlotController {
  bool seen = false;
  int32_t index = 0;
};

struct ReplayParseState {
  demo::DecodeLimits limits;
  // The longest replay time sampled: the clamp of the duration and of every sampling clock.
  float sample_time_limit_s = 14400.0f;
  float max_replay_time = 0.0f;
  std::optional<float> match_end;  // replay time at which the match ended
  float game_start_time = 0.0f;
  int64_t game_state = 0;
  bool in_play_seen = false;
  std::optional<int32_t> game_rules_slot;
  int32_t amber_score = 0;     // team 2
  int32_t sapphire_score = 0;  // team 3

  // Sampling clocks: the nominal time of each series' next record.
  float next_snapshot_time = 0.0f;
  float next_entity_frame_time = 0.0f;
  float next_unit_frame_time = 0.0f;
  float next_ability_frame_time = 0.0f;

  // Resolved once, when their class's serializer first exists.
  std::optional<demo::PlaybackFieldPaths> playback_paths;
  // The game clock's controller values (the playback paths' tick base, hero pawn and pawn), by
  // entity index modulo the table's size, and a class name found to be the hero pawn's (kept so
  // that its address is not reused).
  std::array<ReplayKey, 3> clock_keys;
  std::array<EntityFieldReads<3>, 64> clock_reads{};
  std::shared_ptr<const std::string> pawn_class_name;
  std::optional<GameRulesKeys> game_rules_keys;
  std::optional<TeamKeys> team_keys;
  // The game rules' start time, paused ticks, game state, camp list lengths and match clock
  // fields, kept between ticks.
  EntityFieldReads<10> game_rules_reads;
  std::optional<ControllerKeys> controller_keys;
  std::optional<PawnKeys> pawn_keys;
  std::optional<JumpKeys> jump_keys;
  std::optional<DashKeys> dash_keys;
  std::optional<MeleeKeys> melee_keys;
  std::optional<MantleKeys> mantle_keys;
  // The serializers the missing key sets were last looked for in (nothing to find there again).
  std::shared_ptr<const demo::SerializerSet> key_sets_looked_up;
  // The class table and serializers the key caches by class id (ability, NPC, orb, projectile)
  // were resolved from; a tick that finds either changed empties them first.
  std::shared_ptr<const demo::ClassTableToken> class_keys_table;
  std::shared_ptr<const demo::SerializerSet> class_keys_serializers;
  std::vector<std::optional<AbilityKeys>> ability_keys;  // by class id

  std::vector<ParserPlayer> players;
  std::array<PlayerFrame, kTimelineSlots> player_rows{};
  std::array<SlotController, kTimelineSlots> slot_controllers{};  // this pass
  SlotMap controller_slots;  // controller entity index -> slot
  // The player walk's controller reads, by entity index modulo the table's size.
  static constexpr size_t kControllerReads = 23;
  std::array<EntityFieldReads<kControllerReads>, 64> controller_reads{};
  // Its pawn reads, by player slot.
  static constexpr size_t kPawnReads = 19;
  std::array<EntityFieldReads<kPawnReads>, kTimelineSlots> pawn_reads{};
  // Each listed pawn's controller handle and team, by entity index modulo the table's size.
  std::array<EntityFieldReads<2>, 64> pawn_owner_reads{};
  SlotMap pawn_slots;
  std::vector<uint32_t> pawn_slot_indices;  // the indices pawn_slots holds, in order
  SlotMap ability_slots;
  EntityIndexMap<uint8_t> entity_teams;
  EntityIndexMap<TimelineVec3> entity_positions;
  std::array<SignatureAbilities, kTimelineSlots> signatures{};
  std::array<uint64_t, kTimelineSlots> previous_wall_jumps{};
  std::array<float, kTimelineSlots> last_wall_jump_time{-100.0f, -100.0f, -100.0f, -100.0f, -100.0f, -100.0f,
                                                        -100.0f, -100.0f, -100.0f, -100.0f, -100.0f, -100.0f};
  std::vector<PendingAbilityActivation> activations;  // this pass
  // Lists of one player in the walk, kept for their capacity.
  std::vector<AbilityState> walk_abilities;
  std::vector<AbilityUpgrade> walk_upgrades;
  std::vector<const demo::Entity*> walk_movement;
  // The world-entity passes: key caches by class id, the current lists, the props' states.
  std::vector<std::optional<NpcKeys>> npc_keys;
  // The unit pass's NPC reads and the entity-frame pass's orb and deployable reads.
  static constexpr size_t kNpcReads = 16;
  EntityIndexReads<kNpcReads> npc_reads;
  static constexpr size_t kOrbReads = 17;
  EntityIndexReads<kOrbReads> orb_reads;
  std::vector<std::optional<OrbKeys>> orb_keys;
  std::vector<TimelineUnit> current_units;
  std::vector<ObjectiveSample> current_objective_samples;
  std::vector<TimelineOrb> current_orbs;
  std::vector<TimelineDeployable> current_deployables;
  std::vector<TimelineUnit> pass_units;  // the next lists, kept for their capacity
  std::vector<TimelineOrb> pass_orbs;
  std::vector<TimelineDeployable> pass_deployables;
  std::deque<RecentPoint> orb_claim_points;  // game time and position of claimed orbs
  std::vector<WorldPropState> world_props;   // by entity index
  std::vector<ProjectileTrack> projectile_tracks;  // by entity index
  std::vector<FlightTrack> flight_tracks;          // by entity index
  std::vector<std::optional<ProjectileKeys>> projectile_keys;  // by class id
  // The projectile passes' reads, by entity index modulo the table's size (few fly at once).
  static constexpr size_t kProjectileReads = 13;
  std::array<EntityFieldReads<kProjectileReads>, 64> projectile_reads{};
  // Per projectile class (by class id of projectile_kinds_table): its deployable kind (also a
  // flight cast's effect kind) without and with each hero, and a flight cast's style and name.
  struct ProjectileKinds {
    std::optional<uint8_t> without_hero;
    SortedVectorMap<uint32_t, uint8_t> by_hero;
    bool cast_known = false;
    ParticleStyle cast_style;
    std::string cast_name;
  };
  std::vector<ProjectileKinds> projectile_kinds;
  std::shared_ptr<const demo::ClassTableToken> projectile_kinds_table;
  SlotMap projectile_owners;
  EntityIndexMap<EntityParty> npc_parties;
  EntityIndexMap<uint8_t> objective_index;  // low 8 bits of the index in `objectives`
  NeutralModelCache neutral_models;
  // By class id, for the class table it was built from.
  std::vector<ReplayClassFacts> class_facts;
  std::shared_ptr<const demo::ClassTableToken> class_facts_table;
  ReplayEntityLists entity_lists;
  std::optional<uint64_t> focus_steam_id;
  // Game-message passes, and the records they decode into.
  demo::CUserMsgParticleManager particle_message;
  demo::CCitadelUserMessageDamage damage_message;
  demo::ImportantAbilityUsedView ability_used_message;
  demo::CMsgFireBullets bullets_message;
  demo::CCitadelUserMsgHeroKilled kill_message;
  demo::CCitadelUserMsgAbilitiesChanged item_message;
  demo::CCitadelUserMessageItemPurchaseNotification quickbuy_message;
  demo::CCitadelUserMsgBossKilled boss_message;
  // Boss kills of a mid boss, the kill count of a game rules class without m_iMidbossKillCount.
  uint8_t midboss_kills_seen = 0;
  std::map<std::tuple<bool, uint8_t, std::string>, RecentCast, std::less<>> recent_cast_keys;
  SortedVectorMap<size_t, uint8_t> cast_particle_counts;
  SortedVectorMap<int32_t, ParticleLink> live_particles;
  std::unordered_map<uint64_t, ParticleClass> particle_classes;
  std::map<std::string, AbilityNameClass, std::less<>> ability_name_classes;
  std::vector<int32_t> named_particle_scratch;
  EntityIndexMap<BulletHit> last_bullet_hits;
  RingQueue<PendingTracer> pending_tracers;
  std::vector<std::pair<int32_t, uint8_t>> tick_shooter_counts;  // this tick's tracers per shooter
  size_t damage_tick_start = 0;  // this tick's first damage record
  std::vector<ReplayItemChange> item_changes;
  std::array<std::vector<uint32_t>, kTimelineSlots> slot_items{};
  std::array<int32_t, kTimelineSlots> last_item_message_tick{};
  std::array<std::optional<std::vector<uint32_t>>, kTimelineSlots> pending_slot_items{};
  std::array<bool, kTimelineSlots> slot_items_read{};  // the player's networked items checked once
  std::vector<uint32_t> networked_items, held_items;  // reconciliation lists, kept for their capacity
  std::optional<demo::MatchInfo> post_match_details;
  CampFrame current_camp_state;  // the last camp sample; its times are the sample's
  int32_t last_progress_tick = -1;
  // The lists under construction; match_id holds the id taken from the file name.
  ReplayTimeline timeline;
  float playback_time = 0.0f;     // the file info's playback time D
  float total_ticks = 120000.0f;  // the file info's tick count, at least 1
  std::unordered_set<std::string> projectile_classes;
  std::shared_ptr<const ParticleNameTable> particle_names;
  std::vector<NeutralSpawnMarker> neutral_markers;
  const ReplayProgressSink* progress = nullptr;
  uint64_t full_passes = 0;  // ticks that made a full pass
};

// Reserves the periodic lists for a playback time, clamped to the sample time limit; a failed
// reservation is ignored. Gives the reserved blocks, for a PageWarmer: their first large pages
// are not made whole yet.
std::vector<platform::PageRange> reserve_replay_lists(ReplayParseState& state);

}  // namespace vv
