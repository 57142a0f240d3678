// The effect sprite of the load job and the orb texture, through the game texture cache and a
// fake tool.
#include <gtest/gtest.h>

#include "src/core/image_encode.h"
#include "src/backend/model_tasks.h"
#include "src/replays/models_cache/model_bake_jobs.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"

namespace vv::model_texture_jobs_test {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// Checks that the load job's effect sprite and the orb texture come from PNG files in the game
// texture cache, and that a missing sprite is extracted by the tool just once. The tests plant
// small PNGs made here, either in the cache itself or in a folder the fake tool takes its output
// from. They then run the job to its end and read the sprite sizes from the channel, where any
// other event is a failure.
std::string png_bytes(uint32_t w, uint32_t h) {
  const std::vector<uint8_t> rgba(size_t{w} * h * 4, 90);
  const std::vector<uint8_t> png = encode_png_rgba(w, h, rgba);
  return {png.begin(), png.end()};
}

class ModelTextureJobs : public ::testing::Test {
 public:
  // One load job; the sprites it sent as width × height.
  std::vector<std::pair<uint32_t, uint32_t>> run_load_job(std::optional<fs::path> game, std::optional<fs::path> tool) {
    auto [tx, rx] = make_channel<AssetEvent>();
    // Each call builds a new context, so between two calls only the files under `data_` and the
    // shared GUI and pool carry over.
    ModelTaskContext ctx{tx,   data_, std::move(game), std::move(tool), std::make_shared<AsyncSemaphore>(4),
                         gui_, pool_, default_model_bake_jobs()};
    BackendRuntime::block_on(run_model_load_job(ctx));
    std::vector<std::pair<uint32_t, uint32_t>> out;
    while (auto e = rx.try_recv()) {
      auto* sprite = std::get_if<asset_events::ParticleTexture>(&e->value);
      if (!sprite) {
        ADD_FAILURE() << "unexpected event " << int(e->kind());
        continue;
      }
      // Four bytes per pixel: an 8 × 4 sprite must carry 128 bytes.
      EXPECT_EQ(sprite->rgba.size(), size_t{sprite->width} * sprite->height * 4);
      out.emplace_back(sprite->width, sprite->height);
    }
    return out;
  }
  fs::path png_of(std::string_view vtex) const { return vpk_asset_png_path(vpk_asset_cache_dir(data_), vtex); }

  TempDir tmp_{"vv_model_textures_"};
  fs::path data_ = tmp_.path() / "data";
  std::shared_ptr<platform::FakeGuiContext> gui_ = std::make_shared<platform::FakeGuiContext>();
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
};

TEST_F(ModelTextureJobs, ACachedPngIsUsedWithoutAGameFolderAndNothingElseIsSentWithout) {
  // With neither a cached file nor a game folder the job finishes quietly: no event, no repaint,
  // and a null orb texture.
  EXPECT_TRUE(run_load_job(std::nullopt, std::nullopt).empty());
  EXPECT_EQ(gui_->repaint_requests.load(), 0);
  EXPECT_EQ(orb_texture_job(data_, std::nullopt, std::nullopt), nullptr);

  // The sprite and the orb get different sizes, 8 × 4 and 2 × 2, so that a mix-up of the two would
  // show.
  testkit::write_file(png_of(kEffectSpriteTexture), png_bytes(8, 4));
  testkit::write_file(png_of(kOrbTexture), png_bytes(2, 2));
  EXPECT_EQ(run_load_job(std::nullopt, std::nullopt), (std::vector<std::pair<uint32_t, uint32_t>>{{8, 4}}));
  EXPECT_EQ(gui_->repaint_requests.load(), 1);
  const ModelTexture orb = orb_texture_job(data_, std::nullopt, std::nullopt);
  ASSERT_TRUE(orb);
  EXPECT_EQ(orb->width, 2u);
}

TEST_F(ModelTextureJobs, TwoRequestsSendTwiceAndExtractOnce) {
  const fs::path game = tmp_.path() / "game";
  testkit::write_file(game_pak_path(game), "pak");
  const fs::path prepared = tmp_.path() / "prepared";
  // The prepared folder is laid out like the texture cache, so the same path function names the
  // file the fake tool hands over.
  testkit::write_file(vpk_asset_png_path(prepared, kEffectSpriteTexture), png_bytes(4, 4));
  testkit::FakeToolScript script{.log = tmp_.path() / "s2v.log", .prepared = prepared};
  const fs::path tool = testkit::write_fake_tool(tmp_.path() / "s2v", script);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(run_load_job(game, tool), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 4}}));
  const std::string log = testkit::read_file(tmp_.path() / "s2v.log");
  // Both runs sent the 4 × 4 sprite, yet the log holds one line: the second run found the PNG that
  // the first had left in the cache.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace vv::model_texture_jobs_test
