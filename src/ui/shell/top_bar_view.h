#pragma once
// The top bar's ImGui layer: brand, tabs, the Match ID pill, game launch, the condebug warning
// and the update button. It draws from a view of the records and reports what was clicked;
// the caller carries the clicks out.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  // A replay still loaded after its view was left: its tab stays, the way back to it.
  bool replay_loaded = false;
  std::optional<uint64_t> replay_match_id{};
  bool own_match_running = false;  // MATCH opens it, whatever the entry holds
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

// Where the bar's parts go, measured and placed before anything is drawn (texts in the current
// ImGui font, screen coordinates). The brand and tabs run from the left, the rest from the right
// edge inwards: launch, Settings, the Match ID pill, the condebug warning, the update.
struct TopBarTab {
  uint8_t view = 0;
  std::string label;
  ImVec2 at;
  bool current = false;
};
struct TopBarButton {
  std::string label;  // with its ImGui id after "##"
  ButtonStyle style;
  ImVec2 at, size;
};
struct TopBarLayout {
  ImVec2 brand_icon;                  // 26 × 26
  std::array<ImVec2, 2> brand_words;  // "VELTRANE", "LIVE"
  std::vector<TopBarTab> tabs;
  TopBarButton launch;  // Launch Deadlock, or Set Deadlock Folder without the game's folder
  bool launch_sets_folder = false;
  TopBarButton settings;
  // The Match ID pill: the entry's frame `pill_field_width` × 26, then the 68 × 26 MATCH button.
  ImVec2 pill_at;
  float pill_field_width = 0;
  std::optional<ImVec2> spinner_at;  // while a lookup runs
  ImVec2 match_label_at;
  PillColours pill_colours;
  std::optional<TopBarButton> condebug;
  std::optional<TopBarButton> update;
};
// The bar in the region at `origin` of `size`; `gap` is the item spacing, `frame_padding` ImGui's.
TopBarLayout top_bar_layout(const TopBarView& view, ImVec2 origin, ImVec2 size, float gap, ImVec2 frame_padding);
// Draws a layout made this frame and reports the clicks; the entry edits `view.match_id_input`.
TopBarClicks draw_top_bar(const TopBarLayout& layout, TopBarView& view);

// The whole bar inside the top panel: its layout, then its drawing.
TopBarClicks draw_top_bar_strip(TopBarView& view);

// A fixed-height panel across the window at `y` with a bottom edge line; `body` draws inside.
// Returns its height.
float top_panel(const char* id, float y, float height, Rgba fill, Rgba stroke, float pad_x, float pad_y,
                const std::function<void()>& body);

}  // namespace vv::ui
