#include "src/core/crc32.h"

#include <isa-l/crc.h>

namespace vv {

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
  if (size == 0) return crc;  // data may be null
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

}  // namespace vv
