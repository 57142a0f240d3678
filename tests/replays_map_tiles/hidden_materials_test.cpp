// The surfaces of an exported map that neither the stage crop nor the map bake keeps.
#include "src/replays/map_tiles/hidden_materials.h"

#include <gtest/gtest.h>

#include <utility>

namespace hidden_materials_test {

TEST(HiddenMaterials, HiddenWorldMaterialNames) {
  const std::pair<const char*, bool> cases[] = {
      {"ToolsClip", true},          {"materials/tools/toolsnodraw.vmat", true}, {"Trigger_Volume", true},
      {"sky/SKYBOX_2D_city", true}, {"Ghost_Pigeon_01", true},                  {"cloud_ring_big", true},
      {"asphalt_01", false},        {"", false},                                {"ghost_pidgeon", false},
      {"tools_clip", false},
  };
  for (const auto& [name, hidden] : cases) EXPECT_EQ(vv::map_tiles::is_hidden_world_material(name), hidden) << name;
}

}  // namespace hidden_materials_test
