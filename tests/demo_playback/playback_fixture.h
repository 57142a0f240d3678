#pragma once
// Small builders shared by the playback tests: a bare decoding context, packet payloads, and
// demos with a one-class schema.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "demo/entity/decode_context.h"
#include "demo/entity/entities.h"
#include "demo/io/packet_messages.h"
#include "demo/io/reader.h"
#include "demo/parser/playback/command_dispatch.h"
#include "demo/parser/playback/message_filter.h"
#include "demo/parser/playback/packet_dispatch.h"
#include "demo/parser/playback/prepared_playback.h"
#include "tests/support/demo_testkit/demo_builder.h"
#include "tests/support/demo_testkit/packet_writer.h"
#include "tests/support/demo_testkit/proto_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"
#include "tests/support/synth_demo/demo_parts.h"

namespace vv::demo::test {

using testkit::DemoBuilder;
using testkit::PacketWriter;
using testkit::ProtoWriter;
using Bytes = std::vector<uint8_t>;

// A fresh decoding state with its filter, as prepare_playback sets it up.
struct Playback {
  EntityState state = *new_entity_state(kFreshTickInterval);
  MessageContext message_context = new_message_context(kFreshTickInterval, DecodeLimits{});
  std::vector<FieldPath> scratch;
  MessageFilter filter;
  DecodeLimits limits;

  DecodeContext context() { return DecodeContext{state, message_context, scratch, limits, nullptr}; }
  PlaybackExpected<void> packet(std::span<const uint8_t> payload, int32_t tick = 5) {
    auto c = context();
    return decode_packet_messages(filter, payload, tick, c);
  }
  PlaybackExpected<void> command(uint32_t kind, std::span<const uint8_t> body, int32_t tick = 5) {
    auto c = context();
    return apply_demo_command(filter, kind, tick, body, c);
  }
};

inline std::string error_text(const PlaybackError& e) { return e.display(); }

inline Bytes payload(std::initializer_list<std::pair<uint32_t, Bytes>> messages) {
  PacketWriter p;
  for (const auto& [type, body] : messages) p.message(type, body);
  return p.finish();
}

inline Bytes user_message(int32_t inner, const Bytes& data) { return synth::user_message_body(inner, data); }

inline Bytes packet_command(const Bytes& payload) { return synth::packet_body(payload); }

// One class "CThing" (id 0) with an int32 "m_iHealth" and a uint32 "m_nCount".
inline testkit::SerializerBuilder thing_schema() {
  testkit::SerializerBuilder b;
  b.serializer("CThing", {b.field({"int32", "m_iHealth"}), b.field({"uint32", "m_nCount"})});
  return b;
}

inline Bytes class_info(std::initializer_list<std::pair<int32_t, std::string>> classes) {
  return synth::class_info_body(classes);
}

inline Bytes event_list(int32_t id, const std::string& name, std::initializer_list<std::string> keys) {
  ProtoWriter d;
  d.field_int32(1, id).field_string(2, name);
  for (const auto& k : keys) {
    ProtoWriter key;
    key.field_int32(1, 1).field_string(2, k);
    d.field_message(3, key);
  }
  ProtoWriter list;
  list.field_message(1, d);
  return list.bytes();
}

inline Bytes server_info(float interval) {
  ProtoWriter p;
  p.field_float(13, interval);
  return p.bytes();
}

// Pieces of a signon in order; each is one command.
enum class Piece { SendTables, ClassInfo, Signon, Sync, Stop, Packet };

// A demo made of the given pieces; the signon packet carries server info (1/64), a game-event
// list (id 7 "player_death", keys "userid", "attacker"), a user message and a game event; the
// packet after the sync tick carries one user message at tick 10.
inline Bytes demo_of(std::initializer_list<Piece> pieces) {
  DemoBuilder d;
  ProtoWriter header;
  header.field_string(5, "dl_midtown");
  d.command(DEM_FileHeader, 0, header.bytes());
  for (Piece p : pieces) {
    switch (p) {
      case Piece::SendTables:
        d.command(DEM_SendTables, 0, thing_schema().send_tables_body());
        break;
      case Piece::ClassInfo:
        d.command(DEM_ClassInfo, 0, class_info({{0, "CThing"}}));
        break;
      case Piece::Signon: {
        ProtoWriter ev;
        ev.field_int32(2, 7);
        auto body = payload({{40, server_info(1.0f / 64.0f)},
                             {205, event_list(7, "player_death", {"userid", "attacker"})},
                             {72, user_message(300, {1, 2})},
                             {207, ev.bytes()}});
        d.command(DEM_SignonPacket, 0, packet_command(body), true);
        break;
      }
      case Piece::Sync:
        d.command(DEM_SyncTick, 0, {});
        break;
      case Piece::Stop:
        d.command(DEM_Stop, 0, {});
        break;
      case Piece::Packet:
        d.command(DEM_Packet, 10, packet_command(payload({{72, user_message(300, {3})}})));
        break;
    }
  }
  return d.finish();
}

inline Bytes good_demo() {
  return demo_of({Piece::SendTables, Piece::ClassInfo, Piece::Signon, Piece::Sync, Piece::Packet, Piece::Stop});
}

}  // namespace vv::demo::test
