// Demo bytes through the playback layer: signon preparation, a session, and every command after
// the signon with every message collected.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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
  // The fast and the checked reads, and the fast reads with the commands read ahead on a worker
  // thread, must end the same way with the same text.
  std::string texts[3];
  for (int path = 0; path < 3; ++path) {
    auto stream = open_demo_stream(bytes);
    if (!stream) return 0;
    auto session = start_session_from_prepared(**prepared, *stream);
    if (!session) return 0;
    session->filter.filter_on = true;  // every message type is collected
    vv::playback_kit::PlayOptions options;
    options.checked_only = path == 1;
    options.walk = path == 2 ? CommandWalkMode::Ahead : CommandWalkMode::Plain;
    auto played = vv::playback_kit::play_session(*session, options);
    texts[path] = played ? std::to_string(played->ticks) + " ticks" : played.error();
  }
  if (texts[0] != texts[1]) {
    std::fprintf(stderr, "fast and checked reads differ:\n  %s\n  %s\n", texts[0].c_str(), texts[1].c_str());
    std::abort();
  }
  if (texts[0] != texts[2]) {
    std::fprintf(stderr, "plain and ahead walks differ:\n  %s\n  %s\n", texts[0].c_str(), texts[2].c_str());
    std::abort();
  }
  return 0;
}
