#pragma once
// The monospace face for figures (clocks, counts, K/D/A). The window sets it once its fonts are
// in the atlas; until then, and in headless frames, the current font stands in.
#include <string_view>

#include <imgui.h>

namespace vv::ui {

void set_monospace_font(ImFont* font);
ImFont* monospace_font();

// The size of one line of text at `size` points in the monospace face.
ImVec2 monospace_text_extent(std::string_view text, float size);

}  // namespace vv::ui
