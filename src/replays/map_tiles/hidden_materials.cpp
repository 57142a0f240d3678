/*
 * Lower-cases a name once and searches it for each listed word as a substring; the first hit
 * settles the answer.
 */
#include "src/replays/map_tiles/hidden_materials.h"

#include <string>

#include "src/core/text.h"

namespace vv::map_tiles {

bool is_hidden_world_material(std::string_view name) {
  if (name.empty()) return false;
  const std::string lower = ascii_lower(name);
  for (std::string_view word : kHiddenWorldMaterialWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace vv::map_tiles
