#pragma once
// A glyph loader for faces that hold only fixed-size bitmaps, such as colour emoji fonts with
// CBDT or sbix tables: each glyph is taken from the nearest strike and scaled to the size
// asked for. ImGui's FreeType loader only scales outlines.
#include <filesystem>
#include <span>
#include <vector>

struct ImFontLoader;

namespace vv {

// The loader to set as ImFontConfig::FontLoader of such a face.
const ImFontLoader* bitmap_font_loader();

// Whether FreeType opens the face at `face_index`, and whether it has only bitmap strikes.
// `line_height_em` is ascender to descender in ems (0 when the face has no outline metrics).
struct FaceCheck {
  bool usable = false;
  bool bitmap_only = false;
  float line_height_em = 0.0f;
};
FaceCheck check_font_face(std::span<const unsigned char> bytes, int face_index);

// Codepoints a face maps, first to last inclusive.
struct CodepointRange {
  char32_t first = 0;
  char32_t last = 0;
};
struct FileFaceCheck {
  FaceCheck check;
  std::vector<CodepointRange> coverage;  // ascending, apart
};
// The same check on a file, which FreeType reads only in the parts it needs, and the face's
// mapped codepoints.
FileFaceCheck check_font_file(const std::filesystem::path& path, int face_index);

}  // namespace vv
