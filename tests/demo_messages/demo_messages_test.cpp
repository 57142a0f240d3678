/*
 * Feeds hand-built protobuf bodies to the network, demo and file message decoders and compares
 * fields, presence and full error texts. Fields a decoder has no use for are mixed in to show that
 * they are stepped over without disturbing the rest. Three decoders also exist in a schema-driven
 * form, and one test holds both forms to the same outcome on fixed and random bytes. Decoded
 * records can hold views into the input, so the writers that own the bytes must outlive them.
 */
#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "demo/messages/demo_messages.h"
#include "demo/messages/file_messages.h"
#include "demo/messages/net_messages.h"
#include "tests/support/demo_testkit/proto_writer.h"

namespace vv::demo {
namespace {

using testkit::ProtoWriter;

// Gives "ok" on success, so a decode that unexpectedly passes shows up as a readable mismatch.
template <class R>
std::string error_of(const proto::ProtoResult<R>& r) {
  return r ? std::string("ok") : r.error().display();
}
// What follows this prefix is a chain of message.field pairs, innermost first, and then the cause.
const std::string kPrefix = "failed to decode Protobuf message: ";

// An absent field and an empty one both become an empty vector, so tests that care about presence
// check the optional itself.
std::vector<uint8_t> bytes_of(std::optional<std::span<const uint8_t>> s) {
  return s ? std::vector<uint8_t>(s->begin(), s->end()) : std::vector<uint8_t>{};
}

TEST(NetMessagesTest, RoundTripsOfUsedFields) {
  ProtoWriter alias;
  alias.field_string(1, "a").field_float(4, 1.0f);
  ProtoWriter session;
  session.field_varint(1, 1).field_float(8, 0.5f).field_message(20, alias);
  ProtoWriter info;
  // 0.015625 is 1/64, which a float holds exactly, so the equality check below needs no tolerance.
  info.field_varint(1, 47).field_varint(7, 3).field_float(13, 0.015625f).field_string(15, "m").field_message(19, session);
  auto si = decode_server_info(info.span());
  ASSERT_TRUE(si) << si.error().display();
  EXPECT_EQ(si->tick_interval, 0.015625f);
  // An empty body is a valid message with nothing set, so it decodes and leaves the field absent.
  EXPECT_FALSE(decode_server_info({}).value().tick_interval);

  const std::vector<uint8_t> data = {1, 2, 3};
  ProtoWriter create;
  // The negative entry count checks that the sign survives the trip through an unsigned varint.
  create.field_string(1, "instancebaseline").field_int32(2, -2).field_varint(3, 1).field_varint(4, 4);
  create.field_varint(5, 30).field_varint(6, 1).field_bytes(7, data).field_varint(8, 9).field_varint(9, 1);
  create.field_varint(10, 1);
  auto c = decode_create_string_table(create.span()).value();
  EXPECT_EQ(c.name, "instancebaseline");
  EXPECT_EQ(c.num_entries, -2);
  EXPECT_EQ(c.user_data_fixed_size, true);
  EXPECT_EQ(c.user_data_size, 4);
  EXPECT_EQ(c.user_data_size_bits, 30);
  EXPECT_EQ(c.flags, 1);
  EXPECT_EQ(bytes_of(c.string_data), data);
  EXPECT_EQ(c.data_compressed, true);
  EXPECT_EQ(c.using_varint_bitcounts, true);
  auto empty_create = decode_create_string_table({}).value();
  EXPECT_FALSE(empty_create.name || empty_create.num_entries || empty_create.string_data);

  // Views point into the body, so the bodies are kept alive.
  ProtoWriter update;
  update.field_int32(1, 3).field_int32(2, 5).field_bytes(3, data);
  auto u = decode_update_string_table(update.span());
  EXPECT_EQ(u.value().table_id, 3);
  EXPECT_EQ(u.value().num_changed_entries, 5);
  EXPECT_EQ(bytes_of(u.value().string_data), data);

  ProtoWriter pe;
  // Only fields 2, 7 and 16 are checked below; the others stand between and after them to be
  // stepped over. Field 22 comes once packed and once as a single varint, and field 999 needs a
  // two-byte key, since 999 * 8 + 2 = 7994.
  pe.field_varint(1, 5).field_int32(2, 7).field_bytes(7, data).field_varint(14, 1).field_varint(16, 1);
  pe.field_string(18, "skipped").packed_varints(22, {1, 2}).field_zigzag(22, -3).field_bytes(999, data);
  pe.field_message(15, ProtoWriter().field_varint(1, 1)).field_message(19, ProtoWriter().field_bytes(2, data));
  auto e = decode_packet_entities_message(pe.span());
  ASSERT_TRUE(e) << e.error().display();
  EXPECT_EQ(e->updated_entries, 7);
  EXPECT_EQ(bytes_of(e->entity_data), data);
  EXPECT_EQ(e->has_pvs_vis_bits_deprecated, 1);

  ProtoWriter user;
  user.field_int32(1, 145).field_bytes(2, data).field_varint(3, 1);
  auto um = decode_user_message(user.span());
  EXPECT_EQ(um.value().msg_type, 145);
  EXPECT_EQ(bytes_of(um.value().msg_data), data);
  auto empty_um = decode_user_message({}).value();
  EXPECT_FALSE(empty_um.msg_type || empty_um.msg_data);

  ProtoWriter key1, key2, desc;
  key1.field_varint(1, 1).field_string(2, "userid");
  key2.field_string(2, "attacker");
  // Field 3 is repeated, so each occurrence adds one key, and the keys keep the order they were
  // written in.
  desc.field_int32(1, 12).field_string(2, "player_death").field_message(3, key1).field_message(3, key2);
  ProtoWriter list_body;
  list_body.field_message(1, desc);
  auto list = decode_game_event_list(list_body.span()).value();
  ASSERT_EQ(list.descriptors.size(), 1u);
  EXPECT_EQ(list.descriptors[0].eventid, 12);
  ASSERT_EQ(list.descriptors[0].keys.size(), 2u);
  EXPECT_EQ(list.descriptors[0].keys[1].name, "attacker");

  ProtoWriter k1, k2, ev;
  k1.field_varint(1, 2).field_float(3, 1.5f);
  // A false bool is written out explicitly, and the all-ones value needs the longest varint, ten
  // bytes.
  k2.field_varint(7, 0).field_varint(8, ~uint64_t(0));
  ev.field_string(1, "x").field_int32(2, 12).field_message(3, k1).field_message(3, k2).field_varint(4, 99);
  auto event = decode_game_event(ev.span()).value();
  EXPECT_EQ(event.eventid, 12);
  ASSERT_EQ(event.keys.size(), 2u);
  EXPECT_EQ(event.keys[0].val_float, 1.5f);
  EXPECT_FALSE(event.keys[0].val_string);
  // Comparing an optional with false fails when it is empty, so this also proves that an explicit
  // false is kept apart from a missing value.
  EXPECT_EQ(event.keys[1].val_bool, false);
  EXPECT_EQ(event.keys[1].val_uint64, ~uint64_t(0));
}

TEST(NetMessagesTest, Failures) {
  EXPECT_EQ(error_of(decode_server_info(ProtoWriter().field_varint(13, 1).span())),
            kPrefix + "CsvcMsgServerInfo.tick_interval: invalid wire type: Varint (expected ThirtyTwoBit)");
  // The wrong wire type sits one level down, so the error lists the session's field first and then
  // the server-info field that holds it.
  ProtoWriter session;
  session.field_float(1, 1.0f);
  EXPECT_EQ(error_of(decode_server_info(ProtoWriter().field_message(19, session).span())),
            kPrefix +
                "CsvcMsgGameSessionConfiguration.is_multiplayer: CsvcMsgServerInfo.game_session_config: "
                "invalid wire type: ThirtyTwoBit (expected Varint)");
  // 0xC3 opens a two-byte UTF-8 sequence, and the string ends before the second byte.
  EXPECT_EQ(error_of(decode_server_info(ProtoWriter().field_string(14, "\xC3").span())),
            kPrefix + "CsvcMsgServerInfo.game_dir: invalid string value: data is not UTF-8 encoded");
  // Field 22 may be packed or a plain varint, as the round trip shows; a fixed 32-bit value is
  // neither.
  EXPECT_EQ(error_of(decode_packet_entities_message(ProtoWriter().field_fixed32(22, 1).span())),
            kPrefix + "CsvcMsgPacketEntities.cmd_recv_status: invalid wire type: ThirtyTwoBit (expected Varint)");
}

// The hot decoders read the common shape themselves; every input gives the schema's record or
// error text.
std::string describe(const std::optional<std::span<const uint8_t>>& b) {
  return b ? fmt::format("{}+{}", static_cast<const void*>(b->data()), b->size()) : "-";
}
std::string describe(const std::optional<int32_t>& v) { return v ? std::to_string(*v) : "-"; }
std::string describe(const CsvcMsgUserMessage& m) { return describe(m.msg_type) + " " + describe(m.msg_data); }
std::string describe(const CsvcMsgPacketEntities& m) {
  return describe(m.updated_entries) + " " + describe(m.entity_data) + " " + describe(m.has_pvs_vis_bits_deprecated);
}
std::string describe(const CDemoPacket& m) { return describe(m.data); }
template <class R>
std::string outcome(const proto::ProtoResult<R>& r) {
  return r ? describe(*r) : r.error().display();
}

TEST(NetMessagesTest, ShortcutsMatchTheSchema) {
  // Each input goes through all three pairs, whichever message it was shaped for, so each shortcut
  // also meets bodies meant for another decoder.
  auto same = [](std::span<const uint8_t> b) {
    EXPECT_EQ(outcome(decode_user_message(b)), outcome(decode_user_message_schema(b)));
    EXPECT_EQ(outcome(decode_packet_entities_message(b)), outcome(decode_packet_entities_message_schema(b)));
    EXPECT_EQ(outcome(decode_demo_packet(b)), outcome(decode_demo_packet_schema(b)));
  };
  // A key is the field number times 8 plus the wire type: 0x08 is field 1 as a varint and 0x12 is
  // field 2 as bytes. Varints carry seven bits a byte, low part first, so 0x91 0x01 is 17 + 128 =
  // 145. Many rows sit just beside the common shape: a length left out, one byte too few, a longer
  // varint than usual, or further fields after the expected end.
  const std::vector<std::vector<uint8_t>> cases = {
      {},
      {0x08, 0x91, 0x01, 0x12, 0x02, 0xAA, 0xBB},              // user message 145, two bytes
      {0x08, 0x05, 0x12, 0x00},                                // the usual shape, no bytes
      {0x08, 0x80, 0x00, 0x12, 0x80, 0x00},                    // two-byte zeros
      {0x08, 0xFF, 0x7F, 0x12, 0x01, 0x01, 0x08, 0x02},        // the usual shape, then more
      {0x08, 0x80, 0x80, 0x01, 0x12, 0x01, 0x01},              // a three-byte type
      {0x08, 0x05, 0x12, 0x02, 0x01},                          // the usual shape, cut short
      {0x08, 0x05, 0x12},                                      // no length
      {0x08, 0x05, 0x0A, 0x00},                                // type, then field 1 as bytes
      {0x12, 0x00, 0x08, 0x7F, 0x08, 0x05, 0x12, 0x01, 0x01},  // repeated: the last wins
      {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},                    // -1 in five bytes
      {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},        // nine bytes, low half kept
      {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},  // ten bytes
      {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},  // invalid tenth byte
      {0x08},                                                  // value missing
      {0x08, 0x80},                                            // value cut short
      {0x12, 0x03, 0x01, 0x02},                                // bytes cut short
      {0x12, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},  // huge length
      {0x18, 0x01, 0x08, 0x02},                                // user passthrough, checked by the schema
      {0x0A, 0x00},                                            // field 1 with the wrong wire type
      {0x10, 0x01},                                            // field 2 as a varint
      {0x00},                                                  // field 0
      {0x88, 0x80, 0x00, 0x01},                                // a padded key
      {0x08, 0x01, 0x07},                                      // invalid wire type
      {0x08, 0x05, 0x10, 0x03, 0x3A, 0x02, 0x11, 0x22, 0x80, 0x01, 0x01},  // packet entities
      {0x10, 0x01, 0x6A, 0x01, 0x00, 0xA0, 0x01, 0x07, 0xB0, 0x01, 0x05},  // serialized_entities, 20, 22
      {0x7A, 0x00},                                            // alternate_baselines (nested)
      {0xB2, 0x01, 0x02, 0x01, 0x02},                          // packed cmd_recv_status
      {0x70, 0x01},                                            // unknown field 14
      {0x98, 0x01, 0x00},                                      // non_transmitted_entities as a varint
      {0xBA, 0x3E, 0x01, 0x00},                                // dev_padding (999)
      {0x1A, 0x02, 0x05, 0x06, 0x1A, 0x00},                    // demo packet data, twice
      {0x1A, 0x05, 0x01},                                      // demo packet data cut short
  };
  for (const auto& c : cases) {
    // Prints the input bytes with any failure raised inside same(), which otherwise would not show
    // which case it was.
    SCOPED_TRACE(::testing::PrintToString(c));
    same(c);
  }
  // The fixed seed makes a failing input come back on the next run.
  std::mt19937_64 rng(7);
  const uint8_t alphabet[] = {0x08, 0x10, 0x12, 0x18, 0x1A, 0x3A, 0x6A, 0x80, 0x98, 0x01, 0x00, 0x02, 0x7F, 0xFF, 0x0A};
  for (int i = 0; i < 30000; ++i) {
    // Lengths run from 0 to 13, so empty bodies are drawn too.
    std::vector<uint8_t> b(rng() % 14);
    // About half of the bytes come from the short list and the rest can be any value. Fully random
    // bytes would seldom form several valid fields in a row.
    for (auto& x : b) x = rng() % 2 ? alphabet[rng() % std::size(alphabet)] : static_cast<uint8_t>(rng());
    SCOPED_TRACE(::testing::PrintToString(b));
    same(b);
  }
}

TEST(DemoMessagesTest, RoundTripsOfUsedFields) {
  ProtoWriter poly;
  poly.field_varint(1, 3);
  ProtoWriter f1;
  f1.field_int32(1, 1).field_int32(2, 2).field_int32(3, 10).field_float(4, -1.0f).field_float(5, 1.0f);
  f1.field_int32(6, 4).field_int32(7, 5).field_varint(8, 0).field_int32(9, 6).field_int32(10, 7);
  f1.field_message(11, poly).field_varint(12, 1).field_message(13, ProtoWriter().field_varint(1, 1));
  ProtoWriter s1;
  // The packed pair and the single value feed the same list, which gives {0, 1, 2} below.
  s1.field_int32(1, 0).field_varint(2, 1).packed_varints(3, {0, 1}).field_varint(3, 2);
  ProtoWriter flat;
  flat.field_message(1, s1).field_string(2, "CPawn").field_string(2, "m_iHealth").field_message(3, f1);
  // The empty message still counts as a second field entry with nothing set.
  flat.field_message(3, ProtoWriter()).field_message(4, ProtoWriter().field_varint(6, 8));
  // The length prefix disagrees with what follows; the message runs to the end of data.
  ProtoWriter data;
  data.varint(3).raw(flat.bytes());
  ProtoWriter send;
  // The flattened serializer travels as raw bytes inside field 1, so it takes two decodes: one for
  // the outer message and one for its data.
  send.field_bytes(1, data.bytes());
  auto st = decode_send_tables(send.span()).value();
  auto fs = decode_send_tables_serializer(st);
  ASSERT_TRUE(fs) << fs.error().display();
  ASSERT_EQ(fs->serializers.size(), 1u);
  EXPECT_EQ(fs->serializers[0].serializer_name_sym, 0);
  EXPECT_EQ(fs->serializers[0].fields_index, (std::vector<int32_t>{0, 1, 2}));
  // The symbols are string_views, so they are only valid while the bytes they point into are
  // alive.
  EXPECT_EQ(fs->symbols, (std::vector<std::string_view>{"CPawn", "m_iHealth"}));
  ASSERT_EQ(fs->fields.size(), 2u);
  const auto& f = fs->fields[0];
  EXPECT_EQ(f.var_type_sym, 1);
  EXPECT_EQ(f.var_name_sym, 2);
  EXPECT_EQ(f.bit_count, 10);
  EXPECT_EQ(f.low_value, -1.0f);
  EXPECT_EQ(f.high_value, 1.0f);
  EXPECT_EQ(f.encode_flags, 4);
  EXPECT_EQ(f.field_serializer_name_sym, 5);
  EXPECT_EQ(f.send_node_sym, 6);
  EXPECT_EQ(f.var_encoder_sym, 7);
  // The flag reflects whether field 11 was present; the second, empty entry reports false.
  EXPECT_TRUE(f.has_polymorphic_types());
  EXPECT_FALSE(fs->fields[1].has_polymorphic_types());
  EXPECT_FALSE(fs->fields[1].var_type_sym);

  ProtoWriter cls;
  cls.field_int32(1, 5).field_string(2, "CCitadelPlayerPawn").field_string(3, "DT");
  ProtoWriter class_info;
  // The second class is empty, and the value_or checks below accept either an unset field or one
  // holding the default.
  class_info.field_message(1, cls).field_message(1, ProtoWriter());
  auto ci = decode_class_info(class_info.span()).value();
  ASSERT_EQ(ci.classes.size(), 2u);
  EXPECT_EQ(ci.classes[0].class_id, 5);
  EXPECT_EQ(ci.classes[0].network_name, "CCitadelPlayerPawn");
  EXPECT_EQ(ci.classes[1].class_id.value_or(0), 0);
  EXPECT_EQ(ci.classes[1].network_name.value_or(""), "");

  const std::vector<uint8_t> payload = {4, 5, 6};
  ProtoWriter packet;
  // Fields 1 and 2 are passed over; only the bytes of field 3 end up in the record. The same
  // writer serves again as the packet inside the full packet.
  packet.field_varint(1, 9).field_varint(2, 9).field_bytes(3, payload);
  EXPECT_EQ(bytes_of(decode_demo_packet(packet.span()).value().data), payload);

  ProtoWriter item;
  item.field_string(1, "key").field_bytes(2, payload);
  ProtoWriter table;
  // The second item has a key but no data, so its data must stay unset and not turn into empty
  // bytes.
  table.field_string(1, "t").field_message(2, item).field_message(2, ProtoWriter().field_string(1, "k2"));
  // Field 3 holds the same kind of message as field 2 but must not be added to items, which stays
  // at two.
  table.field_message(3, item).field_varint(4, 1);
  ProtoWriter full;
  // The tables sit one level deeper than the packet: field 1 holds a message that in turn lists
  // the tables.
  full.field_message(1, ProtoWriter().field_message(1, table)).field_message(2, packet);
  auto fp = decode_full_packet(full.span()).value();
  ASSERT_TRUE(fp.string_table && fp.packet);
  ASSERT_EQ(fp.string_table->tables.size(), 1u);
  const auto& t = fp.string_table->tables[0];
  EXPECT_EQ(t.table_name, "t");
  ASSERT_EQ(t.items.size(), 2u);
  EXPECT_EQ(t.items[0].str, "key");
  EXPECT_EQ(bytes_of(t.items[0].data), payload);
  EXPECT_FALSE(t.items[1].data);
  EXPECT_EQ(bytes_of(fp.packet->data), payload);
  // Neither part is required, and an empty body leaves both unset.
  auto none = decode_full_packet({}).value();
  EXPECT_FALSE(none.string_table || none.packet);
}

TEST(DemoMessagesTest, Failures) {
  ProtoWriter field;
  // Field 4 is a float, so it must come as 32 bits; a varint is refused instead of being
  // converted.
  field.field_varint(4, 1);
  EXPECT_EQ(error_of(decode_flattened_serializer(ProtoWriter().field_message(3, field).span())),
            kPrefix +
                "ProtoFlattenedSerializerFieldT.low_value: CsvcMsgFlattenedSerializer.fields: invalid wire type: "
                "Varint (expected ThirtyTwoBit)");
  EXPECT_EQ(error_of(decode_class_info(ProtoWriter().field_varint(1, 1).span())),
            kPrefix + "CDemoClassInfo.classes: invalid wire type: Varint (expected LengthDelimited)");
  // A truncated data field of one string-table item.
  ProtoWriter item;
  // The length says 10 but two bytes follow. The outer messages get correct lengths, so the
  // shortage only shows inside the item, and the error names all four enclosing levels.
  item.key(2, 2).varint(10).raw({1, 2});
  ProtoWriter table;
  table.field_message(2, item);
  ProtoWriter full;
  full.field_message(1, ProtoWriter().field_message(1, table));
  EXPECT_EQ(error_of(decode_full_packet(full.span())),
            kPrefix + "ItemsT.data: TableT.items: CDemoStringTables.tables: CDemoFullPacket.string_table: "
                      "buffer underflow");
}

TEST(FileMessagesTest, FileInfoMergesAndRepeats) {
  ProtoWriter p1, p2, dota1, dota2, cs1, gi1, gi2;
  p1.field_string(1, "hero").field_string(2, "a").field_varint(3, 1).field_varint(4, 7).field_varint(5, 2);
  p2.field_string(2, "b");
  dota1.field_varint(1, 1).field_message(4, p1).field_message(6, ProtoWriter().field_varint(1, 1).field_varint(3, 9));
  dota2.field_varint(1, 2).field_message(4, p2).field_string(9, "tag");
  // One packed pair and one single value; the second game info adds 40, giving four ticks in order
  // of arrival.
  cs1.packed_varints(1, {10, 20}).field_varint(1, 30);
  gi1.field_message(4, dota1).field_message(5, cs1);
  gi2.field_message(4, dota2).field_message(5, ProtoWriter().field_varint(1, 40)).field_varint(1, 5);
  ProtoWriter info;
  // game_info is not repeated, so its second occurrence is merged into the first: lists are
  // joined, scalars are overwritten and values found only in one of them are kept. That gives one
  // player from each, match id 2 and the pick from the first.
  info.field_float(1, 2.5f).field_int32(2, -4).field_varint(3, 100).field_message(4, gi1).field_message(4, gi2);
  auto r = decode_demo_file_info(info.span());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->playback_time, 2.5f);
  // The tick count is held to at least 1, so -4 gives 1, and so does the 0 further down. An absent
  // count falls back to 120000 instead.
  EXPECT_EQ(expected_tick_count(*r), 1);
  ASSERT_TRUE(r->game_info && r->game_info->dota && r->game_info->cs);
  const auto& d = *r->game_info->dota;
  EXPECT_EQ(d.match_id, 2u);  // the scalar of the second occurrence
  ASSERT_EQ(d.player_info.size(), 2u);
  EXPECT_EQ(d.player_info[0].steamid, 7u);
  EXPECT_EQ(d.player_info[1].player_name, "b");
  ASSERT_EQ(d.picks_bans.size(), 1u);
  EXPECT_EQ(d.picks_bans[0].hero_id, 9);
  EXPECT_EQ(d.radiant_team_tag, "tag");
  EXPECT_EQ(r->game_info->cs->round_start_ticks, (std::vector<int32_t>{10, 20, 30, 40}));

  auto empty = decode_demo_file_info({}).value();
  EXPECT_EQ(expected_tick_count(empty), 120000);
  EXPECT_EQ(match_length_s(empty), 0.0f);
  EXPECT_EQ(expected_tick_count(decode_demo_file_info(ProtoWriter().field_int32(2, 0).span()).value()), 1);
  // The nested message has only a field that is passed over, so game_info is present while both of
  // its parts stay unset.
  auto only_skipped = decode_demo_file_info(ProtoWriter().field_message(4, ProtoWriter().field_varint(1, 1)).span());
  ASSERT_TRUE(only_skipped.value().game_info);
  EXPECT_FALSE(only_skipped.value().game_info->dota || only_skipped.value().game_info->cs);
}

TEST(FileMessagesTest, FileInfoFailures) {
  EXPECT_EQ(error_of(decode_demo_file_info(ProtoWriter().field_varint(1, 1).span())),
            kPrefix + "CDemoFileInfo.playback_time: invalid wire type: Varint (expected ThirtyTwoBit)");
  ProtoWriter player, dota, gi;
  // 0xFF can never occur in UTF-8. The text lies three messages below the root, hence four pairs
  // in the error.
  player.field_string(2, "\xFF\xFE");
  dota.field_message(4, player);
  gi.field_message(4, dota);
  EXPECT_EQ(error_of(decode_demo_file_info(ProtoWriter().field_message(4, gi).span())),
            kPrefix +
                "CPlayerInfo.player_name: CDotaGameInfo.player_info: CGameInfo.dota: CDemoFileInfo.game_info: "
                "invalid string value: data is not UTF-8 encoded");
  // A key failure inside a nested message carries only the enclosing pairs.
  ProtoWriter bad_key;
  // Field number 0 with wire type 0 makes a key of 0, and protobuf has no field 0. No field is
  // known at that point, so the bad message adds no pair of its own.
  bad_key.key(0, 0).varint(1);
  EXPECT_EQ(error_of(decode_demo_file_info(ProtoWriter().field_message(4, bad_key).span())),
            kPrefix + "CDemoFileInfo.game_info: invalid tag value: 0");
}

TEST(FileMessagesTest, FileHeaderFields) {
  ProtoWriter w;
  // Field 5 is written twice, and for a single-valued field the last one wins.
  w.field_string(1, "PBDEMS2").field_varint(2, 12).field_string(5, "first").field_string(5, "dl_midtown");
  // A bool is true for any nonzero varint, so the 2 in field 8 reads as true.
  w.field_varint(8, 2).field_varint(13, 5000).field_varint(15, 77);
  auto h = decode_demo_file_header(w.span()).value();
  EXPECT_EQ(h.demo_file_stamp, "PBDEMS2");
  EXPECT_EQ(h.patch_version, 12);
  EXPECT_EQ(h.map_name, "dl_midtown");
  EXPECT_EQ(h.allow_clientside_entities, true);
  EXPECT_EQ(h.build_num, 5000);
  EXPECT_EQ(h.server_start_tick, 77);
  // Nothing wrote the server name, and it stays unset even though other fields were decoded.
  EXPECT_FALSE(h.server_name);
  EXPECT_EQ(decode_demo_file_header({}).value().demo_file_stamp, "");
}

}  // namespace
}  // namespace vv::demo
