#pragma once
// The shared drawing widgets: button styles, picture tiles, gradient fills, toggle rows and
// the floating hero picker. Each draws in the current ImGui frame and keeps no state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "src/platform/gui_context.h"
#include "src/ui/components/colors.h"

namespace vv::ui {

using TextureStore = std::unordered_map<std::string, platform::TextureHandle>;

struct WidgetResponse {
  bool clicked = false;
  bool hovered = false;
  ImVec2 min, max;
};

// The colour as ImGui's packed form.
ImU32 col(Rgba c);
// The size of one line of text at `size` points in `font` (the current font when null).
ImVec2 text_extent(std::string_view text, float size, ImFont* font = nullptr);
// The text at `size` points in `font` (the current font when null) shortened at its end to fit
// `width` (fit_to_width of widget_math.h).
std::string fit_text(std::string_view text, float size, float width, ImFont* font = nullptr);
// A vertical gap of `points` between the items above and below, whatever the item spacing.
void space(float points);
// The right edge of the current window's content region, in screen coordinates.
float content_right();
// Grows the current window's content to the cursor, for code that placed the cursor itself
// and ends its window or group without an item there.
void extend_content_to_cursor();
ImTextureID texture_id(const platform::TextureHandle& t);

// A framed button drawn with fixed colours; text at `size` points, in the strong face when `strong`.
struct ButtonStyle {
  float size = 12.0f;
  Rgba text;
  Rgba fill;
  Rgba border;
  float border_width = 1.0f;
  float radius = 7.0f;
  ImDrawFlags corners = ImDrawFlags_RoundCornersAll;
  ImVec2 min_size{0, 0};
  bool hand_cursor = false;
  bool strong = false;
};
WidgetResponse styled_button(const char* label, const ButtonStyle& style);
ImVec2 styled_button_size(const char* label, const ButtonStyle& style);
ButtonStyle accent_button_style();
ButtonStyle secondary_button_style();
ButtonStyle light_button_style();
ButtonStyle close_x_button_style();

WidgetResponse secondary_button(const char* label);
WidgetResponse accent_button(const char* label);
WidgetResponse light_button(const char* label);
WidgetResponse close_x_button();

// The texture under `key` over width x height (tinted grey when dimmed, with an optional
// border), or a placeholder with the fallback text.
// Takes the key away from the widgets drawn after it for this frame: only its new owner reads it.
void consume_key_press(ImGuiKey key);

// A text box that opens for typing has the keyboard from its first frame: while `pending`,
// ask_field_focus (just before the field) asks for it, and settle_field_focus (just after the
// field) clears `pending` once the field has it. Asking again each frame until then covers a
// window that is hidden on the frame it appears. Meanwhile the keys typed are kept for it (the
// window's input layer hands them over once it has the keyboard): expect_typing says, in this
// frame, that a text box is about to open.
void expect_typing();
void ask_field_focus(bool pending);
void settle_field_focus(bool& pending);

WidgetResponse icon_tile(const TextureStore& textures, const std::optional<std::string>& key, float width,
                         float height, std::string_view fallback, std::optional<Rgba> border, bool dimmed);

// An item icon framed in its slot colour, with its tier badge and hover text.
WidgetResponse item_icon_tile(const TextureStore& textures, const std::string& icon_key, std::string_view name,
                              std::string_view slot, uint32_t tier, uint32_t cost, float size);

// A tile for what a list lacks while it is asked again (a hero or an item of a game patch newer
// than the list): a gold frame with "…", with `hover` as its hover text.
WidgetResponse updating_tile(float width, float height, std::string_view hover);

// A rectangle with one colour per corner.
void paint_gradient_rect(ImDrawList* painter, ImVec2 min, ImVec2 max, Rgba top_left, Rgba top_right,
                         Rgba bottom_right, Rgba bottom_left);

struct SegmentOption {
  uint8_t value = 0;
  std::string label;
};
// A toggle button's width for `label` (the strong face at 11.5 points and the button's padding);
// a width below it given to segmented_choice_row is too small for the label.
float segment_button_width(std::string_view label);
// A row of toggle buttons; the caller opens the horizontal row.
void segmented_choice_row(float gap, const std::vector<SegmentOption>& options, uint8_t& current,
                          const std::vector<float>& widths, float height, bool& changed);

struct HeroPickerEntry {
  std::string name;
  std::string icon_key;
  uint32_t hero_id = 0;
  uint32_t games = 0;
  float win_rate = 0;
  bool top3 = false;
};
// The floating hero picker while `open` is set; returns the hero clicked in this frame.
std::optional<uint32_t> hero_picker_grid(const TextureStore& textures, const std::vector<HeroPickerEntry>& heroes,
                                         std::optional<uint32_t> selected, ImVec2 top_left, float max_height,
                                         std::string_view id, bool opened_this_frame, bool& open);

// A busy spinner: a turning arc of the given radius, laid out as one item.
void busy_spinner(float radius, Rgba colour);

// A text at `size` points in `colour`, laid out as one item; in `font` when given.
void sized_label(std::string_view text, float size, Rgba colour, ImFont* font = nullptr);
// The same in the strong face.
void strong_label(std::string_view text, float size, Rgba colour);

// A hover of the program's own words, wrapped to a readable width so it never runs off the window.
void wrapped_tooltip(std::string_view text);

}  // namespace vv::ui
