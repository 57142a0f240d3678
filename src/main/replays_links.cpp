#include "src/main/replays_links.h"

#include <utility>

#include "src/core/text.h"
#include "src/main/qa_hooks.h"
#include "src/main/replay_library_actions.h"
#include "src/main/result_pump.h"
#include "src/main/texture_cache.h"
#include "src/ui/replays/model_results.h"
#include "src/ui/replays/replay_open_results.h"
#include "src/ui/replays/replay_upkeep.h"

namespace vv {

ReplaysWindow replays_window(AppState& state, platform::GuiContext* gui) {
  ReplaysWindow w{state.status_message, state.data_dir, *state.clock, state.history_revision};
  if (gui)
    w.store_image = [&state, gui](DecodedImage image, uint32_t max_side) {
      store_decoded_image(state, *gui, std::move(image), max_side);
    };
  w.write_image = [](const std::filesystem::path& path, const platform::RgbaImage& image) {
    return write_screenshot(path, image);
  };
  w.has_texture = [&state](const std::string& key) { return state.textures.contains(key); };
  w.automated = state.qa_screenshot_path.has_value();
  w.demo_annotations = state.demo_annotations;
  w.replays_tab_shown = state.active_view == kViewReplays;
  return w;
}

void save_replay_bookmarks(AppState& state) {
  ReplaysWindow window = replays_window(state, nullptr);
  save_replay_bookmarks(state.replays, window);
}

void run_replay_upkeep(AppState& state, platform::GuiContext& gui) {
  ReplaysWindow window = replays_window(state, &gui);
  run_replay_upkeep(state.replays, window, gui);
}

void apply_result(AppState& state, platform::GuiContext& gui, asset_events::ReplayFailed& event) {
  const ReplaysWindow window = replays_window(state, &gui);
  apply_result(state.replays, window, event);
}

void apply_result(AppState& state, platform::GuiContext& gui, asset_events::ReplayLoaded& event) {
  ReplaysWindow window = replays_window(state, &gui);
  if (!apply_result(state.replays, window, gui, event)) return;
  scan_replay_library(state);
  state.history_revision = bump_revision(state.history_revision);
  request_map_bake(state);
  request_replay_models(state.replays, state.hero_assets, replay_asset_sources(state), state.backend.command_sender);
  state.failed_images.clear();
  request_missing_images(state);
}

}  // namespace vv
