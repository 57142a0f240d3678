// Match-metadata files: decompressed (zstd or bzip2, capped small here) and decoded into a
// match detail; the raw bytes are decoded as a payload too.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/api/meta_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vv::ItemCatalog items = [] {
    vv::ItemAsset upgrade;
    upgrade.id = 1;
    upgrade.type = "upgrade";
    return vv::ItemCatalog{{1, upgrade}};
  }();
  static const vv::KnownPlayerNames names = {{3, "Ann"}};
  std::span<const uint8_t> bytes(data, size);
  if (auto payload = vv::decompress_meta_payload(bytes, 4u << 20))
    (void)vv::decode_match_metadata(7, *payload, items, names);
  (void)vv::decode_match_metadata(7, bytes, items, names);
  return 0;
}
