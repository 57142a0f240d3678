/*
 * Keeps one process-wide set of faces and answers each lookup from it. An unset face is replaced
 * by ImGui's current font at the moment of the call, so a fallback needs a live ImGui context.
 */
#include "src/ui/components/fonts.h"

#include <cfloat>

namespace vv::ui {

namespace {
TextFaces g_faces;

ImFont* or_current(ImFont* font) { return font ? font : ImGui::GetFont(); }
}  // namespace

void set_text_faces(const TextFaces& faces) { g_faces = faces; }

ImFont* monospace_font() { return or_current(g_faces.monospace); }

// Falls back in two steps: the plain monospace face, then the current font.
ImFont* strong_monospace_font() { return g_faces.strong_monospace ? g_faces.strong_monospace : monospace_font(); }

ImFont* text_face(bool strong, bool italic) {
  if (strong && italic) return or_current(g_faces.strong_italic);
  if (strong) return or_current(g_faces.strong);
  if (italic) return or_current(g_faces.italic);
  return ImGui::GetFont();
}

ImVec2 monospace_text_extent(std::string_view text, float size) {
  return monospace_font()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

}  // namespace vv::ui
