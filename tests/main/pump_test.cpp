/*
 * Checks how results from the backend reach the application state. Most tests queue events on the
 * fixture's senders, call apply_backend_results and inspect the state, since a queued event
 * changes nothing until that call takes it from the receivers held in the state. The backend's own
 * channel is applied before the asset channel, whatever the order of sending. The remaining tests
 * call the QA hooks and the builds follow-ups directly. Tests and table rows that need state build
 * their own fixture, so nothing carries over.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "src/core/text.h"
#include "src/backend/backend_thread.h"
#include "src/backend/default_services.h"
#include "src/main/qa_hooks.h"
#include "src/main/result_pump.h"
#include "tests/support/files.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

using test::ShellFixture;

HeroAsset hero(uint32_t id, std::string name) {
  HeroAsset h;
  h.id = id;
  h.name = std::move(name);
  return h;
}

// Replacing the inputs destroys the senders, which closes the channels. A closed, empty channel
// must read as no news on each later frame and not as an answer, so the catalogue remains
// unanswered.
TEST(Pump, EmptyChannelsChangeNothingEvenAfterTheBackendEnded) {
  ShellFixture f;
  f.inputs = BackendInputs{};  // every sender gone
  const auto before_rev = f.state.hideout.history_revision;
  apply_backend_results(f.state, f.gui, f.env);
  apply_backend_results(f.state, f.gui, f.env);
  EXPECT_EQ(f.state.hideout.history_revision, before_rev);
  EXPECT_FALSE(f.state.catalog.catalog_answered);
}

TEST(Pump, ABackendThatEndsByAnErrorLeavesItOnTheStatusLine) {
  ShellFixture f;
  BackendServices services = default_backend_services();
  // No list leaves the machine; the store reader crashes the start-up.
  services.load_asset_catalog = [](ApiContext&, AssetListSet) -> asio::awaitable<AssetCatalogLists> {
    co_return AssetCatalogLists{};
  };
  services.load_local_matches = [](const std::filesystem::path&) -> std::vector<LocalMatchSnapshot> {
    throw std::runtime_error("store reader crashed");
  };
  auto gui = std::make_shared<platform::FakeGuiContext>();
  f.inputs.gui_context = gui;
  testkit::TempDir data;
  f.inputs.data_dir = data.path();
  testing::internal::CaptureStderr();
  // Runs on the test's own thread and returns once the backend has ended. The error must be caught
  // inside, or it would leave the test through this call.
  run_backend_thread(std::move(f.inputs), std::move(services));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "backend service failed: store reader crashed\n");
  // The repaint request is what gets an idle window to draw a frame and so pick the error up.
  EXPECT_GE(gui->repaint_requests.load(), 1);

  apply_backend_results(f.state, f.gui, f.env);
  EXPECT_EQ(f.state.status_message, (AppState::StatusLine{0, "backend service failed: store reader crashed"}));
  // Only the one event, and nothing more once every sender is gone.
  f.state.status_message = {};
  // The status line was just cleared, so a second delivery of the error would show.
  apply_backend_results(f.state, f.gui, f.env);
  EXPECT_EQ(f.state.status_message, AppState::StatusLine{});
}

TEST(Pump, DrainsAllFourChannelsBackendEventsFirst) {
  ShellFixture f;
  f.state.images.pending_images.insert("k");
  // The asset channel's failure for the same key arrives after the backend's picture.
  (void)f.inputs.asset_event_sender.send(AssetEvent(asset_events::ImageUnavailable{"k"}));
  (void)f.inputs.studio_event_sender.send(StudioEvent(studio_events::ShowcaseSceneFailed{}));
  (void)f.inputs.tool_event_sender.send(ToolEvent(tool_events::InstallFailed{"x"}));
  (void)f.inputs.event_sender.send(BackendEvent(backend_events::ImageReady{test::image("k", 1, 1, 4)}));
  (void)f.inputs.event_sender.send(BackendEvent(backend_events::BackendError{"boom"}));
  // The asset failure was sent first but is applied after the backend's picture. The key therefore
  // ends with a texture and in failed_images as well: the failure adds its mark and does not take
  // the texture away.
  apply_backend_results(f.state, f.gui, f.env);
  EXPECT_TRUE(f.state.images.textures.contains("k"));
  EXPECT_TRUE(f.state.images.failed_images.contains("k"));
  EXPECT_FALSE(f.state.images.pending_images.contains("k"));
  // None of the events sent is a catalogue, so this flag does not prove that heroes or items are
  // there.
  EXPECT_TRUE(f.state.catalog.catalog_answered);
  EXPECT_EQ(f.state.status_message, (AppState::StatusLine{0, "boom"}));
  EXPECT_FALSE(f.state.backend.event_receiver.try_recv());
  EXPECT_FALSE(f.state.backend.asset_event_receiver.try_recv());
}

TEST(Pump, AssetCatalogReplacesHeroesAndItemsButKeepsMissingRankTiers) {
  ShellFixture f;
  // Hero 9, item 5 and rank 3 are all missing from the catalogue sent below. The hero and the item
  // must go, the rank must stay, and rank 4, which is sent, is overwritten.
  f.state.catalog.hero_assets[9] = hero(9, "Old");
  f.state.catalog.item_assets[5] = ItemAsset{.id = 5};
  f.state.catalog.rank_assets[3] = RankAsset{.tier = 3, .name = "Kept"};
  f.state.catalog.rank_assets[4] = RankAsset{.tier = 4, .name = "Old four"};
  f.state.images.failed_images.insert("item_77");
  f.state.history.profile.rank_tier = 4;
  f.state.history.profile.rank_subrank = 2;
  f.state.history.profile.favorite_hero_id = 1;
  // Adding one to the largest value gives 0, which the counter skips, hence the 1 expected below.
  // A second step for the same catalogue would give 2.
  f.state.hideout.history_revision = std::numeric_limits<uint64_t>::max();
  backend_events::AssetCatalog cat;
  // Both entries have id 1, so one hero is kept and the later entry's name wins, for the profile's
  // favourite too.
  cat.heroes = {hero(1, "Abrams"), hero(1, "Abrams Later")};
  cat.ranks = {RankAsset{.tier = 4, .name = "Four", .color = "#010203"}};
  (void)f.inputs.event_sender.send(BackendEvent(std::move(cat)));
  apply_backend_results(f.state, f.gui, f.env);
  EXPECT_EQ(f.state.catalog.hero_assets.size(), 1u);
  EXPECT_EQ(f.state.catalog.hero_assets.at(1).name, "Abrams Later");
  EXPECT_TRUE(f.state.catalog.item_assets.empty());
  EXPECT_EQ(f.state.catalog.rank_assets.at(3).name, "Kept");
  EXPECT_EQ(f.state.catalog.rank_assets.at(4).name, "Four");
  EXPECT_EQ(f.state.history.profile.rank_name, "Four II");
  EXPECT_EQ(f.state.history.profile.rank_color, "#010203");
  EXPECT_EQ(f.state.history.profile.favorite_hero_name, "Abrams Later");
  EXPECT_EQ(f.state.hideout.history_revision, 1u);  // wrapped past 0
  EXPECT_TRUE(f.state.images.failed_images.empty());
}

// Bebop is already chosen in the last row, so the name abrams is ignored there. The single byte
// 0xff is not valid UTF-8 and must count as no match.
TEST(Pump, HeroHookMatchesTrimmedNameInAnyCaseOnlyWithoutHideoutHero) {
  struct Case {
    const char* value;
    std::optional<uint32_t> before, after;
  } cases[] = {{" abrams ", std::nullopt, 1u}, {"ABRAMS", std::nullopt, 1u}, {"nobody", std::nullopt, std::nullopt},
               {"\xff", std::nullopt, std::nullopt}, {"abrams", 2u, 2u}};
  for (const auto& c : cases) {
    ShellFixture f;
    f.state.catalog.hero_assets = {{1, hero(1, "Abrams")}, {2, hero(2, "Bebop")}};
    f.state.hideout.hideout_hero = c.before;
    f.env.set("VELTRANE_QA_HERO", c.value);
    run_hero_hook(f.state, f.env);
    EXPECT_EQ(f.state.hideout.hideout_hero, c.after) << c.value;
    // With no hero before, a match is selected in the builds tab too, and a miss leaves both
    // empty.
    if (!c.before) {
      EXPECT_EQ(f.state.builds.selected_hero, c.after) << c.value;
    }
  }
}

// Surrounding spaces and a leading plus are accepted; a minus, a lone plus or trailing letters are
// not. The limit is exact: 18446744073709551615 is the largest uint64_t and passes, and one more
// yields nothing instead of wrapping to 0.
TEST(Pump, MatchHookValues) {
  struct Case {
    const char* value;
    std::optional<uint64_t> id;
  } cases[] = {{"+143414938", 143414938u}, {" 7 ", 7u}, {"-5", std::nullopt}, {"+", std::nullopt},
               {"", std::nullopt}, {"18446744073709551616", std::nullopt}, {"18446744073709551615", UINT64_MAX},
               {"12a", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_match_hook_id(c.value), c.id) << c.value;
}

// A success is shown only when its count is above 0, so a sync with nothing to report stays quiet.
// A failure is shown even at count 0, unless its text is empty.
TEST(Pump, Notices) {
  struct Case {
    bool ok;
    uint64_t count;
    const char* text;
    bool shown;
  } cases[] = {{true, 0, "synced", false}, {true, 1, "synced", true}, {false, 0, "failed", true},
               {false, 0, "", false}};
  for (const auto& c : cases) {
    ShellFixture f;
    f.state.status_message = {1, "before"};
    (void)f.inputs.event_sender.send(BackendEvent(backend_events::SyncNotice{c.ok, c.count, c.text}));
    apply_backend_results(f.state, f.gui, f.env);
    if (c.shown)
      EXPECT_EQ(f.state.status_message, (AppState::StatusLine{uint8_t(c.ok), c.text}));
    else
      EXPECT_EQ(f.state.status_message.text, "before");
  }
}

// Each failure lands where it was asked for: the MATCH click's in the main window, a game-config
// command's in the Settings window.
TEST(Pump, FailuresReachTheWindowThatAsked) {
  ShellFixture f;
  (void)f.inputs.event_sender.send(BackendEvent(backend_events::LiveViewFailed{"No live match.\ndetail"}));
  apply_backend_results(f.state, f.gui, f.env);
  EXPECT_EQ(f.state.status_message, (AppState::StatusLine{0, "No live match.\ndetail"}));
  EXPECT_TRUE(f.state.settings_window.message.text.empty());
  (void)f.inputs.event_sender.send(BackendEvent(backend_events::ActionFailed{"Vanilla gameinfo.gi backup not found."}));
  apply_backend_results(f.state, f.gui, f.env);
  EXPECT_EQ(f.state.settings_window.message.text, "Vanilla gameinfo.gi backup not found.");
  EXPECT_EQ(f.state.status_message.text, "No live match.\ndetail");
}

// Both pictures arrive in one pump under the same key. The first texture is released once and the
// second stays in the map; releasing the kept one would leave the map with a dead handle.
TEST(Pump, PictureReplacesTextureAndReleasesTheOldOne) {
  ShellFixture f;
  for (int i = 0; i < 2; ++i)
    (void)f.inputs.event_sender.send(BackendEvent(backend_events::ImageReady{test::image("hero_1", 2, 1, 8)}));
  apply_backend_results(f.state, f.gui, f.env);
  ASSERT_EQ(f.gui.released.size(), 1u);
  EXPECT_NE(f.gui.released[0], f.state.images.textures.at("hero_1"));
}

// Each row breaks one rule: 2 x 2 at 4 bytes a pixel needs 16 bytes and gets 15; a zero side has
// the right byte count, 0, and is still refused; 16385 x 1 has its full 65540 bytes and is refused
// for its width.
TEST(Pump, MalformedPicturesMoveTheKeyToFailed) {
  struct Case {
    uint32_t w, h;
    size_t bytes;
  } cases[] = {{2, 2, 15}, {0, 4, 0}, {4, 0, 0}, {16385, 1, 16385 * 4}};
  for (const auto& c : cases) {
    ShellFixture f;
    f.state.images.pending_images.insert("k");
    (void)f.inputs.asset_event_sender.send(AssetEvent(asset_events::ImageReady{test::image("k", c.w, c.h, c.bytes)}));
    apply_backend_results(f.state, f.gui, f.env);
    EXPECT_FALSE(f.state.images.textures.contains("k"));
    EXPECT_TRUE(f.state.images.failed_images.contains("k"));
    EXPECT_FALSE(f.state.images.pending_images.contains("k"));
  }
}

// The Builds tab's follow-ups: the hideout takes its hero, the texture cache downloads its
// pictures.
TEST(Pump, BuildsFollowUpsReachTheHideoutAndTheTextureCache) {
  // One select_hero sets the hero in the hideout and in the builds tab, and the download is both
  // sent as a command and marked as pending.
  ShellFixture f;
  f.state.account_id = 77;
  FollowUps follow_ups;
  follow_ups.select_hero = 7;
  follow_ups.image_downloads = {{"hero_7", "https://assets-bucket.deadlock-api.com/7.png"}};
  run_follow_ups(f.state, f.env, follow_ups);
  EXPECT_EQ(f.state.hideout.hideout_hero, 7u);
  EXPECT_EQ(f.state.builds.selected_hero, 7u);
  const auto downloads = f.commands_of<commands::DownloadImage>();
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].texture_key, "hero_7");
  EXPECT_TRUE(f.state.images.pending_images.contains("hero_7"));
}

}  // namespace
}  // namespace vv
