#pragma once
// The main status line (AppState::status_message), shown by the shell in the bottom-left
// corner of the window, over the central view and under the Settings window.
#include <optional>
#include <string>

#include "src/ui/components/colors.h"
#include "src/ui/components/status_line.h"

namespace vv::ui {

struct StatusLineLook {
  std::string text;
  Rgba colour;
  bool operator==(const StatusLineLook&) const = default;
};

// Nothing for an empty text; otherwise the text in green (ok) or red (error).
std::optional<StatusLineLook> status_line_look(const StatusLine& line);

// Draws the line, wrapped at 60 % of the window's width.
void draw_status_line(const StatusLine& line);

}  // namespace vv::ui
