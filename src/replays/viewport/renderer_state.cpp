#include "src/replays/viewport/renderer_state.h"

namespace vv {

ViewportRenderStats read_viewport_shared_state(const ViewportRenderer& renderer) {
  if (!renderer) return {};
  std::lock_guard lock(renderer->mutex);
  if (renderer->poisoned) return {};
  return renderer->stats;
}

void store_viewport_scene(const ViewportRenderer& renderer, ReplaySceneFrame scene) {
  if (!renderer) return;
  std::lock_guard lock(renderer->mutex);
  if (!renderer->poisoned) renderer->scene = std::move(scene);
}

std::optional<std::string> viewport_error(const ViewportRenderer& renderer) {
  if (!renderer) return std::nullopt;
  std::lock_guard lock(renderer->mutex);
  if (renderer->poisoned) return std::nullopt;
  return renderer->error;
}

bool viewport_paint_installed(const ViewportRenderer& renderer) {
  if (!renderer) return false;
  std::lock_guard lock(renderer->mutex);
  return !renderer->poisoned && static_cast<bool>(renderer->paint);
}

void run_viewport_paint(const ViewportRenderer& renderer) {
  if (!renderer) return;
  std::lock_guard lock(renderer->mutex);
  if (!renderer->poisoned && renderer->paint) renderer->paint(*renderer);
}

std::vector<TileCell> drain_evicted_tiles(const ViewportRenderer& renderer) {
  if (!renderer) return {};
  std::lock_guard lock(renderer->mutex);
  return std::exchange(renderer->evicted_tiles, {});
}

}  // namespace vv
