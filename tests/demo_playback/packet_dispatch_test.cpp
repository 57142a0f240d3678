/*
 * Feeds hand-built packet payloads through a Playback and checks what each message leaves behind:
 * collected messages, event descriptors, the tick interval and string tables. Messages take effect
 * in payload order, so a descriptor list serves the game events after it, and a failure keeps what
 * came before it. The other tests cover the reuse of collected entries between ticks, the text
 * form of event values, and bodies that don't start on a byte edge.
 */
#include "demo/parser/playback/packet_dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "demo/parser/playback/message_filter.h"
#include "tests/support/alloc_counter/alloc_counter.h"
#include "tests/demo_playback/playback_fixture.h"
#include "tests/support/demo_testkit/string_table_writer.h"

namespace vv::demo {
namespace {

using namespace test;

// Keeps the order of collection, so comparing the names also checks the order.
std::vector<std::string> names(const MessageFilter& f) {
  std::vector<std::string> out;
  for (const auto& m : f.collected) out.push_back(m.name);
  return out;
}

// Builds a legacy game event: the id in field 2 and one field 3 entry per value, with the value in
// field 4. The entries carry no key names; these come from the descriptor by position.
Bytes event(int32_t id, std::initializer_list<int32_t> longs) {
  ProtoWriter ev;
  ev.field_int32(2, id);
  for (int32_t v : longs) {
    ProtoWriter k;
    k.field_int32(1, 3).field_int32(4, v);
    ev.field_message(3, k);
  }
  return ev.bytes();
}

TEST(packet_dispatch, FilterSelection) {
  const Bytes fire_bullets = {0x08, 0x2A};
  // A user message travels inside type 72 and is chosen by its inner id, 300 or 145, not by 72.
  // The descriptor list comes first because the event at the end needs it for its name and keys.
  const Bytes mixed = payload({{205, event_list(7, "player_death", {"userid", "attacker"})},
                               {72, user_message(300, {0x10, 0x01})},
                               {72, user_message(145, {0x10, 0x02})},
                               {450, fire_bullets},
                               {452, {0x08, 0x01}},
                               {207, event(7, {4, 5})}});
  // An empty set collects nothing, while no set collects each message that can be named. 452 has
  // no name, so it isn't collected even when asked for.
  const struct {
    const char* label;
    bool on;
    std::optional<MessageTypeSet> wanted;
    std::vector<std::string> collected;
  } cases[] = {
      {"off", false, std::nullopt, {}},
      {"empty set", true, MessageTypeSet{}, {}},
      {"{300}", true, MessageTypeSet{300}, {"k_EUserMsg_Damage"}},
      {"{145}", true, MessageTypeSet{145}, {"UserMessage_145"}},
      {"{450}", true, MessageTypeSet{450}, {"GE_FireBullets"}},
      {"{452}", true, MessageTypeSet{452}, {}},
      {"{207}", true, MessageTypeSet{207}, {"player_death"}},
      {"no set", true, std::nullopt, {"k_EUserMsg_Damage", "UserMessage_145", "GE_FireBullets", "player_death"}},
  };
  // A new Playback per case, so that descriptors and messages from one case can't help the next.
  for (const auto& c : cases) {
    Playback pb;
    pb.filter.filter_on = c.on;
    pb.filter.wanted_types = c.wanted;
    ASSERT_TRUE(pb.packet(mixed, 9)) << c.label;
    EXPECT_EQ(names(pb.filter), c.collected) << c.label;
    // The descriptor list is applied whatever the filter says.
    EXPECT_EQ(pb.filter.event_descriptors.at(7).name, "player_death") << c.label;
    for (const auto& m : pb.filter.collected) {
      EXPECT_EQ(m.tick, 9);
      if (m.name == "k_EUserMsg_Damage") {
        // For a user message the payload is the inner data without the wrapper; for the game event
        // below it is the whole message body.
        EXPECT_EQ(m.payload, (Bytes{0x10, 0x01}));
        EXPECT_EQ(m.msg_type, 300u);
      }
      if (m.name == "UserMessage_145") {
        EXPECT_EQ(m.msg_type, 145u);
      }
      if (m.name == "GE_FireBullets") {
        EXPECT_EQ(m.payload, fire_bullets);
        EXPECT_EQ(m.msg_type, 450u);
      }
      if (m.name == "player_death") {
        EXPECT_EQ(m.msg_type, 207u);
        EXPECT_EQ(m.payload, event(7, {4, 5}));
        // Values pair with the descriptor's keys by position and are kept as text: 4 goes to
        // userid and 5 to attacker.
        EXPECT_EQ(m.fields, (std::vector<std::pair<std::string, std::string>>{{"userid", "4"}, {"attacker", "5"}}));
      }
    }
  }
}

// Messages collected into recycled entries (names, fields and payloads of other messages left
// in them) must equal those collected into new ones, tick after tick, as the counts and the
// types at each position change; once warm, recycling a repeated run allocates nothing. Both
// ways: entries moved to the spare list and back, and entries kept in place.
TEST(packet_dispatch, RecycledMessagesMatchNewOnes) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "through the spare list");
    ProtoWriter type_only;
    type_only.field_int32(1, 319);  // no msg_data: an empty payload
    // Long enough to leave a large payload in an entry, which a later one-byte message must
    // replace in full.
    const Bytes long_data(300, 0x5A);
    // The payloads vary in count and order on purpose. The first gives four messages, the second
    // two and the third none, so entries left from a fuller tick would show up in the comparison.
    const std::vector<Bytes> ticks = {
        payload({{205, event_list(7, "player_death", {"userid", "attacker"})},
                 {72, user_message(300, {1, 2, 3})},
                 {72, user_message(145, long_data)},
                 {207, event(7, {4, 5})},
                 {450, {0x08, 0x2A}}}),
        payload({{72, user_message(145, {9})}, {72, user_message(300, {})}}),
        payload({}),
        payload({{207, event(7, {6})},
                 {72, user_message(-7, {1})},
                 {72, type_only.bytes()},
                 {207, event(9, {1, 2})},
                 {72, user_message(2147483647, {2})},
                 {72, user_message(300, long_data)}}),
        payload({{450, {0x08, 0x01}}, {72, user_message(319, {8, 8})}}),
        payload({{72, user_message(12345, {3})}, {207, event(7, {1, 2, 3})}, {72, user_message(300, {7})}}),
        // The same types from other sources at the same positions: a packet message's name, a
        // user message's, and a user message of a type named only as a game event.
        payload({{450, {0x08, 0x01}}, {300, {0x01}}, {72, user_message(300, {2})}}),
        payload({{72, user_message(450, {1})}, {72, user_message(300, {2})}, {300, {0x03}}}),
        // Two names of one length.
        payload({{72, user_message(303, {1})}}),
        payload({{72, user_message(314, {1})}}),
    };
    // One side reuses its entries and the other starts each tick with an empty list; the second is
    // the measure for the first.
    Playback recycled, fresh;
    for (Playback* pb : {&recycled, &fresh}) pb->filter.filter_on = true;
    recycled.filter.collect_in_place = in_place;
    int32_t tick = 1;
    // The order matters: recycle before the packet, and end_collected_tick before the comparison,
    // since leftover entries must be gone by then. The tick number runs on across rounds, so a
    // stale tick in a reused entry would differ too.
    auto play = [&](size_t round) {
      for (size_t i = 0; i < ticks.size(); ++i, ++tick) {
        recycle_collected(recycled.filter);
        fresh.filter.collected.clear();
        ASSERT_TRUE(recycled.packet(ticks[i], tick));
        end_collected_tick(recycled.filter);
        ASSERT_TRUE(fresh.packet(ticks[i], tick));
        ASSERT_EQ(recycled.filter.collected, fresh.filter.collected) << "round " << round << ", tick " << i;
      }
    };
    // The first round meets new entries; the later ones meet entries filled by the last payload of
    // the round before.
    for (size_t round = 0; round < 3; ++round) play(round);
    // The leftover path: a spare list not taken in full before the next recycle.
    recycle_collected(recycled.filter);
    fresh.filter.collected.clear();
    // This tick isn't closed with end_collected_tick, and two messages take fewer entries than
    // earlier ticks left behind, so the next recycle starts from a partly used store.
    ASSERT_TRUE(recycled.packet(ticks[1], tick));
    ASSERT_TRUE(fresh.packet(ticks[1], tick));
    recycle_collected(recycled.filter);
    fresh.filter.collected.clear();
    // The tick is raised here, and the new side below reads the raised value, so both store the
    // same number.
    ASSERT_TRUE(recycled.packet(ticks[3], ++tick));
    end_collected_tick(recycled.filter);
    ASSERT_TRUE(fresh.packet(ticks[3], tick));
    ASSERT_EQ(recycled.filter.collected, fresh.filter.collected);
    for (size_t round = 3; round < 5; ++round) play(round);

    // Without legacy game events (their decode builds key lists) nothing is allocated once warm.
    const std::vector<Bytes> quiet = {
        ticks[1],
        ticks[2],
        ticks[4],
        payload({{72, type_only.bytes()}, {72, user_message(300, long_data)}, {450, long_data}}),
    };
    // Set anew in each round, so the check after the loop sees the last round alone. The rounds
    // before it may still allocate while names and payloads grow to the size they need.
    vv::testkit::AllocationCount used;
    for (int round = 0; round < 3; ++round) {
      vv::testkit::CountAllocations counting;
      for (const Bytes& t : quiet) {
        recycle_collected(recycled.filter);
        ASSERT_TRUE(recycled.packet(t, tick));
      }
      used = counting.so_far();
    }
    EXPECT_EQ(used.calls, 0u);
  }
}

TEST(packet_dispatch, GameEventsAgainstDescriptors) {
  Playback pb;
  pb.filter.filter_on = true;
  pb.filter.wanted_types = MessageTypeSet{207};
  // Before any descriptor: a name from the id, no pairs; a negative id keeps its sign.
  ASSERT_TRUE(pb.packet(payload({{207, event(7, {1, 2, 3})}, {207, event(-3, {})}})));
  ASSERT_EQ(pb.filter.collected.size(), 2u);
  EXPECT_EQ(pb.filter.collected[0].name, "event_7");
  EXPECT_TRUE(pb.filter.collected[0].fields.empty());
  EXPECT_EQ(pb.filter.collected[1].name, "event_-3");

  // Two descriptors under one id: the later wins; a third key beyond the descriptor is dropped.
  ProtoWriter first, second, list;
  // The earlier descriptor has another name and no keys, so the name and the pairs checked below
  // can come only from the later one.
  first.field_int32(1, 7).field_string(2, "old");
  second.field_int32(1, 7).field_string(2, "player_death");
  for (const char* k : {"userid", "attacker"}) {
    ProtoWriter key;
    key.field_string(2, k);
    second.field_message(3, key);
  }
  list.field_message(1, first).field_message(1, second);
  // The packet call adds to the list, so the two events from above have to go first.
  pb.filter.collected.clear();
  ASSERT_TRUE(pb.packet(payload({{205, list.bytes()}, {207, event(7, {1, 2, 3})}})));
  ASSERT_EQ(pb.filter.collected.size(), 1u);
  EXPECT_EQ(pb.filter.collected[0].name, "player_death");
  EXPECT_EQ(pb.filter.collected[0].fields,
            (std::vector<std::pair<std::string, std::string>>{{"userid", "1"}, {"attacker", "2"}}));
}

TEST(packet_dispatch, EventValueTexts) {
  using Key = CMsgSource1LegacyGameEvent::KeyT;
  // Makes a key with just the chosen values present, since the text depends on which value is
  // present and not on the type field.
  auto with = [](auto set) {
    Key k;
    set(k);
    return k;
  };
  // Floats are written with the fewest digits that identify them, without an exponent: 3.0 gives
  // "3". The float nearest to 1e20 is really 100000002004087734272, yet its text is a 1 with
  // twenty zeros.
  const struct {
    Key key;
    const char* text;
  } cases[] = {
      {with([](Key& k) { k.val_float = 1.5f; }), "1.5"},
      {with([](Key& k) { k.val_float = 3.0f; }), "3"},
      {with([](Key& k) { k.val_float = 1e20f; }), "100000000000000000000"},
      {with([](Key& k) { k.val_float = -0.0f; }), "-0"},
      {with([](Key& k) { k.val_float = std::numeric_limits<float>::quiet_NaN(); }), "NaN"},
      {with([](Key& k) { k.val_float = -std::numeric_limits<float>::infinity(); }), "-inf"},
      {with([](Key& k) { k.val_bool = false; }), "false"},
      {with([](Key& k) { k.val_uint64 = std::numeric_limits<uint64_t>::max(); }), "18446744073709551615"},
      {with([](Key& k) { k.val_short = -12; }), "-12"},
      {with([](Key& k) { k.val_byte = 200; }), "200"},
      {with([](Key& k) { k.val_string = "txt", k.val_float = 2.0f; }), "txt"},  // first present wins
      {with([](Key& k) { k.val_long = 9, k.val_bool = true; }), "9"},
      {Key{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(game_event_value_text(c.key), c.text);

  // The same through a decoded event: float 1.5, bool false, the largest u64, no value.
  Playback pb;
  pb.filter.filter_on = true;
  ProtoWriter d, list, ev, kf, kb, ku, kn;
  d.field_int32(1, 1).field_string(2, "e");
  for (const char* k : {"f", "b", "u", "n"}) {
    ProtoWriter key;
    key.field_string(2, k);
    d.field_message(3, key);
  }
  list.field_message(1, d);
  kf.field_float(3, 1.5f);
  // A false that was sent must read as "false"; it isn't the same as a missing value, which gives
  // an empty text.
  kb.field_varint(7, 0);
  ku.field_varint(8, std::numeric_limits<uint64_t>::max());
  // This key has its type field but no value, so its name is still listed, with an empty text.
  kn.field_int32(1, 1);
  ev.field_int32(2, 1).field_message(3, kf).field_message(3, kb).field_message(3, ku).field_message(3, kn);
  ASSERT_TRUE(pb.packet(payload({{205, list.bytes()}, {207, ev.bytes()}})));
  ASSERT_EQ(pb.filter.collected.size(), 1u);
  EXPECT_EQ(pb.filter.collected[0].fields,
            (std::vector<std::pair<std::string, std::string>>{
                {"f", "1.5"}, {"b", "false"}, {"u", "18446744073709551615"}, {"n", ""}}));
}

TEST(packet_dispatch, FailuresKeepEarlierEffects) {
  ProtoWriter bad_wire;
  // Field 1 is expected as a varint, so a string there makes the wrapper fail to decode.
  bad_wire.field_string(1, "x");
  const struct {
    uint32_t type;
    Bytes body;
    std::string text;
  } cases[] = {
      {40, server_info(0.0f), "parse error: invalid tick interval 0"},
      {40, server_info(-1.0f), "parse error: invalid tick interval -1"},
      {72, bad_wire.bytes(),
       "protobuf decode error: failed to decode Protobuf message: CsvcMsgUserMessage.msg_type: invalid wire type: "
       "LengthDelimited (expected Varint)"},
  };
  for (const auto& c : cases) {
    Playback pb;
    pb.filter.filter_on = true;
    // Two good messages, the failing one, then a descriptor list that must not be reached.
    // Descriptor 3 and the one collected message stay after the error, and descriptor 4 must be
    // absent.
    auto r = pb.packet(payload({{205, event_list(3, "first", {})},
                                {72, user_message(300, {1})},
                                {c.type, c.body},
                                {205, event_list(4, "never", {})}}));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(error_text(r.error()), c.text);
    EXPECT_TRUE(pb.filter.event_descriptors.count(3)) << c.text;
    EXPECT_FALSE(pb.filter.event_descriptors.count(4)) << c.text;
    EXPECT_EQ(pb.filter.collected.size(), 1u) << c.text;
  }

  // A message whose size runs past the payload: the framing error of that message.
  Playback pb;
  PacketWriter p;
  // Declares 40 bytes for a much shorter body. The error gives the bit where the message begins,
  // here 0, and the check covers just the start of the text.
  p.message_with_size(72, 40, user_message(300, {1}));
  auto r = pb.packet(p.finish());
  ASSERT_FALSE(r);
  EXPECT_TRUE(error_text(r.error()).starts_with("packet message 72 at bit 0: unexpected end of data"))
      << error_text(r.error());
}

TEST(packet_dispatch, ServerInfoAndStringTables) {
  Playback pb;
  // The interval has to reach both the entity state and the message context, which each keep their
  // own value.
  ASSERT_TRUE(pb.packet(payload({{40, server_info(1.0f / 64.0f)}})));
  EXPECT_EQ(pb.state.tick_interval, 1.0f / 64.0f);
  EXPECT_EQ(pb.message_context.tick_interval, 1.0f / 64.0f);
  // A server info without an interval is no error, unlike one with 0 or -1 above: the earlier 1/64
  // stays.
  ProtoWriter no_interval;
  no_interval.field_varint(1, 47);
  ASSERT_TRUE(pb.packet(payload({{40, no_interval.bytes()}})));
  EXPECT_EQ(pb.state.tick_interval, 1.0f / 64.0f);

  testkit::StringTableWriter t;
  t.add("a", Bytes{1});
  // The names differ only in case, and recording changes is switched on for the exact spelling
  // alone.
  ASSERT_TRUE(
      pb.packet(payload({{44, t.create_message("ActiveModifiers")}, {44, t.create_message("activemodifiers")}})));
  ASSERT_EQ(pb.state.string_tables.tables.size(), 2u);
  EXPECT_TRUE(pb.state.string_tables.tables[0].record_changes);
  EXPECT_FALSE(pb.state.string_tables.tables[1].record_changes);
  testkit::StringTableWriter u;
  u.entry(testkit::EntrySpec{0, std::string("b"), {}, Bytes{2}});  // index 1
  // The 1 picks the second table created. It held "a" at index 0, and the update adds "b" at index
  // 1, which makes two entries.
  ASSERT_TRUE(pb.packet(payload({{45, u.update_message(1)}})));
  EXPECT_EQ(pb.state.string_tables.tables[1].entries.size(), 2u);
}

TEST(packet_dispatch, MisalignedBodiesAreGathered) {
  const Bytes body = user_message(300, {0x11, 0x22, 0x33});
  // First in the payload, the body starts at bit 18; behind a 14+8 bit message it is aligned.
  const Bytes misaligned = payload({{72, body}});
  // The first message takes 14 + 8 = 22 bits and the second one's header 18 more, so its body
  // starts at bit 40, which is byte 5.
  const Bytes aligned = payload({{1, {0}}, {72, body}});
  Playback a, b;
  for (Playback* pb : {&a, &b}) pb->filter.filter_on = true;
  ASSERT_TRUE(a.packet(misaligned));
  ASSERT_TRUE(b.packet(aligned));
  // A body off the byte edge is gathered into the scratch buffer, which then has the body's size.
  // The aligned one is read where it lies and leaves the scratch empty.
  EXPECT_EQ(a.filter.payload_scratch.size(), body.size());
  EXPECT_EQ(b.filter.payload_scratch.size(), 0u);
  ASSERT_EQ(a.filter.collected.size(), 1u);
  // Both ways must collect the same message, so the way a body was read must not show in the
  // result.
  EXPECT_EQ(a.filter.collected, b.filter.collected);
  EXPECT_EQ(a.filter.collected[0].payload, (Bytes{0x11, 0x22, 0x33}));
}

}  // namespace
}  // namespace vv::demo
