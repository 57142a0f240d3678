/*
 * Feeds hand-built Protobuf bodies to the playback command handler and checks the state they leave
 * behind, for class lists, serializers, full packets and kinds that are to be ignored. Small
 * helpers nest messages into bodies, a Playback runs each body through its command call, and the
 * tests then read its state or compare the exact error text. Failure cases also check what
 * survives: an earlier class table or serializer set stays, while a full packet that fails midway
 * keeps the tables already applied. The last test measures allocations, so that count limits are
 * seen to act before elements are stored.
 */
#include <gtest/gtest.h>

#include "demo/entity/serializers.h"
#include "tests/support/alloc_counter/alloc_counter.h"
#include "tests/demo_playback/playback_fixture.h"
#include "tests/support/demo_testkit/string_table_writer.h"

namespace vv::demo {
namespace {

using namespace test;

Bytes repeated(std::initializer_list<uint8_t> unit, size_t n) {
  Bytes out;
  out.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) out.insert(out.end(), unit);
  return out;
}

// Wraps the bytes as one field of an outer message. Nested calls build nested messages from the
// inside out.
Bytes length_delimited(uint32_t field, const Bytes& inner) {
  ProtoWriter w;
  w.field_bytes(field, inner);
  return w.bytes();
}

TEST(command_dispatch, ClassInfo) {
  // Each row lists classes in send order. Duplicate errors for IDs name list positions, so IDs 3,
  // 7, 3 report indices 0 and 2. The last row is both negative and duplicate, which pins that the
  // negative ID is the one reported.
  const struct {
    std::vector<std::pair<int32_t, std::string>> classes;
    std::string error;  // empty: installs
    // Matches the bit width of the index size, with 1 for an empty list: highest ID 5 gives 6
    // slots and 3 bits, and 65535 gives 65536 slots and 17 bits, not 16.
    uint32_t bits = 0;
    // The highest ID plus one, since the index is addressed by class ID and unused IDs keep empty
    // slots.
    size_t index_size = 0;
  } cases[] = {
      {{}, "", 1, 0},
      {{{0, "A"}, {5, "B"}}, "", 3, 6},
      {{{1, "A"}}, "", 2, 2},
      {{{1024, "A"}}, "", 11, 1025},
      {{{65535, "A"}}, "", 17, 65536},
      {{{65536, "A"}}, "network class ID exceeds decode limit: 65536 > 65535"},
      {{{3, "A"}, {7, "B"}, {3, "C"}}, "parse error: duplicate network class ID 3 at indices 0 and 2"},
      {{{4, "A"}, {9, "A"}}, "parse error: duplicate network class name 'A' for IDs 4 and 9"},
      {{{-1, "A"}, {-1, "A"}}, "parse error: negative network class ID -1"},
  };
  for (const auto& c : cases) {
    Playback pb;
    ProtoWriter info;
    for (const auto& [id, name] : c.classes) {
      ProtoWriter cls;
      cls.field_int32(1, id).field_string(2, name);
      info.field_message(1, cls);
    }
    // A table installed earlier stays when the new one fails.
    ASSERT_TRUE(pb.command(DEM_ClassInfo, class_info({{2, "Old"}})));
    // Kept to tell a replaced table from one left in place: it must differ after a success and be
    // equal after a failure.
    const auto old_identity = pb.state.class_table_identity;
    auto r = pb.command(DEM_ClassInfo, info.bytes());
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(error_text(r.error()), c.error);
      EXPECT_EQ(pb.state.class_table_identity, old_identity);
      ASSERT_EQ(pb.state.classes.size(), 1u);
      EXPECT_EQ(*pb.state.classes[0].network_name, "Old");
      continue;
    }
    ASSERT_TRUE(r) << error_text(r.error());
    EXPECT_TRUE(pb.state.class_info_installed);
    EXPECT_NE(pb.state.class_table_identity, old_identity);
    EXPECT_EQ(pb.state.class_id_bits, c.bits);
    EXPECT_EQ(pb.state.class_index.size(), c.index_size);
    ASSERT_EQ(pb.state.classes.size(), c.classes.size());
    // Counting the filled slots shows that the gaps are empty: IDs 0 and 5 give six slots with two
    // filled.
    size_t present = 0;
    for (const auto& slot : pb.state.class_index) present += slot.has_value();
    EXPECT_EQ(present, c.classes.size());
    for (size_t i = 0; i < c.classes.size(); ++i) {
      const NetworkClass& nc = pb.state.classes[i];
      EXPECT_EQ(nc.class_id, c.classes[i].first);
      // The index holds a position in the class list, not an ID, so in the second row slot 5 holds
      // 1.
      EXPECT_EQ(pb.state.class_index[size_t(nc.class_id)], i);
      EXPECT_EQ(pb.state.class_ids_by_name.at(*nc.network_name), nc.class_id);
    }
  }

  Playback pb;
  // Sends the classes field as a varint where a nested message is expected. The Playback is new,
  // so nothing may count as installed afterwards.
  auto r = pb.command(DEM_ClassInfo, ProtoWriter().field_varint(1, 3).bytes());
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()),
            "protobuf decode error: failed to decode Protobuf message: CDemoClassInfo.classes: invalid wire type: "
            "Varint (expected LengthDelimited)");
  EXPECT_FALSE(pb.state.class_info_installed);
}

TEST(command_dispatch, SendTables) {
  testkit::SerializerBuilder b;
  // The two type names share a prefix. Only the exact name turns into int32, so the match must
  // cover the whole name.
  b.serializer("CThing", {b.field({"CEntityIndex", "m_a"}), b.field({"CEntityIndexExtra", "m_b"})});
  Playback pb;
  ASSERT_TRUE(pb.command(DEM_SendTables, b.send_tables_body()));
  EXPECT_TRUE(pb.state.serializers_installed);
  auto thing = serializer_by_name(*pb.state.serializers, "CThing");
  ASSERT_TRUE(thing);
  EXPECT_EQ(thing->fields[0]->var_type, "int32");
  EXPECT_EQ(thing->fields[0]->decoder.kind, FieldDecoderKind::I64);
  EXPECT_EQ(thing->fields[1]->var_type, "CEntityIndexExtra");

  Playback limited;
  limited.limits.max_serializers = 1;
  testkit::SerializerBuilder two;
  two.serializer("A", {}).serializer("B", {});
  // The third body announces 5 bytes for its data field but carries one. The last row goes to the
  // Playback whose limit is one serializer, and sends two.
  const struct {
    Playback* pb;
    Bytes body;
    std::string text;
  } failures[] = {
      {&pb, {}, "unexpected end of data: needed 8 bits, have 0"},
      {&pb, length_delimited(1, {}), "unexpected end of data: needed 8 bits, have 0"},
      {&pb,
       {0x0A, 0x05, 0x01},
       "protobuf decode error: failed to decode Protobuf message: CDemoSendTables.data: buffer underflow"},
      {&limited, two.send_tables_body(), "flattened serializers exceeds decode limit: 2 > 1"},
  };
  // Taken before the failing commands, so the final comparison shows that they did not replace the
  // installed set.
  const auto installed = pb.state.serializers;
  for (const auto& f : failures) {
    auto r = f.pb->command(DEM_SendTables, f.body);
    ASSERT_FALSE(r) << f.text;
    EXPECT_EQ(error_text(r.error()), f.text);
  }
  EXPECT_EQ(pb.state.serializers, installed);
}

TEST(command_dispatch, IgnoredKindsLookAtNothing) {
  // Read as a Protobuf tag, these bytes give wire type 7, which does not exist, so decoding them
  // as a message would fail. Success therefore shows the body was not parsed.
  const Bytes garbage = {0xFF, 0xFF, 0xFF, 0x07};
  for (uint32_t kind : {0u, 1u, 2u, 3u, 6u, 9u, 10u, 11u, 12u, 14u, 63u, 4294967295u}) {
    Playback pb;
    ASSERT_TRUE(pb.command(kind, garbage)) << kind;
    EXPECT_FALSE(pb.state.serializers_installed);
    EXPECT_FALSE(pb.state.class_info_installed);
    EXPECT_TRUE(pb.state.string_tables.tables.empty());
  }
}

// An item's key and data are each optional: nullopt leaves that field out of the message, which
// differs from sending an empty value.
struct Snapshot {
  std::string table;
  std::vector<std::pair<std::optional<std::string>, std::optional<Bytes>>> items;
};

// An empty table list or a missing payload leaves out that whole part, so either can be tested
// alone.
Bytes full_packet(const std::vector<Snapshot>& tables, std::optional<Bytes> packet_payload) {
  ProtoWriter full;
  if (!tables.empty()) {
    ProtoWriter st;
    for (const auto& t : tables) {
      ProtoWriter table;
      table.field_string(1, t.table);
      for (const auto& [key, data] : t.items) {
        ProtoWriter item;
        if (key) item.field_string(1, *key);
        if (data) item.field_bytes(2, *data);
        table.field_message(2, item);
      }
      st.field_message(1, table);
    }
    full.field_message(1, st);
  }
  if (packet_payload) full.field_bytes(2, packet_command(*packet_payload));
  return full.bytes();
}

// A state with table "t" (entries a=1, b=2) and "instancebaseline".
Playback with_tables() {
  Playback pb;
  testkit::StringTableWriter t, baselines;
  t.add("a", Bytes{1}).add("b", Bytes{2});
  baselines.add("0", Bytes{5});
  // EXPECT is used because the fatal ASSERT macros only work in functions returning void.
  EXPECT_TRUE(pb.packet(payload({{44, t.create_message("t")}, {44, baselines.create_message("instancebaseline")}})));
  // Drops the changes recorded while the table was created, so that later checks see only those
  // made by the snapshot.
  pb.state.string_tables.tables[0].changed_indices.clear();
  return pb;
}

TEST(command_dispatch, FullPacketSnapshots) {
  {
    Playback pb = with_tables();
    // Items are matched to entries by position, not by key. Item 0 gives entry "a" the value 9,
    // and item 1 carries key "x" without data, so entry "b" keeps its key and value. Items 2 to 4
    // lie past the two existing entries and are appended, even without a key or data. Index 1 is
    // thus the one missing from the changed list.
    ASSERT_TRUE(pb.command(DEM_FullPacket, full_packet({{"t",
                                                         {{std::nullopt, Bytes{9}},
                                                          {"x", std::nullopt},
                                                          {"c", Bytes{3}},
                                                          {"d", std::nullopt},
                                                          {std::nullopt, std::nullopt}}}},
                                                       std::nullopt)));
    const StringTable& t = pb.state.string_tables.tables[0];
    ASSERT_EQ(t.entries.size(), 5u);
    EXPECT_EQ(t.entries[0].key, "a");
    EXPECT_EQ(t.entries[0].value, Bytes{9});
    EXPECT_EQ(t.entries[1].key, "b");
    EXPECT_EQ(t.entries[1].value, Bytes{2});
    EXPECT_EQ(t.entries[2].key, "c");
    EXPECT_EQ(t.entries[2].value, Bytes{3});
    EXPECT_EQ(t.entries[3].key, "d");
    EXPECT_FALSE(t.entries[3].value);
    EXPECT_FALSE(t.entries[4].key);
    EXPECT_EQ(t.changed_indices, (std::vector<uint64_t>{0, 2, 3, 4}));
  }
  {
    // An unknown table changes nothing, the baselines are re-read, then the packet is applied.
    Playback pb = with_tables();
    pb.filter.filter_on = true;
    // Emptied first, so finding baseline 0 again proves it was rebuilt from the table's entry.
    pb.state.string_tables.instance_baselines.clear();
    ASSERT_TRUE(pb.command(DEM_FullPacket,
                           full_packet({{"nope", {{"a", Bytes{7}}}}}, payload({{72, user_message(300, {4})}})), 12));
    EXPECT_EQ(pb.state.string_tables.tables[0].entries[0].value, Bytes{1});
    EXPECT_EQ(pb.state.string_tables.instance_baselines.at(0), Bytes{5});
    ASSERT_EQ(pb.filter.collected.size(), 1u);
    EXPECT_EQ(pb.filter.collected[0].tick, 12);
  }
  {
    // Neither part: nothing happens.
    Playback pb = with_tables();
    ASSERT_TRUE(pb.command(DEM_FullPacket, {}));
    EXPECT_EQ(pb.state.string_tables.tables[0].entries.size(), 2u);
  }
  {
    // A table over the limit fails; the tables before it stay applied, baselines are not re-read.
    Playback pb = with_tables();
    pb.limits.max_string_table_entries = 2;
    pb.state.string_tables.instance_baselines.clear();
    // Both snapshots target "t": the first has one item and fits the limit of 2, the second has
    // three and fails. The value 8 from the first must remain.
    auto r = pb.command(DEM_FullPacket, full_packet({{"t", {{"a", Bytes{8}}}}, {"t", {{"", {}}, {"", {}}, {"", {}}}}},
                                                    payload({{72, user_message(300, {4})}})));
    ASSERT_FALSE(r);
    EXPECT_EQ(error_text(r.error()), "full string-table entries exceeds decode limit: 3 > 2");
    EXPECT_EQ(pb.state.string_tables.tables[0].entries[0].value, Bytes{8});
    EXPECT_TRUE(pb.state.string_tables.instance_baselines.empty());
  }
  {
    // A truncated item names every enclosing message, innermost first.
    Playback pb = with_tables();
    // The three outer lengths, 8, 6 and 4, fit exactly. The innermost data field claims 10 bytes
    // with only 2 left, so the error arises at the deepest level.
    const Bytes body = {0x0A, 0x08, 0x0A, 0x06, 0x12, 0x04, 0x12, 0x0A, 0x01, 0x02};
    auto r = pb.command(DEM_FullPacket, body);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_text(r.error()),
              "protobuf decode error: failed to decode Protobuf message: ItemsT.data: TableT.items: "
              "CDemoStringTables.tables: CDemoFullPacket.string_table: buffer underflow");
    EXPECT_EQ(pb.state.string_tables.tables[0].entries.size(), 2u);
  }
}

// Lists are counted before they are stored: a small body of empty elements over a count limit
// fails without allocating room for its elements.
TEST(command_dispatch, CountLimitsCheckedBeforeStoring) {
  // Each element is an empty message of two bytes, a tag and a zero length, so 70000 of them take
  // 140000 bytes.
  const Bytes classes = repeated({0x0A, 0x00}, 70000);
  Bytes data;
  // The serializer data starts with its own size, which must equal the 140000 bytes appended
  // below.
  testkit::write_varint(data, 140000);
  const Bytes serializers = repeated({0x0A, 0x00}, 70000);
  data.insert(data.end(), serializers.begin(), serializers.end());
  const Bytes send_tables = length_delimited(1, data);
  const Bytes snapshot = length_delimited(1, length_delimited(1, repeated({0x12, 0x00}, 1048577)));
  const struct {
    uint32_t kind;
    // A reference, so the large bodies must outlive this array.
    const Bytes& body;
    const char* text;
  } cases[] = {
      {DEM_ClassInfo, classes, "network classes exceeds decode limit: 70000 > 65536"},
      {DEM_SendTables, send_tables, "flattened serializers exceeds decode limit: 70000 > 65536"},
      {DEM_FullPacket, snapshot, "full string-table entries exceeds decode limit: 1048577 > 1048576"},
  };
  for (const auto& c : cases) {
    Playback pb;
    vv::testkit::AllocationCount used;
    PlaybackExpected<void> r;
    {
      vv::testkit::CountAllocations counting;
      r = pb.command(c.kind, c.body);
      used = counting.so_far();
    }
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(error_text(r.error()), c.text);
    // The bound is below one byte per element even for 70000 elements, so storing them in any form
    // would exceed it.
    EXPECT_LT(used.bytes, 16384u) << c.text;
  }
}

}  // namespace
}  // namespace vv::demo
