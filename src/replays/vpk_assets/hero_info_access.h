#pragma once
// The game asset index's side of the hero info task: its archive path, its cache folder and its
// one tool run, in the form the task takes them.
#include "src/info/hero_info_task.h"

namespace vv {

GameAssetAccess vpk_game_asset_access();

}  // namespace vv
