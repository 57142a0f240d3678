/*
 * Builds the reusable start of a demo and caches it in a slot. The build replays commands up to
 * the first sync tick into a fresh state, then indexes the stream and checks that both passes
 * agree on where the signon ends. The slot functions run that build under a lock and publish the
 * result through an atomic pointer, so later callers get it without locking.
 */
#include "demo/parser/playback/prepared_playback.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "demo/entity/decode_context.h"
#include "demo/entity/string_tables.h"
#include "demo/io/packet_messages.h"
#include "demo/parser/playback/command_dispatch.h"

namespace vv::demo {

namespace {

[[noreturn]] void invariant_broken(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Marks the slot poisoned when an exception leaves the build while the lock is held.
class PoisonOnUnwind {
 public:
  // Remembers how many exceptions were already in flight, so that only a new one counts. Built
  // during another unwind, the count starts at 1 and a normal exit still sees 1, leaving the slot
  // unpoisoned.
  explicit PoisonOnUnwind(PreparedPlaybackSlot& slot) : slot_(slot), exceptions_(std::uncaught_exceptions()) {}
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) slot_.poisoned = true;
  }

 private:
  PreparedPlaybackSlot& slot_;
  int exceptions_;
};

}  // namespace

PlaybackExpected<PreparedPlayback> build_prepared_signon(std::span<const uint8_t> buffer,
                                                         const platform::FileWindow* window) {
  // The header's bytes are requested from the window before the parser touches them.
  need_demo_bytes(window, 0, kDemoHeaderSize);
  auto header = parse_demo_header(buffer);
  if (!header) return playback_fail(std::move(header.error()));
  const DecodeLimits limits;
  DemoStream stream{buffer, header->file_info_offset, header->spawn_groups_offset, limits, window};

  MessageFilter filter;
  auto fresh = new_entity_state(kFreshTickInterval);
  if (!fresh) return playback_fail(std::move(fresh.error()));
  EntityState state = std::move(*fresh);
  // Stays empty when the walk ends at DEM_Stop or at the end of the stream without meeting a sync
  // tick.
  std::optional<uint64_t> sync_end;
  {
    MessageContext message_context = new_message_context(kFreshTickInterval, limits);
    std::vector<FieldPath> scratch;
    ByteBuffer body;
    auto cursor = demo_stream_at(stream, kDemoHeaderSize);
    if (!cursor) return playback_fail(std::move(cursor.error()));
    // The context refers to the state and the locals of this block, so it is confined here and
    // gone before the state is moved into the result.
    DecodeContext context{state, message_context, scratch, limits, nullptr};
    for (;;) {
      auto next = next_demo_command(*cursor);
      if (!next) return playback_fail(std::move(next.error()));
      if (!*next) break;
      const DemoCommand& command = **next;
      if (command.kind == DEM_Stop) break;
      if (command.kind == DEM_SyncTick) {
        // The signon ends after the sync command itself, whose body is neither read nor applied.
        sync_end = command.end_offset;
        break;
      }
      if (auto s = command_body(command, body); !s) return playback_fail(std::move(s.error()));
      // The error is wrapped with the command's offset, kind and tick to show where the replay
      // stopped.
      if (auto s = apply_demo_command(filter, command, body.view(), context); !s)
        return playback_fail(at_command(command.byte_offset, int32_t(command.kind), command.signed_tick(),
                                        std::move(s.error())));
    }
  }
  // Reaching the end without an error is not enough: both the serializers and the class
  // information must be in place, because sessions start from this state without replaying the
  // signon.
  if (!state.serializers_installed)
    return playback_fail(DemoError::parse("flattened serializers were not installed before DEM_SyncTick"));
  if (!state.class_info_installed)
    return playback_fail(DemoError::parse("class information was not installed before DEM_SyncTick"));
  refresh_instance_baselines(state.string_tables);
  clear_entity_events(state.entities);

  PreparedPlayback prepared;
  // Only this field of the index is filled; build_prepared_playback replaces the whole index
  // afterwards.
  prepared.index.signon_end = sync_end;
  prepared.entity_state = std::move(state);
  prepared.filter.event_descriptors = clone_entry_map(filter.event_descriptors);
  if (filter.wanted_types) prepared.filter.wanted_types = clone_message_type_set(*filter.wanted_types);
  prepared.filter.filter_on = filter.filter_on;
  prepared.limits = limits;
  // Address and length serve as the buffer's identity in prepared_playback_matches. The bytes are
  // not copied.
  prepared.buffer_data = buffer.data();
  prepared.buffer_size = buffer.size();
  return prepared;
}

PlaybackExpected<DemoStreamIndex> index_prepared_stream(std::span<const uint8_t> buffer,
                                                        const platform::FileWindow* window,
                                                        std::optional<uint64_t> signon_end) {
  need_demo_bytes(window, 0, kDemoHeaderSize);
  auto header = parse_demo_header(buffer);
  if (!header) return playback_fail(std::move(header.error()));
  const DemoStream stream{buffer, header->file_info_offset, header->spawn_groups_offset, DecodeLimits{}, window};
  auto index = index_demo_stream(stream);
  if (!index) return playback_fail(std::move(index.error()));
  // Both values are optional, so two walks that found no sync tick also agree.
  if (index->signon_end != signon_end)
    return playback_fail(DemoError::parse("signon stream start did not match the command index"));
  return std::move(*index);
}

PlaybackExpected<PreparedPlayback> build_prepared_playback(std::span<const uint8_t> buffer,
                                                           const platform::FileWindow* window) {
  auto prepared = build_prepared_signon(buffer, window);
  if (!prepared) return prepared;
  auto index = index_prepared_stream(buffer, window, prepared->index.signon_end);
  if (!index) return playback_fail(std::move(index.error()));
  prepared->index = std::move(*index);
  return prepared;
}

// Looks at the slot once without the lock and again under it, since another thread may have
// finished building while this one waited. A build that returns an error leaves the slot empty and
// unpoisoned, so the next call tries again; one that throws poisons it, and later calls that reach
// the lock get an error.
PlaybackExpected<const PreparedPlayback*> prepare_playback(PreparedPlaybackSlot& slot, std::span<const uint8_t> buffer,
                                                           const PreparedPlaybackBuilder& build) {
  if (const PreparedPlayback* ready = slot.get()) return ready;
  std::unique_lock lock(slot.mutex);
  if (slot.poisoned) return playback_fail(PlaybackError::parse(kPreparedLockPoisoned));
  if (const PreparedPlayback* ready = slot.get()) return ready;
  // Declared after the lock, so it is destroyed first and sets the poisoned flag while the mutex
  // is still held.
  PoisonOnUnwind guard(slot);
  auto built = build(buffer);
  if (!built) return playback_fail(std::move(built.error()));
  if (slot.get() != nullptr) invariant_broken("prepared-playback cache initialized while locked");
  auto owner = std::make_shared<const PreparedPlayback>(std::move(*built));
  const PreparedPlayback* stored = owner.get();
  // Ownership is stored before the pointer is published. The release store then makes the finished
  // object visible to a thread that acquires the pointer.
  slot.owner = std::move(owner);
  slot.ready.store(stored, std::memory_order_release);
  const PreparedPlayback* ready = slot.get();
  if (ready == nullptr) invariant_broken("prepared-playback cache populated");
  return ready;
}

PlaybackExpected<const PreparedPlayback*> prepare_playback(PreparedPlaybackSlot& slot,
                                                           std::span<const uint8_t> buffer) {
  return prepare_playback(slot, buffer, [](std::span<const uint8_t> b) { return build_prepared_playback(b); });
}

PlaybackExpected<const PreparedPlayback*> prepare_playback(const DemoFileBytes& demo) {
  const platform::FileWindow* window = demo.window();
  return prepare_playback(demo.prepared_slot(), demo.bytes(),
                          [window](std::span<const uint8_t> b) { return build_prepared_playback(b, window); });
}

// A demo loaded again at another address does not match, even with identical bytes.
bool prepared_playback_matches(const PreparedPlayback& prepared, const DemoStream& stream) {
  return stream.buffer.data() == prepared.buffer_data && stream.buffer.size() == prepared.buffer_size &&
         decode_limits_equal(stream.limits, prepared.limits);
}

}  // namespace vv::demo
