#include <gtest/gtest.h>

#include "src/replays/vpk_assets/asset_index.h"
#include "src/replays/vpk_assets/name_hash.h"
#include "tests/support/vpk_assets_test_support.h"

namespace vv {
namespace {

using namespace vpktest;

// Surrounding white space and a plus sign are accepted, but the rest has to be digits. 4294967295
// is the largest 32-bit value and passes; one more gives nothing instead of wrapping round to 0.
// Zero itself is not an id.
TEST(AssetIndex, HeroIds) {
  struct Case {
    std::string value;
    std::optional<uint32_t> id;
  } cases[] = {{"7", 7},           {" 7\t", 7},       {"+7", 7},         {"4294967295", 4294967295u},
               {"0", std::nullopt}, {"-7", std::nullopt}, {"7a", std::nullopt}, {"", std::nullopt},
               {"4294967296", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_hero_id(c.value), c.id) << c.value;
}

TEST(AssetIndex, PickListedPath) {
  // A null set and an empty set both mean the listing is unknown, so the first candidate holding a
  // value wins. A filled set is a filter: with only "b" listed, "a" is passed over although it
  // comes first.
  const std::unordered_set<std::string> only_b{"b"}, neither{"c"}, empty;
  const std::vector<std::optional<std::string>> candidates{std::nullopt, "a", "b"};
  EXPECT_EQ(pick_listed_vtex_path(&only_b, candidates), "b");
  EXPECT_EQ(pick_listed_vtex_path(&empty, candidates), "a");
  EXPECT_EQ(pick_listed_vtex_path(nullptr, candidates), "a");
  EXPECT_EQ(pick_listed_vtex_path(&neither, candidates), std::nullopt);
  EXPECT_EQ(pick_listed_vtex_path(nullptr, {std::nullopt}), std::nullopt);
}

class IndexBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    pak_ = tmp_.path() / "pak01_dir.vpk";
    cache_ = tmp_.path() / "cache";
    // Only the first and last entries belong in the index. The first has to match after
    // lower-casing and turning backslashes round; the second lacks the compiled ending and the
    // third lies outside panorama/images.
    write_file(pak_, vpk_with({"Panorama\\Images\\Heroes\\X_PSD.VTEX_C", "panorama/images/x.vtex",
                               "materials/x.vtex_c", "panorama/images/hud/a_png.vtex_c"}));
  }
  void heroes(const std::string& text) { write_file(cache_ / "scripts" / "heroes.vdata", text); }
  void abilities(const std::string& text) { write_file(cache_ / "scripts" / "abilities.vdata", text); }
  std::optional<VpkAssetIndex> build(std::optional<fs::path> tool = std::nullopt) {
    // 123 and 456 are handed in as the archive's length and time, not taken from the file, so the
    // index must carry them through unchanged.
    return build_vpk_asset_index(pak_, cache_, tool, 123, 456);
  }
  fs::path index_file() const { return cache_ / "vpk_index_v1.json"; }

  TempFolder tmp_;
  fs::path pak_, cache_;
};

TEST_F(IndexBuild, TablesFromTheDecompiledScripts) {
  // A later hero with the same id replaces the whole entry, so no small icon from hero_base
  // remains under id 9. The quoted " 12 " is trimmed to a valid id and keeps an entry even without
  // icons, while id 0 drops hero_bad in spite of its image.
  heroes(R"({
    hero_base = { m_HeroID = 9 m_strIconImageSmall = "file://{images}/heroes/base_sm.psd" }
    hero_a = { _base = hero_base m_strIconHeroCard = "file://{images}/heroes/a_card.png" }
    hero_b = { m_HeroID = 9 m_strMinimapImage = "{images}/heroes/b_mm.psd" }
    hero_c = { m_HeroID = " 12 " }
    hero_bad = { m_HeroID = 0 m_strIconImageSmall = "x.psd" }
  })");
  // An ability needs at least one usable picture to get an entry. The svg of ability_none gives no
  // path, so it is left out; the empty image of upgrade_x only leaves that one field unset.
  abilities(R"({
    ability_hook = { m_strAbilityImage = "file://{images}/abilities/hook.png" }
    ability_none = { m_strAbilityImage = "icons/x.svg" }
    upgrade_x = { m_strShopIconLarge = "file://{images}/upgrades/x.psd" m_strAbilityImage = "" }
  })");
  std::optional<VpkAssetIndex> index = build();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->pak_len, 123u);
  EXPECT_EQ(index->pak_mtime_secs, 456u);
  EXPECT_EQ(index->vtex_paths, (std::unordered_set<std::string>{"panorama/images/heroes/x_psd.vtex_c",
                                                                "panorama/images/hud/a_png.vtex_c"}));
  EXPECT_TRUE(index->vdata_parsed);
  EXPECT_EQ(index->hero_icons.size(), 2u);
  // hero_a inherits id 9, hero_b (later, same id) replaces it.
  EXPECT_EQ(index->hero_icons.at(9), (HeroVpkIcons{std::nullopt, "panorama/images/heroes/b_mm_psd.vtex_c"}));
  EXPECT_EQ(index->hero_icons.at(12), HeroVpkIcons{});
  ASSERT_EQ(index->ability_icons.size(), 2u);
  EXPECT_EQ(index->ability_icons.at(string_token_hash("ability_hook")),
            (AbilityVpkIcons{std::nullopt, "panorama/images/abilities/hook_png.vtex_c"}));
  // Abilities are keyed by the hash of their name, which ignores ASCII case, so the upper-case
  // spelling finds upgrade_x.
  EXPECT_EQ(index->ability_icons.at(string_token_hash("UPGRADE_X")),
            (AbilityVpkIcons{"panorama/images/upgrades/x_psd.vtex_c", std::nullopt}));

  Result<VpkAssetIndex> stored = decode_vpk_asset_index(read_file(index_file()));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, *index);
  // The stored form is compact JSON. The values here hold no spaces, so a space or line break
  // could only come from formatting.
  EXPECT_EQ(read_file(index_file()).find_first_of(" \n"), std::string::npos);
}

TEST_F(IndexBuild, HeroesWithoutAbilitiesWriteNothing) {
  // One script alone still fills its own table, but the flag stays false and the result is not
  // saved.
  heroes("hero_x = { m_HeroID = 7 }");
  std::optional<VpkAssetIndex> index = build();
  ASSERT_TRUE(index);
  EXPECT_FALSE(index->vdata_parsed);
  EXPECT_EQ(index->hero_icons.size(), 1u);
  EXPECT_TRUE(index->ability_icons.empty());
  EXPECT_FALSE(fs::exists(index_file()));
}

TEST_F(IndexBuild, ToolRunsOverBothScriptsAndBrokenArchivesGiveNothing) {
  // The cache folder starts without scripts here, so these two texts reach the index only by way
  // of the tool.
  write_file(tmp_.path() / "out" / "scripts" / "heroes.vdata", "h = { m_HeroID = 7 }");
  write_file(tmp_.path() / "out" / "scripts" / "abilities.vdata", "a = { m_strAbilityImage = \"a.png\" }");
  const fs::path tool = write_fake_tool(tmp_.path() / "s2v", {tmp_.path() / "log", tmp_.path() / "out"});
  std::optional<VpkAssetIndex> index = build(tool);
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->vdata_parsed);
  // The log must hold exactly one line: both scripts are asked for in a single run, as a
  // comma-separated list.
  EXPECT_EQ(read_lines(tmp_.path() / "log"),
            std::vector<std::string>{"-i " + pak_.string() +
                                     " -f scripts/heroes.vdata_c,scripts/abilities.vdata_c -d -o " + cache_.string() +
                                     " --threads 4"});
  // A working tool does not make up for the archive. Unreadable or gone, it gives no index at all,
  // not an empty one.
  write_file(pak_, "junk");
  EXPECT_FALSE(build(tool));
  fs::remove(pak_);
  EXPECT_FALSE(build(tool));
}

TEST(AssetIndexFile, EncodingAndReadingRules) {
  VpkAssetIndex index;
  index.pak_len = 5;
  index.pak_mtime_secs = 6;
  index.vdata_parsed = true;
  // One entry per table keeps the expected text free of any container order.
  index.vtex_paths = {"panorama/images/a.vtex_c"};
  // The quote inside the card value checks escaping, and the two unset icons must be written as
  // null, not left out.
  index.hero_icons[7] = HeroVpkIcons{"s", std::nullopt, std::nullopt, "c\"q"};
  index.ability_icons[42] = AbilityVpkIcons{std::nullopt, "i"};
  const std::string text = encode_vpk_asset_index(index);
  EXPECT_EQ(text,
            R"({"pak_len":5,"pak_mtime_secs":6,"vdata_parsed":true,"vtex_paths":["panorama/images/a.vtex_c"],)"
            R"("hero_icons":{"7":{"small":"s","minimap":null,"vertical":null,"card":"c\"q"}},)"
            R"("ability_icons":{"42":{"shop_large":null,"ability_image":"i"}}})");
  EXPECT_EQ(decode_vpk_asset_index(text), index);

  // Holds the keys most cases share. It leaves out vdata_parsed, the one top-level key shown here
  // to be optional.
  const std::string base = R"("pak_len":5,"pak_mtime_secs":6,"vtex_paths":[],)";
  // Unknown keys are skipped, but a repeated key is refused at each level tried: top level, icon
  // field and id. Neither the first nor the last value quietly wins.
  struct Case {
    const char* label;
    std::string json;
    bool readable;
  } cases[] = {
      {"vdata_parsed missing", "{" + base + R"("hero_icons":{},"ability_icons":{}})", true},
      {"unknown keys and missing icon fields", "{" + base + R"("x":[1],"hero_icons":{"1":{"z":2}},"ability_icons":{}})", true},
      {"pak_len missing", R"({"pak_mtime_secs":6,"vtex_paths":[],"hero_icons":{},"ability_icons":{}})", false},
      {"hero_icons missing", "{" + base + R"("ability_icons":{}})", false},
      {"repeated top-level key", "{" + base + R"("pak_len":5,"hero_icons":{},"ability_icons":{}})", false},
      {"repeated icon key", "{" + base + R"("hero_icons":{"1":{"small":null,"small":"a"}},"ability_icons":{}})", false},
      {"repeated id", "{" + base + R"("hero_icons":{"1":{},"1":{}},"ability_icons":{}})", false},
      {"id over 32 bits", "{" + base + R"("hero_icons":{"4294967296":{}},"ability_icons":{}})", false},
      {"id not decimal", "{" + base + R"("hero_icons":{},"ability_icons":{"x":{}}})", false},
      {"icon not a text", "{" + base + R"("hero_icons":{"1":{"small":3}},"ability_icons":{}})", false},
      {"not JSON", "{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_vpk_asset_index(c.json).has_value(), c.readable) << c.label;
  // Without the flag, the index reads as one made without the script tables.
  EXPECT_FALSE(decode_vpk_asset_index("{" + base + R"("hero_icons":{},"ability_icons":{}})")->vdata_parsed);
}

}  // namespace
}  // namespace vv
