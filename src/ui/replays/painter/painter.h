#pragma once
// What the replay overlays paint with: a few shapes and text in screen points. Colours are
// straight RGBA bytes; the painter turns them into the toolkit's colour. ImGuiPainter draws into
// an ImDrawList; RecordingPainter keeps the calls for tests.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/ui/components/colors.h"

struct ImDrawList;
struct ImFont;

namespace vv::ui {

using Point2 = std::array<float, 2>;

// The toolkit's proportional or monospace family, or the proportional family's strong face.
enum class TextFont : uint8_t { Prop, Mono, Strong };

class Painter {
 public:
  virtual ~Painter() = default;
  virtual void line(Point2 a, Point2 b, Rgba color, float width) = 0;
  // An open polyline, or a closed outline when `closed`.
  virtual void path(const std::vector<Point2>& points, Rgba color, float width, bool closed) = 0;
  virtual void rect_filled(Point2 min, Point2 max, Rgba color, float rounding) = 0;
  virtual void rect(Point2 min, Point2 max, Rgba color, float rounding, float width) = 0;
  virtual void circle_filled(Point2 centre, float radius, Rgba color) = 0;
  virtual void circle(Point2 centre, float radius, Rgba color, float width) = 0;
  // Unformatted text with its top-left at `pos`, wrapped at `wrap_width` points when above 0.
  virtual void text(Point2 pos, float size, Rgba color, std::string_view text, float wrap_width = 0.0f) = 0;
  // A convex polygon, filled.
  virtual void polygon_filled(const std::vector<Point2>& points, Rgba color) = 0;
  // Triangles (three indices each) over `points`, all in one colour.
  virtual void triangles(const std::vector<Point2>& points, const std::vector<uint16_t>& indices, Rgba color) = 0;
  // Triangles of a texture: `uvs` pairs with `points`; the texture is tinted by `tint`.
  virtual void textured_triangles(uint64_t texture, const std::vector<Point2>& points, const std::vector<Point2>& uvs,
                                  const std::vector<uint16_t>& indices, Rgba tint) = 0;
  // A texture over min..max with uv (0, 0)-(1, 1).
  virtual void image(uint64_t texture, Point2 min, Point2 max, Rgba tint) = 0;
  // Clipping to min..max intersected with the current clip, until the matching pop_clip.
  virtual void push_clip(Point2 min, Point2 max) = 0;
  virtual void pop_clip() = 0;
  // The size of `text` on one line at `size` points.
  virtual Point2 text_size(float size, std::string_view text) const = 0;
  // Text and its size in one of the faces; painters with one font use it for all.
  virtual void text_in(Point2 pos, float size, Rgba color, std::string_view text, TextFont font) {
    (void)font;
    this->text(pos, size, color, text);
  }
  virtual Point2 text_size_in(float size, std::string_view text, TextFont font) const {
    (void)font;
    return text_size(size, text);
  }
};

class ImGuiPainter final : public Painter {
 public:
  ImGuiPainter(ImDrawList* list, ImFont* font, ImFont* mono = nullptr, ImFont* strong = nullptr)
      : list_(list), font_(font), mono_(mono ? mono : font), strong_(strong ? strong : font) {}
  void line(Point2 a, Point2 b, Rgba color, float width) override;
  void path(const std::vector<Point2>& points, Rgba color, float width, bool closed) override;
  void rect_filled(Point2 min, Point2 max, Rgba color, float rounding) override;
  void rect(Point2 min, Point2 max, Rgba color, float rounding, float width) override;
  void circle_filled(Point2 centre, float radius, Rgba color) override;
  void circle(Point2 centre, float radius, Rgba color, float width) override;
  void text(Point2 pos, float size, Rgba color, std::string_view text, float wrap_width = 0.0f) override;
  void polygon_filled(const std::vector<Point2>& points, Rgba color) override;
  void triangles(const std::vector<Point2>& points, const std::vector<uint16_t>& indices, Rgba color) override;
  void textured_triangles(uint64_t texture, const std::vector<Point2>& points, const std::vector<Point2>& uvs,
                          const std::vector<uint16_t>& indices, Rgba tint) override;
  void image(uint64_t texture, Point2 min, Point2 max, Rgba tint) override;
  void push_clip(Point2 min, Point2 max) override;
  void pop_clip() override;
  Point2 text_size(float size, std::string_view text) const override;
  void text_in(Point2 pos, float size, Rgba color, std::string_view text, TextFont font) override;
  Point2 text_size_in(float size, std::string_view text, TextFont font) const override;

 private:
  ImFont* face(TextFont font) const;

  ImDrawList* list_;
  ImFont* font_;
  ImFont* mono_;
  ImFont* strong_;
};

// One painted call as a test sees it.
struct PaintCall {
  enum class Kind { Line, Path, RectFilled, Rect, CircleFilled, Circle, Text, PolygonFilled, Triangles, Image, PushClip, PopClip };
  Kind kind = Kind::Line;
  std::vector<Point2> points;  // line ends, path points, rect min/max, circle centre, text position
  Rgba color{};
  float width = 0;  // stroke width, rounding of filled rects, radius of circles, size of text
  bool closed = false;
  std::string text;
  std::vector<Point2> uvs;        // texture coordinates of textured triangles
  std::vector<uint16_t> indices;  // triangle indices
  uint64_t texture = 0;           // textured triangles and images
  bool mono = false;              // text in the monospace family
  bool strong = false;            // text in the strong face
  bool operator==(const PaintCall&) const = default;
};

// Keeps every call; text measures 0.5 × size per character wide and size high.
class RecordingPainter final : public Painter {
 public:
  void line(Point2 a, Point2 b, Rgba color, float width) override;
  void path(const std::vector<Point2>& points, Rgba color, float width, bool closed) override;
  void rect_filled(Point2 min, Point2 max, Rgba color, float rounding) override;
  void rect(Point2 min, Point2 max, Rgba color, float rounding, float width) override;
  void circle_filled(Point2 centre, float radius, Rgba color) override;
  void circle(Point2 centre, float radius, Rgba color, float width) override;
  void text(Point2 pos, float size, Rgba color, std::string_view text, float wrap_width = 0.0f) override;
  void polygon_filled(const std::vector<Point2>& points, Rgba color) override;
  void triangles(const std::vector<Point2>& points, const std::vector<uint16_t>& indices, Rgba color) override;
  void textured_triangles(uint64_t texture, const std::vector<Point2>& points, const std::vector<Point2>& uvs,
                          const std::vector<uint16_t>& indices, Rgba tint) override;
  void image(uint64_t texture, Point2 min, Point2 max, Rgba tint) override;
  void push_clip(Point2 min, Point2 max) override;
  void pop_clip() override;
  Point2 text_size(float size, std::string_view text) const override;
  void text_in(Point2 pos, float size, Rgba color, std::string_view text, TextFont font) override;

  std::vector<PaintCall> calls;
};

}  // namespace vv::ui
