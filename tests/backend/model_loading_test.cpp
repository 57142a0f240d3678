// The model-loading dispatcher: cached models sent at once in family and kind order, the bake
// tasks of the missing ones in start order, and the outdated-rig rule.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/backend/model_tasks.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/model_roots.h"
#include "src/replays/models_cache/placeholders.h"
#include "src/replays/models_cache/rig_cache_file.h"
#include "src/replays/vpk_assets/game_build.h"
#include "tests/support/files.h"
#include "tests/support/game_build_kit.h"

namespace vv::model_loading_test {
namespace {

namespace fs = std::filesystem;
using F = ModelTaskFamily;
using testkit::TempDir;
using testkit::write_file;

// Checks which cached models the dispatcher sends at once and which bake tasks it starts. Most
// tests write cache files into a temporary data folder, run dispatch to its end through the
// fixture, then compare the collected outcome with a list built by hand. The caches must be on
// disk before the dispatch, and the events are read only after it has returned. Two tests run the
// whole load task instead, and the last one covers the filter that drops answers to a game folder
// no longer asked for.
void write_model(const fs::path& path, bool with_mesh = true) {
  CachedModel model = build_npc_placeholder_model(NpcModelKind{0});
  ASSERT_FALSE(model.meshes.empty());
  if (!with_mesh) model.meshes.clear();
  ASSERT_TRUE(write_model_cache_v2(path, model.meshes)) << path;
}

// Every non-hero cache file of the data directory, each with a mesh.
void fill_cache(const fs::path& data, const std::vector<uint8_t>& abilities = {}) {
  // The 4 orbs, 17 NPCs, 26 neutrals and 4 props add up to the 51 models that the tests below
  // count on.
  for (uint8_t k = 0; k < kOrbModelKindCount; ++k) write_model(orb_model_cache_path(data, OrbModelKind{k}));
  // Abilities are loaded only when a request names them, so the caller lists the kinds to write.
  for (uint8_t k : abilities) write_model(*ability_model_cache_path(data, AbilityModelKind{k}));
  for (uint8_t k = 0; k < kNpcModelKindCount; ++k) write_model(npc_model_cache_path(data, NpcModelKind{k}));
  // Neutral kinds start at 1 here and in every expected list, so a count of 27 gives 26 files.
  for (uint8_t k = 1; k < kNeutralModelKindCount; ++k)
    write_model(*neutral_model_cache_path(data, NeutralModelKind{k}));
  for (uint8_t k = 0; k < kWorldPropModelKindCount; ++k)
    write_model(prop_model_cache_path(data, WorldPropModelKind{k}));
}

// The smallest rig the tests need: one joint, one triangle and one clip, with the motion slots
// pointing at clip 0. Slot 5 is the deciding one: without it `rig_outdated` reports the rig as
// outdated.
AnimatedRig small_rig(bool run_slot) {
  AnimatedRig rig;
  rig.joints = {{.name = "root"}};
  SkinnedMesh mesh;
  mesh.vertices.resize(3);
  mesh.indices = {0, 1, 2};
  rig.meshes.push_back(std::move(mesh));
  rig.clips = {{.name = "idle", .duration = 1.0f}};
  rig.motion_slots[0] = 0;
  rig.motion_slots[9] = 0;
  if (run_slot) rig.motion_slots[5] = 0;
  return rig;
}

HeroAsset hero(uint32_t id) {
  HeroAsset h;
  h.id = id;
  return h;
}

// An event as the family and kind it names ("load" never appears: the load job sends it).
struct Sent {
  uint8_t event = 0;
  uint8_t kind = 0;
  bool operator==(const Sent&) const = default;
};
// The casts make a failure print numbers such as 16/2; a bare uint8_t would be streamed as a
// character.
void PrintTo(const Sent& s, std::ostream* os) { *os << int(s.event) << "/" << int(s.kind); }

// Hero tasks and rig events all carry kind 0 in `starts` and `sent`, so their hero ids are kept in
// lists of their own, in the order they came.
struct Outcome {
  std::vector<Sent> sent;
  std::vector<std::pair<F, uint8_t>> starts;
  std::vector<uint32_t> hero_starts;
  std::vector<uint32_t> rigs;
  std::vector<std::pair<std::string, std::string>> models;  // name, path
  int repaints = 0;
};

class ModelLoading : public ::testing::Test {
 public:
  // The run's dispatch in the root of its game folder's build (model_place), as a run does.
  Outcome dispatch_in_place(replay_jobs::LoadModels request) {
    // The place is worked out from `deadlock_dir` before the request is moved into the call below.
    const ModelPlace place = model_place(data_, request.deadlock_dir);
    return dispatch(std::move(request), false, place.roots);
  }
  // Runs one dispatch and gathers what it did. The returned starts are only recorded, not run, so
  // no bake happens and the events seen are those of the dispatcher itself.
  Outcome dispatch(replay_jobs::LoadModels request, bool drop_receiver = false,
                   std::optional<ModelRoots> roots = std::nullopt) {
    auto [tx, rx] = make_channel<AssetEvent>();
    // Held in an optional so that a test can destroy the receiver before the dispatch while the
    // sender stays alive.
    std::optional<Receiver<AssetEvent>> receiver(std::move(rx));
    if (drop_receiver) receiver.reset();
    platform::FakeGuiContext gui;
    BlockingPool pool;
    std::vector<ModelTaskStart> starts;
    // Without given roots the data folder itself is the run's own root and there is no other root
    // to borrow models from.
    const ModelRoots where = roots.value_or(ModelRoots{data_, {}});
    // The lambda captures locals by reference, which holds because `block_on` returns only after
    // the coroutine has finished.
    BackendRuntime::block_on([&]() -> asio::awaitable<void> {
      starts = co_await dispatch_cached_models(request, where.own, tx, &gui, pool, where.others);
    }());
    Outcome run;
    run.repaints = gui.repaint_requests.load();
    for (ModelTaskStart& s : starts) {
      run.starts.emplace_back(s.family, s.kind);
      // A start carries a hero exactly when its family is Hero; the other families are told apart
      // by kind alone.
      EXPECT_EQ(s.hero.has_value(), s.family == F::Hero);
      if (s.hero) run.hero_starts.push_back(s.hero->id);
    }
    // With the receiver gone there are no events to read, but the starts and repaints are already
    // filled in.
    if (!receiver) return run;
    while (auto e = receiver->try_recv()) {
      std::visit(
          [&](auto& ev) {
            using E = std::decay_t<decltype(ev)>;
            // One branch serves each event type that has a `models` member, whichever family it
            // belongs to. Such an event must hold a single model, with its cache path and at least
            // one mesh.
            if constexpr (requires { ev.models; }) {
              EXPECT_EQ(ev.models.size(), 1u);
              EXPECT_FALSE(ev.models.at(0).path.empty());
              EXPECT_FALSE(ev.models.at(0).model->meshes.empty());
              run.models.emplace_back(ev.models.at(0).name, ev.models.at(0).path);
              run.sent.push_back({E::kKind, ev.kind});
            } else if constexpr (std::is_same_v<E, asset_events::HeroRiggedModel>) {
              run.rigs.push_back(ev.hero_id);
              run.sent.push_back({E::kKind, 0});
            } else {
              // An event of another type fails the test, so a dispatcher that began to send
              // something new would be noticed.
              ADD_FAILURE() << "unexpected event " << int(E::kKind);
            }
          },
          e->value);
    }
    return run;
  }

  // Must stay declared before `data_`, whose initializer reads its path; members are initialized
  // in declaration order.
  TempDir tmp_{"vv_model_loading_"};
  fs::path data_ = tmp_.path() / "data";
};

// Ability kind 3 is asked for twice and sent twice, as duplicates are not merged. That makes 4 + 2
// + 17 + 26 + 4 = 53 events, each with its own repaint.
TEST_F(ModelLoading, AFullCacheSendsEveryModelInOrderAndStartsOnlyTheLoadJob) {
  fill_cache(data_, {3});
  Outcome run = dispatch({.model_kinds = {3, 3}});
  std::vector<Sent> want;
  for (uint8_t k = 0; k < 4; ++k) want.push_back({16, k});
  want.push_back({19, 3});
  want.push_back({19, 3});
  for (uint8_t k = 0; k < 17; ++k) want.push_back({10, k});
  for (uint8_t k = 1; k < 27; ++k) want.push_back({12, k});
  for (uint8_t k = 0; k < 4; ++k) want.push_back({14, k});
  EXPECT_EQ(run.sent, want);
  EXPECT_EQ(run.starts, (std::vector<std::pair<F, uint8_t>>{{F::ModelLoad, 0}}));
  EXPECT_EQ(run.repaints, static_cast<int>(want.size()));

  ASSERT_FALSE(run.models.empty());
  EXPECT_EQ(run.models[0].first, model_kind_label(OrbModelKind{0}));
  EXPECT_EQ(fs::path(run.models[0].second), orb_model_cache_path(data_, OrbModelKind{0}));
}

TEST_F(ModelLoading, AnEmptyCacheStartsEveryBakeInFamilyOrder) {
  // The ability kinds 5, 0, 5 and the heroes 7, 2 are unsorted, and the kinds hold a duplicate, to
  // show that tasks follow the order of the request.
  Outcome run = dispatch({.heroes = {hero(7), hero(2)}, .model_kinds = {5, 0, 5}});
  std::vector<std::pair<F, uint8_t>> want{{F::ModelLoad, 0}};
  for (uint8_t k = 0; k < 4; ++k) want.emplace_back(F::Orb, k);
  want.insert(want.end(), {{F::Ability, 5}, {F::Ability, 0}, {F::Ability, 5}});
  for (uint8_t k = 0; k < 17; ++k) want.emplace_back(F::Npc, k);
  for (uint8_t k = 1; k < 27; ++k) want.emplace_back(F::Neutral, k);
  for (uint8_t k = 0; k < 4; ++k) want.emplace_back(F::Prop, k);
  // Both hero starts look alike here; the check of `hero_starts` is what proves their order.
  want.insert(want.end(), {{F::Hero, 0}, {F::Hero, 0}});
  EXPECT_EQ(run.starts, want);
  EXPECT_EQ(run.hero_starts, (std::vector<uint32_t>{7, 2}));
  EXPECT_TRUE(run.sent.empty());
  EXPECT_EQ(run.repaints, 0);
}

TEST_F(ModelLoading, AnEmptyModelAFolderAndADamagedFileCountAsMissingAndStayInPlace) {
  fill_cache(data_);
  const fs::path empty = npc_model_cache_path(data_, NpcModelKind{4});
  const fs::path folder = orb_model_cache_path(data_, OrbModelKind{2});
  const fs::path damaged = prop_model_cache_path(data_, WorldPropModelKind{1});
  // A file that was written properly but holds no meshes, as opposed to the cut-off one below.
  write_model(empty, false);
  fs::remove(folder);
  fs::create_directories(folder);
  write_file(damaged, "VTMD0004 but short");
  Outcome run = dispatch({});
  EXPECT_EQ(run.starts,
            (std::vector<std::pair<F, uint8_t>>{{F::ModelLoad, 0}, {F::Orb, 2}, {F::Npc, 4}, {F::Prop, 1}}));
  // 51 files less the three that count as missing leaves 48 events.
  EXPECT_EQ(run.sent.size(), 4u + 17 + 26 + 4 - 3);
  EXPECT_TRUE(fs::is_regular_file(empty));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_regular_file(damaged));
}

// Rig 7 lacks the run slot, rig 8 is current and rig 9 has no meshes. Rig 9 is baked in all four
// cases. Rig 7 is baked only when both paths are set; otherwise the outdated rig is sent, so the
// hero still has a model.
TEST_F(ModelLoading, AnOutdatedRigIsRebakedOnlyWhenBothToolPathsAreGiven) {
  fill_cache(data_);
  ASSERT_TRUE(write_rig_cache(rig_cache_path(data_, 7), small_rig(false)));
  ASSERT_TRUE(write_rig_cache(rig_cache_path(data_, 8), small_rig(true)));
  AnimatedRig no_meshes = small_rig(true);
  no_meshes.meshes.clear();
  ASSERT_TRUE(write_rig_cache(rig_cache_path(data_, 9), no_meshes));
  struct Case {
    bool game, tool;
    std::vector<uint32_t> rigs, bakes;
  };
  for (const Case& c : {Case{true, true, {8}, {7, 9}}, Case{true, false, {7, 8}, {9}},
                        Case{false, true, {7, 8}, {9}}, Case{false, false, {7, 8}, {9}}}) {
    replay_jobs::LoadModels req{.heroes = {hero(7), hero(8), hero(9)}};
    // Neither path is created on disk, so the rule depends on the paths being given, not on what
    // they point to.
    if (c.game) req.deadlock_dir = tmp_.path() / "game";
    if (c.tool) req.s2v_cli_path = tmp_.path() / "s2v";
    Outcome run = dispatch(std::move(req));
    // The two flags print as digits: 10 means a game folder without a tool.
    EXPECT_EQ(run.rigs, c.rigs) << c.game << c.tool;
    EXPECT_EQ(run.hero_starts, c.bakes) << c.game << c.tool;
  }
  EXPECT_FALSE(rig_outdated(small_rig(true)));
  EXPECT_TRUE(rig_outdated(small_rig(false)));
}

// Failed sends must not cut the dispatch short: the 51 cached models still ask for a repaint each,
// and the uncached ability and hero still get their tasks.
TEST_F(ModelLoading, AClosedReceiverStillRepaintsAndStartsEveryTask) {
  fill_cache(data_);
  Outcome run = dispatch({.heroes = {hero(3)}, .model_kinds = {2}}, true);
  EXPECT_EQ(run.repaints, 4 + 17 + 26 + 4);
  EXPECT_EQ(run.starts, (std::vector<std::pair<F, uint8_t>>{{F::ModelLoad, 0}, {F::Ability, 2}, {F::Hero, 0}}));
}

// The whole run with the real jobs and no tools: every model a placeholder, one failed hero,
// nothing written to the cache; the bakes ran, so the 3D caches are measured once at the end.
TEST_F(ModelLoading, ARunWithoutToolsAnswersEveryKindOnceAndWritesNoCache) {
  auto [tx, rx] = make_channel<AssetEvent>();
  auto gui = std::make_shared<platform::FakeGuiContext>();
  auto pool = std::make_shared<BlockingPool>();
  BackendRuntime::block_on(
      load_replay_models_task({.heroes = {hero(7)}, .model_kinds = {1}}, data_, tx, gui, pool));
  std::map<uint8_t, int> counts;
  // Keeps the kind of the latest event, so that the measurement can be shown to come after all the
  // answers.
  uint8_t last = 0;
  while (auto e = rx.try_recv()) ++counts[last = e->kind()];
  EXPECT_EQ(counts, (std::map<uint8_t, int>{{asset_events::HeroModelFailed::kKind, 1},
                                            {asset_events::NpcModels::kKind, 17},
                                            {asset_events::NeutralModels::kKind, 26},
                                            {asset_events::PropModels::kKind, 4},
                                            {asset_events::OrbModels::kKind, 4},
                                            {asset_events::AbilityModels::kKind, 1},
                                            {asset_events::AssetCachesMeasured::kKind, 1}}));
  EXPECT_EQ(last, asset_events::AssetCachesMeasured::kKind);
  // One repaint per event: 52 placeholders, one failed hero and one measurement make 54. The load
  // job adds none, having no sprite to send.
  EXPECT_EQ(gui->repaint_requests.load(), 17 + 26 + 4 + 4 + 1 + 1 + 1);
  // The run may leave the data folder uncreated, and iterating a missing folder would throw.
  if (fs::exists(data_)) {
    for (const auto& entry : fs::recursive_directory_iterator(data_)) EXPECT_NE(entry.path().extension(), ".vtm");
  }
}

// A run that found every model in the cache baked nothing: the footprint is not measured again.
TEST_F(ModelLoading, ARunOfCachedModelsMeasuresNothing) {
  fill_cache(data_);
  auto [tx, rx] = make_channel<AssetEvent>();
  // A null GUI context is passed here, so the task has to work without one.
  BackendRuntime::block_on(load_replay_models_task({}, data_, tx, nullptr, std::make_shared<BlockingPool>()));
  int sent = 0;
  while (auto e = rx.try_recv()) {
    ++sent;
    EXPECT_NE(e->kind(), asset_events::AssetCachesMeasured::kKind);
  }
  EXPECT_EQ(sent, 4 + 17 + 26 + 4);
}

// Every non-hero cache of `root`, made for `build`.
void fill_cache_of_build(const fs::path& root, const GameBuild& build) {
  fill_cache(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() == ".vtm") {
      ASSERT_TRUE(write_build_stamp(build_stamp_beside(e.path()), build));
    }
  }
}

// Two installs of different builds: each one's models are made in its own build's root. A switch
// to the install without models draws the other's meanwhile and bakes them; a switch back draws
// the first install's models again and bakes nothing; a game update of one install drops that
// install's old models alone.
TEST_F(ModelLoading, EachInstallKeepsItsOwnModels) {
  const fs::path a = tmp_.path() / "A", b = tmp_.path() / "B", tool = tmp_.path() / "s2v";
  // Different archive contents give the installs different builds; the check that the two roots
  // differ guards the rest of the test.
  write_file(a / "game/citadel/pak01_dir.vpk", "a");
  write_file(b / "game/citadel/pak01_dir.vpk", "bb");
  write_file(tool, "");
  const fs::path root_a = model_data_dir(data_, game_archive_build(a));
  const fs::path root_b = model_data_dir(data_, game_archive_build(b));
  ASSERT_NE(root_a, root_b);
  fill_cache_of_build(root_a, game_archive_build(a));
  const replay_jobs::LoadModels of_a{.deadlock_dir = a, .s2v_cli_path = tool};
  const replay_jobs::LoadModels of_b{.deadlock_dir = b, .s2v_cli_path = tool};
  const auto only_load = std::vector<std::pair<F, uint8_t>>{{F::ModelLoad, 0}};
  // A path under another root becomes relative with a leading "..", so it fails the prefix test. A
  // run that sent no models also gives false, so an empty result cannot pass.
  const auto all_below = [](const Outcome& run, const fs::path& root) {
    for (const auto& [name, path] : run.models)
      if (!fs::path(path).lexically_relative(root).string().starts_with("replays")) return false;
    return !run.models.empty();
  };

  Outcome run = dispatch_in_place(of_a);
  EXPECT_EQ(run.starts, only_load);
  EXPECT_TRUE(all_below(run, root_a));
  run = dispatch_in_place(of_b);
  EXPECT_EQ(run.models.size(), 4u + 17 + 26 + 4) << "A's models are drawn while B's are made";
  EXPECT_TRUE(all_below(run, root_a));
  EXPECT_EQ(run.starts.size(), 1u + 4 + 17 + 26 + 4) << "every one of B's is baked";
  fill_cache_of_build(root_b, game_archive_build(b));  // what those bakes write
  // Two rounds, so that each install is returned to after the other has run; a dispatch that
  // removed the other's root would show up as bakes.
  for (int round = 0; round < 2; ++round) {
    run = dispatch_in_place(of_a);
    EXPECT_EQ(run.starts, only_load) << "a switch back bakes nothing";
    EXPECT_TRUE(all_below(run, root_a));
    run = dispatch_in_place(of_b);
    EXPECT_EQ(run.starts, only_load);
    EXPECT_TRUE(all_below(run, root_b));
  }

  // A's build changes, so its models belong to a new root that is still empty, and the next run
  // borrows B's.
  testkit::change_game_build(a, testkit::BuildChange::Archive);
  run = dispatch_in_place(of_a);
  EXPECT_FALSE(fs::exists(root_a)) << "A's old build is no install's any more";
  EXPECT_TRUE(fs::exists(root_b));
  EXPECT_EQ(run.models.size(), 4u + 17 + 26 + 4) << "B's are drawn while A's new ones are made";
}

// A run asked of a game folder the window has left sends nothing more; the one asked now does.
TEST(ModelAsks, OnlyTheGameFolderAskedNowIsAnswered) {
  auto [tx, rx] = make_channel<AssetEvent>();
  ModelAsks asks;
  const std::optional<fs::path> a = fs::path("/games/A"), b = fs::path("/games/B");
  // Until the first `ask` there is no folder to compare with, so the event goes through.
  EXPECT_TRUE(asks.send(a, tx, AssetEvent(asset_events::NpcModelsFailed{1}))) << "nothing asked yet";
  asks.ask(a);
  EXPECT_TRUE(asks.send(a, tx, AssetEvent(asset_events::NpcModelsFailed{2})));
  asks.ask(b);
  // A refused send returns false and puts nothing in the channel, which is why 3 is absent from
  // the kinds read below.
  EXPECT_FALSE(asks.send(a, tx, AssetEvent(asset_events::NpcModelsFailed{3})));
  EXPECT_TRUE(asks.send(b, tx, AssetEvent(asset_events::NpcModelsFailed{4})));
  std::vector<uint8_t> kinds;
  while (auto e = rx.try_recv()) kinds.push_back(e->get_if<asset_events::NpcModelsFailed>()->kind);
  EXPECT_EQ(kinds, (std::vector<uint8_t>{1, 2, 4}));
}

}  // namespace
}  // namespace vv::model_loading_test
