// The build-blob codec: bytes as one blob. A decoded build re-encodes to bytes that decode and
// re-encode unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/builds/proto/hero_build_proto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  (void)vv::read_proto_field(bytes);
  auto entry = vv::decode_hero_build_blob(bytes);
  if (!entry) return 0;
  const auto encoded = vv::encode_hero_build_blob(*entry);
  auto again = vv::decode_hero_build_blob(encoded);
  if (!again) __builtin_trap();
  if (vv::encode_hero_build_blob(*again) != encoded) __builtin_trap();
  return 0;
}
