#pragma once
// Drawing helpers shared by the Builds tab's editing panels, and what those panels hand back.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "src/ui/components/widgets.h"

namespace vv {

// Images a panel wants loaded and status lines it wants shown; the screen turns them into its
// own actions after drawing.
struct BuildsEditOutputs {
  struct Image {
    std::string key, url;
    bool operator==(const Image&) const = default;
  };
  struct Status {
    std::string text;
    bool ok = false;
    bool operator==(const Status&) const = default;
  };
  std::vector<Image> images;
  std::vector<Status> statuses;
};

namespace builds_draw {

inline constexpr ui::Rgba kGold{255, 209, 71}, kLight{244, 214, 218}, kMuted{199, 153, 161}, kWhite{255, 255, 255};

// Text in `font`, the current one when null.
inline ImVec2 text_size(std::string_view text, float size, float wrap = 0.0f, ImFont* font = nullptr) {
  if (!font) font = ImGui::GetFont();
  return font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

inline void paint_text(ImDrawList* dl, ImVec2 at, std::string_view text, float size, ui::Rgba colour, float wrap = 0.0f,
                       const ImVec4* clip = nullptr, ImFont* font = nullptr) {
  if (!font) font = ImGui::GetFont();
  dl->AddText(font, size, at, ui::col(colour), text.data(), text.data() + text.size(), wrap, clip);
}

inline void centred_text(ImDrawList* dl, ImVec2 min, ImVec2 max, std::string_view text, float size, ui::Rgba colour) {
  const ImVec2 e = text_size(text, size);
  paint_text(dl, ImVec2((min.x + max.x - e.x) * 0.5f, (min.y + max.y - e.y) * 0.5f), text, size, colour);
}

// A straight colour with its alpha replaced.
inline ui::Rgba with_alpha(ui::Rgba c, uint8_t a) { return {c.r, c.g, c.b, a}; }

// Label at a size on the current line, right-aligned in what is left of it.
inline void right_aligned_label(std::string_view text, float size, ui::Rgba colour) {
  const float w = text_size(text, size).x;
  ImGui::SameLine();
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(avail - w, 0.0f));
  ui::sized_label(text, size, colour);
}

}  // namespace builds_draw
}  // namespace vv
