#pragma once
// The status card shown while a live or opened match has no roster rows yet: what is being
// waited for, or why nothing can be shown.
#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "src/log_watcher/log_watcher_state.h"
#include "src/ui/components/colors.h"
#include "src/ui/live_match/team_summary.h"

namespace vv::ui {

enum class StatusCardAction : uint8_t { NoAction = 0, OutsideClick = 1, CopyRequested = 2, WatchRequested = 3 };

// The hint of every Watch Replay button of an opened match whose demo is in the replay folder.
inline constexpr std::string_view kWatchReplayHint = "This match's demo is in your replay folder: watch its 3D replay";

inline constexpr const char* kCopiedCondebugText = "Copied -condebug to clipboard \u2014 add it to Steam Launch Options.";

struct StatusCardModel {
  std::string title, subtitle, body;
  Rgba accent;
  bool spinner = true;
  bool copy_button = false;  // missing -condebug: the copy button instead of the hint
  float width = 0, height = 0;
  // A failure's technical text (the HTTP line), shown only as the body's hover text: the card
  // itself says the player's sentence alone.
  std::string detail;
  bool operator==(const StatusCardModel&) const = default;
};
// `replay_here`: the match's demo is in the replay library, which an opened match's card says.
// `waiting`: what the opened match's ask waits for (service_waits_text), said while it loads.
StatusCardModel status_card_model(const TeamSummary& summary, const LogWatcherState& view, float area_width,
                                  bool replay_here = false, std::string_view waiting = {});

// Where the card was drawn: its rectangle and the bottom right of its texts.
struct StatusCardLayout {
  ImVec2 card_min, card_max, content_max;
};

// Draws the backdrop over `min`..`max` and the card centred on it, as tall as its texts need.
// `offer_watch`: the match's demo is in the replay library, and the card offers Watch.
StatusCardAction draw_live_match_status(ImVec2 min, ImVec2 max, const TeamSummary& summary, const LogWatcherState& view,
                                        StatusCardLayout* layout = nullptr, bool offer_watch = false,
                                        std::string_view waiting = {});

// The status card in a window of its own over the rectangle `x`, `y`, `w`, `h` the central
// view asked for.
StatusCardAction draw_live_status_overlay(float x, float y, float w, float h, const TeamSummary& summary,
                                          const LogWatcherState& view, bool offer_watch = false,
                                          std::string_view waiting = {});

}  // namespace vv::ui
