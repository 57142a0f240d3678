#pragma once
// Byte helpers for the build tests: hex texts in, hex texts out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/demo_testkit/proto_writer.h"

namespace vv::builds_test {

using demo::testkit::ProtoWriter;

// "0A 12 08" -> bytes; blanks are ignored.
inline std::vector<uint8_t> hex(std::string_view s) {
  std::vector<uint8_t> out;
  int pending = -1;
  for (char c : s) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<uint8_t>(pending * 16 + v));
      pending = -1;
    }
  }
  return out;
}

inline std::string to_hex(const std::vector<uint8_t>& b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) out += ' ';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

// The 18 bytes of a build with every field at its default.
inline constexpr std::string_view kEmptyBuild = "08 00 10 00 18 00 20 00 2A 00 32 00 38 00 40 00 52 00";

// A blob around a CMsgHeroBuild written by the test.
inline std::vector<uint8_t> blob_of(const ProtoWriter& build) {
  ProtoWriter blob;
  blob.field_message(1, build);
  return blob.bytes();
}

}  // namespace vv::builds_test
