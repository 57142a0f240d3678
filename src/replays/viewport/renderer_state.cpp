/*
 * Guards the state shared between the code that feeds the viewport and the paint that draws it.
 * Each access through a ViewportRenderer tolerates a null handle, takes the mutex, and leaves a
 * poisoned state untouched. Scenes, maps, tiles and models are parked in pending fields for the
 * paint to pick up, while statistics, errors and evicted tiles travel back as copies or moved-out
 * values.
 */
#include "src/replays/viewport/renderer_state.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

namespace vv {

// Returns a copy, so the caller can use it after the lock is released. Default statistics may also
// mean a null or poisoned renderer.
ViewportFrameStats read_viewport_shared_state(const ViewportRenderer& renderer) {
  if (!renderer) return {};
  std::lock_guard lock(renderer->mutex);
  if (renderer->poisoned) return {};
  return renderer->stats;
}

void store_viewport_scene(const ViewportRenderer& renderer, const ReplayViewportScene& scene) {
  if (!renderer) return;
  std::lock_guard lock(renderer->mutex);
  // Overwrites the previous scene; scenes stored between two paints are not queued.
  if (!renderer->poisoned) renderer->scene = scene;
}

std::array<bool, 12> drawn_hero_bodies(const ViewportRenderer& renderer) {
  if (!renderer) return {};
  std::lock_guard lock(renderer->mutex);
  if (renderer->poisoned) return {};
  return renderer->drawn_hero_bodies;
}

// No error does not prove the renderer works: a null or poisoned one also returns none.
std::optional<std::string> viewport_error(const ViewportRenderer& renderer) {
  if (!renderer) return std::nullopt;
  std::lock_guard lock(renderer->mutex);
  if (renderer->poisoned) return std::nullopt;
  return renderer->setup_error;
}

bool viewport_paint_installed(const ViewportRenderer& renderer) {
  if (!renderer) return false;
  std::lock_guard lock(renderer->mutex);
  return !renderer->poisoned && static_cast<bool>(renderer->paint);
}

void run_viewport_paint(const ViewportRenderer& renderer, const PaintInfo& info) {
  if (!renderer) return;
  std::lock_guard lock(renderer->mutex);
  // The callback runs with the mutex held and receives the state directly. Other threads calling
  // the functions here wait until the paint ends, so a long paint delays them.
  if (!renderer->poisoned && renderer->paint) renderer->paint(*renderer, info);
}

std::vector<TileCell> drain_evicted_tiles(const ViewportRenderer& renderer) {
  if (!renderer) return {};
  std::lock_guard lock(renderer->mutex);
  if (renderer->poisoned) return {};
  // Swaps in an empty list under the lock, so an eviction is reported to one caller and not again.
  return std::exchange(renderer->evicted_tiles, {});
}

// Takes no lock, so the caller must already hold it, as run_viewport_paint does. An exception ends
// the frame and becomes the text that viewport_error returns; a later successful frame does not
// clear it here.
void run_frame_guarded(ViewportRendererState& state, const std::function<void()>& frame) {
  try {
    frame();
  } catch (const std::exception& e) {
    state.setup_error = fmt::format("Replay renderer failed: {}", e.what());
  } catch (...) {
    state.setup_error = "Replay renderer failed: unknown error";
  }
}

void hand_over_map(const ViewportRenderer& renderer, MapUpload map) {
  if (!renderer) return;
  std::lock_guard lock(renderer->mutex);
  if (renderer->poisoned) return;
  // Evictions not yet drained concern tiles from before this map, so they are dropped with the
  // handover.
  renderer->evicted_tiles.clear();
  // A second map handed over before the first is picked up replaces it.
  renderer->pending_map = std::move(map);
}

void hand_over_tile(const ViewportRenderer& renderer, PendingTile tile) {
  if (!renderer) return;
  std::lock_guard lock(renderer->mutex);
  // Tiles queue up in the order they arrive.
  if (!renderer->poisoned) renderer->pending_tiles.push_back(std::move(tile));
}

namespace {

// Runs f at most once, under the lock. If the renderer is null or poisoned f never runs, and the
// model or image handed over is simply released by the caller's function.
template <class F>
void with_live_state(const ViewportRenderer& renderer, F&& f) {
  if (!renderer) return;
  std::lock_guard lock(renderer->mutex);
  if (!renderer->poisoned) f(*renderer);
}

}  // namespace

void hand_over_hero_model(const ViewportRenderer& renderer, uint32_t hero_id, HeroStaticModel model) {
  with_live_state(renderer, [&](ViewportRendererState& s) { s.pending_hero_models.emplace_back(hero_id, std::move(model)); });
}

void hand_over_hero_rig(const ViewportRenderer& renderer, uint32_t hero_id, AnimatedRig rig) {
  with_live_state(renderer, [&](ViewportRendererState& s) { s.pending_hero_rigs.emplace_back(hero_id, std::move(rig)); });
}

void hand_over_kind_model(const ViewportRenderer& renderer, ModelFamily family, uint8_t kind,
                          std::shared_ptr<const CachedModel> model) {
  // Refused before queueing, so the queues filled here never receive a null model.
  if (!model) return;
  with_live_state(renderer, [&](ViewportRendererState& s) {
    // A reference, so the push reaches the state's own queue. A family not named in this chain
    // lands in the ability queue, so a new one needs its own branch.
    auto& queue = family == ModelFamily::Npc       ? s.pending_npc_models
                  : family == ModelFamily::Neutral ? s.pending_neutral_models
                  : family == ModelFamily::Prop    ? s.pending_prop_models
                  : family == ModelFamily::Orb     ? s.pending_orb_models
                                                   : s.pending_ability_models;
    queue.emplace_back(kind, std::move(model));
  });
}

void hand_over_glow_image(const ViewportRenderer& renderer, platform::RgbaImage image) {
  // A single slot, not a queue: the latest image wins.
  with_live_state(renderer, [&](ViewportRendererState& s) { s.pending_glow_image = std::move(image); });
}

}  // namespace vv
