#pragma once
// A demo's signon (every command up to the first DEM_SyncTick) decoded once per demo read whole and
// kept, immutable, in the demo's prepared-playback slot; sessions start from copies of it.
#include <cstdint>
#include <functional>
#include <span>

#include "demo/entity/entities.h"
#include "demo/errors/playback_error.h"
#include "demo/io/reader.h"
#include "demo/parser/playback/message_filter.h"
#include "demo/stream/demo_stream.h"

namespace vv::demo {

inline constexpr const char* kPreparedLockPoisoned = "prepared-playback cache lock poisoned";
inline constexpr const char* kPreparedMismatch =
    "prepared playback belongs to a different demo buffer or decode limits";

// The tick interval of a fresh decode: 1/30 s as f32 (bit pattern 0x3D088889).
inline constexpr float kFreshTickInterval = 1.0f / 30.0f;

struct PreparedPlayback {
  DemoStreamIndex index;
  // State at the end of the signon; its entity events are cleared.
  EntityState entity_state;
  // The filter the signon was replayed with: descriptors learnt, no wanted set, off.
  MessageFilterPart filter;
  DecodeLimits limits;
  // Identity of the demo buffer it was built from.
  const uint8_t* buffer_data = nullptr;
  size_t buffer_size = 0;
};

// The demo's prepared playback, built on first use. Safe from several threads; at most one builds.
PlaybackExpected<const PreparedPlayback*> prepare_playback(const DemoFileBytes& demo);
// The same over any buffer and its slot.
PlaybackExpected<const PreparedPlayback*> prepare_playback(PreparedPlaybackSlot& slot, std::span<const uint8_t> buffer);

// The build step: replays the signon of `buffer` and indexes its stream; with the demo's window,
// reading its pieces as they are needed (the index walk gives them back behind it).
PlaybackExpected<PreparedPlayback> build_prepared_playback(std::span<const uint8_t> buffer,
                                                           const platform::FileWindow* window = nullptr);

// Its two parts: the signon replayed (the index holds only `signon_end`), then the stream
// indexed and checked against that end. The index may walk another window of the same file.
PlaybackExpected<PreparedPlayback> build_prepared_signon(std::span<const uint8_t> buffer,
                                                         const platform::FileWindow* window = nullptr);
PlaybackExpected<DemoStreamIndex> index_prepared_stream(std::span<const uint8_t> buffer,
                                                        const platform::FileWindow* window,
                                                        std::optional<uint64_t> signon_end);

using PreparedPlaybackBuilder = std::function<PlaybackExpected<PreparedPlayback>(std::span<const uint8_t>)>;
// The slot protocol with a given build step (tests count builds and throw from it).
PlaybackExpected<const PreparedPlayback*> prepare_playback(PreparedPlaybackSlot& slot, std::span<const uint8_t> buffer,
                                                           const PreparedPlaybackBuilder& build);

// Same buffer address and length and all 16 limits equal; contents are not compared.
bool prepared_playback_matches(const PreparedPlayback& prepared, const DemoStream& stream);

}  // namespace vv::demo
