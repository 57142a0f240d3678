/*
 * Routes the messages of a packet payload to the decoding state or to the message filter's
 * collected list. Two entry points share the same handlers: one walks a raw payload with a cursor,
 * the other takes messages that were framed earlier and may have been partly read. In both, a
 * message first passes the test for being handled and is then decoded and applied in payload
 * order. The first error ends the packet, and whatever earlier messages changed stays changed.
 */
#include "demo/parser/playback/packet_dispatch.h"

#include <fmt/format.h>

#include "demo/entity/entities.h"
#include "demo/entity/field_decoder.h"
#include "demo/entity/packet_entities.h"
#include "demo/entity/string_table_handlers.h"
#include "demo/io/packet_messages.h"
#include "demo/parser/playback/message_names.h"

namespace vv::demo {

namespace {

bool handled(const MessageFilter& filter, uint32_t type) {
  switch (type) {
    // These alter the state or the descriptor table that later messages are decoded with, so they
    // are applied whatever the filter says.
    case net_Tick:
    case svc_ServerInfo:
    case svc_CreateStringTable:
    case svc_UpdateStringTable:
    case svc_PacketEntities:
    case GE_Source1LegacyGameEventList:
      return true;
    case svc_UserMessage:
      // The type that matters is inside the wrapper and is not known yet; collect_user_message
      // tests it once it has been read.
      return filter.filter_on;
    case GE_Source1LegacyGameEvent:
      return filter.wants(type);
    default:
      // A wanted type without a name is skipped here, which is what lets the default case of
      // handle dereference the name unchecked.
      return filter.wants(type) && packet_message_type_name(type).has_value();
  }
}

// A user message of type `inner` with bytes `data` (or none).
void collect_user_message(MessageFilter& filter, int32_t inner, bool has_data, std::span<const uint8_t> data,
                          int32_t tick) {
  // Tested before next_collected, so an unwanted message takes no entry in the collected list.
  if (!filter.wants(static_cast<uint32_t>(inner))) return;
  WantedMessage& w = next_collected(filter);
  // A kept message of this type with a name of this length holds that name already: a type the
  // user-message table names has that name whichever message it came from.
  const std::string_view named = citadel_user_message_name(inner);
  // Comparing lengths spares comparing the text. An entry last used for another type, or one whose
  // type has no table name, goes through the full assignment, which builds "UserMessage_{id}"
  // where needed, for example "UserMessage_999" for an unnamed 999.
  if (w.msg_type != static_cast<uint32_t>(inner) || named.empty() || w.name.size() != named.size())
    assign_user_message_type_name(w.name, inner);
  if (has_data) w.payload.assign(data.begin(), data.end());
  w.tick = tick;
  w.msg_type = static_cast<uint32_t>(inner);
}

// Tries three readers, each only when the one before it declines: the usual shape, the common one,
// then the full schema decode. Only the last can produce an error, so a body the quicker readers
// decline is not a failure in itself.
PlaybackExpected<void> on_user_message(MessageFilter& filter, std::span<const uint8_t> body, int32_t tick) {
  int32_t inner = 0;
  std::span<const uint8_t> data;
  bool has_data = true;
  if (!read_usual_user_message(body, inner, data)) {
    CsvcMsgUserMessage m;
    if (!read_common_user_message(body, m)) {
      auto full = decode_user_message_schema(body);
      if (!full) return playback_fail(std::move(full.error()));
      m = *full;
    }
    // A missing type counts as 0, while missing data is kept distinct from data that is present
    // but empty.
    inner = m.msg_type.value_or(0);
    has_data = m.msg_data.has_value();
    if (has_data) data = *m.msg_data;
  }
  collect_user_message(filter, inner, has_data, data, tick);
  return {};
}

// Stores a descriptor per event id for on_game_event to look up. A repeated id replaces the
// earlier descriptor, and a missing id is stored under 0, the same default on_game_event uses.
// Names are copied into strings, so the table does not depend on the message body.
PlaybackExpected<void> on_game_event_list(MessageFilter& filter, std::span<const uint8_t> body) {
  auto list = decode_game_event_list(body);
  if (!list) return playback_fail(std::move(list.error()));
  for (const auto& d : list->descriptors) {
    GameEventDescriptor desc;
    desc.name = std::string(d.name.value_or(std::string_view()));
    desc.key_names.reserve(d.keys.size());
    for (const auto& k : d.keys) desc.key_names.emplace_back(k.name.value_or(std::string_view()));
    filter.event_descriptors.insert_or_assign(d.eventid.value_or(0), std::move(desc));
  }
  return {};
}

// Names the event and its keys from the descriptors learnt so far, so an event that arrives before
// its list gets only a name such as "event_42" and no fields added here. Decoding comes before
// next_collected, so a malformed event takes no entry.
PlaybackExpected<void> on_game_event(MessageFilter& filter, std::span<const uint8_t> body, int32_t tick) {
  auto ev = decode_game_event(body);
  if (!ev) return playback_fail(std::move(ev.error()));
  const int32_t id = ev->eventid.value_or(0);
  WantedMessage& w = next_collected(filter);
  if (auto it = filter.event_descriptors.find(id); it != filter.event_descriptors.end()) {
    const GameEventDescriptor& d = it->second;
    assign_message_name(w.name, d.name);
    // Keys and names are paired by position. With 3 keys and 2 known names, 2 fields are added and
    // the third key remains only in the raw payload.
    const size_t n = std::min(ev->keys.size(), d.key_names.size());
    w.fields.reserve(n);
    for (size_t i = 0; i < n; ++i) w.fields.emplace_back(d.key_names[i], game_event_value_text(ev->keys[i]));
  } else {
    w.name = fmt::format("event_{}", id);
  }
  w.payload.assign(body.begin(), body.end());
  w.tick = tick;
  w.msg_type = GE_Source1LegacyGameEvent;
  return {};
}

PlaybackExpected<void> handle(MessageFilter& filter, uint32_t type, std::span<const uint8_t> body, int32_t tick,
                              DecodeContext& context) {
  switch (type) {
    case net_Tick: {
      auto m = decode_net_tick(body);
      if (!m) return playback_fail(std::move(m.error()));
      // A message without a tick leaves the previous server tick in place.
      if (m->tick) context.entity_state.server_tick = *m->tick;
      return {};
    }
    case svc_ServerInfo: {
      auto m = decode_server_info(body);
      if (!m) return playback_fail(std::move(m.error()));
      if (m->tick_interval)
        if (auto s = set_tick_interval(context, *m->tick_interval); !s) return playback_fail(std::move(s.error()));
      return {};
    }
    case svc_CreateStringTable: {
      auto m = decode_create_string_table(body);
      if (!m) return playback_fail(std::move(m.error()));
      if (auto s = on_create_string_table(context, *m); !s) return playback_fail(std::move(s.error()));
      return {};
    }
    case svc_UpdateStringTable: {
      auto m = decode_update_string_table(body);
      if (!m) return playback_fail(std::move(m.error()));
      if (auto s = on_update_string_table(context, *m); !s) return playback_fail(std::move(s.error()));
      return {};
    }
    case svc_PacketEntities: {
      auto m = decode_packet_entities_message(body);
      if (!m) return playback_fail(std::move(m.error()));
      // Missing counts are taken as 0 and missing entity data as an empty span.
      if (auto s =
              on_packet_entities(context, m->updated_entries.value_or(0), m->has_pvs_vis_bits_deprecated.value_or(0),
                                 m->entity_data.value_or(std::span<const uint8_t>()));
          !s)
        return playback_fail(std::move(s.error()));
      return {};
    }
    case svc_UserMessage:
      return on_user_message(filter, body, tick);
    case GE_Source1LegacyGameEventList:
      return on_game_event_list(filter, body);
    case GE_Source1LegacyGameEvent:
      return on_game_event(filter, body, tick);
    default: {
      WantedMessage& w = next_collected(filter);
      // The dereference relies on the caller having passed this type through handled, which
      // rejects types without a name.
      assign_message_name(w.name, *packet_message_type_name(type));
      w.payload.assign(body.begin(), body.end());
      w.tick = tick;
      w.msg_type = type;
      return {};
    }
  }
}

}  // namespace

// The order of the tests decides when several values are present: a key with val_long 5 and
// val_bool true gives "5". The type field is not consulted.
std::string game_event_value_text(const CMsgSource1LegacyGameEvent::KeyT& key) {
  if (key.val_string) return std::string(*key.val_string);
  if (key.val_float) return f32_plain_text(*key.val_float);
  if (key.val_long) return fmt::format("{}", *key.val_long);
  if (key.val_short) return fmt::format("{}", *key.val_short);
  if (key.val_byte) return fmt::format("{}", *key.val_byte);
  if (key.val_bool) return *key.val_bool ? "true" : "false";
  if (key.val_uint64) return fmt::format("{}", *key.val_uint64);
  return std::string();
}

PlaybackExpected<void> decode_packet_messages(MessageFilter& filter, std::span<const uint8_t> payload, int32_t tick,
                                              DecodeContext& context) {
  // The cursor applies the context's decode limits. A failed step is an error, while an empty
  // result marks the normal end of the payload.
  PacketMessageCursor cursor(payload, context.limits);
  for (;;) {
    auto next = next_packet_message(cursor);
    if (!next) return playback_fail(std::move(next.error()));
    if (!*next) return {};
    const EmbeddedMessage& m = **next;
    // Skipping comes before the body is fetched, so an unwanted message costs no copy.
    if (!handled(filter, m.message_type)) continue;
    std::span<const uint8_t> body;
    // A body that has a byte offset in the payload is viewed in place. One without is read into
    // the filter's scratch buffer, which is reused for later messages, so the view is good only
    // until the next such read.
    if (const auto start = packet_message_body_offset(m)) {
      body = payload.subspan(*start, static_cast<size_t>(m.size));
    } else {
      if (auto s = read_packet_message_bytes(m, filter.payload_scratch); !s) return playback_fail(std::move(s.error()));
      body = filter.payload_scratch.view();
    }
    if (auto s = handle(filter, m.message_type, body, tick, context); !s) return s;
  }
}

// Offsets in the framed messages count from packet.bodies, so that block must stay alive and
// unchanged during the call. Results read ahead go straight to their handler; other messages take
// the same route as in decode_packet_messages.
PlaybackExpected<void> dispatch_framed_messages(MessageFilter& filter, FramedPacket packet, int32_t tick,
                                                DecodeContext& context) {
  for (const FramedMessage& m : packet.messages) {
    const std::span<const uint8_t> body(packet.bodies + m.offset, m.size);
    // read_offset also counts from the start of the bodies, not of this message: a message at 100
    // whose data begins 3 bytes in has a read_offset of 103.
    const auto read_bytes = [&] {
      return m.read_bytes ? std::span<const uint8_t>(packet.bodies + m.read_offset, m.read_size)
                          : std::span<const uint8_t>();
    };
    // The most frequent one, without the frame the other cases need (handled: the filter is on).
    if (m.message_type == svc_UserMessage) {
      if (!filter.filter_on) continue;
      // The wrapper was decoded earlier, so only the inner type and its data are passed on.
      if (m.read == FramedMessage::Read::UserMessage) {
        collect_user_message(filter, m.read_first, m.read_bytes, read_bytes(), tick);
        continue;
      }
      if (auto s = on_user_message(filter, body, tick); !s) return s;
      continue;
    }
    // No call to handled is needed, since it accepts packet entities under every filter.
    if (m.read == FramedMessage::Read::PacketEntities) {
      if (auto s = on_packet_entities(context, m.read_first, m.read_second, read_bytes()); !s)
        return playback_fail(std::move(s.error()));
      continue;
    }
    if (!handled(filter, m.message_type)) continue;
    if (auto s = handle(filter, m.message_type, body, tick, context); !s) return s;
  }
  // Reported last because the messages before the framing error are still applied, as they are
  // when the cursor meets the error midway.
  if (packet.error) return playback_fail(std::move(*packet.error));
  return {};
}

}  // namespace vv::demo
