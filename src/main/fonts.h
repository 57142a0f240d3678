#pragma once
// Fonts: the proportional and monospace families, the nine fallback faces appended behind
// them, the strong and italic faces, and the five text styles. Glyphs are loaded on demand at
// any size, from the family's faces in order.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "src/main/bitmap_font_loader.h"
#include "src/main/font_faces.h"
#include "src/main/font_file.h"
#include "src/platform/environment.h"

namespace vv {

// Fallback name, the file it has on Windows, and the Linux files that stand in for it.
struct FontCandidate {
  std::string_view file;
  int face_index = 0;
};
struct FallbackFontEntry {
  std::string_view name;
  std::vector<FontCandidate> candidates;  // the Windows file first, then the Linux faces
};
const std::vector<FallbackFontEntry>& fallback_font_table();

// /usr/share/fonts, /usr/local/share/fonts, $HOME/.local/share/fonts.
std::vector<std::filesystem::path> default_font_folders(const platform::Environment& env);

// Whether the bytes hold a face the rasteriser can open at that index.
bool is_usable_font(const std::vector<unsigned char>& bytes, int face_index);

// The base families: DejaVu Sans and DejaVu Sans Mono when found, else ImGui's own font; and
// DejaVu Sans Bold, Oblique and Bold Oblique for the strong and italic styles and DejaVu Sans
// Mono Bold for strong figures when found.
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
inline constexpr float kBodyTextSize = 13.0f;

// The fonts of the atlas. Each merges its base face with the fallbacks in family order; the
// strong and italic ones draw the fallbacks emboldened or slanted. Every font that draws from
// a file shares its one copy of the bytes, and a fallback's file is read when a glyph first
// needs it.
struct AppFonts {
  ImFont* proportional = nullptr;
  ImFont* monospace = nullptr;
  ImFont* strong = nullptr;
  ImFont* italic = nullptr;
  ImFont* strong_italic = nullptr;
  ImFont* strong_monospace = nullptr;
  // Owns the font files for the atlas' lifetime; the atlas' UserData points to it.
  std::shared_ptr<const FontDefinitions> definitions;
};

// Replaces the atlas' fonts with the definitions; the proportional font becomes the default.
AppFonts install_fonts(ImFontAtlas& atlas, FontDefinitions defs);

// The font and size that draw a text style.
struct StyledFont {
  ImFont* font = nullptr;
  float size = kBodyTextSize;
};
StyledFont font_for(const AppFonts& fonts, TextStyle style);

// Draws with a text style until destroyed.
class ScopedTextStyle {
 public:
  ScopedTextStyle(const AppFonts& fonts, TextStyle style);
  ~ScopedTextStyle();
  ScopedTextStyle(const ScopedTextStyle&) = delete;
  ScopedTextStyle& operator=(const ScopedTextStyle&) = delete;

 private:
  bool pushed_ = false;
};

}  // namespace vv
