// The decompiled-definition scanner and its base-chain look-up over arbitrary text, the image
// reference mapping of every value it finds, and the asset index file's reader (with the
// property that whatever it reads writes back and reads again to the same index).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/replays/vpk_assets/asset_index.h"
#include "src/replays/vpk_assets/image_paths.h"
#include "src/replays/vpk_assets/vdata_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::vector<vv::VdataBlock> blocks = vv::parse_vdata_text(text);
  const vv::VdataBlockTable table = vv::make_vdata_block_table(blocks);
  for (const vv::VdataBlock& block : blocks) {
    for (const char* key : {"m_HeroID", "m_strIconImageSmall", "m_strAbilityImage", "_base"}) {
      if (auto value = vv::vdata_string_field(block, table, key)) {
        (void)vv::parse_hero_id(*value);
        (void)vv::panorama_image_vtex_path(*value);
        (void)vv::image_vtex_candidates(*value, true);
      }
    }
  }
  if (vv::skip_vdata_space(text, 0) > size) std::abort();

  if (auto index = vv::decode_vpk_asset_index(text)) {
    auto again = vv::decode_vpk_asset_index(vv::encode_vpk_asset_index(*index));
    if (!again || !(*again == *index)) {
      std::fprintf(stderr, "asset index does not survive a write and read\n");
      std::abort();
    }
  }
  return 0;
}
