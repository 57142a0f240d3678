#pragma once
// The faces the views draw figures, strong and italic text in. The window sets them once its
// fonts are in the atlas; until then, and in headless frames, the current font stands in.
#include <string_view>

#include <imgui.h>

namespace vv::ui {

struct TextFaces {
  ImFont* monospace = nullptr;
  ImFont* strong = nullptr;
  ImFont* italic = nullptr;
  ImFont* strong_italic = nullptr;
  ImFont* strong_monospace = nullptr;
};
void set_text_faces(const TextFaces& faces);

// The monospace face for figures (clocks, counts, K/D/A), and its strong cut.
ImFont* monospace_font();
ImFont* strong_monospace_font();
// The face of strong and of italic text, or of both.
ImFont* text_face(bool strong, bool italic);
inline ImFont* strong_font() { return text_face(true, false); }

// The size of one line of text at `size` points in the monospace face.
ImVec2 monospace_text_extent(std::string_view text, float size);

// Draws in `font` (none: the current one) at `size` points (0: the current size) until destroyed.
class ScopedFont {
 public:
  explicit ScopedFont(ImFont* font, float size = 0.0f) { ImGui::PushFont(font, size); }
  ~ScopedFont() { ImGui::PopFont(); }
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;
};

}  // namespace vv::ui
