#pragma once
// The builds catalog for the window: builds_catalog_v2.json in the API cache folder while it is
// younger than 24 hours (and not dated in the future), else the three community-API lists,
// assembled, cached and sent. Items or heroes failing fails the load (items reported first); a
// failed tag list only leaves the catalog without tags.
#include <asio/awaitable.hpp>

#include <memory>

#include "src/api/api_context.h"
#include "src/builds/builds_records.h"
#include "src/core/result.h"
#include "src/protocol/channel.h"
#include "src/protocol/backend_events.h"
#include "src/platform/gui_context.h"

namespace vv {

asio::awaitable<Result<BuildsCatalog>> load_builds_catalog(ApiContext& ctx);

// One BuildsCatalogLoaded or BuildsCatalogFailed, then one repaint.
asio::awaitable<void> builds_catalog_task(Sender<BackendEvent> events, std::shared_ptr<ApiContext> ctx,
                                          std::shared_ptr<platform::GuiContext> gui);

}  // namespace vv
