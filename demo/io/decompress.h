#pragma once
// Raw Snappy blocks: the length header and the decompression into a reusable buffer.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "demo/errors/demo_error.h"
#include "demo/io/byte_buffer.h"

namespace vv::demo {

// Decompressed length from the block header: "invalid Snappy length header" or
// "Snappy length {} exceeds 4294967295".
std::expected<uint64_t, std::string> snappy_decompressed_length(std::span<const uint8_t> block);

// Decompresses a block whose length was read and checked into `out` (already sized to it).
// "corrupt Snappy input" on failure.
std::expected<void, std::string> snappy_decompress_into(std::span<const uint8_t> block, ByteBuffer& out);
// The same into `out`, whose size is the length read from the header.
std::expected<void, std::string> snappy_decompress_into(std::span<const uint8_t> block, std::span<uint8_t> out);

// Length header, limit check against `limit` with `label`, reservation (Reserve with `label`)
// and decompression into `out`; the `DemoError` of the step that failed.
DemoResult decompress_block(std::span<const uint8_t> block, uint64_t limit, const char* label, ByteBuffer& out);

}  // namespace vv::demo
