#pragma once
// The Hideout & History tab: the live match panel, the held finished match, or the hideout with
// its showcase and match history.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/records/profile_records.h"
#include "src/ui/components/status_line.h"
#include "src/ui/components/widgets.h"
#include "src/ui/hideout/hideout_state.h"
#include "src/ui/hideout/hideout_view_model.h"
#include "src/ui/hideout/history_tab_action.h"
#include "src/ui/live_match/live_match_panel.h"
#include "src/ui/live_match/live_match_state.h"

namespace vv {

// What the tab reads of the rest of the window.
struct HideoutTabInputs {
  const LocalProfileSummary& profile;
  uint8_t config_mode = 0;
  // The mode chip's words (the Settings header badge's: "COMPETITIVE NOT IN PLACE" when the game
  // folder no longer holds it); empty: the mode's own name.
  std::string config_badge;
  bool bridge_ready = false;
  const ui::TextureStore& textures;
  const std::map<uint32_t, HeroAsset>& hero_assets;
  const std::map<uint32_t, ItemAsset>& item_assets;
  // The frame's time, and the monotonic time the showcase animates by.
  std::chrono::steady_clock::time_point now;
  std::chrono::steady_clock::time_point showcase_now;
  bool game_dir_set = false;
  // The replay library's demo of the opened match (a looked-up one), if any.
  std::optional<std::filesystem::path> opened_match_replay;
  // The hero list has answered; the profile's favourite hero is known (showcase_hero).
  bool hero_list_answered = false;
  bool favorite_known = false;
  // What is known of the profile: the texts show nothing it has not said.
  ui::ProfileKnowledge known;
  // The heroes and items the lists are being asked again for (may be unset).
  const std::set<uint32_t>* heroes_updating = nullptr;
  const std::set<uint32_t>* items_updating = nullptr;
  // The asks that wait for their answers (may be unset).
  const std::vector<ServiceWait>* service_waits = nullptr;
};

// What the frame's drawing asks of the window, in this order.
struct HideoutTabResult {
  // Replaces the window's status line when set.
  std::optional<StatusLine> status_message;
  // The held finished match is to be left.
  bool leave_held_match = false;
  // The action of the hideout's widgets.
  std::optional<HistoryTabAction> action;
};

// Draws the tab into the current region. `out_rect` always receives the tab's rectangle.
HideoutTabResult draw_hideout_history_tab(HideoutState& hideout, LiveMatchState& live, const HideoutTabInputs& in,
                                          platform::GuiContext& gui, bool live_shown, bool held_shown,
                                          LiveStatusRequest& out_rect);

}  // namespace vv
