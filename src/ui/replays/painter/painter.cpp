// The ImDrawList painter and the recording one.
#include "src/ui/replays/painter/painter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

namespace vv::ui {
namespace {

// IM_COL32 packs the four bytes in the channel order ImGui was built with, so colours should go
// through here and not be packed by hand.
ImU32 to_col(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 to_vec(Point2 p) { return ImVec2(p[0], p[1]); }

}  // namespace

void ImGuiPainter::line(Point2 a, Point2 b, Rgba color, float width) {
  list_->AddLine(to_vec(a), to_vec(b), to_col(color), width);
}
void ImGuiPainter::path(const std::vector<Point2>& points, Rgba color, float width, bool closed) {
  // One point makes no segment, so shorter paths draw nothing.
  if (points.size() < 2) return;
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (const Point2& p : points) pts.push_back(to_vec(p));
  // The closed flag makes ImGui join the last point to the first, so callers don't repeat the
  // first point.
  list_->AddPolyline(pts.data(), static_cast<int>(pts.size()), to_col(color), closed ? ImDrawFlags_Closed : 0,
                     width);
}
void ImGuiPainter::rect_filled(Point2 min, Point2 max, Rgba color, float rounding) {
  list_->AddRectFilled(to_vec(min), to_vec(max), to_col(color), rounding);
}
void ImGuiPainter::rect(Point2 min, Point2 max, Rgba color, float rounding, float width) {
  // The 0 is the corner flags; with their default, `rounding` applies to all four corners.
  list_->AddRect(to_vec(min), to_vec(max), to_col(color), rounding, 0, width);
}
void ImGuiPainter::circle_filled(Point2 centre, float radius, Rgba color) {
  list_->AddCircleFilled(to_vec(centre), radius, to_col(color));
}
void ImGuiPainter::circle(Point2 centre, float radius, Rgba color, float width) {
  // Zero segments lets ImGui choose the number from the radius.
  list_->AddCircle(to_vec(centre), radius, to_col(color), 0, width);
}
void ImGuiPainter::text(Point2 pos, float size, Rgba color, std::string_view text, float wrap_width) {
  // Passing the end pointer matters because a string_view need not end in a null byte.
  list_->AddText(font_, size, to_vec(pos), to_col(color), text.data(), text.data() + text.size(), wrap_width);
}

void ImGuiPainter::polygon_filled(const std::vector<Point2>& points, Rgba color) {
  // Fewer than three points enclose no area.
  if (points.size() < 3) return;
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (const Point2& p : points) pts.push_back(to_vec(p));
  list_->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), to_col(color));
}
// Writes straight into the draw list's vertex and index buffers. Input is checked in full first,
// because space reserved there must be filled exactly; a bad call draws nothing instead of a part.
void ImGuiPainter::textured_triangles(uint64_t texture, const std::vector<Point2>& points,
                                      const std::vector<Point2>& uvs, const std::vector<uint16_t>& indices,
                                      Rgba tint) {
  if (points.empty() || indices.empty() || uvs.size() != points.size()) return;
  // With 4 points the highest valid index is 3, and a single 4 drops the whole call.
  for (uint16_t i : indices)
    if (i >= points.size()) return;
  // Texture 0 means whatever texture the list has bound already, which triangles() uses.
  const bool own_texture = texture != 0;
  // Has to precede the reservation, so that the new indices are counted in a draw command using
  // this texture.
  if (own_texture) list_->PushTexture(ImTextureRef(static_cast<ImTextureID>(texture)));
  list_->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(points.size()));
  // Read after PrimReserve, which may start a new vertex offset and reset the counter, and before
  // PrimWriteVtx, which advances it. Indices in the call count from 0, so with a base of 100 index
  // 2 becomes 102.
  const auto base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
  const ImU32 c = to_col(tint);
  for (size_t i = 0; i < points.size(); ++i) list_->PrimWriteVtx(to_vec(points[i]), to_vec(uvs[i]), c);
  for (uint16_t i : indices) list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  if (own_texture) list_->PopTexture();
}
void ImGuiPainter::triangles(const std::vector<Point2>& points, const std::vector<uint16_t>& indices, Rgba color) {
  // Every vertex samples the white pixel of ImGui's atlas, so the tint comes out as a plain
  // colour. This needs the atlas texture to be the bound one.
  const ImVec2 white = list_->_Data->TexUvWhitePixel;
  textured_triangles(0, points, std::vector<Point2>(points.size(), Point2{white.x, white.y}), indices, color);
}
void ImGuiPainter::image(uint64_t texture, Point2 min, Point2 max, Rgba tint) {
  list_->AddImage(ImTextureRef(static_cast<ImTextureID>(texture)), to_vec(min), to_vec(max),
                  ImVec2(0, 0), ImVec2(1, 1), to_col(tint));
}
void ImGuiPainter::push_clip(Point2 min, Point2 max) { list_->PushClipRect(to_vec(min), to_vec(max), true); }
void ImGuiPainter::pop_clip() { list_->PopClipRect(); }
Point2 ImGuiPainter::text_size(float size, std::string_view text) const {
  // FLT_MAX and a wrap width of 0 turn off both limits, so the text is measured without wrapping.
  const ImVec2 s = font_->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  return {s.x, s.y};
}

// Never null as long as the constructor got a main font, since missing mono and strong faces were
// replaced by it there.
ImFont* ImGuiPainter::face(TextFont font) const {
  if (font == TextFont::Mono) return mono_;
  if (font == TextFont::Strong) return strong_;
  return font_;
}
void ImGuiPainter::text_in(Point2 pos, float size, Rgba color, std::string_view text, TextFont font) {
  list_->AddText(face(font), size, to_vec(pos), to_col(color), text.data(), text.data() + text.size());
}
// Uses the same face() choice as text_in, so the measured size fits what is drawn.
Point2 ImGuiPainter::text_size_in(float size, std::string_view text, TextFont font) const {
  const ImVec2 s = face(font)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  return {s.x, s.y};
}

void RecordingPainter::line(Point2 a, Point2 b, Rgba color, float width) {
  calls.push_back({PaintCall::Kind::Line, {a, b}, color, width, false, {}, {}, {}, 0});
}
void RecordingPainter::path(const std::vector<Point2>& points, Rgba color, float width, bool closed) {
  calls.push_back({PaintCall::Kind::Path, points, color, width, closed, {}, {}, {}, 0});
}
void RecordingPainter::rect_filled(Point2 min, Point2 max, Rgba color, float rounding) {
  // For filled rects the `width` slot carries the rounding.
  calls.push_back({PaintCall::Kind::RectFilled, {min, max}, color, rounding, false, {}, {}, {}, 0});
}
// Only the stroke width is recorded, so two outlines that differ just in rounding compare equal.
void RecordingPainter::rect(Point2 min, Point2 max, Rgba color, float rounding, float width) {
  (void)rounding;
  calls.push_back({PaintCall::Kind::Rect, {min, max}, color, width, false, {}, {}, {}, 0});
}
void RecordingPainter::circle_filled(Point2 centre, float radius, Rgba color) {
  calls.push_back({PaintCall::Kind::CircleFilled, {centre}, color, radius, false, {}, {}, {}, 0});
}
// The `width` slot holds the radius here, which leaves the stroke width out of the record.
void RecordingPainter::circle(Point2 centre, float radius, Rgba color, float width) {
  (void)width;
  calls.push_back({PaintCall::Kind::Circle, {centre}, color, radius, false, {}, {}, {}, 0});
}
// The text is copied, so the record outlives the caller's view. The wrap width is not kept.
void RecordingPainter::text(Point2 pos, float size, Rgba color, std::string_view text, float) {
  calls.push_back({PaintCall::Kind::Text, {pos}, color, size, false, std::string(text), {}, {}, 0});
}

}  // namespace vv::ui

namespace vv::ui {

// Recorded as given: the point count and index checks of ImGuiPainter are not applied here, so
// calls it would skip still show up.
void RecordingPainter::polygon_filled(const std::vector<Point2>& points, Rgba color) {
  calls.push_back({PaintCall::Kind::PolygonFilled, points, color, 0, true, {}, {}, {}, 0});
}
void RecordingPainter::triangles(const std::vector<Point2>& points, const std::vector<uint16_t>& indices, Rgba color) {
  calls.push_back({PaintCall::Kind::Triangles, points, color, 0, false, {}, {}, indices, 0});
}
// Shares its kind with plain triangles; the uvs and the texture tell the two apart.
void RecordingPainter::textured_triangles(uint64_t texture, const std::vector<Point2>& points,
                                          const std::vector<Point2>& uvs, const std::vector<uint16_t>& indices,
                                          Rgba tint) {
  calls.push_back({PaintCall::Kind::Triangles, points, tint, 0, false, {}, uvs, indices, texture});
}
void RecordingPainter::image(uint64_t texture, Point2 min, Point2 max, Rgba tint) {
  calls.push_back({PaintCall::Kind::Image, {min, max}, tint, 0, false, {}, {}, {}, texture});
}
void RecordingPainter::push_clip(Point2 min, Point2 max) {
  calls.push_back({PaintCall::Kind::PushClip, {min, max}, {}, 0, false, {}, {}, {}, 0});
}
void RecordingPainter::pop_clip() { calls.push_back({PaintCall::Kind::PopClip, {}, {}, 0, false, {}, {}, {}, 0}); }
// Needs no font, so results are the same on every machine. Faces measure alike too, since
// text_size_in is not overridden and falls back to this.
Point2 RecordingPainter::text_size(float size, std::string_view text) const {
  size_t chars = 0;
  // Skips UTF-8 continuation bytes, which have the form 10xxxxxx, to count characters and not
  // bytes. "aé" is three bytes but two characters, so at size 10 it measures 10 by 10.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return {0.5f * size * static_cast<float>(chars), size};
}

// Overridden because the base version would drop the face; here it ends up in the `mono` and
// `strong` flags, both false for Prop.
void RecordingPainter::text_in(Point2 pos, float size, Rgba color, std::string_view text, TextFont font) {
  PaintCall c{PaintCall::Kind::Text, {pos}, color, size, false, std::string(text), {}, {}, 0};
  c.mono = font == TextFont::Mono;
  c.strong = font == TextFont::Strong;
  calls.push_back(std::move(c));
}

}  // namespace vv::ui
