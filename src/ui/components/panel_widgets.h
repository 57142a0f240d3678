#pragma once
// Small drawing pieces of the Settings panels: colours, sized text, frames and badges; the
// shared buttons and tiles come from the components.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <imgui.h>

#include "src/platform/gui_context.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {

// A colour given premultiplied by its alpha, as ImGui's straight form (channels rounded).
Rgba premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

namespace colors {
inline constexpr Rgba kWhite{255, 255, 255};
inline constexpr Rgba kMuted{199, 153, 161};
inline constexpr Rgba kSoft{244, 214, 218};
inline constexpr Rgba kCardFill{68, 16, 24};
inline constexpr Rgba kCardStroke{106, 32, 43};
inline constexpr Rgba kChosenFill{86, 22, 32};
inline constexpr Rgba kGold{255, 209, 71};
inline constexpr Rgba kGreen{52, 217, 123};
inline constexpr Rgba kGreenStroke{44, 178, 104};
inline constexpr Rgba kGoldStroke{225, 180, 52};
inline constexpr Rgba kTileFill{28, 5, 8};
inline constexpr Rgba kError{255, 107, 122};
}  // namespace colors

// Text at a size in GUI points, optionally wrapped at `wrap_width`, in `font` (the current one
// when null); laid out as one item.
void sized_text(std::string_view text, float size, Rgba colour, float wrap_width = 0.0f, ImFont* font = nullptr);
ImVec2 sized_text_extent(std::string_view text, float size, float wrap_width = 0.0f, ImFont* font = nullptr);

struct FrameStyle {
  Rgba fill;
  Rgba stroke;
  float stroke_width = 1.0f;
  float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  float radius = 0;
};

struct FrameResult {
  bool clicked = false;
  bool hovered = false;
  ImVec2 min, max;
};

// A frame filling the available width around `body` (which gets the inner width). With
// `clickable` the whole frame senses clicks and shows the pointing hand while hovered.
FrameResult full_width_frame(const char* id, const FrameStyle& style, bool clickable,
                             const std::function<void(float inner_width)>& body);

// A small framed label; drawn at `at` (top-left) when given, else at the cursor as an item.
struct BadgeStyle {
  Rgba text;
  Rgba fill;
  Rgba stroke;
};
ImVec2 badge_extent(std::string_view text, float size = 10.5f, ImFont* font = nullptr);
void draw_badge(ImVec2 top_left, std::string_view text, const BadgeStyle& style, float size = 10.5f,
                ImFont* font = nullptr);

extern const BadgeStyle kActiveBadge;
extern const BadgeStyle kSelectedBadge;

// Narrows the current window's content region to `width` from the cursor (never wider than
// it was) until the scope ends, so that widgets taking the available width stay inside.
class ScopedContentWidth {
 public:
  explicit ScopedContentWidth(float width);
  ~ScopedContentWidth();
  ScopedContentWidth(const ScopedContentWidth&) = delete;
  ScopedContentWidth& operator=(const ScopedContentWidth&) = delete;

 private:
  void* window_ = nullptr;
  float saved_content_max_ = 0;
  float saved_work_max_ = 0;
};

// A page heading: the title at 11 px, strong, in gold, the subtitle at 12 px muted, wrapped.
void draw_section_header(std::string_view title, std::string_view subtitle);

}  // namespace vv::ui
