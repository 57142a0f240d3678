// Anchored texts and small shapes for the HUD.
#include "src/ui/replays/hud/hud_paint.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "src/ui/components/fonts.h"

namespace vv::ui::hud {

// Turns HUD descriptions into drawing calls and pointer state. Anchored texts are measured and
// shifted to their top-left corner before drawing, while rectangles become ImGui items whose hover
// and clicks are read back in the same frame. click_region builds on hover_region, and salt_id
// supplies ids that depend on the current id scope. The ImGui helpers act on the current window,
// so call them while it is being built.
Point2 rect_min(const ScreenRect& r) { return {r.min_x, r.min_y}; }
Point2 rect_max(const ScreenRect& r) { return {r.max_x, r.max_y}; }
ScreenRect shrink(const ScreenRect& r, float by) { return {r.min_x + by, r.min_y + by, r.max_x - by, r.max_y - by}; }
// All four edges count as inside, so two rectangles that share an edge both contain a point on it.
bool contains(const ScreenRect& r, Point2 p) {
  return p[0] >= r.min_x && p[0] <= r.max_x && p[1] >= r.min_y && p[1] <= r.max_y;
}

void paint_text(Painter& painter, const HudText& t) {
  if (t.text.empty()) return;
  const Point2 size = painter.text_size_in(t.size, t.text, t.font);
  // Anchor {1, 0.5} on a 40 x 10 text at (100, 50) draws from (60, 45).
  painter.text_in({t.at[0] - t.anchor.x * size[0], t.at[1] - t.anchor.y * size[1]}, t.size, t.color, t.text, t.font);
}

std::vector<Point2> diamond(Point2 c, float h) {
  return {{c[0], c[1] - h}, {c[0] + h, c[1]}, {c[0], c[1] + h}, {c[0] - h, c[1]}};
}

std::optional<platform::TextureHandle> first_texture(const TextureStore& textures, const std::vector<std::string>& keys) {
  // Key order is priority, and an entry with an invalid handle is passed over like a missing one.
  for (const std::string& k : keys)
    if (const auto it = textures.find(k); it != textures.end() && it->second.valid()) return it->second;
  return std::nullopt;
}

void paint_texture(Painter& painter, const platform::TextureHandle& texture, const ScreenRect& r, Rgba tint) {
  painter.image(texture.id, rect_min(r), rect_max(r), tint);
}

Rgba cell_fill() { return premul(0x0A, 0x0C, 0x0F, 0xD2); }

Rgba with_alpha(Rgba c, uint8_t a) { return {c.r, c.g, c.b, a}; }

bool hover_region(const ScreenRect& r, unsigned id) {
  const ImRect bb(r.min_x, r.min_y, r.max_x, r.max_y);
  // The negated test also rejects NaN edges, so neither they nor an empty rectangle reach ItemAdd.
  if (!(r.max_x > r.min_x && r.max_y > r.min_y)) return false;
  ImGui::ItemAdd(bb, id);
  if (ImGui::ItemHoverable(bb, id, ImGuiItemFlags_None)) return true;
  // Over an item that does not share its hover (the viewport's own button), the window's hover
  // and the pointer decide.
  return !ImGui::IsAnyItemActive() && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(bb.Min, bb.Max);
}

unsigned salt_id(const char* salt, int n) {
  ImGui::PushID(salt);
  const ImGuiID id = ImGui::GetID(reinterpret_cast<const void*>(static_cast<intptr_t>(n)));
  ImGui::PopID();
  return id;
}

RegionResponse click_region(const ScreenRect& r, unsigned id) {
  RegionResponse out;
  out.hovered = hover_region(r, id);
  if (out.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Clicks are read only while hovered, and IsMouseClicked is true just on the frame of the
    // press.
    out.primary = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    out.secondary = ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  }
  return out;
}

void hover_text(std::string_view text) {
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}

ScreenRect allocate(float w, float h) {
  // Read before Dummy, which advances the cursor past the new item.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, h));
  return {p.x, p.y, p.x + w, p.y + h};
}

ImGuiPainter window_painter() {
  return ImGuiPainter(ImGui::GetWindowDrawList(), ImGui::GetFont(), monospace_font(), strong_font());
}

}  // namespace vv::ui::hud
