/*
 * Builds small demos in memory, prepares each one, and checks which parts of the prepared state a
 * new session copies and which it shares. Prepared keeps the demo bytes, the slot, the prepared
 * result and an opened stream together, and the tests start sessions from those. A session keeps a
 * pointer to the prepared state and a view of the demo bytes, so the Prepared object has to
 * outlive it. The last test starts no session and reads the entity state straight after
 * preparation.
 */
#include "demo/parser/playback/playback_session.h"

#include <gtest/gtest.h>

#include "demo/entity/property_filter.h"
#include "demo/entity/serializer_bindings.h"
#include "tests/demo_playback/playback_fixture.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/demo_testkit/string_table_writer.h"

namespace vv::demo {
namespace {

using namespace test;
namespace value = testkit::value;

// A signon that creates CThing entities at slots 1 (serial 5) and 3 (serial 9, then out of
// view), with a baseline for the class and a second string table.
Bytes entity_demo() {
  DemoBuilder d;
  d.command(DEM_SendTables, 0, thing_schema().send_tables_body());
  d.command(DEM_ClassInfo, 0, class_info({{0, "CThing"}}));
  testkit::StringTableWriter baselines, names;
  testkit::BitWriter baseline;
  // The baseline sets only field path {1}, m_nCount, to 7, while the creates below write only path
  // {0}, m_iHealth. Slot 1 therefore ends with health 50 from its own data and count 7 from the
  // baseline.
  testkit::EntityDeltaWriter::write_fields(baseline, {{{1}, value::varint(7)}});
  baselines.add("0", baseline.bytes());
  names.add("one", Bytes{1}).add("two", Bytes{2});
  // The constructor argument is the width of a class id in bits and has to agree with the width
  // the decoder derives from the class list.
  testkit::EntityDeltaWriter create(1);
  create.create(1, 0, 5, {{{0}, value::zigzag(50)}}).create(3, 0, 9, {{{0}, value::zigzag(60)}});
  testkit::EntityDeltaWriter leave(1);
  leave.leave(3, false);
  // Order matters here: the baseline table precedes the creates that draw on it, and the leave
  // follows the create of its slot. The table order also fixes the indexes the tests use, 0 for
  // the baselines and 1 for "names".
  auto signon = payload({{44, baselines.create_message("instancebaseline")},
                         {44, names.create_message("names")},
                         {55, create.message_body()},
                         {55, leave.message_body()}});
  d.command(DEM_SignonPacket, 0, packet_command(signon));
  d.command(DEM_SyncTick, 0, {});
  d.command(DEM_Stop, 1, {});
  return d.finish();
}

struct Prepared {
  Bytes bytes;
  PreparedPlaybackSlot slot;
  const PreparedPlayback* prepared = nullptr;
  DemoStream stream;

  // Works on the member, since the parameter has been moved from. A failure is recorded with
  // EXPECT because the ASSERT macros cannot return from a constructor; prepared then stays null,
  // so each test asserts it before use.
  explicit Prepared(Bytes b) : bytes(std::move(b)) {
    auto p = prepare_playback(slot, bytes);
    EXPECT_TRUE(p) << (p ? "" : error_text(p.error()));
    if (p) prepared = *p;
    stream = *open_demo_stream(bytes);
  }
};

// Both lookups must succeed, as their results are dereferenced directly, so the schema has to
// contain CThing and the named field.
FieldKey key_of(const EntityState& s, const char* field) {
  return *field_path_by_name(*serializer_by_name(*s.serializers, "CThing"), field);
}

TEST(playback_session, StartsFromCopies) {
  Prepared p(entity_demo());
  ASSERT_TRUE(p.prepared);
  const EntityState& ps = p.prepared->entity_state;
  // Without a decoded baseline here, the later check that a session starts with none would prove
  // nothing.
  ASSERT_FALSE(ps.entities.decoded_baselines.empty());
  const FieldKey health = key_of(ps, "m_iHealth"), count = key_of(ps, "m_nCount");

  auto a = start_session_from_prepared(*p.prepared, p.stream);
  auto b = start_session_from_prepared(*p.prepared, p.stream);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->prepared, p.prepared);
  EXPECT_EQ(a->stream.buffer.data(), p.bytes.data());
  EXPECT_TRUE(a->entity_state.entities.decoded_baselines.empty());
  EXPECT_TRUE(a->filter.collected.empty());
  EXPECT_FALSE(a->filter.filter_on);
  // Shared serializers: one schema, one serializer object.
  EXPECT_EQ(a->entity_state.serializers, ps.serializers);
  EXPECT_EQ(serializer_by_name(*a->entity_state.serializers, "CThing"), serializer_by_name(*ps.serializers, "CThing"));
  EXPECT_EQ(a->entity_state.classes[0].network_name, ps.classes[0].network_name);

  // Slots, serials, active flags and the baseline field come over as they are.
  const auto& slots = a->entity_state.entities.slots;
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_FALSE(slots[0] || slots[2]);
  EXPECT_EQ(slots[1]->serial, 5u);
  EXPECT_TRUE(slots[1]->active);
  EXPECT_EQ(slots[3]->serial, 9u);
  EXPECT_FALSE(slots[3]->active);
  EXPECT_EQ(slots[1]->fields.find(count)->as_u64(), 7u);

  // Changes in one session touch neither the prepared state nor the other session.
  a->entity_state.entities.slots[1]->fields.insert_or_assign(health, FieldValue::of_i64(1));
  a->entity_state.string_tables.tables[1].entries[0].value = Bytes{99};
  // Flipping all bits changes the byte whatever its value was.
  a->entity_state.string_tables.instance_baselines.at(0)[0] ^= 0xFF;
  for (const EntityState* s : {&ps, static_cast<const EntityState*>(&b->entity_state)}) {
    EXPECT_EQ(s->entities.slots[1]->fields.find(health)->as_i64(), 50);
    EXPECT_EQ(s->string_tables.tables[1].entries[0].value, Bytes{1});
    EXPECT_EQ(s->string_tables.instance_baselines.at(0), ps.string_tables.tables[0].entries[0].value);
  }
}

TEST(playback_session, Refusals) {
  Prepared p(entity_demo());
  Prepared other(good_demo());
  ASSERT_TRUE(p.prepared && other.prepared);
  const std::string mismatch = "parse error: prepared playback belongs to a different demo buffer or decode limits";

  // Same content at another address: a match depends on which buffer it is, not on what the bytes
  // say.
  const Bytes copy = p.bytes;
  auto copy_stream = *open_demo_stream(copy);
  auto limited = p.stream;
  limited.limits.max_entity_field_paths -= 1;
  for (const DemoStream* s : {&copy_stream, &limited}) {
    auto plain = start_session_from_prepared(*p.prepared, *s);
    ASSERT_FALSE(plain);
    EXPECT_EQ(error_text(plain.error()), mismatch);
    auto filter = build_property_filter(*p.prepared->entity_state.serializers, {{"CThing", {"m_iHealth"}}});
    auto filtered = start_replay_session(*p.prepared, *s, filter);
    ASSERT_FALSE(filtered);
    EXPECT_EQ(error_text(filtered.error()), mismatch);
    // A refused start keeps no reference to the filter.
    EXPECT_EQ(filter.use_count(), 1);
  }

  // A filter built from another demo's serializers.
  auto foreign = build_property_filter(*other.prepared->entity_state.serializers, {{"CThing", {"m_iHealth"}}});
  // Both demos use the same schema, so class and field names agree; the refusal shows that the
  // filter is tied to the serializers object it was built from.
  auto refused = start_replay_session(*p.prepared, p.stream, foreign);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()),
            "parse error: property filter belongs to a different serializer schema; create a new filter and session");
  EXPECT_EQ(foreign.use_count(), 1);
}

TEST(playback_session, ReplaySessionCarriesTheFilter) {
  Prepared p(entity_demo());
  ASSERT_TRUE(p.prepared);
  const EntityState& ps = p.prepared->entity_state;
  auto filter = build_property_filter(*ps.serializers, {{"CThing", {"m_iHealth"}}});
  {
    // Two sessions of one prepared playback both accept a filter built from its serializers.
    auto a = start_replay_session(*p.prepared, p.stream, filter);
    auto b = start_replay_session(*p.prepared, p.stream, filter);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->entity_state.entities.property_filter, filter);
    // One reference is held here and one by each session; the count falls back to 1 when the
    // sessions leave the block.
    EXPECT_EQ(filter.use_count(), 3);
    // Fields the filter does not admit are gone from the session, not from the prepared state.
    EXPECT_EQ(a->entity_state.entities.slots[1]->fields.find(key_of(ps, "m_nCount")), nullptr);
    EXPECT_NE(a->entity_state.entities.slots[1]->fields.find(key_of(ps, "m_iHealth")), nullptr);
    EXPECT_NE(ps.entities.slots[1]->fields.find(key_of(ps, "m_nCount")), nullptr);
    EXPECT_EQ(ps.entities.property_filter, nullptr);
  }
  EXPECT_EQ(filter.use_count(), 1);
}

// With exactly 64 classes (ids 0-63) the engine writes class ids in 7 bits.
TEST(playback_session, PowerOfTwoClassCountReadsSevenBitClassIds) {
  DemoBuilder d;
  d.command(DEM_SendTables, 0, thing_schema().send_tables_body());
  ProtoWriter info;
  // Only id 63 gets the name that has a serializer, so the create below must read the highest id
  // correctly to find its fields.
  for (int32_t id = 0; id < 64; ++id) {
    const std::string name = id == 63 ? "CThing" : "CFiller" + std::to_string(id);
    ProtoWriter c;
    c.field_int32(1, id).field_string(2, name).field_string(3, "DT_" + name);
    info.field_message(1, c);
  }
  d.command(DEM_ClassInfo, 0, info.bytes());
  // The argument is the highest class id. 63 itself would fit in 6 bits, but the width is 7, and
  // reading one bit too few would shift all that follows in the entity message.
  ASSERT_EQ(class_id_bit_count(63), 7u);
  testkit::EntityDeltaWriter create(class_id_bit_count(63));
  create.create(2, 63, 4, {{{0}, value::zigzag(321)}, {{1}, value::varint(9)}});
  d.command(DEM_SignonPacket, 0, packet_command(payload({{55, create.message_body()}})));
  d.command(DEM_SyncTick, 0, {});
  d.command(DEM_Stop, 1, {});
  Prepared p(d.finish());
  ASSERT_TRUE(p.prepared);
  const EntityState& s = p.prepared->entity_state;
  EXPECT_EQ(s.class_id_bits, 7u);
  ASSERT_GT(s.entities.slots.size(), 2u);
  ASSERT_TRUE(s.entities.slots[2]);
  EXPECT_EQ(s.entities.slots[2]->serial, 4u);
  EXPECT_EQ(s.entities.slots[2]->fields.find(key_of(s, "m_iHealth"))->as_i64(), 321);
  EXPECT_EQ(s.entities.slots[2]->fields.find(key_of(s, "m_nCount"))->as_u64(), 9u);
  EXPECT_EQ(class_id_bit_count(-1), 1u);
  EXPECT_EQ(class_id_bit_count(5), 3u);
}

}  // namespace
}  // namespace vv::demo
