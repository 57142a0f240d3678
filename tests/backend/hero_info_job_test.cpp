// LoadHeroInfo through the command table: one HeroInfo after the game asset index's extraction
// lock is free, nothing while an index extraction holds it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "src/replays/vpk_assets/hero_info_access.h"
#include "src/replays/vpk_assets/hero_models.h"
#include "tests/backend/service_kit.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/info_tool/info_fixture.h"

namespace vv::hero_info_job_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(HeroInfoJob, WaitsForAnIndexExtractionThenSendsOneResult) {
  testkit::TempDir tmp("vv_hero_info_job_");
  const fs::path game = tmp / "Deadlock";
  const GameAssetAccess paths = vpk_game_asset_access();
  testkit::write_file(paths.game_archive(game), "");
  testkit::write_info_fixture(tmp / "definitions");
  const fs::path tool = testkit::write_fake_tool(tmp / "s2v", {.log = tmp / "s2v.log", .prepared = tmp / "definitions"});

  test::ServiceKit backend(BackendStartArgs{.data_dir = tmp / "data"});
  BackendChannels& channels = backend.ch;
  auto& gui = backend.gui;
  ServiceContext& ctx = backend.context();
  ctx.shared.vpk_assets = std::make_shared<VpkAssetContext>();
  ctx.shared.vpk_assets->data_dir = channels.inputs.data_dir;
  ctx.shared.vpk_assets->cache_dir = paths.cache_dir(channels.inputs.data_dir);

  // An index extraction in progress.
  std::optional<SemaphorePermit> held;
  BackendRuntime::block_on([](VpkAssetContext& assets, std::optional<SemaphorePermit>& out) -> asio::awaitable<void> {
    out.emplace(co_await assets.extraction_lock.lock());
  }(*ctx.shared.vpk_assets, held));

  commands::LoadHeroInfo command;
  command.deadlock_dir = game;
  command.s2v_cli_path = tool;
  command.heroes[91] = HeroAsset{.id = 91, .name = "Zed", .class_name = "hero_zed", .player_selectable = true};
  BackendRuntime::block_on(dispatch_command(ctx, BackendCommand(command)));

  EXPECT_FALSE(channels.link.event_receiver.recv_until(std::chrono::steady_clock::now() + 300ms));
  EXPECT_FALSE(fs::exists(tmp / "s2v.log")) << "the tool ran while the index held the lock";
  EXPECT_EQ(gui->repaint_requests.load(), 0);

  held.reset();
  auto event = channels.link.event_receiver.recv_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(event);
  auto* info = std::get_if<backend_events::HeroInfo>(&event->value);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->game_data_loaded);
  EXPECT_EQ(info->boon_levels.size(), 11u);
  ASSERT_EQ(info->heroes.size(), 50u);
  EXPECT_EQ(info->heroes[48].key, "hero_zed");
  EXPECT_EQ(info->heroes[49].key, "hero_zed_alt");
  // The repaint follows the send on the job's thread.
  const auto repaint_deadline = std::chrono::steady_clock::now() + 10s;
  while (gui->repaint_requests.load() == 0 && std::chrono::steady_clock::now() < repaint_deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(gui->repaint_requests.load(), 1);
  EXPECT_FALSE(testkit::read_file(tmp / "s2v.log").empty());

  // The lock is free again for the index.
  BackendRuntime::block_on([](VpkAssetContext& assets) -> asio::awaitable<void> {
    SemaphorePermit again = co_await assets.extraction_lock.lock();
  }(*ctx.shared.vpk_assets));
  EXPECT_FALSE(channels.link.event_receiver.try_recv()) << "exactly one result";
}

// The Info tab's tables and the 3D heroes' model lookup read one copy of the hero data: over a
// start that opens both, the tool extracts it once (and the ability data once).
TEST(HeroInfoJob, OneExtractionOfTheHeroDataServesInfoAndTheHeroModels) {
  testkit::TempDir tmp("vv_hero_info_once_");
  const fs::path game = tmp / "Deadlock";
  const fs::path log = tmp / "s2v.log";
  testkit::write_file(vpk_game_asset_access().game_archive(game), "");
  testkit::write_info_fixture(tmp / "definitions");
  const fs::path tool = testkit::write_fake_tool(tmp / "s2v", {.log = log, .prepared = tmp / "definitions"});
  const auto extractions = [&](std::string_view entry) {
    size_t n = 0;
    std::istringstream in(fs::exists(log) ? testkit::read_file(log) : std::string());
    for (std::string line; std::getline(in, line);) n += line.find(entry) != std::string::npos;
    return n;
  };

  test::ServiceKit backend(BackendStartArgs{.data_dir = tmp / "data"});
  commands::LoadHeroInfo command;
  command.deadlock_dir = game;
  command.s2v_cli_path = tool;
  BackendRuntime::block_on(dispatch_command(backend.context(), BackendCommand(command)));
  auto event = backend.ch.link.event_receiver.recv_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(event);
  auto* info = std::get_if<backend_events::HeroInfo>(&event->value);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->game_data_loaded);
  EXPECT_EQ(info->boon_levels.size(), 11u) << "the hero template came through the shared copy";

  const std::optional<std::string> models_copy = game_hero_vdata(tmp / "data", tool, game);
  ASSERT_TRUE(models_copy);
  EXPECT_EQ(*models_copy, testkit::fixture_heroes_vdata());
  EXPECT_EQ(extractions("scripts/heroes.vdata_c"), 1u) << testkit::read_file(log);
  EXPECT_EQ(extractions("scripts/abilities.vdata_c"), 1u) << testkit::read_file(log);
}

// A tool too old for the program's options: the window gets the reason, and no extraction runs.
TEST(HeroInfoJob, ATooOldToolSendsItsReasonInsteadOfTables) {
  testkit::TempDir tmp("vv_hero_info_old_");
  const fs::path game = tmp / "Deadlock";
  const GameAssetAccess paths = vpk_game_asset_access();
  testkit::write_file(paths.game_archive(game), "");
  const fs::path tool =
      testkit::write_fake_tool(tmp / "s2v", {.log = tmp / "s2v.log", .version = "19.2.0+8b2c0f1"});
  test::ServiceKit backend(BackendStartArgs{.data_dir = tmp / "data"});
  BackendChannels& channels = backend.ch;
  ServiceContext& ctx = backend.context();
  commands::LoadHeroInfo command;
  command.deadlock_dir = game;
  command.s2v_cli_path = tool;
  BackendRuntime::block_on(dispatch_command(ctx, BackendCommand(command)));
  auto event = channels.link.event_receiver.recv_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(event);
  auto* info = std::get_if<backend_events::HeroInfo>(&event->value);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->game_data_error,
            (AssetFailure{AssetFailureCause::ToolTooOld,
                          "Source2Viewer-CLI 19.2 is too old: version 20.0 or newer is needed (Install "
                          "Source2Viewer-CLI in Settings puts in the newest)"}));
  EXPECT_TRUE(info->heroes.empty());
  EXPECT_FALSE(fs::exists(tmp / "s2v.log")) << "nothing but --version ran";
}

// A tool that fails on the game's files: the hero data's failed extraction is kept for the run, so
// the Info tab after the 3D heroes gets the tool's own message without running it for the hero
// data again.
TEST(HeroInfoJob, AFailedHeroDataExtractionIsNotRunAgainForInfo) {
  testkit::TempDir tmp("vv_hero_info_failing_");
  const fs::path game = tmp / "Deadlock";
  const fs::path log = tmp / "s2v.log";
  testkit::write_file(vpk_game_asset_access().game_archive(game), "");
  const fs::path tool = testkit::write_fake_tool(
      tmp / "s2v", {.log = log, .exit_code = 2, .stderr_text = "Unhandled exception: VPK entry not found"});
  EXPECT_FALSE(game_hero_vdata(tmp / "data", tool, game));

  test::ServiceKit backend(BackendStartArgs{.data_dir = tmp / "data"});
  commands::LoadHeroInfo command;
  command.deadlock_dir = game;
  command.s2v_cli_path = tool;
  BackendRuntime::block_on(dispatch_command(backend.context(), BackendCommand(command)));
  auto event = backend.ch.link.event_receiver.recv_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(event);
  auto* info = std::get_if<backend_events::HeroInfo>(&event->value);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->game_data_error);
  EXPECT_EQ(info->game_data_error->cause, AssetFailureCause::ToolFailed);
  EXPECT_NE(info->game_data_error->detail.find("VPK entry not found"), std::string::npos) << info->game_data_error->detail;
  EXPECT_EQ(testkit::fake_log_lines(log).size(), 1u) << testkit::read_file(log);
}

}  // namespace vv::hero_info_job_test
