#pragma once
// Plays a demo through the playback layer the way the replay parser drives it: map, prepare,
// start a session, apply every command after the signon, one callback per finished tick.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "demo/entity/decode_context.h"
#include "demo/entity/property_filter.h"
#include "demo/io/reader.h"
#include "demo/parser/playback/message_filter.h"
#include "demo/parser/playback/playback_session.h"
#include "demo/stream/command_walk.h"
#include "src/core/result.h"

namespace vv::playback_kit {

struct PlayOptions {
  // Switches the session's message filter on with these types; off when absent.
  std::optional<demo::MessageTypeSet> wanted_types;
  // Starts the session with this filter attached (start_replay_session), unless the stream
  // installs serializers or classes after its sync tick.
  std::shared_ptr<const demo::PropertyFilter> property_filter;
  // Only entities of these classes are stored.
  const demo::WantedClasses* wanted_classes = nullptr;
  // Decodes every entity path and value through the checked reads only.
  bool checked_only = false;
  // How commands and bodies are read: on the playing thread, or ahead on a worker thread.
  demo::CommandWalkMode walk = demo::CommandWalkMode::Auto;
  // The session's stream ends at this byte (the signon is prepared from the whole file).
  size_t stream_end = SIZE_MAX;
  // Called for every finished tick with the session; afterwards the collected messages are
  // dropped (recycled) and the per-tick change lists reset.
  std::function<void(int32_t tick, demo::PlaybackSession& session)> on_tick;
};

struct PlayResult {
  uint64_t commands = 0;        // commands applied after the signon
  uint64_t ticks = 0;           // on_tick calls
  uint64_t entity_updates = 0;  // Updated events seen at tick ends
  uint64_t messages = 0;        // collected messages seen at tick ends
};

// Writes the bytes to a temporary file and maps it (the file is removed once mapped).
vv::Result<std::unique_ptr<demo::DemoFileBytes>> map_bytes(std::span<const uint8_t> bytes);

// Plays a started session from the prepared signon end to DEM_Stop or the end of the stream.
vv::Result<PlayResult> play_session(demo::PlaybackSession& session, const PlayOptions& options);

// Prepares the demo, starts a session over its buffer and plays it.
vv::Result<PlayResult> play_through(const demo::DemoFileBytes& demo, const PlayOptions& options);

// map_bytes, then play_through.
vv::Result<PlayResult> play_bytes(std::span<const uint8_t> bytes, const PlayOptions& options);

}  // namespace vv::playback_kit
