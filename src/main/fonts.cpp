#include "src/main/fonts.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>

#include <imgui_freetype.h>

#include "src/main/bitmap_font_loader.h"
#include "src/main/shared_font_loader.h"
#include "src/platform/dirs.h"

namespace vv {
namespace {

constexpr std::string_view kBuiltinFace = "imgui_default";
constexpr std::string_view kBaseProportional = "dejavu_sans";
constexpr std::string_view kBaseMonospace = "dejavu_sans_mono";
constexpr std::string_view kStrongFace = "dejavu_sans_bold";
constexpr std::string_view kItalicFace = "dejavu_sans_oblique";
constexpr std::string_view kStrongItalicFace = "dejavu_sans_bold_oblique";
constexpr std::string_view kStrongMonospaceFace = "dejavu_sans_mono_bold";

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

// The first candidate that exists and opens; faces of one file share it.
std::optional<FontFace> find_face(std::string_view name, const std::vector<FontCandidate>& candidates,
                                  const std::map<std::string, std::filesystem::path>& index,
                                  std::map<std::filesystem::path, std::shared_ptr<FontFile>>& files) {
  for (const auto& c : candidates) {
    auto it = index.find(std::string(c.file));
    if (it == index.end()) continue;
    FileFaceCheck check = check_font_file(it->second, c.face_index);
    if (!check.check.usable) continue;
    auto& file = files[it->second];
    if (!file) file = std::make_shared<FontFile>(it->second);
    return FontFace{std::string(name),          it->second,
                    c.face_index,               file,
                    check.check.bitmap_only,    check.check.line_height_em,
                    std::move(check.coverage)};
  }
  return std::nullopt;
}

// Candidate lists are tried in order; faces of one file share its FontFile.
struct FaceFinder {
  explicit FaceFinder(const std::vector<std::filesystem::path>& folders) : index(index_font_files(folders)) {}
  std::optional<FontFace> find(std::string_view name, const std::vector<FontCandidate>& candidates) {
    return find_face(name, candidates, index, files);
  }
  std::map<std::string, std::filesystem::path> index;
  std::map<std::filesystem::path, std::shared_ptr<FontFile>> files;
};

}  // namespace

const std::vector<FallbackFontEntry>& fallback_font_table() {
  // Noto Sans CJK collections hold JP, KR, SC, TC, HK at faces 0..4. The colour emoji face
  // comes before the monochrome ones.
  static const std::vector<FallbackFontEntry> table = {
      {"cjk_sc",
       {{"msyh.ttc", 0}, {"NotoSansCJK-Regular.ttc", 2}, {"NotoSansCJKsc-Regular.otf", 0},
        {"NotoSansSC-Regular.otf", 0}, {"wqy-microhei.ttc", 0}, {"DroidSansFallbackFull.ttf", 0}}},
      {"cjk_tc",
       {{"msjh.ttc", 0}, {"NotoSansCJK-Regular.ttc", 3}, {"NotoSansCJKtc-Regular.otf", 0},
        {"NotoSansTC-Regular.otf", 0}}},
      {"cjk_jp",
       {{"YuGothM.ttc", 0}, {"NotoSansCJK-Regular.ttc", 0}, {"NotoSansCJKjp-Regular.otf", 0},
        {"NotoSansJP-Regular.otf", 0}}},
      {"cjk_kr",
       {{"malgun.ttf", 0}, {"NotoSansCJK-Regular.ttc", 1}, {"NotoSansCJKkr-Regular.otf", 0},
        {"NotoSansKR-Regular.otf", 0}}},
      {"thai_leela",
       {{"LeelawUI.ttf", 0}, {"NotoSansThai-Regular.ttf", 0}, {"NotoSansThaiUI-Regular.ttf", 0},
        {"Loma.ttf", 0}, {"Garuda.ttf", 0}}},
      {"intl_tahoma", {{"tahoma.ttf", 0}, {"DejaVuSans.ttf", 0}}},
      {"indic_nirmala",
       {{"Nirmala.ttc", 0}, {"NotoSansDevanagari-Regular.ttf", 0}, {"NotoSansDevanagariUI-Regular.ttf", 0},
        {"Lohit-Devanagari.ttf", 0}}},
      {"sym_fallback", {{"seguisym.ttf", 0}, {"DejaVuSans.ttf", 0}}},
      {"emoji_fallback",
       {{"seguiemj.ttf", 0}, {"NotoColorEmoji.ttf", 0}, {"NotoEmoji-Regular.ttf", 0}, {"Symbola.ttf", 0},
        {"Symbola_hint.ttf", 0}}},
  };
  return table;
}

std::vector<std::filesystem::path> default_font_folders(const platform::Environment& env) {
  std::vector<std::filesystem::path> folders{"/usr/share/fonts", "/usr/local/share/fonts"};
  if (auto home = platform::home_dir(env)) folders.push_back(*home / ".local/share/fonts");
  return folders;
}

bool is_usable_font(const std::vector<unsigned char>& bytes, int face_index) {
  return check_font_face(bytes, face_index).usable;
}

FontDefinitions default_font_definitions(const std::vector<std::filesystem::path>& folders) {
  FaceFinder finder(folders);
  FontDefinitions defs;
  auto add_base = [&](std::string_view name, std::string_view file, std::vector<std::string>& family) {
    if (auto face = finder.find(name, {{file, 0}})) {
      defs.faces.push_back(std::move(*face));
      family.emplace_back(name);
      return;
    }
    if (!defs.find(kBuiltinFace)) defs.faces.push_back(FontFace{std::string(kBuiltinFace), {}, 0, nullptr, false, 0.0f, {}});
    family.emplace_back(kBuiltinFace);
  };
  add_base(kBaseProportional, "DejaVuSans.ttf", defs.proportional);
  add_base(kBaseMonospace, "DejaVuSansMono.ttf", defs.monospace);
  auto add_style = [&](std::string_view name, std::string_view file, std::string& slot) {
    if (auto face = finder.find(name, {{file, 0}})) {
      defs.faces.push_back(std::move(*face));
      slot = name;
    }
  };
  add_style(kStrongFace, "DejaVuSans-Bold.ttf", defs.strong);
  add_style(kItalicFace, "DejaVuSans-Oblique.ttf", defs.italic);
  add_style(kStrongItalicFace, "DejaVuSans-BoldOblique.ttf", defs.strong_italic);
  add_style(kStrongMonospaceFace, "DejaVuSansMono-Bold.ttf", defs.strong_monospace);
  return defs;
}

void add_fallback_fonts(FontDefinitions& defs, const std::vector<std::filesystem::path>& folders) {
  FaceFinder finder(folders);
  // A file the base faces already read (DejaVu Sans stands in for two fallbacks) is not read again.
  for (const FontFace& f : defs.faces)
    if (f.file) finder.files.try_emplace(f.path, f.file);
  for (const auto& entry : fallback_font_table()) {
    auto face = finder.find(entry.name, entry.candidates);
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

// What a font adds to its faces: FreeType's emboldening and slant, for faces that are not
// already the bold or oblique cut.
struct Synthetic {
  bool bold = false;
  bool oblique = false;
};

// One font: the base face, then every other face of the family merged behind it, so a glyph
// is taken from the first face that has it. `base` replaces the family's first face when set.
ImFont* add_font(ImFontAtlas& atlas, const FontDefinitions& defs, const std::vector<std::string>& family,
                 std::string_view base, Synthetic base_style, Synthetic fallback_style) {
  ImFont* font = nullptr;
  float base_em = 0.0f;
  for (size_t i = 0; i < family.size(); ++i) {
    const FontFace* face = defs.find(i == 0 && !base.empty() ? base : std::string_view(family[i]));
    if (!face) continue;
    const Synthetic synth = i == 0 ? base_style : fallback_style;
    ImFontConfig cfg;
    cfg.MergeMode = font != nullptr;
    cfg.FontNo = static_cast<ImU32>(face->face_index);
    cfg.FontDataOwnedByAtlas = true;  // not copied: the loader marks the FontFile's bytes borrowed
    // A size is the height from ascender to descender; a merged face gets the base face's em,
    // so a CJK or Thai face with tall metrics does not draw smaller than the Latin text.
    cfg.SizePixels = kBodyTextSize;
    if (!cfg.MergeMode) base_em = face->line_height_em;
    else if (base_em > 0.0f && face->line_height_em > 0.0f) cfg.SizePixels *= face->line_height_em / base_em;
    // Light hinting keeps the advances of the outlines, so text runs as wide as before.
    cfg.FontLoaderFlags = ImGuiFreeTypeLoaderFlags_LoadColor | ImGuiFreeTypeLoaderFlags_LightHinting;
    if (synth.bold) cfg.FontLoaderFlags |= ImGuiFreeTypeLoaderFlags_Bold;
    if (synth.oblique) cfg.FontLoaderFlags |= ImGuiFreeTypeLoaderFlags_Oblique;
    cfg.FontLoader = face->bitmap_only ? shared_bitmap_loader() : shared_outline_loader();
    std::snprintf(cfg.Name, sizeof(cfg.Name), "%s", face->name.c_str());
    ImFont* added = nullptr;
    if (!face->file) {
      cfg.FontLoader = nullptr;  // ImGui's own font: its bytes are the atlas' own
      added = atlas.AddFontDefault(&cfg);
    } else {
      added = atlas.AddFont(&cfg);  // the loader finds the face by name
    }
    if (!font) font = added;
  }
  return font;
}

}  // namespace

AppFonts install_fonts(ImFontAtlas& atlas, FontDefinitions defs) {
  atlas.Clear();
  AppFonts fonts;
  fonts.definitions = std::make_shared<const FontDefinitions>(std::move(defs));
  const FontDefinitions& d = *fonts.definitions;
  atlas.UserData = const_cast<FontDefinitions*>(&d);
  fonts.proportional = add_font(atlas, d, d.proportional, {}, {}, {});
  fonts.monospace = add_font(atlas, d, d.monospace, {}, {}, {});
  // A missing cut falls back to the regular base face, emboldened or slanted.
  fonts.strong = add_font(atlas, d, d.proportional, d.strong, {d.strong.empty(), false}, {true, false});
  fonts.italic = add_font(atlas, d, d.proportional, d.italic, {false, d.italic.empty()}, {false, true});
  fonts.strong_italic =
      add_font(atlas, d, d.proportional, d.strong_italic, {d.strong_italic.empty(), d.strong_italic.empty()},
               {true, true});
  fonts.strong_monospace =
      add_font(atlas, d, d.monospace, d.strong_monospace, {d.strong_monospace.empty(), false}, {true, false});
  if (!fonts.proportional) fonts.proportional = atlas.AddFontDefault();
  for (ImFont** f : {&fonts.monospace, &fonts.strong, &fonts.italic, &fonts.strong_italic, &fonts.strong_monospace})
    if (!*f) *f = fonts.proportional;
  return fonts;
}

StyledFont font_for(const AppFonts& fonts, TextStyle style) {
  for (const auto& s : text_style_sizes())
    if (s.style == style) return {s.monospace ? fonts.monospace : fonts.proportional, s.size};
  return {fonts.proportional, kBodyTextSize};
}

ScopedTextStyle::ScopedTextStyle(const AppFonts& fonts, TextStyle style) {
  const StyledFont sf = font_for(fonts, style);
  if (!sf.font) return;
  ImGui::PushFont(sf.font, sf.size);
  pushed_ = true;
}

ScopedTextStyle::~ScopedTextStyle() {
  if (pushed_) ImGui::PopFont();
}

}  // namespace vv
