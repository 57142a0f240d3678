// The window's model rows: the request for the open replay's heroes and ability-object kinds,
// and the results that settle them and queue their models for the renderer.
#include <gtest/gtest.h>

#include <memory>

#include "src/ui/replays/model_results.h"
#include "tests/ui_replays/view_fixtures.h"
#include "tests/ui_replays/replays_rig.h"

namespace vv::ui_replays_model_results_test {
namespace {

// Checks how model requests are built for an open replay and how asset results change the view. A
// request gathers heroes and ability kinds into one LoadModels job. Each result handed to
// apply_result marks its key as settled, and a model that arrives is also queued in the renderer
// state until that state is poisoned. A retry builds on this bookkeeping, asking again for what
// failed, so the tests must apply results before they retry. The builder here gives two players on
// different teams the same hero, to show that requests hold no duplicates.
testkit::TimelineBuilder lone_hero(uint32_t hero_id) {
  testkit::TimelineBuilder b;
  b.match_id(1).map("dl_midtown").duration(10).player(0, 2, hero_id, "Ash").player(1, 3, hero_id, "Birch");
  return b;
}

// Adds to the shared rig what these tests need: opening a timeline, collecting the model requests
// sent, and reaching the renderer state. Some tests apply results without calling open(), so
// bookkeeping is tested apart from any timeline.
struct ModelRig : test::ReplaysRig {
  void open(ReplayTimeline tl) { replays.view = test::view_of(std::move(tl)); }
  // Collects the LoadModels jobs and skips other asset jobs. The tests count on each call
  // returning just what was sent since the one before, so calling it also clears the way for the
  // next check.
  std::vector<replay_jobs::LoadModels> requests() {
    std::vector<replay_jobs::LoadModels> out;
    for (auto& c : commands_of<commands::ReplayAssetJob>())
      if (auto* m = std::get_if<replay_jobs::LoadModels>(&c.job)) out.push_back(std::move(*m));
    return out;
  }
  // The view must hold a renderer state, as the pointer is dereferenced unchecked.
  ViewportRendererState& renderer() { return *replays.view.viewport_renderer; }
};

TEST(ModelRequests, HeroesAndAbilityKindsOnce) {
  ModelRig f;
  // The catalog entry is needed for the hero to be requested. The second rig below has none, and
  // its request lists no heroes.
  f.hero_assets[87] = HeroAsset{.id = 87, .name = "Vyper"};
  AbilityCast c;
  c.effect_kind = 1;
  f.open(lone_hero(87).add(c).build());
  request_replay_models(f.replays, f.hero_assets, {}, f.sender);
  auto sent = f.requests();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].heroes.size(), 1u) << "two players of one hero ask once";
  EXPECT_EQ(sent[0].heroes[0].id, 87u);
  // The cast brings in kinds 1 to 4, although it names just effect kind 1. The deployable in the
  // second rig brings in 1 and 2.
  EXPECT_EQ(sent[0].model_kinds, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(f.replays.view.requested_hero_count, 1u);
  EXPECT_EQ(f.replays.view.requested_ability_count, 4u);
  // The counts stored by the first call match what the replay still needs, so the repeat sends no
  // command. Calling this again and again is therefore harmless.
  request_replay_models(f.replays, f.hero_assets, {}, f.sender);
  EXPECT_TRUE(f.requests().empty()) << "nothing new, no command";
  // No result has been applied in this test, so these kinds became settled through the requests
  // themselves and not through a model or a failure.
  EXPECT_EQ(f.replays.view.settled_ability_models, (std::set<uint8_t>{1, 2, 3, 4})) << "covered by the first request";

  ModelRig g;
  DeployableFrame frame;
  frame.deployables.push_back(TimelineDeployable{.deployable_kind = 1});
  g.open(lone_hero(2).add(frame).build());
  request_replay_models(g.replays, g.hero_assets, {}, g.sender);
  sent = g.requests();
  ASSERT_EQ(sent.size(), 1u) << "the first request goes out even without heroes in the catalog";
  EXPECT_TRUE(sent[0].heroes.empty());
  EXPECT_EQ(sent[0].model_kinds, (std::vector<uint8_t>{1, 2}));

  ModelRig none;
  request_replay_models(none.replays, none.hero_assets, {}, none.sender);
  EXPECT_TRUE(none.requests().empty()) << "no replay open";
}

TEST(ModelResults, SettleTheirKeysAndQueueTheModels) {
  ModelRig f;
  // Dereferencing the temporary pointer gives an lvalue that lives to the end of the statement,
  // which lets a one-off event go to a parameter that takes a mutable reference. A failure settles
  // the hero but does not count it as loaded.
  apply_result(f.replays, *std::make_unique<asset_events::HeroModelFailed>(asset_events::HeroModelFailed{15, {}}));
  EXPECT_EQ(f.replays.view.settled_hero_models, (std::set<uint32_t>{15}));
  EXPECT_TRUE(f.replays.view.loaded_hero_models.empty());
  asset_events::HeroRiggedModel rigged{.hero_id = 15, .model = std::make_unique<AnimatedRig>()};
  // Three joints mark this rig, so the check below proves that its contents reached the queue and
  // not just an empty rig under the right hero id.
  rigged.model->joints.resize(3);
  apply_result(f.replays, rigged);
  EXPECT_EQ(f.replays.view.loaded_hero_models, (std::set<uint32_t>{15}));
  ASSERT_EQ(f.renderer().pending_hero_rigs.size(), 1u);
  EXPECT_EQ(f.renderer().pending_hero_rigs[0].first, 15u);
  EXPECT_EQ(f.renderer().pending_hero_rigs[0].second.joints.size(), 3u);

  auto model = std::make_shared<const CachedModel>();
  // Built anew for each delivery, so both carry two models whatever the previous call did with its
  // event. Two deliveries of two models make the four entries.
  const auto npc_event = [&] {
    return asset_events::NpcModels{.kind = 3, .models = {LoadedModel{"a", "", model}, LoadedModel{"b", "", model}}};
  };
  auto npc = npc_event();
  apply_result(f.replays, npc);
  npc = npc_event();
  apply_result(f.replays, npc);
  EXPECT_EQ(f.renderer().pending_npc_models.size(), 4u) << "each model of a list, each time it arrives";
  // The queue shares the loaded model by pointer, so no copy of its data is made.
  EXPECT_EQ(f.renderer().pending_npc_models[0].second, model);
  EXPECT_EQ(f.replays.view.settled_npc_models, (std::set<uint8_t>{3}));
  // A failure needs no models: kind 2 becomes settled while the orb queue stays empty. The
  // families keep separate sets and queues, so the ability result that follows touches neither.
  asset_events::OrbModelsFailed orb_failed{.kind = 2};
  apply_result(f.replays, orb_failed);
  asset_events::AbilityModels ability{.kind = 7, .models = {LoadedModel{"c", "", model}}};
  apply_result(f.replays, ability);
  EXPECT_EQ(f.replays.view.settled_orb_models, (std::set<uint8_t>{2}));
  EXPECT_EQ(f.renderer().pending_ability_models.size(), 1u);
  EXPECT_TRUE(f.renderer().pending_orb_models.empty());

  asset_events::ParticleTexture glow{.width = 1, .height = 1, .rgba = {1, 2, 3, 4}};
  apply_result(f.replays, glow);
  ASSERT_TRUE(f.renderer().pending_glow_image);
  EXPECT_EQ(f.renderer().pending_glow_image->rgba, (std::vector<uint8_t>{1, 2, 3, 4}));

  // From here on results must not pile up in queues of a renderer that takes nothing more. The
  // count stays at 4, and kind 3 remains listed as loaded.
  f.renderer().poisoned = true;
  npc = npc_event();
  apply_result(f.replays, npc);
  EXPECT_EQ(f.renderer().pending_npc_models.size(), 4u) << "a poisoned renderer takes nothing";
  EXPECT_EQ(f.replays.view.loaded_npc_models, (std::set<uint8_t>{3}));
}

// "Try again" asks for what failed and nothing else: the heroes without a model and the ability
// kinds that got a failure or a placeholder; a request goes out even when no model failed, for
// the families every request walks.
TEST(ModelRetry, AsksAgainForWhatFailed) {
  ModelRig f;
  for (uint32_t id : {3u, 4u, 87u}) f.hero_assets[id] = HeroAsset{.id = id, .name = "Hero"};
  f.open(testkit::TimelineBuilder()
             .match_id(1)
             .map("dl_midtown")
             .duration(10)
             .player(0, 2, 3, "A")
             .player(1, 2, 4, "B")
             .player(2, 3, 87, "C")
             .build());
  request_replay_models(f.replays, f.hero_assets, {}, f.sender);
  // Also empties the collected commands, so the request read after the retry is the retry's own.
  ASSERT_EQ(f.requests().size(), 1u);
  auto model = std::make_shared<const CachedModel>();
  asset_events::HeroModel made{.hero_id = 3};
  apply_result(f.replays, made);
  apply_result(f.replays, *std::make_unique<asset_events::HeroModelFailed>(
                              asset_events::HeroModelFailed{4, {AssetFailureCause::ToolFailed, "broken"}}));
  apply_result(f.replays, *std::make_unique<asset_events::HeroModelFailed>(
                              asset_events::HeroModelFailed{87, {AssetFailureCause::ToolFailed, "broken"}}));
  // Three outcomes for three kinds: 1 gets a placeholder, 2 a cached model and 3 a failure. Kind 2
  // is the one the retry must leave out, although 1 and 2 both delivered a model.
  asset_events::AbilityModels placeholder{.kind = 1, .models = {LoadedModel{"p", "", model}}};
  asset_events::AbilityModels cached{.kind = 2, .models = {LoadedModel{"c", "/models/ability_2.vtm", model}}};
  asset_events::AbilityModelsFailed failed{.kind = 3};
  apply_result(f.replays, placeholder);
  apply_result(f.replays, cached);
  apply_result(f.replays, failed);
  ASSERT_TRUE(f.replays.view.hero_model_failure);

  retry_replay_models(f.replays, f.hero_assets, {}, f.sender);
  auto sent = f.requests();
  ASSERT_EQ(sent.size(), 1u);
  std::vector<uint32_t> heroes;
  for (const HeroAsset& h : sent[0].heroes) heroes.push_back(h.id);
  EXPECT_EQ(heroes, (std::vector<uint32_t>{4, 87}));
  EXPECT_EQ(sent[0].model_kinds, (std::vector<uint8_t>{1, 3}));
  EXPECT_FALSE(f.replays.view.hero_model_failure) << "the card goes with the attempt it told of";
  // The retry takes heroes 4 and 87 out of the settled set, so they wait for a result again. Hero
  // 3 has its model and stays settled.
  EXPECT_EQ(f.replays.view.settled_hero_models, (std::set<uint32_t>{3}));

  // Every gap is filled now: both heroes get models, and kinds 1 and 3 get models that come with a
  // path.
  asset_events::HeroModel four{.hero_id = 4}, viper{.hero_id = 87};
  apply_result(f.replays, four);
  apply_result(f.replays, viper);
  apply_result(f.replays, *std::make_unique<asset_events::AbilityModels>(
                              asset_events::AbilityModels{.kind = 1, .models = {LoadedModel{"m", "/m.vtm", model}}}));
  apply_result(f.replays, *std::make_unique<asset_events::AbilityModels>(
                              asset_events::AbilityModels{.kind = 3, .models = {LoadedModel{"m", "/m.vtm", model}}}));
  retry_replay_models(f.replays, f.hero_assets, {}, f.sender);
  sent = f.requests();
  ASSERT_EQ(sent.size(), 1u) << "nothing failed: one request still walks the other families";
  EXPECT_TRUE(sent[0].heroes.empty());
  EXPECT_TRUE(sent[0].model_kinds.empty());
}

// A model that arrives mends the card once no hero is left without one, however it was asked for.
TEST(ModelRetry, TheHeroCardGoesOnceNoHeroLacksAModel) {
  // No replay is open and no request was sent, so the card can depend on nothing but the results
  // applied below.
  ModelRig f;
  const AssetFailure broken{AssetFailureCause::ToolFailed, "broken"};
  apply_result(f.replays, *std::make_unique<asset_events::HeroModelFailed>(asset_events::HeroModelFailed{4, broken}));
  apply_result(f.replays, *std::make_unique<asset_events::HeroModelFailed>(asset_events::HeroModelFailed{5, broken}));
  asset_events::HeroModel four{.hero_id = 4};
  apply_result(f.replays, four);
  EXPECT_EQ(f.replays.view.hero_model_failure, broken) << "hero 5 still has none";
  // A rigged model counts as much as the plain one hero 4 got. With it no failed hero is left
  // without a model, and the card is cleared.
  asset_events::HeroRiggedModel five{.hero_id = 5, .model = std::make_unique<AnimatedRig>()};
  apply_result(f.replays, five);
  EXPECT_FALSE(f.replays.view.hero_model_failure);
}

}  // namespace
}  // namespace vv::ui_replays_model_results_test
