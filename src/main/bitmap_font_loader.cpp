/*
 * Feeds ImGui's font atlas with glyphs taken from bitmap strikes, and inspects faces before they
 * are registered. ImGui drives the callbacks in order: the source callback opens a Face and keeps
 * it in FontLoaderData, the baked callback picks a strike and scale for one size, and the glyph
 * callback uses both to scale, pack and place a bitmap. The two check functions use the same Face
 * wrapper but never touch the atlas.
 */
#include "src/main/bitmap_font_loader.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace vv {
namespace {

// Owns one FreeType library and one face in it. Call one of the open methods once per object: a
// second call would overwrite handles that the destructor must release.
struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  Face() = default;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face() {
    // The face goes first, because FT_Done_FreeType also destroys the library's remaining faces
    // and would leave this handle dangling.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  bool open_file(const char* path, int index) {
    if (FT_Init_FreeType(&library) != 0) return false;
    return FT_New_Face(library, path, index, &face) == 0;
  }
  // FreeType does not copy the bytes, so `data` must stay alive as long as the face.
  bool open(const void* data, size_t size, int index) {
    if (FT_Init_FreeType(&library) != 0) return false;
    return FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), index,
                              &face) == 0;
  }
};

// Per baked size: the strike drawn from and its scale to layout pixels.
struct BakedSize {
  int strike = 0;
  float scale = 1.0f;    // strike pixels to rasterised pixels
  float density = 1.0f;  // rasterised pixels per layout pixel
};

Face* face_of(ImFontConfig* src) { return static_cast<Face*>(src->FontLoaderData); }

// Refuses a face without strikes, because the later callbacks select a strike by index. Until
// release() the unique_ptr frees the face on failure; afterwards source_destroy does.
bool source_init(ImFontAtlas*, ImFontConfig* src) {
  auto face = std::make_unique<Face>();
  if (!face->open(src->FontData, static_cast<size_t>(src->FontDataSize), static_cast<int>(src->FontNo)) ||
      face->face->num_fixed_sizes <= 0)
    return false;
  src->FontLoaderData = face.release();
  return true;
}

void source_destroy(ImFontAtlas*, ImFontConfig* src) {
  delete face_of(src);
  src->FontLoaderData = nullptr;
}

bool source_has_glyph(ImFontAtlas*, ImFontConfig* src, ImWchar c) {
  return FT_Get_Char_Index(face_of(src)->face, c) != 0;
}

// Ascender to descender of a strike, in its pixels.
float strike_height(FT_Face face, int strike) {
  // Selecting changes the face's current size, so callers must select their own strike again
  // afterwards. The metrics are in 1/64 pixel, and the descender is normally negative, so
  // subtracting it adds the part below the baseline.
  if (FT_Select_Size(face, strike) != 0) return 0.0f;
  const float h = static_cast<float>(face->size->metrics.ascender - face->size->metrics.descender) / 64.0f;
  return h > 0.0f ? h : static_cast<float>(face->available_sizes[strike].height);
}

bool baked_init(ImFontAtlas*, ImFontConfig* src, ImFontBaked* baked, void* data) {
  FT_Face face = face_of(src)->face;
  float size = baked->Size;
  // A merged source with its own size keeps its proportion to the font's first source: 24 beside
  // 16 at baked size 32 gives 48.
  if (src->MergeMode && src->SizePixels != 0.0f)
    size *= src->SizePixels / baked->ContainerFont->Sources[0]->SizePixels;
  const float density = src->RasterizerDensity * baked->RasterizerDensity;
  const float wanted = size * density;
  // The smallest strike at least as tall as wanted (scaling down keeps the detail), else the largest.
  int best = -1, largest = 0;
  float best_h = 0.0f, largest_h = 0.0f;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    const float h = strike_height(face, i);
    if (h > largest_h) largest = i, largest_h = h;
    if (h >= wanted && (best < 0 || h < best_h)) best = i, best_h = h;
  }
  // With strikes 64 and 128 high, wanted 80 takes 128 at scale 0.625, while wanted 200 finds none
  // tall enough and enlarges 128 by 1.5625.
  if (best < 0) best = largest, best_h = largest_h;
  auto* s = new (data) BakedSize{best, best_h > 0.0f ? wanted / best_h : 1.0f, density};
  // Only an unmerged source sets the line metrics; merged glyphs are placed on the ascent already
  // there. The search loop left another strike selected, hence the new selection.
  if (!src->MergeMode && FT_Select_Size(face, best) == 0) {
    baked->Ascent = std::ceil(static_cast<float>(face->size->metrics.ascender) / 64.0f * s->scale) / density;
    baked->Descent = std::ceil(static_cast<float>(face->size->metrics.descender) / 64.0f * s->scale) / density;
  }
  return true;
}

// BakedSize was built in memory that ImGui owns and has no destructor work, so there is nothing to
// release.
void baked_destroy(ImFontAtlas*, ImFontConfig*, ImFontBaked*, void*) {}

// One source pixel as premultiplied RGBA; false for a pixel mode this loader does not read.
bool read_pixel(const FT_Bitmap& bm, int x, int y, float px[4]) {
  const int pitch = bm.pitch;
  // With a negative pitch the rows lie bottom up, so in a bitmap of 3 rows y = 0 starts at 2 *
  // -pitch.
  const unsigned char* row =
      pitch >= 0 ? bm.buffer + y * pitch : bm.buffer + (static_cast<int>(bm.rows) - 1 - y) * -pitch;
  switch (bm.pixel_mode) {
    case FT_PIXEL_MODE_BGRA:
      px[0] = row[x * 4 + 2], px[1] = row[x * 4 + 1], px[2] = row[x * 4 + 0], px[3] = row[x * 4 + 3];
      return true;
    case FT_PIXEL_MODE_GRAY:
      // Coverage in all four channels is white premultiplied by that coverage, which scale_to_rgba
      // turns into plain white with alpha.
      px[0] = px[1] = px[2] = px[3] = row[x];
      return true;
    case FT_PIXEL_MODE_MONO:
      // Eight pixels share a byte, leftmost in the highest bit: x = 10 reads byte 1 with mask
      // 0x20.
      px[0] = px[1] = px[2] = px[3] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255.0f : 0.0f;
      return true;
    default: return false;
  }
}

// Area-averaged (down) or nearest (up) scaling into straight-alpha RGBA; empty for an
// unreadable pixel mode.
std::vector<uint32_t> scale_to_rgba(const FT_Bitmap& bm, int w, int h) {
  const int sw = static_cast<int>(bm.width), sh = static_cast<int>(bm.rows);
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // Source rows for one output row, end excluded. From 100 rows to 40, y = 1 averages rows 2 to
    // 4; from 2 to 4, y = 0 would span 0 to 0, and the max keeps row 0 in it.
    const int y0 = y * sh / h, y1 = std::max(y0 + 1, (y + 1) * sh / h);
    for (int x = 0; x < w; ++x) {
      const int x0 = x * sw / w, x1 = std::max(x0 + 1, (x + 1) * sw / w);
      float sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          float px[4];
          if (!read_pixel(bm, sx, sy, px)) return {};
          for (int k = 0; k < 4; ++k) sum[k] += px[k];
        }
      const float n = static_cast<float>((y1 - y0) * (x1 - x0));
      const float a = sum[3] / n;
      auto straight = [&](float c) {
        // Averaging happens on premultiplied values, so clear pixels do not darken the edges. One
        // opaque pixel with red 200 beside a clear one averages to red 100 and alpha 127.5, and
        // dividing restores red 200.
        return a > 0.0f ? static_cast<ImU32>(std::min(255.0f, c / n * 255.0f / a + 0.5f)) : 0u;
      };
      out[static_cast<size_t>(y) * w + x] =
          IM_COL32(straight(sum[0]), straight(sum[1]), straight(sum[2]), static_cast<ImU32>(a + 0.5f));
    }
  }
  return out;
}

bool load_glyph(ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void* data, ImWchar c,
                ImFontGlyph* out, float* out_advance) {
  FT_Face face = face_of(src)->face;
  const FT_UInt index = FT_Get_Char_Index(face, c);
  if (index == 0) return false;
  const BakedSize& s = *static_cast<const BakedSize*>(data);
  // Baked sizes of one source share the FT_Face, so another size may have left a different strike
  // selected.
  if (FT_Select_Size(face, s.strike) != 0 || FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const float advance = static_cast<float>(slot->advance.x) / 64.0f * s.scale / s.density;
  // ImGui wants only the width here, so return before anything is packed and leave `out`
  // untouched.
  if (out_advance) {
    *out_advance = advance;
    return true;
  }
  out->Codepoint = c;
  out->AdvanceX = advance;
  const FT_Bitmap& bm = slot->bitmap;
  // Still a success, so a space keeps its advance; no atlas room is taken.
  if (bm.width == 0 || bm.rows == 0) return true;  // blank glyph

  const int w = std::max(1, static_cast<int>(std::lround(bm.width * s.scale)));
  const int h = std::max(1, static_cast<int>(std::lround(bm.rows * s.scale)));
  // Scaled before packing, so an unreadable pixel mode costs no atlas space.
  const std::vector<uint32_t> pixels = scale_to_rgba(bm, w, h);
  if (pixels.empty()) return false;
  const ImFontAtlasRectId id = ImFontAtlasPackAddRect(atlas, w, h);
  if (id == ImFontAtlasRectId_Invalid) return false;
  ImTextureRect* r = ImFontAtlasPackGetRect(atlas, id);

  const float ref = baked->ContainerFont->Sources[0]->SizePixels;
  const float offset_scale = ref != 0.0f ? baked->Size / ref : 1.0f;
  float off_x = src->GlyphOffset.x * offset_scale;
  // Glyph positions count down from the top of the line, so the ascent moves them from the
  // baseline. bitmap_top counts upwards, which is why it is negated below.
  float off_y = src->GlyphOffset.y * offset_scale + baked->Ascent;
  if (src->PixelSnapH) off_x = IM_ROUND(off_x);
  if (src->PixelSnapV) off_y = IM_ROUND(off_y);
  const float left = static_cast<float>(slot->bitmap_left) * s.scale;
  const float top = -static_cast<float>(slot->bitmap_top) * s.scale;
  out->X0 = left / s.density + off_x;
  out->Y0 = top / s.density + off_y;
  out->X1 = (left + w) / s.density + off_x;
  out->Y1 = (top + h) / s.density + off_y;
  out->Visible = true;
  // Tells ImGui to keep the glyph's own colours instead of tinting it with the text colour.
  out->Colored = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
  out->PackId = id;
  ImFontAtlasBakedSetFontGlyphBitmap(atlas, baked, src, out, r, reinterpret_cast<const unsigned char*>(pixels.data()),
                                     ImTextureFormat_RGBA32, w * 4);
  return true;
}

}  // namespace

const ImFontLoader* bitmap_font_loader() {
  static const ImFontLoader loader = [] {
    ImFontLoader l;
    l.Name = "bitmap strikes";
    l.FontSrcInit = source_init;
    l.FontSrcDestroy = source_destroy;
    l.FontSrcContainsGlyph = source_has_glyph;
    l.FontBakedInit = baked_init;
    l.FontBakedDestroy = baked_destroy;
    l.FontBakedLoadGlyph = load_glyph;
    // The size of the `data` block that ImGui passes to baked_init and load_glyph; it must match
    // the type built there.
    l.FontBakedSrcLoaderDataSize = sizeof(BakedSize);
    return l;
  }();
  return &loader;
}

namespace {

FaceCheck check_face(const FT_Face f) {
  const bool scalable = FT_IS_SCALABLE(f);
  const bool strikes = f->num_fixed_sizes > 0;
  // Ascender 1900 and descender -500 at 2048 units per em give about 1.17.
  const float em = scalable && f->units_per_EM > 0
                       ? static_cast<float>(f->ascender - f->descender) / static_cast<float>(f->units_per_EM)
                       : 0.0f;
  return {scalable || strikes, !scalable && strikes, em > 0.0f ? em : 0.0f};
}

}  // namespace

FaceCheck check_font_face(std::span<const unsigned char> bytes, int face_index) {
  // FreeType takes a negative index as a query about the file, not as a face, so it is refused
  // first.
  if (bytes.size() < 12 || face_index < 0) return {};
  Face face;
  if (!face.open(bytes.data(), bytes.size(), face_index)) return {};
  return check_face(face.face);
}

FileFaceCheck check_font_file(const std::filesystem::path& path, int face_index) {
  if (face_index < 0) return {};
  Face face;
  if (!face.open_file(path.c_str(), face_index)) return {};
  FileFaceCheck out{check_face(face.face), {}};
  if (!out.check.usable) return out;
  FT_UInt index = 0;
  // Characters come in ascending order and index 0 ends the walk, so comparing with the last range
  // is enough: 65, 66, 67, 97 become 65 to 67 and 97 to 97.
  for (FT_ULong c = FT_Get_First_Char(face.face, &index); index != 0; c = FT_Get_Next_Char(face.face, c, &index)) {
    const auto cp = static_cast<char32_t>(c);
    if (!out.coverage.empty() && out.coverage.back().last + 1 == cp) out.coverage.back().last = cp;
    else out.coverage.push_back({cp, cp});
  }
  return out;
}

}  // namespace vv
