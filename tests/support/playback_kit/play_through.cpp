/*
 * Turns demo bytes into a finished playback run and counts what happened in it. Bytes go through a
 * temporary file into a mapped demo, the demo is prepared and a session started over its buffer,
 * and one loop then applies the commands after the signon to that session. A tick is closed when a
 * command with a different tick arrives, at the stop command or at the end of the stream, so the
 * callback sees a tick's changes together. The loop and the callback share the session's entity
 * state and message filter, which are reset after each callback.
 */
#include "tests/support/playback_kit/play_through.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "demo/io/packet_messages.h"
#include "demo/parser/playback/command_dispatch.h"
#include "demo/parser/playback/prepared_playback.h"
#include "demo/stream/command_walk.h"
#include "demo/stream/demo_stream.h"
#include "src/platform/temp_file.h"

namespace vv::playback_kit {

using namespace vv::demo;

vv::Result<std::unique_ptr<DemoFileBytes>> map_bytes(std::span<const uint8_t> bytes) {
  auto path = platform::create_temp_file(std::filesystem::temp_directory_path(), "vv_play_", ".dem");
  if (!path) return vv::fail(path.error());
  {
    // The inner block closes the stream before the file is read back: closing flushes what is
    // still buffered, and without it the reader could see a short file.
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(*path, ec);
      return vv::fail("cannot write " + path->string());
    }
  }
  auto demo = read_demo_file(*path);
  std::error_code ec;
  // Removed before the result is checked, so the file goes away whether or not the read succeeded.
  // The error_code overload keeps a failed removal from throwing.
  std::filesystem::remove(*path, ec);
  if (!demo) return vv::fail(demo.error().display());
  return std::move(*demo);
}

vv::Result<PlayResult> play_session(PlaybackSession& session, const PlayOptions& options) {
  PlayResult result;
  if (options.wanted_types) set_wanted_message_types(session.filter, *options.wanted_types);
  // Without prepared data or a signon end there is nothing to play, and the answer is a success
  // with zero counts.
  if (!session.prepared || !session.prepared->index.signon_end) return result;
  // Can only shorten the stream: with a 1000-byte buffer and stream_end 600, bytes 0 to 599
  // remain. The caller's session keeps the cut.
  if (options.stream_end < session.stream.buffer.size())
    session.stream.buffer = session.stream.buffer.first(options.stream_end);
  auto cursor = demo_stream_at(session.stream, *session.prepared->index.signon_end);
  if (!cursor) return vv::fail(cursor.error().display());

  EntityState& state = session.entity_state;
  MessageContext message_context = new_message_context(state.tick_interval, session.stream.limits);
  message_context.checked_only = options.checked_only;
  std::vector<FieldPath> scratch;
  DecodeContext context{state, message_context, scratch, session.stream.limits, options.wanted_classes};

  // Out of line on purpose: scripts/bench.sh counts instructions with callgrind's
  // --toggle-collect=*play_session*, which stops counting inside this lambda; inlined, the
  // per-tick hand-off would join the figure and change what it measures.
  auto finish_tick = [&](int32_t tick) __attribute__((noinline)) {
    // The counts and the callback need this tick's events and messages, so they come before the
    // two calls that give them up.
    for (const EntityEvent& e : state.entities.events)
      if (e.kind == EntityEventKind::Updated) ++result.entity_updates;
    result.messages += session.filter.collected.size();
    ++result.ticks;
    if (options.on_tick) options.on_tick(tick, session);
    // Handed back for reuse, as the replay parser does: the next ones keep their buffers.
    recycle_collected(session.filter);
    reset_entity_state(state);
  };

  CommandWalk walk(*cursor, options.walk);
  bool applied = false;
  int32_t last_tick = 0;
  for (;;) {
    auto next = walk.next();
    if (!next) return vv::fail(next.error().display());
    if (!*next) {
      // A stream may end without DEM_Stop; the tick still open is then finished here.
      if (applied && last_tick >= 0) finish_tick(last_tick);
      return result;
    }
    const DemoCommand& command = **next;
    const int32_t tick = command.signed_tick();
    // With ticks 5, 5, 6 the third command closes tick 5 before anything of tick 6 is applied.
    // `applied` keeps the initial last_tick of 0 from passing for a played tick.
    if (applied && tick != last_tick) finish_tick(last_tick);
    state.tick = tick;
    if (command.kind == DEM_Stop) {
      // If the stop command shares the last tick, this closes it. After a last command at tick 9,
      // a stop at tick 10 gives two callbacks, 9 above and 10 here, while a stop at -1 gives only
      // the one for 9.
      if (tick >= 0) finish_tick(tick);
      return result;
    }
    auto body = walk.body();
    if (!body) return vv::fail(body.error().display());
    if (auto s = apply_walked_command(session.filter, walk, command, *body, context); !s)
      return vv::fail(s.error().display());
    ++result.commands;
    applied = true;
    last_tick = tick;
  }
}

vv::Result<PlayResult> play_through(const DemoFileBytes& demo, const PlayOptions& options) {
  auto prepared = prepare_playback(demo);
  if (!prepared) return vv::fail(prepared.error().display());
  auto stream = open_demo_stream(demo.bytes());
  if (!stream) return vv::fail(stream.error().display());
  // Like the replay parser: no filter when serializers may be replaced after the sync tick.
  const bool filtered = options.property_filter && !(*prepared)->index.signon_after_sync;
  auto session = filtered ? start_replay_session(**prepared, *stream, options.property_filter)
                          : start_session_from_prepared(**prepared, *stream);
  if (!session) return vv::fail(session.error().display());
  return play_session(*session, options);
}

vv::Result<PlayResult> play_bytes(std::span<const uint8_t> bytes, const PlayOptions& options) {
  // Owns the mapping for the whole run, since the session plays from the demo's buffer.
  auto demo = map_bytes(bytes);
  if (!demo) return vv::fail(demo.error());
  return play_through(**demo, options);
}

}  // namespace vv::playback_kit
