#pragma once
// Loaders for faces whose bytes a FontFile holds, so each font file is in memory once however
// many fonts draw from it. The atlas neither copies nor frees such a source's bytes (ImGui
// copies the bytes of a source it does not own; the source is added as owned and marked
// borrowed as it is set up). A merged source opens its face only when a glyph it maps is first
// asked for: a fallback collection that nothing on screen needs is never read. A font's first
// source opens at once.
//
// The sources are found by name in the FontDefinitions that the atlas' UserData points to for
// as long as the sources live.
struct ImFontLoader;

namespace vv {

// The loader that draws outlines through ImGui's FreeType loader.
const ImFontLoader* shared_outline_loader();
// The loader that draws faces with bitmap strikes only (colour emoji).
const ImFontLoader* shared_bitmap_loader();

}  // namespace vv
