#pragma once
// The registered faces and the families drawn from them, as the font set-up (fonts.h) makes
// them and the shared loaders (shared_font_loader.h) find them by name.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/main/bitmap_font_loader.h"
#include "src/main/font_file.h"

namespace vv {

// One registered face: its name, its file (shared by the faces of one file, read when a glyph
// first needs it) and the codepoints it maps.
struct FontFace {
  std::string name;
  std::filesystem::path path;
  int face_index = 0;
  std::shared_ptr<FontFile> file;  // null for the built-in face
  bool bitmap_only = false;  // fixed-size bitmaps only, such as colour emoji
  float line_height_em = 0.0f;  // ascender to descender in ems; 0: unknown
  std::vector<CodepointRange> coverage;
};

// Faces by name, the two families as ordered lists of face names, and the base faces of the
// strong and italic styles and of strong figures (empty: the family's base, slanted or
// emboldened).
struct FontDefinitions {
  std::vector<FontFace> faces;
  std::vector<std::string> proportional;
  std::vector<std::string> monospace;
  std::string strong;
  std::string italic;
  std::string strong_italic;
  std::string strong_monospace;
  const FontFace* find(std::string_view name) const;
};

}  // namespace vv
