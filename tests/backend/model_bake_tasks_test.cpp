// The bake tasks with stub jobs: one event per task on every road, the placeholders, the
// texture job of two orb kinds, and the four permits of a request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "src/backend/model_tasks.h"
#include "src/replays/models_cache/model_bake_tasks.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/placeholders.h"
#include "tests/support/files.h"

namespace vv::model_bake_tasks_test {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

// The single mesh matters to the tests: describe reports the mesh count, which is how a stub bake
// (1) is told from a cached model written with 2 meshes.
CachedModel one_mesh(float tag) {
  CachedModel m;
  m.meshes.resize(1);
  m.meshes[0].base_color = {tag, 0, 0, 1};
  m.meshes[0].vertices.assign(24, 0.0f);
  m.meshes[0].indices = {0, 1, 2};
  return m;
}

// The ways an extract stub can end: Yes and No are successful results holding true or false, Error
// is a failed Result and Throw is an exception.
enum class Answer { Yes, No, Error, Throw };

// Switches that a test sets before a run and counters that it reads afterwards. The counters are
// atomic because jobs may run on other threads; texture_seen is a plain pointer and is read only
// once a run has ended.
struct Stubs {
  Answer extract = Answer::Yes;
  bool bake_throws = false;
  bool texture_throws = false;
  std::atomic<int> extracts{0}, bakes{0}, textures{0};
  ModelTexture texture_seen;
};

// The jobs hold a reference to s, so the Stubs object must outlive them. Changing a switch later
// also affects jobs that were already built.
std::shared_ptr<const ModelBakeJobs> stub_jobs(Stubs& s) {
  auto jobs = std::make_shared<ModelBakeJobs>();
  auto extract = [&s]() -> Result<bool> {
    ++s.extracts;
    switch (s.extract) {
      case Answer::Yes: return true;
      case Answer::No: return false;
      case Answer::Error: return fail("export broke");
      case Answer::Throw: throw std::runtime_error("export threw");
    }
    return false;
  };
  auto bake = [&s]() {
    // Counted before the throw, so a bake that fails still shows up as one call.
    ++s.bakes;
    if (s.bake_throws) throw std::runtime_error("bake threw");
    return one_mesh(0.5f);
  };
  jobs->neutral_extract = [extract](ModelExportPaths, NeutralModelKind) { return extract(); };
  jobs->prop_extract = [extract](ModelExportPaths, WorldPropModelKind) { return extract(); };
  jobs->neutral_bake = [bake](fs::path, fs::path) { return bake(); };
  jobs->prop_bake = [bake](fs::path, fs::path, WorldPropModelKind) { return bake(); };
  jobs->orb_bake = [bake, &s](fs::path, fs::path, OrbModelKind, ModelTexture t) {
    // Keeps the texture the task passed in, so a test can see whether one was loaded or the bake
    // got null.
    s.texture_seen = t;
    return bake();
  };
  jobs->ability_bake = [bake](fs::path, fs::path, AbilityModelKind) { return bake(); };
  jobs->orb_texture = [&s](fs::path, std::optional<fs::path>, std::optional<fs::path>) -> ModelTexture {
    ++s.textures;
    if (s.texture_throws) throw std::runtime_error("texture threw");
    auto img = std::make_shared<platform::RgbaImage>();
    img->width = img->height = 1;
    img->rgba = {1, 2, 3, 4};
    return img;
  };
  return jobs;
}

// One event as (AssetEvent kind, family kind, mesh count; -1 for a failure).
struct Sent {
  // A mesh count of -2, besides the values above, marks an event with neither models nor a kind.
  // No test expects it, so such an event fails the comparison.
  uint8_t event = 0;
  uint8_t kind = 0;
  int meshes = -1;
  bool operator==(const Sent&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when a comparison fails. The casts matter
// because uint8_t would print as a character; a neutral bake of kind 5 prints as 12/5/1.
void PrintTo(const Sent& s, std::ostream* os) { *os << int(s.event) << "/" << int(s.kind) << "/" << s.meshes; }

Sent describe(AssetEvent& e) {
  return std::visit(
      [](auto& ev) -> Sent {
        using E = std::decay_t<decltype(ev)>;
        // The branch is picked at compile time from the fields the event type has. Models are
        // tested first because those events carry a kind too; an event with only a kind counts as
        // a failure.
        if constexpr (requires { ev.models; })
          return {E::kKind, ev.kind, static_cast<int>(ev.models.at(0).model->meshes.size())};
        else if constexpr (requires { ev.kind; })
          return {E::kKind, ev.kind, -1};
        else
          return {E::kKind, 0, -2};
      },
      e.value);
}

class ModelBakeTasks : public ::testing::Test {
 public:
  // Without tools both tool paths stay empty. With them, a small file and a directory are created
  // so that the configured paths exist; the stub jobs never run that file.
  ModelTaskContext context(Sender<AssetEvent> tx, bool tools = false) {
    ModelTaskContext ctx{std::move(tx), data_, std::nullopt, std::nullopt, permits_, gui_, pool_, stub_jobs(stubs_)};
    if (tools) {
      write_file(tmp_.path() / "s2v", "#!/bin/sh\n");
      fs::create_directories(tmp_.path() / "game");
      ctx.game_dir = tmp_.path() / "game";
      ctx.s2v_exe = tmp_.path() / "s2v";
    }
    return ctx;
  }
  // Runs one task to its end and answers what it sent.
  template <class Task>
  std::vector<Sent> run(Task task) {
    BackendRuntime::block_on(std::move(task));
    std::vector<Sent> out;
    while (auto e = rx_.try_recv()) out.push_back(describe(*e));
    // Checked after each run, so a task that kept its permit after a failure or an exception would
    // be caught here as well.
    EXPECT_EQ(permits_->available(), 4u);
    return out;
  }

  TempDir tmp_{"vv_bake_tasks_"};
  // Only a path at this point: nothing creates the directory up front, which lets a test check
  // that a task left the disk alone.
  fs::path data_ = tmp_.path() / "data";
  Stubs stubs_;
  std::shared_ptr<AsyncSemaphore> permits_ = std::make_shared<AsyncSemaphore>(4);
  std::shared_ptr<platform::FakeGuiContext> gui_ = std::make_shared<platform::FakeGuiContext>();
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
  std::pair<Sender<AssetEvent>, Receiver<AssetEvent>> channel_ = make_channel<AssetEvent>();
  Sender<AssetEvent>& tx_ = channel_.first;
  Receiver<AssetEvent>& rx_ = channel_.second;
};

// Kind 0 still answers with a success event, 19, holding a model with no meshes; a failed bake
// would be 20 with -1. One repaint is requested even though no job ran.
TEST_F(ModelBakeTasks, AbilityKindNoneIsAnEmptyModelWithoutTouchingTheDisk) {
  EXPECT_EQ(run(bake_ability_models_task(context(tx_), AbilityModelKind{0})), (std::vector<Sent>{{19, 0, 0}}));
  EXPECT_FALSE(fs::exists(data_));
  EXPECT_EQ(stubs_.bakes, 0);
  EXPECT_EQ(gui_->repaint_requests.load(), 1);
}

TEST_F(ModelBakeTasks, WithoutUsableToolsNeutralsAndPropsAnswerTheirPlaceholders) {
  // The placeholder for neutral kinds is the NPC model of kind 6. Its mesh count is taken from the
  // builder, so a change to the placeholder's shape does not break the test.
  const int npc6 = static_cast<int>(build_npc_placeholder_model(NpcModelKind{6}).meshes.size());
  const int prop2 = static_cast<int>(build_world_prop_placeholder_model(WorldPropModelKind{2}).meshes.size());
  for (bool tools : {false, true}) {
    ModelTaskContext ctx = context(tx_, tools);
    if (tools) fs::remove(*ctx.s2v_exe);  // configured, but the executable is gone
    EXPECT_EQ(run(bake_neutral_models_task(ctx, NeutralModelKind{3})), (std::vector<Sent>{{12, 3, npc6}}));
    EXPECT_EQ(run(bake_world_prop_models_task(ctx, WorldPropModelKind{2})), (std::vector<Sent>{{14, 2, prop2}}));
  }
  EXPECT_EQ(stubs_.extracts, 0);
  EXPECT_EQ(stubs_.bakes, 0);
  // The placeholder is not stored, so a later run with working tools will not find it in the cache
  // and take it for a baked model.
  EXPECT_FALSE(fs::exists(*neutral_model_cache_path(data_, NeutralModelKind{3})));
}

TEST_F(ModelBakeTasks, TheExtractAnswerDecidesBetweenBakePlaceholderAndFailure) {
  const int npc6 = static_cast<int>(build_npc_placeholder_model(NpcModelKind{6}).meshes.size());
  struct Case {
    Answer answer;
    bool bake_throws;
    std::vector<Sent> want;
    int bakes;
  };
  // Yes leads to a bake, No to the placeholder, and Error or Throw to failure event 13 without a
  // bake. In the last case the bake itself throws, so one call is counted and the event is still
  // 13.
  for (const Case& c : {Case{Answer::Yes, false, {{12, 5, 1}}, 1}, Case{Answer::No, false, {{12, 5, npc6}}, 0},
                        Case{Answer::Error, false, {{13, 5, -1}}, 0}, Case{Answer::Throw, false, {{13, 5, -1}}, 0},
                        Case{Answer::Yes, true, {{13, 5, -1}}, 1}}) {
    stubs_.extract = c.answer;
    stubs_.bake_throws = c.bake_throws;
    // The stub bake writes no cache file, so all cases can reuse kind 5 without one answering for
    // the next; only the counter has to be reset.
    stubs_.bakes = 0;
    EXPECT_EQ(run(bake_neutral_models_task(context(tx_, true), NeutralModelKind{5})), c.want) << int(c.answer);
    EXPECT_EQ(stubs_.bakes, c.bakes) << int(c.answer);
  }
}

TEST_F(ModelBakeTasks, AnExistingSourceIsBakedAndAFreshCacheIsUsedWithoutJobs) {
  // The source model is already in place, so the bake goes ahead without an extract, although this
  // context has no tools.
  write_file(*model_source_dir(data_, NeutralModelKind{2}) / "model.glb", "glb");
  EXPECT_EQ(run(bake_neutral_models_task(context(tx_), NeutralModelKind{2})), (std::vector<Sent>{{12, 2, 1}}));
  EXPECT_EQ(stubs_.bakes, 1);
  EXPECT_EQ(stubs_.extracts, 0);

  CachedModel cached = one_mesh(1);
  // Two meshes make a cache hit visible: the stub bake would return one.
  cached.meshes.push_back(cached.meshes[0]);
  ASSERT_TRUE(write_model_cache_v2(prop_model_cache_path(data_, WorldPropModelKind{1}), cached.meshes));
  ASSERT_TRUE(write_model_cache_v2(npc_model_cache_path(data_, NpcModelKind{2}), cached.meshes));
  EXPECT_EQ(run(bake_world_prop_models_task(context(tx_, true), WorldPropModelKind{1})),
            (std::vector<Sent>{{14, 1, 2}}));
  EXPECT_EQ(run(bake_npc_models_task(context(tx_, true), NpcModelKind{2})), (std::vector<Sent>{{10, 2, 2}}));
  // Still the one bake from the first part of the test, so neither cached kind ran it again.
  EXPECT_EQ(stubs_.bakes, 1);
}

TEST_F(ModelBakeTasks, OnlyOrbKindsOneAndTwoLoadATextureAndAThrowingJobFails) {
  for (uint8_t k = 0; k < 4; ++k) {
    stubs_.textures = 0;
    // Clears the texture left by the previous kind, so that it cannot satisfy the check for this
    // one.
    stubs_.texture_seen.reset();
    EXPECT_EQ(run(bake_orb_models_task(context(tx_), OrbModelKind{k})), (std::vector<Sent>{{16, k, 1}}));
    const bool textured = k == 1 || k == 2;
    EXPECT_EQ(stubs_.textures, textured ? 1 : 0) << int(k);
    EXPECT_EQ(stubs_.texture_seen != nullptr, textured) << int(k);
  }
  // A texture that fails to load does not fail the task: the bake still runs, gets a null texture
  // and answers with success event 16.
  stubs_.texture_throws = true;
  EXPECT_EQ(run(bake_orb_models_task(context(tx_), OrbModelKind{1})), (std::vector<Sent>{{16, 1, 1}}));
  EXPECT_EQ(stubs_.texture_seen, nullptr);

  // An exception in the bake itself does fail the task: 17 for orbs and 20 for abilities.
  stubs_.bake_throws = true;
  EXPECT_EQ(run(bake_orb_models_task(context(tx_), OrbModelKind{0})), (std::vector<Sent>{{17, 0, -1}}));
  EXPECT_EQ(run(bake_ability_models_task(context(tx_), AbilityModelKind{4})), (std::vector<Sent>{{20, 4, -1}}));
}

TEST_F(ModelBakeTasks, AFifthTaskWaitsUntilOneHasSentItsEvent) {
  std::atomic<int> inside{0}, most{0}, entered{0};
  std::atomic<int> repaints_at_fifth{-1};
  std::atomic<bool> release{false};
  auto jobs = std::make_shared<ModelBakeJobs>(*stub_jobs(stubs_));
  jobs->ability_bake = [&](fs::path, fs::path, AbilityModelKind) {
    // The fifth job notes how many repaints were requested before it started. At least one means
    // that an earlier task had already got as far as asking for its repaint.
    if (++entered == 5) repaints_at_fifth = gui_->repaint_requests.load();
    most = std::max(most.load(), ++inside);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --inside;
    return one_mesh(0);
  };
  {
    // The inner scope ends the runtime before the permits are counted, because receiving an event
    // does not prove that its task has given its permit back.
    BackendRuntime rt;
    // Starts at 1 because kind 0 is answered without calling the bake job and would never reach
    // the counters.
    for (uint8_t k = 1; k <= 5; ++k) {
      ModelTaskContext ctx = context(tx_);
      ctx.jobs = jobs;
      rt.spawn(bake_ability_models_task(ctx, AbilityModelKind{k}));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (entered < 4 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Four jobs are now held inside the bake. The pause gives a fifth one time to enter if the
    // permits failed to stop it; without it the check could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(entered, 4);
    // Lets the held jobs return. Their permits come free and the fifth task can start.
    release = true;
    int got = 0;
    while (got < 5) {
      auto e = rx_.recv_until(deadline);
      ASSERT_TRUE(e);
      EXPECT_EQ(describe(*e).event, 19);
      ++got;
    }
  }
  EXPECT_EQ(most, 4);
  EXPECT_GE(repaints_at_fifth, 1);
  EXPECT_EQ(permits_->available(), 4u);
}

// Two requests that overlap on one kind: the second waits for the first bake and then takes
// the cache file it wrote, so the kind is exported and converted once.
TEST_F(ModelBakeTasks, TwoOverlappingRunsBakeOneKindOnce) {
  // Copies the stub set and then replaces two of its jobs, leaving the shared stubs untouched.
  auto jobs = std::make_shared<ModelBakeJobs>(*stub_jobs(stubs_));
  jobs->neutral_extract = [&](ModelExportPaths paths, NeutralModelKind) -> Result<bool> {
    ++stubs_.extracts;
    // Keeps the first run busy long enough for the second to arrive while it is still working.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    write_file(paths.source_model, "glb");
    return true;
  };
  jobs->neutral_bake = [&](fs::path, fs::path cache_file) {
    ++stubs_.bakes;
    CachedModel m = one_mesh(1);
    // The second run depends on this file: it takes its model from here instead of baking again.
    EXPECT_TRUE(write_model_cache_v2(cache_file, m.meshes));
    return m;
  };
  {
    BackendRuntime rt;
    for (int run = 0; run < 2; ++run) {
      ModelTaskContext ctx = context(tx_, true);
      // As the two runs share no semaphore, the permits cannot be what keeps the second one
      // waiting.
      ctx.permits = std::make_shared<AsyncSemaphore>(4);  // each request has its own permits
      ctx.jobs = jobs;
      rt.spawn(bake_neutral_models_task(ctx, NeutralModelKind{4}));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int got = 0; got < 2; ++got) {
      auto e = rx_.recv_until(deadline);
      ASSERT_TRUE(e);
      // Both runs send the same event, whether the model was baked or read from the cache, so the
      // counters below are what show that the work was done once.
      EXPECT_EQ(describe(*e), (Sent{12, 4, 1}));
    }
  }
  EXPECT_EQ(stubs_.extracts, 1);
  EXPECT_EQ(stubs_.bakes, 1);
  // The record of running bakes is empty again, so the kind does not stay marked as busy after
  // both runs end.
  EXPECT_EQ(model_bakes_in_flight().size(), 0u);
}

}  // namespace
}  // namespace vv::model_bake_tasks_test
