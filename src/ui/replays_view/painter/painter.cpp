// The ImDrawList painter and the recording one.
#include "src/ui/replays_view/painter/painter.h"

#include <imgui.h>

namespace vv::ui {
namespace {

// The bytes are packed unchanged; any premultiplying must be done by the caller.
ImU32 to_col(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 to_vec(Point2 p) { return ImVec2(p[0], p[1]); }

}  // namespace

void ImGuiPainter::line(Point2 a, Point2 b, Rgba color, float width) {
  list_->AddLine(to_vec(a), to_vec(b), to_col(color), width);
}
void ImGuiPainter::path(const std::vector<Point2>& points, Rgba color, float width, bool closed) {
  // A single point has no segment to draw.
  if (points.size() < 2) return;
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (const Point2& p : points) pts.push_back(to_vec(p));
  // The closed flag joins the last point back to the first, so callers need not repeat it.
  list_->AddPolyline(pts.data(), static_cast<int>(pts.size()), to_col(color), closed ? ImDrawFlags_Closed : 0,
                     width);
}
void ImGuiPainter::rect_filled(Point2 min, Point2 max, Rgba color, float rounding) {
  list_->AddRectFilled(to_vec(min), to_vec(max), to_col(color), rounding);
}
void ImGuiPainter::rect(Point2 min, Point2 max, Rgba color, float rounding, float width) {
  list_->AddRect(to_vec(min), to_vec(max), to_col(color), rounding, 0, width);
}
void ImGuiPainter::circle_filled(Point2 centre, float radius, Rgba color) {
  list_->AddCircleFilled(to_vec(centre), radius, to_col(color));
}
void ImGuiPainter::circle(Point2 centre, float radius, Rgba color, float width) {
  // Zero segments lets ImGui choose the count from the radius.
  list_->AddCircle(to_vec(centre), radius, to_col(color), 0, width);
}
void ImGuiPainter::text(Point2 pos, float size, Rgba color, std::string_view text, float wrap_width) {
  // Begin and end are both passed because a string_view need not be null-terminated.
  list_->AddText(font_, size, to_vec(pos), to_col(color), text.data(), text.data() + text.size(), wrap_width);
}

// The recording methods append one entry per call, in call order, and draw nothing.
void RecordingPainter::line(Point2 a, Point2 b, Rgba color, float width) {
  calls.push_back({PaintCall::Kind::Line, {a, b}, color, width, false, {}});
}
void RecordingPainter::path(const std::vector<Point2>& points, Rgba color, float width, bool closed) {
  // Unlike the ImGui painter, this keeps paths with fewer than two points, so a recording can hold
  // calls that would paint nothing.
  calls.push_back({PaintCall::Kind::Path, points, color, width, closed, {}});
}
void RecordingPainter::rect_filled(Point2 min, Point2 max, Rgba color, float rounding) {
  // The fourth field changes meaning with the kind: line width for lines, paths and outlined
  // rectangles, rounding here, radius for circles and size for text.
  calls.push_back({PaintCall::Kind::RectFilled, {min, max}, color, rounding, false, {}});
}
void RecordingPainter::rect(Point2 min, Point2 max, Rgba color, float rounding, float width) {
  (void)rounding;
  calls.push_back({PaintCall::Kind::Rect, {min, max}, color, width, false, {}});
}
void RecordingPainter::circle_filled(Point2 centre, float radius, Rgba color) {
  calls.push_back({PaintCall::Kind::CircleFilled, {centre}, color, radius, false, {}});
}
void RecordingPainter::circle(Point2 centre, float radius, Rgba color, float width) {
  (void)width;
  // The radius takes the number field, so the stroke width is not recorded.
  calls.push_back({PaintCall::Kind::Circle, {centre}, color, radius, false, {}});
}
void RecordingPainter::text(Point2 pos, float size, Rgba color, std::string_view text, float) {
  // The text is copied, so the entry outlives the caller's buffer; the wrap width is dropped.
  calls.push_back({PaintCall::Kind::Text, {pos}, color, size, false, std::string(text)});
}

}  // namespace vv::ui
