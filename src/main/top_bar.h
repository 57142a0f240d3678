#pragma once
// The top bar: brand, tabs, game launch, the condebug warning and the update button.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/main/app_state.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/platform/url_launcher.h"
#include "src/ui/shell/game_launch.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {

// The Match ID pill: the MATCH click (true when the entry counts as submitted) and the lookup
// of a submitted entry.
bool match_click_action(AppState& state);
void lookup_match_id(AppState& state);

// A click on a tab.
void click_tab(AppState& state, uint8_t view);

// The whole bar inside the top panel.
void draw_tab_strip(AppState& state, platform::GuiContext& gui);

}  // namespace vv
