/*
 * Assembles a complete synthetic demo in memory and returns its bytes. Each command body is built
 * from the inside out: inner messages and string tables first, then the packet that carries them,
 * then the outer message passed to DemoBuilder. Setup commands use tick 0, the full packet tick 1
 * and the repeated packets tick 2 onwards, so ticks never go backwards. The same arguments lead
 * through the same steps, with only the event value and tick varying between packets.
 */
#include "tests/support/demo_testkit/sample_demo.h"

#include <string>

#include "tests/support/demo_testkit/demo_builder.h"
#include "tests/support/demo_testkit/packet_writer.h"
#include "tests/support/demo_testkit/proto_writer.h"
#include "tests/support/demo_testkit/string_table_writer.h"

namespace vv::demo::testkit {

std::vector<uint8_t> sample_demo(bool compress, int packets) {
  DemoBuilder demo;
  ProtoWriter header;
  header.field_string(1, "PBDEMS2").field_string(5, "dl_midtown").field_varint(13, 1234);
  demo.command(1, 0, header.bytes(), compress);

  // Signon packet: server info, the baseline table, an update of it.
  StringTableWriter baselines;
  baselines.add("1", std::vector<uint8_t>{1, 2, 3}).add("2", std::vector<uint8_t>{4, 5});
  StringTableWriter baseline_update;
  baseline_update.add("3", std::vector<uint8_t>{6});
  ProtoWriter server_info;
  server_info.field_varint(1, 47).field_float(13, 1.0f / 60.0f).field_string(15, "dl_midtown");
  PacketWriter signon;
  signon.message(40, server_info.bytes());
  signon.message(44, baselines.create_message("instancebaseline"));
  // The update must follow the create message, because it changes the table which that message
  // sets up.
  signon.message(45, baseline_update.update_message(0));
  ProtoWriter signon_packet;
  signon_packet.field_bytes(3, signon.finish());
  demo.command(8, 0, signon_packet.bytes(), compress);

  // Class info and send tables.
  ProtoWriter cls;
  cls.field_int32(1, 0).field_string(2, "CCitadelPlayerPawn").field_string(3, "DT_Pawn");
  ProtoWriter class_info;
  class_info.field_message(1, cls);
  demo.command(5, 0, class_info.bytes(), compress);
  ProtoWriter field;
  // The first two numbers are positions in the string list of `flat`: 0 is the type "int32" and 1
  // is the name "m_iHealth".
  field.field_int32(1, 0).field_int32(2, 1).field_float(4, 0.0f).field_float(5, 1.0f);
  ProtoWriter ser;
  // Position 2 in the same list names the serializer "CPawn", and the packed 0 refers to the
  // single field entry added to `flat`.
  ser.field_int32(1, 2).packed_varints(3, {0});
  ProtoWriter flat;
  // The order of these strings matters, since `field` and `ser` refer to them by position; a
  // string inserted earlier would shift those references.
  flat.field_message(1, ser).field_string(2, "int32").field_string(2, "m_iHealth").field_string(2, "CPawn");
  flat.field_message(3, field);
  ProtoWriter send_data;
  // The flattened message carries its own varint length inside the data, in addition to the length
  // that field_bytes() writes around it.
  send_data.varint(flat.bytes().size()).raw(flat.bytes());
  ProtoWriter send_tables;
  send_tables.field_bytes(1, send_data.bytes());
  demo.command(4, 0, send_tables.bytes(), compress);
  demo.command(3, 0, {}, compress);

  // A full packet with a string-table snapshot.
  ProtoWriter item;
  item.field_string(1, "1").field_bytes(2, std::vector<uint8_t>{1, 2, 3});
  ProtoWriter table;
  table.field_string(1, "instancebaseline").field_message(2, item);
  ProtoWriter tables;
  tables.field_message(1, table);
  ProtoWriter full_inner;
  // The packet inside the full packet holds no messages, so this command contributes just its
  // string tables.
  full_inner.field_bytes(3, PacketWriter().finish());
  ProtoWriter full;
  full.field_message(1, tables).field_message(2, full_inner);
  demo.command(13, 1, full.bytes(), compress);

  // With the default of 3 the packets get ticks 2, 3 and 4, and the closing commands tick 5. A
  // count of zero or less adds none and leaves the closing commands at tick 2 or lower.
  for (int i = 0; i < packets; ++i) {
    ProtoWriter user;
    user.field_int32(1, 300).field_bytes(2, std::vector<uint8_t>{0x08, 0x01});
    ProtoWriter entities;
    entities.field_int32(2, 0).field_bytes(7, std::vector<uint8_t>{0, 0, 0});
    ProtoWriter key;
    key.field_int32(1, 1).field_string(2, "userid");
    ProtoWriter descriptor;
    // The id 7 links this descriptor to the event below, and key 1 links "userid" to the event's
    // value, so both pairs must change together.
    descriptor.field_int32(1, 7).field_string(2, "player_death").field_message(3, key);
    ProtoWriter event_list;
    event_list.field_message(1, descriptor);
    ProtoWriter event_key;
    // The loop number is the event's value, which makes the events of different packets
    // distinguishable.
    event_key.field_int32(1, 1).field_int32(4, i);
    ProtoWriter event;
    event.field_int32(2, 7).field_message(3, event_key);
    PacketWriter p;
    p.message(55, entities.bytes());
    p.message(72, user.bytes());
    // The event list goes before the event, so the descriptor is already known when the event is
    // read.
    p.message(205, event_list.bytes());
    p.message(207, event.bytes());
    ProtoWriter packet;
    packet.field_bytes(3, p.finish());
    demo.command(7, static_cast<uint32_t>(2 + i), packet.bytes(), compress);
  }

  ProtoWriter info;
  info.field_float(1, 12.5f).field_int32(2, 750).field_int32(3, 700);
  ProtoWriter player;
  player.field_string(1, "hero").field_string(2, "player").field_varint(4, 76561198000000000ull);
  ProtoWriter dota;
  dota.field_varint(1, 42).field_message(4, player);
  ProtoWriter game_info;
  game_info.field_message(4, dota);
  info.field_message(4, game_info);
  // Marks whichever command is appended next, so nothing may come between this call and the
  // file-info command; finish() then stores that command's offset in the header.
  demo.file_info();
  demo.command(2, static_cast<uint32_t>(2 + packets), info.bytes(), compress);
  // The last command has an empty body and is stored uncompressed whatever `compress` says.
  demo.command(0, static_cast<uint32_t>(2 + packets), {});
  return demo.finish();
}

}  // namespace vv::demo::testkit
