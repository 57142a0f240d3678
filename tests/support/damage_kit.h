#pragma once
// The ways a cache file is found damaged: cut short, one byte changed, or empty; and the
// checksum trailer a hand-written cache file needs to be read at all. Header-only.
#include <cstdint>
#include <filesystem>
#include <string>

#include "src/core/crc32.h"
#include "tests/support/files.h"

namespace vv::testkit {

enum class Damage { Cut, FlippedByte, Empty };
inline constexpr Damage kDamages[] = {Damage::Cut, Damage::FlippedByte, Damage::Empty};

inline const char* damage_name(Damage d) {
  switch (d) {
    case Damage::Cut: return "cut short";
    case Damage::FlippedByte: return "one byte flipped";
    case Damage::Empty: break;
  }
  return "zero length";
}

// Rewrites `file` damaged: its first half, its middle byte inverted, or nothing.
inline void damage_file(const std::filesystem::path& file, Damage d) {
  std::string bytes = read_file(file);
  switch (d) {
    case Damage::Cut: bytes.resize(bytes.size() / 2); break;
    case Damage::FlippedByte:
      if (!bytes.empty()) bytes[bytes.size() / 2] = static_cast<char>(~bytes[bytes.size() / 2]);
      break;
    case Damage::Empty: bytes.clear(); break;
  }
  write_file(file, bytes);
}

// `body` followed by its CRC-32, little-endian, as every cache file ends (cache_checksum.h).
inline std::string with_checksum(std::string body) {
  const uint32_t crc = crc32_update(0, body.data(), body.size());
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  return body;
}

}  // namespace vv::testkit
