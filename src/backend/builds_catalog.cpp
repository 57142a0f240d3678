// The builds catalog on the backend: its cached file or the three community-API lists, and
// the LoadBuildsCatalog command.
#include "src/backend/builds.h"

#include <memory>
#include <utility>

#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/api/asset_catalog.h"
#include "src/api/asset_fetch.h"
#include "src/api/builds_catalog_fetch.h"
#include "src/builds/catalog/catalog_builder.h"
#include "src/builds/catalog/catalog_file.h"

namespace vv {
namespace fs = std::filesystem;

asio::awaitable<ServiceResult<BuildsCatalog>> load_builds_catalog(ApiContext& ctx) {
  const fs::path path = ctx.cache_dir / kBuildsCatalogFileName;
  if (asset_cache_fresh(path, ctx.system_now())) {
    if (Result<BuildsCatalog> cached = read_builds_catalog(path)) {
      rebuild_catalog_indexes(*cached);
      co_return std::move(*cached);
    }
  }
  BuildsCatalogAssets assets = co_await fetch_builds_catalog_assets(ctx);
  if (!assets.items || !assets.heroes) {
    // A failed refresh keeps the last catalog built, however old.
    if (Result<BuildsCatalog> stale = read_builds_catalog(path)) {
      rebuild_catalog_indexes(*stale);
      co_return std::move(*stale);
    }
    if (!assets.items) co_return fail(std::move(assets.items.error()));
    co_return fail(std::move(assets.heroes.error()));
  }
  std::vector<RawApiBuildTag> tags;
  if (assets.build_tags) tags = std::move(*assets.build_tags);
  BuildsCatalog catalog = build_builds_catalog(std::move(*assets.items), std::move(*assets.heroes), std::move(tags));
  (void)write_builds_catalog(path, catalog);
  co_return catalog;
}

asio::awaitable<void> builds_catalog_task(Sender<BackendEvent> events, std::shared_ptr<ApiContext> ctx,
                                          std::shared_ptr<platform::GuiContext> gui, std::shared_ptr<LoopMailbox> mail) {
  // A list that failed before is asked again: this is the catalog asked again.
  for (const char* path : {kItemAssetsPath, kHeroAssetsPath, kBuildTagsPath}) forget_failed_asset_list(*ctx, path);
  ServiceResult<BuildsCatalog> catalog = co_await load_builds_catalog(*ctx);
  AskOutcome outcome;
  outcome.ask = ReAsk::BuildsCatalog;
  outcome.answered = catalog.has_value();
  if (catalog) {
    (void)events.send(BackendEvent(
        backend_events::BuildsCatalogLoaded{std::make_unique<BuildsCatalog>(std::move(*catalog))}));
  } else {
    outcome.wait = catalog.error().wait;
    (void)events.send(BackendEvent(backend_events::BuildsCatalogFailed{
        asset_list_error_text("the builds catalog", kBuildsCatalogMissingThen, catalog.error())}));
  }
  // The loop releases the kept list bodies once no reader is left.
  post_outcome(mail, std::move(outcome));
  if (gui) gui->request_repaint();
}

void spawn_builds_catalog(ServiceContext& ctx) {
  if (!ctx.shared.api) return;
  ++ctx.loop.list_readers;
  ctx.loop.re_asks.sent(ReAsk::BuildsCatalog);
  ctx.runtime.spawn(builds_catalog_task(ctx.inputs.event_sender, ctx.shared.api, ctx.inputs.gui_context, ctx.shared.mail));
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::LoadBuildsCatalog) {
  spawn_builds_catalog(ctx);
  co_return;
}

}  // namespace vv
