// Replay cache bytes through the header reader and the full reader; a timeline that loads must
// re-encode to bytes that load and re-encode unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/replays/replay_cache/replay_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  {
    auto cur = vv::CacheReadCursor::over_bytes(bytes);
    (void)vv::read_replay_cache_header(cur, 0, 0);
  }
  auto cur = vv::CacheReadCursor::over_bytes(bytes);
  auto loaded = vv::read_replay_cache(cur, 0, 0);
  if (!loaded) return 0;
  const auto once = vv::encode_replay_cache_bytes(*loaded, 0, 0);
  auto again_cur = vv::CacheReadCursor::over_bytes(once);
  auto again = vv::read_replay_cache(again_cur, 0, 0);
  if (!again) __builtin_trap();
  if (vv::encode_replay_cache_bytes(*again, 0, 0) != once) __builtin_trap();
  return 0;
}
