#pragma once
// Build settings of Dear ImGui for the whole program (its IMGUI_USER_CONFIG).

// Characters above U+FFFF (emoji, rare CJK) are drawn and typed.
#define IMGUI_USE_WCHAR32
// Glyphs are rasterised by FreeType, loaded on demand; colour glyphs keep their colours.
#define IMGUI_ENABLE_FREETYPE
// Only the current API.
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
