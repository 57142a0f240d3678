#pragma once
// Anchored texts and the other small shapes the HUD's layouts hand to a painter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/replays/viewport/projection.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/painter/painter.h"

struct ImFont;

namespace vv::ui::hud {

// The HUD's palette beside the shared one (kGold, kMutedText, kPaleText).
inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kHudGreen{0x52, 0xE0, 0xA8};
inline constexpr Rgba kHudRed{0xDE, 0x2E, 0x38};
inline constexpr Rgba kPlateBorder{0x42, 0x48, 0x54};
inline constexpr Rgba kAmberColour{0xE5, 0xA3, 0x2E};
inline constexpr Rgba kSapphireColour{0x4B, 0x7B, 0xC2};
// #E5A32E for team 2 (Amber), #4B7BC2 for any other team.
inline constexpr Rgba team_color(uint8_t team) { return team == 2 ? kAmberColour : kSapphireColour; }
// Cells and plates: premultiplied #0A0C0FD2.
Rgba cell_fill();

// Where a text's box sits relative to its point: 0 left/top, 0.5 centre, 1 right/bottom.
struct Anchor {
  float x = 0.0f, y = 0.0f;
  bool operator==(const Anchor&) const = default;
};
inline constexpr Anchor kLeftTop{0.0f, 0.0f};
inline constexpr Anchor kLeftCentre{0.0f, 0.5f};
inline constexpr Anchor kCentre{0.5f, 0.5f};
inline constexpr Anchor kRightCentre{1.0f, 0.5f};
inline constexpr Anchor kRightTop{1.0f, 0.0f};
inline constexpr Anchor kLeftBottom{0.0f, 1.0f};
inline constexpr Anchor kRightBottom{1.0f, 1.0f};

// One text of a layout.
struct HudText {
  Point2 at{};
  Anchor anchor = kLeftTop;
  float size = 10.0f;
  Rgba color{255, 255, 255, 255};
  std::string text;
  TextFont font = TextFont::Prop;
  bool operator==(const HudText&) const = default;
};

Point2 rect_min(const ScreenRect& r);
Point2 rect_max(const ScreenRect& r);
ScreenRect shrink(const ScreenRect& r, float by);
bool contains(const ScreenRect& r, Point2 p);

void paint_text(Painter& painter, const HudText& t);
// A diamond with its points above, right, below and left of the centre.
std::vector<Point2> diamond(Point2 centre, float half_diagonal);
// The first key present in the store, when any.
std::optional<platform::TextureHandle> first_texture(const TextureStore& textures, const std::vector<std::string>& keys);
// The whole texture over the rectangle.
void paint_texture(Painter& painter, const platform::TextureHandle& texture, const ScreenRect& r, Rgba tint);

// A hover-only region of the current window keyed by `id` (it takes the pointer from the items
// under it); the layout cursor does not move.
bool hover_region(const ScreenRect& r, unsigned id);
// The id of a text salt and a number in the current id scope ("hud_item_slot", 3).
unsigned salt_id(const char* salt, int n);
// A clickable region: hovered, primary and secondary click of this frame.
struct RegionResponse {
  bool hovered = false;
  bool primary = false;
  bool secondary = false;
};
RegionResponse click_region(const ScreenRect& r, unsigned id);
// The toolkit's hover tooltip holding one unformatted text.
void hover_text(std::string_view text);
// Lays out an item of w x h at the cursor and returns its rectangle.
ScreenRect allocate(float w, float h);
Rgba with_alpha(Rgba c, uint8_t a);

// A painter over the current window's draw list with the current, the monospace and the strong font.
ImGuiPainter window_painter();

}  // namespace vv::ui::hud
