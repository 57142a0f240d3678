#pragma once
// SipHash over a byte string with a 128-bit key (k0, k1); `compression_rounds` and
// `final_rounds` choose the variant (1 and 3: SipHash-1-3; 2 and 4: SipHash-2-4).
#include <cstdint>
#include <span>

namespace vv {

uint64_t sip_hash(std::span<const uint8_t> bytes, uint64_t k0, uint64_t k1, int compression_rounds, int final_rounds);

inline uint64_t siphash_1_3(std::span<const uint8_t> bytes, uint64_t k0 = 0, uint64_t k1 = 0) {
  return sip_hash(bytes, k0, k1, 1, 3);
}

}  // namespace vv
