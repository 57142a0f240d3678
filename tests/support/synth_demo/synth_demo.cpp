/*
 * Builds synthetic demo recordings in memory, picked by scenario name at the end. Random draws
 * become field changes, changes are grouped into one record per entity, and World turns a tick's
 * records into a packet-entities message while it tracks which entities exist. That message and
 * the tick's game messages go into one packet, which becomes one demo command. The small scenario
 * uses its own compact schema with fixed field positions and notes what playback should yield; the
 * match scenarios look their fields up by name in the layout micro_match supplies. The random
 * stream is shared within a scenario, so the order of draws is part of its output.
 */
#include "tests/support/synth_demo/synth_demo.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "demo/entity/class_info.h"
#include "demo/entity/serializer_bindings.h"
#include "demo/io/reader.h"
#include "demo/messages/net_messages.h"
#include "tests/support/demo_testkit/demo_builder.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/demo_testkit/packet_writer.h"
#include "tests/support/demo_testkit/field_path_writer.h"
#include "tests/support/demo_testkit/proto_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"
#include "tests/support/demo_testkit/string_table_writer.h"
#include "tests/support/synth_demo/demo_parts.h"
#include "src/replays/vpk_assets/name_hash.h"
#include "src/replays/vpk_assets/particle_names.h"
#include "tests/support/synth_demo/micro_match.h"

// Field descriptions name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vv::synth {

using demo::EntityEventKind;
using demo::WantedMessage;
using demo::testkit::BitWriter;
using demo::testkit::DemoBuilder;
using demo::testkit::EntityDeltaWriter;
using demo::testkit::FieldPathWriter;
using demo::testkit::PacketWriter;
using demo::testkit::EntrySpec;
using demo::testkit::ProtoWriter;
using demo::testkit::SerializerBuilder;
using demo::testkit::StringTableWriter;

namespace {

// ---------------------------------------------------------------------------------------------
// Deterministic randomness.

struct Rng {
  uint64_t state;
  // Unsigned arithmetic wraps, so every seed is accepted, and the added constant keeps seed 0 from
  // starting at state 0.
  explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  // SplitMix64: the state only steps by a fixed odd constant, and the shifts and multiplications
  // scramble a copy of it. An added, removed or moved call changes the values drawn after it for
  // the same seed, and with them the bytes of the demo.
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The remainder gives 0 to n - 1, so n must not be zero. For example 2 + below(2) is 2 or 3, the
  // two playing teams.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // The low n bits of a draw: bits(18) masks with 0x3FFFF. A width of 64 takes its own branch
  // because shifting a 64-bit value by 64 is undefined.
  uint64_t bits(uint32_t n) { return n >= 64 ? next() : next() & ((uint64_t(1) << n) - 1); }
};

// Only the first n entries of c count. The paths {0, 2} and {0, 2, 0} fill c alike and differ only
// in n, so code that compares or writes paths must go by n.
struct Path {
  std::array<int32_t, 7> c{};
  uint32_t n = 0;
};
// The caller passes at most seven parts, the capacity of c.
Path path_of(std::initializer_list<int32_t> parts) {
  Path p;
  for (int32_t v : parts) p.c[p.n++] = v;
  return p;
}

// One field change: its path and its value's bits.
struct Change {
  Path path;
  // The kind decides how write_changes encodes the change, and it must agree with the decoder the
  // schema gives the field: the bits carry no type of their own, so a wrong kind would shift the
  // reading of each value after it.
  enum class Kind : uint8_t { Varint, Zigzag, Bits, Bool, Text, Triple } kind = Kind::Varint;
  // For Zigzag this holds the signed number in two's complement; the folding happens only when it
  // is written. For Bool any non-zero value is true.
  uint64_t value = 0;
  uint32_t width = 0;  // Bits, and each part of Triple
  std::string text;    // Text
  std::array<uint32_t, 3> triple{};  // Triple
};
Change varint_at(Path p, uint64_t v) { return Change{p, Change::Kind::Varint, v, 0, {}}; }
Change zigzag_at(Path p, int64_t v) { return Change{p, Change::Kind::Zigzag, static_cast<uint64_t>(v), 0, {}}; }
Change bits_at(Path p, uint64_t v, uint32_t width) { return Change{p, Change::Kind::Bits, v, width, {}}; }
Change bool_at(Path p, bool b) { return Change{p, Change::Kind::Bool, b ? 1u : 0u, 0, {}}; }
Change text_at(Path p, std::string s) { return Change{p, Change::Kind::Text, 0, 0, std::move(s)}; }

// Writes all the paths first, closes the path list, then writes the values in the same order,
// since the reader pairs the two lists by position. The caller puts the paths in ascending order:
// the small scenario's lists are written that way by hand, and the match scenarios sort theirs
// with sort_changes.
void write_changes(BitWriter& w, const std::vector<Change>& changes) {
  FieldPathWriter pw(w);
  for (const Change& c : changes) pw.path(std::span(c.path.c.data(), c.path.n));
  pw.finish();
  for (const Change& c : changes) {
    switch (c.kind) {
      case Change::Kind::Varint:
        w.varint_u64(c.value);
        break;
      case Change::Kind::Zigzag:
        // Zigzag folding keeps small negative numbers short: the signed shift by 63 gives all ones
        // for a negative value and zero otherwise. So 100 becomes 200, and -1 becomes 1 instead of
        // a ten-byte varint.
        w.varint_u64((c.value << 1) ^ static_cast<uint64_t>(static_cast<int64_t>(c.value) >> 63));
        break;
      case Change::Kind::Bits:
        w.bits(c.value, c.width);
        break;
      case Change::Kind::Bool:
        w.bit(c.value != 0);
        break;
      case Change::Kind::Text:
        w.cstring(c.text);
        break;
      case Change::Kind::Triple:
        // The parts are written one by one because three components together may need more than
        // the 64 bits that value holds.
        for (uint32_t part : c.triple) w.bits(part, c.width);
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The schema every scenario uses.

enum ClassId : uint32_t {
  // These numbers appear in the class info, in create headers and as the keys of the baseline
  // rows, so the three stay in step by sharing this enum. They belong to the small schema only;
  // the match scenarios number their classes by position in a list.
  kGameRulesProxy = 1,
  kController = 2,
  kPawn = 3,
  kTeam = 4,
  kOrb = 5,
  kTrooper = 6,
};
// Three bits hold 0 to 7 and the highest id here is 6. A class with id 8 would need four bits, and
// each create header would have to widen with it.
constexpr uint32_t kClassIdBits = 3;

// Used for the class info and for expected events. The match scenarios use other ids, but they ask
// World for no events, so their ids never reach this function.
const char* class_name_of(uint32_t id) {
  switch (id) {
    case kGameRulesProxy:
      return "CCitadelGameRulesProxy";
    case kController:
      return "CCitadelPlayerController";
    case kPawn:
      return "CCitadelPlayerPawn";
    case kTeam:
      return "CCitadelTeam";
    case kOrb:
      return "CItemXP";
    case kTrooper:
      return "CNPC_Trooper";
  }
  return "";
}

// Field positions within each class.
namespace rules {  // CCitadelGameRulesProxy.m_pGameRules.*
// The pointer and the first field behind it are both 0 because they sit at different depths: the
// pointer's path is {0}, the paused ticks' {0, 0} and the game state's {0, 2}.
constexpr int32_t kPointer = 0, kPausedTicks = 0, kStartTime = 1, kGameState = 2;
}
namespace controller {
// Each position is the field's place in the list that send_tables_body passes to serializer() for
// the class. Reordering one without the other would send values to the wrong fields.
constexpr int32_t kTickBase = 0, kHeroPawn = 1, kPawnHandle = 2, kName = 3, kTeamNum = 4, kSteamId = 5;
}
namespace pawn {
constexpr int32_t kOrigin = 0, kAngles = 1, kVelocity = 2, kHealth = 3, kTeamNum = 4;
// Bits per component; a vector or angle takes three times as many. Twenty bits over the 32768
// units of the origin's range give steps of about 0.03 unit.
constexpr uint32_t kOriginBits = 20, kAngleBits = 16, kVelocityBits = 16;
}  // namespace pawn
namespace trooper {
constexpr int32_t kOrigin = 0, kYaw = 1, kHealth = 2, kCycle = 3, kTeamNum = 4, kLane = 5;
constexpr uint32_t kOriginBits = 18, kYawBits = 10, kCycleBits = 8;
}  // namespace trooper
namespace team {
constexpr int32_t kTeamNum = 0, kScore = 1;
}
namespace orb {
constexpr int32_t kOrigin = 0, kTeamNum = 1;
// Must equal the trooper's origin width, because both classes share one origin field in the
// schema.
constexpr uint32_t kOriginBits = 18;
}  // namespace orb

// Builds the small schema. field() returns an index that several serializers may list, which is
// how the team number serves five classes and the health field two. The order inside each list is
// what the position constants above describe.
std::vector<uint8_t> send_tables_body() {
  SerializerBuilder b;
  using demo::testkit::FieldSpec;
  const int32_t paused = b.field(FieldSpec{"int32", "m_nTotalPausedTicks"});
  const int32_t start = b.field(FieldSpec{"GameTime_t", "m_flGameStartTime"});
  const int32_t state = b.field(FieldSpec{"int32", "m_eGameState"});
  b.serializer("CCitadelGameRules", {paused, start, state});
  // A pointer field names the serializer of what it points to, so CCitadelGameRules is added
  // before it is referred to here.
  const int32_t rules_ptr =
      b.field(FieldSpec{"CCitadelGameRules*", "m_pGameRules", {}, {}, {}, {}, std::string("CCitadelGameRules")});
  b.serializer("CCitadelGameRulesProxy", {rules_ptr});

  const int32_t team_num = b.field(FieldSpec{"uint32", "m_iTeamNum"});
  const int32_t score = b.field(FieldSpec{"int32", "m_iScore"});
  b.serializer("CCitadelTeam", {team_num, score});

  const int32_t tick_base = b.field(FieldSpec{"uint32", "m_nTickBase"});
  const int32_t hero_pawn = b.field(FieldSpec{"CHandle< CCitadelPlayerPawn >", "m_hHeroPawn"});
  const int32_t pawn_handle = b.field(FieldSpec{"CHandle< CBasePlayerPawn >", "m_hPawn"});
  const int32_t name = b.field(FieldSpec{"CUtlString", "m_iszPlayerName"});
  const int32_t steam = b.field(FieldSpec{"uint64", "m_steamID"});
  b.serializer("CCitadelPlayerController", {tick_base, hero_pawn, pawn_handle, name, team_num, steam});

  const int32_t pawn_origin =
      b.field(FieldSpec{"Vector", "m_vecOrigin", int32_t(pawn::kOriginBits), -16384.0f, 16384.0f});
  const int32_t angles = b.field(FieldSpec{"QAngle", "m_angEyeAngles", int32_t(pawn::kAngleBits)});
  const int32_t velocity =
      b.field(FieldSpec{"Vector", "m_vecVelocity", int32_t(pawn::kVelocityBits), -4096.0f, 4096.0f});
  const int32_t health = b.field(FieldSpec{"int32", "m_iHealth"});
  b.serializer("CCitadelPlayerPawn", {pawn_origin, angles, velocity, health, team_num});

  const int32_t npc_origin =
      b.field(FieldSpec{"Vector", "m_vecOrigin", int32_t(trooper::kOriginBits), -16384.0f, 16384.0f});
  const int32_t yaw = b.field(FieldSpec{"float32", "m_flYaw", int32_t(trooper::kYawBits), 0.0f, 360.0f});
  const int32_t cycle = b.field(FieldSpec{"float32", "m_flCycle", int32_t(trooper::kCycleBits), 0.0f, 1.0f});
  const int32_t lane = b.field(FieldSpec{"int32", "m_iLane"});
  b.serializer("CNPC_Trooper", {npc_origin, yaw, health, cycle, team_num, lane});
  b.serializer("CItemXP", {npc_origin, team_num});
  return b.send_tables_body();
}

// Lists the same six ids the creates use; a class added to the enum has to be added here as well
// for its id to get a name in the demo.
std::vector<uint8_t> scenario_class_info() {
  std::vector<std::pair<int32_t, std::string>> rows;
  for (uint32_t id : {kGameRulesProxy, kController, kPawn, kTeam, kOrb, kTrooper})
    rows.emplace_back(static_cast<int32_t>(id), class_name_of(id));
  return class_info_body(rows);
}

// Legacy game-event descriptors: 7 player_death(userid, attacker, weapon), 9 round_start(timelimit).
std::vector<uint8_t> game_event_list_body() {
  // The type number fixes where an event sent later puts its value: in the player_death event of
  // the small scenario, type 4 values are in field 4 of the key, type 1 in field 2 and type 2 in
  // field 3.
  auto key = [](int32_t type, const char* name) {
    ProtoWriter k;
    k.field_int32(1, type).field_string(2, name);
    return k;
  };
  ProtoWriter death;
  death.field_int32(1, 7).field_string(2, "player_death");
  death.field_message(3, key(4, "userid")).field_message(3, key(4, "attacker")).field_message(3, key(1, "weapon"));
  ProtoWriter round;
  round.field_int32(1, 9).field_string(2, "round_start").field_message(3, key(2, "timelimit"));
  ProtoWriter list;
  list.field_message(1, death).field_message(1, round);
  return list.bytes();
}


// Baseline bytes of a class: the field changes that a create starts from.
std::vector<uint8_t> baseline_bytes(const std::vector<Change>& changes) {
  // The same encoding as the field part of a create record, without an entity header, so one
  // writer serves both.
  BitWriter w;
  write_changes(w, changes);
  return w.bytes();
}


// ---------------------------------------------------------------------------------------------
// The entities of a scenario and what their records make the decoder report.

struct Live {
  uint32_t class_id = 0;
  uint32_t serial = 0;
  // Turned off when the entity leaves view and on again by its next update. An inactive entity
  // still holds its slot, class and serial, which is what separates leaving from deletion.
  bool active = true;
};

// One entity's entry in a tick's message. The class id and serial are read for a Create only, and
// updates pass zeros; Leave and Delete write no changes.
struct Record {
  uint32_t index = 0;
  enum class Kind : uint8_t { Update, Create, Leave, Delete } kind = Kind::Update;
  uint32_t class_id = 0;
  uint32_t serial = 0;
  std::vector<Change> changes;
};

// Mirrors what a decoder knows after each message, so that the expected events follow from the
// records. One World serves a whole demo, and messages must be made in tick order, because each
// one is judged against the state left by those before it.
class World {
 public:
  std::map<uint32_t, Live> live;
  uint32_t class_id_bits = kClassIdBits;

  // The packet-entities message of the records (sorted by index) and the events they cause.
  std::vector<uint8_t> entities_message(std::vector<Record> records, std::vector<ExpectedEvent>* events,
                                        ScenarioStats* stats) {
    // Headers are written in ascending entity order. The stable sort keeps records of one entity
    // in the order they were added, so callers remove a stale update rather than count on sorting
    // to settle it.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.index < b.index; });
    EntityDeltaWriter w(class_id_bits);
    for (const Record& r : records) {
      switch (r.kind) {
        case Record::Kind::Update: {
          w.update_header(r.index);
          write_changes(w.bits(), r.changes);
          // Whether an update counts as Updated or Entered depends on the state before it, so the
          // event is added before the entity is marked active. An update for an entity that does
          // not exist is written but yields no event.
          auto it = live.find(r.index);
          if (events && it != live.end())
            events->push_back({it->second.active ? EntityEventKind::Updated : EntityEventKind::Entered, r.index,
                               class_name_of(it->second.class_id)});
          if (it != live.end()) it->second.active = true;
          // Only updates are counted here; the fields of creates are left out of field_values.
          // Both events and stats may be null, while the live map is kept up to date either way.
          if (stats) {
            ++stats->entity_updates;
            stats->field_values += r.changes.size();
          }
          break;
        }
        case Record::Kind::Create: {
          w.create_header(r.index, r.class_id, r.serial);
          write_changes(w.bits(), r.changes);
          if (events) {
            // A create in an occupied slot replaces its holder without a delete record, and the
            // decoder reports two events: Deleted with the old class, then Created with the new
            // one. The old entry must therefore be read before it is overwritten below.
            if (auto it = live.find(r.index); it != live.end())
              events->push_back({EntityEventKind::Deleted, r.index, class_name_of(it->second.class_id)});
            events->push_back({EntityEventKind::Created, r.index, class_name_of(r.class_id)});
          }
          live[r.index] = Live{r.class_id, r.serial, true};
          break;
        }
        case Record::Kind::Leave: {
          w.leave(r.index, false);
          auto it = live.find(r.index);
          // Leaving twice yields one event: the second leave is still written, but the entity is
          // already inactive.
          if (it != live.end() && it->second.active) {
            if (events) events->push_back({EntityEventKind::Left, r.index, class_name_of(it->second.class_id)});
            it->second.active = false;
          }
          break;
        }
        case Record::Kind::Delete: {
          w.leave(r.index, true);
          // Deleting yields an event even for an entity that has left view. The erase frees the
          // slot, so a later create there reports Created alone.
          if (auto it = live.find(r.index); it != live.end()) {
            if (events) events->push_back({EntityEventKind::Deleted, r.index, class_name_of(it->second.class_id)});
            live.erase(it);
          }
          break;
        }
      }
    }
    return w.message_body();
  }
};

// The entity index takes the low 14 bits and the serial the bits above, so the index must stay
// below 16384. Index 20 with serial 1 gives 16384 + 20 = 16404.
uint32_t handle_of(uint32_t index, uint32_t serial) { return (serial << 14) | index; }

// Values of the recurring updates.
Change pawn_origin(Rng& rng) {
  // One draw fills all three components: 3 x 20 = 60 bits, which still fits the 64-bit value. Any
  // bit pattern is a valid quantized coordinate, so no range check is needed.
  return Change{
      path_of({pawn::kOrigin}), Change::Kind::Bits, rng.bits(3 * pawn::kOriginBits), 3 * pawn::kOriginBits, {}};
}
Change pawn_angles(Rng& rng) {
  return Change{path_of({pawn::kAngles}), Change::Kind::Bits, rng.bits(3 * pawn::kAngleBits), 3 * pawn::kAngleBits, {}};
}
Change pawn_velocity(Rng& rng) {
  return Change{
      path_of({pawn::kVelocity}), Change::Kind::Bits, rng.bits(3 * pawn::kVelocityBits), 3 * pawn::kVelocityBits, {}};
}
// The braces make the draws run from left to right, which keeps the result the same for a seed on
// every compiler. The fields are in ascending position, as write_changes needs them.
std::vector<Change> trooper_update(Rng& rng) {
  return {bits_at(path_of({trooper::kOrigin}), rng.bits(3 * trooper::kOriginBits), 3 * trooper::kOriginBits),
          bits_at(path_of({trooper::kYaw}), rng.bits(trooper::kYawBits), trooper::kYawBits),
          zigzag_at(path_of({trooper::kHealth}), int64_t(rng.below(500))),
          bits_at(path_of({trooper::kCycle}), rng.bits(trooper::kCycleBits), trooper::kCycleBits)};
}
// Appends team (position 4) and lane (position 5) after the four moving fields, which keeps the
// paths ascending. Lanes run from 0 to 3.
std::vector<Change> trooper_create(Rng& rng, uint32_t team_num) {
  auto c = trooper_update(rng);
  c.push_back(varint_at(path_of({trooper::kTeamNum}), team_num));
  c.push_back(zigzag_at(path_of({trooper::kLane}), int64_t(rng.below(4))));
  return c;
}
std::vector<Change> orb_create(Rng& rng) {
  return {bits_at(path_of({orb::kOrigin}), rng.bits(3 * orb::kOriginBits), 3 * orb::kOriginBits),
          varint_at(path_of({orb::kTeamNum}), 2 + rng.below(2))};
}
// The pointer's own flag comes first: it makes the object behind it exist before its fields are
// set. The start time goes as the raw 32 bits of the float, since its field declares no bit count
// or range.
std::vector<Change> rules_fields(int64_t paused, float start_time, int64_t state) {
  return {bool_at(path_of({rules::kPointer}), true), zigzag_at(path_of({rules::kPointer, rules::kPausedTicks}), paused),
          bits_at(path_of({rules::kPointer, rules::kStartTime}), std::bit_cast<uint32_t>(start_time), 32),
          zigzag_at(path_of({rules::kPointer, rules::kGameState}), state)};
}

// Baselines in the "instancebaseline" table, keyed by class id.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> baselines() {
  // A create sends only what differs from its baseline. In the small scenario a new pawn sends no
  // health and so starts at 100, and a controller sends no m_hPawn and keeps the value given here.
  // The row order matters too: these are entries 0 to 2, so a row added later is entry 3.
  return {
      {kPawn, baseline_bytes({zigzag_at(path_of({pawn::kHealth}), 100), varint_at(path_of({pawn::kTeamNum}), 0)})},
      {kTrooper, baseline_bytes({zigzag_at(path_of({trooper::kHealth}), 250)})},
      {kController, baseline_bytes({varint_at(path_of({controller::kHeroPawn}), 0xFFFFFF),
                                    varint_at(path_of({controller::kPawnHandle}), 0xFFFFFF)})},
  };
}

// The entry's key is the class id as decimal text, for example "3" for the pawn.
std::vector<uint8_t> baseline_table_create(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& rows) {
  StringTableWriter t;
  for (const auto& [id, bytes] : rows) t.add(std::to_string(id), bytes);
  return t.create_message("instancebaseline");
}

// The signon commands common to every scenario; `extra` adds messages to the signon packet.
void write_signon(DemoBuilder& demo, bool with_tables, const std::function<void(PacketWriter&)>& extra = {}) {
  demo.command(demo::DEM_FileHeader, 0, file_header_body("dl_midtown"));
  demo.command(demo::DEM_SendTables, 0, send_tables_body());
  demo.command(demo::DEM_ClassInfo, 0, scenario_class_info());
  PacketWriter signon;
  signon.message(demo::svc_ServerInfo, server_info_body("dl_midtown"));
  // Tables are numbered in the order they are created: instancebaseline 0, userinfo 1,
  // ActiveModifiers 2. The update messages later in the demo name them by these numbers, so a new
  // table belongs after the three.
  if (with_tables) {
    signon.message(demo::svc_CreateStringTable, baseline_table_create(baselines()));
    StringTableWriter users;
    for (int i = 0; i < 12; ++i) users.add(fmt::format("player{}", i), std::vector<uint8_t>{uint8_t(i), 0, 1});
    signon.message(demo::svc_CreateStringTable, users.create_message("userinfo"));
    StringTableWriter modifiers;
    modifiers.add("m0", std::vector<uint8_t>{1});
    signon.message(demo::svc_CreateStringTable, modifiers.create_message("ActiveModifiers"));
  }
  // Sent with or without tables, because a legacy event carries only its number and values; its
  // name and key names come from this list.
  signon.message(demo::GE_Source1LegacyGameEventList, game_event_list_body());
  if (extra) extra(signon);
  // The schema and class info come before this packet and the sync tick after it. Scenario counts
  // and expectations begin after the sync tick, so nothing written in this function appears in
  // them.
  demo.command(demo::DEM_SignonPacket, 0, packet_body(signon.finish()));
  demo.command(demo::DEM_SyncTick, 0, {});
}

// ---------------------------------------------------------------------------------------------
// minimal

Scenario build_minimal(uint64_t seed) {
  // No ticks and no random draws: the seed is only recorded, the counts stay zero and the stop
  // follows the sync tick at once.
  Scenario s;
  s.name = "minimal";
  s.seed = seed;
  DemoBuilder demo;
  write_signon(demo, false);
  demo.command(demo::DEM_Stop, 0, {});
  demo.file_info();
  demo.command(demo::DEM_FileInfo, 0, file_info_body(0.0f, 0));
  s.bytes = demo.finish();
  return s;
}

// ---------------------------------------------------------------------------------------------
// small

Scenario build_small(uint64_t seed) {
  Scenario s;
  s.name = "small";
  s.seed = seed;
  // The set playback must be run with for the expectations to match. Types 309 and 461 are sent
  // too but are not listed, so the expectations leave them out.
  s.wanted_types = {145, 300, 319, 450, 207};
  Rng rng(seed);
  World world;
  DemoBuilder demo;
  // The signon carries a user message, which no session collects.
  write_signon(demo, true, [&](PacketWriter& p) { p.message(demo::svc_UserMessage, user_message_body(300, {8, 1})); });

  constexpr int32_t kTicks = 640;  // 10 s
  constexpr uint32_t kControllers[2] = {1, 2};
  constexpr uint32_t kPawns[2] = {20, 21};
  constexpr uint32_t kRules = 17, kTeamA = 13;
  constexpr uint32_t kTroopers[4] = {40, 41, 42, 43};
  constexpr uint32_t kOrbIndex = 60;
  std::map<uint32_t, uint32_t> serials;
  uint32_t next_serial = 1;
  // Gives a fresh serial on each call, also for a slot used before, so a handle to the slot's
  // former holder does not match the new one. Tick 1 gives pawn 20 serial 1 and controller 1
  // serial 2.
  auto serial_for = [&](uint32_t index) { return serials[index] = next_serial++; };

  s.first_tick = 1;
  s.last_tick = kTicks;
  for (int32_t tick = 1; tick <= kTicks; ++tick) {
    ExpectedTick expected;
    expected.tick = tick;
    std::vector<Record> records;
    PacketWriter p;
    auto collect = [&](uint32_t type, std::string name, std::vector<uint8_t> payload,
                       std::vector<std::pair<std::string, std::string>> fields = {}) {
      // Notes the message only if its type is wanted. The calls come in the order the messages are
      // added to the packet, and that order is the expected one.
      if (s.wanted_types.count(type))
        expected.messages.push_back(WantedMessage{std::move(name), std::move(fields), std::move(payload), tick, type});
    };
    // A wrapped message: the packet sees svc_UserMessage, but the expectation is filed under the
    // inner type, which is what the wanted set lists.
    auto user = [&](int32_t inner, const char* name, std::vector<uint8_t> data) {
      p.message(demo::svc_UserMessage, user_message_body(inner, data));
      collect(static_cast<uint32_t>(inner), name, data);
      ++s.stats.user_messages;
    };
    // Sent under its own type without the wrapper; the body in the packet and the expected payload
    // are the same bytes.
    auto direct = [&](uint32_t type, const char* name, std::vector<uint8_t> body) {
      p.message(type, body);
      collect(type, name, body);
      ++s.stats.user_messages;
    };

    if (tick == 1) {
      for (int i = 0; i < 2; ++i) {
        // The pawn's serial is drawn first because the controller's record needs it for the hero
        // pawn handle. Pawn 20 with serial 1 gives 16404.
        const uint32_t ps = serial_for(kPawns[i]);
        records.push_back({kPawns[i],
                           Record::Kind::Create,
                           kPawn,
                           ps,
                           {pawn_origin(rng), varint_at(path_of({pawn::kTeamNum}), 2 + uint32_t(i))}});
        records.push_back({kControllers[i],
                           Record::Kind::Create,
                           kController,
                           serial_for(kControllers[i]),
                           {varint_at(path_of({controller::kTickBase}), 1),
                            varint_at(path_of({controller::kHeroPawn}), handle_of(kPawns[i], ps)),
                            text_at(path_of({controller::kName}), fmt::format("player{}", i)),
                            varint_at(path_of({controller::kSteamId}), 76561198000000000ull + uint64_t(i))}});
      }
      records.push_back({kRules, Record::Kind::Create, kGameRulesProxy, serial_for(kRules), rules_fields(0, 1.5f, 2)});
      records.push_back({kTeamA,
                         Record::Kind::Create,
                         kTeam,
                         serial_for(kTeamA),
                         {varint_at(path_of({team::kTeamNum}), 2), zigzag_at(path_of({team::kScore}), 0)}});
      // The troopers are created in baseline order of the schema's fields with team 2; only the
      // replacement in slot 44 belongs to team 3.
      for (uint32_t t : kTroopers)
        records.push_back({t, Record::Kind::Create, kTrooper, serial_for(t), trooper_create(rng, 2)});
    } else {
      for (int i = 0; i < 2; ++i) {
        records.push_back({kControllers[i],
                           Record::Kind::Update,
                           0,
                           0,
                           {varint_at(path_of({controller::kTickBase}), uint64_t(tick))}});
        std::vector<Change> c = {pawn_origin(rng), pawn_angles(rng)};
        // The two pawns take turns, so each sends its velocity every other tick: pawn 20 on even
        // ticks, pawn 21 on odd ones.
        if (tick % 2 == i) c.push_back(pawn_velocity(rng));
        records.push_back({kPawns[i], Record::Kind::Update, 0, 0, std::move(c)});
      }
      for (uint32_t t : kTroopers) {
        // Troopers update on ticks of their own parity: 40 and 42 on even ticks, 41 and 43 on odd
        // ones. The live check drops trooper 42 from tick 257 on, once the message of tick 256 has
        // deleted it.
        if (!world.live.count(t) || (tick + t) % 2) continue;
        records.push_back({t, Record::Kind::Update, 0, 0, trooper_update(rng)});
      }
    }
    // Second 2: trooper 41 leaves, and comes back into view half a second later.
    if (tick == 128) records.push_back({41, Record::Kind::Leave, 0, 0, {}});
    // An update would bring the trooper back into view too early, so the sixteen it would get on
    // the odd ticks 129 to 159 are removed. Their values have been drawn by then, so the random
    // stream advances as if they were sent.
    if (tick >= 128 && tick < 160)
      std::erase_if(records, [](const Record& r) { return r.index == 41 && r.kind == Record::Kind::Update; });
    // Tick 160 is even, so the loop above made no update for 41 and this is its only record. World
    // sees it inactive and expects Entered instead of Updated.
    if (tick == 160) records.push_back({41, Record::Kind::Update, 0, 0, trooper_update(rng)});
    // Second 4: trooper 42 dies; an orb drops where it stood; a new trooper takes slot 44.
    if (tick == 256) {
      // Trooper 42 has an update on this even tick. It must go before the delete is added, or the
      // message would hold two records for one entity.
      std::erase_if(records, [](const Record& r) { return r.index == 42; });
      records.push_back({42, Record::Kind::Delete, 0, 0, {}});
      records.push_back({kOrbIndex, Record::Kind::Create, kOrb, serial_for(kOrbIndex), orb_create(rng)});
      records.push_back({44, Record::Kind::Create, kTrooper, serial_for(44), trooper_create(rng, 3)});
    }
    if (tick > 256) {
      // Slot 44 is not among the troopers the loop above visits, so its updates on even ticks are
      // added here, from the tick after its creation.
      if ((tick + 44) % 2 == 0) records.push_back({44, Record::Kind::Update, 0, 0, trooper_update(rng)});
      std::erase_if(records, [](const Record& r) { return r.index == 42 && r.kind == Record::Kind::Update; });
    }
    // Second 6: the orb is picked up; trooper 43 is replaced in its slot by a fresh one.
    if (tick == 384) {
      records.push_back({kOrbIndex, Record::Kind::Delete, 0, 0, {}});
      // The slot gets a create with no delete before it, so the expected events for 43 are Deleted
      // and then Created.
      std::erase_if(records, [](const Record& r) { return r.index == 43; });
      records.push_back({43, Record::Kind::Create, kTrooper, serial_for(43), trooper_create(rng, 2)});
    }

    // Packets carry the entities first, then the game messages.
    if (!records.empty())
      p.message(demo::svc_PacketEntities, world.entities_message(std::move(records), &expected.events, &s.stats));
    // Masking the tick with 0x7F keeps it to a one-byte varint, so the hand-written payload stays
    // well formed: tick 200 is sent as 72.
    if (tick % 16 == 0) user(300, "k_EUserMsg_Damage", {0x08, uint8_t(tick & 0x7F), 0x10, 0x05});
    if (tick % 32 == 0) user(309, "k_EUserMsg_AbilitiesChanged", {0x08, 0x01});  // not wanted
    if (tick % 40 == 0) direct(450, "GE_FireBullets", {0x0D, 0x00, 0x00, 0x80, 0x3F, 0x10, uint8_t(tick & 0x7F)});
    if (tick % 50 == 0) user(145, "UserMessage_145", {0x08, 0x04, 0x10, uint8_t(tick & 0x7F)});
    if (tick % 64 == 0) direct(461, "GE_BulletImpact", {0x08, 0x02});  // not wanted
    if (tick == 256) {
      user(319, "k_EUserMsg_HeroKilled", {0x08, 0x14, 0x10, 0x15});
      ProtoWriter k1, k2, k3, k4, ev;
      // The values follow the descriptor's key order: userid 3, attacker -1, weapon. The fourth
      // key has no name in the descriptor, so the expected fields end at three.
      k1.field_int32(1, 4).field_int32(4, 3);
      k2.field_int32(1, 4).field_int32(4, -1);
      k3.field_int32(1, 1).field_string(2, "trooper_gun");
      k4.field_int32(1, 2).field_float(3, 2.5f);
      ev.field_int32(2, 7).field_message(3, k1).field_message(3, k2).field_message(3, k3).field_message(3, k4);
      p.message(demo::GE_Source1LegacyGameEvent, ev.bytes());
      collect(207, "player_death", ev.bytes(), {{"userid", "3"}, {"attacker", "-1"}, {"weapon", "trooper_gun"}});
      ProtoWriter unknown;
      // No descriptor has number 12, so the expected message gets the name "event_12" and no
      // fields, while its payload is kept whole.
      unknown.field_int32(2, 12).field_message(3, k4);
      p.message(demo::GE_Source1LegacyGameEvent, unknown.bytes());
      collect(207, "event_12", unknown.bytes());
    }
    // Second 3: a new baseline (orbs) and a new modifier; second 5: a modifier changes.
    if (tick == 192) {
      StringTableWriter add_baseline;
      EntrySpec e;
      // The first entry of an update lands one past its delta: 2 gives index 3, the first free one
      // after the three baselines, 0 gives index 1, and no delta at all gives index 0. The row
      // arrives 64 ticks before the orb is created, so the orb's create starts from it.
      e.delta = 2;  // index 3
      e.key = std::to_string(kOrb);
      e.value = baseline_bytes({varint_at(path_of({orb::kTeamNum}), 2)});
      add_baseline.entry(e);
      p.message(demo::svc_UpdateStringTable, add_baseline.update_message(0));
      StringTableWriter add_modifier;
      add_modifier.entry(EntrySpec{0, std::string("m1"), {}, std::vector<uint8_t>{2}});  // index 1
      p.message(demo::svc_UpdateStringTable, add_modifier.update_message(2));
    }
    if (tick == 320) {
      StringTableWriter change;
      change.entry(EntrySpec{std::nullopt, std::nullopt, {}, std::vector<uint8_t>{3}});  // index 0
      p.message(demo::svc_UpdateStringTable, change.update_message(2));
    }

    // Second 5 opens with a full packet: a string-table snapshot and a packet of its own.
    if (tick == 320) {
      ProtoWriter item0, item1, table, tables, inner_packet, full;
      item0.field_string(1, "m0").field_bytes(2, std::vector<uint8_t>{9});
      item1.field_string(1, "m1");
      table.field_string(1, "ActiveModifiers").field_message(2, item0).field_message(2, item1);
      // A table that the signon never created. It adds nothing to the expectations, so playback
      // has to get past it without failing.
      ProtoWriter missing;
      missing.field_string(1, "no_such_table").field_message(2, item0);
      tables.field_message(1, table).field_message(1, missing);
      PacketWriter fp;
      fp.message(demo::svc_UserMessage, user_message_body(300, {0x08, 0x63}));
      inner_packet.field_bytes(3, fp.finish());
      full.field_message(1, tables).field_message(2, inner_packet);
      // Written before the tick's own packet, although that packet's contents are already built.
      // Entry 0 of ActiveModifiers therefore goes to 9 by the snapshot and then to 3 by the
      // packet's update.
      demo.command(demo::DEM_FullPacket, uint32_t(tick), full.bytes(), true);
      ++s.stats.full_packets;
      // Goes to the front because the full packet plays first. Tick 320 is also a multiple of 16,
      // so the packet's own damage message has been noted by now and must come second.
      expected.messages.insert(expected.messages.begin(),
                               WantedMessage{"k_EUserMsg_Damage", {}, {0x08, 0x63}, tick, 300});
    }
    demo.command(demo::DEM_Packet, uint32_t(tick), packet_body(p.finish()), tick % 2 == 0);
    ++s.stats.ticks;
    // Ticks without a wanted message are added too, so the entry for tick t is at position t - 1.
    s.expected.push_back(std::move(expected));
  }
  demo.command(demo::DEM_Stop, uint32_t(kTicks), {});
  demo.file_info();
  demo.command(demo::DEM_FileInfo, uint32_t(kTicks), file_info_body(10.0f, kTicks));
  s.bytes = demo.finish();
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// stress

bool stress_update_only_tick(int32_t tick) { return tick % kTicksPerSecond != 0; }

namespace {

// A field of the game's layout by its dotted name: its path and how its decoder reads it.
struct NamedPath {
  Path path;
  Change::Kind kind = Change::Kind::Varint;
  // Taken from the schema's decoder, so a change in the layout's bit counts carries through to the
  // written values.
  uint32_t width = 0;  // Bits: 32 for floats, 64 for fixed 64-bit values, per angle component
  bool angle = false;
};

// Turns dotted field names into paths and encodings through the same schema the demo sends. It
// keeps a reference to the serializer set, which must outlive it. Results stay in a std::map,
// whose elements do not move when others are added, so callers may hold the returned references
// and pointers while they look up more names.
class GameFields {
 public:
  explicit GameFields(const demo::SerializerSet& set) : set_(set) {}

  const NamedPath& of(std::string_view class_name, std::string_view name) {
    const std::string key = fmt::format("{}/{}", class_name, name);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    NamedPath out;
    const auto serializer = demo::serializer_by_name(set_, class_name);
    const auto field_key = serializer ? demo::field_path_by_name(*serializer, name) : std::nullopt;
    const auto unpacked = field_key ? demo::unpack_field_key(*field_key) : std::nullopt;
    const demo::SerializerField* field = unpacked ? demo::find_resolved_field(*serializer, *unpacked) : nullptr;
    if (!field) std::abort();  // the scenario names only fields of its own schema
    // last is the position of the final component, not a count, hence the inclusive bound: last =
    // 2 copies three components.
    for (uint16_t k = 0; k <= unpacked->last; ++k) out.path.c[out.path.n++] = unpacked->components[k];
    using K = demo::FieldDecoderKind;
    switch (field->decoder.kind) {
      case K::Bool: out.kind = Change::Kind::Bool; break;
      case K::I64: out.kind = Change::Kind::Zigzag; break;
      case K::U64Fixed64: out.kind = Change::Kind::Bits, out.width = 64; break;
      case K::F32NoScale: out.kind = Change::Kind::Bits, out.width = 32; break;
      case K::String: out.kind = Change::Kind::Text; break;
      case K::QAngleBitCount: out.kind = Change::Kind::Bits, out.width = field->decoder.count, out.angle = true; break;
      // Unsigned integers, handles and pointer flags end up here, as does any decoder kind not
      // named above. A new field with another encoding needs its own case, or its value is written
      // as a plain varint.
      default: out.kind = Change::Kind::Varint; break;
    }
    return cache_.emplace(key, out).first->second;
  }

 private:
  const demo::SerializerSet& set_;
  std::map<std::string, NamedPath> cache_;
};

// Takes the encoding from the field, so the same call serves varints, flags and fixed 64-bit
// values. A pointer field is given 1 to make the object behind it exist.
Change value_of(const NamedPath& f, uint64_t v) { return Change{f.path, f.kind, v, f.width, {}}; }
// The cast keeps the sign in two's complement, which the zigzag writer reads back; use this for
// signed fields.
Change int_of(const NamedPath& f, int64_t v) { return Change{f.path, f.kind, static_cast<uint64_t>(v), f.width, {}}; }
// Ignores the field's own kind and writes the float's 32 raw bits, so it suits only fields whose
// decoder reads floats unscaled.
Change float_of(const NamedPath& f, float v) {
  return Change{f.path, Change::Kind::Bits, std::bit_cast<uint32_t>(v), 32, {}};
}
Change text_of(const NamedPath& f, std::string s) { return Change{f.path, Change::Kind::Text, 0, 0, std::move(s)}; }
// Three angle components as one bit string (each `width` bits, first component first).
Change angles_of(const NamedPath& f, uint32_t pitch, uint32_t yaw, uint32_t roll) {
  Change c{f.path, Change::Kind::Triple, 0, f.width, {}};
  c.triple = {pitch, yaw, roll};
  return c;
}

// Orders by the used part of each path, where a shorter path comes before the longer ones it
// begins: a pointer {3} precedes {3, 0}, so the object exists before its fields are set. The sort
// is not stable, so a record must not name one path twice.
void sort_changes(std::vector<Change>& c) {
  std::sort(c.begin(), c.end(), [](const Change& a, const Change& b) {
    return std::lexicographical_compare(a.path.c.begin(), a.path.c.begin() + a.path.n, b.path.c.begin(),
                                        b.path.c.begin() + b.path.n);
  });
}

// A game-layout player-info value of the "userinfo" table.
std::vector<uint8_t> player_info(uint32_t i) {
  // Serves both the signon table and the full-packet snapshots, so the two agree. The id is the
  // one player i's controller sends as its m_steamID.
  ProtoWriter p;
  p.field_string(1, fmt::format("player{}", i))
      .field_fixed64(2, 76561198000000000ull + i)
      .field_int32(3, int32_t(i))
      .field_fixed64(4, 76561198000000000ull + i)
      .field_varint(5, 0)
      .field_varint(6, 0);
  return p.bytes();
}

std::vector<uint8_t> stress_vector(float x, float y, float z) {
  // Returns the body of a nested message. Added with field_bytes it reads as a message, because
  // protobuf encodes both as a length followed by bytes.
  ProtoWriter v;
  v.field_float(1, x).field_float(2, y).field_float(3, z);
  return v.bytes();
}

}  // namespace

// How a match in the game's layout is made busy: NPCs, how often they move, projectiles.
struct MatchShape {
  const char* name = "stress";
  // Each second takes two free slots before it gives two back, so npc_slots must exceed live_npcs
  // by at least two. The default leaves 24 free.
  uint32_t npc_slots = 120, live_npcs = 96;
  bool npcs_every_tick = false;  // else every other tick, with their health
  // Half this many are thrown each second and each lasts two seconds, so 8 means four throws a
  // second and eight in flight.
  uint32_t live_projectiles = 0;  // thrown every second, each flying two seconds
};

constexpr const char* kProjectileClass = "CCitadel_Grenade_Projectile";

Scenario build_match_scenario(const MatchShape& shape, uint64_t seed, int32_t seconds) {
  Scenario s;
  s.name = shape.name;
  s.seed = seed;
  Rng rng(seed);
  World world;
  DemoBuilder demo;

  // The game's own layout and classes, as micro_match has them, and a thrown projectile.
  SerializerBuilder schema = micro_match_schema();
  std::vector<std::string> names = micro_match_classes();
  if (shape.live_projectiles > 0) {
    demo::testkit::FieldSpec body{"CBodyComponent", "CBodyComponent"};
    body.field_serializer = "CBodyComponentBaseAnimGraph";
    schema.serializer(kProjectileClass, {schema.field({"uint8", "m_iTeamNum"}),
                                         schema.field({"CHandle< CBaseEntity >", "m_hOwnerEntity"}),
                                         schema.field(body)});
    // Added at the end so that the other classes keep their ids, which are positions in this list.
    names.push_back(kProjectileClass);
  }
  auto parsed = demo::parse_flattened_serializers(schema.message(), demo::builtin_serializer_options(),
                                                  demo::DecodeLimits{});
  if (!parsed) std::abort();
  // Refers to the set owned by parsed, which lives until the function returns.
  GameFields fields(**parsed);
  // The highest id is one less than the number of names. The width has to be set before the first
  // entity message, since each create header uses it.
  world.class_id_bits = demo::class_id_bit_count(static_cast<int32_t>(names.size()) - 1);
  auto class_id = [&](std::string_view n) {
    // A name that is not in the list gives names.size(). That happens for the projectile class
    // when the shape has none, and then no record uses the id.
    return static_cast<uint32_t>(std::find(names.begin(), names.end(), n) - names.begin());
  };
  const uint32_t rules_class = class_id("CCitadelGameRulesProxy"), controller_class = class_id("CCitadelPlayerController"),
                 pawn_class = class_id("CCitadelPlayerPawn"), team_class = class_id("CCitadelTeam"),
                 orb_class = class_id("CItemXP"), trooper_class = class_id("CNPC_Trooper");
  auto controller = [&](std::string_view n) -> const NamedPath& { return fields.of("CCitadelPlayerController", n); };
  auto pawn = [&](std::string_view n) -> const NamedPath& { return fields.of("CCitadelPlayerPawn", n); };
  auto trooper = [&](std::string_view n) -> const NamedPath& { return fields.of("CNPC_Trooper", n); };
  auto orb = [&](std::string_view n) -> const NamedPath& { return fields.of("CItemXP", n); };
  auto rules = [&](std::string_view n) -> const NamedPath& { return fields.of("CCitadelGameRulesProxy", n); };
  // The path prefix shared by pawns, troopers, orbs and projectiles. A position is a cell number
  // per axis plus an offset within the cell.
  const std::string origin = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";

  demo.command(demo::DEM_FileHeader, 0, file_header_body("dl_midtown"));
  demo.command(demo::DEM_SendTables, 0, schema.send_tables_body());
  std::vector<std::pair<int32_t, std::string>> classes;
  for (const std::string& n : names) classes.emplace_back(int32_t(classes.size()), n);
  demo.command(demo::DEM_ClassInfo, 0, class_info_body(classes));
  {
    PacketWriter signon;
    signon.message(demo::svc_ServerInfo, server_info_body("dl_midtown"));
    // Empty, so nothing comes from a baseline and each create has to carry the values it wants
    // set. It is still created, which keeps ActiveModifiers the table with number 2.
    signon.message(demo::svc_CreateStringTable, StringTableWriter().create_message("instancebaseline"));
    StringTableWriter users;
    for (uint32_t i = 0; i < 12; ++i) users.add(fmt::format("{}", i), player_info(i));
    signon.message(demo::svc_CreateStringTable, users.create_message("userinfo"));
    StringTableWriter modifiers;
    modifiers.add("m0", std::vector<uint8_t>{1});
    signon.message(demo::svc_CreateStringTable, modifiers.create_message("ActiveModifiers"));
    demo.command(demo::DEM_SignonPacket, 0, packet_body(signon.finish()));
    demo.command(demo::DEM_SyncTick, 0, {});
  }

  const int32_t ticks = seconds * kTicksPerSecond;
  // Indices are laid out without overlap: controllers 1 to 12, teams 13 to 16, rules 17, pawns 20
  // to 31, troopers from 40.
  constexpr uint32_t kControllerBase = 1, kTeamBase = 13, kRulesIndex = 17, kPawnBase = 20;
  const uint32_t kTrooperFirst = 40, kTrooperSlots = shape.npc_slots, kLiveTroopers = shape.live_npcs;
  // The ranges start behind the trooper slots with a gap of 10. With 120 slots the orbs take 170
  // to 249; with 150 they take 200 to 279.
  const uint32_t kOrbFirst = kTrooperFirst + kTrooperSlots + 10, kOrbSlots = 80, kLiveOrbs = 48;
  // Two more than twice the number in flight. For 8 that is 18 slots, and at four throws a second
  // one comes round again after more than four seconds, long after its two-second flight.
  const uint32_t kProjectileFirst = kOrbFirst + kOrbSlots + 10, kProjectileSlots = 2 * shape.live_projectiles + 2;
  const uint32_t projectile_class = class_id(kProjectileClass);
  std::vector<std::pair<uint32_t, int32_t>> projectiles;  // (entity index, tick it lands)
  uint32_t next_projectile = 0;
  uint32_t next_serial = 1;
  std::vector<uint32_t> pawn_serials(12);
  // Each hero keeps to one 512-unit cell inside the map; only the offsets within it move.
  std::vector<std::array<int64_t, 3>> pawn_cells(12);
  std::vector<std::array<float, 3>> pawn_at(12);
  for (auto& cell : pawn_cells)
    cell = {kOriginCell - 16 + int64_t(rng.below(32)), kOriginCell - 16 + int64_t(rng.below(32)),
            kOriginCell + int64_t(rng.below(2))};
  // Joins the fixed cell with the offset that moving_pawn drew last, so it gives the current
  // tick's position only after that tick's pawn records have been made.
  auto game_position = [&](size_t i) {
    std::array<float, 3> p;
    for (size_t k = 0; k < 3; ++k) p[k] = game_coordinate(pawn_cells[i][k], pawn_at[i][k]);
    return p;
  };
  std::vector<uint32_t> troopers, free_troopers, orbs, free_orbs;
  for (uint32_t i = 0; i < kTrooperSlots; ++i)
    (i < kLiveTroopers ? troopers : free_troopers).push_back(kTrooperFirst + i);
  for (uint32_t i = 0; i < kOrbSlots; ++i) (i < kLiveOrbs ? orbs : free_orbs).push_back(kOrbFirst + i);
  int32_t modifiers = 1;
  const auto& particles = builtin_particle_names();
  int64_t live_particle = -1;  // the particle to release next tick

  // The fields every tick writes, resolved once.
  const NamedPath* pawn_offset[3] = {&pawn(origin + "m_vecX"), &pawn(origin + "m_vecY"), &pawn(origin + "m_vecZ")};
  const NamedPath* pawn_velocity[3] = {&pawn("m_vecVelocity.m_vecX"), &pawn("m_vecVelocity.m_vecY"),
                                       &pawn("m_vecVelocity.m_vecZ")};
  const NamedPath& eye_angles = pawn("m_angEyeAngles");
  const NamedPath& pawn_health = pawn("m_iHealth");
  const NamedPath& tick_base = controller("m_nTickBase");
  const NamedPath* trooper_offset[2] = {&trooper(origin + "m_vecX"), &trooper(origin + "m_vecY")};
  const NamedPath& trooper_health = trooper("m_iHealth");
  // Draws a pawn's movement for one tick and remembers the offsets for game_position. Offsets run
  // from 0 to 511.9, which stays inside the 512-unit cell, and velocities from -400 to 399.
  auto moving_pawn = [&](size_t i) {
    std::vector<Change> c;
    c.reserve(8);
    for (size_t k = 0; k < 3; ++k) {
      pawn_at[i][k] = float(rng.below(5120)) * 0.1f;
      c.push_back(float_of(*pawn_offset[k], pawn_at[i][k]));
    }
    c.push_back(angles_of(eye_angles, uint32_t(rng.next()), uint32_t(rng.next()), 0));
    for (const NamedPath* v : pawn_velocity) c.push_back(float_of(*v, float(int32_t(rng.below(800)) - 400)));
    return c;
  };
  auto trooper_moves = [&] {
    std::vector<Change> c = {float_of(*trooper_offset[0], float(rng.below(5120)) * 0.1f),
                             float_of(*trooper_offset[1], float(rng.below(5120)) * 0.1f)};
    // Health is 1 to 500, never zero for a living trooper. When NPCs move every tick it is not
    // sent at all.
    if (!shape.npcs_every_tick) c.push_back(int_of(trooper_health, int64_t(1 + rng.below(500))));
    return c;
  };
  auto projectile_moves = [&](uint32_t) {
    return std::vector<Change>{float_of(fields.of(kProjectileClass, origin + "m_vecX"), float(rng.below(5120)) * 0.1f),
                               float_of(fields.of(kProjectileClass, origin + "m_vecY"), float(rng.below(5120)) * 0.1f)};
  };
  auto trooper_create = [&](uint32_t team) {
    // Starts from a normal movement and adds what is set once. The added fields are out of path
    // order here; the records are sorted before they are written.
    std::vector<Change> c = trooper_moves();
    c.push_back(value_of(trooper("m_iTeamNum"), team));
    c.push_back(int_of(trooper("m_iMaxHealth"), 500));
    c.push_back(int_of(trooper("m_iLane"), int64_t(1 + rng.below(4))));
    c.push_back(value_of(trooper("CBodyComponent"), 1));
    for (const char* axis : {"m_cellX", "m_cellY", "m_cellZ"})
      c.push_back(value_of(trooper(origin + axis), uint64_t(kOriginCell) - 8 + rng.below(16)));
    return c;
  };
  auto orb_create = [&](float now) {
    std::vector<Change> c = {value_of(orb("m_iTeamNum"), 0), float_of(orb("m_timeLaunch"), now),
                             float_of(orb("m_flEndAttackableTime"), now + 2.0f), int_of(orb("m_nLaunchNum"), 1),
                             value_of(orb("CBodyComponent"), 1)};
    for (const char* axis : {"m_cellX", "m_cellY", "m_cellZ"})
      c.push_back(value_of(orb(origin + axis), uint64_t(kOriginCell) - 8 + rng.below(16)));
    return c;
  };

  s.first_tick = 0;
  // Ticks count from 0 here, unlike the small scenario's, so 30 minutes cover ticks 0 to 115199.
  s.last_tick = ticks - 1;
  for (int32_t tick = 0; tick < ticks; ++tick) {
    std::vector<Record> records;
    records.reserve(128);
    const bool second_start = tick % kTicksPerSecond == 0;
    const float now = float(tick) / float(kTicksPerSecond);
    PacketWriter p;
    // The server's tick opens the packet; the players' tick bases carry the same value.
    p.message(demo::net_Tick, net_tick_body(uint32_t(tick)));
    if (tick == 0) {
      for (uint32_t i = 0; i < 12; ++i) {
        // The pawn takes its serial first. Its handle to the controller uses next_serial as it
        // stands, which is the serial the controller's record takes right after: for hero 0 the
        // pawn gets 1 and the controller 2, so the handle is 2 x 16384 + 1 = 32769. A serial taken
        // in between would break the link.
        pawn_serials[i] = next_serial++;
        std::vector<Change> c = moving_pawn(i);
        for (Change& extra : std::vector<Change>{
                 value_of(pawn("m_iTeamNum"), 2 + i % 2),
                 value_of(pawn("m_hController"), handle_of(kControllerBase + i, next_serial)),
                 int_of(pawn("m_iHealth"), 700), int_of(pawn("m_iMaxHealth"), 700), value_of(pawn("m_lifeState"), 0),
                 value_of(pawn("CBodyComponent"), 1), value_of(pawn("m_pMovementServices"), 1),
                 value_of(pawn(origin + "m_cellX"), uint64_t(pawn_cells[i][0])),
                 value_of(pawn(origin + "m_cellY"), uint64_t(pawn_cells[i][1])),
                 value_of(pawn(origin + "m_cellZ"), uint64_t(pawn_cells[i][2]))})
          c.push_back(std::move(extra));
        records.push_back({kPawnBase + i, Record::Kind::Create, pawn_class, pawn_serials[i], std::move(c)});
        records.push_back(
            {kControllerBase + i,
             Record::Kind::Create,
             controller_class,
             next_serial++,
             {value_of(controller("m_nTickBase"), 0),
              value_of(controller("m_hHeroPawn"), handle_of(kPawnBase + i, pawn_serials[i])),
              value_of(controller("m_hPawn"), handle_of(kPawnBase + i, pawn_serials[i])),
              text_of(controller("m_iszPlayerName"), fmt::format("player{}", i)),
              value_of(controller("m_iTeamNum"), 2 + i % 2),
              value_of(controller("m_steamID"), 76561198000000000ull + i),
              int_of(controller("m_PlayerDataGlobal.m_nHeroID"), int64_t(1 + i)),
              int_of(controller("m_PlayerDataGlobal.m_iGoldNetWorth"), 600),
              int_of(controller("m_PlayerDataGlobal.m_iLevel"), 1),
              value_of(controller("m_PlayerDataGlobal.m_bAlive"), 1)}});
      }
      for (uint32_t i = 0; i < 4; ++i)
        records.push_back({kTeamBase + i,
                           Record::Kind::Create,
                           team_class,
                           next_serial++,
                           {value_of(fields.of("CCitadelTeam", "m_iTeamNum"), i),
                            int_of(fields.of("CCitadelTeam", "m_iScore"), 0)}});
      records.push_back({kRulesIndex,
                         Record::Kind::Create,
                         rules_class,
                         next_serial++,
                         {value_of(rules("m_pGameRules"), 1), float_of(rules("m_pGameRules.m_flGameStartTime"), 1.5f),
                          int_of(rules("m_pGameRules.m_nTotalPausedTicks"), 0),
                          value_of(rules("m_pGameRules.m_bGamePaused"), 0),
                          int_of(rules("m_pGameRules.m_eGameState"), 2)}});
      // The mask keeps the serial to 17 bits, which with the 14 index bits makes a handle of at
      // most 31 bits.
      for (uint32_t t : troopers)
        records.push_back({t, Record::Kind::Create, trooper_class, next_serial++ & 0x1FFFF, trooper_create(2 + t % 2)});
      for (uint32_t o : orbs)
        records.push_back({o, Record::Kind::Create, orb_class, next_serial++ & 0x1FFFF, orb_create(now)});
    } else {
      for (uint32_t i = 0; i < 12; ++i) {
        records.push_back(
            {kControllerBase + i, Record::Kind::Update, 0, 0, {value_of(tick_base, uint64_t(tick))}});
        std::vector<Change> c = moving_pawn(i);
        // Half the heroes send health on each tick: those with an even number on even ticks, the
        // others on odd ones.
        if ((uint32_t(tick) + i) % 2 == 0) c.push_back(int_of(pawn_health, int64_t(1 + rng.below(700))));
        records.push_back({kPawnBase + i, Record::Kind::Update, 0, 0, std::move(c)});
      }
      for (uint32_t t : troopers)
        if (shape.npcs_every_tick || (uint32_t(tick) + t) % 2 == 0)
          records.push_back({t, Record::Kind::Update, 0, 0, trooper_moves()});
      // Projectiles in flight move; every second some are thrown and those that landed go.
      for (const auto& [index, lands] : projectiles)
        records.push_back({index, Record::Kind::Update, 0, 0, projectile_moves(index)});
      if (second_start && shape.live_projectiles > 0) {
        // The predicate also edits records: for a projectile that has landed it swaps the queued
        // movement for a delete. Throws fall on whole seconds and fly 128 ticks, so one thrown at
        // tick 64 is removed at exactly tick 192.
        std::erase_if(projectiles, [&](const std::pair<uint32_t, int32_t>& p) {
          if (p.second > tick) return false;
          std::erase_if(records, [&](const Record& r) { return r.index == p.first; });
          records.push_back({p.first, Record::Kind::Delete, 0, 0, {}});
          return true;
        });
        for (uint32_t k = 0; k < shape.live_projectiles / 2; ++k) {
          // Slots are used in rotation instead of from a free list, which works because a
          // projectile is gone long before the counter comes back to its slot.
          const uint32_t index = kProjectileFirst + (next_projectile++ % kProjectileSlots);
          const uint32_t thrower = rng.below(12);
          // The team follows from the thrower's number by the same formula as the pawn's, so owner
          // and projectile agree.
          std::vector<Change> c = {value_of(fields.of(kProjectileClass, "m_iTeamNum"), 2 + thrower % 2),
                                   value_of(fields.of(kProjectileClass, "m_hOwnerEntity"),
                                            handle_of(kPawnBase + thrower, pawn_serials[thrower])),
                                   value_of(fields.of(kProjectileClass, "CBodyComponent"), 1)};
          for (const char* axis : {"m_cellX", "m_cellY", "m_cellZ"})
            c.push_back(value_of(fields.of(kProjectileClass, origin + axis), uint64_t(kOriginCell) - 8 + rng.below(16)));
          records.push_back({index, Record::Kind::Create, projectile_class, next_serial++ & 0x1FFFF, std::move(c)});
          projectiles.emplace_back(index, tick + 2 * kTicksPerSecond);
        }
      }
      if (second_start) {
        // Two troopers spawn and two others die; an orb drops and another is taken.
        const size_t old_troopers = troopers.size(), old_orbs = orbs.size();
        for (int k = 0; k < 2; ++k) {
          const size_t pick = rng.below(static_cast<uint32_t>(free_troopers.size()));
          const uint32_t index = free_troopers[pick];
          free_troopers.erase(free_troopers.begin() + static_cast<ptrdiff_t>(pick));
          // New troopers go to the end of the list, so the first old_troopers entries are still
          // those that lived before this tick.
          troopers.push_back(index);
          records.push_back(
              {index, Record::Kind::Create, trooper_class, next_serial++ & 0x1FFFF, trooper_create(2 + index % 2)});
        }
        for (int k = 0; k < 2; ++k) {
          // Victims come only from the troopers alive before this tick, so none is created and
          // deleted in one message. The first removal shortens that part by one, hence the k: from
          // 96, the first draw covers 0 to 95 and the second 0 to 94.
          const size_t victim = rng.below(static_cast<uint32_t>(old_troopers - k));
          const uint32_t index = troopers[victim];
          // The victim may have a movement queued for this tick, which must not stand beside its
          // delete.
          std::erase_if(records, [&](const Record& r) { return r.index == index; });
          records.push_back({index, Record::Kind::Delete, 0, 0, {}});
          troopers.erase(troopers.begin() + static_cast<ptrdiff_t>(victim));
          // Slots are given back only after both spawns, so a slot freed on this tick is not
          // filled again on the same tick.
          free_troopers.push_back(index);
        }
        {
          const size_t pick = rng.below(static_cast<uint32_t>(free_orbs.size()));
          const uint32_t index = free_orbs[pick];
          free_orbs.erase(free_orbs.begin() + static_cast<ptrdiff_t>(pick));
          orbs.push_back(index);
          records.push_back({index, Record::Kind::Create, orb_class, next_serial++ & 0x1FFFF, orb_create(now)});
          // Drawn from the orbs that were there before the new one was appended. Orbs send no
          // updates after their creation, so there is no queued record to remove.
          const size_t taken = rng.below(static_cast<uint32_t>(old_orbs));
          records.push_back({orbs[taken], Record::Kind::Delete, 0, 0, {}});
          free_orbs.push_back(orbs[taken]);
          orbs.erase(orbs.begin() + static_cast<ptrdiff_t>(taken));
        }
      }
    }
    // The lists above are put together by meaning, so this is the one place that brings them into
    // path order before writing.
    for (Record& r : records) sort_changes(r.changes);
    // No events are collected: the match scenarios fill in counts only. The call also empties
    // records, so changes have to be added before it.
    p.message(demo::svc_PacketEntities, world.entities_message(std::move(records), nullptr, &s.stats));

    // Five game messages per tick, each naming heroes: two hits of one hero on another, a shot
    // from a hero's muzzle, a particle created or released on a hero, an ability used.
    const uint32_t a = rng.below(12), v = (a + 1 + rng.below(11)) % 12;
    for (int k = 0; k < 2; ++k) {
      ProtoWriter d;
      d.field_int32(4, 1).field_int32(6, int32_t(kPawnBase + v)).field_int32(8, int32_t(kPawnBase + a));
      d.field_int32(20, int32_t(1 + rng.below(100)));
      p.message(demo::svc_UserMessage, user_message_body(300, d.bytes()));
    }
    {
      // Uses the offsets drawn for this tick, so the shot starts 64 units above where the pawn's
      // record has just put it.
      const auto muzzle = game_position(a);
      ProtoWriter fb, angles;
      angles.field_float(1, float(int32_t(rng.below(40)) - 20)).field_float(2, float(rng.below(360)));
      fb.field_bytes(1, stress_vector(muzzle[0], muzzle[1], muzzle[2] + 64.0f))
          .field_message(2, angles)
          .field_int32(5, int32_t(kPawnBase + a));
      p.message(450, fb.bytes());
    }
    {
      ProtoWriter pm;
      // Creation and release alternate: even ticks create a particle, odd ticks release it.
      if (live_particle >= 0) {
        pm.field_varint(1, 2).field_varint(2, uint64_t(live_particle)).field_message(3, ProtoWriter{});
        live_particle = -1;
      } else {
        // The number starts over after 65535, so tick 65536 uses 0 again. Only one particle exists
        // at a time, so a repeated number cannot meet an earlier one.
        const uint32_t index = uint32_t(tick) & 0xFFFF;
        ProtoWriter create;
        create.field_fixed64(1, resource_name_hash(particles[rng.below(uint32_t(particles.size()))]))
            .field_varint(3, handle_of(kPawnBase + a, pawn_serials[a]));
        pm.field_varint(1, 0).field_varint(2, index).field_message(4, create);
        live_particle = index;
      }
      p.message(demo::svc_UserMessage, user_message_body(145, pm.bytes()));
    }
    {
      ProtoWriter ab;
      ab.field_int32(2, int32_t(kPawnBase + a)).field_string(3, "citadel_ability_stress_blast");
      p.message(demo::svc_UserMessage, user_message_body(365, ab.bytes()));
    }
    // Two hits, one shot, one particle message and one ability use.
    s.stats.user_messages += 5;

    if (second_start && tick > 0) {
      StringTableWriter change;
      EntrySpec e;
      // A first entry lands one past its delta, so modifiers - 1 lands on index modifiers: the
      // first addition, at second 1, has delta 0 and makes entry 1, "m1".
      e.delta = static_cast<uint32_t>(modifiers - 1);  // the next index
      e.key = fmt::format("m{}", modifiers);
      e.value = std::vector<uint8_t>{uint8_t(modifiers), uint8_t(modifiers >> 8)};
      change.entry(e);
      p.message(demo::svc_UpdateStringTable, change.update_message(2));
      ++modifiers;
    }
    // A full packet once a minute, tick 0 included, written before that tick's own packet. Its
    // snapshot lists the twelve players and each modifier added so far.
    if (tick % (60 * kTicksPerSecond) == 0) {
      ProtoWriter tables;
      for (const char* name : {"userinfo", "ActiveModifiers"}) {
        ProtoWriter table;
        table.field_string(1, name);
        const bool users = std::string_view(name) == "userinfo";
        const int n = users ? 12 : modifiers;
        for (int i = 0; i < n; ++i) {
          ProtoWriter item;
          item.field_string(1, users ? fmt::format("{}", i) : fmt::format("m{}", i));
          item.field_bytes(2, users ? player_info(uint32_t(i)) : std::vector<uint8_t>{uint8_t(i), 7});
          table.field_message(2, item);
        }
        tables.field_message(1, table);
      }
      PacketWriter fp;
      // The inner packet holds only the server info and no entities, so the entity state comes
      // from the ordinary packets alone.
      fp.message(demo::svc_ServerInfo, server_info_body("dl_midtown"));
      ProtoWriter full, inner;
      inner.field_bytes(3, fp.finish());
      full.field_message(1, tables).field_message(2, inner);
      demo.command(demo::DEM_FullPacket, uint32_t(tick), full.bytes(), true);
      ++s.stats.full_packets;
    }
    demo.command(demo::DEM_Packet, uint32_t(tick), packet_body(p.finish()), true);
    ++s.stats.ticks;
  }
  // The last tick is one less than the number of ticks; the file info takes both, together with
  // the length in seconds.
  demo.command(demo::DEM_Stop, uint32_t(ticks - 1), {});
  demo.file_info();
  demo.command(demo::DEM_FileInfo, uint32_t(ticks - 1), file_info_body(float(seconds), ticks));
  s.bytes = demo.finish();
  return s;
}

Scenario build_stress_scenario(uint64_t seed, int32_t seconds) { return build_match_scenario(MatchShape{}, seed, seconds); }

// A heavier shape than the default: 115 NPCs that move on every tick, with 35 slots spare, and
// eight projectiles in flight.
Scenario build_busy_scenario(uint64_t seed, int32_t seconds) {
  MatchShape busy;
  busy.name = "busy";
  busy.npc_slots = 150;
  busy.live_npcs = 115;
  busy.npcs_every_tick = true;
  busy.live_projectiles = 8;
  return build_match_scenario(busy, seed, seconds);
}

// Names must match exactly, and an unknown one returns a failure that quotes it. The two long
// scenarios run 30 minutes, 1800 s x 64 = 115200 ticks each, so they take far more time and memory
// than the 640 ticks of small.
vv::Result<Scenario> build_scenario(std::string_view name, uint64_t seed) {
  if (name == "minimal") return build_minimal(seed);
  if (name == "small") return build_small(seed);
  if (name == "stress") return build_stress_scenario(seed, 30 * 60);
  if (name == "busy") return build_busy_scenario(seed, 30 * 60);
  if (name == "micro_match") return build_micro_match(seed);
  if (name == "micro_match_neutrals") return build_micro_match(seed, MicroMatchOptions{true});
  return vv::fail(fmt::format("unknown scenario {}", name));
}

}  // namespace vv::synth
