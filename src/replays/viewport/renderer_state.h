#pragma once
// What the replays view shares with the 3D renderer's paint callback: the scene to draw, the
// renderer's error text and last-frame statistics, and the tile cells it dropped. Until the
// renderer lands nothing paints, the statistics stay zero and the viewport shows its fill.
#include <functional>
#include <utility>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/replays/viewport/scene_frame.h"

namespace vv {

struct ViewportRendererState {
  std::mutex mutex;
  // The fields below are guarded by `mutex`.
  std::optional<ReplaySceneFrame> scene;
  std::optional<std::string> error;
  ViewportRenderStats stats;
  std::vector<TileCell> evicted_tiles;
  // Set by a holder that failed while holding the lock; the statistics then read as zero.
  bool poisoned = false;
  // The renderer's paint step, called with the lock held; none until the renderer exists.
  std::function<void(ViewportRendererState&)> paint;
};

using ViewportRenderer = std::shared_ptr<ViewportRendererState>;

// The renderer's last-frame statistics; zero for a poisoned or missing state.
ViewportRenderStats read_viewport_shared_state(const ViewportRenderer& renderer);
// Replaces the stored scene; a poisoned state keeps the one it has.
void store_viewport_scene(const ViewportRenderer& renderer, ReplaySceneFrame scene);
// The renderer's error text; none for a poisoned or missing state.
std::optional<std::string> viewport_error(const ViewportRenderer& renderer);
// Whether a paint step is installed; none for a poisoned or missing state.
bool viewport_paint_installed(const ViewportRenderer& renderer);
// Runs the paint step under the lock; nothing for a poisoned state or without one.
void run_viewport_paint(const ViewportRenderer& renderer);
// Takes the tile cells the renderer dropped since the last call.
std::vector<TileCell> drain_evicted_tiles(const ViewportRenderer& renderer);

}  // namespace vv
