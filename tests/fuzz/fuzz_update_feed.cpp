// The update feed's latest.json body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/backend/tools.h"

// The parsed result is dropped, so only a crash or hang counts as failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)vv::read_update_feed_info(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
