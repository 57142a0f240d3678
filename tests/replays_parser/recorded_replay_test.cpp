// The replay the game recorded itself (shared/real-replays beside the checkout): a SourceTV
// recording on the tutorial map new_player_basics of one player and four bots, 151 ticks from
// server tick 1017. What
// a correct reading shows follows from the file's own fields: the world entity sits at the
// origin, the two bases mirror each other, the server's tick and the game start time give the
// match clock, and a body faces where its eyes look.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "demo/entity/serializer_bindings.h"
#include "demo/entity/serializers.h"
#include "demo/io/reader.h"
#include "demo/parser/playback/prepared_playback.h"
#include "src/core/protobuf_wire.h"
#include "src/replays/analytics/map_extent.h"
#include "src/replays/parser/class_requests.h"
#include "src/replays/parser/field_keys.h"
#include "src/replays/parser/npc_tables.h"
#include "src/replays/parser/replay_parser.h"
#include "src/replays/parser/tick_handler.h"
#include "tests/support/demo_testkit/proto_writer.h"
#include "tests/support/files.h"
#include "tests/support/playback_kit/play_through.h"
#include "tests/support/recorded_replay.h"
#include "tests/support/replay_error_print.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

fs::path recorded_replay() { return testkit::recorded_replay_path(VV_SOURCE_DIR); }

float yaw_apart(float a, float b) {
  const float d = std::fmod(std::fabs(a - b), 360.0f);
  return std::min(d, 360.0f - d);
}

// The server's tick the parser's session sees at each tick.
struct Probe final : ReplayTickHandler {
  mutable std::vector<uint32_t> server_ticks;
  void on_tick(ReplayParseState& state, const demo::EntityState& s,
               std::vector<demo::WantedMessage>& messages) const override {
    server_ticks.push_back(s.server_tick.value_or(0));
    ReplayTickHandler::on_tick(state, s, messages);
  }
};

struct Parsed {
  Probe probe;
  ReplayResult timeline = std::unexpected(ReplayError{});
};

const Parsed& parsed_recorded_replay() {
  static const Parsed* p = [] {
    auto* out = new Parsed;
    static testkit::TempDir dir("vv_recorded_");
    out->timeline = parse_replay(recorded_replay(), dir.path(), std::nullopt, nullptr, out->probe);
    return out;
  }();
  return *p;
}

// The decoder's own values at the last tick, every class kept: each hero pawn's body yaw beside
// its eye yaw, and the world entity's position.
struct Decoded {
  std::map<uint32_t, std::pair<float, float>> pawn_yaws;  // pawn index: (body, eyes)
  std::optional<std::array<float, 3>> world_at;
  // Each hero's maximum health, by player name: its controller's m_PlayerDataGlobal.m_iHealthMax
  // and its hero pawn's m_iMaxHealth.
  std::map<std::string, std::pair<std::optional<int64_t>, std::optional<int64_t>>> max_health;
  // Each unit's class name and subclass id.
  std::vector<std::pair<std::string, uint32_t>> unit_subclasses;
};

const demo::FieldValue* field(const demo::EntityState& s, const demo::Entity& e, std::string_view name) {
  const auto ser = demo::serializer_by_name(*s.serializers, *e.class_name);
  return ser ? demo::entity_field(e, demo::field_path_by_name(*ser, name)) : nullptr;
}

Result<Decoded> decode_recorded_replay() {
  auto demo = demo::read_demo_file(recorded_replay());
  if (!demo) return fail(demo.error().display());
  Decoded out;
  playback_kit::PlayOptions options;
  options.on_tick = [&](int32_t, demo::PlaybackSession& session) {
    const demo::EntityState& s = session.entity_state;
    out.pawn_yaws.clear();
    out.unit_subclasses.clear();
    for (const auto& slot : s.entities.slots) {
      if (!slot || !slot->class_name) continue;
      if (slot->index == 0) {
        const std::string origin = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
        std::array<float, 3> p{};
        for (int k = 0; k < 3; ++k) {
          const std::string axis(1, "XYZ"[k]);
          p[k] = demo::cell_coordinate(field(s, *slot, origin + "m_cell" + axis), field(s, *slot, origin + "m_vec" + axis));
        }
        out.world_at = p;
      }
      if (npc_class_of(*slot->class_name) != NpcClass::Other)
        if (const auto id = demo::field_value_u32(field(s, *slot, "m_nSubclassID")))
          out.unit_subclasses.emplace_back(*slot->class_name, *id);
      if (*slot->class_name == "CCitadelPlayerController") {
        const auto handle = demo::field_value_u32(field(s, *slot, "m_hHeroPawn"));
        const demo::Entity* pawn = handle ? demo::entity_by_handle(s, *handle) : nullptr;
        const demo::FieldValue* name = field(s, *slot, "m_iszPlayerName");
        if (pawn && name) {
          const auto bytes = name->bytes();
          const std::string text(reinterpret_cast<const char*>(bytes.data()), strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
          out.max_health[text] = {demo::field_value_i64(field(s, *slot, "m_PlayerDataGlobal.m_iHealthMax")),
                                  demo::field_value_i64(field(s, *pawn, "m_iMaxHealth"))};
        }
      }
      if (*slot->class_name != "CCitadelPlayerPawn") continue;
      const demo::FieldValue* body = field(s, *slot, "CBodyComponent.m_skeletonInstance.m_angRotation");
      const demo::FieldValue* eyes = field(s, *slot, "m_angEyeAngles");
      if (body && eyes) out.pawn_yaws[slot->index] = {body->floats()[1], eyes->floats()[1]};
    }
  };
  auto played = playback_kit::play_through(**demo, options);
  if (!played) return fail(played.error());
  return out;
}

TEST(RecordedReplay, PlayersAreTheHeroesOfBothTeams) {
  NEED_RECORDED_REPLAY(recorded_replay());
  const auto& t = parsed_recorded_replay().timeline;
  ASSERT_TRUE(t) << t.error();
  std::set<std::string> bots;
  const ReplayPlayer* player = nullptr;
  for (const ReplayPlayer& p : t->players) {
    if (p.name == "Partridge") {
      player = &p;
    } else {
      bots.insert(p.name);
    }
  }
  ASSERT_EQ(t->players.size(), 5u);  // the recorder ("DemoRecorder", team 1) is none of them
  ASSERT_TRUE(player);
  EXPECT_EQ(player->hero_id, 6u);  // Abrams
  EXPECT_EQ(player->team, 2);
  EXPECT_EQ(player->steam_id, 76561197966986733ull);
  EXPECT_EQ(bots, (std::set<std::string>{"Bot2", "Bot3", "Bot4", "Bot5"}));
  for (const ReplayPlayer& p : t->players) {
    if (p.name != "Partridge") {
      EXPECT_EQ(p.steam_id, 0u) << p.name;
    }
  }
}

TEST(RecordedReplay, ClockRunsFromTheServersTick) {
  NEED_RECORDED_REPLAY(recorded_replay());
  const Parsed& p = parsed_recorded_replay();
  ASSERT_TRUE(p.timeline) << p.timeline.error();
  const ReplayTimeline& t = *p.timeline;
  ASSERT_FALSE(p.probe.server_ticks.empty());
  EXPECT_EQ(p.probe.server_ticks.front(), 1017u);
  EXPECT_EQ(p.probe.server_ticks.back(), 1167u);
  // The game started at server tick 142 (2.21875 s); the first tick is 875 ticks later.
  EXPECT_EQ(t.game_start_time_s, 2.21875f);
  ASSERT_FALSE(t.frames.empty());
  EXPECT_EQ(t.frames.front().match_time_s, (1017.0f - 142.0f) / 64.0f);
  for (size_t i = 1; i < t.frames.size(); ++i) {
    const float replay = t.frames[i].time_s - t.frames.front().time_s;
    EXPECT_NEAR(t.frames[i].match_time_s - t.frames.front().match_time_s, replay, 0.05f) << i;
  }
}

TEST(RecordedReplay, HeroesAndBasesStandWhereTheGamePutThem) {
  NEED_RECORDED_REPLAY(recorded_replay());
  const Parsed& p = parsed_recorded_replay();
  ASSERT_TRUE(p.timeline) << p.timeline.error();
  const ReplayTimeline& t = *p.timeline;
  // Every hero on the ground (the game's height 0 within a metre) and inside the world box.
  ASSERT_FALSE(t.frames.empty());
  for (size_t slot = 0; slot < t.players.size(); ++slot) {
    const PlayerFrame& row = t.frames.back().players[slot];
    EXPECT_TRUE(row.spawned) << slot;
    EXPECT_TRUE(in_world_box(row.origin)) << slot;
    EXPECT_LT(std::fabs(row.origin.y), 1.0f) << slot;
  }
  // The eight objectives, four a team (a lane guardian, two shrines and the Patron; the building
  // the game marks final is none): each of one team has its mirror image in the other's on the
  // ground, all about the point between the two patrons, on the map's middle line (the game's
  // x = 0), 22.8 m off the origin along it.
  ASSERT_EQ(t.objectives.size(), 8u);
  std::vector<const TimelineObjective*> amber, sapphire;
  for (const TimelineObjective& o : t.objectives) (o.team == 2 ? amber : sapphire).push_back(&o);
  ASSERT_EQ(amber.size(), 4u);
  ASSERT_EQ(sapphire.size(), 4u);
  auto mid = [](const TimelineObjective* a, const TimelineObjective* b) {
    return TimelineVec3{(a->position.x + b->position.x) / 2, (a->position.y + b->position.y) / 2,
                        (a->position.z + b->position.z) / 2};
  };
  auto patron = [](const std::vector<const TimelineObjective*>& team) {
    const auto it = std::find_if(team.begin(), team.end(),
                                 [](const TimelineObjective* o) { return o->objective_tier == kObjectiveTierPatron; });
    return it == team.end() ? nullptr : *it;
  };
  ASSERT_TRUE(patron(amber) && patron(sapphire));
  const TimelineVec3 centre = mid(patron(amber), patron(sapphire));
  EXPECT_NEAR(centre.x, 896 * 0.0254f, 0.01f);  // the game's y: the bases lie along it
  EXPECT_NEAR(centre.z, 0.0f, 0.01f);
  EXPECT_NEAR(centre.y, 0.0f, 0.01f);
  for (const TimelineObjective* a : amber) {
    SCOPED_TRACE(fmt::format("objective {} tier {}", a->entity_index, a->objective_tier));
    EXPECT_TRUE(in_world_box(a->position));
    const bool mirrored = std::any_of(sapphire.begin(), sapphire.end(), [&](const TimelineObjective* s) {
      const TimelineVec3 m = mid(a, s);
      return s->objective_tier == a->objective_tier && std::fabs(m.x - centre.x) < 0.01f &&
             std::fabs(m.z - centre.z) < 0.01f;
    });
    EXPECT_TRUE(mirrored);
  }
  // Each base: a lane guardian, the Patron and its two shrines of 3,000 hp, 6.5 m to either side.
  for (const auto* team : {&amber, &sapphire}) {
    std::multiset<uint8_t> tiers;
    for (const TimelineObjective* o : *team) tiers.insert(o->objective_tier);
    EXPECT_EQ(tiers, (std::multiset<uint8_t>{0, 3, 3, 4}));
    const TimelineObjective* boss = patron(*team);
    for (const TimelineObjective* o : *team) {
      if (o->objective_tier != 3) continue;
      EXPECT_EQ(o->max_hp, 3000);
      EXPECT_NEAR(o->position.x, boss->position.x, 0.01f);
      EXPECT_NEAR(std::fabs(o->position.z - boss->position.z), 256 * 0.0254f, 0.01f);
    }
  }
  // Troopers on the lanes reach the minimap: the living 8 of the 40 (the rest are empty zip-line
  // containers), a medic among each team's four.
  ASSERT_FALSE(t.unit_frames.empty());
  const auto& units = t.unit_frames.back().units;
  using TeamKind = std::pair<uint8_t, uint8_t>;
  std::multiset<TeamKind> minions;
  for (const TimelineUnit& u : units)
    if (u.unit_kind < 4) minions.insert({u.team, u.unit_kind});
  EXPECT_EQ(minions, (std::multiset<TeamKind>{{2, 0}, {2, 0}, {2, 0}, {2, 2}, {3, 1}, {3, 1}, {3, 1}, {3, 3}}));
}

TEST(RecordedReplay, TheMapAndItsMinimapBoxAreTheRecordings) {
  NEED_RECORDED_REPLAY(recorded_replay());
  const auto& t = parsed_recorded_replay().timeline;
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->map_name, "new_player_basics");
  // The game rules send a box of -3072 .. 4096 inches on both horizontal axes.
  ASSERT_TRUE(t->minimap_box);
  const TimelineBox& box = *t->minimap_box;
  EXPECT_NEAR(box.min.x, -3072 * 0.0254f, 1e-3f);
  EXPECT_NEAR(box.min.z, -3072 * 0.0254f, 1e-3f);
  EXPECT_NEAR(box.max.x, 4096 * 0.0254f, 1e-3f);
  EXPECT_NEAR(box.max.z, 4096 * 0.0254f, 1e-3f);
  const auto within = [](const TimelineBox& b, const TimelineVec3& p) {
    return p.x >= b.min.x && p.x <= b.max.x && p.z >= b.min.z && p.z <= b.max.z;
  };
  // Every hero and every unit but the buildings stands inside it. The sapphire Patron and its two
  // shrines stand at y = 4864 inches, past the box: the box widened by the buildings holds them.
  for (const TimelineFrame& f : t->frames)
    for (size_t slot = 0; slot < t->players.size(); ++slot) {
      if (!f.players[slot].spawned) continue;
      EXPECT_TRUE(within(box, f.players[slot].origin)) << "hero " << slot;
    }
  std::set<uint32_t> outside;
  size_t units = 0;
  for (const UnitFrame& f : t->unit_frames)
    for (const TimelineUnit& u : f.units) {
      ++units;
      if (within(box, u.position)) continue;
      EXPECT_NE(u.objective_tier, kNoObjectiveTier) << "unit " << u.entity_index << " kind " << int(u.unit_kind);
      outside.insert(u.entity_index);
    }
  EXPECT_GT(units, 0u);
  std::set<uint32_t> sapphire_base;
  for (const TimelineObjective& o : t->objectives)
    if (o.team == 3 && o.objective_tier >= 3) sapphire_base.insert(o.entity_index);
  EXPECT_EQ(outside, sapphire_base);
  const auto widened = minimap_box_with_buildings(*t);
  ASSERT_TRUE(widened);
  EXPECT_NEAR(widened->max.x, 4864 * 0.0254f, 1e-3f);
  EXPECT_EQ(widened->min.x, box.min.x);
  for (const UnitFrame& f : t->unit_frames)
    for (const TimelineUnit& u : f.units) EXPECT_TRUE(within(*widened, u.position)) << u.entity_index;
  // The bodies spread over more than a third of the box on each axis.
  const auto spread = replay_units_extent(*t);
  ASSERT_TRUE(spread);
  EXPECT_GT(spread->max.x - spread->min.x, (widened->max.x - widened->min.x) / 3);
  EXPECT_GT(spread->max.z - spread->min.z, (widened->max.z - widened->min.z) / 3);
}

// The recording's own serializers: its build sends the base guardian as CNPC_TrooperBarrackBoss
// (the server's class name up to build 6126; later builds name it CNPC_BarrackBoss), every unit
// class it sends has the unit fields the parser asks for, and the parser reads the names it sends.
TEST(RecordedReplay, ItsClassesAreAskedForTheFieldsTheySend) {
  NEED_RECORDED_REPLAY(recorded_replay());
  auto demo = demo::read_demo_file(recorded_replay());
  ASSERT_TRUE(demo) << demo.error().display();
  auto prepared = demo::prepare_playback(**demo);
  ASSERT_TRUE(prepared) << prepared.error().display();
  const demo::SerializerSet& set = *(*prepared)->entity_state.serializers;
  EXPECT_TRUE(demo::serializer_by_name(set, "CNPC_TrooperBarrackBoss"));
  EXPECT_FALSE(demo::serializer_by_name(set, "CNPC_BarrackBoss"));
  const ReplayClassRequests requests = build_replay_class_requests(scan_replay_classes(set));
  size_t sent = 0;
  for (const NpcClassName& unit : npc_class_names()) {
    const auto ser = demo::serializer_by_name(set, unit.name);
    if (!ser) continue;
    ++sent;
    SCOPED_TRACE(std::string(unit.name));
    EXPECT_TRUE(requests.requested_classes.names.count(std::string(unit.name)));
    for (const char* field : {"m_iHealth", "m_iMaxHealth", "m_iTeamNum", "m_nSubclassID",
                              "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX",
                              "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecY",
                              "CBodyComponent.m_skeletonInstance.m_angRotation"})
      EXPECT_TRUE(demo::field_path_by_name(*ser, field)) << field;
  }
  // All but the later builds' CNPC_BarrackBoss and CNPC_Neutral_SinnersSacrifice_Hideout, and the
  // client's CNPC_Boss_Tier2_Sidelanes.
  EXPECT_EQ(sent, 10u);
  // Its NPC classes of no listed kind that send a unit's health, team and place arrive as units of
  // their own class; an ability object (a shielded sentry), a class without the fields and a
  // listed kind do not.
  const ScannedReplayClasses scanned = scan_replay_classes(set);
  const std::set<std::string> unlisted(scanned.unlisted_unit_classes.begin(), scanned.unlisted_unit_classes.end());
  for (const char* name : {"CNPC_BaseDefenseSentry", "CNPC_MortarSentry", "CNPC_HeroDecoy", "CNPC_FlyingDrone"}) {
    EXPECT_TRUE(unlisted.count(name)) << name;
    EXPECT_TRUE(requests.requested_classes.names.count(name)) << name;
  }
  for (const char* name : {"CNPC_ShieldedSentry", "CNPC_Neutral_Flying_Weakpoint", "CNPC_Trooper", "CNPCAbility_Tier2_Beam"})
    EXPECT_FALSE(unlisted.count(name)) << name;
  const auto rules = demo::serializer_by_name(set, "CCitadelGameRulesProxy");
  ASSERT_TRUE(rules);
  for (const char* field : {"m_pGameRules.m_vMinimapMins", "m_pGameRules.m_vMinimapMaxs"})
    EXPECT_TRUE(demo::field_path_by_name(*rules, field)) << field;
  // The jump's dash-jump start is the game's m_flGroundDashJumpStartTime, and a crate's gold is
  // a gold pickup with the fields its record reads.
  const auto jump = demo::serializer_by_name(set, "CCitadel_Ability_Jump");
  ASSERT_TRUE(jump);
  EXPECT_EQ(resolve_jump_keys(*jump).dash_jump_start,
            demo::field_path_by_name(*jump, "m_flGroundDashJumpStartTime.m_flTime"));
  const auto crate = demo::serializer_by_name(set, "CCitadel_BreakablePropGoldPickup");
  ASSERT_TRUE(crate);
  EXPECT_TRUE(requests.requested_classes.names.count("CCitadel_BreakablePropGoldPickup"));
  EXPECT_EQ(role_of_class("CCitadel_BreakablePropGoldPickup", false), ReplayClassRole::GoldPickup);
  for (const char* field : {"m_bActive", "m_iGoldReward"}) EXPECT_TRUE(demo::field_path_by_name(*crate, field)) << field;
}

TEST(RecordedReplay, ThePlayerStartsWithItsFourAbilitiesTrained) {
  NEED_RECORDED_REPLAY(recorded_replay());
  const auto& t = parsed_recorded_replay().timeline;
  ASSERT_TRUE(t) << t.error();
  // This build sends each ability's upgrade bits unpacked (m_nUpgradeBits 1: trained, no
  // upgrade), as the controller's m_bUltimateTrained agrees. Only the player's abilities are in
  // the recording; the bots' are not sent.
  ASSERT_FALSE(t->ability_frames.empty());
  ASSERT_EQ(t->players.front().name, "Partridge");
  const AbilityFrame& last = t->ability_frames.back();
  for (size_t i = 0; i < kAbilitiesPerSlot; ++i) {
    EXPECT_NE(last.abilities[i].ability_id, 0u) << i;
    EXPECT_EQ(last.abilities[i].rank, 1) << i;
  }
  EXPECT_EQ(t->ability_rank_events.size(), kAbilitiesPerSlot);
}

TEST(RecordedReplay, NoCampOrMidBossIsMadeUp) {
  NEED_RECORDED_REPLAY(recorded_replay());
  const auto& t = parsed_recorded_replay().timeline;
  ASSERT_TRUE(t) << t.error();
  // These game rules carry no camp timers and no mid boss kill count, and no boss died: no camp
  // is listed and the kill count is that of the boss kills announced, none.
  EXPECT_TRUE(t->camps.empty());
  ASSERT_FALSE(t->camp_frames.empty());
  for (const CampFrame& f : t->camp_frames) {
    EXPECT_EQ(f.midboss_kills, 0);
    EXPECT_TRUE(f.samples.empty());
  }
}

TEST(RecordedReplay, TheWorldAtTheOriginAndBodiesFacingWhereTheirEyesLook) {
  NEED_RECORDED_REPLAY(recorded_replay());
  const auto decoded = decode_recorded_replay();
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_TRUE(decoded->world_at);
  EXPECT_EQ(*decoded->world_at, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  ASSERT_EQ(decoded->pawn_yaws.size(), 5u);
  // The player's pawn (index 473) has turned its body to 90 degrees and looks at 83.7; three of
  // the bots look within a degree of their bodies, and one stands turned away.
  ASSERT_TRUE(decoded->pawn_yaws.count(473));
  const auto [body, eyes] = decoded->pawn_yaws.at(473);
  EXPECT_LT(yaw_apart(body, eyes), 10.0f) << body << " " << eyes;
  const auto agree = std::count_if(decoded->pawn_yaws.begin(), decoded->pawn_yaws.end(),
                                   [](const auto& y) { return yaw_apart(y.second.first, y.second.second) < 10.0f; });
  EXPECT_EQ(agree, 4);
}

// Level-1 heroes: the controller's maximum health (the one the timeline reads) and the pawn's
// base agree, and each hero's row carries it.
TEST(RecordedReplay, EveryHeroMaximumHealthIsItsControllers) {
  NEED_RECORDED_REPLAY(recorded_replay());
  const auto decoded = decode_recorded_replay();
  ASSERT_TRUE(decoded) << decoded.error();
  const auto& t = parsed_recorded_replay().timeline;
  ASSERT_TRUE(t) << t.error();
  ASSERT_EQ(decoded->max_health.size(), 5u);
  for (const ReplayPlayer& p : t->players) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(decoded->max_health.count(p.name));
    const auto [controller, pawn] = decoded->max_health.at(p.name);
    ASSERT_TRUE(controller && pawn);
    EXPECT_GT(*controller, 0);
    EXPECT_EQ(*controller, *pawn);
    EXPECT_EQ(t->frames.back().players[p.slot].max_hp, *controller);
    EXPECT_LE(t->frames.back().players[p.slot].hp, *controller);
  }
}

// Every unit the game sent (troopers, medics, guardians, the Patrons, neutrals, the Sinner's
// Sacrifice) names by its subclass the class it came as.
TEST(RecordedReplay, EveryUnitsSubclassNamesItsOwnClass) {
  NEED_RECORDED_REPLAY(recorded_replay());
  const auto decoded = decode_recorded_replay();
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_GE(decoded->unit_subclasses.size(), 40u);
  for (const auto& [name, id] : decoded->unit_subclasses) {
    SCOPED_TRACE(fmt::format("{} {:08x}", name, id));
    EXPECT_EQ(npc_class_of_subclass(id), std::optional<NpcClass>(npc_class_of(name)));
  }
}

// The recorded replay's bytes with its header's game directory replaced: the header command (the
// first, stored plain) written again, and the file-info offset moved by the change in length.
Result<std::vector<uint8_t>> with_game_directory(const std::vector<uint8_t>& file, std::string_view directory) {
  const std::span<const uint8_t> all(file);
  proto::Reader command(all.subspan(16));
  const auto kind = command.read_varint();
  const auto tick = command.read_varint();
  const auto size = command.read_varint();
  if (!kind || *kind != demo::DEM_FileHeader || !tick || !size || *size > command.remaining())
    return fail("the first command is not a plain file header");
  const std::span<const uint8_t> body = all.subspan(16 + command.pos(), size_t(*size));
  const size_t old_end = 16 + command.pos() + size_t(*size);
  demo::testkit::ProtoWriter header;
  proto::Reader fields(body);
  while (!fields.at_end()) {
    const size_t start = fields.pos();
    const auto key = fields.read_key();
    if (!key || !fields.skip_field(key->wire, key->number, 8)) return fail("the header does not read");
    if (key->number != 6) header.raw(body.subspan(start, fields.pos() - start));
  }
  header.field_string(6, directory);
  demo::testkit::ProtoWriter rewritten;
  rewritten.varint(*kind).varint(*tick).varint(header.bytes().size()).raw(header.span());
  std::vector<uint8_t> out(file.begin(), file.begin() + 16);
  out.insert(out.end(), rewritten.bytes().begin(), rewritten.bytes().end());
  out.insert(out.end(), file.begin() + std::ptrdiff_t(old_end), file.end());
  const int32_t moved = int32_t(out.size()) - int32_t(file.size());
  for (size_t at : {size_t{8}, size_t{12}}) {
    int32_t offset = 0;
    std::memcpy(&offset, out.data() + at, 4);
    if (offset != 0) offset += moved;
    std::memcpy(out.data() + at, &offset, 4);
  }
  return out;
}

// Another Source 2 game's demo starts with the same bytes: the header's game directory tells
// them apart. The real replay with Counter-Strike 2's or Dota 2's directory written in is
// refused; with a Linux install's Deadlock directory it reads as before.
TEST(RecordedReplay, WithAnotherGamesDirectoryItIsRefused) {
  NEED_RECORDED_REPLAY(recorded_replay());
  std::ifstream in(recorded_replay(), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  testkit::TempDir dir;
  struct Case {
    const char* directory;
    bool deadlock;
  };
  const Case cases[] = {
      {"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\csgo", false},
      {"/home/steam/.steam/steam/steamapps/common/dota 2 beta/game/dota", false},
      {"/home/steam/.steam/steam/steamapps/common/Deadlock/game/citadel", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    auto copy = with_game_directory(bytes, c.directory);
    ASSERT_TRUE(copy) << copy.error();
    const fs::path path = dir.path() / "copy.dem";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(copy->data()), std::streamsize(copy->size()));
    auto t = parse_replay(path, dir.path(), std::nullopt, nullptr);
    if (c.deadlock) {
      ASSERT_TRUE(t) << t.error();
      EXPECT_EQ(t->players.size(), 5u);
      EXPECT_EQ(t->map_name, "new_player_basics");
    } else {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().kind, ReplayErrorKind::NotDeadlock);
      EXPECT_EQ(t.error().text, other_game_text(c.directory));
    }
  }
}

// The game's own bytes with one changed: each failure names the command whose bytes it is and
// says the file is damaged, never cut short; zeros from a point to the end are a download cut
// short into a file made at its full size.
TEST(RecordedReplay, ADamagedByteIsNamedAndZerosToTheEndAreACut) {
  NEED_RECORDED_REPLAY(recorded_replay());
  testkit::TempDir dir;
  std::ifstream in(recorded_replay(), std::ios::binary);
  const std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(whole.size(), 203567u);
  struct Case {
    const char* what;
    size_t at;
    bool zeros_from_there;  // else the byte there is inverted
    ReplayErrorKind kind;
    std::optional<int32_t> command;  // the command named
  };
  const Case cases[] = {
      {"the file header", 100, false, ReplayErrorKind::Damaged, demo::DEM_FileHeader},
      {"the serializers", 40000, false, ReplayErrorKind::Damaged, demo::DEM_SendTables},
      {"an entity of the full packet", 150000, false, ReplayErrorKind::Damaged, demo::DEM_FullPacket},
      {"zeros in the signon on", 2000, true, ReplayErrorKind::CutShort, std::nullopt},
      {"zeros in the match on", 120000, true, ReplayErrorKind::CutShort, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> bytes = whole;
    if (c.zeros_from_there)
      std::fill(bytes.begin() + std::ptrdiff_t(c.at), bytes.end(), '\0');
    else
      bytes[c.at] = char(~bytes[c.at]);
    const fs::path path = dir.path() / "copy.dem";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    auto t = parse_replay(path, dir.path(), std::nullopt, nullptr);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().kind, c.kind) << t.error();
    ASSERT_TRUE(t.error().place) << t.error();
    const ReplayErrorPlace& place = *t.error().place;
    EXPECT_EQ(place.command, c.command) << t.error();
    if (c.zeros_from_there) {
      EXPECT_EQ(place.byte, c.at);
      continue;
    }
    // The command that holds the byte, and its tick, are in the reader's line too.
    EXPECT_LE(place.byte, c.at);
    EXPECT_GT(place.byte + 20000, c.at);
    ASSERT_TRUE(place.tick);
    EXPECT_NE(t.error().text.find(fmt::format(" at byte {}, ", place.byte)), std::string::npos) << t.error();
    const std::string tick = *place.tick < 0 ? "before the first tick" : fmt::format("tick {}", *place.tick);
    EXPECT_NE(t.error().text.find(tick), std::string::npos) << t.error();
  }
}

TEST(RecordedReplay, CutShortItSaysItEndsEarly) {
  NEED_RECORDED_REPLAY(recorded_replay());
  testkit::TempDir dir;
  std::ifstream in(recorded_replay(), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 200000u);
  const fs::path cut = dir.path() / "cut.dem";
  std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() * 9 / 10));
  auto t = parse_replay(cut, dir.path(), std::nullopt, nullptr);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind, ReplayErrorKind::CutShort);
}

}  // namespace
}  // namespace vv
