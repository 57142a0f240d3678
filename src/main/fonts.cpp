#include "src/main/fonts.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <system_error>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include "src/platform/dirs.h"

namespace vv {
namespace {

constexpr std::string_view kBuiltinFace = "imgui_default";
constexpr std::string_view kBaseProportional = "dejavu_sans";
constexpr std::string_view kBaseMonospace = "dejavu_sans_mono";

// Recursive listing of the font folders: file name -> first path, folders in order and
// each folder's files in sorted path order.
std::map<std::string, std::filesystem::path> index_font_files(const std::vector<std::filesystem::path>& folders) {
  std::map<std::string, std::filesystem::path> index;
  for (const auto& folder : folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) continue;
    std::vector<std::filesystem::path> files;
    auto it = std::filesystem::recursive_directory_iterator(
        folder, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code fec;
      if (it->is_regular_file(fec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) index.try_emplace(f.filename().string(), f);
  }
  return index;
}

std::shared_ptr<const std::vector<unsigned char>> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  return std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
}

// The first candidate that exists and opens; the same path read twice shares its bytes.
std::optional<FontFace> find_face(std::string_view name, const std::vector<FontCandidate>& candidates, GlyphSet glyphs,
                                  const std::map<std::string, std::filesystem::path>& index,
                                  std::map<std::filesystem::path, std::shared_ptr<const std::vector<unsigned char>>>& cache) {
  for (const auto& c : candidates) {
    auto it = index.find(std::string(c.file));
    if (it == index.end()) continue;
    auto& bytes = cache[it->second];
    if (!bytes) bytes = read_whole(it->second);
    if (!bytes || !is_usable_font(*bytes, c.face_index)) continue;
    return FontFace{std::string(name), it->second, c.face_index, bytes, glyphs};
  }
  return std::nullopt;
}

// Candidate lists are tried in order; each found font file is read once per call.
struct FaceFinder {
  explicit FaceFinder(const std::vector<std::filesystem::path>& folders) : index(index_font_files(folders)) {}
  std::optional<FontFace> find(std::string_view name, const std::vector<FontCandidate>& candidates, GlyphSet glyphs) {
    return find_face(name, candidates, glyphs, index, cache);
  }
  std::map<std::string, std::filesystem::path> index;
  std::map<std::filesystem::path, std::shared_ptr<const std::vector<unsigned char>>> cache;
};

const ImWchar kBaseRanges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x215F,
                               0x2190, 0x21FF, 0xFFFD, 0xFFFD, 0};
const ImWchar kInternationalRanges[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0x0400, 0x052F, 0x0590, 0x05FF,
                                        0x0600, 0x06FF, 0x1E00, 0x1EFF, 0};
const ImWchar kDevanagariRanges[] = {0x0900, 0x097F, 0x1CD0, 0x1CFF, 0xA8E0, 0xA8FF, 0};
const ImWchar kSymbolRanges[] = {0x2200, 0x23FF, 0x2460, 0x24FF, 0x2500, 0x27BF, 0x2900, 0x2BFF, 0};
const ImWchar kEmojiRanges[] = {0x2190, 0x21FF, 0x2300, 0x23FF, 0x25A0, 0x27BF, 0x2B00, 0x2BFF,
                                0x3030, 0x3030, 0x303D, 0x303D, 0x3297, 0x3297, 0x3299, 0x3299, 0};

}  // namespace

const ImWchar* glyph_ranges(ImFontAtlas& atlas, GlyphSet set) {
  switch (set) {
    case GlyphSet::Base: return kBaseRanges;
    case GlyphSet::International: return kInternationalRanges;
    case GlyphSet::ChineseCommon: return atlas.GetGlyphRangesChineseSimplifiedCommon();
    case GlyphSet::Japanese: return atlas.GetGlyphRangesJapanese();
    case GlyphSet::Korean: return atlas.GetGlyphRangesKorean();
    case GlyphSet::Thai: return atlas.GetGlyphRangesThai();
    case GlyphSet::Devanagari: return kDevanagariRanges;
    case GlyphSet::Symbols: return kSymbolRanges;
    case GlyphSet::Emoji: return kEmojiRanges;
  }
  return kBaseRanges;
}

const FontFace* FontDefinitions::find(std::string_view name) const {
  for (const auto& f : faces)
    if (f.name == name) return &f;
  return nullptr;
}

const std::vector<FallbackFontEntry>& fallback_font_table() {
  // Noto Sans CJK collections hold JP, KR, SC, TC, HK at faces 0..4.
  static const std::vector<FallbackFontEntry> table = {
      {"cjk_sc",
       {{"msyh.ttc", 0}, {"NotoSansCJK-Regular.ttc", 2}, {"NotoSansCJKsc-Regular.otf", 0},
        {"NotoSansSC-Regular.otf", 0}, {"wqy-microhei.ttc", 0}, {"DroidSansFallbackFull.ttf", 0}},
       GlyphSet::ChineseCommon},
      {"cjk_tc",
       {{"msjh.ttc", 0}, {"NotoSansCJK-Regular.ttc", 3}, {"NotoSansCJKtc-Regular.otf", 0},
        {"NotoSansTC-Regular.otf", 0}},
       GlyphSet::ChineseCommon},
      {"cjk_jp",
       {{"YuGothM.ttc", 0}, {"NotoSansCJK-Regular.ttc", 0}, {"NotoSansCJKjp-Regular.otf", 0},
        {"NotoSansJP-Regular.otf", 0}},
       GlyphSet::Japanese},
      {"cjk_kr",
       {{"malgun.ttf", 0}, {"NotoSansCJK-Regular.ttc", 1}, {"NotoSansCJKkr-Regular.otf", 0},
        {"NotoSansKR-Regular.otf", 0}},
       GlyphSet::Korean},
      {"thai_leela",
       {{"LeelawUI.ttf", 0}, {"NotoSansThai-Regular.ttf", 0}, {"NotoSansThaiUI-Regular.ttf", 0},
        {"Loma.ttf", 0}, {"Garuda.ttf", 0}},
       GlyphSet::Thai},
      {"intl_tahoma", {{"tahoma.ttf", 0}, {"DejaVuSans.ttf", 0}}, GlyphSet::International},
      {"indic_nirmala",
       {{"Nirmala.ttc", 0}, {"NotoSansDevanagari-Regular.ttf", 0}, {"NotoSansDevanagariUI-Regular.ttf", 0},
        {"Lohit-Devanagari.ttf", 0}},
       GlyphSet::Devanagari},
      {"sym_fallback", {{"seguisym.ttf", 0}, {"DejaVuSans.ttf", 0}}, GlyphSet::Symbols},
      {"emoji_fallback",
       {{"seguiemj.ttf", 0}, {"NotoEmoji-Regular.ttf", 0}, {"Symbola.ttf", 0}, {"Symbola_hint.ttf", 0}},
       GlyphSet::Emoji},
  };
  return table;
}

std::vector<std::filesystem::path> default_font_folders(const platform::Environment& env) {
  std::vector<std::filesystem::path> folders{"/usr/share/fonts", "/usr/local/share/fonts"};
  if (auto home = platform::home_dir(env)) folders.push_back(*home / ".local/share/fonts");
  return folders;
}

bool is_usable_font(const std::vector<unsigned char>& bytes, int face_index) {
  if (bytes.size() < 12 || face_index < 0) return false;
  const int count = stbtt_GetNumberOfFonts(bytes.data());
  if (count <= face_index) return false;
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), face_index);
  if (offset < 0 || static_cast<size_t>(offset) + 12 > bytes.size()) return false;
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, bytes.data(), offset) != 0;
}

FontDefinitions default_font_definitions(const std::vector<std::filesystem::path>& folders) {
  FaceFinder finder(folders);
  FontDefinitions defs;
  auto add_base = [&](std::string_view name, std::string_view file, std::vector<std::string>& family) {
    if (auto face = finder.find(name, {{file, 0}}, GlyphSet::Base)) {
      defs.faces.push_back(std::move(*face));
      family.emplace_back(name);
      return;
    }
    if (!defs.find(kBuiltinFace)) defs.faces.push_back(FontFace{std::string(kBuiltinFace), {}, 0, nullptr, GlyphSet::Base});
    family.emplace_back(kBuiltinFace);
  };
  add_base(kBaseProportional, "DejaVuSans.ttf", defs.proportional);
  add_base(kBaseMonospace, "DejaVuSansMono.ttf", defs.monospace);
  return defs;
}

void add_fallback_fonts(FontDefinitions& defs, const std::vector<std::filesystem::path>& folders) {
  FaceFinder finder(folders);
  for (const auto& entry : fallback_font_table()) {
    auto face = finder.find(entry.name, entry.candidates, entry.glyphs);
    if (!face) continue;  // missing or unusable: skipped without a word
    std::erase_if(defs.faces, [&](const FontFace& f) { return f.name == entry.name; });
    defs.faces.push_back(std::move(*face));
    defs.proportional.emplace_back(entry.name);
    defs.monospace.emplace_back(entry.name);
  }
}

const std::vector<TextStyleSize>& text_style_sizes() {
  static const std::vector<TextStyleSize> sizes = {
      {TextStyle::Heading, 20.0f, false}, {TextStyle::Body, 13.0f, false},     {TextStyle::Button, 12.5f, false},
      {TextStyle::Small, 11.0f, false},   {TextStyle::Monospace, 13.0f, true},
  };
  return sizes;
}

namespace {

// Adds one family at one size: its first face, then the others merged behind it.
ImFont* add_family(ImFontAtlas& atlas, const FontDefinitions& defs, const std::vector<std::string>& family, float size,
                   bool with_fallbacks) {
  ImFont* font = nullptr;
  for (size_t i = 0; i < family.size(); ++i) {
    if (i > 0 && !with_fallbacks) break;
    const FontFace* face = defs.find(family[i]);
    if (!face) continue;
    ImFontConfig cfg;
    cfg.MergeMode = font != nullptr;
    cfg.FontNo = face->face_index;
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    cfg.PixelSnapH = false;
    cfg.FontDataOwnedByAtlas = false;  // the bytes stay with the definitions
    cfg.SizePixels = size;
    const ImWchar* ranges = glyph_ranges(atlas, face->glyphs);
    std::snprintf(cfg.Name, sizeof(cfg.Name), "%s %.0f", face->name.c_str(), size);
    ImFont* added = nullptr;
    if (!face->bytes) {
      cfg.OversampleH = 1;
      added = atlas.AddFontDefault(&cfg);
    } else {
      added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face->bytes->data()),
                                         static_cast<int>(face->bytes->size()), size, &cfg, ranges);
    }
    if (!font) font = added;
  }
  return font;
}

}  // namespace

AppFonts install_fonts(ImFontAtlas& atlas, FontDefinitions defs) {
  atlas.Clear();
  AppFonts fonts;
  fonts.definitions = std::move(defs);
  fonts.body = add_family(atlas, fonts.definitions, fonts.definitions.proportional, 13.0f, true);
  fonts.heading = add_family(atlas, fonts.definitions, fonts.definitions.proportional, 20.0f, false);
  fonts.monospace = add_family(atlas, fonts.definitions, fonts.definitions.monospace, 13.0f, true);
  if (!fonts.body) fonts.body = atlas.AddFontDefault();
  if (!fonts.heading) fonts.heading = fonts.body;
  if (!fonts.monospace) fonts.monospace = fonts.body;
  return fonts;
}

ScaledFont font_for(const AppFonts& fonts, TextStyle style) {
  for (const auto& s : text_style_sizes()) {
    if (s.style != style) continue;
    ImFont* base = s.monospace ? fonts.monospace : (s.size >= 20.0f ? fonts.heading : fonts.body);
    if (!base) return {};
    const float raster = base->FontSize > 0.0f ? base->FontSize : s.size;
    return {base, s.size / raster};
  }
  return {fonts.body, 1.0f};
}

ScopedTextStyle::ScopedTextStyle(const AppFonts& fonts, TextStyle style) {
  ScaledFont sf = font_for(fonts, style);
  font_ = sf.font;
  if (!font_) return;
  saved_scale_ = font_->Scale;
  font_->Scale = saved_scale_ * sf.scale;
  ImGui::PushFont(font_);
}

ScopedTextStyle::~ScopedTextStyle() {
  if (!font_) return;
  // Restore before popping, so the outer font's size is computed from its own scale.
  font_->Scale = saved_scale_;
  ImGui::PopFont();
}

}  // namespace vv
