/*
 * Tests how the program finds, installs and draws its fonts, and the look it gives ImGui. Most
 * tests run in a headless ImGui context and follow one path: font folders give FontDefinitions,
 * fallback faces are added, install_fonts puts them into the atlas, and a frame measures or draws
 * text. Glyphs load on demand, so what is in memory depends on what was drawn before. Tests that
 * need fonts the machine lacks are skipped, and the plain tests at the end need no context.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/main/fonts.h"
#include "src/main/style.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/widgets.h"
#include "tests/support/files.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// These two faces also stand in for other fonts: tests copy them under other file names to fake a
// folder's content.
const fs::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

using Names = std::vector<std::string>;

// One headless frame drawing `text` in each of the fonts; glyphs load while it draws.
void draw_frame(const AppFonts& fonts, const std::string& text) {
  ImGui::NewFrame();
  ImGui::Begin("fonts");
  // The six roles may share an ImFont; drawing it again does no harm.
  for (ImFont* f : {fonts.proportional, fonts.monospace, fonts.strong, fonts.italic, fonts.strong_italic,
                    fonts.strong_monospace}) {
    // The size is passed explicitly, so glyphs are baked for 13 pixels whatever the style says.
    ImGui::PushFont(f, 13.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopFont();
  }
  ImGui::End();
  ImGui::Render();
}

// Gives each test a fresh headless ImGui context and thereby an empty font atlas, so faces
// installed by one test cannot reach the next.
class FontFamilies : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test sees a missing context.
    if (!fs::exists(kDejaVuSans) || !fs::exists(kDejaVuMono)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    test::create_headless_imgui(800, 600);
    fs::create_directories(dir_ / "sub");
  }
  void TearDown() override {
    // TearDown runs after a skip as well, when no context was ever created.
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  }

  // Must be declared before dir_, which is initialised from it.
  testkit::TempDir temp_{"vv_fonts_"};
  const fs::path dir_ = temp_.path();
};

// Fake font folders: which fallbacks are registered, in table order, behind which base face.
TEST_F(FontFamilies, RegisteredFacesFollowTheTableOrder) {
  struct Case {
    const char* name;
    // An empty source path means that junk is written under that name instead of a copied font.
    std::vector<std::pair<std::string, fs::path>> files;  // name in the folder, copied from
    Names proportional, monospace;
  } cases[] = {
      {"none of the fonts", {}, {"imgui_default"}, {"imgui_default"}},
      {"only the emoji font", {{"sub/seguiemj.ttf", kDejaVuSans}}, {"imgui_default", "emoji_fallback"},
       {"imgui_default", "emoji_fallback"}},
      {"CJK in the second family only", {{"msjh.ttc", kDejaVuSans}}, {"imgui_default", "cjk_tc"},
       {"imgui_default", "cjk_tc"}},
      {"garbage skipped, found ones in order",
       {{"DejaVuSans.ttf", kDejaVuSans},
        {"DejaVuSansMono.ttf", kDejaVuMono},
        {"msyh.ttc", ""},
        {"sub/malgun.ttf", kDejaVuSans},
        {"seguiemj.ttf", kDejaVuSans}},
       {"dejavu_sans", "cjk_kr", "intl_tahoma", "sym_fallback", "emoji_fallback"},
       {"dejavu_sans_mono", "cjk_kr", "intl_tahoma", "sym_fallback", "emoji_fallback"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so files from the case before cannot be found.
    testkit::TempDir folder{"vv_fontcase_"};
    // Some fonts are placed one level down, which shows that subfolders are searched too.
    fs::create_directories(folder.path() / "sub");
    for (const auto& [name, from] : c.files) {
      // The text opens with the tag of a TrueType collection, so a look at the first bytes alone
      // would accept it.
      if (from.empty()) testkit::write_file(folder.path() / name, "ttcf this is not a font collection at all");
      else fs::copy_file(from, folder.path() / name);
    }
    // Searching only this folder keeps the fonts of the test machine out of the result.
    FontDefinitions defs = default_font_definitions({folder.path()});
    add_fallback_fonts(defs, {folder.path()});
    // The lists are compared in order, because an earlier face is asked for a glyph before a later
    // one.
    EXPECT_EQ(defs.proportional, c.proportional);
    EXPECT_EQ(defs.monospace, c.monospace);
    // No case offers a usable file for this face: msyh.ttc is either absent or junk.
    EXPECT_EQ(defs.find("cjk_sc"), nullptr);
    // Every font of the atlas draws, whatever was found.
    AppFonts fonts = install_fonts(*ImGui::GetIO().Fonts, std::move(defs));
    ASSERT_NE(fonts.proportional, nullptr);
    for (ImFont* f : {fonts.monospace, fonts.strong, fonts.italic, fonts.strong_italic, fonts.strong_monospace})
      EXPECT_NE(f, nullptr);
    // Drawing is part of the check, since a glyph is only read from its font when it is needed.
    draw_frame(fonts, "Abc 123");
  }
}

TEST_F(FontFamilies, StrongAndItalicUseTheirOwnCutsWhenFound) {
  // Tests that want the real bold and slanted cuts read the installed folder directly instead of a
  // faked one.
  const fs::path dejavu = kDejaVuSans.parent_path();
  for (const char* f :
       {"DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf", "DejaVuSansMono-Bold.ttf"})
    if (!fs::exists(dejavu / f)) GTEST_SKIP() << f << " is not installed";
  FontDefinitions defs = default_font_definitions({dejavu});
  EXPECT_EQ(defs.strong, "dejavu_sans_bold");
  EXPECT_EQ(defs.italic, "dejavu_sans_oblique");
  EXPECT_EQ(defs.strong_italic, "dejavu_sans_bold_oblique");
  EXPECT_EQ(defs.strong_monospace, "dejavu_sans_mono_bold");
  AppFonts fonts = install_fonts(*ImGui::GetIO().Fonts, std::move(defs));
  // Guards the index below. The first source is the base face of a font, the one consulted before
  // its fallbacks.
  ASSERT_FALSE(fonts.strong->Sources.empty());
  EXPECT_STREQ(fonts.strong->Sources[0]->Name, "dejavu_sans_bold");
  EXPECT_STREQ(fonts.italic->Sources[0]->Name, "dejavu_sans_oblique");
  EXPECT_STREQ(fonts.strong_monospace->Sources[0]->Name, "dejavu_sans_mono_bold");
  ImGui::NewFrame();
  // FLT_MAX and 0 switch off the width limit and wrapping, so the plain line width is compared.
  const float regular = fonts.proportional->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, "Wide bold text").x;
  const float strong = fonts.strong->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, "Wide bold text").x;
  EXPECT_GT(strong, regular) << "the bold cut is wider";
  ImGui::EndFrame();
}

// With the faces installed, a strong-marked text is measured in the face it is drawn in, so
// buttons sized beforehand and texts cut to a width keep to their boxes.
TEST_F(FontFamilies, StrongTextsAreMeasuredInTheStrongFace) {
  const fs::path dejavu = kDejaVuSans.parent_path();
  if (!fs::exists(dejavu / "DejaVuSans-Bold.ttf")) GTEST_SKIP() << "DejaVuSans-Bold.ttf is not installed";
  AppFonts fonts = install_fonts(*ImGui::GetIO().Fonts, default_font_definitions({dejavu}));
  // Sets faces that the ui helpers keep outside this test, so they must be cleared again before
  // the context with its fonts goes away.
  ui::set_text_faces({fonts.monospace, fonts.strong, fonts.italic, fonts.strong_italic, fonts.strong_monospace});
  ImGui::NewFrame();
  const char* label = "Select Zip...";
  const float regular = ui::text_extent(label, 12.0f).x;
  const float bold = ui::text_extent(label, 12.0f, fonts.strong).x;
  // The rest relies on a real difference; with equal widths the midpoint below would separate
  // nothing.
  ASSERT_GT(bold, regular);
  // The padding applies on the left and on the right.
  const float pad = 2 * ImGui::GetStyle().FramePadding.x;
  EXPECT_FLOAT_EQ(ui::styled_button_size(label, ui::secondary_button_style()).x, bold + pad);
  ui::ButtonStyle plain = ui::secondary_button_style();
  // The same button without the strong mark must be measured in the regular face, so the flag
  // alone decides.
  plain.strong = false;
  EXPECT_FLOAT_EQ(ui::styled_button_size(label, plain).x, regular + pad);

  // A width between the two, so the label fits in the regular face and is too long in the strong
  // one. With widths of 70 and 80, for example, this would be 75.
  const float width = (regular + bold) / 2;
  EXPECT_EQ(ui::fit_text(label, 12.0f, width), label);
  const std::string cut = ui::fit_text(label, 12.0f, width, fonts.strong);
  // A cut text ends in an ellipsis, and the ellipsis has to fit into the width as well.
  EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
  EXPECT_LE(ui::text_extent(cut, 12.0f, fonts.strong).x, width);
  ImGui::EndFrame();
  // Drops the pointers to fonts that die with this test's context.
  ui::set_text_faces({});
}

// The names of the roster check: each codepoint comes from a real face, none from the fallback
// box, and the emoji in colour when a colour emoji font is installed.
TEST_F(FontFamilies, EveryScriptOfTheRosterNamesHasAGlyph) {
  // This test uses the folders the program itself would search, so it shows what the machine can
  // really display.
  FontDefinitions defs = default_font_definitions(default_font_folders(platform::process_environment()));
  add_fallback_fonts(defs, default_font_folders(platform::process_environment()));
  for (const char* name : {"cjk_sc", "thai_leela", "indic_nirmala", "emoji_fallback"})
    if (!defs.find(name)) GTEST_SKIP() << "no font for " << name << " (scripts/setup-deps.sh installs them)";
  // Has to be read before defs is moved into install_fonts.
  const bool colour_emoji = defs.find("emoji_fallback")->bitmap_only;
  AppFonts fonts = install_fonts(*ImGui::GetIO().Fonts, std::move(defs));
  struct Glyph {
    char32_t c;
    const char* what;
  } glyphs[] = {{U'Ż', "Latin with a diacritic"}, {U'美', "Chinese"},      {U'優', "Chinese"},
                {U'龍', "Chinese"},                {U'さ', "Japanese kana"}, {U'김', "Korean"},
                {U'ส', "Thai"},                    {U'अ', "Devanagari"},    {U'★', "a symbol"},
                {U'🔥', "an emoji"},               {U'🎮', "an emoji"}};
  // The fallbacks must stand behind the strong and monospace fonts too, not only the proportional
  // one.
  for (ImFont* font : {fonts.proportional, fonts.monospace, fonts.strong}) {
    ImGui::NewFrame();
    ImFontBaked* baked = font->GetFontBaked(13.0f);
    for (const Glyph& g : glyphs) {
      SCOPED_TRACE(g.what);
      // Returns null when no source has the character. The ordinary lookup would return the
      // replacement glyph and hide the gap.
      const ImFontGlyph* glyph = baked->FindGlyphNoFallback(static_cast<ImWchar>(g.c));
      ASSERT_NE(glyph, nullptr) << "U+" << std::hex << static_cast<uint32_t>(g.c);
      // Also fails if ImWchar has only 16 bits: the fire emoji U+1F525 would then be cut to
      // U+F525.
      EXPECT_EQ(glyph->Codepoint, static_cast<unsigned>(g.c));
      EXPECT_TRUE(glyph->Visible);
    }
    const ImFontGlyph* fire = baked->FindGlyphNoFallback(static_cast<ImWchar>(U'🔥'));
    // SourceIdx tells which of the merged faces supplied the glyph; a plain symbol font with an
    // outline emoji would not do.
    EXPECT_STREQ(font->Sources[fire->SourceIdx]->Name, "emoji_fallback");
    EXPECT_EQ(fire->Colored != 0, colour_emoji);
    ImGui::EndFrame();
  }
}

// With the CJK and emoji collections installed: every font that draws from a file reads the
// one copy its FontFile holds (the atlas holds none of its own), and a fallback's file is read
// only once a glyph of it is drawn.
TEST_F(FontFamilies, EachFontFileIsInMemoryOnce) {
  const auto folders = default_font_folders(platform::process_environment());
  FontDefinitions defs = default_font_definitions(folders);
  add_fallback_fonts(defs, folders);
  for (const char* name : {"cjk_sc", "cjk_jp", "emoji_fallback"})
    if (!defs.find(name)) GTEST_SKIP() << "no font for " << name << " (scripts/setup-deps.sh installs them)";
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  AppFonts fonts = install_fonts(atlas, std::move(defs));
  // defs was moved from, so the faces are reached through the definitions that the installed fonts
  // keep.
  const FontDefinitions& d = *fonts.definitions;
  FontFile& cjk = *d.find("cjk_sc")->file;
  const FontFile& emoji = *d.find("emoji_fallback")->file;
  // Two faces of one collection hold the same FontFile object, so loading it for one serves the
  // other.
  ASSERT_EQ(&cjk, d.find("cjk_jp")->file.get()) << "the faces of one collection share its file";

  // Latin text comes from the base face and gives no reason to read the large fallback files.
  draw_frame(fonts, "Latin only 123");
  EXPECT_FALSE(cjk.loaded()) << "no CJK glyph drawn yet";
  EXPECT_FALSE(emoji.loaded());
  // One line with characters from all the fallbacks of interest; only now may their files be read.
  draw_frame(fonts, "Żółw 美優龍 さくら 김민준 สวัสดี नमस्ते ★ 🔥🎮");
  EXPECT_TRUE(cjk.loaded());
  EXPECT_TRUE(emoji.loaded());

  // Copies per file: the distinct buffers the atlas' sources read, each checked against the file.
  std::map<fs::path, std::set<const void*>> buffers;
  size_t sources = 0;
  for (const ImFontConfig& src : atlas.Sources) {
    // Atlas sources carry the name of their face, which leads back to its file.
    const FontFace* face = d.find(src.Name);
    ASSERT_NE(face, nullptr) << src.Name;
    if (!face->file || src.FontData == nullptr) continue;  // built in, or never needed
    ++sources;
    // The buffer belongs to the FontFile. If the atlas owned it, it would free memory that others
    // still read.
    EXPECT_FALSE(src.FontDataOwnedByAtlas) << src.Name;
    // A set counts distinct addresses, so several sources reading one buffer still count as one
    // copy.
    buffers[face->path].insert(src.FontData);
  }
  // Without this, the single-copy check below could pass merely because no file was used twice.
  EXPECT_GT(sources, buffers.size()) << "several fonts draw from one file";
  // Collects each shared file once, however many faces point to it, so its bytes are not counted
  // twice.
  std::set<const FontFile*> files;
  for (const FontFace& f : d.faces)
    if (f.file) files.insert(f.file.get());
  size_t held = 0, file_bytes = 0;
  for (const FontFile* f : files) {
    held += f->bytes_held();
    if (f->loaded()) file_bytes += fs::file_size(f->path());
  }
  for (const auto& [path, set] : buffers) {
    SCOPED_TRACE(path.string());
    // More than one address would mean that the file is in memory more than once.
    EXPECT_EQ(set.size(), 1u) << "copies of the file";
  }
  EXPECT_EQ(held, file_bytes) << "each file read once, whole";
  // The one buffer must also be the very one the FontFile holds, not a separate single copy.
  EXPECT_EQ(*buffers[cjk.path()].begin(), static_cast<const void*>(cjk.bytes().data()));
}

// The strongest alpha a glyph puts on a pixel of a line `line` high drawn at y = 0, as a share
// of the strongest alpha in its bitmap, as the GPU draws it: a pixel row is drawn when its
// centre lies in the scaled quad and in the line, with the atlas sampled linearly at that
// centre (each texel column on its own).
float drawn_ink(const ImFontAtlas& atlas, const ImFontGlyph& g, float scale, float line) {
  const ImTextureData& tex = *atlas.TexData;
  // A colour atlas keeps alpha as the fourth byte of a pixel; otherwise alpha is the pixel's only
  // byte.
  const int alpha_at = tex.Format == ImTextureFormat_RGBA32 ? 3 : 0;
  auto alpha = [&](int x, int y) {
    // Sampling can ask for a row just outside the texture, and clamping repeats the edge row.
    y = std::clamp(y, 0, tex.Height - 1);
    return tex.Pixels[(static_cast<size_t>(y) * tex.Width + x) * tex.BytesPerPixel + alpha_at] / 255.0f;
  };
  // Glyph coordinates belong to the baked size, so the scale brings them to the size drawn.
  const float y0 = g.Y0 * scale, y1 = g.Y1 * scale;
  const float v0 = g.V0 * tex.Height, v1 = g.V1 * tex.Height;
  // The peak is the strongest texel of the glyph itself, so a thin and pale underscore is judged
  // by its own bitmap.
  float best = 0.0f, peak = 0.0f;
  for (int x = static_cast<int>(g.U0 * tex.Width); x < static_cast<int>(g.U1 * tex.Width); ++x)
    for (int y = static_cast<int>(v0); y < static_cast<int>(v1); ++y) peak = std::max(peak, alpha(x, y));
  // Only rows with their centre above the end of the line count, which imitates a widget clipping
  // at the line height.
  for (int row = 0; row + 0.5f < line; ++row) {
    const float centre = row + 0.5f;
    if (centre < y0 || centre >= y1) continue;
    // Maps the pixel centre to texel rows; the 0.5 is taken off because texel centres lie at half
    // positions. With y0 = 10, y1 = 12, v0 = 100, v1 = 102 and centre 10.5 the result is 100,
    // exactly one texel row. With y1 = 11 it is 100.5, an even mix of rows 100 and 101.
    const float t = v0 + (centre - y0) / (y1 - y0) * (v1 - v0) - 0.5f;
    const int k = static_cast<int>(std::floor(t));
    const float f = t - static_cast<float>(k);
    for (int x = static_cast<int>(g.U0 * tex.Width); x < static_cast<int>(g.U1 * tex.Width); ++x)
      best = std::max(best, (1.0f - f) * alpha(x, k) + f * alpha(x, k + 1));
  }
  // An empty bitmap counts as no ink and avoids a division by zero.
  return peak > 0.0f ? best / peak : 0.0f;
}

// An underscore shows at every size text is drawn at, also between two baked sizes (where the
// baked glyph is scaled) and when a widget clips the text to its line.
TEST_F(FontFamilies, AnUnderscoreShowsAtEverySizeInsideTheLine) {
  const fs::path dejavu = kDejaVuSans.parent_path();
  if (!fs::exists(dejavu / "DejaVuSans-Bold.ttf")) GTEST_SKIP() << "DejaVuSans-Bold.ttf is not installed";
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  AppFonts fonts = install_fonts(atlas, default_font_definitions({dejavu}));
  ImGui::NewFrame();
  for (auto [face, font] : {std::pair{"regular", fonts.proportional}, {"monospace", fonts.monospace},
                            {"strong", fonts.strong}}) {
    // Half steps reach the sizes between two bakes; 0.5 is exact in a float, so the loop does
    // include 24.
    for (float size = 8.0f; size <= 24.0f; size += 0.5f) {
      ImFontBaked* baked = font->GetFontBaked(size);
      SCOPED_TRACE(::testing::Message() << face << " size " << size);
      const ImFontGlyph* g = baked->FindGlyph('_');
      ASSERT_NE(g, nullptr);
      // The scale is the drawn size over the baked one; if 12.5 used a bake of 13, it would be
      // about 0.96. At least two fifths of the glyph's own strength must remain on some pixel.
      EXPECT_GE(drawn_ink(atlas, *g, size / baked->Size, size), 0.4f);
    }
  }
  ImGui::EndFrame();
}

TEST(FontCheck, RejectsBytesTheRasteriserCannotOpen) {
  const std::vector<unsigned char> empty;
  const std::vector<unsigned char> junk(64, 0xAB);
  EXPECT_FALSE(is_usable_font(empty, 0));
  EXPECT_FALSE(is_usable_font(junk, 0));
  // No skip here, so the two rejections above are checked even on a machine without the font.
  if (fs::exists(kDejaVuSans)) {
    const std::string bytes = testkit::read_file(kDejaVuSans);
    const std::vector<unsigned char> real(bytes.begin(), bytes.end());
    EXPECT_TRUE(is_usable_font(real, 0));
    // The second argument is the index of a face within the file.
    EXPECT_FALSE(is_usable_font(real, 1));  // a single face has no second one
  }
}

TEST(TextStyles, EachStyleHasItsFontAndSize) {
  // The fonts are never drawn with; only their addresses tell the two roles apart.
  ImFont prop, mono;
  AppFonts fonts;
  fonts.proportional = &prop;
  fonts.monospace = &mono;
  struct Case {
    TextStyle style;
    ImFont* font;
    float size;
  } cases[] = {{TextStyle::Heading, &prop, 20.0f},
               {TextStyle::Body, &prop, 13.0f},
               {TextStyle::Button, &prop, 12.5f},
               {TextStyle::Small, &prop, 11.0f},
               {TextStyle::Monospace, &mono, 13.0f}};
  for (const auto& c : cases) {
    const StyledFont sf = font_for(fonts, c.style);
    EXPECT_EQ(sf.font, c.font);
    EXPECT_FLOAT_EQ(sf.size, c.size);
  }
}

TEST(AppStyle, ColoursSpacingAndRounding) {
  ImGuiStyle style;
  apply_app_style(style);
  // Adding 0.5 rounds to the nearest integer, because a plain cast would turn 50.9999, a likely
  // float result for 51, into 50.
  auto rgb = [](const ImVec4& v) {
    return std::vector<int>{int(v.x * 255 + 0.5f), int(v.y * 255 + 0.5f), int(v.z * 255 + 0.5f), int(v.w * 255 + 0.5f)};
  };
  EXPECT_EQ(rgb(style.Colors[ImGuiCol_WindowBg]), (std::vector<int>{51, 11, 17, 255}));
  EXPECT_EQ(rgb(style.Colors[ImGuiCol_TableRowBgAlt]), (std::vector<int>{68, 16, 24, 255}));
  EXPECT_EQ(rgb(style.Colors[ImGuiCol_FrameBg]), (std::vector<int>{28, 5, 8, 255}));
  EXPECT_EQ(rgb(style.Colors[ImGuiCol_ButtonActive]), (std::vector<int>{108, 26, 38, 255}));
  // White with an alpha of 42, so the selection stays see-through while the other colours checked
  // here are opaque.
  EXPECT_EQ(rgb(style.Colors[ImGuiCol_TextSelectedBg]), (std::vector<int>{255, 255, 255, 42}));
  EXPECT_EQ(rgb(style.Colors[ImGuiCol_Text]), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_FLOAT_EQ(style.WindowRounding, 10.0f);
  EXPECT_FLOAT_EQ(style.FrameRounding, 7.0f);
  EXPECT_FLOAT_EQ(style.ItemSpacing.x, 8.0f);
  EXPECT_FLOAT_EQ(style.ItemSpacing.y, 6.0f);
  EXPECT_FLOAT_EQ(style.FramePadding.x, 11.0f);
  EXPECT_FLOAT_EQ(style.FramePadding.y, 5.5f);
}

}  // namespace
}  // namespace vv
