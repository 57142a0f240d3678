#pragma once
// The main status line (AppState::status_message), shown by the shell in a strip of its own
// along the bottom of the window, under the central view and the Settings window: it never
// lies over a control. A success fades out after a few seconds; an error stays until it is
// dismissed or replaced.
#include <chrono>
#include <optional>
#include <string>

#include "src/ui/components/colors.h"
#include "src/platform/gui_context.h"
#include "src/ui/components/status_line.h"
#include "src/ui/shell/shell_state.h"

namespace vv::ui {

inline constexpr float kStatusStripHeight = 26.0f;
inline constexpr double kStatusSuccessHoldS = 4.0;
inline constexpr double kStatusFadeS = 1.0;

struct StatusLineLook {
  std::string text;
  Rgba colour;
  bool operator==(const StatusLineLook&) const = default;
};

// Nothing for an empty text; otherwise the text in green (ok) or red (error).
std::optional<StatusLineLook> status_line_look(const StatusLine& line);

// The line's opacity `age_s` seconds after it was set: 1 for an error; for a success 1 while
// it holds, then down to 0 over the fade.
float status_line_alpha(const StatusLine& line, double age_s);

// Draws the strip at the bottom of the main viewport, the text cut to one line (the whole
// text on hover) with a close button; true when the close button was pressed.
bool draw_status_line(const StatusLine& line, double age_s);

// The status strip at `now`: a new text starts its age; a faded success or a dismissed one is
// cleared; a shown success repaints for its fade.
void draw_status_strip(ShellState& shell, StatusLine& status, platform::GuiContext& gui,
                       std::chrono::steady_clock::time_point now);

}  // namespace vv::ui
