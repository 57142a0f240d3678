/*
 * Checks which missing pictures the window asks the backend for, and that repeated passes do not
 * ask twice. The tests fill the catalog and the views of a fixture's state, run
 * request_missing_images or the result pump over it, and then read the commands that were queued.
 * A key in pending_images marks a request under way and stops a second one; a key in failed_images
 * is asked for again once a catalog arrives. Hero and item pictures go out as single downloads,
 * the minimap as a batch job.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/main/result_pump.h"
#include "src/main/texture_cache.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

using test::ShellFixture;
const std::string kApi = "https://api.deadlock-api.com";

// Keeps the order in which the downloads were queued, which the tests compare by index.
std::vector<std::pair<std::string, std::string>> downloads(ShellFixture& f) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& d : f.commands_of<commands::DownloadImage>()) out.emplace_back(d.texture_key, d.url);
  return out;
}

TEST(ImageRequests, EachMissingKeyIsAskedForOnce) {
  ShellFixture f;
  HeroAsset h{.id = 3, .player_selectable = true};
  h.images.icon_image_small = kApi + "/h3.png";
  f.state.catalog.hero_assets[3] = h;
  f.state.history.profile.favorite_hero_id = 3;
  f.state.catalog.item_assets[8] = ItemAsset{.id = 8, .shop_image = "", .image = kApi + "/i8.png"};
  // The same item twice in one match must still lead to a single download.
  f.state.hideout.match_items[1] = {8, 8};
  request_missing_images(f.state, f.env);
  // The second pass finds both keys pending and adds nothing; the commands of both passes are read
  // together below.
  request_missing_images(f.state, f.env);
  const auto d = downloads(f);
  // Hero 3, the unranked badge is skipped without a tier-0 asset, item 8 through its second choice.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], (std::pair{std::string("hero_3"), kApi + "/h3.png"}));
  EXPECT_EQ(d[1], (std::pair{std::string("item_8"), kApi + "/i8.png"}));
  EXPECT_EQ(f.state.images.pending_images, (std::set<std::string>{"hero_3", "item_8"}));
}

TEST(ImageRequests, ReplayLibraryHeroesAndPostMatchItems) {
  ShellFixture f;
  HeroAsset h{.id = 5};
  h.images.icon_image_small = kApi + "/h5.png";
  f.state.catalog.hero_assets[5] = h;
  f.state.catalog.item_assets[9] = ItemAsset{.id = 9, .shop_image = kApi + "/i9.png"};
  // The second player has hero 0, which must not produce a request, so only hero_5 comes from this
  // entry.
  f.state.replays.view.library_entries.push_back(ReplayLibraryEntry{.players = {{.hero_id = 5}, {.hero_id = 0}}});
  PostMatchView post;
  RosterEntry row;
  row.item_ids = {9};
  post.state.enemy.push_back(row);
  f.state.live_match.post_match_view = post;
  request_missing_images(f.state, f.env);
  const auto d = downloads(f);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].first, "hero_5");
  EXPECT_EQ(d[1].first, "item_9");
}





TEST(ImageRequests, FailedKeyIsAskedAgainAfterACatalog) {
  ShellFixture f;
  HeroAsset h{.id = 3, .player_selectable = true};
  h.images.icon_image_small = kApi + "/h3.png";
  // The key starts out as failed. The test never calls request_missing_images itself: applying the
  // catalog event has to lift the mark and send the download.
  f.state.images.failed_images.insert("hero_3");
  backend_events::AssetCatalog cat;
  cat.heroes = {h};
  (void)f.inputs.event_sender.send(BackendEvent(std::move(cat)));
  apply_backend_results(f.state, f.gui, f.env);
  EXPECT_EQ(downloads(f), (std::vector{std::pair{std::string("hero_3"), kApi + "/h3.png"}}));
}

TEST(ImageRequests, ReplaysViewBatchHoldsOnlyTheMapWhileUntracked) {
  ShellFixture f;
  f.state.active_view = kViewReplays;
  request_missing_images(f.state, f.env);
  // The map's key is pending after the first pass, so this one must not queue a second job.
  request_missing_images(f.state, f.env);
  auto jobs = f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(jobs.size(), 1u);
  auto* batch = std::get_if<replay_jobs::LoadMinimapImages>(&jobs[0].job);
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->images.size(), 1u);
  EXPECT_EQ(batch->images[0].key, "minimap_dl_midtown");
  EXPECT_FALSE(batch->images[0].url);
  EXPECT_TRUE(f.state.images.pending_images.contains("minimap_dl_midtown"));
}

}  // namespace
}  // namespace vv
