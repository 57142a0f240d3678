/*
 * Turns one raw Snappy block into bytes in a caller's reusable buffer. The length at the front of
 * the block is read and held against a limit before any room is reserved, so an oversized claim
 * costs no allocation. The buffer is then sized to exactly that length, because the decompression
 * step refuses an output of another size.
 */
#include "demo/io/decompress.h"

#include <snappy.h>

#include <fmt/format.h>

namespace vv::demo {

std::expected<uint64_t, std::string> snappy_decompressed_length(std::span<const uint8_t> block) {
  uint64_t v = 0;
  for (size_t i = 0; i < 10; ++i) {
    if (i >= block.size()) return std::unexpected(std::string("invalid Snappy length header"));
    uint8_t b = block[i];
    // The tenth byte starts at bit 63, so a value above 1 would not fit in 64 bits.
    if (i == 9 && b > 1) return std::unexpected(std::string("invalid Snappy length header"));
    // Low seven bits come first: bytes 0xAC 0x02 give 44 + (2 << 7) = 300.
    v |= uint64_t(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      if (v > 0xFFFFFFFFull) return std::unexpected(fmt::format("Snappy length {} exceeds 4294967295", v));
      return v;
    }
  }
  return std::unexpected(std::string("invalid Snappy length header"));
}

std::expected<void, std::string> snappy_decompress_into(std::span<const uint8_t> block, std::span<uint8_t> out) {
  size_t expected = 0;
  // An empty span may carry a null pointer; a zero-length result gets this address instead.
  char empty = 0;
  if (!snappy::GetUncompressedLength(reinterpret_cast<const char*>(block.data()), block.size(), &expected) ||
      expected != out.size() ||
      !snappy::RawUncompress(reinterpret_cast<const char*>(block.data()), block.size(),
                             out.size() ? reinterpret_cast<char*>(out.data()) : &empty))
    return std::unexpected(std::string("corrupt Snappy input"));
  return {};
}

std::expected<void, std::string> snappy_decompress_into(std::span<const uint8_t> block, ByteBuffer& out) {
  return snappy_decompress_into(block, std::span<uint8_t>(out.data(), out.size()));
}

DemoResult decompress_block(std::span<const uint8_t> block, uint64_t limit, const char* label, ByteBuffer& out) {
  auto len = snappy_decompressed_length(block);
  if (!len) return demo_fail(DemoError::decompression(std::move(len.error())));
  if (auto s = check_limit(*len, limit, label); !s) return s;
  // Emptied first, or reserve would copy the old bytes when it grows.
  out.clear();
  if (!out.reserve(static_cast<size_t>(*len))) return demo_fail(DemoError::reserve(*len, label));
  // Snappy writes every byte on success, so no zero fill.
  out.resize_uninitialized(static_cast<size_t>(*len));
  if (auto s = snappy_decompress_into(block, out); !s) return demo_fail(DemoError::decompression(s.error()));
  return {};
}

}  // namespace vv::demo
