#include "src/main/shared_font_loader.h"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "src/main/bitmap_font_loader.h"
#include "src/main/font_faces.h"
#include "src/main/font_file.h"

namespace vv {
namespace {

// A source's state: the face it draws from, and the inner loader's data once opened.
struct LazySource {
  const FontFace* face = nullptr;
  void* inner = nullptr;
  bool open = false;
  bool failed = false;
};

// Ahead of the inner loader's data for each baked size: whether the inner loader set it up.
struct BakedHeader {
  bool ready = false;
};
constexpr size_t kHeaderBytes = alignof(std::max_align_t);
static_assert(sizeof(BakedHeader) <= kHeaderBytes);

bool maps(const FontFace& face, ImWchar c) {
  const auto it = std::upper_bound(face.coverage.begin(), face.coverage.end(), static_cast<char32_t>(c),
                                   [](char32_t v, const CodepointRange& r) { return v < r.first; });
  return it != face.coverage.begin() && static_cast<char32_t>(c) <= std::prev(it)->last;
}

// Ink lying wholly below the baseline that hangs out of the line box (an underscore at many
// sizes) moves up into it, never above the baseline: a widget clips its text to the line.
void lift_into_line(const ImFontBaked& baked, ImFontGlyph& g) {
  const float hanging = std::ceil(g.Y1 - baked.Size - 0.01f);
  const float room = std::floor(g.Y0 - baked.Ascent + 0.01f);
  const float lift = std::min(hanging, room);
  if (lift <= 0.0f) return;
  g.Y0 -= lift;
  g.Y1 -= lift;
}

// The glyph's bitmap again with one clear texel all round, and its quad grown to match. Text
// drawn at a size between two baked sizes is the baked glyph scaled; a quad scaled to less
// than a pixel can miss every pixel centre, and a one-texel stroke (an underscore, a hyphen)
// then vanishes. With the clear border the scaled quad always covers a pixel centre and the
// linear sampling blends the ink in. At its own size the glyph draws as before.
void pad_bitmap(ImFontAtlas* atlas, ImFontGlyph& g) {
  if (!g.Visible || g.PackId == ImFontAtlasRectId_Invalid) return;
  const ImTextureRect* old = ImFontAtlasPackGetRect(atlas, g.PackId);
  if (!old || old->w == 0 || old->h == 0) return;
  const int w = old->w;
  const int h = old->h;
  const int bpp = atlas->TexData->BytesPerPixel;
  const int pw = w + 2;
  std::vector<unsigned char> pixels(static_cast<size_t>(pw) * (h + 2) * bpp, 0);
  for (int y = 0; y < h; ++y)
    std::memcpy(&pixels[(static_cast<size_t>(y + 1) * pw + 1) * bpp], atlas->TexData->GetPixelsAt(old->x, old->y + y),
                static_cast<size_t>(w) * bpp);
  // Adding a rectangle may grow or repack the texture: the copy above is taken first.
  const ImFontAtlasRectId id = ImFontAtlasPackAddRect(atlas, pw, h + 2);
  if (id == ImFontAtlasRectId_Invalid) return;  // no room: the glyph stays as it was
  ImFontAtlasPackDiscardRect(atlas, g.PackId);
  ImTextureData* tex = atlas->TexData;
  const ImTextureRect* r = ImFontAtlasPackGetRect(atlas, id);
  ImFontAtlasTextureBlockConvert(pixels.data(), tex->Format, pw * bpp,
                                 static_cast<unsigned char*>(tex->GetPixelsAt(r->x, r->y)), tex->Format,
                                 tex->GetPitch(), pw, h + 2);
  ImFontAtlasTextureBlockQueueUpload(atlas, tex, r->x, r->y, pw, h + 2);
  const float tx = (g.X1 - g.X0) / static_cast<float>(w);
  const float ty = (g.Y1 - g.Y0) / static_cast<float>(h);
  g.X0 -= tx;
  g.X1 += tx;
  g.Y0 -= ty;
  g.Y1 += ty;
  g.PackId = id;
}

template <const ImFontLoader* (*Inner)()>
struct Shared {
  static LazySource* lazy(ImFontConfig* src) { return static_cast<LazySource*>(src->FontLoaderData); }

  // Calls the inner loader with its own data in the source.
  template <class F>
  static auto with_inner(ImFontConfig* src, F f) {
    LazySource* l = lazy(src);
    src->FontLoaderData = l->inner;
    struct Restore {
      ImFontConfig* src;
      LazySource* l;
      ~Restore() {
        l->inner = src->FontLoaderData;
        src->FontLoaderData = l;
      }
    } restore{src, l};
    return f();
  }

  static bool open(ImFontAtlas* atlas, ImFontConfig* src) {
    LazySource* l = lazy(src);
    if (l->open || l->failed) return l->open;
    const auto bytes = l->face->file->bytes();
    l->failed = true;
    if (bytes.empty()) return false;
    src->FontData = const_cast<unsigned char*>(bytes.data());
    src->FontDataSize = static_cast<int>(bytes.size());
    l->open = with_inner(src, [&] { return Inner()->FontSrcInit(atlas, src); });
    l->failed = !l->open;
    return l->open;
  }

  static bool src_init(ImFontAtlas* atlas, ImFontConfig* src) {
    src->FontDataOwnedByAtlas = false;  // the bytes are the FontFile's
    const auto* defs = static_cast<const FontDefinitions*>(atlas->UserData);
    const FontFace* face = defs ? defs->find(src->Name) : nullptr;
    if (!face || !face->file) return false;
    src->FontLoaderData = new LazySource{face};
    if (!src->MergeMode && !open(atlas, src)) {
      delete lazy(src);
      src->FontLoaderData = nullptr;
      return false;
    }
    return true;
  }

  static void src_destroy(ImFontAtlas* atlas, ImFontConfig* src) {
    LazySource* l = lazy(src);
    if (!l) return;
    if (l->open) with_inner(src, [&] { Inner()->FontSrcDestroy(atlas, src); });
    delete l;
    src->FontLoaderData = nullptr;
  }

  static bool contains(ImFontAtlas* atlas, ImFontConfig* src, ImWchar c) {
    LazySource* l = lazy(src);
    if (!l->open) return !l->failed && maps(*l->face, c);
    return with_inner(src, [&] { return Inner()->FontSrcContainsGlyph(atlas, src, c); });
  }

  static void* inner_data(void* data) { return static_cast<char*>(data) + kHeaderBytes; }

  static bool baked_init(ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void* data) {
    auto* header = new (data) BakedHeader{};
    if (lazy(src)->open)
      header->ready = with_inner(src, [&] { return Inner()->FontBakedInit(atlas, src, baked, inner_data(data)); });
    return true;
  }

  static void baked_destroy(ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void* data) {
    auto* header = static_cast<BakedHeader*>(data);
    if (header->ready && Inner()->FontBakedDestroy)
      with_inner(src, [&] { Inner()->FontBakedDestroy(atlas, src, baked, inner_data(data)); });
    header->ready = false;
  }

  static bool load_glyph(ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void* data, ImWchar c,
                         ImFontGlyph* out, float* out_advance) {
    LazySource* l = lazy(src);
    if (!l->open && (l->failed || !maps(*l->face, c) || !open(atlas, src))) return false;
    auto* header = static_cast<BakedHeader*>(data);
    if (!header->ready)
      header->ready = with_inner(src, [&] { return Inner()->FontBakedInit(atlas, src, baked, inner_data(data)); });
    if (!header->ready) return false;
    const bool loaded = with_inner(src, [&] {
      return Inner()->FontBakedLoadGlyph(atlas, src, baked, inner_data(data), c, out, out_advance);
    });
    if (loaded && out) {
      lift_into_line(*baked, *out);
      pad_bitmap(atlas, *out);
    }
    return loaded;
  }

  static const ImFontLoader* loader() {
    static const ImFontLoader l = [] {
      ImFontLoader x;
      x.Name = Inner()->Name;
      x.FontSrcInit = src_init;
      x.FontSrcDestroy = src_destroy;
      x.FontSrcContainsGlyph = contains;
      x.FontBakedInit = baked_init;
      x.FontBakedDestroy = baked_destroy;
      x.FontBakedLoadGlyph = load_glyph;
      x.FontBakedSrcLoaderDataSize = kHeaderBytes + Inner()->FontBakedSrcLoaderDataSize;
      return x;
    }();
    return &l;
  }
};

const ImFontLoader* freetype_loader() { return ImGuiFreeType::GetFontLoader(); }

}  // namespace

const ImFontLoader* shared_outline_loader() { return Shared<freetype_loader>::loader(); }
const ImFontLoader* shared_bitmap_loader() { return Shared<bitmap_font_loader>::loader(); }

}  // namespace vv
