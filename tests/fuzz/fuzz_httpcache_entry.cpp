// Steam HTTP-cache files: the replay address scan over the bytes and the metadata body cut
// out of them, with a short domain and one with a port.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/ingest/ingest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view domain : {std::string_view("e.t"), std::string_view("localhost:8765")}) {
    for (const vv::HarvestedSalts& hit : vv::scan_replay_urls(bytes, domain))
      if (!hit.metadata_salt && !hit.replay_salt) __builtin_trap();
    if (auto entry = vv::parse_httpcache_entry(bytes, domain)) {
      const std::string_view body = entry->second;
      if (body.data() < bytes.data() || body.data() + body.size() != bytes.data() + bytes.size()) __builtin_trap();
    }
  }
  return 0;
}
