#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>

#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/hero_models.h"
#include "src/replays/vpk_assets/index_cache.h"
#include "tests/support/vpk_assets_test_support.h"

namespace vv {
namespace {

using namespace vpktest;

TEST(IndexCache, ToolPathsCompareByComponents) {
  struct Case {
    std::optional<fs::path> a, b;
    bool same;
  } cases[] = {
      {std::nullopt, std::nullopt, true},
      {std::nullopt, fs::path("/x"), false},
      {fs::path("C:/Games/Deadlock"), fs::path("C:\\Games\\Deadlock\\"), true},
      {fs::path("C:/Games/Deadlock"), fs::path("C:\\Games\\deadlock"), false},
      {fs::path("/opt//s2v/./cli"), fs::path("/opt/s2v/cli/"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(same_tool_path(c.a, c.b), c.same);
}

class IndexCacheLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = tmp_.path() / "Deadlock";
    write_file(game_pak_path(game_), vpk_with({"panorama/images/heroes/x_sm_psd.vtex_c"}));
    set_pak_time(1700000000);
    write_file(tmp_.path() / "out" / "scripts" / "heroes.vdata",
               R"(hero_x = { m_HeroID = 7 m_strIconImageSmall = "file://{images}/heroes/x_sm.psd" })");
    write_file(tmp_.path() / "out" / "scripts" / "abilities.vdata", R"(a = { m_strAbilityImage = "a.png" })");
    tool_ = write_fake_tool(tmp_.path() / "s2v", {log(), tmp_.path() / "out"});
    ctx_.data_dir = tmp_.path() / "data";
    ctx_.cache_dir = ctx_.data_dir / "cache" / "vpk_assets";
    ctx_.blocking = std::make_shared<BlockingPool>();
  }
  void set_pak_time(time_t t) {
    struct utimbuf times{t, t};
    ::utime(game_pak_path(game_).c_str(), &times);
  }
  fs::path log() const { return tmp_.path() / "s2v.log"; }
  // Each build extracts the ability data (the hero data comes from the hero model lookup's copy).
  size_t builds() const {
    const auto lines = read_lines(log());
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("abilities.vdata_c") != std::string::npos;
    }));
  }
  fs::path index_file() const { return ctx_.cache_dir / "vpk_index_v1.json"; }
  void tools(std::optional<fs::path> game, std::optional<fs::path> s2v) {
    run(sync_tool_paths(ctx_, std::move(game), std::move(s2v)));
  }
  std::optional<VpkAssetIndex> load() { return run(load_vpk_asset_index(ctx_)); }

  TempFolder tmp_;
  fs::path game_, tool_;
  VpkAssetContext ctx_;
};

TEST_F(IndexCacheLoad, BuildsOnceThenServesFromMemory) {
  tools(game_, tool_);
  std::optional<VpkAssetIndex> first = load();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->vdata_parsed);
  EXPECT_EQ(builds(), 1u);
  ASSERT_TRUE(fs::exists(index_file()));
  fs::remove(index_file());
  EXPECT_EQ(load(), first);
  EXPECT_EQ(builds(), 1u);

  // A new last-write second makes both copies stale.
  set_pak_time(1700000001);
  std::optional<VpkAssetIndex> rebuilt = load();
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->pak_mtime_secs, 1700000001u);
  EXPECT_EQ(builds(), 2u);
}

TEST_F(IndexCacheLoad, AnotherToolPathEmptiesMemoryAndTheFreshFileServes) {
  tools(game_, tool_);
  ASSERT_TRUE(load());
  const fs::path copy = tmp_.path() / "s2v-copy";
  fs::copy_file(tool_, copy);
  tools(game_, tmp_.path() / "." / "s2v");  // the same path written differently
  EXPECT_TRUE(ctx_.cached_state);
  tools(game_, copy);
  EXPECT_FALSE(ctx_.cached_state);
  ASSERT_TRUE(load());
  EXPECT_TRUE(ctx_.cached_state);
  EXPECT_EQ(builds(), 1u);
}

TEST_F(IndexCacheLoad, TablesWithoutDecompiledScriptsAreFreshOnlyWithoutATool) {
  tools(game_, std::nullopt);
  std::optional<VpkAssetIndex> plain = load();
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->vdata_parsed);
  EXPECT_FALSE(fs::exists(index_file()));
  EXPECT_EQ(load(), plain);
  tools(game_, tool_);
  std::optional<VpkAssetIndex> full = load();
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->vdata_parsed);
  EXPECT_EQ(builds(), 1u);
}

TEST_F(IndexCacheLoad, WithoutAGameOnlyAStoredFileServes) {
  tools(std::nullopt, tool_);
  EXPECT_FALSE(load());
  EXPECT_EQ(builds(), 0u);
  VpkAssetIndex stored;
  stored.pak_len = 1;
  stored.vdata_parsed = true;
  write_file(index_file(), encode_vpk_asset_index(stored));
  EXPECT_EQ(load(), stored);
  write_file(index_file(), "{broken");
  EXPECT_EQ(load(), stored);  // the memory copy
  EXPECT_EQ(builds(), 0u);
}

TEST_F(IndexCacheLoad, StaleFileIsRebuilt) {
  VpkAssetIndex stored;
  stored.pak_len = 1;
  stored.pak_mtime_secs = 1700000000;
  stored.vdata_parsed = true;
  write_file(index_file(), encode_vpk_asset_index(stored));
  tools(game_, tool_);
  std::optional<VpkAssetIndex> index = load();
  ASSERT_TRUE(index);
  EXPECT_NE(index->pak_len, 1u);
  EXPECT_EQ(builds(), 1u);
}

// A tool that tells its version but fails every extraction: the hero data is asked of it once per
// run and game build, whoever reads it (each hero's replay and studio exports, the asset index of
// every picture batch), until the player asks again or the game changes; the asset index made
// without the tool's tables serves meanwhile.
TEST_F(IndexCacheLoad, AFailingToolIsAskedForTheHeroDataOncePerBuild) {
  const fs::path failing = write_fake_tool(
      tmp_.path() / "s2v-failing", {.log = log(), .exit_code = 2, .stderr_text = "Unhandled exception. exit code: 2"});
  tools(game_, failing);
  auto hero_runs = [&] {
    const auto lines = read_lines(log());
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("heroes.vdata_c") != std::string::npos;
    }));
  };
  for (int hero = 0; hero < 12; ++hero)
    for (int reader = 0; reader < 2; ++reader) {
      const Result<std::string> heroes = game_hero_vdata_or_error(ctx_.data_dir, failing, game_);
      ASSERT_FALSE(heroes);
      EXPECT_NE(heroes.error().find("Unhandled exception"), std::string::npos) << heroes.error();
    }
  for (int batch = 0; batch < 3; ++batch) {
    const std::optional<VpkAssetIndex> index = load();
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->vdata_parsed);
  }
  EXPECT_EQ(hero_runs(), 1u);
  EXPECT_EQ(builds(), 1u);

  // Try again or Rebuild 3D data: asked once more, by the first reader.
  forget_hero_vdata_failure();
  ask_tool_again(ctx_);
  ASSERT_TRUE(load());
  EXPECT_FALSE(game_hero_vdata(ctx_.data_dir, failing, game_));
  EXPECT_EQ(hero_runs(), 2u);
  EXPECT_EQ(builds(), 2u);

  // A new game build: asked again.
  set_pak_time(1700000001);
  EXPECT_FALSE(game_hero_vdata(ctx_.data_dir, failing, game_));
  ASSERT_TRUE(load());
  EXPECT_EQ(hero_runs(), 3u);
  EXPECT_EQ(builds(), 3u);

  // Another tool, one that works: asked, and its data kept without another run.
  tools(game_, tool_);
  EXPECT_TRUE(game_hero_vdata(ctx_.data_dir, tool_, game_));
  EXPECT_TRUE(game_hero_vdata(ctx_.data_dir, tool_, game_));
  EXPECT_EQ(hero_runs(), 4u);
}

}  // namespace
}  // namespace vv
