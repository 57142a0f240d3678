#pragma once
// Applies one demo command to a playback: serializers, class table, packets and string-table
// snapshots. Every other command kind is accepted and has no effect.
#include <cstdint>
#include <span>

#include "demo/entity/decode_context.h"
#include "demo/errors/playback_error.h"
#include "demo/parser/playback/message_filter.h"
#include "demo/stream/command_walk.h"
#include "demo/stream/demo_stream.h"

namespace vv::demo {

// Only `kind` and `tick` of the command are read; `body` is already decompressed.
PlaybackExpected<void> apply_demo_command(MessageFilter& filter, const DemoCommand& command,
                                          std::span<const uint8_t> body, DecodeContext& context);

// The same for a command of `walk` (the one its next() gave last): packets it framed ahead are
// dispatched from their framed messages.
PlaybackExpected<void> apply_walked_command(MessageFilter& filter, CommandWalk& walk, const DemoCommand& command,
                                            std::span<const uint8_t> body, DecodeContext& context);

// The same for a bare kind and tick.
PlaybackExpected<void> apply_demo_command(MessageFilter& filter, uint32_t kind, int32_t tick,
                                          std::span<const uint8_t> body, DecodeContext& context);

}  // namespace vv::demo
