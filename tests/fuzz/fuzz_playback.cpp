// Demo bytes through the playback layer: signon preparation, a session, and every command after
// the signon with every message collected.
#include <cstddef>
#include <cstdint>
#include <span>

#include "demo/parser/playback/prepared_playback.h"
#include "demo/stream/demo_stream.h"
#include "tests/support/playback_kit/play_through.h"

using namespace vv::demo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  PreparedPlaybackSlot slot;
  auto prepared = prepare_playback(slot, bytes);
  if (!prepared) return 0;
  auto stream = open_demo_stream(bytes);
  if (!stream) return 0;
  auto session = start_session_from_prepared(**prepared, *stream);
  if (!session) return 0;
  session->filter.filter_on = true;  // every message type is collected
  (void)vv::playback_kit::play_session(*session, vv::playback_kit::PlayOptions{});
  return 0;
}
