/*
 * Starts playbacks from an already decoded signon instead of decoding it again. The stream is
 * checked against the prepared data first, then state and filter are copied so that a session can
 * change its own, and a property filter may be attached last.
 */
#include "demo/parser/playback/playback_session.h"

namespace vv::demo {

EntityState copy_entity_state(const EntityState& state) {
  // Value copy: lists, maps, texts and byte blocks are rebuilt; shared objects gain a reference.
  EntityState copy = state;
  copy.entities.decoded_baselines.clear();
  return copy;
}

PlaybackExpected<PlaybackSession> start_session_from_prepared(const PreparedPlayback& prepared,
                                                              const DemoStream& stream) {
  if (!prepared_playback_matches(prepared, stream)) return playback_fail(DemoError::parse(kPreparedMismatch));
  PlaybackSession session;
  session.stream = stream;
  session.entity_state = copy_entity_state(prepared.entity_state);
  session.filter = clone_message_filter(prepared.filter);
  // Only a pointer is kept, so the prepared playback must outlive the session.
  session.prepared = &prepared;
  return session;
}

PlaybackExpected<PlaybackSession> start_replay_session(const PreparedPlayback& prepared, const DemoStream& stream,
                                                       std::shared_ptr<const PropertyFilter> filter) {
  auto session = start_session_from_prepared(prepared, stream);
  if (!session) {
    // The filter has not been handed on yet, so its reference is given up here.
    release_property_filter(filter);
    return session;
  }
  const std::shared_ptr<const SchemaToken> schema = session->entity_state.serializers->schema;
  if (auto s = apply_property_filter(session->entity_state, std::move(filter), schema); !s)
    return playback_fail(std::move(s.error()));
  return session;
}

}  // namespace vv::demo
