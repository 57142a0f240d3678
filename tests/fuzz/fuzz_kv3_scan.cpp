// The hero info's KV3 scanning over arbitrary text: the five finders with the keys the info code
// asks for, the stat parser on the blocks they find, and the property that every block is a
// braced piece of its input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "src/info/hero_stats.h"
#include "src/info/hero_info_task.h"
#include "src/info/kv3_scan.h"

namespace {

void check_block(std::string_view text, const std::optional<std::string_view>& block) {
  if (!block) return;
  const bool inside = block->data() >= text.data() && block->data() + block->size() <= text.data() + text.size();
  if (!inside || block->size() < 2 || block->front() != '{' || block->back() != '}') {
    std::fprintf(stderr, "a block that is not a braced piece of its input\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view key : {"a", "hero_base", "m_mapLevelInfo", "\"1\"", "ESlot_Weapon_Primary", "=", ""}) {
    check_block(text, vv::kv3_block_after(text, key));
    check_block(text, vv::kv3_subsection(text, key));
    (void)vv::kv3_find_string(text, key);
    (void)vv::kv3_find_number(text, key);
    (void)vv::kv3_find_bool(text, key);
  }
  const vv::HeroStats fresh = vv::parse_hero_stats(text, text, false, nullptr);
  (void)vv::parse_hero_stats(text, text, true, &fresh);
  (void)vv::ability_spirit_scale(text, "EBulletDamage");
  (void)vv::build_boon_levels(text);
  return 0;
}
