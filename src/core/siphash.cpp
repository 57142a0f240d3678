/*
 * Computes a keyed 64-bit hash: the key seeds four state words, the input is absorbed in
 * eight-byte words, and the final rounds mix the state before it is folded into one value.
 */
#include "src/core/siphash.h"

#include <bit>

namespace vv {
namespace {

struct SipState {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void absorb(uint64_t m, int rounds) {
    v3 ^= m;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= m;
  }
};

// Builds the word byte by byte, so the result does not depend on the host's byte order; n is at
// most 8.
uint64_t load_le(const uint8_t* p, size_t n) {
  uint64_t m = 0;
  for (size_t i = 0; i < n; ++i) m |= uint64_t{p[i]} << (8 * i);
  return m;
}

}  // namespace

uint64_t sip_hash(std::span<const uint8_t> bytes, uint64_t k0, uint64_t k1, int compression_rounds, int final_rounds) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const size_t whole = bytes.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) s.absorb(load_le(bytes.data() + i, 8), compression_rounds);
  // The tail has 0 to 7 bytes, leaving the top byte for the length modulo 256: 11 bytes put 3 here
  // and 11 in bits 56 to 63.
  const uint64_t last = load_le(bytes.data() + whole, bytes.size() - whole) | (uint64_t{bytes.size() & 0xff} << 56);
  s.absorb(last, compression_rounds);
  s.v2 ^= 0xff;
  for (int i = 0; i < final_rounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace vv
