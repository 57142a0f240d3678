// The replays screen's one picture batch.
#include <gtest/gtest.h>

#include "src/ui/replays/replay_image_batch.h"
#include "src/ui/replays/replay_pictures.h"
#include "tests/support/ports_kit.h"

namespace vv::ui_replays_replay_image_batch_test {
namespace {

using Tag = ReplayImageKind::Tag;
const std::string kBatchApi = "https://api.deadlock-api.com";

// A request without an address still counts: nullopt stands for a key that is asked for with no
// picture address to go with it. Tests compare whole requests, so key, address and kind have to
// match.
ReplayImageRequest req(std::string key, std::optional<std::string> url, Tag tag, int32_t id) {
  return ReplayImageRequest{std::move(key), std::move(url), ReplayImageKind{tag, id}};
}

ReplayPlayer batch_player(uint8_t slot, uint32_t hero) {
  ReplayPlayer p;
  p.slot = slot;
  p.hero_id = hero;
  return p;
}

// Heroes 10 (two players), 20 (not in the catalog), 30 (a blank first choice) and a player
// without a hero; items with an asset picture, with only a catalog picture, with a blank
// catalog picture, tracked already, and behind a catalog index that points past the list;
// abilities from frames, rank events and damage sources, one source being an item.
struct BatchScene {
  // Supplies the ports, the asset catalogs and the picture cache; the commands queued through it
  // show what was asked for.
  test::PortsKit f;
  ReplaysState replays;
  std::optional<BuildsCatalog> builds_catalog;
  ReplayTimeline timeline;
  // The open replay's batch with the sources the window gives.
  void request(bool replays_tab_shown, const ReplayAssetSources& sources = {}) {
    // An absent builds catalog is handed over as a null pointer, a present one as a pointer into
    // the optional, which has to stay put during the call.
    request_replay_image_batch(replays.view, f.ports(), replays_tab_shown, builds_catalog ? &*builds_catalog : nullptr,
                               sources);
  }

  BatchScene() {
    HeroAsset h10{.id = 10};
    h10.images.icon_image_small = kBatchApi + "/h10s.png";
    h10.images.icon_hero_card = kBatchApi + "/h10c.png";
    HeroAsset h30{.id = 30};
    // Two spaces count as no address. Hero 30 therefore has none for hero_30 and hero_mm_30, and
    // its card picture is not borrowed for them; only hero_vert_30 carries the card.
    h30.images.icon_image_small = "  ";
    h30.images.icon_hero_card = kBatchApi + "/h30c.png";
    f.catalog.hero_assets = {{10, h10}, {30, h30}};
    f.catalog.item_assets[100] = ItemAsset{.id = 100, .shop_image = kBatchApi + "/i100.png"};
    f.catalog.item_assets[200] = ItemAsset{.id = 200, .shop_image = ""};

    BuildsCatalog catalog;
    // Item 200 ends up with the address from here, c200.png. Item 300 has only blanks and is
    // requested without an address.
    catalog.items = {ShopItem{.id = 200, .image_url = kBatchApi + "/c200.png"}, ShopItem{.id = 300, .image_url = " \t"}};
    // The list holds two items, so 0 and 1 are valid and 7 points past its end. The lookup has to
    // check the index: item 500 is still requested, without an address.
    catalog.items_by_id = {{200, 0}, {300, 1}, {500, 7}};
    HeroCatalogEntry hero{.id = 10};
    hero.abilities = {HeroAbility{.id = 1001, .image_url = kBatchApi + "/a1001.png"}, HeroAbility{.id = 1002, .image_url = " "},
                      HeroAbility{.id = 1003, .image_url = kBatchApi + "/a1003.png"}};
    catalog.heroes = {hero};
    builds_catalog = std::move(catalog);
    // A failed key counts as tracked, so item_400 is left out of the batch although the timeline
    // has an event for it.
    f.images.failed_images.insert("item_400");

    // Hero 10 is played in slots 0 and 2 yet asked for once, and hero id 0 in slot 3 yields no
    // request.
    timeline.players = {batch_player(0, 10), batch_player(1, 20), batch_player(2, 10), batch_player(3, 0), batch_player(4, 30)};
    // Item 100 comes twice and is asked for once; id 0 is skipped. With 400 tracked, seven events
    // shrink to four requests: 100, 200, 300 and 500.
    for (uint32_t item : {100u, 200u, 0u, 300u, 100u, 400u, 500u}) timeline.item_events.push_back(ItemEvent{.item_id = item});
    AbilityFrame frame;
    frame.abilities[0].ability_id = 1003;
    frame.abilities[5].ability_id = 1001;
    timeline.ability_frames = {frame, frame};
    // Changed after the copy, so only the second frame holds 1006, in slot 47. Reading just the
    // first frame or the first few slots would lose it.
    timeline.ability_frames[1].abilities[47].ability_id = 1006;
    timeline.ability_rank_events = {AbilityRankEvent{.ability_id = 1005}, AbilityRankEvent{.ability_id = 0}};
    // Sources 100, 200 and 300 are items as well and make no ability request, and 0 is skipped,
    // which leaves 1002 and 1004.
    for (uint32_t source : {1002u, 100u, 200u, 300u, 1004u, 0u}) timeline.damage_records.push_back(DamageRecord{.ability_id = source});
  }
};

// The order counts too: the minimap, three pictures per hero in player order, the items, then the
// abilities by rising id, though the timeline meets 1003 before 1001. Icon and minimap share the
// small picture, the vertical one uses the card. That makes 1 + 9 + 4 + 6 = 20 requests.
const std::vector<ReplayImageRequest> kSceneBatch = {
    req("minimap_dl_midtown", std::nullopt, Tag::MapMinimap, 0),
    req("hero_10", kBatchApi + "/h10s.png", Tag::HeroIcon, 10),
    req("hero_mm_10", kBatchApi + "/h10s.png", Tag::HeroMinimap, 10),
    req("hero_vert_10", kBatchApi + "/h10c.png", Tag::HeroVertical, 10),
    req("hero_20", std::nullopt, Tag::HeroIcon, 20),
    req("hero_mm_20", std::nullopt, Tag::HeroMinimap, 20),
    req("hero_vert_20", std::nullopt, Tag::HeroVertical, 20),
    req("hero_30", std::nullopt, Tag::HeroIcon, 30),
    req("hero_mm_30", std::nullopt, Tag::HeroMinimap, 30),
    req("hero_vert_30", kBatchApi + "/h30c.png", Tag::HeroVertical, 30),
    req("item_100", kBatchApi + "/i100.png", Tag::ItemIcon, 100),
    req("item_200", kBatchApi + "/c200.png", Tag::ItemIcon, 200),
    req("item_300", std::nullopt, Tag::ItemIcon, 300),
    req("item_500", std::nullopt, Tag::ItemIcon, 500),
    req("ability_1001", kBatchApi + "/a1001.png", Tag::AbilityIcon, 1001),
    req("ability_1002", std::nullopt, Tag::AbilityIcon, 1002),
    req("ability_1003", kBatchApi + "/a1003.png", Tag::AbilityIcon, 1003),
    req("ability_1004", std::nullopt, Tag::AbilityIcon, 1004),
    req("ability_1005", std::nullopt, Tag::AbilityIcon, 1005),
    req("ability_1006", std::nullopt, Tag::AbilityIcon, 1006),
};

TEST(ReplayImageBatch, TheOpenReplayAsksForEachPictureOnceInOrder) {
  BatchScene s;
  // The builder is called directly, with the tracking check as a callback and no ports, so this
  // covers the list alone without any command.
  const auto batch = build_replay_image_batch(ReplayImageSources{
      &s.timeline, s.f.catalog.hero_assets, s.f.catalog.item_assets, &*s.builds_catalog,
      [&](const std::string& key) { return image_key_tracked(s.f.images, key); }});
  EXPECT_EQ(batch, kSceneBatch);
}

TEST(ReplayImageBatch, OneJobWithTheGameFolderAndNothingNewUntilAnswered) {
  BatchScene s;
  const ReplayAssetSources sources{Path("/games/deadlock"), Path("/tools/s2v")};
  // An open replay is enough for the request to go out even with false passed for the tab; the
  // last test has neither and gets nothing.
  s.replays.view.timeline = std::make_shared<const ReplayTimeline>(s.timeline);  // another tab shows
  s.request(false, sources);
  // Reading the commands also takes them out, so later reads see only what was sent since.
  auto jobs = s.f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(jobs.size(), 1u);
  auto* job = std::get_if<replay_jobs::LoadMinimapImages>(&jobs[0].job);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->images, kSceneBatch);
  EXPECT_EQ(job->deadlock_dir, std::optional<std::filesystem::path>("/games/deadlock"));
  EXPECT_EQ(job->s2v_cli_path, std::optional<std::filesystem::path>("/tools/s2v"));
  // These pending marks hold back the repeat: the same request right after this finds its keys
  // tracked and sends no job.
  for (const auto& r : kSceneBatch) EXPECT_TRUE(s.f.images.pending_images.contains(r.key)) << r.key;

  s.request(false, sources);
  EXPECT_TRUE(s.f.commands_of<commands::ReplayAssetJob>().empty());

  // A failed key comes back once failed_images is emptied, alone.
  mark_image_failed(s.f.images, "ability_1004");
  // Out of the failed set and no longer pending, the key is untracked again, while the others stay
  // pending and are not repeated.
  s.f.images.failed_images.erase("ability_1004");
  s.request(false, sources);
  jobs = s.f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(std::get<replay_jobs::LoadMinimapImages>(jobs[0].job).images,
            (std::vector{req("ability_1004", std::nullopt, Tag::AbilityIcon, 1004)}));
}

TEST(ReplayImageBatch, NoOpenReplayAndAnotherTabAsksForNothing) {
  BatchScene s;
  // The scene fills its own timeline but the view's stays unset, so no replay is open. Even the
  // minimap key, which needs no player data, must not become pending.
  s.request(false);
  EXPECT_TRUE(s.f.commands_of<commands::ReplayAssetJob>().empty());
  EXPECT_FALSE(s.f.images.pending_images.contains("minimap_dl_midtown"));
}


}  // namespace
}  // namespace vv::ui_replays_replay_image_batch_test
