#pragma once
// The live match panel of the Hideout & History tab: the running match, or a finished match held
// on screen for a while. Without roster rows it shows the status card, for an opened match the
// scoreboard, else the live header and both rosters.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "src/api/api_records.h"
#include "src/api/asks_under_way.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/records/profile_records.h"
#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/ui/components/status_line.h"
#include "src/ui/live_match/team_summary.h"

namespace vv {

// The request of the central view for the live status overlay: the flag, and the rectangle
// (x, y, w, h, in points) the overlay is drawn in. Cleared before the central view draws.
struct LiveStatusRequest {
  bool requested = false;
  float x = 0, y = 0, w = 0, h = 0;
  void set(float rx, float ry, float rw, float rh) {
    requested = true;
    x = rx;
    y = ry;
    w = rw;
    h = rh;
  }
  bool operator==(const LiveStatusRequest&) const = default;
};

// Vada: the running match; Held: a finished match kept on screen with a countdown.
enum class LiveMatchPanelMode : uint8_t { Vada, Held };

// What the panel reads of the application besides the match itself.
struct LiveMatchPanelMaps {
  const std::map<uint32_t, HeroAsset>& hero_assets;
  const std::map<uint32_t, ItemAsset>& item_assets;
  const std::map<RosterProfileKey, RosterPlayerProfile>& roster_player_stats;
  const std::unordered_map<std::string, platform::TextureHandle>& textures;
  // The replay library's demo of the opened (looked-up) match, when it has one: the panel offers Watch.
  const std::filesystem::path* replay_file = nullptr;
  // The heroes and items the lists are being asked again for (may be unset).
  const std::set<uint32_t>* heroes_updating = nullptr;
  const std::set<uint32_t>* items_updating = nullptr;
  // The player's own profile as the window knows it: the board's own row takes what its own
  // asks lacked from it (may be unset).
  const LocalProfileSummary* own_profile = nullptr;
  // The asks that wait for their answers (an opened match's card says how long; may be unset).
  const std::vector<ServiceWait>* service_waits = nullptr;
};

struct LivePanelResult {
  // Replaces the window's status line when set.
  std::optional<StatusLine> status_message;
  // Held mode: the user asked to leave the finished match.
  bool return_requested = false;
  // The user asked to watch the opened match's replay (maps.replay_file).
  bool watch_requested = false;
};

// Draws into the current ImGui region. `remaining_secs` is the hold's whole seconds left (0 in
// Vada mode).
LivePanelResult draw_live_match_panel(platform::GuiContext& gui, const LogWatcherState& state,
                                      const TeamSummary& summary, const LiveMatchPanelMaps& maps,
                                      LiveMatchPanelMode mode, uint64_t remaining_secs);

namespace ui {

// What the panel's parts read, with "now" in Unix seconds for the pause timer.
struct LivePanelInputs {
  const TeamSummary& summary;
  const LogWatcherState& view;
  const LiveMatchPanelMaps& maps;
  bool finished = false;
  uint64_t seconds_left = 0;  // read only when finished
  uint64_t now = 0;
};

// The panel with its clock given (the drawing behind draw_live_match_panel).
LivePanelResult draw_live_match_panel_at(platform::GuiContext& gui, const LivePanelInputs& in);

// The opened match's scoreboard: both tables and the versus strip.
void draw_match_scoreboard_view(const LivePanelInputs& in, LivePanelResult& result);

}  // namespace ui

}  // namespace vv
