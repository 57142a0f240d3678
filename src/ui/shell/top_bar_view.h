#pragma once
// The top bar's ImGui layer: brand, tabs, the Match ID pill, game launch, the condebug warning
// and the update button. It draws from a view of the records and reports what was clicked;
// the caller carries the clicks out.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"
#include "src/ui/shell/shell_logic.h"
#include "src/records/update_feed.h"

namespace vv::ui {

// What the bar reads; the Match ID entry is edited in place.
struct TopBarView {
  const TextureStore& textures;
  uint8_t active_view = 0;
  std::string& match_id_input;
  bool lookup_pending = false;
  PillKind pill_kind = PillKind::Idle;
  bool match_view_shown = false;
  bool missing_condebug = false;
  const std::optional<UpdateFeedInfo>& available_update;
  const std::optional<std::string>& skipped_update_version;
  bool game_dir_set = true;  // no Deadlock folder: the launch button asks for one instead
};

// The clicks of one frame, in the order the caller runs them.
struct TopBarClicks {
  bool launch = false;
  bool match_button = false;     // the MATCH button
  bool match_submitted = false;  // Enter in the Match ID entry
  bool condebug_copied = false;  // "-condebug" is on the clipboard
  bool update = false;
  bool open_settings = false;   // the Settings button, there on every view
  bool set_game_dir = false;    // "Set Deadlock Folder" in place of Launch Deadlock
  std::optional<uint8_t> tab;
};

// The whole bar inside the top panel.
TopBarClicks draw_top_bar_strip(TopBarView& view);

// A fixed-height panel across the window at `y` with a bottom edge line; `body` draws inside.
// Returns its height.
float top_panel(const char* id, float y, float height, Rgba fill, Rgba stroke, float pad_x, float pad_y,
                const std::function<void()>& body);

}  // namespace vv::ui
