#pragma once
// Checksums of the VPK format: MD5 (RFC 1321) of the tree and of the whole file, CRC-32 (the
// zlib and ZIP polynomial) of every entry.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vv {

using Md5Digest = std::array<uint8_t, 16>;

// One-shot MD5 of a byte string.
Md5Digest md5_digest(std::string_view bytes);

// Incremental MD5: feed with md5_update any number of times, then md5_finalize once.
class Md5Context {
 public:
  Md5Context();
  ~Md5Context();
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;

 private:
  friend void md5_update(Md5Context& ctx, std::string_view bytes);
  friend Md5Digest md5_finalize(Md5Context& ctx);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
void md5_update(Md5Context& ctx, std::string_view bytes);
Md5Digest md5_finalize(Md5Context& ctx);

// CRC-32 (reflected 0xEDB88320, initial value and final XOR 0xFFFFFFFF).
uint32_t crc32_of(std::string_view bytes);

}  // namespace vv
