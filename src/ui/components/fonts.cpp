#include "src/ui/components/fonts.h"

#include <cfloat>

namespace vv::ui {

namespace {
ImFont* g_monospace = nullptr;
}

void set_monospace_font(ImFont* font) { g_monospace = font; }

ImFont* monospace_font() { return g_monospace ? g_monospace : ImGui::GetFont(); }

ImVec2 monospace_text_extent(std::string_view text, float size) {
  return monospace_font()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

}  // namespace vv::ui
