#pragma once
// The program's faces (DejaVu Sans and its cuts, DejaVu Sans Mono) and style in a headless
// context, so that layouts measure texts as they do in the window. Make one after
// create_headless_imgui and before the first frame, and keep it while the context draws (it
// holds the font files); `installed` is false when the faces are not on this machine.
#include <filesystem>

#include <imgui.h>

#include "src/main/fonts.h"
#include "src/main/style.h"
#include "src/ui/components/fonts.h"

namespace vv::test {

struct ProgramFaces {
  ProgramFaces() {
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"})
      if (!std::filesystem::exists(dejavu / f)) return;
    fonts = install_fonts(*ImGui::GetIO().Fonts, default_font_definitions({dejavu}));
    ui::set_text_faces({fonts.monospace, fonts.strong, fonts.italic, fonts.strong_italic, fonts.strong_monospace});
    apply_app_style(ImGui::GetStyle());
    installed = true;
  }
  ~ProgramFaces() { ui::set_text_faces({}); }  // the text faces are process-wide
  ProgramFaces(const ProgramFaces&) = delete;
  ProgramFaces& operator=(const ProgramFaces&) = delete;

  AppFonts fonts;
  bool installed = false;
};

}  // namespace vv::test
