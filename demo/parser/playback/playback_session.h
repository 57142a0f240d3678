#pragma once
// One playback over a prepared demo: its own copy of the decoding state and message filter,
// sharing the prepared serializers.
#include <memory>

#include "demo/entity/entities.h"
#include "demo/entity/property_filter.h"
#include "demo/errors/playback_error.h"
#include "demo/parser/playback/message_filter.h"
#include "demo/parser/playback/prepared_playback.h"
#include "demo/stream/demo_stream.h"

namespace vv::demo {

struct PlaybackSession {
  DemoStream stream;
  EntityState entity_state;
  MessageFilter filter;
  // Not owned: the prepared playback outlives its sessions.
  const PreparedPlayback* prepared = nullptr;
};

// The session's copy of a prepared state: values copied, shared parts shared, and an empty
// decoded-baseline cache.
EntityState copy_entity_state(const EntityState& state);

PlaybackExpected<PlaybackSession> start_session_from_prepared(const PreparedPlayback& prepared,
                                                              const DemoStream& stream);

// Starts a session and attaches `filter`; the reference is released on every failure.
PlaybackExpected<PlaybackSession> start_replay_session(const PreparedPlayback& prepared, const DemoStream& stream,
                                                       std::shared_ptr<const PropertyFilter> filter);

}  // namespace vv::demo
