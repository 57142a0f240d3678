#pragma once
// The studio's stages: a map, a sky and where the stage is cut out of the map's exported world.
// The table is fixed; the hideout scene always uses default_stage_preset().
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vv {

struct StagePreset {
  std::string id;      // the stage cache key is made from it
  std::string title;   // display title
  std::string map;     // "dl_midtown" or "dl_hideout"; empty for a sky-only backdrop
  std::optional<std::string> skybox;  // material path inside the game's archive, ".vtex_c"
  std::array<float, 3> center{0.0f, 0.0f, 0.0f};  // exported world's glTF frame, metres
  float yaw_deg = 0.0f;
  float radius = 0.0f;  // metres
  bool auto_floor = false;
  bool operator==(const StagePreset&) const = default;
};

// The 14 presets: eight in Midtown, four in the hideout, two sky-only backdrops.
const std::vector<StagePreset>& stage_presets();
// Row 8, "hideout_main_lounge".
const StagePreset& default_stage_preset();
// The preset with this id; none when the table has no such row.
const StagePreset* find_stage_preset(std::string_view id);

}  // namespace vv

#include "src/core/result.h"

namespace vv {

// A preset from outside the table becomes folder names and tool arguments: `id` and `map` are
// 1 to 64 bytes of a-z, 0-9 and "_" (`map` may be empty), `skybox` a plain archive entry
// ending ".vtex_c", centre and yaw finite, radius finite in (0, 10000].
// Error: "Invalid stage preset: {field}".
Status validate_stage_preset(const StagePreset& preset);

}  // namespace vv
