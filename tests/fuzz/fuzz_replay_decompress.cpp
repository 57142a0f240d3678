// Downloaded demo bodies: the decode loop of the replay download (zstd by magic, else one
// bzip2 stream), fed in pieces of varying size into a counting sink with a 1 MiB cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "src/replays/acquisition/decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kCap = 1u << 20;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  size_t step = 1;
  const vv::ReplayBodyReader read = [&](std::span<char> buf) -> vv::Result<size_t> {
    const size_t n = std::min({buf.size(), body.size() - at, step});
    std::copy_n(body.data() + at, n, buf.data());
    at += n;
    step = step * 3 + 1;  // 1, 4, 13, ... bytes per read
    return n;
  };
  uint64_t seen = 0;
  const vv::ReplayOutputSink count = [&](std::string_view piece) -> vv::Status {
    seen += piece.size();
    return {};
  };
  auto got = vv::decode_replay_stream(read, count, kCap);
  if (seen > kCap || (got && *got != seen)) __builtin_trap();
  return 0;
}
