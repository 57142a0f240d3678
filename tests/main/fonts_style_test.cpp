#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/main/fonts.h"
#include "src/main/style.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

const fs::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDejaVuSans) || !fs::exists(kDejaVuMono)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ImGui::CreateContext();
    fs::create_directories(dir_ / "sub");
  }
  void TearDown() override { if (ImGui::GetCurrentContext()) ImGui::DestroyContext(); }
  void copy(const fs::path& from, const std::string& name) { fs::copy_file(from, dir_ / name); }

  FontDefinitions load() {
    FontDefinitions defs = default_font_definitions({dir_});
    add_fallback_fonts(defs, {dir_});
    return defs;
  }

  // Builds the atlas the way the first frame does; ImGui asserts on unusable bytes.
  void build(FontDefinitions defs) {
    AppFonts fonts = install_fonts(*ImGui::GetIO().Fonts, std::move(defs));
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    EXPECT_NE(pixels, nullptr);
    ASSERT_NE(fonts.body, nullptr);
    EXPECT_FLOAT_EQ(fonts.body->FontSize, 13.0f);
    EXPECT_FLOAT_EQ(fonts.heading->FontSize, 20.0f);
    EXPECT_FLOAT_EQ(fonts.monospace->FontSize, 13.0f);
  }

  testkit::TempDir temp_{"vv_fonts_"};
  const std::filesystem::path dir_ = temp_.path();
};

using Names = std::vector<std::string>;

TEST_F(FontsTest, NoFontFilesLeavesOnlyTheBuiltInFace) {
  FontDefinitions defs = load();
  EXPECT_EQ(defs.proportional, Names{"imgui_default"});
  EXPECT_EQ(defs.monospace, Names{"imgui_default"});
  build(std::move(defs));
}

TEST_F(FontsTest, EmojiOnlyAppendsOneNameAtTheEndOfBothFamilies) {
  copy(kDejaVuSans, "sub/seguiemj.ttf");
  FontDefinitions defs = load();
  EXPECT_EQ(defs.proportional, (Names{"imgui_default", "emoji_fallback"}));
  EXPECT_EQ(defs.monospace, (Names{"imgui_default", "emoji_fallback"}));
  build(std::move(defs));
}

TEST_F(FontsTest, FoundFontsKeepTableOrderAndGarbageIsSkipped) {
  copy(kDejaVuSans, "DejaVuSans.ttf");
  copy(kDejaVuMono, "DejaVuSansMono.ttf");
  testkit::write_file(dir_ / "msyh.ttc", "ttcf this is not a font collection at all");
  copy(kDejaVuSans, "sub/malgun.ttf");
  copy(kDejaVuSans, "seguiemj.ttf");
  FontDefinitions defs = load();
  const Names tail = {"cjk_kr", "intl_tahoma", "sym_fallback", "emoji_fallback"};
  Names prop = {"dejavu_sans"}, mono = {"dejavu_sans_mono"};
  prop.insert(prop.end(), tail.begin(), tail.end());
  mono.insert(mono.end(), tail.begin(), tail.end());
  EXPECT_EQ(defs.proportional, prop);
  EXPECT_EQ(defs.monospace, mono);
  EXPECT_EQ(defs.find("cjk_sc"), nullptr);
  ASSERT_NE(defs.find("cjk_kr"), nullptr);
  EXPECT_EQ(defs.find("cjk_kr")->path, dir_ / "sub/malgun.ttf");
  build(std::move(defs));
}

TEST(FontCheck, RejectsBytesTheRasteriserCannotOpen) {
  const std::vector<unsigned char> empty;
  const std::vector<unsigned char> junk(64, 0xAB);
  EXPECT_FALSE(is_usable_font(empty, 0));
  EXPECT_FALSE(is_usable_font(junk, 0));
  if (fs::exists(kDejaVuSans)) {
    const std::string bytes = testkit::read_file(kDejaVuSans);
    const std::vector<unsigned char> real(bytes.begin(), bytes.end());
    EXPECT_TRUE(is_usable_font(real, 0));
    EXPECT_FALSE(is_usable_font(real, 1));  // a single face has no second one
  }
}

TEST(TextStyles, SizesComeFromTheRasterisedFonts) {
  ImFont body, heading, mono;
  body.FontSize = 13.0f;
  heading.FontSize = 20.0f;
  mono.FontSize = 13.0f;
  AppFonts fonts;
  fonts.body = &body;
  fonts.heading = &heading;
  fonts.monospace = &mono;
  struct Case {
    TextStyle style;
    ImFont* font;
    float size;
  } cases[] = {{TextStyle::Heading, &heading, 20.0f},
               {TextStyle::Body, &body, 13.0f},
               {TextStyle::Button, &body, 12.5f},
               {TextStyle::Small, &body, 11.0f},
               {TextStyle::Monospace, &mono, 13.0f}};
  for (const auto& c : cases) {
    ScaledFont sf = font_for(fonts, c.style);
    EXPECT_EQ(sf.font, c.font);
    EXPECT_FLOAT_EQ(sf.font->FontSize * sf.scale, c.size);
  }
}

TEST(AppStyle, ColoursSpacingAndRounding) {
  ImGuiStyle style;
  apply_app_style(style);
  auto rgb = [](const ImVec4& v) {
    return std::vector<int>{int(v.x * 255 + 0.5f), int(v.y * 255 + 0.5f), int(v.z * 255 + 0.5f), int(v.w * 255 + 0.5f)};
  };
  EXPECT_EQ(rgb(style.Colors[ImGuiCol_WindowBg]), (std::vector<int>{51, 11, 17, 255}));
  EXPECT_EQ(rgb(style.Colors[ImGuiCol_TableRowBgAlt]), (std::vector<int>{68, 16, 24, 255}));
  EXPECT_EQ(rgb(style.Colors[ImGuiCol_FrameBg]), (std::vector<int>{28, 5, 8, 255}));
  EXPECT_EQ(rgb(style.Colors[ImGuiCol_ButtonActive]), (std::vector<int>{108, 26, 38, 255}));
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
