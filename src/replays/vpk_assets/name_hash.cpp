/*
 * Hashes names with two MurmurHash2 variants: 64 bits for resource names, 32 bits for string
 * tokens. Names are normalised on a copy first, so spellings that differ only in case give the
 * same value. Any change to a seed, a constant or the normalising changes the hashes.
 */
#include "src/replays/vpk_assets/name_hash.h"

#include <cstring>
#include <string>

#include "src/core/text.h"

namespace vv {

namespace {

constexpr uint32_t kM = 0x5BD1E995u;
constexpr int kR = 24;

// Built byte by byte, so the result depends on neither the host's byte order nor alignment.
uint32_t load_le32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t mix(uint32_t k) {
  k *= kM;
  k ^= k >> kR;
  return k * kM;
}

// The 1 to 3 bytes after the last block, highest first, then one multiply.
uint32_t fold_tail(uint32_t h, const unsigned char* data, size_t len) {
  if (len == 0) return h;
  if (len >= 3) h ^= uint32_t{data[2]} << 16;
  if (len >= 2) h ^= uint32_t{data[1]} << 8;
  h ^= uint32_t{data[0]};
  return h * kM;
}

// Two 32-bit lanes take turns at four bytes. With 13 bytes, h1 takes 0-3 and 8-11, h2 takes 4-7
// and the last one.
uint64_t murmur64b(const unsigned char* data, size_t size, uint64_t seed) {
  uint32_t h1 = static_cast<uint32_t>(seed) ^ static_cast<uint32_t>(size);
  uint32_t h2 = static_cast<uint32_t>(seed >> 32);
  size_t len = size;
  while (len >= 8) {
    h1 = (h1 * kM) ^ mix(load_le32(data));
    h2 = (h2 * kM) ^ mix(load_le32(data + 4));
    data += 8;
    len -= 8;
  }
  if (len >= 4) {
    h1 = (h1 * kM) ^ mix(load_le32(data));
    data += 4;
    len -= 4;
  }
  h2 = fold_tail(h2, data, len);
  h1 ^= h2 >> 18;
  h1 *= kM;
  h2 ^= h1 >> 22;
  h2 *= kM;
  h1 ^= h2 >> 17;
  h1 *= kM;
  h2 ^= h1 >> 19;
  h2 *= kM;
  return (uint64_t{h1} << 32) | h2;
}

uint32_t murmur2(const unsigned char* data, size_t size, uint32_t seed) {
  uint32_t h = seed ^ static_cast<uint32_t>(size);
  size_t len = size;
  while (len >= 4) {
    h = (h * kM) ^ mix(load_le32(data));
    data += 4;
    len -= 4;
  }
  h = fold_tail(h, data, len);
  h ^= h >> 13;
  h *= kM;
  h ^= h >> 15;
  return h;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

uint64_t resource_name_hash(std::string_view name) {
  std::string s(trim_white_space(name));
  for (char& c : s) c = c == '\\' ? '/' : lower_ascii(c);
  // Runs after lowering, so "FX\A.VPCF_C" is hashed as "fx/a.vpcf".
  if (s.size() >= 7 && s.ends_with(".vpcf_c")) s.resize(s.size() - 2);
  return murmur64b(reinterpret_cast<const unsigned char*>(s.data()), s.size(), 0xEDABCDEFull);
}

// Unlike resource_name_hash, this keeps outer white space and backslashes, so they count in the
// hash.
uint32_t string_token_hash(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = lower_ascii(c);
  return murmur2(reinterpret_cast<const unsigned char*>(s.data()), s.size(), 0x31415926u);
}

}  // namespace vv
