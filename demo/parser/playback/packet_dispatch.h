#pragma once
// The network messages of one packet payload: applies the state-changing ones and collects the
// wanted game messages.
#include <cstdint>
#include <span>
#include <string>

#include "demo/entity/decode_context.h"
#include "demo/errors/playback_error.h"
#include "demo/io/packet_messages.h"
#include "demo/messages/net_messages.h"
#include "demo/parser/playback/message_filter.h"

namespace vv::demo {

PlaybackExpected<void> decode_packet_messages(MessageFilter& filter, std::span<const uint8_t> payload, int32_t tick,
                                              DecodeContext& context);

// The same for messages framed before (with the context's limits): the first failing message's
// error, else the framing error that followed them (moved out).
PlaybackExpected<void> dispatch_framed_messages(MessageFilter& filter, FramedPacket packet, int32_t tick,
                                                DecodeContext& context);

// The value text of one legacy game-event key: the first present value, "" when none.
std::string game_event_value_text(const CMsgSource1LegacyGameEvent::KeyT& key);

}  // namespace vv::demo
