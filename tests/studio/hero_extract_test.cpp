// Both hero extractions as scenario tables over a fake tool, a small pak and a loopback bucket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/core/text.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/rig_cache_file.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/runtime/runtime.h"
#include "src/studio/extractor.h"
#include "src/studio/hero_model_files.h"
#include "tests/studio/hero_test_kit.h"
#include "tests/support/damage_kit.h"
#include "tests/support/game_build_kit.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv::hero_extract_test {

namespace fs = std::filesystem;
using hero_test_kit::kNurseSelectPath;
using testkit::LoopbackServer;
using testkit::ScriptedAnswer;

// Folder is a path that exists but cannot be run, unlike None, where no tool is given at all.
// Exports and Fails are the same fake script, one delivering the fixture, the other ending with
// exit code 1 and "boom".
enum class Tool { None, Exports, Fails, Folder };
enum class Url { None, Bucket, OtherHost };

// Members are initialised in the order written, and later ones use earlier ones: bucket needs the
// address of server, and data, glb and log need dir. Keep dir and server first.
struct World {
  testkit::TempDir dir;
  LoopbackServer server;
  hero_test_kit::AssetBase bucket{server.base()};
  fs::path data = dir / "data";
  fs::path glb = hero_test_kit::hero_glb(dir.path());
  fs::path log = dir / "s2v.log";

  std::optional<fs::path> tool(Tool t) {
    if (t == Tool::None) return std::nullopt;
    if (t == Tool::Folder) {
      fs::create_directories(dir / "s2v_folder");
      return dir / "s2v_folder";
    }
    testkit::FakeToolScript script;
    script.log = log;
    if (t == Tool::Exports) script.output_file = glb;
    else {
      script.exit_code = 1;
      script.stderr_text = "boom";
    }
    return testkit::write_fake_tool(dir / "s2v", script);
  }
  std::optional<fs::path> game(bool present) {
    if (!present) return std::nullopt;
    // The folder is made on the first call only. stamp_current also calls game(true), so a later
    // call must find the same folder and build; a case without a game still passes nullopt to the
    // extraction even if the folder is there.
    if (!fs::exists(dir / "game")) hero_test_kit::nurse_game_dir(dir.path());
    return dir / "game";
  }
  HeroAsset hero(Url u) {
    if (u == Url::None) return hero_test_kit::nurse(std::nullopt);
    // OtherHost reaches the same server by another host name, so a wrong fetch would be answered
    // and show up in requests() rather than fail unseen.
    const std::string base = u == Url::Bucket ? server.base() : "http://localhost:" + std::to_string(server.port());
    return hero_test_kit::nurse(base + kNurseSelectPath);
  }
  std::string glb_bytes() const { return testkit::read_file(glb); }
  // Marks a seeded cache file as made from the game folder's build.
  void stamp_current(const fs::path& file) {
    // A file that was not seeded gets no stamp. One that was needs it, or the cases would test a
    // change of build instead of the tag and the rig they are about.
    if (fs::exists(file)) {
      ASSERT_TRUE(write_build_stamp(build_stamp_beside(file), game_archive_build(game(true))));
    }
  }
  // The bucket's answer for the nurse's model; a 200 without a body serves the fixture.
  void serve(ScriptedAnswer answer) {
    if (answer.status == 200 && answer.body.empty()) answer.body = glb_bytes();
    server.script(kNurseSelectPath, {answer});
  }
};

template <class R>
asio::awaitable<void> store(asio::awaitable<R> call, std::optional<R>* out, std::atomic<int>* done = nullptr) {
  // The coroutine writes through plain pointers, so out and done must outlive it. The count goes
  // up after the result is stored: whoever sees it raised may read the result.
  out->emplace(co_await std::move(call));
  if (done) ++*done;
}

template <class R>
R run(asio::awaitable<R> call) {
  // The optional lets R be a type without a default constructor. block_on returns after store has
  // finished, so out is filled and still alive when it is moved from.
  std::optional<R> out;
  BackendRuntime::block_on(store(std::move(call), &out));
  return std::move(*out);
}

// runs counts starts of the tool and requests what the bucket was asked. Together they name the
// path taken: 0 and 0 for the cache or no source at all, 1 and 0 for an export alone, 0 and 1 for
// a download alone, 1 and 1 for an export that failed first.
struct StudioCase {
  const char* name;
  std::optional<std::string> old_tag;  // source.txt beside an old model.glb "old"; "-": model without source.txt
  Tool tool;
  bool game;
  Url url;
  ScriptedAnswer answer;
  // The error, or the model bytes ("old", "export", "download") and the tag then in source.txt.
  std::optional<std::string> error;
  const char* model;
  std::optional<std::string> tag;
  size_t runs;
  size_t requests;
};

TEST(StudioHeroModel, CacheExportAndDownload) {
  // The rows follow the order of the attempts: a cached model whose tag fits is returned at once,
  // else the tool exports, else the bucket is asked, and if these fail an old model is kept with
  // its old tag. A model without source.txt is reused only where no export can run. An error is
  // left for a hero without an old model.
  const StudioCase cases[] = {
      {"a tag with a line feed is reused", "local_vmdl_nurse_v4\n", Tool::Exports, true, Url::Bucket, {},
       std::nullopt, "old", "local_vmdl_nurse_v4\n", 0, 0},
      {"no source.txt and no tool: reused", "-", Tool::None, true, Url::Bucket, {}, std::nullopt, "old",
       std::nullopt, 0, 0},
      {"no source.txt with the tool and the game: exported", "-", Tool::Exports, true, Url::Bucket, {},
       std::nullopt, "export", "local_vmdl_nurse_v4", 1, 0},
      {"a showcase tag on a nurse hero: exported again", "local_vmdl_showcase_v3", Tool::Exports, true, Url::Bucket,
       {}, std::nullopt, "export", "local_vmdl_nurse_v4", 1, 0},
      {"a failing export falls back on the download", std::nullopt, Tool::Fails, true, Url::Bucket, {200, ""},
       std::nullopt, "download", "cdn_fallback", 1, 1},
      // A failed export or download keeps the last good model.
      {"404 keeps the old model", "cdn_fallback", Tool::Exports, false, Url::Bucket, {404, "gone"}, std::nullopt,
       "old", "cdn_fallback", 0, 1},
      {"an HTML page is no model: the old one stays", "cdn_fallback", Tool::Exports, false, Url::Bucket,
       {200, "<html></html>"}, std::nullopt, "old", "cdn_fallback", 0, 1},
      {"a failed export offline keeps the old model", "local_vmdl_showcase_v3", Tool::Fails, true, Url::Bucket,
       {404, "gone"}, std::nullopt, "old", "local_vmdl_showcase_v3", 1, 1},
      {"404 without an old model", std::nullopt, Tool::Exports, false, Url::Bucket, {404, "gone"},
       "HTTP 404 Not Found downloading hero GLB", nullptr, std::nullopt, 0, 1},
      {"an address on another host is never fetched", std::nullopt, Tool::None, false, Url::OtherHost, {200, ""},
       "No hero_select model URL or VMDL available for Nurse", nullptr, std::nullopt, 0, 0},
      {"no address: the hero's model from the game files", std::nullopt, Tool::Exports, true, Url::None, {},
       std::nullopt, "export", "local_vmdl_nurse_v4", 1, 0},
      {"no address and a failed export: the export's reason", std::nullopt, Tool::Fails, true, Url::None, {},
       "Source2Viewer-CLI export failed for models/heroes/nurse/nurse.vmdl_c: boom", nullptr, std::nullopt, 1, 0},
      {"no address, no game: nothing to try", std::nullopt, Tool::Exports, false, Url::None, {},
       "No hero_select model URL or VMDL available for Nurse", nullptr, std::nullopt, 0, 0},
  };
  for (const StudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.serve(c.answer);
    const fs::path dir = studio_hero_dir(w.data, 87);
    if (c.old_tag) {
      // These bytes are no GLB, which is enough to tell the seeded model from a new one. Its build
      // stamp is made current, so reuse turns on the tag, the tool and the game.
      testkit::write_file(dir / "model.glb", "old");
      w.stamp_current(dir / "model.glb");
      if (*c.old_tag != "-") testkit::write_file(dir / "source.txt", *c.old_tag);
    }
    BlockingPool pool;

    auto got = run(extract_studio_hero_model(pool, w.game(c.game), w.tool(c.tool), w.data, w.hero(c.url)));
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().detail, *c.error);
    } else {
      ASSERT_TRUE(got) << got.error().detail;
      EXPECT_EQ(*got, dir / "model.glb");
    }
    // Tool and bucket deliver the same fixture, so the bytes cannot tell an export from a
    // download; the tag and the two counts below do that.
    const std::string model = testkit::read_file(dir / "model.glb");
    if (c.model == nullptr) EXPECT_FALSE(fs::exists(dir / "model.glb"));
    else if (std::string(c.model) == "old") EXPECT_EQ(model, "old");
    else EXPECT_EQ(model, w.glb_bytes());
    // The tag is read without its surrounding white space, hence the trimmed expectation for the
    // row whose file ends in a line feed.
    EXPECT_EQ(read_hero_source_tag(dir / "source.txt"),
              c.tag ? std::optional<std::string>(std::string(trim_white_space(*c.tag))) : std::nullopt);
    if (c.tag && *c.tag == "cdn_fallback") {
      EXPECT_EQ(testkit::read_file(dir / "source.txt"), "cdn_fallback");
    }
    EXPECT_EQ(hero_test_kit::runs(w.log), c.runs);
    EXPECT_EQ(w.server.requests().size(), c.requests);
  }
}

// A redirect leaves the bucket only for https (or http on 127.0.0.1): localhost is refused.
TEST(StudioHeroModel, RedirectsStayOnSafeAddresses) {
  World w;
  const std::string elsewhere = "http://localhost:" + std::to_string(w.server.port()) + "/elsewhere.glb";
  w.serve({302, "", {{"Location", elsewhere}}});
  // The second address would serve a good model, so following the redirect would succeed. The
  // failure and the single logged request show that it was not followed.
  w.server.script("/elsewhere.glb", {{200, w.glb_bytes()}});
  BlockingPool pool;
  auto got = run(extract_studio_hero_model(pool, std::nullopt, std::nullopt, w.data, w.hero(Url::Bucket)));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().detail.starts_with("Failed downloading hero GLB: ")) << got.error().detail;
  EXPECT_EQ(w.server.requests(), std::vector<std::string>{kNurseSelectPath});
  EXPECT_FALSE(fs::exists(studio_hero_dir(w.data, 87) / "model.glb"));
}

// Two extractions of one hero at once: the second waits, then finds the first one's export.
TEST(StudioHeroModel, OneExtractionPerFolderAtATime) {
  World w;
  testkit::FakeToolScript script;
  script.log = w.log;
  script.output_file = w.glb;
  // The export lasts 0.3 seconds, which gives the second extraction time to arrive while the first
  // is still at work.
  script.sleep_seconds = 0.3;
  const fs::path tool = testkit::write_fake_tool(w.dir / "s2v", script);
  const auto game = w.game(true);
  BackendRuntime runtime;
  std::atomic<int> done{0};
  // The vector has its full size before anything is spawned and never grows, as each coroutine
  // keeps a pointer to its element.
  std::vector<std::optional<ResultOf<fs::path, AssetFailure>>> results(2);
  for (auto& r : results)
    runtime.spawn(store(extract_studio_hero_model(runtime.pool(), game, tool, w.data, w.hero(Url::Bucket)), &r, &done));
  // An extraction that never finishes then ends as a failed assertion after 20 seconds and not as
  // a test that hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(done, 2);
  for (const auto& r : results) EXPECT_TRUE(*r) << r->error().detail;
  EXPECT_EQ(hero_test_kit::runs(w.log), 1u);
  // results and done were declared after runtime and are destroyed before it, so it is stopped
  // here, while what the coroutines point to still exists.
  runtime.shutdown();
}

enum class Rig { None, NoJoints, Cached };

struct ReplayCase {
  const char* name;
  Rig rig;
  std::optional<std::string> tag;  // source.txt of the replay source folder
  bool src_model;                  // the replay source folder's model.glb
  bool studio_model;
  Tool tool;
  bool game;
  Url url;
  ScriptedAnswer answer;
  std::optional<std::string> error;
  uint32_t rig_hero = 87;  // 99: the cached rig came back
  size_t runs = 0;
  std::optional<std::string> tag_after;
};

TEST(ReplayHeroModel, RigCacheSourceModelAndBake) {
  // A cached rig with joints is kept if its tag is the local one or no export can run. Otherwise a
  // usable tool and game export the hero, and where that fails or is not possible, the source
  // folder's model, the studio's model or a download is what is left to bake from.
  const ReplayCase cases[] = {
      {"a rig without joints is rebuilt", Rig::NoJoints, "local_vmdl_replay_v2", true, false, Tool::None, false,
       Url::None, {}, std::nullopt, 87, 0, "local_vmdl_replay_v2"},
      {"cdn_fallback with the tool and the archive: exported and rebaked", Rig::Cached, "cdn_fallback", true, false,
       Tool::Exports, true, Url::Bucket, {}, std::nullopt, 87, 1, "local_vmdl_replay_v2"},
      {"the tool a folder: the cached rig, nothing runs", Rig::Cached, "cdn_fallback", true, false, Tool::Folder,
       true, Url::None, {}, std::nullopt, 99, 0, "cdn_fallback"},
      {"the local tag with a line feed keeps the cached rig", Rig::Cached, "local_vmdl_replay_v2\n", true, false,
       Tool::Exports, true, Url::None, {}, std::nullopt, 99, 0, "local_vmdl_replay_v2"},
      {"a model without a usable export is used whatever its tag", Rig::None, std::nullopt, true, true,
       Tool::Exports, false, Url::None, {}, std::nullopt, 87, 0, std::nullopt},
      {"a failing export: the rig baked from the studio model", Rig::None, std::nullopt, false, true,
       Tool::Fails, true, Url::Bucket, {}, std::nullopt, 87, 1, std::nullopt},
      {"no address: the hero's model from the game files", Rig::None, std::nullopt, false, false, Tool::Exports, true,
       Url::None, {}, std::nullopt, 87, 1, "local_vmdl_replay_v2"},
      {"no source names the hero", Rig::None, std::nullopt, false, false, Tool::None, false, Url::None, {},
       "No hero_select model URL or VMDL available for Nurse"},
      {"404 writes nothing", Rig::None, std::nullopt, false, false, Tool::None, false, Url::Bucket, {404, ""},
       "HTTP 404 Not Found downloading hero GLB"},
      {"a download is tagged and baked", Rig::None, std::nullopt, false, false, Tool::Fails, false, Url::Bucket,
       {200, ""}, std::nullopt, 87, 0, "cdn_fallback"},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.serve(c.answer);
    const fs::path src = replay_hero_src_dir(w.data, 87);
    const fs::path rig_path = rig_cache_path(w.data, 87);
    if (c.rig == Rig::NoJoints) {
      AnimatedRig empty;
      // The file is whole and readable and carries 99, so only the missing joints can cause the
      // rebuild, and 87 in the result shows that it took place.
      empty.hero_id = 99;
      ASSERT_TRUE(write_rig_cache(rig_path, empty));
    } else if (c.rig == Rig::Cached) {
      // Baked from the real fixture but under id 99 instead of 87: the id in the result tells
      // whether the cache answered or a new bake did.
      ASSERT_TRUE(bake_hero_rig(w.glb, "Nurse", rig_path, 99));
    }
    if (c.tag) testkit::write_file(src / "source.txt", *c.tag);
    if (c.src_model) testkit::write_file(src / "model.glb", w.glb_bytes());
    if (c.studio_model) testkit::write_file(studio_hero_dir(w.data, 87) / "model.glb", w.glb_bytes());
    for (const fs::path& made : {rig_path, src / "model.glb"}) w.stamp_current(made);
    BlockingPool pool;

    testing::internal::CaptureStderr();
    auto got = run(extract_replay_hero_model(pool, w.game(c.game), w.tool(c.tool), w.data, w.hero(c.url)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "failures are returned, not printed";
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().detail, *c.error);
      // Rows with an error seed no file, so even the folder must be missing: a failed extraction
      // may not leave an empty one behind.
      EXPECT_FALSE(fs::exists(src)) << "nothing written";
      EXPECT_FALSE(fs::exists(rig_path));
    } else {
      ASSERT_TRUE(got) << got.error().detail;
      EXPECT_EQ(got->hero_id, c.rig_hero);
      EXPECT_EQ(got->joints.size(), 5u);
      // The rig is read back from disk, since a correct return value says nothing about what the
      // next start would load.
      auto cached = read_rig_cache(rig_path);
      ASSERT_TRUE(cached) << cached.error();
      EXPECT_EQ(cached->hero_id, c.rig_hero) << "the cache holds the rig returned";
    }
    EXPECT_EQ(read_hero_source_tag(src / "source.txt"),
              c.tag_after ? std::optional<std::string>(std::string(trim_white_space(*c.tag_after))) : std::nullopt);
    EXPECT_EQ(hero_test_kit::runs(w.log), c.runs);
  }
}

// A damaged rig is baked again from its exported model; with that model damaged too, or the
// studio's, the hero is exported again. No damaged file is returned.
TEST(HeroExtractions, DamagedFilesAreMadeAgain) {
  enum class What { Rig, RigAndSource, StudioModel };
  for (What what : {What::Rig, What::RigAndSource, What::StudioModel})
    for (testkit::Damage damage : testkit::kDamages) {
      SCOPED_TRACE(std::to_string(int(what)) + ", " + testkit::damage_name(damage));
      World w;
      const auto game = w.game(true);
      const auto tool = w.tool(Tool::Exports);
      BlockingPool pool;
      // The two extractions keep separate folders, so a first start costs two exports, one each;
      // that is the base for the count at the end.
      auto rig = run(extract_replay_hero_model(pool, game, tool, w.data, w.hero(Url::None)));
      ASSERT_TRUE(rig) << rig.error().detail;
      auto studio = run(extract_studio_hero_model(pool, game, tool, w.data, w.hero(Url::None)));
      ASSERT_TRUE(studio) << studio.error().detail;
      ASSERT_EQ(hero_test_kit::runs(w.log), 2u);
      const fs::path rig_path = rig_cache_path(w.data, 87);
      if (what != What::StudioModel) testkit::damage_file(rig_path, damage);
      if (what == What::RigAndSource) testkit::damage_file(replay_hero_src_dir(w.data, 87) / "model.glb", damage);
      if (what == What::StudioModel) testkit::damage_file(*studio, damage);

      auto rig_again = run(extract_replay_hero_model(pool, game, tool, w.data, w.hero(Url::None)));
      ASSERT_TRUE(rig_again) << rig_again.error().detail;
      EXPECT_EQ(rig_again->joints.size(), 5u);
      EXPECT_TRUE(read_rig_cache(rig_path)) << "made again whole";
      auto studio_again = run(extract_studio_hero_model(pool, game, tool, w.data, w.hero(Url::None)));
      ASSERT_TRUE(studio_again) << studio_again.error().detail;
      EXPECT_EQ(testkit::read_file(*studio_again), w.glb_bytes());
      // With only the rig damaged, its source model is still whole and is baked again without the
      // tool, so the count stays 2. A damaged source model or studio model costs one export more,
      // which makes 3.
      EXPECT_EQ(hero_test_kit::runs(w.log), what == What::Rig ? 2u : 3u);
    }
}

// A game update: each extraction exports the hero once again, the run after it none.
TEST(HeroExtractions, AGameUpdateExportsEachOnceAgain) {
  for (testkit::BuildChange change : {testkit::BuildChange::ClientVersion, testkit::BuildChange::Archive}) {
    SCOPED_TRACE(change == testkit::BuildChange::ClientVersion ? "ClientVersion" : "archive");
    World w;
    const auto game = w.game(true);
    const auto tool = w.tool(Tool::Exports);
    BlockingPool pool;
    auto both = [&] {
      auto rig = run(extract_replay_hero_model(pool, game, tool, w.data, w.hero(Url::None)));
      ASSERT_TRUE(rig) << rig.error().detail;
      auto studio = run(extract_studio_hero_model(pool, game, tool, w.data, w.hero(Url::None)));
      ASSERT_TRUE(studio) << studio.error().detail;
    };
    both();
    both();
    EXPECT_EQ(hero_test_kit::runs(w.log), 2u);
    // Both models are tied to the build they were made from, so the update makes each of them
    // stale: 2 + 2 = 4 runs.
    testkit::change_game_build(*game, change);
    both();
    EXPECT_EQ(hero_test_kit::runs(w.log), 4u);
    both();
    EXPECT_EQ(hero_test_kit::runs(w.log), 4u) << "the second start after it exports nothing";
  }
}

}  // namespace vv::hero_extract_test
