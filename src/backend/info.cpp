#include "src/backend/info.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/backend/backend_service.h"
#include "src/info/hero_info_task.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/replays/vpk_assets/hero_info_access.h"
#include "src/replays/vpk_assets/hero_models.h"

namespace vv {
namespace {

// The game's archive and the asset cache, with the hero definitions the hero model lookup keeps:
// one extraction of the hero data per game build serves the Info tab and the 3D heroes. When the
// lookup has none (its extraction failed, and that failure is kept for the run), the task does not
// extract the hero data itself: its run stops with the lookup's error.
GameAssetAccess hero_info_access() {
  GameAssetAccess access = vpk_game_asset_access();
  auto shared_failure = std::make_shared<std::optional<std::string>>();
  access.shared_hero_definitions = [shared_failure](const std::filesystem::path& tool,
                                                    const std::filesystem::path& deadlock_dir,
                                                    const std::filesystem::path& data_dir) -> std::optional<std::string> {
    Result<std::string> heroes = game_hero_vdata_or_error(data_dir, tool, deadlock_dir);
    if (heroes) return std::move(*heroes);
    *shared_failure = std::move(heroes.error());
    return std::nullopt;
  };
  access.extract = [extract = std::move(access.extract), shared_failure](
                       const std::filesystem::path& tool, const std::filesystem::path& archive,
                       const std::filesystem::path& out_dir,
                       const std::vector<std::string>& entries) -> ResultOf<void, AssetFailure> {
    const bool heroes = std::find(entries.begin(), entries.end(), kHeroVdataEntry) != entries.end();
    // The hero data's own extraction failed for this build before: the tool ran and failed.
    if (heroes && *shared_failure) return std::unexpected(AssetFailure{AssetFailureCause::ToolFailed, **shared_failure});
    return extract(tool, archive, out_dir, entries);
  };
  return access;
}

// The tables read on the pool; every stop is named to the window: the sources first, then the
// tool's run, then the copy. Not a coroutine: the job travels inside the pool's initiation,
// never in a coroutine frame.
auto hero_info_on_pool(BlockingPool& pool, HeroInfoRequest request) {
  return run_on_pool(pool, [request = std::move(request)]() -> HeroInfoResult {
    HeroInfoResult tables = extract_hero_info_task(request, hero_info_access());
    if (!tables && tables.error().cause != AssetFailureCause::DamagedFile)
      return std::unexpected(tool_job_failure(request.deadlock_dir, request.s2v_cli_path, std::move(tables.error())));
    return tables;
  });
}

}  // namespace

asio::awaitable<void> load_hero_info_task(commands::LoadHeroInfo command, std::filesystem::path data_dir,
                                          std::shared_ptr<VpkAssetContext> assets, std::shared_ptr<BlockingPool> pool,
                                          Sender<BackendEvent> events, std::shared_ptr<platform::GuiContext> gui) {
  std::optional<SemaphorePermit> permit;
  if (assets) permit.emplace(co_await assets->extraction_lock.lock());
  HeroInfoRequest request{std::move(command.deadlock_dir), std::move(command.s2v_cli_path), std::move(command.heroes),
                          std::move(data_dir)};
  Result<HeroInfoResult> tables = co_await hero_info_on_pool(*pool, std::move(request));
  permit.reset();
  if (!tables) co_return;  // the job failed: the window keeps its tables
  if (!*tables) {
    backend_events::HeroInfo refused;
    refused.game_data_error = std::move(tables->error());
    send_and_repaint(events, std::move(refused), gui.get());
    co_return;
  }
  HeroInfoTables& t = **tables;
  send_and_repaint(events, backend_events::HeroInfo{std::move(t.heroes), std::move(t.boon_levels), t.game_data_loaded, {}},
                   gui.get());
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::LoadHeroInfo command) {
  ctx.runtime.spawn(load_hero_info_task(std::move(command), ctx.inputs.data_dir, ctx.shared.vpk_assets,
                                        ctx.runtime.shared_pool(), ctx.inputs.event_sender, ctx.inputs.gui_context));
  co_return;
}

}  // namespace vv
