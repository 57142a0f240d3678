// The hero bake: the hero-select model path, the replay export job over a small pak and a fake
// tool, and the bake task's fallbacks from rig to static cache to studio source with fake seams.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "src/core/text.h"
#include "src/backend/model_tasks.h"
#include "src/backend/model_tasks_studio.h"
#include "src/replays/models_cache/hero_export.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_kinds.h"
#include "tests/support/fake_s2v.h"
#include "src/studio/hero_poser.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/hero_fixture.h"
#include "tests/support/model_export_kit.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv::hero_model_bake_test {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

HeroAsset hero_with(std::optional<std::string> url, uint32_t id = 7) {
  HeroAsset h;
  h.id = id;
  h.name = "Sample";
  if (url) h.models["hero_select"] = *url;
  return h;
}

// The bake task with fake seams.
enum class Seam { Ok, Error, Throw };

struct Fakes {
  Seam rig = Seam::Error;
  Seam studio = Seam::Error;
  Seam bake = Seam::Ok;
  std::atomic<int> rigs{0}, studios{0}, bakes{0};
  fs::path baked_source;
};

HeroStaticModel static_model(size_t meshes) {
  HeroStaticModel m;
  m.meshes.resize(meshes);
  for (ModelMeshV1& mesh : m.meshes) {
    mesh.vertices.assign(24, 0.0f);
    mesh.indices = {0, 1, 2};
  }
  return m;
}

std::shared_ptr<const ModelBakeJobs> fake_jobs(Fakes& f, const fs::path& studio_out) {
  auto jobs = std::make_shared<ModelBakeJobs>();
  jobs->extract_replay_hero = [&f](BlockingPool&, std::optional<fs::path>, std::optional<fs::path>, fs::path,
                                   HeroAsset) -> asio::awaitable<ResultOf<AnimatedRig, AssetFailure>> {
    ++f.rigs;
    if (f.rig == Seam::Throw) throw std::runtime_error("rig threw");
    if (f.rig == Seam::Error) co_return std::unexpected(AssetFailure{AssetFailureCause::ToolFailed, "no rig"});
    AnimatedRig rig;
    rig.joints.resize(1);
    co_return rig;
  };
  jobs->extract_studio_hero = [&f, studio_out](BlockingPool&, std::optional<fs::path>, std::optional<fs::path>,
                                               fs::path, HeroAsset) -> asio::awaitable<ResultOf<fs::path, AssetFailure>> {
    ++f.studios;
    if (f.studio == Seam::Error) co_return std::unexpected(AssetFailure{AssetFailureCause::Other, "no studio model"});
    co_return studio_out;
  };
  jobs->studio_bake = [&f](fs::path source, std::string, fs::path) -> Result<HeroStaticModel> {
    ++f.bakes;
    f.baked_source = source;
    if (f.bake == Seam::Throw) throw std::runtime_error("bake threw");
    if (f.bake == Seam::Error) return fail("No renderable geometry in x");
    return static_model(3);
  };
  return jobs;
}

// An event as (kind, mesh count of a static model; 0 otherwise).
using SentEvent = std::pair<uint8_t, size_t>;

class HeroModelBake : public ::testing::Test {
 public:
  std::vector<SentEvent> run(HeroAsset hero) {
    auto [tx, rx] = make_channel<AssetEvent>();
    ModelTaskContext ctx{tx, data_, std::nullopt, std::nullopt, permits_, gui_, pool_, fake_jobs(fakes_, studio_out_)};
    BackendRuntime::block_on(bake_hero_models_task(ctx, std::move(hero)));
    std::vector<SentEvent> out;
    while (auto e = rx.try_recv()) {
      size_t meshes = 0;
      if (auto* m = std::get_if<asset_events::HeroModel>(&e->value)) meshes = m->model.meshes.size();
      out.emplace_back(e->kind(), meshes);
    }
    EXPECT_EQ(permits_->available(), 4u);
    return out;
  }

  TempDir tmp_{"vv_hero_bake_"};
  fs::path data_ = tmp_.path() / "data";
  fs::path studio_out_ = tmp_.path() / "extracted" / "model.glb";
  Fakes fakes_;
  std::shared_ptr<AsyncSemaphore> permits_ = std::make_shared<AsyncSemaphore>(4);
  std::shared_ptr<platform::FakeGuiContext> gui_ = std::make_shared<platform::FakeGuiContext>();
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
};

TEST_F(HeroModelBake, SelectAssetUrlDerivesTheArchivePathAndPrefersTheArchiveSpelling) {
  constexpr std::string_view kPrefix = "https://bucket.test/assets-api-res/";
  const std::string url = std::string(kPrefix) + "models/heroes/sample/sample/hero_select.glb";
  using Entries = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::optional<std::string> url;
    Entries entries;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"no hero_select model", std::nullopt, std::nullopt, std::nullopt},
      {"another host", "https://elsewhere.test/assets-api-res/models/heroes/x/hero_select.glb", std::nullopt,
       std::nullopt},
      {"shorter than the prefix", "https://bucket.test/", std::nullopt, std::nullopt},
      {"prefix compared with case", "https://Bucket.test/assets-api-res/models/heroes/x/hero_select.glb", std::nullopt,
       std::nullopt},
      {"no entry list: the derived path", url, std::nullopt, "models/heroes/sample/sample.vmdl_c"},
      {"an entry in other case: the derived path in its own case", url,
       Entries{{"Models/Heroes/Sample/Sample.vmdl_c"}}, "models/heroes/sample/sample.vmdl_c"},
      {"the first entry under models/heroes ending with the file name, as stored", url,
       Entries{{"models/props/x/sample.vmdl_c", "Models/Heroes/Other/sample.vmdl_c", "models/heroes/b/sample.vmdl_c"}},
       "Models/Heroes/Other/sample.vmdl_c"},
      {"the file name is not lower-cased", std::string(kPrefix) + "models/heroes/s/Sample/hero_select.glb",
       Entries{{"models/heroes/t/sample.vmdl_c"}}, "models/heroes/s/Sample.vmdl_c"},
      {"nothing matches: the derived path", url, Entries{{"models/heroes/other/other.vmdl_c"}},
       "models/heroes/sample/sample.vmdl_c"},
  };
  for (const Case& c : cases) {
    std::optional<std::span<const std::string>> entries;
    if (c.entries) entries = std::span<const std::string>(*c.entries);
    EXPECT_EQ(hero_select_asset_url(hero_with(c.url), entries, kPrefix), c.want) << c.name;
  }
}

TEST_F(HeroModelBake, TheAnimationListNamesSeventyThreeClips) {
  EXPECT_EQ(std::count(kReplayHeroAnimationList.begin(), kReplayHeroAnimationList.end(), ',') + 1, 73);
  EXPECT_EQ(kReplayHeroAnimationList.size(), 1135u);
  EXPECT_EQ(kReplayHeroAnimationList.find(' '), std::string_view::npos);
}

struct ExportCase {
  const char* name;
  std::optional<std::vector<std::string>> pak;  // none: no archive
  std::string url_rest = "models/heroes/sample/sample/hero_select.glb";
  bool writes_output = true;
  int exit_code = 0;
  std::string stderr_text{};
  bool missing_tool = false;
  std::string want_error{};  // empty: success
  std::optional<std::string> exported{};  // the "-f" value when the tool ran
};

TEST_F(HeroModelBake, ReplayExportJobPassesOnlyArchiveEntriesAndSaysWhyItFailed) {
  // 240 characters: 200 "e", U+FFFD for the invalid byte, 38 "e" and a whole two-byte "é".
  const std::string long_error = std::string(200, 'e') + "\xff" + std::string(38, 'e') + "\xc3\xa9" + std::string(300, 'x');
  const std::string kept = std::string(200, 'e') + "\xef\xbf\xbd" + std::string(38, 'e') + "\xc3\xa9";
  const std::string stored = "Models/Heroes/Sample/Sample.vmdl_c";
  const std::string no_mapping = "No vmdl_c mapping for Sample";
  const std::string failed = "Source2Viewer-CLI replay export failed for " + stored + ": ";
  const ExportCase cases[] = {
      {.name = "the archive's spelling is exported", .pak = std::vector<std::string>{stored}, .exported = stored},
      {.name = "no archive", .pak = std::nullopt, .want_error = no_mapping},
      {.name = "not in the archive", .pak = std::vector<std::string>{"models/heroes/other/other.vmdl_c"},
       .want_error = no_mapping},
      {.name = "an entry the path check refuses", .pak = std::vector<std::string>{"models/heroes/sample/sam ple.vmdl_c"},
       .url_rest = "models/heroes/sample/sam ple/hero_select.glb", .want_error = no_mapping},
      {.name = "exit 0 without output keeps 240 characters of standard error", .pak = std::vector<std::string>{stored},
       .writes_output = false, .stderr_text = long_error, .want_error = failed + kept, .exported = stored},
      {.name = "a non-zero exit", .pak = std::vector<std::string>{stored}, .exit_code = 3, .stderr_text = "bad",
       .want_error = failed + "bad", .exported = stored},
      {.name = "the tool's words without the export's folder", .pak = std::vector<std::string>{stored}, .exit_code = 134,
       .stderr_text = "No space left on device : '{out}/model.exporting.glb'\n",
       .want_error = failed + "No space left on device : 'model.exporting.glb'", .exported = stored},
      {.name = "a tool that is not there", .pak = std::vector<std::string>{stored}, .missing_tool = true,
       .want_error = "Source2Viewer-CLI is not at "},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir{"vv_hero_export_"};
    const fs::path game = dir / "game";
    if (c.pak) {
      test::VpkFixture pak;
      for (const std::string& e : *c.pak) pak.entries.push_back(test::vpk_file(e, ""));
      write_file(game / "game" / "citadel" / "pak01_dir.vpk", test::write_vpk_fixture(pak));
      testkit::write_fake_gameinfo(game / "game" / "citadel");
    }
    write_file(dir / "model_out.glb", "glb");
    std::string stderr_text = c.stderr_text;
    replace_all(stderr_text, "{out}", fs::absolute(dir / "data" / "hero_src" / "hero_7").string());
    testkit::FakeToolScript script{.log = dir / "s2v.log", .exit_code = c.exit_code, .stderr_text = stderr_text};
    if (c.writes_output) script.output_file = dir / "model_out.glb";
    const fs::path tool = c.missing_tool ? dir / "no_tool" : testkit::write_fake_tool(dir / "s2v", script);
    const fs::path out_dir = dir / "data" / "hero_src" / "hero_7";
    const fs::path out_file = out_dir / "model.glb";
    write_file(out_file, "stale");  // an earlier run's model, kept unless this run exports

    ExportStatus done = run_replay_hero_export_job(out_dir, game, hero_with(hero_asset_bucket_prefix() + c.url_rest), tool,
                                             std::string(kReplayHeroAnimationList), out_file, dir / "data");
    if (c.want_error.empty()) {
      EXPECT_TRUE(done) << done.error().detail;
      EXPECT_EQ(testkit::read_file(out_file), "glb");
    } else {
      ASSERT_FALSE(done);
      if (c.missing_tool) EXPECT_TRUE(done.error().detail.starts_with(c.want_error)) << done.error().detail;
      else EXPECT_EQ(done.error().detail, c.want_error);
      if (c.want_error == no_mapping) {
        EXPECT_EQ(done.error().cause, AssetFailureCause::Other) << "the tool never ran";
      }
    }
    if (c.exported) {
      const fs::path citadel = fs::absolute(game) / "game" / "citadel";
      const std::string argv = fmt::format(
          "-i {} --game {} -f {} -d --gltf_export_format glb --gltf_export_materials --gltf_textures_adapt "
          "--gltf_export_animations --gltf_animation_list {} -o {}",
          (citadel / "pak01_dir.vpk").string(), (citadel / "gameinfo.gi").string(), *c.exported,
          kReplayHeroAnimationList, fs::absolute(out_dir / "model.exporting.glb").string());
      // The game's hero data is read first; the export is the last run.
      ASSERT_FALSE(testkit::fake_log_lines(dir / "s2v.log").empty());
      EXPECT_EQ(testkit::fake_log_lines(dir / "s2v.log").back(), argv);
      EXPECT_EQ(testkit::read_file(testkit::fake_refusal_log(dir / "s2v.log")), "");
    }
    if (!done) {
      EXPECT_EQ(testkit::read_file(out_file), "stale");
    }
    EXPECT_FALSE(fs::exists(out_dir / "model.exporting.glb"));
  }
}

TEST_F(HeroModelBake, AKilledExportSaysItTimedOut) {
  TempDir dir{"vv_hero_export_timeout_"};
  testkit::FakeToolScript script{.log = dir / "s2v.log", .stderr_text = "working", .sleep_seconds = 5,
                                 .output_file = dir / "never.glb"};
  write_file(dir / "never.glb", "glb");
  const fs::path tool = testkit::write_fake_tool(dir / "s2v", script);
  const fs::path game = model_export_kit::make_game_dir(dir.path(), {"models/heroes/sample/sample.vmdl_c"});
  ExportStatus done = run_hero_gltf_export(game, tool, dir.path(), "models/heroes/sample/sample.vmdl_c", "idle",
                                           dir / "out" / "model.glb", "export", std::chrono::seconds(1));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().cause, AssetFailureCause::TimedOut);
  EXPECT_TRUE(done.error().detail.starts_with(
      "Source2Viewer-CLI export failed for models/heroes/sample/sample.vmdl_c: timed out after 1 s"))
      << done.error().detail;
  EXPECT_FALSE(fs::exists(dir / "out" / "model.glb"));
}

TEST_F(HeroModelBake, ARigWinsOverAStaticCache) {
  ASSERT_TRUE(write_model_cache_v1(hero_model_cache_path(data_, 7), static_model(2)));
  fakes_.rig = Seam::Ok;
  EXPECT_EQ(run(hero_with(std::nullopt)), (std::vector<SentEvent>{{8, 0}}));
  EXPECT_EQ(fakes_.studios + fakes_.bakes, 0);
  EXPECT_EQ(gui_->repaint_requests.load(), 1);
}

TEST_F(HeroModelBake, FallsBackFromStaticCacheToStudioSourceToFailure) {
  const fs::path cache = hero_model_cache_path(data_, 7);
  const fs::path studio = studio_hero_model_path(data_, 7);
  EXPECT_EQ(studio, data_ / "studio" / "heroes" / "hero_7" / "model.glb");
  struct Case {
    const char* name;
    std::function<void()> setup;
    Seam studio_seam, bake;
    std::vector<SentEvent> want;
    int studios, bakes;
    fs::path baked_source{};
  };
  const Case cases[] = {
      {"a static cache with meshes", [&] { ASSERT_TRUE(write_model_cache_v1(cache, static_model(2))); }, Seam::Error,
       Seam::Ok, {{6, 2}}, 0, 0},
      {"a zero-mesh cache is ignored: the studio source is baked",
       [&] {
         ASSERT_TRUE(write_model_cache_v1(cache, static_model(0)));
         write_file(studio, "glb");
       },
       Seam::Error, Seam::Ok, {{6, 3}}, 0, 1, studio},
      {"folders at both paths count as missing: the extracted model is baked",
       [&] {
         fs::create_directories(cache);
         fs::create_directories(studio);
       },
       Seam::Ok, Seam::Ok, {{6, 3}}, 1, 1, studio_out_},
      {"no studio model", [] {}, Seam::Error, Seam::Ok, {{9, 0}}, 1, 0},
      {"a failed static bake", [&] { write_file(studio, "glb"); }, Seam::Error, Seam::Error, {{9, 0}}, 0, 1, studio},
      {"a throwing static bake", [&] { write_file(studio, "glb"); }, Seam::Error, Seam::Throw, {{9, 0}}, 0, 1, studio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    c.setup();
    fakes_.studio = c.studio_seam;
    fakes_.bake = c.bake;
    fakes_.studios = fakes_.bakes = 0;
    fakes_.baked_source.clear();
    EXPECT_EQ(run(hero_with(std::nullopt)), c.want);
    EXPECT_EQ(fakes_.studios, c.studios);
    EXPECT_EQ(fakes_.bakes, c.bakes);
    EXPECT_EQ(fakes_.baked_source, c.baked_source);
  }
}

TEST_F(HeroModelBake, AThrowingRigSeamIsOneFailure) {
  fakes_.rig = Seam::Throw;
  write_file(studio_hero_model_path(data_, 7), "glb");
  EXPECT_EQ(run(hero_with(std::nullopt)), (std::vector<SentEvent>{{9, 0}}));
  EXPECT_EQ(gui_->repaint_requests.load(), 1);
}

TEST_F(HeroModelBake, TheStudioPoserBakesTheKitHero) {
  const fs::path glb = tmp_.path() / "hero.glb", cache = tmp_.path() / "models" / "hero_7_v1.vtm";
  testkit::write_hero_fixture(glb);
  Result<HeroStaticModel> baked = bake_studio_model_cache_task(default_hero_poser(), glb, "Sample", cache);
  ASSERT_TRUE(baked) << baked.error();
  ASSERT_EQ(baked->meshes.size(), 1u);
  EXPECT_EQ(baked->meshes[0].vertices.size(), 8u * 8);
  EXPECT_EQ(baked->meshes[0].indices.size(), 36u);
  EXPECT_TRUE(fs::exists(cache));
}

}  // namespace
}  // namespace vv::hero_model_bake_test
