/*
 * Pins how picture references turn into the paths of compiled textures in the game archive. A
 * script reference gives one path or none, while a picture address gives an ordered list of
 * guesses, because its own extension is dropped.
 */
#include <gtest/gtest.h>

#include "src/replays/vpk_assets/image_paths.h"

namespace vv {
namespace {

TEST(ImagePaths, PanoramaReferences) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"file://{images}/heroes/example_sm.psd", "panorama/images/heroes/example_sm_psd.vtex_c"},
      {"panorama:\"file://{images}/hud/Abilities/X.PNG\"", "panorama/images/hud/abilities/x_png.vtex_c"},
      {"{images}/upgrades/icon.webp", "panorama/images/upgrades/icon_webp.vtex_c"},
      {"images\\heroes\\card.jpeg", "panorama/images/heroes/card_jpeg.vtex_c"},
      {"panorama/images/minimap/base/Map_psd.vtex_c", "panorama/images/minimap/base/map_psd.vtex_c"},
      {"ui/x.tga", "panorama/images/ui/x_tga.vtex_c"},
      {"heroes/example", "panorama/images/heroes/example_psd.vtex_c"},
      {"  //x.jpg ", "panorama/images/x_jpg.vtex_c"},
      {"icons/logo.svg", std::nullopt},
      {"icons/logo.vsvg_c", std::nullopt},
      {"", std::nullopt},
      {" \"\" ", std::nullopt},
      {"file://{images}/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(panorama_image_vtex_path(c.in), c.out) << c.in;
}

TEST(ImagePaths, UrlCandidates) {
  // The order psd, png, tga is part of the check, since vectors compare element by element.
  auto three = [](const std::string& folder, const std::string& stem) {
    return std::vector<std::string>{folder + stem + "_psd.vtex_c", folder + stem + "_png.vtex_c",
                                    folder + stem + "_tga.vtex_c"};
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string hud = "panorama/images/hud/", plain = "panorama/images/";
  struct Case {
    std::string in;
    // Puts the hud guesses first and keeps the plain ones as a fallback. Paths under abilities/
    // get both even when this is false, and a path already under hud/ is not prefixed a second
    // time.
    bool prefer_hud;
    std::vector<std::string> out;
  } cases[] = {
      {"https://a.test/images/heroes/example_card.png?v=3", false, three(plain, "heroes/example_card")},
      {"https://a.test/images/abilities/hero_a/hook.webp", false,
       join(three(hud, "abilities/hero_a/hook"), three(plain, "abilities/hero_a/hook"))},
      {"images/heroes/x.psd", true, join(three(hud, "heroes/x"), three(plain, "heroes/x"))},
      {"images/hud/x.psd", true, three(plain, "hud/x")},
      {"file://{images}/x.png", false, {}},
      {"file://{images}/x.png", true, {}},
      {"https://a.test/images/x.svg", true, {}},
      {"https://a.test/images/x.png#frag", false, three(plain, "x")},
  };
  for (const Case& c : cases) EXPECT_EQ(image_vtex_candidates(c.in, c.prefer_hud), c.out) << c.in;
}

}  // namespace
}  // namespace vv
