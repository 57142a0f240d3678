// Demo bytes through the header readers, the command walk and index, each command body's decoder,
// packet framing with the network-message decoders, and the string tables.
#include <cstddef>
#include <cstdint>
#include <span>

#include "demo/entity/string_tables.h"
#include "demo/io/packet_messages.h"
#include "demo/io/reader.h"
#include "demo/messages/demo_messages.h"
#include "demo/messages/net_messages.h"
#include "demo/stream/demo_stream.h"

using namespace vv::demo;

namespace {

// Each body is copied to scratch before it is decoded, so scratch must not be the buffer that
// holds payload. The tables belong to the caller and last across packets, which lets an update
// find a table that an earlier packet created.
void walk_packet(std::span<const uint8_t> payload, const DecodeLimits& limits, StringTables& tables,
                 ByteBuffer& scratch) {
  PacketMessageCursor cursor(payload, limits);
  for (int n = 0; n < 4096; ++n) {
    auto next = next_packet_message(cursor);
    // A framing error and the normal end both finish the packet.
    if (!next || !*next) return;
    const EmbeddedMessage& m = **next;
    if (!read_packet_message_bytes(m, scratch)) return;
    auto body = scratch.view();
    switch (m.message_type) {
      case svc_ServerInfo: (void)decode_server_info(body); break;
      case svc_CreateStringTable:
        if (auto msg = decode_create_string_table(body)) {
          auto r = create_string_table(tables, *msg, limits, msg->name == "ActiveModifiers");
          // The refresh runs only when the call succeeded and its result tests true.
          if (r && *r) refresh_instance_baselines(tables);
        }
        break;
      case svc_UpdateStringTable:
        if (auto msg = decode_update_string_table(body)) {
          auto r = update_string_table(tables, *msg, limits);
          if (r && *r) refresh_instance_baselines(tables);
        }
        break;
      case svc_PacketEntities: (void)decode_packet_entities_message(body); break;
      case svc_UserMessage: (void)decode_user_message(body); break;
      case GE_Source1LegacyGameEventList: (void)decode_game_event_list(body); break;
      case GE_Source1LegacyGameEvent: (void)decode_game_event(body); break;
      default: break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  (void)read_demo_file_header(bytes);
  (void)read_demo_file_info(bytes);
  // The two header readers above have had their turn by now, so bytes that do not open as a stream
  // still exercise them.
  auto stream = open_demo_stream(bytes);
  if (!stream) return 0;
  // Smaller ceilings keep single inputs from asking for hundreds of megabytes.
  stream->limits.max_decompressed_command_body = 16u << 20;
  // Both ceilings are set before the cursor is made, because each command carries its limits on to
  // command_body and walk_packet.
  stream->limits.max_decompressed_string_table_data = 16u << 20;
  (void)index_demo_stream(*stream);
  auto cursor = demo_stream_at(*stream, kDemoHeaderSize);
  if (!cursor) return 0;
  // Two buffers are needed: body holds the command while scratch takes one message at a time out
  // of it.
  ByteBuffer body, scratch;
  StringTables tables = new_string_tables();
  // With the same cap in walk_packet, one input decodes at most 4096 x 4096 messages.
  for (int n = 0; n < 4096; ++n) {
    auto next = next_demo_command(*cursor);
    if (!next || !*next) break;
    const DemoCommand& cmd = **next;
    // The cursor is already past this command, so a body that does not decode is skipped and the
    // walk goes on.
    if (!command_body(cmd, body)) continue;
    auto b = body.view();
    switch (cmd.kind) {
      case DEM_FileHeader: (void)decode_demo_file_header(b); break;
      case DEM_FileInfo: (void)decode_demo_file_info(b); break;
      case DEM_SendTables:
        if (auto t = decode_send_tables(b)) (void)decode_send_tables_serializer(*t);
        break;
      case DEM_ClassInfo: (void)decode_class_info(b); break;
      case DEM_Packet:
      case DEM_SignonPacket:
        if (auto p = decode_demo_packet(b); p && p->data) walk_packet(*p->data, cmd.limits, tables, scratch);
        break;
      case DEM_FullPacket:
        if (auto p = decode_full_packet(b); p && p->packet && p->packet->data)
          walk_packet(*p->packet->data, cmd.limits, tables, scratch);
        break;
      default: break;
    }
    // Changes are dropped after each command, so the next one starts with none recorded.
    clear_string_table_changes(tables);
  }
  return 0;
}
