#pragma once
// CRC-32 as zip, gzip and PNG use it (reflected 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF), computed with the ISA-L kernels.
#include <cstddef>
#include <cstdint>

namespace vv {

// The CRC of the bytes so far (`crc`, 0 for none) extended by `size` more.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);

}  // namespace vv
