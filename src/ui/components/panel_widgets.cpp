/*
 * Draws text, badges and frames straight into the current window's draw list, which does not move
 * the cursor, so sized_text and full_width_frame also submit an item of the same size for the
 * layout. draw_badge submits none and leaves the cursor to its caller. A frame learns its height
 * only from its finished body, so the body is drawn first and the background is put beneath it
 * through draw-list channels. While the body runs, ScopedContentWidth holds the window's right
 * edges in.
 */
#include "src/ui/components/panel_widgets.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "src/core/text.h"
#include "src/ui/components/fonts.h"

namespace vv::ui {

ScopedContentWidth::ScopedContentWidth(float width) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  window_ = w;
  saved_content_max_ = w->ContentRegionRect.Max.x;
  saved_work_max_ = w->WorkRect.Max.x;
  // At least 1 wide and never past the old edge: with the cursor at 100 and the edge at 350, a
  // width of 200 gives 300, and a width of 400 stays at 350.
  const float right = std::min(w->DC.CursorPos.x + std::max(width, 1.0f), saved_content_max_);
  w->ContentRegionRect.Max.x = right;
  w->WorkRect.Max.x = std::min(right, saved_work_max_);
}

ScopedContentWidth::~ScopedContentWidth() {
  // Restores the window that was narrowed, even if another is current by now. Nested scopes must
  // end in reverse order, since each puts back the edges it found.
  auto* w = static_cast<ImGuiWindow*>(window_);
  w->ContentRegionRect.Max.x = saved_content_max_;
  w->WorkRect.Max.x = saved_work_max_;
}
namespace {

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

}  // namespace

Rgba premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return premul(r, g, b, a); }

// The fills come from a function call at startup, so initialisers of globals in other files must
// not rely on these two badges.
const BadgeStyle kActiveBadge{colors::kGreen, premultiplied(16, 62, 38, 220), colors::kGreenStroke};
const BadgeStyle kSelectedBadge{colors::kGold, premultiplied(74, 52, 14, 225), colors::kGoldStroke};

ImVec2 sized_text_extent(std::string_view text, float size, float wrap_width, ImFont* font) {
  if (!font) font = ImGui::GetFont();
  // FLT_MAX sets no width limit; a wrap width of 0 turns wrapping off.
  return font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
}

void sized_text(std::string_view text, float size, Rgba colour, float wrap_width, ImFont* font) {
  if (!font) font = ImGui::GetFont();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 extent = sized_text_extent(text, size, wrap_width, font);
  ImGui::GetWindowDrawList()->AddText(font, size, pos, col(colour), text.data(), text.data() + text.size(),
                                      wrap_width);
  ImGui::Dummy(extent);
}

FrameResult full_width_frame(const char* id, const FrameStyle& style, bool clickable,
                             const std::function<void(float)>& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float inner = std::max(width - style.margin_left - style.margin_right, 1.0f);

  // A splitter of its own, so that frames nest.
  ImDrawListSplitter splitter;
  splitter.Split(dl, 2);
  // Channel 1 takes the body now and channel 0 the background later; the merge puts channel 0
  // first, hence underneath.
  splitter.SetCurrentChannel(dl, 1);
  ImGui::PushID(id);
  ImGui::SetCursorScreenPos(add(start, ImVec2(style.margin_left, style.margin_top)));
  ImGui::BeginGroup();
  // The wrap position is in window coordinates, so it starts from GetCursorPosX and not from the
  // screen position used above.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
  {
    const ScopedContentWidth narrow(inner);
    body(inner);
  }
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // The last item is the group just ended, so this must be read before anything else is submitted.
  const float content_bottom = ImGui::GetItemRectMax().y;
  const ImVec2 end(start.x + width, content_bottom + style.margin_bottom);

  splitter.SetCurrentChannel(dl, 0);
  dl->AddRectFilled(start, end, col(style.fill), style.radius);
  if (style.stroke_width > 0) dl->AddRect(start, end, col(style.stroke), style.radius, 0, style.stroke_width);
  splitter.Merge(dl);

  FrameResult result;
  result.min = start;
  result.max = end;
  // Back to the corner, so that the frame's own item covers the margins as well as the body and
  // the layout goes on below the whole frame.
  ImGui::SetCursorScreenPos(start);
  const ImVec2 size(end.x - start.x, end.y - start.y);
  if (clickable) {
    result.clicked = ImGui::InvisibleButton("##frame", size);
    result.hovered = ImGui::IsItemHovered();
    if (result.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  } else {
    ImGui::Dummy(size);
  }
  ImGui::PopID();
  return result;
}

ImVec2 badge_extent(std::string_view text, float size, ImFont* font) {
  const ImVec2 t = sized_text_extent(text, size, 0.0f, font);
  // Twice the text offset of (7, 2) used in draw_badge, which centres the text: 30 by 11 becomes
  // 44 by 15. Change both together.
  return ImVec2(t.x + 14.0f, t.y + 4.0f);
}

void draw_badge(ImVec2 top_left, std::string_view text, const BadgeStyle& style, float size, ImFont* font) {
  if (!font) font = ImGui::GetFont();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 extent = badge_extent(text, size, font);
  const ImVec2 end = add(top_left, extent);
  dl->AddRectFilled(top_left, end, col(style.fill), 4.0f);
  dl->AddRect(top_left, end, col(style.stroke), 4.0f, 0, 1.0f);
  dl->AddText(font, size, add(top_left, ImVec2(7.0f, 2.0f)), col(style.text), text.data(), text.data() + text.size());
}

void draw_section_header(std::string_view title, std::string_view subtitle) {
  ImGui::PushID(title.data(), title.data() + title.size());
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
  sized_text(title, 11.0f, colors::kGold, 0.0f, strong_font());
  // The floor of 1 keeps wrapping on in a window with no room left, because 0 would mean a single
  // unwrapped line.
  sized_text(subtitle, 12.0f, colors::kMuted, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::PopID();
}

}  // namespace vv::ui
