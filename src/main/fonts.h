#pragma once
// Fonts: the proportional and monospace families, the nine fallback faces appended behind
// them, and the five text styles.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "src/platform/environment.h"

namespace vv {

// The glyphs a face contributes. ImWchar is 16-bit: nothing above U+FFFF is rasterised.
enum class GlyphSet { Base, International, ChineseCommon, Japanese, Korean, Thai, Devanagari, Symbols, Emoji };
const ImWchar* glyph_ranges(ImFontAtlas& atlas, GlyphSet set);

// One registered face: its family name, where it was read from and the whole file's bytes.
struct FontFace {
  std::string name;
  std::filesystem::path path;
  int face_index = 0;
  std::shared_ptr<const std::vector<unsigned char>> bytes;  // empty for the built-in face
  GlyphSet glyphs = GlyphSet::Base;
};

// Faces by name, and the two families as ordered lists of face names.
struct FontDefinitions {
  std::vector<FontFace> faces;
  std::vector<std::string> proportional;
  std::vector<std::string> monospace;
  const FontFace* find(std::string_view name) const;
};

// Fallback name, the file it has on Windows, and the Linux files that stand in for it.
struct FontCandidate {
  std::string_view file;
  int face_index = 0;
};
struct FallbackFontEntry {
  std::string_view name;
  std::vector<FontCandidate> candidates;  // the Windows file first, then the Linux faces
  GlyphSet glyphs = GlyphSet::Base;
};
const std::vector<FallbackFontEntry>& fallback_font_table();

// /usr/share/fonts, /usr/local/share/fonts, $HOME/.local/share/fonts.
std::vector<std::filesystem::path> default_font_folders(const platform::Environment& env);

// Whether the bytes hold a face the rasteriser can open at that index.
bool is_usable_font(const std::vector<unsigned char>& bytes, int face_index);

// The base families: DejaVu Sans and DejaVu Sans Mono when found, else ImGui's own font.
FontDefinitions default_font_definitions(const std::vector<std::filesystem::path>& folders);
// Appends each fallback that is found and usable, in order, to both families.
void add_fallback_fonts(FontDefinitions& defs, const std::vector<std::filesystem::path>& folders);

enum class TextStyle { Heading, Body, Button, Small, Monospace };

struct TextStyleSize {
  TextStyle style;
  float size;
  bool monospace;
};
// In the order they are set: heading 20, body 13, button 12.5, small 11, monospace 13.
const std::vector<TextStyleSize>& text_style_sizes();

// The rasterised fonts: 13 px proportional and monospace with every fallback merged, and a
// 20 px proportional for headings. Other sizes scale one of these.
struct AppFonts {
  ImFont* body = nullptr;
  ImFont* heading = nullptr;
  ImFont* monospace = nullptr;
  FontDefinitions definitions;  // owns the font bytes for the atlas' lifetime
};

// Replaces the atlas' fonts with the definitions; the first font (body) becomes the default.
AppFonts install_fonts(ImFontAtlas& atlas, FontDefinitions defs);

// The font and scale that draw a text style.
struct ScaledFont {
  ImFont* font = nullptr;
  float scale = 1.0f;
};
ScaledFont font_for(const AppFonts& fonts, TextStyle style);

// Draws with a text style until destroyed.
class ScopedTextStyle {
 public:
  ScopedTextStyle(const AppFonts& fonts, TextStyle style);
  ~ScopedTextStyle();
  ScopedTextStyle(const ScopedTextStyle&) = delete;
  ScopedTextStyle& operator=(const ScopedTextStyle&) = delete;

 private:
  ImFont* font_ = nullptr;
  float saved_scale_ = 1.0f;
};

}  // namespace vv
