/*
 * Measures and draws a failure notice as up to four wrapped lines, skipping empty ones. Both
 * public functions take their lines from one list and their extents from one helper, so the
 * measured height matches the drawing; a layout change must reach both loops.
 */
#include "src/ui/components/failure_notice.h"

#include <algorithm>
#include <array>
#include <string>

#include "src/ui/components/fonts.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {
namespace {

// Borrows its text from the notice, which must outlive the line. A null font means ImGui's current
// one.
struct Line {
  const std::string* text;
  float size;
  Rgba colour;
  ImFont* font;
  float gap_after;
};

// The notice's lines in drawing order.
std::array<Line, 4> notice_lines(const AssetFailureNotice& n, float scale) {
  return {Line{&n.title, 13.5f * scale, kRedText, strong_font(), 4.0f * scale},
          Line{&n.reason, 12.0f * scale, kPaleText, nullptr, 3.0f * scale},
          Line{&n.action, 12.0f * scale, kGold, nullptr, 6.0f * scale},
          Line{&n.detail, 10.5f * scale, kMutedText, nullptr, 0.0f}};
}

ImVec2 wrapped_extent(const Line& l, float width, int max_lines) {
  ImFont* font = l.font ? l.font : ImGui::GetFont();
  ImVec2 ext = font->CalcTextSizeA(l.size, FLT_MAX, width, l.text->c_str());
  // Zero lines means no limit. Four lines of size 10.5 allow a height of 43.
  if (max_lines > 0) ext.y = std::min(ext.y, l.size * float(max_lines) + 1.0f);
  return ext;
}

}  // namespace

float failure_notice_height(const AssetFailureNotice& notice, float width, float scale, int detail_lines) {
  // As failure_notice lays it out: each line's Dummy and its gap's each add the item spacing.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  float h = 0.0f, gap = 0.0f;
  const auto lines = notice_lines(notice, scale);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text->empty()) continue;
    h += gap + wrapped_extent(lines[i], width, i == 3 ? detail_lines : 0).y;
    // Held back until another non-empty line follows, so no gap trails the last. With spacing 4
    // and a gap of 6 it is 4 + 2 + 4 = 10.
    gap = spacing + std::max(lines[i].gap_after - spacing, 0.0f) + spacing;
  }
  return h;
}

void failure_notice(const AssetFailureNotice& notice, float width, float scale, int detail_lines) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto lines = notice_lines(notice, scale);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.text->empty()) continue;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 ext = wrapped_extent(l, width, i == 3 ? detail_lines : 0);
    ImFont* font = l.font ? l.font : ImGui::GetFont();
    // The whole text is drawn, and the clip hides detail lines beyond the limited height.
    dl->PushClipRect(pos, ImVec2(pos.x + width, pos.y + ext.y), true);
    dl->AddText(font, l.size, pos, col(l.colour), l.text->c_str(), nullptr, width);
    dl->PopClipRect();
    ImGui::Dummy(ImVec2(width, ext.y));
    space(l.gap_after);
  }
}

}  // namespace vv::ui
