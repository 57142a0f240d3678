#pragma once
// The small widgets the replay screens share: a framed badge, a segmented selector and the
// keys of this frame.
#include <cstdint>
#include <string_view>
#include <vector>

#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/model/replays_screen_model.h"

namespace vv::ui {

// The fill of segmented selectors and of the toolbar's unselected buttons.
inline constexpr Rgba kSegmentFill{28, 5, 8};

// The keys of this frame as the view reads them.
KeyFrame read_key_frame();

// A text in a small framed box (inner margin 7 left and right, 2 top and bottom, radius 4).
void framed_badge(std::string_view text, float size, Rgba text_colour, Rgba border, Rgba fill);

// A selector of options in one frame; true when the value changed.
bool segmented_selector(const char* id, const std::vector<SegmentOption>& options, uint8_t& value);
// Its width: its buttons (at least 38 each, as wide as their labels need), 2 between them and 2
// around them.
float segmented_selector_width(const std::vector<SegmentOption>& options);

}  // namespace vv::ui
